// Locking and unlocking the default collection of the test's own Secret Service (the keyring of
// tools/run-dbus, unlocked with its known password), over the session bus: a locked keyring that
// no prompt can open, as after a user locked it.
#pragma once
#include <gio/gio.h>

#include <string>

namespace keyring_lock {

inline constexpr const char *SERVICE = "org.freedesktop.secrets";
inline constexpr const char *PATH = "/org/freedesktop/secrets";

// The reply of one call, or nullptr with `error` set.
inline GVariant *call(GDBusConnection *bus, const char *interface, const char *method, GVariant *args,
                      std::string &error) {
  GError *e = nullptr;
  GVariant *reply = g_dbus_connection_call_sync(bus, SERVICE, PATH, interface, method, args, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, &e);
  if (e) {
    error = std::string(method) + ": " + e->message;
    g_error_free(e);
  }
  return reply;
}

// The session bus, or nullptr with `error` set.
inline GDBusConnection *session_bus(std::string &error) {
  GError *e = nullptr;
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
  if (!bus) {
    error = e ? e->message : "no session bus";
    if (e)
      g_error_free(e);
  }
  return bus;
}

inline std::string default_collection(GDBusConnection *bus, std::string &error) {
  GVariant *reply = call(bus, "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"), error);
  if (!reply)
    return {};
  const gchar *path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  std::string out = path;
  g_variant_unref(reply);
  return out;
}

// Locks the default collection; the error, or empty.
inline std::string lock() {
  std::string error;
  GDBusConnection *bus = session_bus(error);
  if (!bus)
    return error;
  const std::string collection = default_collection(bus, error);
  if (error.empty()) {
    const gchar *paths[] = {collection.c_str(), nullptr};
    if (GVariant *reply = call(bus, "org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", paths), error))
      g_variant_unref(reply);
  }
  g_object_unref(bus);
  return error;
}

// Unlocks it again with the password tools/run-dbus gave it (through the daemon's own interface,
// which needs no prompt); the error, or empty.
inline std::string unlock(const std::string &password = "orvex-test") {
  std::string error;
  GDBusConnection *bus = session_bus(error);
  if (!bus)
    return error;
  const std::string collection = default_collection(bus, error);
  GVariant *opened = error.empty() ? call(bus, "org.freedesktop.Secret.Service", "OpenSession",
                                          g_variant_new("(sv)", "plain", g_variant_new_string("")), error)
                                   : nullptr;
  if (opened) {
    GVariant *output = nullptr;
    const gchar *session = nullptr;
    g_variant_get(opened, "(v&o)", &output, &session);
    GVariant *secret = g_variant_new(
        "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1), "text/plain");
    if (GVariant *reply =
            call(bus, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
                 g_variant_new("(o@(oayays))", collection.c_str(), secret), error))
      g_variant_unref(reply);
    g_variant_unref(output);
    g_variant_unref(opened);
  }
  g_object_unref(bus);
  return error;
}

// Whether the default collection is locked.
inline bool locked() {
  std::string error;
  GDBusConnection *bus = session_bus(error);
  if (!bus)
    return false;
  const std::string collection = default_collection(bus, error);
  bool out = false;
  GVariant *reply =
      g_dbus_connection_call_sync(bus, SERVICE, collection.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, nullptr);
  if (reply) {
    GVariant *value = nullptr;
    g_variant_get(reply, "(v)", &value);
    out = g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return out;
}

}  // namespace keyring_lock
