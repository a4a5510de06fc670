// An entry's fields set, read and cleared by name, as the commands do.
#include "cli/entry_fields.hpp"

#include <gtest/gtest.h>

namespace vantoro::cli {
namespace {

// Builds an entry of `kind` whose data is empty_data(kind), with the common fields left at their
// defaults.
Entry empty(EntryType kind) {
  Entry entry;
  entry.entry_type = kind;
  entry.data = empty_data(kind);
  return entry;
}

// Returns a field's text, or nullopt when the field is unset. A failing read is also reported
// through EXPECT_TRUE and then yields nullopt.
std::optional<std::string> text(const Entry& entry, std::string_view name) {
  auto value = field_text(entry, name);
  EXPECT_TRUE(value) << value.error().display();
  if (!value || !*value) return std::nullopt;
  return std::string((*value)->view());
}

TEST(EntryFields, EveryKindsFieldsAndTheCommonOnesRoundTripAsText) {
  for (std::size_t i = 0; i < entry_type_names.size(); ++i) {
    const auto kind = static_cast<EntryType>(i);
    SCOPED_TRACE(entry_type_names[i]);
    Entry entry = empty(kind);
    for (std::string_view name : kind_field_names(kind)) {
      // The numeric TOTP fields get values they accept, 8 and 60; the rest are given "v".
      const std::string value = name.starts_with("totp_digits") ? "8" : name == "totp_period" ? "60" : "v";
      ASSERT_TRUE(set_field(entry, name, value));
      EXPECT_EQ(text(entry, name), value) << name;
    }
    // parse_kind of each listed name gives back the kind at that index.
    EXPECT_EQ(parse_kind(entry_type_names[i]), kind);
  }
  Entry entry = empty(EntryType::Note);
  const std::pair<std::string_view, std::string_view> common[] = {
      {"title", "Plans"}, {"tags", "a,b c"}, {"category", "home"}, {"is_favorite", "true"},
      {"folder_id", "0badcafe-0000-4000-8000-000000000001"}};
  for (const auto& [name, value] : common) {
    ASSERT_TRUE(set_field(entry, name, value)) << name;
    EXPECT_EQ(text(entry, name), value);
  }
  // Tags are split on commas, trimmed, and empty pieces are dropped: " a , ,b " gives {"a", "b"}.
  // So "a,b c" above is held as {"a", "b c"} and read back joined by a comma.
  ASSERT_TRUE(set_field(entry, "tags", " a , ,b "));
  EXPECT_EQ(entry.tags, (std::vector<std::string>{"a", "b"}));
  // Kind names match regardless of case but not of spelling: "wIfI" is WiFi, while "Wi-Fi" is no
  // kind.
  EXPECT_EQ(parse_kind("wIfI"), EntryType::WiFi);
  EXPECT_EQ(parse_kind("Wi-Fi"), std::nullopt);
}

// Each refusal is compared as a whole AppError, kind and message. The limits follow the field
// types: totp_digits takes 0 to 255, and totp_period takes up to 18446744073709551615, so "-1" is
// refused instead of wrapping. "\xff" never occurs in UTF-8, and "\xc3" is a lead byte with
// nothing after it.
TEST(EntryFields, WrongNamesValuesAndRequiredFieldsAreRefused) {
  Entry entry = empty(EntryType::Password);
  const struct {
    std::string_view name, value;
    AppError error;
  } cases[] = {
      {"cvv", "1", AppError(ServiceError::InvalidField,
                            "Password has no field cvv; its fields are: username password url notes totp_secret "
                            "totp_algorithm totp_digits totp_period title tags category is_favorite folder_id")},
      {"totp_digits", "256", AppError(ServiceError::InvalidInput, "totp_digits: not a number from 0 to 255")},
      {"totp_period", "-1", AppError(ServiceError::InvalidInput,
                                     "totp_period: not a number from 0 to 18446744073709551615")},
      {"is_favorite", "maybe", AppError(ServiceError::InvalidInput, "is_favorite: not true or false")},
      {"username", "ann\xff", AppError(ServiceError::InvalidInput, "username: not UTF-8 text")},
      {"title", "\xc3", AppError(ServiceError::InvalidInput, "title: not UTF-8 text")},
      {"folder_id", "home", AppError(ServiceError::InvalidInput, "folder_id: not a folder id")},
  };
  // The unknown-field error lists the kind's own fields first, then the five common ones.
  for (const auto& [name, value, error] : cases) {
    auto set = set_field(entry, name, value);
    ASSERT_FALSE(set) << name;
    EXPECT_EQ(set.error(), error);
  }
  // A required field refuses unset_field, while url, once set, can be unset and then reads as
  // nullopt.
  EXPECT_EQ(unset_field(entry, "password").error(),
            AppError(ServiceError::InvalidInput, "password is required and cannot be unset"));
  ASSERT_TRUE(set_field(entry, "url", "https://example.org"));
  ASSERT_TRUE(unset_field(entry, "url"));
  EXPECT_EQ(text(entry, "url"), std::nullopt);
}

TEST(EntryFields, SecretsAreMaskedAndEachKindHasItsListingAndPasswordField) {
  for (std::string_view name : {"password", "cvv", "number", "private_key", "mnemonic", "seed_phrase", "token",
                                "account_number", "id_number", "passphrase", "wifi_password"}) {
    EXPECT_TRUE(is_protected_field(name)) << name;
  }
  for (std::string_view name : {"username", "url", "notes", "title", "ssid", "cardholder"}) {
    EXPECT_FALSE(is_protected_field(name)) << name;
  }
  EXPECT_EQ(password_field(EntryType::Password), "password");
  EXPECT_EQ(password_field(EntryType::WiFi), "wifi_password");
  EXPECT_EQ(password_field(EntryType::Note), std::nullopt);
  EXPECT_EQ(summary_field(EntryType::Password), "username");
  EXPECT_EQ(summary_field(EntryType::WiFi), "ssid");
  // For each kind that has a summary field, that field must not be a protected one; kinds without
  // a summary field are skipped.
  for (std::size_t i = 0; i < entry_type_names.size(); ++i) {
    if (auto field = summary_field(static_cast<EntryType>(i))) {
      EXPECT_FALSE(is_protected_field(*field));
    }
  }
}

}  // namespace
}  // namespace vantoro::cli
