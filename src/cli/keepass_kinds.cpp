/*
 * Converts in both directions between an entry and the key/value strings of a KeePass entry.
 * Writing chooses strings by kind: Password entries get KeePass's standard strings plus an otp
 * URI, and other kinds get a kind marker and their fields by name. Every kind also gets the
 * category, subtype and favourite strings. Reading first scans for the kind marker, then routes
 * each string to the title, notes, common strings, TOTP strings or a kind field, and collects what
 * fits none as extras. TOTP and notes are settled only after every string is seen.
 */
#include "cli/keepass_kinds.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <utility>

#include "cli/entry_fields.hpp"
#include "cli/import_notes.hpp"
#include "cli/totp.hpp"

namespace vantoro::cli {
namespace {

constexpr std::string_view category_key = "vantoro.category";
constexpr std::string_view subtype_key = "vantoro.subtype";
constexpr std::string_view favorite_key = "vantoro.favorite";

// A Password's standard strings and the fields they hold.
constexpr std::pair<std::string_view, std::string_view> password_strings[] = {
    {"UserName", "username"}, {"Password", "password"}, {"URL", "url"}, {"Notes", "notes"}};

// A Document's content travels as the entry's attachment, so it is neither written nor read as a
// string.
bool is_document_content(EntryType kind, std::string_view name) {
  return kind == EntryType::Document && name == "content";
}

// ---- Writing.

crypto::SecretString field_or_empty(const Entry& entry, std::string_view name) {
  // Both levels of the result are checked, so a missing field and an unset one both give an empty
  // value.
  auto text = field_text(entry, name);
  if (!text || !*text) return {};
  return std::move(**text);
}

void append_escaped(std::string& out, std::string_view text) {
  // Percent-encodes each byte outside RFC 3986's unreserved set as two uppercase hex digits. A
  // space becomes %20 and '@' becomes %40, and each byte of a multibyte UTF-8 character is escaped
  // separately.
  static constexpr char digits[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += c;
    } else {
      out += {'%', digits[byte >> 4], digits[byte & 15]};
    }
  }
}

// otpauth://totp/TITLE?secret=...&algorithm=...&digits=...&period=..., the
// parameters that are set; a secret that is already such a URI as it is.
crypto::SecretString otp_uri(const Entry& entry, const PasswordData& data) {
  // Reached only when totp_secret is set, which add_password_strings checks before calling.
  const std::string& secret = *data.totp_secret;
  if (secret.starts_with("otpauth://")) return crypto::SecretString(std::string_view(secret));
  const std::string_view algorithm = data.totp_algorithm ? std::string_view(*data.totp_algorithm) : "";
  std::string uri;
  // Escaping at most triples the texts; reserved so no grown-out copy of the secret is left behind.
  uri.reserve(96 + 3 * (entry.title.size() + secret.size() + algorithm.size()));
  uri += "otpauth://totp/";
  append_escaped(uri, entry.title);
  uri += "?secret=";
  append_escaped(uri, secret);
  if (data.totp_algorithm) {
    uri += "&algorithm=";
    append_escaped(uri, algorithm);
  }
  if (data.totp_digits) uri += "&digits=" + std::to_string(*data.totp_digits);
  if (data.totp_period) uri += "&period=" + std::to_string(*data.totp_period);
  return crypto::SecretString(std::move(uri));
}

void add_password_strings(const Entry& entry, std::vector<KeePassString>& strings) {
  // All four standard strings are written even when empty, and only Password among them is
  // protected.
  for (const auto& [key, name] : password_strings) {
    strings.push_back({key, field_or_empty(entry, name), name == "password"});
  }
  const auto& data = std::get<PasswordData>(entry.data);
  if (data.totp_secret) strings.push_back({"otp", otp_uri(entry, data), true});
}

void add_kind_strings(const Entry& entry, std::vector<KeePassString>& strings) {
  const EntryType kind = entry.entry_type;
  // The marker is written first and unprotected, and the reader relies on it to tell the kind.
  strings.push_back({keepass_kind_marker, crypto::SecretString(entry_type_name(kind))});
  strings.push_back({"Notes", field_or_empty(entry, "notes")});
  const auto password = password_field(kind);
  // A kind without a password field writes no Password string at all.
  if (password) strings.push_back({"Password", field_or_empty(entry, *password), true});
  for (std::string_view name : kind_field_names(kind)) {
    // Skips the strings already written above; name == password is false when the kind has no
    // password field.
    if (name == "notes" || name == password || is_document_content(kind, name)) continue;
    auto value = field_text(entry, name);
    // Only set values are written, each protected as the entry model marks its field.
    if (value && *value) strings.push_back({name, std::move(**value), is_protected_field(name)});
  }
}

void add_common_strings(const Entry& entry, std::vector<KeePassString>& strings) {
  if (entry.category) strings.push_back({category_key, crypto::SecretString(std::string_view(*entry.category))});
  if (entry.subtype) strings.push_back({subtype_key, crypto::SecretString(std::string_view(*entry.subtype))});
  // Written only when true, so a non-favourite entry carries no such string.
  if (entry.is_favorite) strings.push_back({favorite_key, crypto::SecretString(std::string_view("true"))});
}

// ---- Reading.

// The kind field a string sets; nothing when the kind has none for it.
std::optional<std::string_view> field_of_key(EntryType kind, std::string_view key) {
  // A Password entry maps only the four standard strings; any other key has no field and ends up
  // in the notes.
  if (kind == EntryType::Password) {
    for (const auto& [standard, name] : password_strings) {
      if (standard == key) return name;
    }
    return std::nullopt;
  }
  // For other kinds, Password names the kind's password field, or nothing when the kind has none.
  if (key == "Password") return password_field(kind);
  // A lowercase notes key, or a Document's content, is refused here, so such a string stays among
  // the extras instead of setting the field.
  if (key == "notes" || is_document_content(kind, key)) return std::nullopt;
  const auto names = kind_field_names(kind);
  const auto found = std::ranges::find(names, key);
  return found == names.end() ? std::nullopt : std::optional(*found);
}

bool read_common_string(std::string_view key, std::string_view value, Entry& entry) {
  if (key == category_key) {
    entry.category.emplace(value);
  } else if (key == subtype_key) {
    entry.subtype.emplace(value);
  } else if (key == favorite_key) {
    // Any value other than exactly true clears the flag.
    entry.is_favorite = value == "true";
  } else {
    return false;
  }
  return true;
}

struct TotpStrings {
  std::optional<std::string_view> otp, seed, settings;
};

// otp is the URI form, and TOTP Seed with TOTP Settings is the older pair. They are only gathered
// here and interpreted in read_totp.
bool read_totp_string(std::string_view key, std::string_view value, TotpStrings& totp) {
  if (key == "otp") {
    totp.otp = value;
  } else if (key == "TOTP Seed") {
    totp.seed = value;
  } else if (key == "TOTP Settings") {
    totp.settings = value;
  } else {
    return false;
  }
  return true;
}

template <class Number>
std::optional<Number> decimal(std::optional<std::string_view> text) {
  Number value = 0;
  if (!text) return std::nullopt;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc{} || end != text->data() + text->size()) return std::nullopt;
  return value;
}

