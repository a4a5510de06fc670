/*
 * Converts between CSV text and the import form of entries. read_csv checks that the text is
 * UTF-8, lets CsvRows split it one row at a time, and matches the first row against each dialect's
 * exact column list. Every later row is wrapped in a Row that finds cells by column name and is
 * handed to that dialect's reader. write_csv writes only our dialect, building each entry's cells
 * with our_cells and quoting them in row_text. Buffers that may hold passwords are reserved before
 * filling and wiped after use, so freed memory keeps no copy of a secret.
 */
#include "cli/csv_format.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstdint>
#include <ranges>
#include <span>
#include <vector>

#include "cli/entry_fields.hpp"
#include "crypto/secret.hpp"
#include "text/text_fill.hpp"
#include "text/utf8.hpp"

namespace vantoro::cli {
namespace {

using Cells = std::vector<std::string>;

// Every reading failure carries ExitStatus::Failure and a message of the form "CSV line N: why".
std::unexpected<Failure> line_error(std::size_t line, std::string_view why) {
  return std::unexpected(Failure{ExitStatus::Failure, text::fill_text("CSV line {}: {}", line, why)});
}

void wipe_cells(Cells& cells) {
  for (std::string& cell : cells) crypto::wipe_contents(cell);
  cells.clear();
}

// Row cells, which may hold passwords, wiped however reading ends.
struct WipedCells {
  Cells cells;
  ~WipedCells() { wipe_cells(cells); }
};

// Calls `piece(run)` for each run of a quoted cell's content starting at
// `from`, just past the opening quote, a doubled quote giving one quote.
// Returns the closing quote's position, or npos when it never closes.
template <class Piece>
std::size_t walk_quoted(std::string_view text, std::size_t from, Piece&& piece) {
  // For the cell text a""b" past the opening quote, the runs are a, then one quote, then b, and
  // the position of the final quote is returned.
  while (true) {
    const std::size_t quote = text.find('"', from);
    if (quote == std::string_view::npos) return quote;
    piece(text.substr(from, quote - from));
    // A quote that is last in the text, or is not followed by a second quote, closes the cell.
    if (quote + 1 == text.size() || text[quote + 1] != '"') return quote;
    piece(text.substr(quote, 1));
    from = quote + 2;
  }
}

// Splits RFC 4180 text into rows of cells, one row at a time, in one pass.
class CsvRows {
 public:
  explicit CsvRows(std::string_view text) : text_(text) {
    // A leading UTF-8 byte-order mark is dropped; otherwise it would become part of the first
    // header name and stop the dialect match.
    if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
  }

  // Reads the next row that is not empty into `cells`, wiping what they
  // held; false past the last row.
  std::expected<bool, Failure> next(Cells& cells) {
    wipe_cells(cells);
    while (pos_ < text_.size() && at_row_end()) skip_row_end();
    if (pos_ == text_.size()) return false;
    row_line_ = line_;
    while (true) {
      // Each cell is appended before it is read, so a row holds at least one cell, and a trailing
      // comma gives a final empty cell.
      auto cell = read_cell(cells.emplace_back());
      if (!cell) return std::unexpected(cell.error());
      if (pos_ == text_.size() || text_[pos_] != ',') break;
      ++pos_;
    }
    skip_row_end();
    return true;
  }

  // The line the last row read starts on, counted from 1.
  [[nodiscard]] std::size_t row_line() const { return row_line_; }

 private:
  [[nodiscard]] bool at_row_end() const {
    return pos_ == text_.size() || text_[pos_] == '\n' || text_.substr(pos_).starts_with("\r\n");
  }

  void skip_row_end() {
    // Consumes the CRLF or LF that ends the row; the line count rises even at the end of the text,
    // where nothing is left to consume.
    if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
    if (pos_ < text_.size()) ++pos_;
    ++line_;
  }

  std::expected<void, Failure> read_cell(std::string& cell) {
    if (pos_ < text_.size() && text_[pos_] == '"') return read_quoted(cell);
    // An unquoted cell runs to the next comma or LF; when neither is left, substr clamps the
    // length to the rest of the text.
    std::string_view plain = text_.substr(pos_, text_.find_first_of(",\n", pos_) - pos_);
    // A CR just before the next comma or LF is left out, so CRLF endings do not leak into the
    // row's last cell.
    if (pos_ + plain.size() < text_.size() && plain.ends_with('\r')) plain.remove_suffix(1);
    cell.assign(plain);
    pos_ += plain.size();
    return {};
  }

