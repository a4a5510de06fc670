/*
 * Turns an AppError into text from the per-family tables of error::family_info: display() fills
 * the family's pattern with the kind's filled pattern, and debug() nests the kind's name and
 * payload inside the family's name. Unknown errors hold only a text, so both fall back to it when
 * there is no cause.
 */
#include "error/app_error.hpp"

#include <cassert>

#include "error/error_tables.hpp"

namespace vantoro {
namespace {

// Replaces only the first "{}"; a pattern without one comes back unchanged, e.g. fill("File not
// found: {}", "x.qolty") gives "File not found: x.qolty".
std::string fill(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

struct PayloadDisplay {
  std::string operator()(std::monostate) const { return {}; }
  std::string operator()(const std::string& text) const { return text; }
  std::string operator()(const Uuid& id) const { return id.to_string(); }
  std::string operator()(auto number) const { return std::to_string(number); }
};

std::string payload_display(const ErrorPayload& payload) { return std::visit(PayloadDisplay{}, payload); }

// Only text payloads are quoted, so debug output tells a text apart from a number or an id.
std::string payload_debug(const ErrorPayload& payload) {
  if (const auto* text = std::get_if<std::string>(&payload)) return debug_quoted(*text);
  return payload_display(payload);
}

// Lets text() return a reference even when the payload holds no string.
const std::string empty_text;

}  // namespace

AppError AppError::unknown(std::string text) {
  AppError error;
  error.payload_ = std::move(text);
  return error;
}

// The variant's index is compared with the kind's declared payload enumerator, so those
// enumerators must stay in the variant's alternative order.
void AppError::check_payload() const {
  [[maybe_unused]] const auto& kinds = error::family_info(family_).kinds;
  assert(kind_ < kinds.size());
  assert(static_cast<std::size_t>(kinds[kind_].payload) == payload_.index());
}

const std::string& AppError::text() const {
  const auto* text = std::get_if<std::string>(&payload_);
  return text ? *text : empty_text;
}

std::optional<std::string> AppError::cause_display() const {
  if (family_ == ErrorFamily::Unknown) return std::nullopt;
  return fill(error::family_info(family_).kinds[kind_].text, payload_display(payload_));
}

std::optional<std::string> AppError::cause_debug() const {
  if (family_ == ErrorFamily::Unknown) return std::nullopt;
  const auto& kind = error::family_info(family_).kinds[kind_];
  if (std::holds_alternative<std::monostate>(payload_)) return std::string(kind.name);
  return std::string(kind.name) + "(" + payload_debug(payload_) + ")";
}

std::string AppError::display() const {
  const auto& family = error::family_info(family_);
  return fill(family.text, cause_display().value_or(text()));
}

std::string AppError::debug() const {
  const auto& family = error::family_info(family_);
  return std::string(family.name) + "(" + cause_debug().value_or(debug_quoted(text())) + ")";
}

}  // namespace vantoro