struct TotpTexts {
  std::string_view secret;
  std::optional<std::string_view> algorithm, digits, period;
};

// Sets the TOTP fields when the numbers read; false, setting nothing, when not.
bool set_totp(PasswordData& data, const TotpTexts& totp) {
  const auto digits = decimal<std::uint8_t>(totp.digits);
  const auto period = decimal<std::uint64_t>(totp.period);
  // A present text that fails to read fails the whole call, and nothing is set. An absent text
  // leaves its field unset, so digits "8" with no period sets 8 digits and no period.
  if (totp.digits.has_value() != digits.has_value() || totp.period.has_value() != period.has_value()) return false;
  data.totp_secret.emplace(totp.secret);
  if (totp.algorithm) data.totp_algorithm.emplace(*totp.algorithm);
  data.totp_digits = digits;
  data.totp_period = period;
  return true;
}

// The fields of an otpauth://totp URI; false, setting nothing, when it does
// not split into them or asks for a Steam encoder, whose codes ours are not.
bool set_totp_of_uri(PasswordData& data, std::string_view uri) {
  // encoder= anywhere in the URI refuses it, even inside the label.
  if (!uri.starts_with("otpauth://") || uri.contains("encoder=")) return false;
  const auto query = split_otpauth(uri);
  if (!query || query->secret->empty()) return false;
  // An absent algorithm is decoded as empty, so the check below can require both decodings to
  // succeed while the field itself stays unset.
  const auto algorithm = percent_decode(query->algorithm.value_or(""));
  auto secret = percent_decode(*query->secret);
  const bool set =
      secret && algorithm &&
      set_totp(data, {.secret = *secret,
                      .algorithm = query->algorithm ? std::optional<std::string_view>(*algorithm) : std::nullopt,
                      .digits = query->digits,
                      .period = query->period});
  // The decoded secret is wiped whether or not the fields were set, since set_totp keeps its own
  // copy.
  if (secret) crypto::wipe_contents(*secret);
  return set;
}