  // Sized before it is filled, so no grown-out copy of a secret is left behind.
  std::expected<void, Failure> read_quoted(std::string& cell) {
    const std::size_t from = pos_ + 1;
    std::size_t size = 0;
    // The first walk only measures the unescaped length and the second copies into the reserved
    // buffer, so the cell is allocated just once.
    const std::size_t close = walk_quoted(text_, from, [&](std::string_view run) { size += run.size(); });
    if (close == std::string_view::npos) return line_error(line_, "a quoted cell never closes");
    cell.reserve(size);
    walk_quoted(text_, from, [&](std::string_view run) { cell.append(run); });
    // Newlines inside the quotes still count, so the line numbers of later rows and errors stay
    // right.
    line_ += static_cast<std::size_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(from),
                                                 text_.begin() + static_cast<std::ptrdiff_t>(close), '\n'));
    pos_ = close + 1;
    // Only a comma or a row end may follow the closing quote: "ab"c fails here.
    if (!at_row_end() && text_[pos_] != ',') return line_error(line_, "text after a closing quote");
    return {};
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t row_line_ = 0;
};

// Called only with names taken from a dialect's own column list, which the assert checks; the
// index is also the cell's position because the header matched that list exactly.
std::size_t column_index(std::span<const std::string_view> columns, std::string_view name) {
  const auto found = std::ranges::find(columns, name);
  assert(found != columns.end());
  return static_cast<std::size_t>(found - columns.begin());
}

// One row of a dialect, its cells found by column name.
struct Row {
  std::span<const std::string_view> columns;
  std::span<const std::string> cells;
  std::size_t line = 0;

  [[nodiscard]] const std::string& cell(std::string_view name) const { return cells[column_index(columns, name)]; }
};

using RowReader = std::expected<ExportedEntry, Failure> (*)(const Row& row);

// ---- Browser dialects: Password entries without id.

struct Login {
  std::string_view title, url, username, password, notes, otpauth;
};

// The host of a URL with a scheme ("https://user@host:443/path" gives "host").
std::string_view url_host(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  // Without "://" there is no host, and callers fall back to other text for the title.
  if (scheme_end == std::string_view::npos) return {};
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // Drops any user part up to the last '@'; with no '@', rfind gives npos, npos + 1 wraps to 0,
  // and nothing is removed.
  authority.remove_prefix(std::min(authority.rfind('@') + 1, authority.size()));
  if (authority.starts_with('[')) return authority.substr(0, authority.find(']') + 1);
  return authority.substr(0, authority.find(':'));
}

void set_unless_empty(OptionalText& field, std::string_view cell) {
  // An empty cell leaves the optional absent instead of holding empty text.
  if (!cell.empty()) field.emplace(cell);
}

// Filled in place: a moved-from temporary would leave a short password behind.
ExportedEntry password_entry(const Login& login) {
  ExportedEntry item;
  Entry& entry = item.entry;
  // With no title, the URL's host stands in, and imported_title turns an empty result into
  // "(untitled)".
  const std::string_view title = login.title.empty() ? url_host(login.url) : login.title;
  entry.title = imported_title(title);
  auto& data = entry.data.emplace<PasswordData>();
  data.password.assign(login.password);
  set_unless_empty(data.username, login.username);
  set_unless_empty(data.url, login.url);
  set_unless_empty(data.notes, login.notes);
  set_unless_empty(data.totp_secret, login.otpauth);
  return item;
}

// Milliseconds since the epoch; anything else is zero, a time the vault fills.
DateTime time_of_millis(std::string_view cell) {
  std::uint64_t millis = 0;
  const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), millis);
  // "1500" gives 1 second and 500000000 nanoseconds; an empty cell, or one holding a sign or
  // letters, fails from_chars or the end check and gives the zero time.
  if (error != std::errc{} || end != cell.data() + cell.size()) return {};
  return {.seconds = static_cast<std::int64_t>(millis / 1000),
          .nanos = static_cast<std::uint32_t>(millis % 1000) * 1'000'000};
}

