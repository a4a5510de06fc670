/*
 * Reads and writes an entry's fields by name, both the fields every entry has and those of its
 * kind's data record. Common names are handled directly. Any other name goes to with_data_field,
 * which visits the record the EntryData variant holds and hands the matching field to an action.
 * The overloads of text_of, assign and clear then act by that field's type. Also lists a kind's
 * field names, picks a kind's password and summary fields by order of preference, and joins and
 * splits tag lists.
 */
#include "cli/entry_fields.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <span>
#include <utility>

#include "text/text_fill.hpp"
#include "text/utf8.hpp"

namespace vantoro::cli {
namespace {

// The names is_protected_field treats as secret, searched linearly.
constexpr std::array<std::string_view, 31> protected_names = {
    "account_number", "api_key", "backup_codes", "backup_phrase", "bearer_token", "cvv", "document_number",
    "emergency_codes", "health_card_number", "id_number", "license_number", "mnemonic", "number", "passphrase",
    "passport_number", "password", "personal_code", "pgp_private_key", "private_key", "recovery_codes",
    "recovery_phrase", "refresh_token", "seed_phrase", "social_security_number", "tax_id", "token", "totp_secret",
    "wallet_seed", "webauthn_credential", "wifi_password", "user_handle",
};

// Calls `action(field)` on the data field named `wanted`; false when the
// kind has none.
template <class Action>
struct FieldFinder {
  std::string_view wanted;
  Action& action;
  bool found = false;

  template <class T, class... Default>
  void operator()(std::string_view name, T& field, Default&&...) {
    // Only the first field with the wanted name is acted on; a later one with the same name is
    // ignored.
    if (!found && name == wanted) {
      found = true;
      action(field);
    }
  }
};

template <class Action>
bool with_data_field(EntryData& data, std::string_view name, Action&& action) {
  // The visit runs on whichever record the variant holds, so a name is found only when the entry's
  // current kind has it.
  return std::visit(
      [&](auto& record) {
        FieldFinder<Action> finder{name, action};
        visit_fields(finder, record);
        return finder.found;
      },
      data);
}

std::unexpected<AppError> no_such_field(EntryType kind, std::string_view name) {
  std::string known;
  // The message lists the kind's own fields first and then the common ones, each after a space.
  for (std::string_view field : kind_field_names(kind)) known += text::fill_text(" {}", field);
  for (std::string_view field : common_field_names) known += text::fill_text(" {}", field);
  return fail(ServiceError::InvalidField,
              text::fill_text("{} has no field {}; its fields are:{}", entry_type_name(kind), name, known));
}

std::unexpected<AppError> bad_value(std::string_view name, std::string_view why) {
  return fail(ServiceError::InvalidInput, text::fill_text("{}: {}", name, why));
}

template <class Number>
Result<Number> parse_number(std::string_view name, std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parses into 64 bits and then checks the bound of Number: for a uint8_t field "300" is refused,
  // and "-1", "+1" or "12a" fail from_chars or the end check.
  if (error != std::errc{} || end != text.data() + text.size() || value > std::numeric_limits<Number>::max()) {
    return bad_value(name, text::fill_text("not a number from 0 to {}", std::numeric_limits<Number>::max()));
  }
  return static_cast<Number>(value);
}

// The text forms of each field type the data records use.
std::optional<std::string> text_of(const std::string& field) { return field; }
std::optional<std::string> text_of(const OptionalText& field) { return field; }
template <class Number>
std::optional<std::string> text_of(const std::optional<Number>& field) {
  if (!field) return std::nullopt;
  return std::to_string(*field);
}
// The bytes are returned as they are, so a Document's content can come out as text that is not
// UTF-8.
std::optional<std::string> text_of(const std::vector<std::uint8_t>& field) {
  return std::string(field.begin(), field.end());
}

Result<void> assign(std::string_view, std::string& field, std::string_view text) {
  field.assign(text);
  return {};
}
Result<void> assign(std::string_view, OptionalText& field, std::string_view text) {
  field.emplace(text);
  return {};
}
template <class Number>
Result<void> assign(std::string_view name, std::optional<Number>& field, std::string_view text) {
  auto number = parse_number<Number>(name, text);
  if (!number) return std::unexpected(number.error());
  field = *number;
  return {};
}
Result<void> assign(std::string_view, std::vector<std::uint8_t>& field, std::string_view text) {
  // The old bytes are wiped before the new ones replace them.
  crypto::wipe_contents(field);
  field.assign(text.begin(), text.end());
  return {};
}

std::unexpected<AppError> required(std::string_view name) {
  return fail(ServiceError::InvalidInput, text::fill_text("{} is required and cannot be unset", name));
}
// Plain strings and byte vectors have no absent state, so unsetting them fails, while optional
// fields are simply reset.
Result<void> clear(std::string_view name, std::string&) { return required(name); }
Result<void> clear(std::string_view name, std::vector<std::uint8_t>&) { return required(name); }
template <class T>
Result<void> clear(std::string_view, std::optional<T>& field) {
  field.reset();
  return {};
}

Result<bool> parse_flag(std::string_view name, std::string_view text) {
  // The accepted spellings must match exactly, including case.
  if (text == "true" || text == "yes" || text == "1") return true;
  if (text == "false" || text == "no" || text == "0") return false;
  return bad_value(name, "not true or false");
}

}  // namespace

std::optional<EntryType> parse_kind(std::string_view name) {
  // Folds only ASCII capitals, so a kind name matches whatever its capitalisation.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < entry_type_names.size(); ++i) {
    // The position in entry_type_names becomes the EntryType, so that list has to follow the
    // enum's order.
    if (std::ranges::equal(entry_type_names[i], name, {}, lower, lower)) return static_cast<EntryType>(i);
  }
  return std::nullopt;
}

