#include "biometric_auth/platform/secret_service_keychain.hpp"

#include <cassert>
#include <memory>
#include <span>
#include <string>

#include "biometric_auth/platform/secret_library.hpp"

namespace vantoro::biometric_auth::platform {
namespace {

// Only the two attributes identify an item: the schema's name is written on
// the items made here but not matched.
const SecretSchema item_schema = [] {
  SecretSchema schema{};  // the attribute list ends at the first unnamed one
  schema.name = "com.vantoro.GenericPassword";
  schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}();

// The loaded library: every call below comes after connect() found it.
const SecretLibrary& library() {
  const SecretLibrary* loaded = secret_library();
  assert(loaded != nullptr);
  return *loaded;
}

struct Unref {
  void operator()(SecretService* service) const { library().g_object_unref(service); }
  void operator()(GHashTable* table) const { library().g_hash_table_unref(table); }
  void operator()(SecretValue* value) const { library().secret_value_unref(value); }
  void operator()(GList* items) const {
    library().g_list_free_full(items, library().g_object_unref);
  }
  void operator()(GError* error) const { library().g_error_free(error); }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

OSStatus status_of(const GError& error) {
  const SecretLibrary& secret = library();
  if (secret.g_error_matches(&error, secret.secret_error_get_quark(), SECRET_ERROR_IS_LOCKED)) {
    return sec_status::interaction_not_allowed;
  }
  // Nothing on the bus provides the service.
  const GQuark dbus_error = secret.g_dbus_error_quark();
  if (secret.g_error_matches(&error, dbus_error, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      secret.g_error_matches(&error, dbus_error, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
    return sec_status::not_available;
  }
  return sec_status::internal_component;
}

// The status of a libsecret call that reported through `error`; frees it.
OSStatus take_status(GError* error) {
  const Owned<GError> owned(error);
  return owned ? status_of(*owned) : sec_status::success;
}

// The service on the session bus, or none when libsecret cannot be loaded or
// there is no session bus.
Owned<SecretService> connect() {
  if (secret_library() == nullptr) return nullptr;
  GError* error = nullptr;
  Owned<SecretService> service(
      library().secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error));
  const Owned<GError> discarded(error);
  return service;
}

Owned<GHashTable> attributes_of(const ItemQuery& query) {
  return Owned<GHashTable>(library().secret_attributes_build(
      &item_schema, "service", query.service.c_str(), "account", query.account.c_str(), nullptr));
}

Owned<SecretValue> value_of(const std::optional<SecretData>& data) {
  const std::span<const std::uint8_t> bytes =
      data ? data->bytes() : std::span<const std::uint8_t>();
  // libsecret copies the bytes into memory of its own that it wipes on release.
  return Owned<SecretValue>(library().secret_value_new(
      reinterpret_cast<const gchar*>(bytes.data()), static_cast<gssize>(bytes.size()),
      "text/plain"));
}

// A search hands out SecretItems; SECRET_ITEM()'s checked cast would call
// GObject directly, which is not linked.
SecretItem* item_of(const GList* element) { return static_cast<SecretItem*>(element->data); }

struct Found {
  OSStatus status;
  Owned<GList> items;  // at least one SecretItem on success
};

// The matching items, unlocked when `flags` ask for it. An item left locked
// then means that the user could not be, or was not, asked to unlock it.
Found search(SecretService* service, const ItemQuery& query, SecretSearchFlags flags) {
  const Owned<GHashTable> attributes = attributes_of(query);
  if (!attributes) return {sec_status::param, nullptr};
  GError* error = nullptr;
  Owned<GList> items(library().secret_service_search_sync(service, &item_schema, attributes.get(),
                                                          flags, nullptr, &error));
  if (const OSStatus status = take_status(error); status != sec_status::success) {
    return {status, nullptr};
  }
  if (!items) return {sec_status::item_not_found, nullptr};
  if ((flags & SECRET_SEARCH_UNLOCK) != 0) {
    for (const GList* item = items.get(); item != nullptr; item = item->next) {
      if (library().secret_item_get_locked(item_of(item))) {
        return {sec_status::interaction_not_allowed, nullptr};
      }
    }
  }
  return {sec_status::success, std::move(items)};
}

SecretItem* first(const Found& found) { return item_of(found.items.get()); }

}  // namespace

OSStatus SecretServiceKeychain::add(const ItemQuery& query, const ItemAttributes& attributes) {
  const Owned<SecretService> service = connect();
  if (!service) return sec_status::not_available;
  const Found existing = search(service.get(), query, SECRET_SEARCH_NONE);
  if (existing.status == sec_status::success) return sec_status::duplicate_item;
  if (existing.status != sec_status::item_not_found) return existing.status;
  const std::string label = query.service + " " + query.account;
  GError* error = nullptr;
  library().secret_service_store_sync(service.get(), &item_schema, attributes_of(query).get(),
                                      SECRET_COLLECTION_DEFAULT, label.c_str(),
                                      value_of(attributes.value_data).get(), nullptr, &error);
  return take_status(error);
}

OSStatus SecretServiceKeychain::update(const ItemQuery& query, const ItemAttributes& changes) {
  const Owned<SecretService> service = connect();
  if (!service) return sec_status::not_available;
  const Found found = search(service.get(), query, SECRET_SEARCH_UNLOCK);
  if (found.status != sec_status::success || !changes.value_data) return found.status;
  GError* error = nullptr;
  library().secret_item_set_secret_sync(first(found), value_of(changes.value_data).get(), nullptr,
                                        &error);
  return take_status(error);
}

CopyResult SecretServiceKeychain::copy_matching(const ItemQuery& query) {
  const Owned<SecretService> service = connect();
  if (!service) return {sec_status::not_available, std::nullopt};
  const auto flags =
      static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
  const Found found = search(service.get(), query, flags);
  if (found.status != sec_status::success) return {found.status, std::nullopt};
  const Owned<SecretValue> value(library().secret_item_get_secret(first(found)));
  if (!value) return {sec_status::success, std::nullopt};
  gsize length = 0;
  const gchar* bytes = library().secret_value_get(value.get(), &length);
  return {sec_status::success,
          SecretData(std::span(reinterpret_cast<const std::uint8_t*>(bytes), length))};
}

OSStatus SecretServiceKeychain::delete_item(const ItemQuery& query) {
  const Owned<SecretService> service = connect();
  if (!service) return sec_status::not_available;
  const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
  const Found found = search(service.get(), query, flags);
  if (found.status != sec_status::success) return found.status;
  for (const GList* item = found.items.get(); item != nullptr; item = item->next) {
    GError* error = nullptr;
    library().secret_item_delete_sync(item_of(item), nullptr, &error);
    if (const OSStatus status = take_status(error); status != sec_status::success) return status;
  }
  return sec_status::success;
}

}  // namespace vantoro::biometric_auth::platform