constexpr std::string_view chrome_columns[] = {"name", "url", "username", "password", "note"};

std::expected<ExportedEntry, Failure> chrome_entry(const Row& row) {
  // These rows carry no one-time secret, so otpauth stays empty.
  return password_entry({.title = row.cell("name"), .url = row.cell("url"), .username = row.cell("username"),
                         .password = row.cell("password"), .notes = row.cell("note"), .otpauth = {}});
}

constexpr std::string_view firefox_columns[] = {"url",         "username",         "password",
                                                "httpRealm",   "formActionOrigin", "guid",
                                                "timeCreated", "timeLastUsed",     "timePasswordChanged"};

std::expected<ExportedEntry, Failure> firefox_entry(const Row& row) {
  const std::string_view url = row.cell("url");
  const std::string_view host = url_host(url);
  // This dialect has no title column, so the URL's host, or the whole URL when it has no scheme,
  // becomes the title; timeLastUsed is not read.
  ExportedEntry item = password_entry({.title = host.empty() ? url : host, .url = url,
                                       .username = row.cell("username"), .password = row.cell("password"),
                                       .notes = {}, .otpauth = {}});
  item.entry.created_at = time_of_millis(row.cell("timeCreated"));
  item.entry.updated_at = time_of_millis(row.cell("timePasswordChanged"));
  return item;
}

constexpr std::string_view safari_columns[] = {"Title", "URL", "Username", "Password", "Notes", "OTPAuth"};

std::expected<ExportedEntry, Failure> safari_entry(const Row& row) {
  return password_entry({.title = row.cell("Title"), .url = row.cell("URL"), .username = row.cell("Username"),
                         .password = row.cell("Password"), .notes = row.cell("Notes"),
                         .otpauth = row.cell("OTPAuth")});
}

// ---- Our dialect: entries whole.

constexpr std::string_view our_columns[] = {"id",         "entry_type", "title",       "category",
                                            "subtype",    "tags",       "is_favorite", "folder_id",
                                            "created_at", "updated_at", "in_trash",    "fields"};

std::unexpected<Failure> cell_error(const Row& row, std::string_view column, std::string_view why) {
  return line_error(row.line, text::fill_text("{}: {}", column, why));
}

// The entry fields set_field takes as text (title, tags, ...); an empty cell
// leaves one unset.
std::expected<void, Failure> read_common_cells(const Row& row, Entry& entry) {
  for (std::string_view name : common_field_names) {
    const std::string& cell = row.cell(name);
    if (cell.empty()) continue;
    auto set = set_field(entry, name, cell);
    // The setter's own message, such as a bad flag or folder id, is kept and prefixed with the
    // row's line.
    if (!set) return line_error(row.line, set.error().display());
  }
  return {};
}

// An empty cell is zero, a time the vault fills.
std::expected<DateTime, Failure> time_cell(const Row& row, std::string_view column) {
  const std::string& cell = row.cell(column);
  if (cell.empty()) return DateTime{};
  auto time = DateTime::parse_rfc3339(cell);
  if (!time) return cell_error(row, column, time.error());
  return *time;
}

std::expected<void, Failure> read_kind_fields(const Row& row, Entry& entry) {
  const std::string& cell = row.cell("fields");
  if (cell.empty()) return {};
  // Parsed without exceptions: malformed JSON comes back as a discarded value, which is checked
  // next.
  Json fields = Json::parse(cell, nullptr, /*allow_exceptions=*/false);
  if (fields.is_discarded()) return cell_error(row, "fields", "not JSON");
  auto set = set_kind_fields(entry, fields);
  if (!set) return line_error(row.line, set.error());
  return {};
}

std::expected<void, Failure> read_times(const Row& row, Entry& entry) {
  auto created = time_cell(row, "created_at");
  if (!created) return std::unexpected(created.error());
  auto updated = time_cell(row, "updated_at");
  if (!updated) return std::unexpected(updated.error());
  entry.created_at = *created;
  entry.updated_at = *updated;
  return {};
}

