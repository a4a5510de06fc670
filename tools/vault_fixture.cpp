// Writes sample vaults through the public Vault:
//   vault-fixture sample <path> [password]          all twenty entry kinds
//   vault-fixture large <path> <count> [password [bytes]]
//       <count> entries of every kind in turn, shaped like a vault in use:
//       Documents (one entry in twenty) hold 8 to 64 KiB of incompressible
//       content and one entry in fifty is in the trash. With <bytes>, each
//       entry's notes are lengthened until its record is about that many bytes
//   vault-fixture edit <path> <count> <seed> [password]
//       changes the title of <count> live entries of an existing vault,
//       picked by <seed>, in one save: a copy diverging from another
// The password defaults to the checker's built-in default. Otherwise the
// vault is new: an existing file is never replaced. Each entry is added as an importer
// adds it, with its own id and times, and carries one Create version; a
// trashed one a Delete version too.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "checker/compat_check.hpp"
#include "record_encoding/codec.hpp"
#include "support/sample_entries.hpp"
#include "vault/vault.hpp"

namespace {

using namespace vantoro;

int failed(const AppError& error) {
  std::cerr << "vault-fixture: " << error.display() << "\n";
  return 1;
}

int usage() {
  std::cerr << "usage: vault-fixture sample <path> [password]\n"
               "       vault-fixture large <path> <count> [password [bytes]]\n"
               "       vault-fixture edit <path> <count> <seed> [password]\n";
  return 2;
}

// Lengthens the notes of `entry` (every kind has them) with words that vary
// by seed, until the encoded record reaches about `bytes`.
void pad_notes(Entry& entry, std::size_t bytes, std::uint32_t seed) {
  const std::size_t size = encoding::encoded_size(entry);
  if (size >= bytes) return;
  std::visit(
      [&](auto& data) {
        if constexpr (requires { data.notes; }) {
          std::string& notes = data.notes.emplace(data.notes.value_or(""));
          std::uint32_t state = seed * 2654435761u + 1;
          while (notes.size() < bytes - size) {
            state = state * 1664525u + 1013904223u;
            notes += "note-" + std::to_string(state >> 8) + " ";
          }
        }
      },
      entry.data);
}

// Gives a Document 8 to 64 KiB of bytes that do not compress, as scans and
// photos do; `seed` picks the size and the bytes.
void fill_document(Entry& entry, std::uint32_t seed) {
  auto* document = std::get_if<DocumentData>(&entry.data);
  if (!document) return;
  std::uint64_t state = seed * 0x9e3779b97f4a7c15ull + 1;
  document->content.resize((8 + seed % 57) * 1024);
  for (auto& byte : document->content) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    byte = static_cast<std::uint8_t>(state >> 56);
  }
}

// Adds the entries of a large vault and trashes one in fifty.
Result<void> add_large(Vault& vault, std::size_t count, std::size_t entry_bytes) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto kind = static_cast<EntryType>(i % entry_type_names.size());
    const auto seed = static_cast<std::uint32_t>(i);
    Entry entry = testing::sample_entry(kind, seed);
    fill_document(entry, seed);
    pad_notes(entry, entry_bytes, seed);
    auto added = vault.add(std::move(entry));
    if (!added) return std::unexpected(added.error());
    if (i % 50 == 49) {
      if (auto trashed = vault.trash(*added); !trashed) return trashed;
    }
  }
  return {};
}

// Retitles `count` live entries of the vault at `path`, every n-th from a
// place `seed` picks, and saves it.
Result<void> edit_entries(const std::string& path, std::string_view password, std::size_t count, std::size_t seed) {
  auto vault = Vault::open(path, password, OpenMode::Exclusive);
  if (!vault) return std::unexpected(vault.error());
  std::vector<Uuid> live;
  for (const EntryRow& row : vault->rows()) {
    if (!row.in_trash) live.push_back(row.id);
  }
  if (live.empty() || count == 0) return {};
  const std::size_t step = std::max<std::size_t>(1, live.size() / count);
  for (std::size_t i = 0; i < count && i < live.size(); ++i) {
    auto entry = vault->get(live[(seed + i * step) % live.size()]);
    if (!entry) return std::unexpected(entry.error());
    entry->title += " edited " + std::to_string(seed);
    if (auto updated = vault->update(std::move(*entry)); !updated) return updated;
  }
  return vault->save();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string mode = argv[1];
  const std::string path = argv[2];
  std::size_t count = 0;
  std::size_t entry_bytes = 0;
  int password_arg = 3;
  if (mode == "large") {
    if (argc < 4) return usage();
    count = std::strtoull(argv[3], nullptr, 10);
    password_arg = 4;
    if (argc > 5) entry_bytes = std::strtoull(argv[5], nullptr, 10);
  } else if (mode == "edit") {
    if (argc < 5) return usage();
    count = std::strtoull(argv[3], nullptr, 10);
    password_arg = 5;
  } else if (mode != "sample") {
    return usage();
  }
  const crypto::SecretString password =
      argc > password_arg ? crypto::SecretString(std::string_view(argv[password_arg])) : checker::default_password();

  if (mode == "edit") {
    auto edited = edit_entries(path, password.view(), count, std::strtoull(argv[4], nullptr, 10));
    return edited ? 0 : failed(edited.error());
  }
  auto vault = Vault::create(path, password.view());
  if (!vault) return failed(vault.error());
  if (mode == "sample") {
    for (const auto& entry : testing::sample_entries_of_every_kind()) {
      if (auto added = vault->add(entry); !added) return failed(added.error());
    }
  } else if (auto added = add_large(*vault, count, entry_bytes); !added) {
    return failed(added.error());
  }
  if (auto saved = vault->save(); !saved) return failed(saved.error());
  return 0;
}
