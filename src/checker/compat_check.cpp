/*
 * Runs the compatibility report. run_compat_check prints the header, and run_checks takes the
 * vault path and password from the arguments or the built-in defaults. run_checks then drives
 * check_vault as a coroutine on a thread pool through a StorageManager. check_vault opens the
 * vault and collects each listed entry's block into a ReportBody, so the entry count can be
 * printed first; it then writes the blocks and locks the vault. Exceptions thrown anywhere in the
 * run end in report_exception, which is only valid inside a catch handler.
 */
#include "checker/compat_check.hpp"

#include <sys/stat.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <charconv>
#include <filesystem>
#include <iterator>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "storage/storage_manager.hpp"

namespace vantoro::checker {
namespace {

// A protected field still masked reads exactly as eight U+2022 BULLETs.
constexpr std::string_view mask_placeholder = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 character.
std::string_view cut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) --limit;
  return text.substr(0, limit);
}

// The entry blocks of a report, kept until the count that heads them is
// known. Held in pieces of 64 KiB, so that growing never copies what is
// written; they hold previews of secrets, so they are wiped when
// released.
class ReportBody {
 public:
  ReportBody() = default;
  ReportBody(const ReportBody&) = delete;
  ReportBody& operator=(const ReportBody&) = delete;
  ~ReportBody() {
    for (auto& piece : pieces_) crypto::wipe_contents(piece);
  }

  // Where the next block goes.
  std::string& next_block() {
    // A new piece starts only once the last one has reached 64 KiB, so a block is never split
    // across pieces. The extra 4096 reserved bytes take a block that carries a piece past the
    // limit.
    if (pieces_.empty() || pieces_.back().size() >= piece_size) pieces_.emplace_back().reserve(piece_size + 4096);
    return pieces_.back();
  }

  void write_to(std::ostream& out) const {
    for (const auto& piece : pieces_) out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  }

 private:
  static constexpr std::size_t piece_size = std::size_t{1} << 16;
  std::vector<std::string> pieces_;
};

// Appends each part: texts as they are, numbers in decimal.
template <class... Parts>
void append(std::string& out, const Parts&... parts) {
  auto one = [&out](const auto& part) {
    // Integers go through std::to_chars into 24 chars, enough for any 64-bit value with its sign.
    // The returned ptr marks where the digits end.
    if constexpr (std::is_integral_v<std::decay_t<decltype(part)>>) {
      char digits[24];
      const auto end = std::to_chars(std::begin(digits), std::end(digits), part).ptr;
      out.append(digits, end);
    } else {
      // Every other part must convert to std::string_view: literals, std::string and views.
      out.append(std::string_view(part));
    }
  };
  (one(parts), ...);
}

void print_decrypted(std::string& out, std::string_view label, std::string_view value) {
  // Shows the preview but the full byte length. For example, a 14-byte value shows its first 10
  // bytes, "..." and "(length: 14)".
  append(out, "   Decrypted ", label, ": ", value_preview(value), " (length: ", value.size(), ")\n");
}

void print_required_field(std::string& out, std::string_view label, std::string_view value,
                          std::string_view empty_line) {
  // Emptiness is tested before the mask, so an empty required field is always an error line and
  // never a note.
  if (value.empty()) {
    append(out, "   ERROR: ", empty_line, "\n");
  } else if (value == mask_placeholder) {
    append(out, "   Note: ", label, " still masked (expected for list_entries)\n",
           "   Hint: use decrypt_entry() for the real value\n");
  } else {
    print_decrypted(out, label, value);
  }
}

void print_optional_field(std::string& out, std::string_view label, const std::optional<std::string>& value) {
  // A missing field, an empty one and a masked one each get their own line, and only a real value
  // is previewed.
  if (!value) {
    append(out, "   ", label, ": not set\n");
  } else if (value->empty()) {
    append(out, "   Note: ", label, " empty (optional field)\n");
  } else if (*value == mask_placeholder) {
    append(out, "   Note: ", label, " still masked (expected for list_entries)\n");
  } else {
    print_decrypted(out, label, *value);
  }
}

void print_entry(std::string& out, std::size_t position, const Entry& entry) {
  // position comes from the caller's pre-incremented count, so the first entry is numbered 1.
  append(out, "Entry ", position, ": ", entry.title, "\n", "   ID: ", entry.id.to_string(), "\n",
         "   Type: ", entry_type_name(entry.entry_type), "\n", "   Checking protected fields...\n");
  print_kind_checks(out, entry);
  out += '\n';
}

