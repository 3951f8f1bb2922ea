// The database workbench's saved connections and credentials: the records of the run, the three
// JSON files of the database folder (connections.json, credentials.json, upgrade.json), the
// keyring items that hold every password and key, the one-time conversion of the older file
// format with the move of old script folders, unique connection names and query folders.
// Process-wide, main thread only; loaded by the first caller that needs it, freed at exit. Nothing
// here talks to the engine.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace db {
struct Session;
struct Job;
struct Catalog;
}

namespace app {

// One saved connection, also the row of connections.json. A password is never part of it.
struct Db_Saved {
  std::string name;  // unique ignoring case; the engine alias, keyring account and query folder base
  std::string type;  // duckdb, sqlite, postgres, mysql, bigquery or snowflake
  std::string path;
  bool read_only = false;
  std::string host;
  int64_t port = 0;
  std::string database;
  std::string user;
  std::string account, warehouse, role;  // snowflake; left out of the file when empty
};

// Only the remote kinds have a password (kept in the keyring).
bool is_remote(std::string_view type);
// A remote connection, or one whose path is a URL with a user, has its password in the keyring
// (under its name). A path's password is taken out of it when the connections are saved.
bool keeps_password(const Db_Saved &record);
// The path to attach: a URL with a user and no password gets the one the keyring keeps for it.
std::string attach_path(const Db_Saved &record);

struct Db_Saved_Credential {
  std::string name;  // unique ignoring case
  std::string type;  // an id of CREDENTIAL_KINDS
  std::string scope;
};

struct Credential_Key {
  const char *parameter;
  const char *label;
  bool secret;
  bool required;
};

struct Credential_Kind {
  const char *id;
  const char *title;
  std::vector<Credential_Key> keys;  // also the order of the secret statement's parameters
};

extern const std::vector<Credential_Kind> CREDENTIAL_KINDS;

// An ordered map kept in insertion order (upgrade.json writes it so).
using Ordered_Map = std::vector<std::pair<std::string, std::string>>;
const std::string *find_in(const Ordered_Map &map, std::string_view key);

struct Db_Upgrade {
  Ordered_Map folders;  // old connection id -> the query folder its scripts moved to
  Ordered_Map names;    // old connection id -> the connection name it became
};

struct Db_Connection {
  Db_Saved saved;
  db::Session *session = nullptr;  // made on first attach
  db::Job *job = nullptr;          // the attach in flight
  std::string error;               // the last failure to attach or to read its password
};

struct Db_Credential {
  std::string name, type, scope;
  db::Session *session = nullptr;
  db::Job *job = nullptr;
  std::string error;
};

struct Db_Store {
  std::string folder;  // the database folder; empty: "database" in the settings folder
  bool loaded = false;
  std::vector<Db_Connection *> connections;  // in the order of connections.json
  std::vector<Db_Credential *> credentials;  // in the order of credentials.json
  Db_Upgrade upgrade;
  uint64_t db_generation = 0;      // grows whenever what the sidebar shows may have changed
  db::Catalog *catalog = nullptr;  // the last loaded catalogue (set by the attach side)
};
extern Db_Store db_shared;

std::string database_folder();
void db_store();
void db_save();
void read_credentials();
void db_save_credentials();
void read_upgrade();
void write_upgrade();
void migrate_scripts();
std::string queries_dir();
std::string folder_name(std::string_view connection_name);
std::string unique_connection_name(const std::vector<std::string> &taken, std::string_view name);
std::vector<std::string> taken_names();
bool is_connected(const Db_Connection &connection);
Db_Connection *db_connection_new(const Db_Saved &record);
void db_connection_free(Db_Connection *connection);
void db_credential_free(Db_Credential *credential);

struct Credential_Values {
  std::map<std::string, std::string> keys;
  std::string error;
  ~Credential_Values();
};
Credential_Values credential_values(std::string_view credential_name);

void db_store_destroy();

// Where a document saved in an older script folder (scripts/<old id>/...) of the database folder
// lives now: the same place under the query folder its scripts moved to; empty when the path is not
// in such a folder or the folder did not move. Loads the store only for such a path.
std::string moved_script_path(std::string_view path);

// The texts the files are written as (exposed for their tests).
std::string connections_text(const std::vector<Db_Saved> &rows);
std::string credentials_text(const std::vector<Db_Saved_Credential> &rows);
std::string upgrade_text(const Db_Upgrade &upgrade);

}  // namespace app
