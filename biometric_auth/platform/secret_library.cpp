#include "biometric_auth/platform/secret_library.hpp"

#include <dlfcn.h>

#include <optional>

namespace vantoro::biometric_auth::platform {
namespace {

constexpr const char* library_name = "libsecret-1.so.0";

// Sets `function` to the library's `name`; false when the library lacks it.
template <class Function>
bool find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

std::optional<SecretLibrary> load() {
  // Its dependencies (GIO, GObject, GLib) come with it and are searched by
  // dlsym on its handle; kept out of the program's own symbol lookup.
  void* library = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::nullopt;
  SecretLibrary functions{};
  bool complete = true;
  // The member and the symbol share one name, written once.
#define VANTORO_FIND(name) complete = find(library, #name, functions.name) && complete
  VANTORO_FIND(secret_service_get_sync);
  VANTORO_FIND(secret_service_search_sync);
  VANTORO_FIND(secret_service_store_sync);
  VANTORO_FIND(secret_item_get_locked);
  VANTORO_FIND(secret_item_get_secret);
  VANTORO_FIND(secret_item_set_secret_sync);
  VANTORO_FIND(secret_item_delete_sync);
  VANTORO_FIND(secret_attributes_build);
  VANTORO_FIND(secret_value_new);
  VANTORO_FIND(secret_value_get);
  VANTORO_FIND(secret_value_unref);
  VANTORO_FIND(secret_error_get_quark);
  VANTORO_FIND(g_dbus_error_quark);
  VANTORO_FIND(g_error_matches);
  VANTORO_FIND(g_error_free);
  VANTORO_FIND(g_object_unref);
  VANTORO_FIND(g_hash_table_unref);
  VANTORO_FIND(g_list_free_full);
#undef VANTORO_FIND
  if (!complete) return std::nullopt;
  return functions;
}

}  // namespace

const SecretLibrary* secret_library() {
  static const std::optional<SecretLibrary> library = load();
  return library ? &*library : nullptr;
}

}  // namespace vantoro::biometric_auth::platform
