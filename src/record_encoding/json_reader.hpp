#pragma once

#include <span>
#include <string>
#include <string_view>

#include "record_encoding/json_tree.hpp"

namespace vantoro::encoding {

// Walks a parsed tree; keeps the first failure, after which reads do nothing.
// Every failure reads "<description> at line {} column {}", the place being
// the end of the offending value.
class JsonReader {
 public:
  explicit JsonReader(const JsonTree& tree) : tree_(tree) {}

  [[nodiscard]] bool ok() const { return failure_.empty(); }
  [[nodiscard]] const std::string& failure() const { return failure_; }
  [[nodiscard]] const JsonNode& node(std::size_t index) const { return tree_.node(index); }

  // Records "<description> at line {} column {}" for the place `end`.
  void fail(std::string_view description, std::size_t end);
  // "invalid type: string \"abc\", expected u32"
  void invalid_type(const JsonNode& node, std::string_view expected);
  // "invalid value: integer `300`, expected u8"
  void invalid_value(const JsonNode& node, std::string_view expected);
  // "unknown variant `X`, expected one of `A`, `B`"
  void unknown_variant(std::string_view name, std::span<const std::string_view> names, std::size_t end);

  // The node's text, or null after failing with an invalid type.
  [[nodiscard]] const std::string* text(const JsonNode& node, std::string_view expected);

 private:
  const JsonTree& tree_;
  std::string failure_;
};

}  // namespace vantoro::encoding
