/*
 * Tests the KDBX reader and writer: written files read back identical under both cipher pairs, the
 * default Argon2id cost lands in the header, a hand-built KDBX 3.1 file reads, and damaged inputs
 * fail with messages naming the fault. sample_content gives a small document whose one protected
 * password is masked by an inner stream. protected_values unmasks with a fresh stream of the same
 * cipher and key, as masking runs the keystream from its start in document order. sealed and
 * kdbx31_file assemble files without the writer, so single faults can be planted. KdbxInterop runs
 * keepassxc-cli and pykeepass through the shell, skipping when a tool is missing.
 */
#include "cli/kdbx_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "cli/gzip.hpp"
#include "cli/entry_fields.hpp"
#include "cli/kdbx_format.hpp"
#include "cli/keepass_xml.hpp"
#include "crypto/random.hpp"
#include "record_encoding/byte_reader.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vantoro::cli::kdbx_file_test {
namespace {

using ::testing::HasSubstr;

// Keeps the round-trip tests fast: 1 MiB, one pass and two lanes, against the 64 MiB, 3 passes and
// 4 lanes written when no cost is given.
constexpr KdbxArgon2Cost light_cost{.memory_bytes = std::uint64_t{1} << 20, .iterations = 1, .lanes = 2};
constexpr std::string_view password = "correct horse";
constexpr std::string_view entry_password = "s3cret pass";
constexpr std::string_view attachment = "attached text";

// EVP_EncodeBlock writes 4 characters per 3 bytes, padding included, plus a terminating NUL, hence
// the + 1. Resizing to the returned count drops the NUL: a 16-byte UUID takes 4 * 6 + 1 = 25 bytes
// and keeps 24.
std::string base64(std::span<const std::uint8_t> bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int size = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                   static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(size));
  return out;
}

// EVP_DecodeBlock yields 3 bytes per 4 characters and counts '=' padding as zero bytes, so the '='
// count is subtracted: 24 characters ending "==" give 18 − 2 = 16 bytes. A negative result is
// taken as zero.
std::vector<std::uint8_t> unbase64(const std::string& text) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  const int size = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                   static_cast<int>(text.size()));
  out.resize(static_cast<std::size_t>(std::max(size, 0)) - static_cast<std::size_t>(std::ranges::count(text, '=')));
  return out;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  const auto bytes = encoding::text_bytes(text);
  return {bytes.begin(), bytes.end()};
}

// Renders an error or an unset field as parenthesized text, so a comparison with the expected
// value fails and shows which case occurred.
std::string field(const Entry& entry, std::string_view name) {
  auto text = field_text(entry, name);
  if (!text) return "(" + text.error().display() + ")";
  return *text ? std::string((*text)->view()) : "(unset)";
}

// A minimal KeePass document: a root group holding one entry whose password
// is protected (masked by `stream`) and whose attachments are binaries 0
// and 1.
std::string sample_xml(ProtectedStream& stream) {
  // Masks the password before it is base64-encoded into the document, advancing `stream`. The
  // caller's stream must start fresh for protected_values to undo it.
  std::vector<std::uint8_t> masked = bytes_of(entry_password);
  stream.apply(masked);
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<KeePassFile>
	<Meta>
		<Generator>vantoro tests</Generator>
		<MemoryProtection><ProtectPassword>True</ProtectPassword></MemoryProtection>
	</Meta>
	<Root>
		<Group>
			<UUID>)" + base64(crypto::random_uuid().bytes) +
         R"(</UUID>
			<Name>Root</Name>
			<Entry>
				<UUID>)" +
         base64(crypto::random_uuid().bytes) + R"(</UUID>
				<String><Key>Title</Key><Value>Test Entry</Value></String>
				<String><Key>UserName</Key><Value>carol</Value></String>
				<String><Key>Password</Key><Value Protected="True">)" +
         base64(masked) + R"(</Value></String>
				<Binary><Key>note.txt</Key><Value Ref="0"/></Binary>
				<Binary><Key>empty.bin</Key><Value Ref="1"/></Binary>
			</Entry>
		</Group>
	</Root>
</KeePassFile>
)";
}

KdbxContent sample_content(InnerStreamCipher stream_cipher = InnerStreamCipher::ChaCha20) {
  KdbxContent content;
  content.stream_cipher = stream_cipher;
  // The inner stream key is random on each call; the reader must return it unchanged, which
  // expect_same checks byte for byte.
  content.stream_key = crypto::SecretBytes(kdbx::stream_key_size);
  crypto::random_bytes(content.stream_key.span());
  ProtectedStream stream(content.stream_cipher, content.stream_key);
  content.xml = crypto::SecretString(sample_xml(stream));
  content.binaries.push_back({crypto::SecretBytes(encoding::text_bytes(attachment)), true});
  // Binary 1 is empty and unprotected, so a zero-length, unflagged attachment must survive the
  // round trip too. The two binaries match Ref 0 and Ref 1 in sample_xml.
  content.binaries.push_back({crypto::SecretBytes(std::size_t{0}), false});
  return content;
}