// otp first, then the older pair; what makes no TOTP of ours goes to the notes.
void read_totp(const TotpStrings& strings, PasswordData& data, Extras& extras) {
  if (strings.otp) {
    if (set_totp_of_uri(data, *strings.otp)) return;
    // A totp URI whose numbers do not read is kept whole as the secret rather than going to the
    // notes. hotp or any other scheme falls through.
    if (strings.otp->starts_with("otpauth://totp/") && !strings.otp->contains("encoder=")) {
      data.totp_secret.emplace(*strings.otp);  // our codes read it, or say what is wrong with it
      return;
    }
    // An unusable otp is kept in the notes, and the older pair is still tried.
    add_extra(extras, "otp", strings.otp);
  }
  // Settings without a seed make no TOTP and go to the notes as they are.
  if (!strings.seed) {
    add_extra(extras, "TOTP Settings", strings.settings);
    return;
  }
  // "30;6": the period, then the digits ("S" for Steam).
  const std::string_view settings = strings.settings.value_or("");
  // With no semicolon the split falls at the end: "30" gives period "30" and digits "", which does
  // not read, so the pair goes to the notes. "30;S" fails the same way on "S".
  const std::size_t semicolon = std::min(settings.find(';'), settings.size());
  const TotpTexts totp{.secret = *strings.seed,
                       .algorithm = std::nullopt,
                       .digits = strings.settings
                                     ? std::optional(settings.substr(std::min(semicolon + 1, settings.size())))
                                     : std::nullopt,
                       .period = strings.settings ? std::optional(settings.substr(0, semicolon)) : std::nullopt};
  // An empty seed or unreadable settings keep both strings in the notes rather than a partial
  // TOTP. With no settings at all, the seed alone sets the secret.
  if (strings.seed->empty() || !set_totp(data, totp)) {
    add_extra(extras, "TOTP Seed", strings.seed);
    add_extra(extras, "TOTP Settings", strings.settings);
  }
}

// Sets a kind field from a string; false when the kind has no field for it
// or the field refuses the value.
bool read_kind_string(std::string_view key, std::string_view value, Entry& entry) {
  const auto field = field_of_key(entry.entry_type, key);
  if (!field) return false;
  // An empty value counts as read and leaves the field unset. A value the field refuses returns
  // false, so it goes to the notes.
  return value.empty() || set_field(entry, *field, value).has_value();
}

}  // namespace

// Title always leads, then the kind's own strings, then the common ones.
std::vector<KeePassString> keepass_strings(const Entry& entry) {
  std::vector<KeePassString> strings;
  strings.push_back({"Title", crypto::SecretString(std::string_view(entry.title))});
  if (entry.entry_type == EntryType::Password) {
    add_password_strings(entry, strings);
  } else {
    add_kind_strings(entry, strings);
  }
  add_common_strings(entry, strings);
  return strings;
}

void read_keepass_strings(std::span<const KeePassStringView> strings, Entry& entry) {
  std::optional<EntryType> marked;
  for (const auto& [key, value] : strings) {
    // This first pass fixes the kind before any field is set. With several markers the last wins,
    // and one that does not parse leaves the entry a Password.
    if (key == keepass_kind_marker) marked = parse_kind(value);
  }
  entry.entry_type = marked.value_or(EntryType::Password);
  // Data is reset to the kind's empty variant, so the fields set below land on the right
  // alternative.
  entry.data = empty_data(entry.entry_type);
  std::optional<std::string_view> title, notes;
  TotpStrings totp;
  Extras extras;
  for (const auto& [key, value] : strings) {
    if (key == "Title") {
      title = value;
    } else if (key == "Notes") {
      notes = value;
    } else if ((key == keepass_kind_marker && marked) || read_common_string(key, value, entry)) {
      continue;
    } else if (entry.entry_type == EntryType::Password && read_totp_string(key, value, totp)) {
      continue;
    } else if (!read_kind_string(key, value, entry)) {
      add_extra(extras, key, value);
    }
  }
  // TOTP is resolved only after the loop, since otp and the older pair may come in any order.
  // Whatever it rejects joins the extras before the notes are built.
  if (auto* password = std::get_if<PasswordData>(&entry.data)) read_totp(totp, *password, extras);
  entry.title = imported_title(title.value_or(""));
  // The notes text merges the Notes string with the extras. set_field's result is ignored, and the
  // text is wiped afterwards.
  if (auto text = notes_text(notes, extras)) {
    (void)set_field(entry, "notes", *text);
    crypto::wipe_contents(*text);
  }
}

}  // namespace vantoro::cli
