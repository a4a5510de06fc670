#pragma once

// For the types and signatures only: nothing of libsecret, GIO or GLib is
// linked, so a direct call to one of their functions fails to link.
#include <libsecret/secret.h>

namespace vantoro::biometric_auth::platform {

// The functions of libsecret, and of the GLib beneath it, that the Secret
// Service keychain calls. They are reached through the library loaded at the
// first keychain call, so a program that never calls the keychain (the host
// and the checker, started once per message or per check) loads neither it
// nor the thirteen libraries it brings, GIO, GLib and libgcrypt among them.
struct SecretLibrary {
  decltype(&::secret_service_get_sync) secret_service_get_sync;
  decltype(&::secret_service_search_sync) secret_service_search_sync;
  decltype(&::secret_service_store_sync) secret_service_store_sync;
  decltype(&::secret_item_get_locked) secret_item_get_locked;
  decltype(&::secret_item_get_secret) secret_item_get_secret;
  decltype(&::secret_item_set_secret_sync) secret_item_set_secret_sync;
  decltype(&::secret_item_delete_sync) secret_item_delete_sync;
  decltype(&::secret_attributes_build) secret_attributes_build;
  decltype(&::secret_value_new) secret_value_new;
  decltype(&::secret_value_get) secret_value_get;
  decltype(&::secret_value_unref) secret_value_unref;
  decltype(&::secret_error_get_quark) secret_error_get_quark;
  decltype(&::g_dbus_error_quark) g_dbus_error_quark;
  decltype(&::g_error_matches) g_error_matches;
  decltype(&::g_error_free) g_error_free;
  decltype(&::g_object_unref) g_object_unref;
  decltype(&::g_hash_table_unref) g_hash_table_unref;
  decltype(&::g_list_free_full) g_list_free_full;
};

// The functions, loaded on the first call, once for the process (concurrent
// first calls wait for one load); null when libsecret cannot be loaded or
// lacks one of them. The library stays loaded: GLib cannot be unloaded.
[[nodiscard]] const SecretLibrary* secret_library();

}  // namespace vantoro::biometric_auth::platform