std::string_view imported_title(std::string_view title) { return title.empty() ? "(untitled)" : title; }

EntryData empty_data(EntryType kind) {
  // Emplaces the variant alternative whose index equals the kind's number; when none does, data
  // stays default-constructed and holds its first alternative.
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    EntryData data;
    ((static_cast<std::size_t>(kind) == I ? (void)data.emplace<I>() : void()), ...);
    return data;
  }(std::make_index_sequence<std::variant_size_v<EntryData>>{});
}

std::vector<std::string_view> kind_field_names(EntryType kind) {
  std::vector<std::string_view> names;
  // The names come from an empty record of the kind, in the order visit_fields walks it.
  EntryData data = empty_data(kind);
  std::visit(
      [&](auto& record) {
        auto collect = [&](std::string_view name, auto&, auto&&...) { names.push_back(name); };
        visit_fields(collect, record);
      },
      data);
  return names;
}

bool is_protected_field(std::string_view name) {
  return std::ranges::find(protected_names, name) != protected_names.end();
}

namespace {

// The first of `preferred` that the kind has.
std::optional<std::string_view> first_field_of(EntryType kind, std::span<const std::string_view> preferred) {
  const auto names = kind_field_names(kind);
  // The caller's preference order wins over the record's order: a kind with both url and username
  // gives username for summary_field.
  for (std::string_view name : preferred) {
    if (std::ranges::find(names, name) != names.end()) return name;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> password_field(EntryType kind) {
  static constexpr std::string_view names[] = {"password", "wifi_password", "passphrase"};
  return first_field_of(kind, names);
}

std::optional<std::string_view> summary_field(EntryType kind) {
  static constexpr std::string_view names[] = {"username", "ssh_username", "pgp_email", "client_id", "cardholder",
                                               "bank_name", "wallet_address", "email", "ssid", "filename",
                                               "last_name", "city", "url", "host"};
  return first_field_of(kind, names);
}

Result<std::optional<crypto::SecretString>> field_text(const Entry& entry, std::string_view name) {
  std::optional<std::string> text;
  if (name == "title") {
    text = entry.title;
  } else if (name == "tags") {
    text = joined_tags(entry.tags, ",");
  } else if (name == "category") {
    text = entry.category;
  } else if (name == "is_favorite") {
    text = entry.is_favorite ? "true" : "false";
  } else if (name == "folder_id") {
    // An unset folder leaves text empty, which comes back as an absent value.
    if (entry.folder_id) text = entry.folder_id->to_string();
  } else {
    // visit_fields takes records to fill as well as to read; this one only reads.
    auto read = [&](const auto& field) { text = text_of(field); };
    if (!with_data_field(const_cast<EntryData&>(entry.data), name, read)) return no_such_field(entry.entry_type, name);
  }
  // An absent value is an empty optional and not an error; only an unknown name fails.
  if (!text) return std::optional<crypto::SecretString>();
  return std::optional<crypto::SecretString>(crypto::SecretString(std::move(*text)));
}

Result<void> set_field(Entry& entry, std::string_view name, std::string_view value) {
  // Every text of an entry is UTF-8, as the other builds and JSON hold it;
  // only a Document's content is bytes.
  const bool bytes = entry.entry_type == EntryType::Document && name == "content";
  // Only a Document's content may hold arbitrary bytes; every other value must be valid UTF-8.
  if (!bytes && !text::is_valid_utf8(value)) return bad_value(name, "not UTF-8 text");
  if (name == "title") {
    entry.title.assign(value);
  } else if (name == "tags") {
    // The tags are replaced as a whole, split with split_tags' default separators.
    entry.tags = split_tags(value);
  } else if (name == "category") {
    entry.category.emplace(value);
  } else if (name == "is_favorite") {
    auto flag = parse_flag(name, value);
    if (!flag) return std::unexpected(flag.error());
    entry.is_favorite = *flag;
  } else if (name == "folder_id") {
    auto id = Uuid::parse(value);
    if (!id) return bad_value(name, "not a folder id");
    entry.folder_id = *id;
  } else {
    // with_data_field only reports whether the name exists, so assign's own failure, such as a
    // number out of range, is carried out through assigned.
    Result<void> assigned;
    auto write = [&](auto& field) { assigned = assign(name, field, value); };
    if (!with_data_field(entry.data, name, write)) return no_such_field(entry.entry_type, name);
    return assigned;
  }
  return {};
}

Result<void> unset_field(Entry& entry, std::string_view name) {
  // The title is a plain string, so unsetting it always fails as required.
  if (name == "title") return clear(name, entry.title);
  if (name == "tags") {
    entry.tags.clear();
  } else if (name == "category") {
    entry.category.reset();
  } else if (name == "is_favorite") {
    // Unsetting the flag sets it to false.
    entry.is_favorite = false;
  } else if (name == "folder_id") {
    entry.folder_id.reset();
  } else {
    Result<void> cleared;
    auto erase = [&](auto& field) { cleared = clear(name, field); };
    if (!with_data_field(entry.data, name, erase)) return no_such_field(entry.entry_type, name);
    return cleared;
  }
  return {};
}

std::string joined_tags(const std::vector<std::string>& tags, std::string_view separator) {
  std::string text;
  for (const std::string& tag : tags) {
    // The separator goes only between tags: {"a", "b"} with ", " gives "a, b", and no tags give
    // "".
    if (!text.empty()) text += separator;
    text += tag;
  }
  return text;
}

std::vector<std::string> split_tags(std::string_view text, std::string_view separators) {
  std::vector<std::string> tags;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find_first_of(separators), text.size());
    const std::string_view tag = text.substr(0, end);
    const std::size_t first = tag.find_first_not_of(' ');
    // Each piece is trimmed of spaces only, and blank pieces are dropped: " a, ,b " split on ","
    // gives "a" and "b".
    if (first != std::string_view::npos) tags.emplace_back(tag.substr(first, tag.find_last_not_of(' ') - first + 1));
    // Skips the separator; on the last piece end equals the size, so the text empties and the loop
    // ends.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return tags;
}

}  // namespace vantoro::cli
