#pragma once

#include <filesystem>
#include <optional>

#include "error/app_error.hpp"
#include "models/uuid.hpp"

namespace vantoro::vault {

// This machine's device id: a random (version 4) id made once per user and
// kept, as hyphenated text, in $XDG_DATA_HOME/vantoro/device-id (an
// absolute XDG_DATA_HOME, else ~/.local/share), owner-only in an owner-only
// folder. Read only from a regular file, never through a link.

// The id, made and stored when there is none. A file that holds no id is
// StorageError::ReadError; one that cannot be made, StorageError::CreateError.
// Two processes making it at once store one id between them.
[[nodiscard]] Result<Uuid> load_device_id();
// The id when one is stored, nothing otherwise (or when it cannot be read).
[[nodiscard]] std::optional<Uuid> find_device_id();

}  // namespace vantoro::vault
