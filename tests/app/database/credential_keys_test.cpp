// A saved credential's keys read back from the keyring (the real Secret Service of the test's
// private session bus).
#include <gtest/gtest.h>

#include "app/database/database_store.h"
#include "platform/keyring.h"

namespace {

TEST(CredentialKeys, ReadFromTheKeyring) {
  using platform::CREDENTIALS_SERVICE;
  struct Row {
    const char *what;
    const char *stored; // nullptr: no item
    std::map<std::string, std::string> keys;
    std::string error;
  };
  const Row rows[] = {
      {"no item", nullptr, {}, "Its keys aren't in the keyring."},
      {"keys", "{\"KEY_ID\":\"AKIA\",\"SECRET\":\"s3cr3t\"}", {{"KEY_ID", "AKIA"}, {"SECRET", "s3cr3t"}}, ""},
      {"not JSON", "KEY_ID=AKIA", {}, "Its keys in the keyring aren't valid."},
      {"not strings", "{\"KEY_ID\":1}", {}, "Its keys in the keyring aren't valid."},
      {"not an object", "[\"a\"]", {}, "Its keys in the keyring aren't valid."},
  };
  for (const Row &r : rows) {
    platform::keychain_delete(CREDENTIALS_SERVICE, "lake");
    if (r.stored) {
      ASSERT_EQ(platform::keychain_set(CREDENTIALS_SERVICE, "lake", r.stored), "") << r.what;
    }
    app::Credential_Values v = app::credential_values("lake");
    EXPECT_EQ(v.error, r.error) << r.what;
    EXPECT_EQ(v.keys, r.keys) << r.what;
  }
  platform::keychain_delete(CREDENTIALS_SERVICE, "lake");
}

}  // namespace