std::expected<ExportedEntry, Failure> our_entry(const Row& row) {
  const auto kind = parse_kind(row.cell("entry_type"));
  // parse_kind ignores ASCII case, so any capitalisation of a kind name is accepted here.
  if (!kind) return cell_error(row, "entry_type", text::fill_text("no kind '{}'", row.cell("entry_type")));
  ExportedEntry item;
  Entry& entry = item.entry;
  entry.entry_type = *kind;
  // The data is reset to the kind's empty record before any field is set, so the setters below
  // find the fields of this kind.
  entry.data = empty_data(*kind);
  // An empty id leaves entry.id as default-constructed; a non-empty one must parse or the row
  // fails.
  if (const std::string& id = row.cell("id"); !id.empty()) {
    const auto parsed = Uuid::parse(id);
    if (!parsed) return cell_error(row, "id", "not an id");
    entry.id = *parsed;
  }
  set_unless_empty(entry.subtype, row.cell("subtype"));
  const std::string& in_trash = row.cell("in_trash");
  // Only "true", "false" or empty is accepted, and empty reads as not trashed.
  if (in_trash != "true" && in_trash != "false" && !in_trash.empty()) {
    return cell_error(row, "in_trash", "not true or false");
  }
  item.in_trash = in_trash == "true";
  // The steps run in order, and the first failure stops the row.
  for (auto step : {read_common_cells, read_times, read_kind_fields}) {
    if (auto read = step(row, entry); !read) return std::unexpected(read.error());
  }
  return item;
}

// ---- Dialects by header.

struct Dialect {
  std::string_view tools;
  std::span<const std::string_view> columns;
  RowReader read_row;
};

// A header picks a dialect only when it equals that dialect's column list name for name and in
// order; this order is also the order unknown_header lists them in.
constexpr std::array<Dialect, 4> dialects = {{
    {"Chrome, Edge or Brave", chrome_columns, chrome_entry},
    {"Firefox", firefox_columns, firefox_entry},
    {"Safari", safari_columns, safari_entry},
    {"vantoro", our_columns, our_entry},
}};

const Dialect* dialect_of(const Cells& header) {
  const auto found = std::ranges::find_if(
      dialects, [&](const Dialect& dialect) { return std::ranges::equal(dialect.columns, header); });
  return found == dialects.end() ? nullptr : &*found;
}

std::unexpected<Failure> unknown_header() {
  std::string known;
  for (std::size_t i = 0; i < dialects.size(); ++i) {
    // Joins the tool names as "A, B, C and D": nothing before the first, " and " before the last,
    // ", " before the others.
    known += i == 0 ? "" : i + 1 == dialects.size() ? " and " : ", ";
    known += dialects[i].tools;
    known += " (";
    for (std::string_view column : dialects[i].columns) known += text::fill_text("{},", column);
    // The comma after the last column becomes the closing parenthesis.
    known.back() = ')';
  }
  return std::unexpected(Failure{ExitStatus::Failure, "unknown CSV header: vantoro reads CSV from " + known});
}

// ---- Writing.

bool needs_quotes(std::string_view cell) { return cell.find_first_of(",\"\r\n") != std::string_view::npos; }

std::size_t written_size(std::string_view cell) {
  // A quoted cell adds the two enclosing quotes and one more byte for each quote that gets
  // doubled.
  return needs_quotes(cell) ? cell.size() + 2 + static_cast<std::size_t>(std::ranges::count(cell, '"')) : cell.size();
}

void append_cell(std::string& row, std::string_view cell) {
  if (!needs_quotes(cell)) {
    row += cell;
    return;
  }
  row += '"';
  for (char c : cell) {
    if (c == '"') row += '"';
    row += c;
  }
  row += '"';
}

// One row ending in CRLF, sized before it is filled so no grown-out copy of
// a secret is left behind.
template <class Texts>
std::string row_text(const Texts& cells) {
  // n cells need n−1 commas and the two CRLF bytes, n+1 in all: cells a, b,c and d give 4 + 1 + 5
  // + 1 = 11 bytes for a,"b,c",d plus CRLF, which the assert checks.
  std::size_t size = std::size(cells) + 1;  // the commas and CRLF
  for (std::string_view cell : cells) size += written_size(cell);
  std::string row;
  row.reserve(size);
  for (std::size_t i = 0; i < std::size(cells); ++i) {
    if (i > 0) row += ',';
    append_cell(row, cells[i]);
  }
  row += "\r\n";
  assert(row.size() == size);
  return row;
}

