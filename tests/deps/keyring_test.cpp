// The Secret Service is reachable in the test session (tools/run-dbus) and keeps a password.
#include <libsecret/secret.h>

#include <gtest/gtest.h>

// The schema is static because callers get a pointer to it. The entry with a null name ends the
// attribute list.
static const SecretSchema *schema() {
  static const SecretSchema s = {
      "dev.galdermoss.orvex.test",
      SECRET_SCHEMA_NONE,
      {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  return &s;
}

TEST(Keyring, StoresLooksUpAndClearsAPassword) {
  GError *error = nullptr;
  // The attributes are name and value pairs closed by a nullptr; the later calls repeat the same
  // pair to reach this item.
  ASSERT_TRUE(secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "orvex test", "s3cret", nullptr, &error,
                                         "account", "probe", nullptr))
      << (error ? error->message : "");
  gchar *found = secret_password_lookup_sync(schema(), nullptr, &error, "account", "probe", nullptr);
  ASSERT_NE(found, nullptr) << (error ? error->message : "not found");
  EXPECT_STREQ(found, "s3cret");
  secret_password_free(found);
  // Also leaves the keyring without the test's password.
  EXPECT_TRUE(secret_password_clear_sync(schema(), nullptr, &error, "account", "probe", nullptr));
  found = secret_password_lookup_sync(schema(), nullptr, &error, "account", "probe", nullptr);
  EXPECT_EQ(found, nullptr);
}
