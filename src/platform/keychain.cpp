/*
 * Stores, reads and removes generic passwords in the desktop's Secret Service through libsecret's
 * blocking calls, each item matched by a "service" and an "account" attribute from one shared
 * schema. Each failure of get, set or remove becomes a text beginning "Secret Service: ", and the
 * GError is freed on the way. Whether a store exists at all is asked of the session bus
 * separately, by name ownership and then by activation. The in-memory keychain keeps items in a
 * map keyed by (service, entry) under one mutex; a non-empty failure text makes its get, set and
 * remove fail, while peek and items still read the map.
 */
#include "platform/keychain.hpp"

#include <libsecret/secret.h>

namespace fq {

namespace {

// Attribute names follow the generic-password convention (service, account),
// so `secret-tool lookup service S account E` finds the same items.
const SecretSchema* password_schema() {
  // Built once on first call as a function-local static and returned by address, so every
  // libsecret call shares one schema object. DONT_MATCH_NAME lets lookups match items by their
  // attributes alone, whatever schema name they were stored under; the entry with a nullptr name
  // ends the attribute list.
  static const SecretSchema schema = {
      "com.fernquill.journal.GenericPassword",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

constexpr const char* kSecretServiceName = "org.freedesktop.secrets";

// The interface knows a keyring failure by this start and words it itself.
std::string take_error(GError* error) {
  // A null error, as when a store reports FALSE without one, still gives a message; the GError is
  // freed here, so callers must not touch it afterwards.
  std::string text = error && error->message ? error->message : "unknown Secret Service error";
  if (error) g_error_free(error);
  return "Secret Service: " + text;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> SecretServiceKeychain::get(
    const std::string& service, const std::string& entry) {
  GError* error = nullptr;
  // The variadic attributes are name, value pairs ended by nullptr; a missing item comes back as
  // nullptr with no error.
  gchar* secret = secret_password_lookup_sync(password_schema(), nullptr, &error, "service",
                                              service.c_str(), "account", entry.c_str(), nullptr);
  if (error) {
    // A secret returned alongside an error is still freed before failing.
    if (secret) secret_password_free(secret);
    return std::unexpected(take_error(error));
  }
  if (!secret) return std::optional<std::string>{};
  // Copied into a std::string before the libsecret buffer is released with secret_password_free,
  // the release call for lookup results.
  std::string value(secret);
  secret_password_free(secret);
  return std::optional<std::string>{std::move(value)};
}

std::expected<void, std::string> SecretServiceKeychain::set(const std::string& service,
                                                            const std::string& entry,
                                                            const std::string& secret) {
  GError* error = nullptr;
  // The item's visible label only; for example, service "mail" and entry "a@b" give "mail a@b".
  // Lookups never use it.
  const std::string label = service + " " + entry;
  gboolean stored = secret_password_store_sync(
      password_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
      "service", service.c_str(), "account", entry.c_str(), nullptr);
  // A FALSE result with no GError still counts as failure, and take_error then supplies its
  // "unknown Secret Service error" text.
  if (error || !stored) return std::unexpected(take_error(error));
  return {};
}

std::expected<void, std::string> SecretServiceKeychain::remove(const std::string& service,
                                                               const std::string& entry) {
  GError* error = nullptr;
  // FALSE without an error means nothing matched: a missing item is success.
  secret_password_clear_sync(password_schema(), nullptr, &error, "service", service.c_str(),
                             "account", entry.c_str(), nullptr);
  if (error) return std::unexpected(take_error(error));
  return {};
}

bool SecretServiceKeychain::absent() {
  GError* error = nullptr;
  // Without a session bus no Secret Service can be reached, so the store counts as absent.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return true;
  }
  // A bus that cannot be asked says nothing about the store: not absent.
  auto ask = [&](const char* method, GVariant* args, const char* type) -> GVariant* {
    // Each call waits at most 5000 ms (GDBus timeouts are in milliseconds). The error is cleared
    // here so the next call can reuse the same GError slot, and a null reply means the question
    // went unanswered.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, args, G_VARIANT_TYPE(type),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_clear_error(&error);
    return reply;
  };
  // Starts as present, so that any unanswered question leaves the store counted as there; only a
  // definite "no owner and not activatable" makes it absent.
  bool found = true;
  if (GVariant* owned = ask("NameHasOwner", g_variant_new("(s)", kSecretServiceName), "(b)")) {
    gboolean has_owner = FALSE;
    g_variant_get(owned, "(b)", &has_owner);
    g_variant_unref(owned);
    found = has_owner;
    if (!found) {
      // A name with no current owner may still be started on demand, so the bus's activatable
      // names are searched for it.
      if (GVariant* names = ask("ListActivatableNames", nullptr, "(as)")) {
        GVariantIter* iter = nullptr;
        const gchar* name = nullptr;
        // Names are borrowed ("&s") from the reply, which stays alive until the unref below; the
        // loop stops at the first match.
        g_variant_get(names, "(as)", &iter);
        while (!found && g_variant_iter_next(iter, "&s", &name)) found = g_strcmp0(name, kSecretServiceName) == 0;
        g_variant_iter_free(iter);
        g_variant_unref(names);
      } else {
        // The activatable names could not be listed, so the store is treated as present, as when
        // the first question fails.
        found = true;
      }
    }
  }
  g_object_unref(bus);
  return !found;
}

std::expected<std::optional<std::string>, std::string> MemoryKeychain::get(
    const std::string& service, const std::string& entry) {
  std::lock_guard lock(mutex_);
  // A non-empty failure text makes get, set and remove fail with it before the map is touched; an
  // empty text means normal working.
  if (!failure_.empty()) return std::unexpected(failure_);
  auto it = items_.find({service, entry});
  if (it == items_.end()) return std::optional<std::string>{};
  return std::optional<std::string>{it->second};
}

std::expected<void, std::string> MemoryKeychain::set(const std::string& service,
                                                     const std::string& entry,
                                                     const std::string& secret) {
  std::lock_guard lock(mutex_);
  if (!failure_.empty()) return std::unexpected(failure_);
  // operator[] creates or overwrites the item, which keeps set's create-or-replace rule.
  items_[{service, entry}] = secret;
  return {};
}

std::expected<void, std::string> MemoryKeychain::remove(const std::string& service,
                                                        const std::string& entry) {
  std::lock_guard lock(mutex_);
  if (!failure_.empty()) return std::unexpected(failure_);
  // Erasing a missing key removes nothing, so removing a missing item succeeds.
  items_.erase({service, entry});
  return {};
}

void MemoryKeychain::fail_with(std::string text) {
  std::lock_guard lock(mutex_);
  // fail_with("") ends the failure, because the calls test for an empty text. It also clears
  // absent_, so a store that refuses does not count as missing.
  failure_ = std::move(text);
  absent_ = false;
}

void MemoryKeychain::go_absent(std::string text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(text);
  absent_ = true;
}

bool MemoryKeychain::absent() {
  std::lock_guard lock(mutex_);
  return absent_;
}

std::optional<std::string> MemoryKeychain::peek(const std::string& service,
                                                const std::string& entry) const {
  // peek ignores the failure text, so tests can inspect stored items even while calls are made to
  // fail.
  std::lock_guard lock(mutex_);
  auto it = items_.find({service, entry});
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

std::map<std::string, std::string> MemoryKeychain::items(const std::string& service) const {
  std::lock_guard lock(mutex_);
  // Scans the whole map and keeps the items whose first key part is the service, keyed by entry;
  // for example, (svc, a)->x and (other, b)->y give {a: x} for svc.
  std::map<std::string, std::string> found;
  for (const auto& [key, secret] : items_)
    if (key.first == service) found[key.second] = secret;
  return found;
}

}  // namespace fq