// The object's texts are wiped once written out.
std::string fields_cell(const Entry& entry) {
  Json fields = kind_fields_json(entry);
  std::string cell = fields.dump();
  // Each value is wiped in place through a reference, which requires every value of the object to
  // be a JSON string.
  for (const auto& [name, value] : fields.items()) crypto::wipe_contents(value.get_ref<std::string&>());
  return cell;
}

using OurCells = std::array<std::string, std::size(our_columns)>;

OurCells our_cells(const ExportedEntry& item) {
  const Entry& entry = item.entry;
  OurCells cells;
  auto put = [&](std::string_view column, std::string text) {
    cells[column_index(our_columns, column)] = std::move(text);
  };
  put("id", entry.id.to_string());
  put("entry_type", std::string(entry_type_name(entry.entry_type)));
  for (std::string_view name : common_field_names) {
    auto text = field_text(entry, name);
    // The assert expects field_text to accept every common field name; an absent value becomes an
    // empty cell.
    assert(text);
    put(name, *text ? std::string((**text).view()) : std::string());
  }
  put("subtype", entry.subtype.value_or(""));
  put("created_at", entry.created_at.to_rfc3339());
  put("updated_at", entry.updated_at.to_rfc3339());
  put("in_trash", item.in_trash ? "true" : "false");
  put("fields", fields_cell(entry));
  return cells;
}

}  // namespace

std::expected<VaultExport, Failure> read_csv(std::string_view text) {
  // Texts that are not UTF-8 could not be exported again as JSON.
  if (const auto bad = text::find_utf8_failure(text::as_bytes(text))) {
    const auto before = text.substr(0, bad->valid_up_to);
    // The line reported is one plus the count of LFs before the first invalid byte.
    return line_error(static_cast<std::size_t>(std::ranges::count(before, '\n')) + 1, "not UTF-8 text");
  }
  CsvRows rows(text);
  Cells header;
  auto read = rows.next(header);
  if (!read) return std::unexpected(read.error());
  // Empty text has no header row and is reported as an unknown header.
  const Dialect* dialect = *read ? dialect_of(header) : nullptr;
  if (!dialect) return unknown_header();
  VaultExport vault;
  WipedCells row;
  row.cells.reserve(header.size());  // a vector grown past its size would leave moved cells behind
  while (true) {
    auto more = rows.next(row.cells);
    if (!more) return std::unexpected(more.error());
    if (!*more) return vault;
    // Every row must have as many cells as the header, since cells are found by their header
    // position.
    if (row.cells.size() != header.size()) {
      return line_error(rows.row_line(),
                        text::fill_text("{} cells where the header has {}", row.cells.size(), header.size()));
    }
    // Row only spans row.cells, which the next call to next wipes, so a reader must copy whatever
    // it keeps.
    auto item = dialect->read_row({.columns = dialect->columns, .cells = row.cells, .line = rows.row_line()});
    if (!item) return std::unexpected(item.error());
    vault.entries.push_back(std::move(*item));
  }
}

std::string write_csv(const VaultExport& vault) {
  std::vector<std::string> rows;
  rows.reserve(vault.entries.size() + 1);
  rows.push_back(row_text(our_columns));
  for (const ExportedEntry& item : vault.entries) {
    OurCells cells = our_cells(item);
    rows.push_back(row_text(cells));
    // The cell texts are wiped once their quoted form is in the row.
    for (std::string& cell : cells) crypto::wipe_contents(cell);
  }
  std::size_t size = 0;
  for (const std::string& row : rows) size += row.size();
  std::string out;
  out.reserve(size);
  // The rows are joined into one buffer sized in advance, and each row is wiped right after it is
  // copied in.
  for (std::string& row : rows) {
    out += row;
    crypto::wipe_contents(row);
  }
  return out;
}

}  // namespace vantoro::cli
