#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace vantoro::text {

template <class T>
[[nodiscard]] std::string text_of(const T& value) {
  if constexpr (std::integral<T>) {
    return std::to_string(value);
  } else {
    return std::string(std::string_view(value));
  }
}

// A text with exactly `N` placeholders "{}", counted when the text is made
// from a literal: a literal with another count does not compile.
template <std::size_t N>
class FillText {
 public:
  template <std::size_t L>
  consteval FillText(const char (&text)[L])  // NOLINT: implicit, so literals read as texts
      : text_(text, L - 1) {
    if (placeholder_count(text_) != N) throw "the text's count of {} differs from its type's";
  }

  [[nodiscard]] constexpr std::string_view view() const { return text_; }

 private:
  static constexpr std::size_t placeholder_count(std::string_view text) {
    std::size_t count = 0;
    for (auto at = text.find("{}"); at != std::string_view::npos; at = text.find("{}", at + 2)) ++count;
    return count;
  }

  std::string_view text_;
};

// `text` with each "{}" replaced, left to right, by the next value: integers
// in decimal, texts as they are. A value that itself holds "{}" is not
// filled again. The text must have one placeholder per value.
//   fill_text("size: {} (pos: {})", 3u, 7u) -> "size: 3 (pos: 7)"
template <class... Args>
[[nodiscard]] std::string fill_text(std::type_identity_t<FillText<sizeof...(Args)>> text, const Args&... args) {
  std::string out(text.view());
  std::size_t from = 0;
  auto put = [&](const std::string& value) {
    auto at = out.find("{}", from);
    out.replace(at, 2, value);
    from = at + value.size();
  };
  (put(text_of(args)), ...);
  return out;
}

}  // namespace vantoro::text
