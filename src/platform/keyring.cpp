/*
 * Reads, stores and deletes secrets with libsecret's blocking calls. Get, set and delete share one
 * course: connect through service(), build the Attributes that identify the item, make the call,
 * turn a GError into text and release the references. Errors travel as strings, empty for success,
 * and keychain_rename is built from the three others.
 */
#include "platform/keyring.h"

#include <libsecret/secret.h>

#include <cstring>

namespace platform {

namespace {

// Attributes "service" and "account"; items stored by other programs with the same attributes (a
// keyring manager, secret-tool) are found too.
const SecretSchema *schema() {
  // DONT_MATCH_NAME leaves the schema's name out of the search, so the two attributes alone
  // decide; the null name ends the list. Static, because callers receive a pointer to it.
  static const SecretSchema s = {"dev.galdermoss.orvex.Secret",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  return &s;
}

// The search table for one call. It is created without copy or free functions and so only points
// at the strings' characters: the object must outlive the call that uses the table. The strings
// are copies because a string_view need not end in the NUL that g_str_hash and g_str_equal rely
// on.
struct Attributes {
  GHashTable *table;
  std::string service, account;
  Attributes(std::string_view s, std::string_view a) : service(s), account(a) {
    table = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(table, (gpointer) "service", service.data());
    g_hash_table_insert(table, (gpointer) "account", account.data());
  }
  ~Attributes() { g_hash_table_unref(table); }
};

// Takes ownership of the error: the message is copied out before the error is freed. The fallback
// serves for a null error or one without a message.
std::string take_error(GError *error, const char *fallback) {
  std::string text = error && error->message ? error->message : fallback;
  if (error)
    g_error_free(error);
  return text;
}

// The Secret Service of the session bus, asked for itself (never the file backend).
SecretService *service(std::string &error) {
  GError *e = nullptr;
  // Returns a reference that the caller must release with g_object_unref, or null with the error
  // text filled in.
  SecretService *s = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &e);
  if (!s)
    error = take_error(e, "the Secret Service is not available");
  else if (e)
    g_error_free(e);
  return s;
}

// The label is what a keyring manager shows for the item; lookups go by the attributes and never
// read it.
std::string label_of(std::string_view service_name, std::string_view account) {
  if (service_name == DATABASE_SERVICE)
    return "Orvex database password for " + std::string(account);
  if (service_name == CREDENTIALS_SERVICE)
    return "Orvex credential keys for " + std::string(account);
  return "Orvex secret for " + std::string(account);
}

}  // namespace

void zero_secret(std::string &s) {
  if (!s.empty())
    std::memset(s.data(), 0, s.size());
}

Keyring_Secret::Keyring_Secret(Keyring_Secret &&other) noexcept
    : bytes(std::move(other.bytes)), found(other.found), error(std::move(other.error)) {
  zero_secret(other.bytes);
}

Keyring_Secret::~Keyring_Secret() { zero_secret(bytes); }

// Ends in one of three ways: found with the bytes, an error text, or neither when no such item
// exists. Callers must check the error before they take an unset found for a missing secret.
Keyring_Secret keychain_get(std::string_view service_name, std::string_view account) {
  Keyring_Secret out;
  SecretService *s = service(out.error);
  if (!s)
    return out;
  Attributes attributes(service_name, account);
  GError *e = nullptr;
  SecretValue *value = secret_service_lookup_sync(s, schema(), attributes.table, nullptr, &e);
  if (e) {
    out.error = take_error(e, "the keyring could not be read");
  } else if (!value) {
    // The lookup passes over items it cannot unlock: one in a locked collection is not missing.
    GList *items = secret_service_search_sync(s, schema(), attributes.table, SECRET_SEARCH_ALL, nullptr, &e);
    if (e)
      out.error = take_error(e, "the keyring could not be read");
    // One locked match is enough to report, and a failure of the search itself keeps its own
    // message. Without either, the result stays "not found" with no error.
    for (GList *i = items; i; i = i->next)
      if (secret_item_get_locked(SECRET_ITEM(i->data)) && out.error.empty())
        out.error = "the keyring is locked";
    g_list_free_full(items, g_object_unref);
  } else {
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    // Copied by length, so a secret containing NUL bytes arrives whole. An empty secret still
    // counts as found.
    out.bytes.assign(bytes, length);
    out.found = true;
  }
  if (value)
    secret_value_unref(value);  // the library's secure memory, wiped when freed
  g_object_unref(s);
  return out;
}

std::string keychain_set(std::string_view service_name, std::string_view account, std::string_view secret) {
  std::string error;
  SecretService *s = service(error);
  if (!s)
    return error;
  Attributes attributes(service_name, account);
  // The length is passed because the view need not be terminated and the secret may contain NULs;
  // libsecret would take -1 to mean a terminated string.
  SecretValue *value = secret_value_new(secret.data(), gssize(secret.size()), "application/octet-stream");
  std::string label = label_of(service_name, account);
  GError *e = nullptr;
  // Storing replaces the item with the same attributes in the default collection.
  if (!secret_service_store_sync(s, schema(), attributes.table, SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                 nullptr, &e))
    error = take_error(e, "the secret could not be stored");
  secret_value_unref(value);
  g_object_unref(s);
  return error;
}

std::string keychain_delete(std::string_view service_name, std::string_view account) {
  std::string error;
  SecretService *s = service(error);
  if (!s)
    return error;
  Attributes attributes(service_name, account);
  GError *e = nullptr;
  // False without an error: there was nothing to delete.
  if (!secret_service_clear_sync(s, schema(), attributes.table, nullptr, &e) && e)
    error = take_error(e, "the secret could not be deleted");
  g_object_unref(s);
  return error;
}

std::string keychain_rename(std::string_view old_account, std::string_view new_account) {
  Keyring_Secret old = keychain_get(DATABASE_SERVICE, old_account);
  if (!old.error.empty() || !old.found)
    return old.error;
  // The old secret is passed on as a view, so it must stay alive through this call; its destructor
  // zeroes the bytes on each way out.
  std::string error = keychain_set(DATABASE_SERVICE, new_account, old.bytes);
  if (!error.empty())
    return error;
  // If this delete fails, the secret stays under the old account as well as the new one, and the
  // caller gets the delete's error.
  return keychain_delete(DATABASE_SERVICE, old_account);
}

}  // namespace platform
