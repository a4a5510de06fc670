#pragma once

// How our entries map to the strings of a KeePass entry, for the reader and
// the writer of the XML document alike.
//   Password   Title, UserName, Password, URL, Notes, and otp: an otpauth://
//              URI of the TOTP fields (the secret alone when it is a URI).
//   the others Title, Notes, Password = the kind's password field (if any),
//              every other set field under its own name (content of a
//              Document aside: it is the entry's attachment), and the kind
//              marker vantoro.kind = the kind's name.
//   every kind vantoro.category, vantoro.subtype, vantoro.favorite = "true"
//              when set.
// Our field names are the entry model's; protected ones are written
// protected, as is the otp URI.
// Read back, the marker gives the kind and its fields by name; an entry
// without one is a Password. Its TOTP comes from otp (an otpauth://totp URI
// split into the fields; kept whole as the secret when its numbers are
// unreadable) or from the older TOTP Seed and TOTP Settings ("30;6"). A
// Steam code (encoder=steam, or "30;S") is no TOTP our codes can make: it is
// kept in the notes. An empty string is an unset field. Whatever has no
// field of its own goes to the notes as "name: value" lines.

#include <span>
#include <string_view>
#include <vector>

#include "crypto/secret.hpp"
#include "models/entry.hpp"

namespace vantoro::cli {

inline constexpr std::string_view keepass_kind_marker = "vantoro.kind";

// One string of an entry to write: the value in clear, `protect` when the
// document masks it.
struct KeePassString {
  std::string_view key;
  crypto::SecretString value;
  bool protect = false;
};

// One string of an entry as read: views into the document.
struct KeePassStringView {
  std::string_view key;
  std::string_view value;
};

// The strings of the KeePass entry holding `entry`, in the order to write.
[[nodiscard]] std::vector<KeePassString> keepass_strings(const Entry& entry);

// Sets the kind, title, data, category, subtype and favourite flag of
// `entry` from its KeePass strings. A Document's content is left to the
// caller.
void read_keepass_strings(std::span<const KeePassStringView> strings, Entry& entry);

}  // namespace vantoro::cli
