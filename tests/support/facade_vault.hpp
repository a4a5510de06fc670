#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "models/entry.hpp"

namespace vantoro::testing {

// The file of a new vault holding `entries`, written through the public
// Vault as a program writes one: each entry added as an importer adds it
// (its own id and times, a Create version), those of `trashed` then moved
// to the trash (a Delete version), and the vault saved. The vault is made
// in a temporary folder, with the device id its versions carry, and the
// folder is removed before returning. Throws std::runtime_error on failure.
// One key derivation per call: a suite that needs one vault many times
// keeps the file and copies it.
[[nodiscard]] std::vector<std::uint8_t> facade_vault_file(std::string_view password, const std::vector<Entry>& entries,
                                                          const std::vector<Uuid>& trashed = {});

}  // namespace vantoro::testing
