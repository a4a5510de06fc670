/*
 * Resolves the path of the application's IPC socket from the environment, taking the first source
 * that yields one: QV_IPC_SOCKET_PATH with surrounding whitespace trimmed, then
 * QUORVEL_APP_GROUP_CONTAINER with socket_file appended, then the group-container path under the
 * home directory, and finally fallback_socket_path. A variable that is unset, not valid UTF-8, or
 * empty after trimming counts as absent, so resolution moves on to the next source.
 */
#include "native_messaging/ipc_path.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "text/utf8.hpp"

namespace vantoro::native_messaging {
namespace {

constexpr std::string_view socket_file = "IPC/quorvel-native.sock";

// A value that is not valid UTF-8 is treated like an unset variable, not like an error.
std::optional<std::string_view> utf8_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
  return std::string_view(value);
}

std::optional<std::filesystem::path> from_socket_variable() {
  auto value = utf8_variable("QV_IPC_SOCKET_PATH");
  if (!value) return std::nullopt;
  constexpr std::string_view whitespace = " \t\n\v\f\r";
  const auto first = value->find_first_not_of(whitespace);
  if (first == std::string_view::npos) return std::nullopt;
  // For "  /tmp/a.sock\n", first is 2 and the last non-space index is 12, so substr(2, 11) gives
  // "/tmp/a.sock".
  return std::filesystem::path(value->substr(first, value->find_last_not_of(whitespace) - first + 1));
}

std::optional<std::filesystem::path> from_container_variable() {
  auto value = utf8_variable("QUORVEL_APP_GROUP_CONTAINER");
  if (!value) return std::nullopt;
  // Trailing slashes are dropped before joining: "/c//" gives last = 1, hence
  // "/c/IPC/quorvel-native.sock"; an empty value or one made only of slashes yields nothing.
  const auto last = value->find_last_not_of('/');
  if (last == std::string_view::npos) return std::nullopt;
  return std::filesystem::path(value->substr(0, last + 1)) / socket_file;
}

std::optional<std::filesystem::path> home_directory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  // sysconf returns -1 when it has no limit, so 16384 bytes are used instead.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A failed lookup, an unknown user or an empty home directory all give nothing, and the caller
  // then uses the fallback path.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  return found->pw_dir;
}

}  // namespace

std::string_view display(IpcPathError error) {
  switch (error) {
    case IpcPathError::UnsupportedPlatform:
      return "IPC path is not supported on this platform";
  }
  // Reached only for a value outside the enumerators.
  return {};
}

std::expected<std::filesystem::path, IpcPathError> resolve_ipc_socket_path() {
  if (auto path = from_socket_variable()) return *path;
  if (auto path = from_container_variable()) return *path;
  if (auto home = home_directory()) return *home / "Library/Group Containers" / app_group_directory / socket_file;
  return std::filesystem::path(fallback_socket_path);
}

}  // namespace vantoro::native_messaging
