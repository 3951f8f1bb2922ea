// A saved credential's keys read back from the keyring (the real Secret Service of the test's
// private session bus).
#include <gtest/gtest.h>

#include "app/database/database_attach.h"
#include "app/database/database_edit.h"
#include "app/database/database_store.h"
#include "platform/dialogs.h"
#include "platform/keyring.h"
#include "support/temp_dir.h"
#include "keyring_lock.h"
#include "workbench.h"

#include <filesystem>

namespace {

TEST(CredentialKeys, ReadFromTheKeyring) {
  using platform::CREDENTIALS_SERVICE;
  struct Row {
    const char *what;
    const char *stored;  // nullptr: no item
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

// A locked keyring, which no prompt can open here: reading an item says so (it is not taken for
// a missing one), storing one fails with the service's words, and both work again once it is
// unlocked.
TEST(LockedKeyring, ReadsAndWritesFailWithTheServicesWords) {
  using platform::DATABASE_SERVICE;
  ASSERT_EQ(platform::keychain_set(DATABASE_SERVICE, "locked-db", "pw"), "");
  ASSERT_EQ(keyring_lock::lock(), "");
  ASSERT_TRUE(keyring_lock::locked());
  platform::Keyring_Secret read = platform::keychain_get(DATABASE_SERVICE, "locked-db");
  const std::string stored = platform::keychain_set(DATABASE_SERVICE, "locked-db", "other");
  ASSERT_EQ(keyring_lock::unlock(), "");
  EXPECT_FALSE(keyring_lock::locked());
  EXPECT_FALSE(read.found);
  EXPECT_EQ(read.error, "the keyring is locked") << "a locked item is no missing item";
  EXPECT_EQ(stored, "Cannot create an item in a locked collection");
  platform::Keyring_Secret again = platform::keychain_get(DATABASE_SERVICE, "locked-db");
  EXPECT_EQ(again.error, "");
  EXPECT_TRUE(again.found);
  EXPECT_EQ(again.bytes, "pw");
  platform::keychain_delete(DATABASE_SERVICE, "locked-db");
}

// A saved remote connection while the keyring is locked: its attach says why it cannot read the
// password instead of attaching without it. The connection form's save after its attach
// succeeded: a typed password goes to the keyring, none typed leaves the keyring alone, a keyring
// that refuses it is alerted, and the edited record replaces the connection's every time.
TEST(LockedKeyring, AttachSaysSoAndTheFormsSaveKeepsTheConnection) {
  using platform::DATABASE_SERVICE;
  db_fixture::Workbench store;
  const std::string folder = store.dir / "database";
  std::filesystem::create_directories(folder);
  static std::vector<std::string> alerts;
  alerts.clear();
  platform::alert_answerer = [](const platform::Alert &a) {
    alerts.push_back(a.message + "|" + a.informative);
    return platform::FIRST_BUTTON;
  };
  app::Db_Saved record;
  record.name = "pg";
  record.type = "postgres";
  record.host = "old.example";
  record.database = "shop";
  app::Db_Connection *c = app::db_connection_new(record);
  app::db_save();
  ASSERT_EQ(platform::keychain_set(DATABASE_SERVICE, "pg", "first"), "");

  ASSERT_EQ(keyring_lock::lock(), "");
  app::db_attach(c, true);
  const std::string attach_error = c->error;
  const bool attach_started = c->job != nullptr;
  app::Db_Saved edited = record;
  edited.host = "locked.example";
  app::db_form_saved(c, edited, "typed while locked");
  ASSERT_EQ(keyring_lock::unlock(), "");
  EXPECT_EQ(attach_error, "Could not read its password from the keyring: the keyring is locked");
  EXPECT_FALSE(attach_started);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "Could not save the password in the keyring|Cannot create an item in a locked collection");
  EXPECT_EQ(c->saved.host, "locked.example") << "kept anyway";
  EXPECT_NE(test_support::read_all(folder + "/connections.json").find("locked.example"), std::string::npos);
  {
    platform::Keyring_Secret kept = platform::keychain_get(DATABASE_SERVICE, "pg");
    EXPECT_EQ(kept.bytes, "first");
  }

  alerts.clear();
  edited.host = "typed.example";
  app::db_form_saved(c, edited, "second");
  {
    platform::Keyring_Secret kept = platform::keychain_get(DATABASE_SERVICE, "pg");
    EXPECT_EQ(kept.bytes, "second");
  }
  edited.host = "untyped.example";
  app::db_form_saved(c, edited, "");
  {
    platform::Keyring_Secret kept = platform::keychain_get(DATABASE_SERVICE, "pg");
    EXPECT_EQ(kept.bytes, "second") << "no password typed: the keyring's stays";
  }
  EXPECT_TRUE(alerts.empty());
  ASSERT_EQ(app::db_shared.connections.size(), 1u);
  EXPECT_EQ(app::db_shared.connections[0], c) << "the record replaced, not a second connection";
  const std::string file = test_support::read_all(folder + "/connections.json");
  EXPECT_NE(file.find("untyped.example"), std::string::npos) << file;
  EXPECT_EQ(file.find("second"), std::string::npos) << "the password is only in the keyring";
  platform::alert_answerer = nullptr;
  platform::keychain_delete(DATABASE_SERVICE, "pg");
}

}  // namespace