// The document's protected values, unmasked in document order.
std::vector<std::string> protected_values(const KdbxContent& content) {
  // One stream serves all values: each apply continues the keystream, so values must be unmasked
  // in the order they appear.
  ProtectedStream stream(content.stream_cipher, content.stream_key);
  static const std::regex value(R"re(<Value Protected="True">([^<]*)</Value>)re");
  std::vector<std::string> values;
  const std::string xml(content.xml.view());
  for (auto at = std::sregex_iterator(xml.begin(), xml.end(), value); at != std::sregex_iterator(); ++at) {
    std::vector<std::uint8_t> bytes = unbase64((*at)[1].str());
    stream.apply(bytes);
    values.emplace_back(bytes.begin(), bytes.end());
  }
  return values;
}

void expect_same(const KdbxContent& expected, const KdbxContent& actual) {
  EXPECT_EQ(actual.stream_cipher, expected.stream_cipher);
  EXPECT_TRUE(std::ranges::equal(actual.stream_key.span(), expected.stream_key.span()));
  EXPECT_EQ(actual.xml.view(), expected.xml.view());
  ASSERT_EQ(actual.binaries.size(), expected.binaries.size());
  for (std::size_t i = 0; i < actual.binaries.size(); ++i) {
    EXPECT_TRUE(std::ranges::equal(actual.binaries[i].data.span(), expected.binaries[i].data.span())) << i;
    EXPECT_EQ(actual.binaries[i].protect, expected.binaries[i].protect) << i;
  }
}

TEST(KdbxFile, ReadsWhatItWritesWithEitherCipher) {
  const std::pair<KdbxCipher, InnerStreamCipher> cases[] = {{KdbxCipher::ChaCha20, InnerStreamCipher::ChaCha20},
                                                            {KdbxCipher::Aes256, InnerStreamCipher::Salsa20}};
  for (const auto& [cipher, stream_cipher] : cases) {
    SCOPED_TRACE(static_cast<int>(cipher));
    const KdbxContent content = sample_content(stream_cipher);
    const auto file = write_kdbx(content, password, cipher, light_cost);
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(looks_like_kdbx(*file));
    const auto header = read_kdbx_header(*file);
    ASSERT_TRUE(header.has_value()) << header.error().message;
    // Files written by write_kdbx carry minor version 1 and gzip compression, and the cipher named
    // must be the one asked for.
    EXPECT_EQ(header->header.minor_version, 1);
    EXPECT_EQ(header->header.cipher, cipher);
    EXPECT_TRUE(header->header.compressed);
    const auto read = read_kdbx(*file, password);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    expect_same(content, *read);
    EXPECT_EQ(protected_values(*read), std::vector<std::string>{std::string(entry_password)});
  }
}

// With no cost argument the writer must choose Argon2id at 64 MiB, 3 iterations and 4 lanes with a
// 32-byte salt, and its own file must still open.
TEST(KdbxFile, WritesArgon2idAt64MiB3Passes4LanesByDefault) {
  const auto file = write_kdbx(sample_content(), password, KdbxCipher::ChaCha20);
  ASSERT_TRUE(file.has_value());
  const auto header = read_kdbx_header(*file);
  ASSERT_TRUE(header.has_value());
  const KdbxKdf& kdf = header->header.kdf;
  EXPECT_EQ(kdf.kind, KdbxKdfKind::Argon2id);
  EXPECT_EQ(kdf.memory_bytes, std::uint64_t{64} << 20);
  EXPECT_EQ(kdf.iterations, 3u);
  EXPECT_EQ(kdf.lanes, 4u);
  EXPECT_EQ(kdf.version, 0x13u);
  EXPECT_EQ(kdf.salt.size(), 32u);
  EXPECT_TRUE(read_kdbx(*file, password).has_value());
}

// A file of `header` alone, its hash right and its HMAC zero: what a reader
// sees before it derives the key.
crypto::Bytes header_only(const KdbxHeader& header) {
  // Writes the header, appends its SHA-256, then grows the file by hash_size zero bytes where the
  // header HMAC goes. The with_kdf cases therefore expect to fail at the KDF limits before any
  // HMAC is compared.
  crypto::Bytes file = write_kdbx_header(header);
  const auto hash = crypto::calculate_checksum(file);
  file.insert(file.end(), hash.begin(), hash.end());
  file.resize(file.size() + kdbx::hash_size);
  return file;
}

// Builds a KDBX 4.0 header with ChaCha20, no compression, fixed seeds and a 12-byte IV. Stream key
// and start bytes stay empty because KDBX 4 keeps the inner stream in the inner header, which
// inner_header_then builds. The default KDF costs 1 MiB, one pass and one lane, so sealed derives
// its key quickly.
KdbxHeader cheap_header(KdbxKdf kdf = {.kind = KdbxKdfKind::Argon2id,
                                       .salt = crypto::Bytes(32, 1),
                                       .memory_bytes = std::uint64_t{1} << 20,
                                       .iterations = 1,
                                       .lanes = 1}) {
  return {.major_version = 4,
          .minor_version = 0,
          .cipher = KdbxCipher::ChaCha20,
          .compressed = false,
          .master_seed = crypto::Bytes(32, 7),
          .encryption_iv = crypto::Bytes(12, 9),
          .kdf = std::move(kdf),
          .stream_cipher = InnerStreamCipher::Salsa20,
          .stream_key = {},
          .stream_start_bytes = {}};
}

