/*
 * Builds an imported entry's notes in one string reserved to its exact size; add_extra drops empty
 * values, so no line ends at its colon.
 */
#include "cli/import_notes.hpp"

#include <string>

namespace vantoro::cli {

void add_extra(Extras& extras, std::string_view name, std::optional<std::string_view> value) {
  if (value && !value->empty()) extras.emplace_back(name, *value);
}

OptionalText notes_text(std::optional<std::string_view> own, const Extras& extras) {
  const std::string_view own_text = own.value_or("");
  const std::string_view gap = own_text.empty() || extras.empty() ? "" : "\n\n";
  // Counts the newlines between extras here and each extra's name, ": " and value below. For own
  // "hi" and extras a=1, b=22 this is 2 + 2 + 1 + 4 + 5 = 14, the length of "hi\n\na: 1\nb: 22".
  std::size_t size = own_text.size() + gap.size() + (extras.empty() ? 0 : extras.size() - 1);
  for (const auto& [name, value] : extras) size += name.size() + 2 + value.size();
  if (size == 0) return std::nullopt;
  std::string notes;
  notes.reserve(size);
  notes += own_text;
  for (std::size_t i = 0; i < extras.size(); ++i) {
    notes += i == 0 ? gap : "\n";
    notes += extras[i].first;
    notes += ": ";
    notes += extras[i].second;
  }
  return notes;
}

}  // namespace vantoro::cli
