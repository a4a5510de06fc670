#include "native_messaging/json_value.hpp"

#include <vector>

namespace vantoro::native_messaging {
namespace {

// Builds values through the library's public event interface, as its own
// parser would, with two changes: "-0" is no negative integer, so it is held
// as the double -0.0; and nesting stops at max_json_depth.
class BoundedBuilder final : public JsonValue::json_sax_t {
 public:
  explicit BoundedBuilder(JsonValue& root) : root_(root) {}

  [[nodiscard]] bool too_deep() const { return depth_ > max_json_depth; }

  bool null() override { return add(nullptr); }
  bool boolean(bool value) override { return add(value); }
  bool number_integer(number_integer_t value) override { return value == 0 ? add(-0.0) : add(value); }
  bool number_unsigned(number_unsigned_t value) override { return add(value); }
  bool number_float(number_float_t value, const string_t&) override { return add(value); }
  bool string(string_t& value) override { return add(std::move(value)); }
  bool binary(binary_t& value) override { return add(std::move(value)); }

  bool start_object(std::size_t) override { return enter(JsonValue::object()); }
  bool start_array(std::size_t) override { return enter(JsonValue::array()); }
  // A repeated key lands on the same member, so the last value stays.
  bool key(string_t& name) override {
    member_ = &(*open_.back())[name];
    return true;
  }
  bool end_object() override { return leave(); }
  bool end_array() override { return leave(); }

  bool parse_error(std::size_t, const std::string&, const JsonValue::exception& error) override { throw error; }

 private:
  template <class V>
  bool add(V&& value) {
    place(JsonValue(std::forward<V>(value)));
    return true;
  }

  // Puts `value` where the text has it: the root, the next array item or
  // the member named last. Containers are filled in place, so the pointers
  // stay valid while they are open.
  JsonValue* place(JsonValue value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    JsonValue& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *member_ = std::move(value);
    return member_;
  }

  bool enter(JsonValue container) {
    if (++depth_ > max_json_depth) return false;
    open_.push_back(place(std::move(container)));
    return true;
  }

  bool leave() {
    --depth_;
    open_.pop_back();
    return true;
  }

  JsonValue& root_;
  std::vector<JsonValue*> open_;  // the containers being filled, innermost last
  JsonValue* member_ = nullptr;
  std::size_t depth_ = 0;
};

}  // namespace

TextResult<JsonValue> parse_json(std::string_view text) {
  JsonValue root;
  BoundedBuilder builder(root);
  try {
    JsonValue::sax_parse(text.data(), text.data() + text.size(), &builder);
  } catch (const JsonValue::exception& e) {
    return std::unexpected(TextError{e.what()});
  }
  if (builder.too_deep()) {
    return std::unexpected(TextError{"nesting deeper than " + std::to_string(max_json_depth) + " levels"});
  }
  return root;
}

TextResult<void> append_json(std::string& out, const JsonValue& value) {
  try {
    out += value.dump(-1, ' ', false, JsonValue::error_handler_t::strict);
  } catch (const JsonValue::exception& e) {
    return std::unexpected(TextError{e.what()});
  }
  return {};
}

}  // namespace vantoro::native_messaging