// A file whose content is `payload` as given, encrypted and authenticated as
// a writer would, so that the reader gets past every check before the
// content. Built here from the format's description, not by the writer.
crypto::Bytes sealed(std::span<const std::uint8_t> payload, bool compressed) {
  KdbxHeader header = cheap_header();
  header.compressed = compressed;
  crypto::Bytes file = header_only(header);
  const auto transformed = transform_kdbx_key(password, header.kdf);
  const KdbxKeys keys(header.master_seed, *transformed);
  // These are the header's own bytes, without the SHA-256 and HMAC slot that header_only appended;
  // the header HMAC covers only these.
  const auto header_size = file.size() - 2 * kdbx::hash_size;
  const auto mac = keys.hmac(kdbx::header_hmac_index, {std::span(file).first(header_size)});
  std::ranges::copy(mac, file.end() - kdbx::hash_size);
  // OpenSSL's ChaCha20 takes a 16-byte IV: a 4-byte little-endian block counter, left at zero
  // here, then the 12-byte nonce. The header's IV therefore goes at offset 4.
  std::array<std::uint8_t, 16> iv{};
  std::ranges::copy(header.encryption_iv, iv.begin() + 4);
  crypto::Bytes ciphertext(payload.size());
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  int written = 0;
  EVP_EncryptInit_ex(context, EVP_chacha20(), nullptr, keys.cipher_key().bytes().data(), iv.data());
  EVP_EncryptUpdate(context, ciphertext.data(), &written, payload.data(), static_cast<int>(payload.size()));
  EVP_CIPHER_CTX_free(context);
  // Block 0 carries the whole ciphertext and block 1 is the empty block that ends the stream. Each
  // block is a 32-byte HMAC, a 4-byte length and the data.
  for (std::uint64_t index : {0, 1}) {
    const std::span<const std::uint8_t> data =
        index == 0 ? std::span<const std::uint8_t>(ciphertext) : std::span<const std::uint8_t>();
    const auto length = static_cast<std::uint32_t>(data.size());
    // The HMAC covers the block's 64-bit little-endian index, its 32-bit length and its data,
    // keyed for that index by keys.hmac.
    const auto block_mac = keys.hmac(index, {encoding::le_bytes(index), encoding::le_bytes(length), data});
    file.insert(file.end(), block_mac.begin(), block_mac.end());
    encoding::append_le(file, length);
    file.insert(file.end(), data.begin(), data.end());
  }
  return file;
}

// An inner header naming the ChaCha20 stream and a key, then `rest`.
crypto::Bytes inner_header_then(std::initializer_list<std::uint8_t> rest) {
  crypto::Bytes bytes = {1, 4, 0, 0, 0, 3, 0, 0, 0, 2, 4, 0, 0, 0, 0xA, 0xB, 0xC, 0xD};
  // `rest` follows with no end marker added, so a case can cut the inner header short or pass any
  // bytes. In the test's `inner`, the last four bytes are the document "<x/>" that the final plain
  // read returns.
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return bytes;
}

crypto::Bytes gzipped(std::span<const std::uint8_t> bytes) {
  const auto compressed = gzip_compress(bytes);
  return {compressed.span().begin(), compressed.span().end()};
}

// A KDBX 3.1 header field is a 1-byte id, a 16-bit little-endian length and the data.
void append_kdbx3_field(crypto::Bytes& file, kdbx::HeaderField id, std::span<const std::uint8_t> data) {
  file.push_back(static_cast<std::uint8_t>(id));
  encoding::append_le(file, static_cast<std::uint16_t>(data.size()));
  file.insert(file.end(), data.begin(), data.end());
}

// Leaves room for the PKCS#7 padding EVP adds by default, which is a whole extra 16-byte block
// when the plaintext is already a multiple of 16: 32 bytes encrypt to 48. The buffer is then cut
// to what the update and final calls wrote.
crypto::Bytes aes256_cbc(std::span<const std::uint8_t> plaintext, const crypto::Key& key,
                         std::span<const std::uint8_t> iv) {
  crypto::Bytes ciphertext(plaintext.size() + 16);
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  int written = 0, final = 0;
  EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key.bytes().data(), iv.data());
  EVP_EncryptUpdate(context, ciphertext.data(), &written, plaintext.data(), static_cast<int>(plaintext.size()));
  EVP_EncryptFinal_ex(context, ciphertext.data() + written, &final);
  EVP_CIPHER_CTX_free(context);
  ciphertext.resize(static_cast<std::size_t>(written + final));
  return ciphertext;
}

// Fixed parts of the KDBX 3.1 files below, each easy to find in one.
const crypto::Bytes kdbx3_stream_key(32, 5), kdbx3_start_bytes(32, 3), kdbx3_rounds = {10, 0, 0, 0, 0, 0, 0, 0};

// The sample document masked by a Salsa20 stream under kdbx3_stream_key,
// its Meta/HeaderHash where it says HASH.
std::string kdbx3_xml() {
  // Masks with Salsa20 under the fixed kdbx3_stream_key, the key kdbx31_file writes in the header,
  // so a file read back unmasks the password.
  ProtectedStream stream(InnerStreamCipher::Salsa20, kdbx3_stream_key);
  std::string xml = sample_xml(stream);
  const std::string generator = "<Generator>vantoro tests</Generator>";
  return xml.replace(xml.find(generator), generator.size(), generator + "<HeaderHash>HASH</HeaderHash>");
}

