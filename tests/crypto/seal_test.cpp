/*
 * Tests AES-256-GCM and the sealed blob format built on it: a 12-byte nonce, the ciphertext, then
 * the tag, min_blob_length bytes longer than the plaintext. seal_blob draws a fresh nonce on each
 * call. BlobSealer builds the same layout piece by piece through start, seal and finish. open_blob
 * takes a view or an owned Bytes, and open_blob_in_place decrypts in the caller's buffer. Every
 * failure to open reports the same DecryptionError text, and a failed in-place open leaves zeros
 * instead of plaintext.
 */
#include "crypto/seal.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "hex.hpp"

namespace vantoro::crypto {
namespace {

using vantoro::testing::ascii;
using vantoro::testing::from_hex;
using vantoro::testing::to_hex;

// Requires at least 64 hex digits, since exactly 32 decoded bytes are viewed as the key.
Key key_from_hex(std::string_view hex) {
  const auto bytes = from_hex(hex);
  return Key(std::span<const std::uint8_t, 32>(bytes.data(), 32));
}

// Key bytes 0x00 to 0x1f.
const Key test_key = key_from_hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

// Copies the opened secret out so that it can be compared with a plain vector.
std::vector<std::uint8_t> to_vector(const SecretBytes& secret) { return {secret.span().begin(), secret.span().end()}; }

// The shared check for every failed open: a tampered bit, a wrong key and a short blob must all
// give the same kind and the same aead_failure_text.
template <class Opened>
void expect_aead_failure(const Result<Opened>& opened) {
  // A fatal assertion here returns only from this helper, so the calling test goes on after a
  // failure.
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().is(CryptoError::DecryptionError));
  EXPECT_EQ(opened.error().text(), aead_failure_text);
}

// AES-256 test cases 13-15 of the published GCM test vectors (96-bit IV, no AAD).
TEST(Aes256Gcm, MatchesGcmTestVectors) {
  // All fields are hex: the 32-byte key, the 12-byte nonce, the plaintext, and the ciphertext with
  // the 16-byte tag appended.
  const struct {
    std::string_view key, nonce, plaintext, sealed;  // sealed = ciphertext || tag
  } cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
       "530f8afbc74536b9a963b4f1c4cb738b"},
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
       "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657"
       "ba637b391aafd255",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abc"
       "c9f662898015adb094dac5d93471bdec1a502270e3cc6c"},
  };
  for (const auto& c : cases) {
    const Key key = key_from_hex(c.key);
    Nonce nonce;
    const auto nonce_bytes = from_hex(c.nonce);
    // The decoded 12 bytes fill the Nonce from its start.
    std::copy(nonce_bytes.begin(), nonce_bytes.end(), nonce.begin());
    // The tag follows the ciphertext, so the empty plaintext of the first case seals to the
    // 16-byte tag alone (32 hex digits).
    const auto sealed = encrypt_aes256_gcm(from_hex(c.plaintext), key, nonce);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(to_hex(*sealed), c.sealed);
    const auto opened = decrypt_aes256_gcm(from_hex(c.sealed), key, nonce);
    ASSERT_TRUE(opened);
    EXPECT_EQ(to_hex(opened->span()), c.plaintext);
  }
}

TEST(SealedBlob, RoundTripsWithAFreshNonceEachTime) {
  // Sizes 0, 1, 64 and 1000 cover an empty plaintext, a partial block, whole 16-byte blocks, and
  // 62 blocks plus 8 bytes.
  for (std::size_t size : {0u, 1u, 64u, 1000u}) {
    const std::vector<std::uint8_t> plaintext(size, 0x5A);
    const auto first = seal_blob(test_key, plaintext);
    const auto second = seal_blob(test_key, plaintext);
    ASSERT_TRUE(first && second);
    // The blob is the plaintext plus a fixed overhead; for example, 64 bytes seal to 64 +
    // min_blob_length.
    EXPECT_EQ(first->size(), size + min_blob_length);
    // Two seals of the same plaintext under one key must differ, so the nonce changes between
    // calls.
    EXPECT_NE(*first, *second);
    for (const auto& blob : {*first, *second}) {
      const auto opened = open_blob(test_key, blob);
      ASSERT_TRUE(opened);
      EXPECT_EQ(to_vector(*opened), plaintext);
      // The same blob passed as an owned Bytes rvalue must open to the same plaintext.
      const auto opened_in_place = open_blob(test_key, Bytes(blob));
      ASSERT_TRUE(opened_in_place);
      EXPECT_EQ(to_vector(*opened_in_place), plaintext);
      // Opened in the caller's buffer, the plaintext lies where the ciphertext was.
      Bytes buffer(blob);
      const auto opened_where_it_lies = open_blob_in_place(test_key, buffer);
      ASSERT_TRUE(opened_where_it_lies);
      // The returned view starts right after the 12-byte nonce, inside buffer itself.
      EXPECT_EQ(opened_where_it_lies->data(), buffer.data() + 12);
      EXPECT_EQ(Bytes(opened_where_it_lies->begin(), opened_where_it_lies->end()), plaintext);
    }
  }
}

