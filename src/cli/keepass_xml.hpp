#pragma once

// The KeePass 2 XML document: the content of a KDBX file, and what
// `keepassxc-cli export -f xml` writes in clear. Read into the import form,
// and written from it.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/failure.hpp"
#include "cli/kdbx_file.hpp"
#include "cli/vault_export.hpp"

namespace vantoro::cli {

// Reads a KeePass XML document. `stream` unmasks the values marked
// Protected="True" (and KDBX 3's attachments in Meta/Binaries so marked),
// every one in document order (null for an export in
// clear, whose values are in clear); `binaries` are the attachments a KDBX 4
// inner header holds (an export keeps them in the document's Meta/Binaries,
// gzip-compressed or not).
// Groups are folders, nested as they are; the root group is none, and
// neither is the recycle bin (Meta/RecycleBinUUID, when enabled) or a group
// in it: their entries are in the trash, in the folder they were taken from
// (PreviousParentGroup) when that is one. Entries keep their UUID as id,
// their tags (split at ';' and ','), times to the second and earlier
// versions (History, oldest first); their strings map as keepass_kinds.hpp
// says. Each attachment becomes a Document entry of its own ("TITLE: NAME",
// in the entry's folder, trash state, tags and times, no id), except the
// content of a Document written by us.
// Fails (ExitStatus::Failure) naming the line: XML that does not parse, a
// DTD or an entity declaration (no DTD is loaded, no entity expanded), no
// KeePassFile or Root, base64 or a time that does not read, an attachment
// referring to a binary the document does not hold. The parsed text and
// unmasked values are wiped.
[[nodiscard]] std::expected<VaultExport, Failure> read_keepass_xml(std::string_view xml, ProtectedStream* stream,
                                                                   std::span<const KdbxBinary> binaries);

// The XML of a KDBX 4 file holding `vault`: protected fields and the otp URI
// masked by `stream` in document order, each Document's content appended to
// `binaries` and referred to by its index. Folders are nested groups under
// one root group, trashed entries in a recycle bin group, entries with their
// history. Holds secrets: the caller wipes it.
[[nodiscard]] std::string write_keepass_xml(const VaultExport& vault, ProtectedStream& stream,
                                            std::vector<KdbxBinary>& binaries);

// The same as an export in clear, as `keepassxc-cli import` reads it:
// protected values in clear marked ProtectInMemory="True", attachments in
// Meta/Binaries. Holds secrets: the caller wipes it.
[[nodiscard]] std::string write_keepass_xml(const VaultExport& vault);

}  // namespace vantoro::cli
