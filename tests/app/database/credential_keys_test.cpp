// A saved credential's keys read back from the keyring (the real Secret Service of the test's
// private session bus).
#include <gtest/gtest.h>

#include "app/database/database_store.h"
#include "platform/keyring.h"
#include "support/temp_dir.h"

#include <filesystem>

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

// A URL path's password is kept in the keyring, never in connections.json; the connection read
// back attaches with it. A file that has one in clear (as older versions wrote it) loses it to the
// keyring at the next load.
TEST(UrlPassword, KeptInTheKeyringAndPutBackToAttach) {
  using platform::DATABASE_SERVICE;
  test_support::Temp_Dir dir;
  const std::string folder = dir / "database";
  std::filesystem::create_directories(folder);
  app::db_store_destroy();
  app::db_shared.folder = folder;
  platform::keychain_delete(DATABASE_SERVICE, "lake");
  platform::keychain_delete(DATABASE_SERVICE, "old");

  app::Db_Saved record;
  record.name = "lake";
  record.type = "duckdb";
  record.path = "https://alice:s3cr%40t@data.example/lake.duckdb";
  record.read_only = true;
  app::db_connection_new(record);
  app::db_save();
  const std::string saved = test_support::read_all(folder + "/connections.json");
  EXPECT_EQ(saved.find("s3cr"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"https://alice@data.example/lake.duckdb\""), std::string::npos) << saved;
  platform::Keyring_Secret item = platform::keychain_get(DATABASE_SERVICE, "lake");
  EXPECT_TRUE(item.found);
  EXPECT_EQ(item.bytes, "s3cr%40t");

  app::db_store_destroy();
  app::db_store();
  ASSERT_EQ(app::db_shared.connections.size(), 1u);
  const app::Db_Saved &back = app::db_shared.connections[0]->saved;
  EXPECT_EQ(back.path, "https://alice@data.example/lake.duckdb");
  EXPECT_EQ(app::attach_path(back), "https://alice:s3cr%40t@data.example/lake.duckdb");
  app::db_store_destroy();

  // Written in clear by an older version.
  dir.write("database/connections.json",
            "[{\"name\": \"old\", \"type\": \"duckdb\", \"path\": \"s3://key:hidden@bucket/old.duckdb\"}]");
  app::db_store();
  const std::string rewritten = test_support::read_all(folder + "/connections.json");
  EXPECT_EQ(rewritten.find("hidden"), std::string::npos) << rewritten;
  EXPECT_NE(rewritten.find("\"s3://key@bucket/old.duckdb\""), std::string::npos) << rewritten;
  EXPECT_EQ(platform::keychain_get(DATABASE_SERVICE, "old").bytes, "hidden");
  ASSERT_EQ(app::db_shared.connections.size(), 1u);
  EXPECT_EQ(app::attach_path(app::db_shared.connections[0]->saved), "s3://key:hidden@bucket/old.duckdb");
  // A URL with a user and no item in the keyring is tried as it is.
  platform::keychain_delete(DATABASE_SERVICE, "old");
  EXPECT_EQ(app::attach_path(app::db_shared.connections[0]->saved), "s3://key@bucket/old.duckdb");

  app::db_store_destroy();
  app::db_shared.folder.clear();
  platform::keychain_delete(DATABASE_SERVICE, "lake");
}

}  // namespace
