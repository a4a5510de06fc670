#pragma once

// Bitwarden's unencrypted JSON export, read into the import form:
//   {"encrypted": false, "folders": [{"id", "name"}], "items": [...]}
// A null member reads as a missing one. Items by `type`:
//   1 login        Password    username, password, url = the first of login.uris,
//                              totp_secret = login.totp as given
//   2 secure note  Note        content = notes (empty when none)
//   3 card         CreditCard  cardholder = cardholderName, number, cvv = code,
//                              expiry = "MM/YYYY" from expMonth and expYear
//                              (either alone when the other is missing)
//   4 identity     Profile     first_name, last_name, email, phone, city,
//                              postal_code, country, social_security_number = ssn,
//                              address = address1..3, one a line
// Every item: title = name ("(untitled)" when empty), is_favorite = favorite,
// created_at = creationDate, updated_at = revisionDate (unreadable: zero, a
// time the vault fills), in_trash when deletedDate is set, id kept when it is
// a UUID, folder_id = the innermost folder of folderId.
// What has no field of its own goes to the kind's notes, after the item's own
// notes and a blank line, one "name: value" line each: login URIs past the
// first, the card's brand, the identity's title, middle name, state,
// company, username, passport and license numbers, and the custom `fields`.
// Hidden custom fields too: they are secret, but notes is where they fit. A
// Note's own notes hold only these lines. Password history is not carried.
// Folders keep their ids (a fresh one when an id is no UUID); a name "A/B"
// is folder B inside folder A, A made when the export does not list it.

#include <expected>
#include <string_view>

#include "cli/failure.hpp"
#include "cli/output.hpp"
#include "cli/vault_export.hpp"

namespace vantoro::cli {

// Reads an unencrypted Bitwarden JSON export into the import form. Fails
// (ExitStatus::Failure) on an encrypted export, a text that is not a JSON
// object with an "items" array, an item of a type not above, and a member of
// the wrong JSON type, naming the item or folder (by position from 1, and
// name) and the member. The texts it parsed, secrets among them, are wiped.
[[nodiscard]] std::expected<VaultExport, Failure> read_bitwarden_json(std::string_view text);
// The same, from the text already parsed (its owner wipes it).
[[nodiscard]] std::expected<VaultExport, Failure> read_bitwarden_document(const Json& json);

// Whether parsed JSON is a Bitwarden export, encrypted or not: an object
// with "items" or "encrypted".
[[nodiscard]] bool looks_like_bitwarden(const Json& json);

}  // namespace vantoro::cli
