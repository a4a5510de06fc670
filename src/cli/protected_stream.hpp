#pragma once

// The key stream a KeePass document hides its protected values with: each
// value marked Protected="True" is XORed with the stream's next bytes, in
// the order the values appear in the document, then base64-encoded.

#include <cstdint>
#include <memory>
#include <span>

namespace vantoro::cli {

// The stream's cipher as the KDBX inner header numbers it.
enum class InnerStreamCipher : std::uint32_t { Salsa20 = 2, ChaCha20 = 3 };

class ProtectedStream {
 public:
  // `key` is the inner header's stream key: ChaCha20 takes its key and
  // nonce from the key's SHA-512, Salsa20 its key from the key's SHA-256.
  ProtectedStream(InnerStreamCipher cipher, std::span<const std::uint8_t> key);
  ProtectedStream(const ProtectedStream&) = delete;
  ProtectedStream& operator=(const ProtectedStream&) = delete;
  ~ProtectedStream();

  // XORs `bytes` with the next bytes of the key stream, in place.
  void apply(std::span<std::uint8_t> bytes);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vantoro::cli
