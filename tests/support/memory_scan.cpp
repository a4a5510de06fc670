/*
 * Searches the process's own readable memory for 32-byte secrets. readable_mappings parses
 * /proc/self/maps into address ranges, and find_in_own_memory reads each range through
 * /proc/self/mem in chunks with pread. search then scans each chunk with memchr for a secret's
 * first byte and confirms the rest with matches. MaskedSecret stores only the XOR-masked bytes, so
 * it can be passed around as hex text and compared without holding the secret itself.
 */
#include "support/memory_scan.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vantoro::testing {
namespace {

constexpr std::size_t secret_size = 32;
// Chunks are 1 MiB.
constexpr std::size_t chunk_size = std::size_t{1} << 20;
// Mappings of 2^40 bytes (a terabyte) or more are skipped.
constexpr std::uint64_t largest_mapping = std::uint64_t{1} << 40;

struct Mapping {
  std::uint64_t start, end;
  std::string name;
};

std::vector<Mapping> readable_mappings() {
  std::vector<Mapping> mappings;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions, offset, device, inode, name;
    // The fields are the range "start-end", the permissions, offset, device and inode; the path
    // that follows may contain spaces, so it is read with getline.
    fields >> range >> permissions >> offset >> device >> inode;
    std::getline(fields >> std::ws, name);
    // Only mappings with the 'r' flag are kept, and [vvar] and [vsyscall] are excluded.
    if (permissions.empty() || permissions[0] != 'r' || name == "[vvar]" || name == "[vsyscall]") continue;
    // For example, "7f00-7f20" gives start 0x7f00 and end 0x7f20.
    Mapping mapping{std::stoull(range, nullptr, 16), std::stoull(range.substr(range.find('-') + 1), nullptr, 16),
                    name.empty() ? "anonymous" : name};
    if (mapping.end - mapping.start < largest_mapping) mappings.push_back(std::move(mapping));
  }
  return mappings;
}

void search(std::span<const std::uint8_t> bytes, std::uint64_t address, const Mapping& mapping,
            const MaskedSecret& secret, std::vector<std::string>& found) {
  if (bytes.size() < secret_size) return;
  // end is one past the last position that still leaves 32 bytes; for example, a 40-byte span
  // gives start positions 0 to 8.
  const std::uint8_t* end = bytes.data() + bytes.size() - secret_size + 1;
  for (const std::uint8_t* at = bytes.data(); at < end; ++at) {
    // Jumps to the next candidate byte; after a check, the loop's ++at moves past it.
    at = static_cast<const std::uint8_t*>(std::memchr(at, secret.first_byte(), static_cast<std::size_t>(end - at)));
    if (at == nullptr) return;
    if (secret.matches(at)) {
      char offset[32];
      // The offset is relative to the mapping: with the mapping at 0x1000, the chunk at 0x101000
      // and a hit 5 bytes in, it reads +0x100005.
      std::snprintf(offset, sizeof offset, " +0x%llx",
                    static_cast<unsigned long long>(address + static_cast<std::uint64_t>(at - bytes.data()) -
                                                    mapping.start));
      found.push_back(secret.name() + " in " + mapping.name + offset);
    }
  }
}

}  // namespace

MaskedSecret::MaskedSecret(std::string name, std::span<const std::uint8_t, 32> secret) : name_(std::move(name)) {
  // Only masked bytes are stored; XOR with the same mask recovers each byte when needed.
  for (std::size_t i = 0; i < masked_.size(); ++i) masked_[i] = secret[i] ^ mask;
}

MaskedSecret MaskedSecret::from_masked_hex(std::string name, std::string_view hex) {
  MaskedSecret secret;
  secret.name_ = std::move(name);
  // Exactly two hex digits per byte, 64 in all.
  if (hex.size() != 2 * secret.masked_.size()) throw std::invalid_argument("not a masked secret");
  for (std::size_t i = 0; i < secret.masked_.size(); ++i) {
    const auto digits = hex.substr(2 * i, 2);
    // from_chars must consume both digits; "0g" stops after one digit and is rejected.
    if (std::from_chars(digits.data(), digits.data() + 2, secret.masked_[i], 16).ptr != digits.data() + 2) {
      throw std::invalid_argument("not a masked secret");
    }
  }
  return secret;
}

std::string MaskedSecret::masked_hex() const {
  std::string hex;
  for (const std::uint8_t byte : masked_) {
    char digits[3];
    // The three-byte buffer holds two digits and the terminator.
    std::snprintf(digits, sizeof digits, "%02x", byte);
    hex += digits;
  }
  return hex;
}

bool MaskedSecret::matches(const std::uint8_t* at) const {
  // Compared masked, so that no register holds the secret itself either.
  for (std::size_t i = 0; i < masked_.size(); ++i) {
    // at[i] ^ masked_[i] equals mask exactly when at[i] equals the secret's byte.
    if ((at[i] ^ masked_[i]) != mask) return false;
  }
  return true;
}

std::vector<std::string> find_in_own_memory(std::span<const MaskedSecret> secrets) {
  std::vector<std::string> found;
  const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  // The failure is returned as a single entry, so the caller sees a non-empty list.
  if (memory < 0) return {"/proc/self/mem cannot be opened"};
  // The buffer has room for a full chunk plus 31 bytes of overlap.
  std::vector<std::uint8_t> chunk(chunk_size + secret_size - 1);
  for (const auto& mapping : readable_mappings()) {
    // Each read runs a secret's size past its chunk, so that none is missed
    // where two chunks meet.
    for (std::uint64_t at = mapping.start; at < mapping.end; at += chunk_size) {
      // The smaller of what is left of the mapping and the buffer, so the overlap is never read
      // past the mapping's end.
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(mapping.end - at, chunk.size()));
      const ssize_t got = ::pread(memory, chunk.data(), want, static_cast<off_t>(at));
      // On a failed or empty read (for example, unreadable pages) the chunk is skipped.
      if (got <= 0) continue;
      for (const auto& secret : secrets) {
        search({chunk.data(), static_cast<std::size_t>(got)}, at, mapping, secret, found);
      }
      // Cleared, so that the buffer holds no copy of a find when its own
      // mapping is read.
      std::memset(chunk.data(), 0, chunk.size());
    }
  }
  ::close(memory);
  return found;
}

}  // namespace vantoro::testing