// A KDBX 3.1 file of `xml`: AES-256, AES-KDF at 10 rounds, gzip, the
// header's SHA-256 in place of HASH. Built here from the format's
// description, as no writer of ours makes one.
crypto::Bytes kdbx31_file(std::string xml) {
  const crypto::Bytes master_seed(32, 7), transform_seed(32, 1), iv(16, 9);
  crypto::Bytes file;
  encoding::append_le(file, kdbx::signature1);
  encoding::append_le(file, kdbx::signature2);
  // Minor version 1 is written before major version 3, each as a 16-bit little-endian word, naming
  // KDBX 3.1.
  encoding::append_le(file, std::uint16_t{1});
  encoding::append_le(file, std::uint16_t{3});
  append_kdbx3_field(file, kdbx::HeaderField::Cipher, kdbx::aes256_cipher.bytes);
  append_kdbx3_field(file, kdbx::HeaderField::Compression, encoding::le_bytes(kdbx::compression_gzip));
  append_kdbx3_field(file, kdbx::HeaderField::MasterSeed, master_seed);
  append_kdbx3_field(file, kdbx::HeaderField::TransformSeed, transform_seed);
  append_kdbx3_field(file, kdbx::HeaderField::TransformRounds, kdbx3_rounds);
  append_kdbx3_field(file, kdbx::HeaderField::EncryptionIv, iv);
  append_kdbx3_field(file, kdbx::HeaderField::ProtectedStreamKey, kdbx3_stream_key);
  append_kdbx3_field(file, kdbx::HeaderField::StreamStartBytes, kdbx3_start_bytes);
  append_kdbx3_field(file, kdbx::HeaderField::InnerRandomStreamId, encoding::le_bytes(std::uint32_t{2}));
  append_kdbx3_field(file, kdbx::HeaderField::End, bytes_of("\r\n\r\n"));
  // The header is complete at this point, so its SHA-256 replaces HASH in base64. A document
  // without the marker is left as it is.
  if (const auto hash = xml.find("HASH"); hash != std::string::npos) {
    xml.replace(hash, 4, base64(crypto::calculate_checksum(file)));
  }
  const crypto::Bytes content = gzipped(bytes_of(xml));
  // The plaintext opens with the start bytes, which are compared after decryption to tell a wrong
  // password.
  crypto::Bytes payload = kdbx3_start_bytes;
  // These are hashed blocks: a 32-bit index, the SHA-256 of the data, a 32-bit length and the
  // data. Block 1 is empty, with a default Digest in its hash slot, and ends the stream.
  for (std::uint32_t index : {0, 1}) {
    const std::span<const std::uint8_t> data = index == 0 ? std::span(content) : std::span<const std::uint8_t>();
    const auto hash = data.empty() ? crypto::Digest{} : crypto::calculate_checksum(data);
    encoding::append_le(payload, index);
    payload.insert(payload.end(), hash.begin(), hash.end());
    encoding::append_le(payload, static_cast<std::uint32_t>(data.size()));
    payload.insert(payload.end(), data.begin(), data.end());
  }
  const auto transformed =
      transform_kdbx_key(password, {.kind = KdbxKdfKind::AesKdf, .salt = transform_seed, .iterations = 10});
  const KdbxKeys keys(master_seed, *transformed);
  const crypto::Bytes ciphertext = aes256_cbc(payload, keys.cipher_key(), iv);
  file.insert(file.end(), ciphertext.begin(), ciphertext.end());
  return file;
}

// The same file must read with and without Meta/HeaderHash. No binaries come back: the sample's
// Binary refs point at nothing in Meta, and KDBX 3.1 has no inner header to hold any.
TEST(KdbxFile, ReadsKdbx31IntoTheSameContent) {
  const std::string xml = kdbx3_xml();
  for (const std::string& document : {xml, std::regex_replace(xml, std::regex("<HeaderHash>HASH</HeaderHash>"), "")}) {
    const auto read = read_kdbx(kdbx31_file(document), password);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(read->stream_cipher, InnerStreamCipher::Salsa20);
    EXPECT_TRUE(std::ranges::equal(read->stream_key.span(), kdbx3_stream_key));
    EXPECT_TRUE(read->binaries.empty());
    EXPECT_THAT(read->xml.view(), HasSubstr("<Value>Test Entry</Value>"));
    EXPECT_EQ(protected_values(*read), std::vector<std::string>{std::string(entry_password)});
  }
}

