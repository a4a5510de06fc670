#pragma once

#include "crypto/keys.hpp"
#include "crypto/seal.hpp"
#include "crypto/secret.hpp"
#include "format/side_blocks.hpp"
#include "record_encoding/codec.hpp"

namespace vantoro::testing {

// The side block a save writes for `table`, sealed whole: its encoding under
// the block's subkey with a fresh nonce. Fails only as sealing does.
template <class Table>
[[nodiscard]] Result<crypto::Bytes> seal_side_block(const format::SideBlockKind<Table>& kind,
                                                    const crypto::Key& master_key, const Uuid& file_uuid,
                                                    const Table& table) {
  const crypto::SecretBytes plaintext(encoding::encode_record(table));
  return crypto::seal_blob(kind.subkey(master_key, file_uuid), plaintext);
}

}  // namespace vantoro::testing
