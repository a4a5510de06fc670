#include "models/entry.hpp"

#include <type_traits>
#include <utility>

#include "crypto/secret.hpp"

namespace vantoro {
namespace {

// Wipes every text and byte buffer reachable from a field, keeping the
// buffers allocated; their owners release them right after.
void wipe_field(std::string& text) { crypto::wipe_contents(text); }
void wipe_field(crypto::Bytes& bytes) { crypto::wipe_contents(bytes); }
template <class T> void wipe_field(std::optional<T>& value);
template <class T> void wipe_field(std::vector<T>& items);
template <class... A> void wipe_field(std::variant<A...>& value);
// Ids, date-times, kinds and numbers own no memory beyond the record itself.
template <class T>
  requires std::is_trivially_copyable_v<T>
void wipe_field(T&) {}

struct FieldWiper {
  template <class F, class... D>
  void operator()(std::string_view, F& field, const D&...) {
    wipe_field(field);
  }
};

template <class T> void wipe_field(std::optional<T>& value) {
  if (value) wipe_field(*value);
}

template <class T> void wipe_field(std::vector<T>& items) {
  for (auto& item : items) wipe_field(item);
}

template <class... A> void wipe_field(std::variant<A...>& value) {
  std::visit([](auto& record) {
    FieldWiper wiper;
    visit_fields(wiper, record);
  }, value);
}

void wipe_fields(EntryLegacy& entry) {
  FieldWiper wiper;
  visit_fields(wiper, entry);
}

}  // namespace

// Wiped first, so that the buffers the assignment frees or reuses, and the
// inline bytes a replaced variant or short text leaves in this object, hold
// zeros only.
EntryLegacy& EntryLegacy::operator=(EntryLegacy other) noexcept {
  wipe_fields(*this);
  static_cast<EntryFields&>(*this) = std::move(static_cast<EntryFields&>(other));
  return *this;
}

EntryLegacy::~EntryLegacy() { wipe_fields(*this); }

Entry to_entry(EntryLegacy legacy) { return Entry{std::move(legacy), false, std::nullopt}; }

}  // namespace vantoro
