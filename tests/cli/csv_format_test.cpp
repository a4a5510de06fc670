// CSV: the RFC 4180 reading rules, the browsers' files, and our dialect out
// and back.
#include "cli/csv_format.hpp"

#include <gtest/gtest.h>

#include "cli/entry_fields.hpp"
#include "support/sample_entries.hpp"

namespace vantoro::cli {
namespace {

// The cells of a Chrome row as read back (title, url, username, password, note).
using ChromeRow = std::array<std::string, 5>;

// Reads the entry back as a Password entry, since std::get throws std::bad_variant_access for any
// other kind. Each unset optional becomes "", so an absent cell and an empty one compare equal in
// the rows below.
ChromeRow chrome_row_of(const Entry& entry) {
  const auto& data = std::get<PasswordData>(entry.data);
  return {entry.title, data.url.value_or(""), data.username.value_or(""), data.password, data.notes.value_or("")};
}

// A Password entry as a browser's row gives it: no id, times left to the
// vault, empty cells absent.
Entry csv_login(std::string title, std::string url, std::string username, std::string password, std::string notes,
                std::string totp_secret = "") {
  // An empty argument gives an unset optional rather than an empty string; for example, url ""
  // leaves data.url without a value. totp_algorithm, totp_digits and totp_period stay unset, as no
  // browser row here fills them.
  const auto given = [](std::string text) { return text.empty() ? OptionalText() : OptionalText(std::move(text)); };
  Entry entry;
  entry.title = std::move(title);
  entry.data = PasswordData{.username = given(username), .password = std::move(password), .url = given(url),
                            .notes = given(notes), .totp_secret = given(totp_secret), .totp_algorithm = {},
                            .totp_digits = {}, .totp_period = {}};
  return entry;
}

// Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
// void. On a read error it returns no entries, so the caller's comparison fails as well. Each
// browser row read must be outside the trash.
std::vector<Entry> read_entries(std::string_view text) {
  auto read = read_csv(text);
  EXPECT_TRUE(read) << read.error().message;
  std::vector<Entry> entries;
  if (!read) return entries;
  for (ExportedEntry& item : read->entries) {
    EXPECT_FALSE(item.in_trash);
    entries.push_back(std::move(item.entry));
  }
  return entries;
}

// Splits epoch milliseconds into seconds and nanoseconds: 1700000000123 gives seconds 1700000000
// and nanos 123 * 1'000'000 = 123000000.
DateTime at_millis(std::int64_t millis) {
  return {.seconds = millis / 1000, .nanos = static_cast<std::uint32_t>(millis % 1000) * 1'000'000};
}

TEST(CsvFormat, ReadsRfc4180CellsAndNamesTheLineOfWhatItCannot) {
  const std::string header = "name,url,username,password,note";
  const struct {
    std::string name;
    std::string text;
    std::vector<ChromeRow> rows;
    std::string error;  // empty when the text reads
  } cases[] = {
      {"plain, LF, final newline", header + "\nn,https://a.example/,u,p,x\nm,,,q,\n",
       {{"n", "https://a.example/", "u", "p", "x"}, {"m", "", "", "q", ""}}, ""},
      {"CRLF, no final newline", header + "\r\nn,,u,p,x\r\nm,,,q,", {{"n", "", "u", "p", "x"}, {"m", "", "", "q", ""}},
       ""},
      {"quoted header and cells, commas, doubled quotes",
       R"("name","url","username","password","note")"
       "\n"
       R"("a, b","","say ""hi""","""","""x""")",
       {{"a, b", "", "say \"hi\"", "\"", "\"x\""}}, ""},
      {"LF and CRLF inside quotes", header + "\nn,,,\"p\nq\",\"one\r\ntwo\r\n\"\n",
       {{"n", "", "", "p\nq", "one\r\ntwo\r\n"}}, ""},
      {"BOM and empty lines skipped", "\xEF\xBB\xBF" + header + "\n\n\r\nn,,,p,\n\n", {{"n", "", "", "p", ""}}, ""},
      {"a quote inside a plain cell is text", header + "\nn,,a\"b,p,\n", {{"n", "", "a\"b", "p", ""}}, ""},
      {"quote never closes", header + "\nn,,,\"p\nq,\n", {}, "CSV line 2: a quoted cell never closes"},
      {"text after a closing quote", header + "\nn,,,\"p\n\"q,\n", {}, "CSV line 3: text after a closing quote"},
      {"too few cells, counted past a quoted newline and an empty line", header + "\nn,,,\"p\nq\",\n\nm,u\n", {},
       "CSV line 5: 2 cells where the header has 5"},
      {"too many cells", header + "\nn,,,p,,\n", {}, "CSV line 2: 6 cells where the header has 5"},
      {"not UTF-8", header + "\nn,,,p,\ncaf\xE9,,,p,\n", {}, "CSV line 3: not UTF-8 text"},
  };
  // Failing cases need the exact message and ExitStatus::Failure. Reading cases compare every row
  // in order, so a dropped or extra row fails too.
  for (const auto& [name, text, rows, error] : cases) {
    SCOPED_TRACE(name);
    auto read = read_csv(text);
    if (!error.empty()) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().status, ExitStatus::Failure);
      EXPECT_EQ(read.error().message, error);
      continue;
    }
    ASSERT_TRUE(read) << read.error().message;
    std::vector<ChromeRow> read_rows;
    for (const ExportedEntry& item : read->entries) read_rows.push_back(chrome_row_of(item.entry));
    EXPECT_EQ(read_rows, rows);
  }
}

TEST(CsvFormat, ReadsChromeLoginsTitledByTheirHostWhenUnnamed) {
  const std::string text =
      "name,url,username,password,note\r\n"
      "example.com,https://www.example.com/login,alice@example.com,\"pa,ss\"\"word\",\r\n"
      ",https://bob@accounts.example.org:8443/signin?next=1,bob,hunter2,\"Questions:\r\npet = Rex\"\r\n"
      ",,carol,pw,\r\n";
  EXPECT_EQ(read_entries(text),
            (std::vector{csv_login("example.com", "https://www.example.com/login", "alice@example.com", "pa,ss\"word",
                                   ""),
                         csv_login("accounts.example.org", "https://bob@accounts.example.org:8443/signin?next=1", "bob",
                                   "hunter2", "Questions:\r\npet = Rex"),
                         csv_login("(untitled)", "", "carol", "pw", "")}));
}

// Only timeCreated and timePasswordChanged become created_at and updated_at; httpRealm,
// formActionOrigin, guid and timeLastUsed are not kept. The second row's empty timeCreated and
// negative timePasswordChanged leave both times unset rather than failing the read, and its
// scheme-less URL serves as its title.
TEST(CsvFormat, ReadsFirefoxLoginsWithTheirTimesAndDropsTheRest) {
  const std::string text =
      R"("url","username","password","httpRealm","formActionOrigin","guid","timeCreated","timeLastUsed",)"
      R"("timePasswordChanged")"
      "\n"
      R"("https://www.example.com","alice","s3cret","","https://www.example.com",)"
      R"("{5ec0a1c4-2b39-4d4e-9f0e-2f5ad7e2c1a1}","1700000000123","1700000500000","1700000400456")"
      "\n"
      R"("ftp.example.net","","hunter2","files","","{0d1e2f3a-4b5c-4d6e-8f70-8192a3b4c5d6}","","x","-5")"
      "\n";
  Entry alice = csv_login("www.example.com", "https://www.example.com", "alice", "s3cret", "");
  alice.created_at = at_millis(1700000000123);
  alice.updated_at = at_millis(1700000400456);
  Entry files = csv_login("ftp.example.net", "ftp.example.net", "", "hunter2", "");
  EXPECT_EQ(read_entries(text), (std::vector{alice, files}));
}

// The Title cell is taken as given, and the whole OTPAuth URI is kept as the entry's totp_secret.
// An empty OTPAuth cell leaves no secret.
TEST(CsvFormat, ReadsSafariLoginsWithTheirOneTimePasswordUri) {
  const std::string otpauth = "otpauth://totp/Example:alice?secret=JBFHX9CSUMMI2IFV&issuer=Example";
  const std::string text =
      "Title,URL,Username,Password,Notes,OTPAuth\n"
      "example.com (alice),https://example.com/,alice,pw1,," + otpauth + "\n"
      "Home Wi-Fi,,,pw2,\"router in the hall, left\",\n";
  EXPECT_EQ(read_entries(text), (std::vector{csv_login("example.com (alice)", "https://example.com/", "alice", "pw1",
                                                       "", otpauth),
                                             csv_login("Home Wi-Fi", "", "", "pw2", "router in the hall, left")}));
}

// Each kind is written twice, once fully filled and once with required fields only, alternating in
// and out of the trash by index. The awkward entry puts commas, doubled quotes and CR/LF into a
// title and a note, which must be quoted for the read to give back equal entries in the same
// order.
TEST(CsvFormat, OurDialectCarriesEveryKindWhole) {
  VaultExport exported;
  for (const testing::Fill fill : {testing::Fill::Everything, testing::Fill::RequiredOnly}) {
    // Casts each index of entry_type_names to EntryType, so every kind the name table lists is
    // covered.
    for (std::size_t i = 0; i < entry_type_names.size(); ++i) {
      Entry entry = testing::sample_entry(static_cast<EntryType>(i), static_cast<std::uint32_t>(i), fill);
      entry.last_accessed.reset();  // not exported: reading an entry is no change of it
      exported.entries.push_back({.entry = std::move(entry), .in_trash = i % 2 == 0, .history = {}});
    }
  }
  Entry awkward = testing::sample_entry(EntryType::Password, 7);
  awkward.last_accessed.reset();
  awkward.title = "a, \"quoted\"\r\ntitle\n";
  ASSERT_TRUE(set_field(awkward, "notes", "\"\",\r\n\n,"));
  exported.entries.push_back({.entry = std::move(awkward), .in_trash = false, .history = {}});

  const std::string text = write_csv(exported);
  // The dialect's header line ends in CRLF, the RFC 4180 line break.
  EXPECT_TRUE(text.starts_with(
      "id,entry_type,title,category,subtype,tags,is_favorite,folder_id,created_at,updated_at,in_trash,fields\r\n"));
  auto read = read_csv(text);
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->entries.size(), exported.entries.size());
  for (std::size_t i = 0; i < exported.entries.size(); ++i) {
    SCOPED_TRACE(exported.entries[i].entry.title);
    EXPECT_EQ(read->entries[i].entry, exported.entries[i].entry);
    EXPECT_EQ(read->entries[i].in_trash, exported.entries[i].in_trash);
  }
}

TEST(CsvFormat, OurRowsACellOfWhichCannotBeReadFailNamingLineAndField) {
  const std::string header = write_csv({});
  const std::string times = "2026-01-01T00:00:00Z,2026-01-01T00:00:00Z";
  const struct {
    std::string row;
    std::string message;
  } cases[] = {
      {",Car,t,,,,false,," + times + ",false,{}", "CSV line 2: entry_type: no kind 'Car'"},
      {"nope,Note,t,,,,false,," + times + ",false,{}", "CSV line 2: id: not an id"},
      {",Note,t,,,,maybe,," + times + ",false,{}",
       "CSV line 2: Service error: Invalid input: is_favorite: not true or false"},
      {",Note,t,,,,false,,yesterday,,false,{}", "CSV line 2: created_at: " +
                                                     DateTime::parse_rfc3339("yesterday").error()},
      {",Note,t,,,,false,," + times + ",gone,{}", "CSV line 2: in_trash: not true or false"},
      {",Note,t,,,,false,," + times + ",false,{", "CSV line 2: fields: not JSON"},
      {",Password,t,,,,false,," + times + R"(,false,"{""totp_digits"":""six""}")",
       "CSV line 2: Service error: Invalid input: totp_digits: not a number from 0 to 255"},
      {",Note,t,,,,false,," + times + R"(,false,"{""title"":""x""}")", "CSV line 2: title is not a field of the kind"},
  };
  // Messages are compared whole. The created_at message is built from DateTime::parse_rfc3339's
  // own error rather than written out.
  for (const auto& [row, message] : cases) {
    auto read = read_csv(header + row);
    ASSERT_FALSE(read) << row;
    EXPECT_EQ(read.error().message, message);
  }
}

// The header must match one dialect's column names exactly: an extra column, other capitals
// ("Name,URL,...") or other names all fail. Empty text and blank lines alone give no header at
// all.
TEST(CsvFormat, AHeaderOfNoDialectFailsListingThoseRead) {
  const std::string message =
      "unknown CSV header: vantoro reads CSV from Chrome, Edge or Brave (name,url,username,password,note), "
      "Firefox (url,username,password,httpRealm,formActionOrigin,guid,timeCreated,timeLastUsed,timePasswordChanged), "
      "Safari (Title,URL,Username,Password,Notes,OTPAuth) and vantoro (id,entry_type,title,category,subtype,tags,"
      "is_favorite,folder_id,created_at,updated_at,in_trash,fields)";
  for (const std::string text : {"", "\n\n", "name,url,username,password,note,extra\n",
                                 "Name,URL,Username,Password,Notes\n", "title,url,username,password\n"}) {
    auto read = read_csv(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().status, ExitStatus::Failure);
    EXPECT_EQ(read.error().message, message);
  }
}

}  // namespace
}  // namespace vantoro::cli
