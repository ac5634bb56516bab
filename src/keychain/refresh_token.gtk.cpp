// The system key ring through libsecret (the desktop's Secret Service, e.g.
// gnome-keyring). The item is found by its two attributes whatever schema
// name another program stored it under.
#include <libsecret/secret.h>

#include "keychain/refresh_token.hpp"

namespace pennova::keychain {

namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {kService,
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// A key ring that cannot be reached (no Secret Service on the bus, a locked
// or missing collection) reads differently from a failure of the store itself.
std::string describe(GError* error) {
  const std::string message = error && error->message ? error->message : "unknown error";
  const bool unreachable = error && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
                                     (error->domain == SECRET_ERROR && (error->code == SECRET_ERROR_IS_LOCKED ||
                                                                        error->code == SECRET_ERROR_NO_SUCH_OBJECT)));
  return std::string(unreachable ? kUnreachablePrefix : kFailurePrefix) + message;
}

class LibsecretBackend final : public SecretBackend {
 public:
  // Searched without unlocking: a locked key ring would otherwise ask its
  // prompter (or, with none, answer nothing) and a stored sign-in would read
  // as missing. A locked item is reported as such.
  ReadResult read(const SecretEntry& entry) override {
    GError* error = nullptr;
    GHashTable* attributes =
        secret_attributes_build(schema(), "service", entry.service.c_str(), "account", entry.account.c_str(), nullptr);
    GList* items = secret_service_search_sync(
        nullptr, schema(), attributes, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) {
      std::string text = describe(error);
      g_error_free(error);
      return fail(std::move(text));
    }
    std::optional<std::string> secret;
    bool locked = false;
    for (GList* at = items; at && !secret; at = at->next) {
      auto* item = SECRET_ITEM(at->data);
      if (secret_item_get_locked(item)) {
        locked = true;
        continue;
      }
      if (SecretValue* value = secret_item_get_secret(item)) {
        gsize length = 0;
        const gchar* data = secret_value_get(value, &length);
        secret.emplace(data, length);
        secret_value_unref(value);
      }
    }
    g_list_free_full(items, g_object_unref);
    if (!secret && locked) return fail(std::string(kUnreachablePrefix) + kKeyRingLocked);
    return secret;
  }

  Result<void> write(const SecretEntry& entry, const std::string& secret) override {
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Pennova sign-in", secret.c_str(), nullptr,
                                   &error, "service", entry.service.c_str(), "account", entry.account.c_str(), nullptr);
    if (error) {
      std::string text = describe(error);
      g_error_free(error);
      return fail(std::move(text));
    }
    if (!stored) return fail(std::string(kFailurePrefix) + "the item was not stored");
    return {};
  }

  Result<void> remove(const SecretEntry& entry) override {
    GError* error = nullptr;
    // FALSE without an error means there was nothing to remove.
    secret_password_clear_sync(schema(), nullptr, &error, "service", entry.service.c_str(), "account",
                               entry.account.c_str(), nullptr);
    if (!error) return {};
    std::string text = describe(error);
    g_error_free(error);
    return fail(std::move(text));
  }
};

}  // namespace

std::shared_ptr<SecretBackend> system_secret_backend() { return std::make_shared<LibsecretBackend>(); }

}  // namespace pennova::keychain
