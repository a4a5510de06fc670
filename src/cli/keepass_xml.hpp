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
// Protected="True" (null for an export in clear); `binaries` are the
// attachments a KDBX 4 inner header holds (an export keeps them in the
// document's Meta/Binaries). No DTD is loaded and no entity expanded: a
// document declaring either fails.
[[nodiscard]] std::expected<VaultExport, Failure> read_keepass_xml(std::string_view xml, ProtectedStream* stream,
                                                                   std::span<const KdbxBinary> binaries);

// The XML of a KDBX 4 file holding `vault`: protected values masked by
// `stream`, attachments appended to `binaries`. Holds secrets: the caller
// wipes it.
[[nodiscard]] std::string write_keepass_xml(const VaultExport& vault, ProtectedStream& stream,
                                            std::vector<KdbxBinary>& binaries);

}  // namespace vantoro::cli