// Everything after the argument checks: open, list, maintain, list again, lock,
// all through the storage service.
asio::awaitable<Result<void>> check_vault(storage::StorageManager& storage, const std::string& path,
                                          std::string_view password, std::ostream& out) {
  out << "Unlocking vault...\n";
  // A failed open returns the storage error unchanged, and run_checks prints it with its debug
  // text.
  auto info = co_await storage.open_vault(std::filesystem::path(path), password);
  if (!info) co_return std::unexpected(info.error());
  out << "Vault unlocked\n"
      << "   Name: " << info->name << "\n"
      << "   Entry count: " << info->entry_count << "\n\n"
      << "Decrypted entry list (unmasked):\n";

  // Blocks are buffered rather than streamed because the "Found N" line must precede them, and N
  // is known only once listing ends.
  ReportBody blocks;
  std::size_t count = 0;
  auto listed = co_await storage.list_entries_unmasked(
      [&](const Entry& entry) { print_entry(blocks.next_block(), ++count, entry); });
  if (!listed) co_return listed;
  // With no entries this returns success at once, skipping the lock step and the closing lines.
  if (count == 0) {
    out << "No entries in vault\n";
    co_return Result<void>{};
  }
  out << "   Found " << count << " entry(ies)\n\n";
  blocks.write_to(out);

  out << "Locking vault...\n";
  auto locked = co_await storage.lock_vault();
  if (!locked) co_return locked;
  out << "Vault locked\n\nTest finished successfully\n";
  co_return Result<void>{};
}

// Everything after the start lines; may throw (run_compat_check reports it).
int run_checks(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const std::string path = args.size() > 0 ? args[0] : std::string(default_vault_path);
  struct stat metadata{};
  // A stat failure for any reason gives this message and status 1 before a password is chosen or
  // printed.
  if (::stat(path.c_str(), &metadata) != 0) {
    out << "Error: vault file does not exist: " << debug_quoted(path) << "\n";
    return 1;
  }
  const crypto::SecretString password = args.size() > 1 ? crypto::SecretString(args[1]) : default_password();
  out << "Vault path: " << debug_quoted(path) << "\n"
      << "Password: " << password_preview(password.view()) << "\n\n";

  // The pool sits in an optional so that a failure to construct it is caught here with its own
  // message, rather than reaching report_exception.
  std::optional<asio::thread_pool> runtime;
  try {
    runtime.emplace();
  } catch (const std::exception&) {
    err << "Failed building the Runtime\n";
    return 1;
  }
  Result<void> result;
  {
    // Released before the error is reported, and while an exception unwinds:
    // either way its temporary directory goes with it.
    storage::StorageManager storage(runtime->get_executor());
    // use_future with get() blocks this thread until the coroutine completes on the pool. get()
    // rethrows an exception from the coroutine, which then unwinds through storage first.
    result = asio::co_spawn(*runtime, check_vault(storage, path, password.view(), out), asio::use_future).get();
  }
  // Waits for the pool's threads to finish before the result is examined.
  runtime->join();
  if (!result) {
    err << "Error: " << result.error().debug() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

// Built at run time so the default is not one literal in the binary.
crypto::SecretString default_password() {
  std::string password = "quorvel";
  password.push_back('0' + 8);
  return crypto::SecretString(std::move(password));
}

std::string password_preview(std::string_view password) {
  // The cut keeps a multibyte character whole, so fewer than 4 bytes may show.
  if (password.size() < 5) return "***";
  return std::string(cut(password, 4)) + "...";
}

std::string value_preview(std::string_view value) {
  // A value of exactly 10 bytes is shown whole. Longer ones may stop before byte 10 to keep a
  // UTF-8 character intact.
  if (value.size() <= 10) return std::string(value);
  return std::string(cut(value, 10)) + "...";
}

void print_kind_checks(std::string& out, const Entry& entry) {
  // Only Password and NationalID entries are checked. The username is printed in full, without a
  // preview.
  if (const auto* login = std::get_if<PasswordData>(&entry.data)) {
    append(out, "   Password entry checks...\n");
    print_required_field(out, "password", login->password, "password field is empty");
    if (login->username) append(out, "   Username: ", *login->username, "\n");
  } else if (const auto* id = std::get_if<NationalIDData>(&entry.data)) {
    append(out, "   National ID checks...\n");
    print_required_field(out, "id_number", id->id_number, "id_number is empty");
    print_optional_field(out, "document_number", id->document_number);
    print_optional_field(out, "personal_code", id->personal_code);
  } else {
    append(out, "   Entry type not covered by this script\n");
  }
}

int run_compat_check(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  try {
    // The header is written before anything that can throw, so it appears even when the run fails.
    out << "iOS / desktop compatibility test\n================================\n\n";
    return run_checks(args, out, err);
  } catch (...) {
    return report_exception(err);
  }
}

int report_exception(std::ostream& err) noexcept {
  try {
    // A bare throw rethrows the exception being handled so its type can be matched. With none
    // active, std::terminate is called.
    throw;
  } catch (const std::exception& error) {
    err << "Error: " << error.what() << "\n";
  } catch (...) {
    err << "Error: unknown exception\n";
  }
  return 1;
}

}  // namespace vantoro::checker