TEST(KdbxFile, RefusesDamagedInputNamingTheFault) {
  const auto written = write_kdbx(sample_content(), password, KdbxCipher::ChaCha20, light_cost);
  ASSERT_TRUE(written.has_value());
  const crypto::Bytes& good = *written;
  const std::size_t h = read_kdbx_header(good)->size;  // block 0: MAC at h+64, length at h+96, data from h+100
  // Each helper returns a change applied to a copy of the good file. cut(h + 40) stops 8 bytes
  // into the header HMAC; cut(h + 98) keeps 2 of block 0's 4 length bytes; cut(h + 105) keeps 5 of
  // its data bytes. Cutting the last 36 bytes removes block 1 whole, since an empty final block is
  // a 32-byte HMAC and a 4-byte length.
  const auto cut = [](std::size_t size) {
    return [size](crypto::Bytes f) {
      f.resize(size);
      return f;
    };
  };
  // XORing 0x10 flips one bit. flip(5) lands in the 8 signature bytes before the version at offset
  // 8, flip(h + 1) in the header's SHA-256, flip(h + 103) on block 0's fourth data byte, and
  // flip(good.size() - 30) on the sixth byte of the last block's HMAC.
  const auto flip = [](std::size_t at) {
    return [at](crypto::Bytes f) {
      f[at] ^= 0x10;
      return f;
    };
  };
  // The version is two little-endian 16-bit words, minor then major, at offset 8: {0, 0, 2, 0}
  // reads 2.0, {1, 0, 3, 0} reads 3.1 and {0, 0, 5, 0} reads 5.0. Four 0xFF bytes at h + 96 make
  // block 0 declare 4294967295 bytes.
  const auto put = [](std::size_t at, crypto::Bytes bytes) {
    return [at, bytes](crypto::Bytes f) {
      std::ranges::copy(bytes, f.begin() + static_cast<std::ptrdiff_t>(at));
      return f;
    };
  };
  // Replaces the file with a bare header under `kdf`, for limits refused before the key is
  // derived. 8 << 30 bytes is 8192 MiB against the 4096 allowed, and 1 << 40 AES rounds is
  // 1099511627776.
  const auto with_kdf = [](KdbxKdf kdf) { return [kdf](crypto::Bytes) { return header_only(cheap_header(kdf)); }; };
  // Replaces the file with a sealed one carrying the given payload, so that it reaches the gzip
  // and inner-header checks.
  const auto with_content = [](crypto::Bytes payload, bool compressed) {
    return [payload, compressed](crypto::Bytes) { return sealed(payload, compressed); };
  };
  // "$UUID" is a key in the header's KDF parameters. Nine bytes on lies past its 5 key bytes and
  // the 4-byte size before its value, so flip(uuid_at + 9) alters the KDF's id.
  const auto uuid_at = static_cast<std::size_t>(std::ranges::search(good, bytes_of("$UUID")).begin() - good.begin());
  const crypto::Bytes inner = inner_header_then({0, 0, 0, 0, 0, '<', 'x', '/', '>'});
  crypto::Bytes cut_gzip = gzipped(inner);
  // Dropping the last 5 bytes cuts into the 8-byte CRC-32 and length trailer, giving "it ends
  // early".
  cut_gzip.resize(cut_gzip.size() - 5);
  const crypto::Bytes twofish(kdbx::twofish_cipher.bytes.begin(), kdbx::twofish_cipher.bytes.end());
  // 70 MiB of zeros compresses to little but expands past the 64 << 20 = 67108864-byte limit that
  // the gzip bomb case names.
  const crypto::Bytes zeros(std::size_t{70} << 20);
  const crypto::Bytes kdbx31 = kdbx31_file(kdbx3_xml());
  // cut(h3 - 3) falls inside the KDBX 3.1 header. cut(h3 + 16) keeps one 16-byte AES block, fewer
  // bytes than the 32 start bytes the payload opens with.
  const std::size_t h3 = read_kdbx_header(kdbx31)->size;  // then the ciphertext
  const auto on_kdbx31 = [&kdbx31](std::function<crypto::Bytes(crypto::Bytes)> change) {
    return [&kdbx31, change](crypto::Bytes) { return change(kdbx31); };
  };
  // Finds the first occurrence of `part`. For the 32 bytes of 3 that is the StreamStartBytes data,
  // so + 32 passes it and + 3 passes the next field's id and 16-bit length, landing on
  // InnerRandomStreamId's low byte. Writing {0, 0, 0, 0, 0, 1} over the rounds sets byte 5, giving
  // 1 << 40 rounds.
  const auto offset_in = [](const crypto::Bytes& file, const crypto::Bytes& part) {
    return static_cast<std::size_t>(std::ranges::search(file, part).begin() - file.begin());
  };
  // password defaults to the one the files were written with; the wrong-password cases add a
  // trailing space.
  struct Case {
    const char* what;
    std::function<crypto::Bytes(crypto::Bytes)> change;
    std::string expected;
    std::string_view password = kdbx_file_test::password;
  };
  // In KDBX 3.1, flip(h3 + 100) changes a CBC ciphertext byte: plaintext bytes 96 to 111 are
  // garbled and byte 116 is flipped. Both lie past the 72 bytes of start bytes, index, hash and
  // length, so block 0's SHA-256 fails. Flipping the file's last byte spoils the final block and
  // its padding.
  const Case cases[] = {
      {"empty", cut(0), "not a KDBX file"},
      {"another signature", flip(5), "not a KDBX file"},
      {"KDBX 2.0", put(8, {0, 0, 2, 0}), "KDBX 2.0 files are not supported: save the database as KDBX 4"},
      {"a KDBX 4 header under version 3.1", put(8, {1, 0, 3, 0}), "(read as the KDBX 3.1 its version names)"},
      {"KDBX 5.0", put(8, {0, 0, 5, 0}), "KDBX 5.0 is newer than the KDBX 4 this program reads"},
      {"cut in the version", cut(10), "the KDBX header is truncated"},
      {"cut in a field", cut(h - 3), "the KDBX header is truncated"},
      {"cut in the header's hashes", cut(h + 40), "the KDBX header is truncated"},
      {"cut before block 0's length", cut(h + 98), "the KDBX file is truncated: it ends in block 0"},
      {"cut in block 0's data", cut(h + 105), "the KDBX file is truncated: block 0 declares"},
      {"cut before the last block", cut(good.size() - 36), "the KDBX file is truncated: it ends in block 1"},
      {"block 0 declaring 4 GiB", put(h + 96, {0xFF, 0xFF, 0xFF, 0xFF}), "block 0 declares 4294967295 bytes"},
      {"a flipped byte in the master seed", flip(50), "the KDBX header is damaged: its SHA-256 does not match"},
      {"a flipped byte in the header's hash", flip(h + 1), "the KDBX header is damaged: its SHA-256 does not match"},
      {"the wrong password", cut(good.size()), "wrong password for the KDBX file", "correct horse "},
      {"a flipped byte in block 0", flip(h + 103), "KDBX block 0 is damaged: its HMAC does not match"},
      {"a flipped byte in the last block's MAC", flip(good.size() - 30), "KDBX block 1 is damaged"},
      {"Twofish", put(17, twofish), "encrypted with Twofish, which is not supported"},
      {"an unknown key derivation", flip(uuid_at + 9),
       "the KDBX key derivation 8e298b19-56db-4773-b23d-fc3ec6f0a1e6 is unknown"},
      {"8 GiB of Argon2 memory",
       with_kdf({.kind = KdbxKdfKind::Argon2d,
                 .salt = crypto::Bytes(32),
                 .memory_bytes = std::uint64_t{8} << 30,
                 .iterations = 1,
                 .lanes = 1}),
       "asks for 8192 MiB of memory, more than the 4096 MiB allowed"},
      {"1000 passes over 1 GiB",
       with_kdf({.kind = KdbxKdfKind::Argon2id,
                 .salt = crypto::Bytes(32),
                 .memory_bytes = std::uint64_t{1} << 30,
                 .iterations = 1000,
                 .lanes = 1}),
       "asks for 1000 passes over 1024 MiB, more work than allowed"},
      {"2^40 AES-KDF rounds",
       with_kdf({.kind = KdbxKdfKind::AesKdf, .salt = crypto::Bytes(32), .iterations = std::uint64_t{1} << 40}),
       "asks for 1099511627776 AES-KDF rounds"},
      {"content that is not gzip", with_content(inner, true), "the KDBX content is not valid gzip"},
      {"gzip cut short", with_content(cut_gzip, true), "the KDBX content is not valid gzip: it ends early"},
      {"a gzip bomb", with_content(gzipped(zeros), true), "not valid gzip: it holds more than 67108864 bytes"},
      {"an inner header cut short", with_content(inner_header_then({3, 9, 0}), false),
       "the KDBX inner header is truncated"},
      {"an attachment beyond the content", with_content(inner_header_then({3, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2}), false),
       "the KDBX inner header is truncated"},
      {"an attachment without flags", with_content(inner_header_then({3, 0, 0, 0, 0, 0, 0, 0, 0, 0}), false),
       "a KDBX attachment lacks its flags"},
      {"an unknown stream cipher", with_content({1, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, false),
       "the KDBX inner stream cipher 1 is not supported"},
      {"no stream key", with_content({1, 4, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0}, false),
       "the KDBX inner header has no stream key"},
      {"KDBX 3.1 cut in its header", on_kdbx31(cut(h3 - 3)), "the KDBX header is truncated"},
      {"KDBX 3.1 cut in its payload", on_kdbx31(cut(kdbx31.size() - 5)), "the KDBX file is truncated"},
      {"KDBX 3.1 cut after its header", on_kdbx31(cut(h3 + 16)), "the KDBX file is truncated"},
      {"KDBX 3.1, the wrong password", on_kdbx31(cut(kdbx31.size())), "wrong password for the KDBX file",
       "correct horse "},
      {"KDBX 3.1, a flipped byte in block 0", on_kdbx31(flip(h3 + 100)),
       "KDBX block 0 is damaged: its SHA-256 does not match"},
      {"KDBX 3.1, a flipped byte in the padding", on_kdbx31(flip(kdbx31.size() - 1)),
       "the KDBX content does not decrypt: its padding is wrong"},
      {"KDBX 3.1, a flipped byte in the stream key", on_kdbx31(flip(offset_in(kdbx31, kdbx3_stream_key))),
       "the KDBX header is damaged: its SHA-256 does not match"},
      {"KDBX 3.1, 2^40 rounds", on_kdbx31(put(offset_in(kdbx31, kdbx3_rounds), {0, 0, 0, 0, 0, 1})),
       "asks for 1099511627776 AES-KDF rounds"},
      {"KDBX 3.1, an unknown stream cipher",
       on_kdbx31(put(offset_in(kdbx31, kdbx3_start_bytes) + 32 + 3, {1})),
       "the KDBX inner stream cipher 1 is not supported"},
  };
  // Each case gets its own copy of `good`, since change takes the file by value. Messages are
  // matched as substrings, so a case can check one part of a longer message.
  for (const Case& c : cases) {
    const auto read = read_kdbx(c.change(good), c.password);
    ASSERT_FALSE(read.has_value()) << c.what;
    EXPECT_EQ(read.error().status, ExitStatus::Failure) << c.what;
    EXPECT_THAT(read.error().message, HasSubstr(c.expected)) << c.what;
  }
  const auto plain = read_kdbx(sealed(inner, false), password);
  ASSERT_TRUE(plain.has_value()) << plain.error().message;  // the sealed files are sound but for their faults
  EXPECT_EQ(plain->xml.view(), "<x/>");
}

// Runs `command` in the shell, its standard output captured.
struct Ran {
  int status;
  std::string output;
};

// popen runs `command` with /bin/sh. Output is read in 4096-byte chunks until fread returns 0, and
// pclose's wait status is decoded with WIFEXITED and WEXITSTATUS, giving -1 for an abnormal end.
Ran run(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// command -v succeeds only when the name resolves in the shell's PATH; its output is discarded, so
// only the status counts.
bool has_keepassxc_cli() { return run("command -v keepassxc-cli >/dev/null 2>&1").status == 0; }
bool has_pykeepass() { return run("/usr/bin/python3 -c 'import pykeepass' >/dev/null 2>&1").status == 0; }

constexpr const char* no_keepassxc_cli = "keepassxc-cli is missing (Debian package keepassxc)";
constexpr const char* no_pykeepass = "pykeepass is missing (Debian package python3-pykeepass)";

class KdbxInterop : public testing::TempDirTest {
 protected:
  // Wraps the temp-directory path in single quotes so it stays one shell word.
  std::string path(const std::string& name) const { return "'" + (dir_ / name).string() + "'"; }

  // Runs keepassxc-cli with `arguments`, `input` (printf's escapes) on its
  // standard input.
  static Ran keepassxc_cli(const std::string& input, const std::string& arguments) {
    // `input` is pasted inside printf's single-quoted format, so "\\n" in C++ reaches printf as \n
    // and answers each prompt with a line.
    return run("printf '" + input + "' | keepassxc-cli " + arguments);
  }

  // On failure the message is reported as a non-fatal failure and an empty KdbxContent is
  // returned, so the test carries on to its next checks.
  KdbxContent read(const std::string& name, std::string_view with = "pw") {
    auto content = read_kdbx(testing::read_bytes(dir_ / name), with);
    if (content) return std::move(*content);
    ADD_FAILURE() << content.error().message;
    return {};
  }
};

// keepassxc-cli writes KDBX 3.1 unless the database needs KDBX 4, and
// db-create's never does; its attachments are in the document's Meta. The
// same file saved by pykeepass stays KDBX 3.1.
TEST_F(KdbxInterop, ReadsTheKdbx31FilesKeepassxcCliAndPykeepassWrite) {
  if (!has_keepassxc_cli()) GTEST_SKIP() << no_keepassxc_cli;
  ASSERT_EQ(keepassxc_cli("pw\\npw\\n", "db-create -q -p -t 100 " + path("a.kdbx")).status, 0);
  ASSERT_EQ(keepassxc_cli("pw\\nentrypw\\n", "add -q -u alice -p " + path("a.kdbx") + " Mail").status, 0);
  testing::write_bytes(dir_ / "note.txt", bytes_of(attachment));
  const auto attach = "attachment-import -q " + path("a.kdbx") + " Mail note.txt " + path("note.txt");
  ASSERT_EQ(keepassxc_cli("pw\\n", attach).status, 0);
  const auto header = read_kdbx_header(testing::read_bytes(dir_ / "a.kdbx"));
  ASSERT_TRUE(header.has_value()) << header.error().message;
  EXPECT_EQ(header->header.major_version, 3);
  EXPECT_EQ(header->header.minor_version, 1);
  const KdbxContent content = read("a.kdbx");
  EXPECT_THAT(content.xml.view(), HasSubstr("<HeaderHash>"));
  ProtectedStream stream(content.stream_cipher, content.stream_key);
  // Unmasking needs a stream fresh from the read key and cipher; the binaries list is passed for
  // the document's attachment refs.
  const auto vault = read_keepass_xml(content.xml.view(), &stream, content.binaries);
  ASSERT_TRUE(vault.has_value()) << vault.error().message;
  ASSERT_EQ(vault->entries.size(), 2);
  EXPECT_EQ(vault->entries[0].entry.title, "Mail");
  EXPECT_EQ(field(vault->entries[0].entry, "username"), "alice");
  EXPECT_EQ(field(vault->entries[0].entry, "password"), "entrypw");
  // The attachment becomes a second entry titled after its entry and file name, with its text in
  // the content field.
  EXPECT_EQ(vault->entries[1].entry.title, "Mail: note.txt");
  EXPECT_EQ(field(vault->entries[1].entry, "content"), attachment);

  if (!has_pykeepass()) GTEST_SKIP() << no_pykeepass;
  const std::string script = R"(
import sys, pykeepass
kp = pykeepass.PyKeePass(sys.argv[1], 'pw')
kp.add_entry(kp.root_group, 'Py Entry', 'bob', 'pypass')
kp.save(sys.argv[2])
)";
  // The script is double-quoted for the shell and uses only single quotes inside. It opens a.kdbx
  // with "pw", adds an entry and saves the result as p.kdbx.
  ASSERT_EQ(run("/usr/bin/python3 -c \"" + script + "\" " + path("a.kdbx") + " " + path("p.kdbx")).status, 0);
  ASSERT_EQ(read_kdbx_header(testing::read_bytes(dir_ / "p.kdbx"))->header.major_version, 3);
  const KdbxContent saved = read("p.kdbx");
  EXPECT_THAT(saved.xml.view(), HasSubstr("Py Entry"));
  // Both the entry keepassxc-cli added and the one pykeepass added must unmask; other protected
  // values may be present too.
  EXPECT_THAT(protected_values(saved), ::testing::IsSupersetOf({"entrypw", "pypass"}));
}

// An entry's custom data makes keepassxc-cli write KDBX 4, here with its
// AES-KDF and AES-256.
TEST_F(KdbxInterop, ReadsKdbx4FromKeepassxcCli) {
  if (!has_keepassxc_cli()) GTEST_SKIP() << no_keepassxc_cli;
  // The entry's Password value is plain text marked ProtectInMemory, as in an XML export. After
  // import it is expected among the protected values.
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<KeePassFile><Meta><Generator>vantoro tests</Generator></Meta><Root><Group>
<UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID><Name>Root</Name>
<Entry><UUID>AAAAAAAAAAAAAAAAAAAAAg==</UUID>
<CustomData><Item><Key>origin</Key><Value>test</Value></Item></CustomData>
<String><Key>Title</Key><Value>Imported Entry</Value></String>
<String><Key>Password</Key><Value ProtectInMemory="True">importedpw</Value></String>
</Entry></Group></Root></KeePassFile>
)";
  testing::write_bytes(dir_ / "in.xml", bytes_of(xml));
  ASSERT_EQ(keepassxc_cli("pw\\npw\\n", "import -q -p -t 100 " + path("in.xml") + " " + path("x.kdbx")).status, 0);
  ASSERT_EQ(keepassxc_cli("pw\\nentrypw\\n", "add -q -u alice -p " + path("x.kdbx") + " 'Added Entry'").status, 0);
  const auto header = read_kdbx_header(testing::read_bytes(dir_ / "x.kdbx"));
  ASSERT_TRUE(header.has_value()) << header.error().message;
  EXPECT_EQ(header->header.kdf.kind, KdbxKdfKind::AesKdf);
  EXPECT_EQ(header->header.cipher, KdbxCipher::Aes256);
  const KdbxContent content = read("x.kdbx");
  EXPECT_THAT(content.xml.view(), HasSubstr("<Value>Imported Entry</Value>"));
  EXPECT_THAT(content.xml.view(), HasSubstr("<Value>Added Entry</Value>"));
  EXPECT_THAT(protected_values(content), ::testing::IsSupersetOf({"importedpw", "entrypw"}));
}

