/*
 * Resolves what a command gives to exactly one row. It tries an id prefix first, ignoring hyphens
 * and case, then an exact title among live rows and then trashed ones, or in the trash alone. A
 * match by several rows at any stage fails with NoEntry and lists their ids rather than picking
 * one.
 */
#include "cli/entry_lookup.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "text/text_fill.hpp"

namespace vantoro::cli {
namespace {

// Fewer hex digits than this are never read as an id, so a short hex-looking title such as "cafe"
// goes straight to the title search.
constexpr std::size_t shortest_prefix = 8;

std::unexpected<Failure> no_entry(std::string message) {
  return std::unexpected(Failure{ExitStatus::NoEntry, std::move(message)});
}

// An id's hex digits, lower case, without hyphens.
std::string hex_of(std::string_view text) {
  std::string hex;
  for (char c : text) {
    if (c != '-') hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return hex;
}

// After hyphens are dropped, the text must be 8 to 32 hex digits to count as an id prefix.
bool is_id_prefix(std::string_view given) {
  const std::string hex = hex_of(given);
  return hex.size() >= shortest_prefix && hex.size() <= 32 &&
         std::ranges::all_of(hex, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Only called with a non-empty list; `by` says what matched, giving for example "title 'Bank'
// names 2 entries:" and then one indented id per line.
std::expected<EntryRow, Failure> the_one(const std::vector<const EntryRow*>& found, std::string_view given,
                                         std::string_view by) {
  if (found.size() == 1) return *found.front();
  std::string ids;
  for (const EntryRow* row : found) ids += "\n  " + row->id.to_string();
  return no_entry(text::fill_text("{} '{}' names {} entries:{}", by, given, found.size(), ids));
}

}  // namespace

std::expected<EntryRow, Failure> find_entry(const std::vector<EntryRow>& rows, std::string_view given,
                                            TitleScope scope) {
  // A text that looks like an id but prefixes no row's id falls through to the title search, so an
  // entry titled "deadbeef" is still found.
  if (is_id_prefix(given)) {
    const std::string prefix = hex_of(given);
    std::vector<const EntryRow*> found;
    for (const EntryRow& row : rows) {
      if (hex_of(row.id.to_string()).starts_with(prefix)) found.push_back(&row);
    }
    if (!found.empty()) return the_one(found, given, "id");
  }
  // Live rows are searched before trashed ones, so a live title shadows a trashed one of the same
  // name; TitleScope::Trash skips the live pass.
  for (bool trash : {false, true}) {
    if (scope == TitleScope::Trash && !trash) continue;
    std::vector<const EntryRow*> found;
    for (const EntryRow& row : rows) {
      if (row.in_trash == trash && row.title == given) found.push_back(&row);
    }
    if (!found.empty()) return the_one(found, given, "title");
  }
  return no_entry(text::fill_text("no entry '{}'", given));
}

}  // namespace vantoro::cli
