#pragma once

// The payload of a KDBX 3 file (3.0 and 3.1; kdbx_format.hpp), after its
// clear header: AES-256-CBC or ChaCha20 under SHA-256(master seed ||
// AES-KDF of the password's composite key), of the header's stream start
// bytes, then SHA-256-checked blocks of the XML document.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "cli/failure.hpp"
#include "cli/kdbx_file.hpp"
#include "cli/kdbx_header.hpp"

namespace vantoro::cli {

// Opens the KDBX 3 `file` whose header `read` is, with its password: its
// content as a KDBX 4 file's, without binaries (the document keeps its
// attachments in Meta/Binaries). Fails (ExitStatus::Failure) naming what is
// wrong: a wrong password (the start bytes), a truncated payload, a damaged
// block (its SHA-256), the cipher's padding, gzip, a header damaged without
// changing the key (the document's Meta/HeaderHash, when it has one).
// Declared sizes are bounded as in read_kdbx.
[[nodiscard]] std::expected<KdbxContent, Failure> read_kdbx3(std::span<const std::uint8_t> file,
                                                             const KdbxHeaderRead& read, std::string_view password);

}  // namespace vantoro::cli
