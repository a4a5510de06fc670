#pragma once

// Entries as CSV (RFC 4180): read from the files browsers export, and read
// and written in our own dialect. The header row tells the dialect:
//   Chrome, Edge or Brave: name,url,username,password,note
//   Firefox: url,username,password,httpRealm,formActionOrigin,guid,timeCreated,timeLastUsed,timePasswordChanged
//   Safari: Title,URL,Username,Password,Notes,OTPAuth
//   vantoro: id,entry_type,title,category,subtype,tags,is_favorite,folder_id,created_at,updated_at,in_trash,fields
// Browser rows become Password entries without id (the vault gives them
// one). Our rows hold an entry whole: `fields` is the JSON object of the kind
// fields our export document holds, tags are comma-separated in their cell,
// flags true/false, times RFC 3339; an empty cell is an absent value, so an
// empty category or subtype reads back as absent and a tag with a comma as
// two tags. Folders are not carried: folder_id stays an id.

#include <expected>
#include <string>
#include <string_view>

#include "cli/failure.hpp"
#include "cli/vault_export.hpp"

namespace vantoro::cli {

// Reads a CSV export of another manager or ours into the import form. Fails
// (ExitStatus::Failure) on a header of no dialect, listing those read, and
// naming the line on a quote that never closes, text after a closing quote,
// a row whose cell count differs from the header's, or a cell its field
// refuses.
[[nodiscard]] std::expected<VaultExport, Failure> read_csv(std::string_view text);

// Our dialect with its header, one row per entry (trashed ones included),
// lines ending in CRLF; a cell is quoted only when it holds a comma, a
// quote, CR or LF. The text holds secrets in clear: the caller wipes it.
[[nodiscard]] std::string write_csv(const VaultExport& vault);

}  // namespace vantoro::cli