TEST_F(KdbxInterop, ReadsADatabasePykeepassCreates) {
  if (!has_pykeepass()) GTEST_SKIP() << no_pykeepass;
  // Starts from pykeepass's bundled blank database, sets the password to "pw" and saves. The
  // result is expected to use Argon2d.
  const std::string script = R"(
import sys, pykeepass
from pykeepass.pykeepass import BLANK_DATABASE_LOCATION, BLANK_DATABASE_PASSWORD
kp = pykeepass.PyKeePass(BLANK_DATABASE_LOCATION, BLANK_DATABASE_PASSWORD)
kp.add_entry(kp.root_group, 'Py Entry', 'bob', 'pypass')
kp.password = 'pw'
kp.save(sys.argv[1])
)";
  ASSERT_EQ(run("/usr/bin/python3 -c \"" + script + "\" " + path("p.kdbx")).status, 0);
  const auto header = read_kdbx_header(testing::read_bytes(dir_ / "p.kdbx"));
  ASSERT_TRUE(header.has_value()) << header.error().message;
  EXPECT_EQ(header->header.kdf.kind, KdbxKdfKind::Argon2d);
  const KdbxContent content = read("p.kdbx");
  EXPECT_THAT(content.xml.view(), HasSubstr("Py Entry"));
  EXPECT_THAT(protected_values(content), ::testing::Contains("pypass"));
}

