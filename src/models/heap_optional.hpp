#pragma once

#include <concepts>
#include <memory>
#include <utility>

namespace vantoro {

// An optional value kept on the heap: a pointer's size when absent, for
// fields that are rarely set in records held by the hundred thousand. A
// value type: copies are deep and equality compares the values.
template <class V>
class HeapOptional {
 public:
  HeapOptional() = default;
  template <class U>
    requires std::constructible_from<V, U&&> && (!std::same_as<std::remove_cvref_t<U>, HeapOptional>)
  HeapOptional(U&& value) : value_(std::make_unique<V>(std::forward<U>(value))) {}
  HeapOptional(const HeapOptional& other) : value_(other ? std::make_unique<V>(*other) : nullptr) {}
  HeapOptional(HeapOptional&&) noexcept = default;
  HeapOptional& operator=(HeapOptional other) noexcept {
    value_ = std::move(other.value_);
    return *this;
  }
  ~HeapOptional() = default;

  [[nodiscard]] bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  [[nodiscard]] const V& operator*() const { return *value_; }
  [[nodiscard]] V& operator*() { return *value_; }
  [[nodiscard]] const V* operator->() const { return value_.get(); }
  [[nodiscard]] V* operator->() { return value_.get(); }

  V& emplace() {
    value_ = std::make_unique<V>();
    return *value_;
  }
  void reset() { value_.reset(); }

  friend bool operator==(const HeapOptional& a, const HeapOptional& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
  }

 private:
  std::unique_ptr<V> value_;
};

}  // namespace vantoro