// Pieces of every size, empty ones included, make the blob seal_blob makes.
TEST(SealedBlob, SealedInPiecesOpensAsOneBlob) {
  std::vector<std::uint8_t> plaintext(1000);
  // Byte i is 7i mod 256, so the bytes depend on their position and repeat every 256 bytes.
  for (std::size_t i = 0; i < plaintext.size(); ++i) plaintext[i] = static_cast<std::uint8_t>(i * 7);
  // Sizes 15, 16 and 17 straddle the 16-byte AES block, so pieces cut across block boundaries.
  for (std::size_t piece : {1u, 15u, 16u, 17u, 333u, 1000u}) {
    auto sealer = BlobSealer::start(test_key);
    ASSERT_TRUE(sealer);
    // The blob starts with the sealer's nonce, in the layout seal_blob uses.
    std::vector<std::uint8_t> blob(sealer->nonce().begin(), sealer->nonce().end());
    // The loop uses at <= size, so it seals an empty last piece when the piece size divides 1000
    // (here 1 and 1000). Otherwise it ends with a short piece; for example, piece 333 ends with 1
    // byte at offset 999.
    for (std::size_t at = 0; at <= plaintext.size(); at += piece) {
      std::vector<std::uint8_t> part(plaintext.begin() + static_cast<std::ptrdiff_t>(at),
                                     plaintext.begin() + static_cast<std::ptrdiff_t>(std::min(at + piece, plaintext.size())));
      // seal encrypts the piece in its own buffer, so the bytes appended next are ciphertext.
      ASSERT_TRUE(sealer->seal(part));
      blob.insert(blob.end(), part.begin(), part.end());
    }
    // finish yields the tag, which is appended last.
    const auto tag = sealer->finish();
    ASSERT_TRUE(tag);
    blob.insert(blob.end(), tag->begin(), tag->end());
    const auto opened = open_blob(test_key, blob);
    ASSERT_TRUE(opened) << piece;
    EXPECT_EQ(to_vector(*opened), plaintext) << piece;
  }
}

TEST(SealedBlob, EverySingleFlippedBitFailsAuthentication) {
  auto blob = seal_blob(test_key, ascii("secret")).value();
  // Covers every bit of the nonce, the ciphertext and the tag, one bit at a time.
  for (std::size_t bit = 0; bit < blob.size() * 8; ++bit) {
    // Flips bit `bit % 8` of byte `bit / 8`; for example, bit 13 XORs 0x20 into byte 1.
    blob[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    expect_aead_failure(open_blob(test_key, blob));
    expect_aead_failure(open_blob(test_key, Bytes(blob)));
    // What failed to open is wiped in the caller's buffer: no unchecked plaintext is left there.
    Bytes buffer(blob);
    expect_aead_failure(open_blob_in_place(test_key, buffer));
    // After the failure, every byte past the nonce, the tag included, must be zero.
    EXPECT_TRUE(std::ranges::all_of(std::span(buffer).subspan(12), [](std::uint8_t b) { return b == 0; })) << bit;
    // Undoing the flip means each iteration differs from the sealed blob in exactly one bit.
    blob[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
  }
  // The restored blob opens, so the failures above came from the flips alone.
  EXPECT_TRUE(open_blob(test_key, blob));
}

TEST(SealedBlob, WrongKeyFailsAuthentication) {
  const auto blob = seal_blob(test_key, ascii("secret")).value();
  // A default-constructed Key cannot open what test_key sealed.
  expect_aead_failure(open_blob(Key(), blob));
}

// Blobs under 12 bytes stop at the site's length check, before any key is
// needed; 12 to 27 bytes pass it and fail authentication.
TEST(SealedBlob, ShortBlobsFailAtTheRightStep) {
  // Sizes 0 and 11: an empty blob, and a blob one byte short of a full nonce.
  for (std::size_t size : {0u, 11u}) {
    const std::vector<std::uint8_t> blob(size);
    // The text passed in becomes the DeserializationError message, as the debug form shows.
    const auto checked = check_blob_length(blob, "Journal block too short");
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().debug(), R"(Format(DeserializationError("Journal block too short")))");
  }
  // A size of 12 is a bare nonce. Both zero-filled sizes must fail the same way as a tampered blob
  // in all three open forms.
  for (std::size_t size : {12u, 27u}) {
    const std::vector<std::uint8_t> blob(size);
    EXPECT_TRUE(check_blob_length(blob, "Journal block too short"));
    expect_aead_failure(open_blob(test_key, blob));
    expect_aead_failure(open_blob(test_key, Bytes(blob)));
    Bytes buffer(blob);
    expect_aead_failure(open_blob_in_place(test_key, buffer));
  }
  // min_blob_length, the size of a sealed empty plaintext, passes the check.
  EXPECT_TRUE(check_blob_length(std::vector<std::uint8_t>(min_blob_length), "x"));
}

TEST(Aes256Gcm, RefusesANonceThatIsNot12Bytes) {
  const auto sealed = encrypt_aes256_gcm(ascii("secret"), test_key, Nonce{}).value();
  const std::vector<std::uint8_t> nonce8(8);
  // An 8-byte nonce is refused with its own nonce message, unlike the uniform authentication
  // failure.
  const auto opened = decrypt_aes256_gcm(sealed, test_key, nonce8);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().display(), "Crypto error: Decryption error: Invalid AES-GCM nonce (12 bytes required)");
}

}  // namespace
}  // namespace vantoro::crypto