// Writes a file for each cipher and checks it with whichever tools are present. keepassxc-cli
// shows the entry and exports binary 0 as note.txt, and pykeepass prints the username, password
// and attachment joined by '|'.
TEST_F(KdbxInterop, KeepassxcCliAndPykeepassOpenWhatItWrites) {
  const bool keepassxc = has_keepassxc_cli(), pykeepass = has_pykeepass();
  if (!keepassxc && !pykeepass) GTEST_SKIP() << "keepassxc-cli and pykeepass are missing";
  for (KdbxCipher cipher : {KdbxCipher::ChaCha20, KdbxCipher::Aes256}) {
    SCOPED_TRACE(static_cast<int>(cipher));
    const auto file = write_kdbx(sample_content(), "pw", cipher, light_cost);
    ASSERT_TRUE(file.has_value());
    testing::write_bytes(dir_ / "ours.kdbx", *file);
    if (keepassxc) {
      const Ran shown = keepassxc_cli("pw\\n", "show -q -s " + path("ours.kdbx") + " 'Test Entry'");
      EXPECT_EQ(shown.status, 0);
      EXPECT_THAT(shown.output, HasSubstr("UserName: carol"));
      EXPECT_THAT(shown.output, HasSubstr("Password: " + std::string(entry_password)));
      const auto arguments = "attachment-export -q " + path("ours.kdbx") + " 'Test Entry' note.txt " + path("note.txt");
      EXPECT_EQ(keepassxc_cli("pw\\n", arguments).status, 0);
      EXPECT_EQ(testing::read_text(dir_ / "note.txt"), attachment);
    }
    if (pykeepass) {
      const std::string script = R"(
import sys, pykeepass
e = pykeepass.PyKeePass(sys.argv[1], 'pw').find_entries(title='Test Entry', first=True)
print(e.username, e.password, e.attachments[0].data.decode(), sep='|')
)";
      const Ran opened = run("/usr/bin/python3 -c \"" + script + "\" " + path("ours.kdbx"));
      EXPECT_EQ(opened.status, 0);
      EXPECT_EQ(opened.output, "carol|" + std::string(entry_password) + "|" + std::string(attachment) + "\n");
    }
  }
}

}  // namespace
}  // namespace vantoro::cli::kdbx_file_test
