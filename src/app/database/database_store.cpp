/*
 * Loads the saved connections and credentials into one process-wide store and writes them back as
 * whole JSON files. db_store() runs once per load. It reads the upgrade maps, turns the connection
 * rows into records, moves old script folders by means of those maps, writes the maps out and then
 * reads the credentials. The save functions rebuild their file from the lists in memory, so they
 * must run on a loaded store. Passwords in URLs leave for the keyring on save, and attach_path
 * puts them back for an attach.
 */
#include "app/database/database_store.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory_resource>
#include <system_error>

#include "app/database/connection_string.h"
#include "app/database/database_attach.h"
#include "app/settings/config_files.h"
#include "base/ascii.h"
#include "base/read_file.h"
#include "json5/json5.h"
#include "db/catalog.h"
#include "db/db.h"
#include "keymap/keybindings_file.h"
#include "platform/dialogs.h"
#include "platform/keyring.h"

namespace app {

// Until db_store() has set `loaded`, the lists here are empty whatever the files hold; code that
// reads them directly has to call it first.
Db_Store db_shared;

// read_credentials keeps only rows whose type equals one of these ids. Renaming or removing an id
// therefore drops the saved credentials of that type from the list, and the next
// db_save_credentials drops them from the file. The two flags of a key are `secret` and
// `required`, in that order.
const std::vector<Credential_Kind> CREDENTIAL_KINDS = {
    {"s3",
     "Amazon S3",
     {{"KEY_ID", "Key ID", false, true},
      {"SECRET", "Secret", true, true},
      {"REGION", "Region", false, false},
      {"SESSION_TOKEN", "Session token", true, false},
      {"ENDPOINT", "Endpoint", false, false}}},
    {"r2",
     "Cloudflare R2",
     {{"KEY_ID", "Key ID", false, true}, {"SECRET", "Secret", true, true}, {"ACCOUNT_ID", "Account ID", false, true}}},
    {"gcs", "Google Cloud Storage", {{"KEY_ID", "HMAC key ID", false, true}, {"SECRET", "HMAC secret", true, true}}},
    {"huggingface", "Hugging Face", {{"TOKEN", "Token", true, true}}},
};

namespace {

namespace fs = std::filesystem;

// The files that did not parse when they were read: kept beside themselves (NAME.invalid) before
// a save replaces them, so a typo made by hand loses nothing.
bool connections_invalid = false, credentials_invalid = false;

// Names that unique_connection_name never gives out unchanged, compared ignoring case: "Temp"
// becomes "Temp 2". DuckDB itself uses memory, system and temp as database names.
const char *const RESERVED_NAMES[] = {"orvex", "memory", "system", "temp"};

// An empty folder gives an empty path, not a bare file name that would resolve against the working
// directory.
std::string join(const std::string &folder, std::string_view name) {
  return folder.empty() ? std::string() : (fs::path(folder) / name).string();
}

// The old and the current rows of connections.json, read by key.
struct Old {
  // `id` occurs only in old rows. connections_text never writes it, so a non-empty id tells
  // db_store that the file still has to be converted.
  std::string id, name, type, path, host, database, user, account, warehouse, role;
  bool read_only = false;
  int64_t port = 0;
};

// Reads `text` as an array of objects whose members `take` stores; false when the text does not
// parse, is not an array of objects, or a member has the wrong type.
template <class Row, class Take> bool read_rows(std::string_view text, std::vector<Row> &rows, Take take) {
  json5::Json5_Document doc = json5::parse(text);
  if (doc.has_errors() || doc.root.kind != json5::Json5_Kind::Array)
    return false;
  // One bad element or member rejects the whole text, for example a port written as "5432" in
  // quotes. `rows` may then already hold earlier elements, so a caller must not use it after
  // false. A member that is absent leaves the default of its field.
  for (const json5::Json5_Value &element : doc.root.elements()) {
    if (element.kind != json5::Json5_Kind::Object)
      return false;
    Row row;
    for (const json5::Json5_Member &m : element.members())
      if (!take(row, m.key, m.value))
        return false;
    rows.push_back(std::move(row));
  }
  return true;
}

bool take_string(std::string &field, const json5::Json5_Value &v) {
  if (v.kind != json5::Json5_Kind::String)
    return false;
  field = std::string(v.string());
  return true;
}

bool take_old(Old &row, std::string_view key, const json5::Json5_Value &v) {
  using K = json5::Json5_Kind;
  // Picks the field a text member belongs to; a null result sends the key on to the two members
  // that aren't text, read_only and port.
  std::string *text = key == "id"          ? &row.id
                      : key == "name"      ? &row.name
                      : key == "type"      ? &row.type
                      : key == "path"      ? &row.path
                      : key == "host"      ? &row.host
                      : key == "database"  ? &row.database
                      : key == "user"      ? &row.user
                      : key == "account"   ? &row.account
                      : key == "warehouse" ? &row.warehouse
                      : key == "role"      ? &row.role
                                           : nullptr;
  if (text)
    return take_string(*text, v);
  if (key == "read_only") {
    if (v.kind != K::Bool)
      return false;
    row.read_only = v.boolean();
  } else if (key == "port") {
    if (v.kind != K::Number)
      return false;
    row.port = int64_t(v.number());
  }
  return true;  // unknown keys are ignored
}

// Unknown keys are accepted and skipped, as in take_old, so an extra member doesn't make the file
// invalid.
bool take_credential(Db_Saved_Credential &row, std::string_view key, const json5::Json5_Value &v) {
  std::string *text = key == "name" ? &row.name : key == "type" ? &row.type : key == "scope" ? &row.scope : nullptr;
  return text ? take_string(*text, v) : true;
}

// A missing or unreadable file reads as nothing.
bool read_text(const std::string &path, std::string &text) { return base::read_file(path, text) == 0; }

void add_json_string(std::pmr::string &out, std::string_view s) { keymap::write_json_string(out, s); }

// Writes one of the store's files whole through the atomic save; the alert names it on failure.
bool write_store_file(const std::string &path, std::string_view text, bool &was_invalid, const char *failure) {
  if (was_invalid) {
    std::error_code ec;
    fs::copy_file(path, path + ".invalid", fs::copy_options::overwrite_existing, ec);
    if (!ec)
      std::fprintf(stderr, "orvex: %s was not valid; kept it as %s.invalid\n", path.c_str(), path.c_str());
    // Cleared so that the copy is made only before the first save: a second copy would replace the
    // kept text with what that first save wrote.
    was_invalid = false;
  }
  if (write_config_text(path, text) != text::File_Error::None) {
    if (failure)
      platform::alert(failure, path);
    return false;
  }
  return true;
}

}  // namespace

// Exact, case-sensitive search from the front, so the first of two equal keys wins. The pointer
// leads into the map and is good only until the map grows.
const std::string *find_in(const Ordered_Map &map, std::string_view key) {
  for (const auto &[k, v] : map)
    if (k == key)
      return &v;
  return nullptr;
}

// False for bigquery as well as for duckdb and sqlite; keeps_password still counts those in when
// their path is a URL with a user.
bool is_remote(std::string_view type) { return type == "postgres" || type == "mysql" || type == "snowflake"; }

std::string database_folder() {
  return db_shared.folder.empty() ? join(settings_folder(), "database") : db_shared.folder;
}

std::string queries_dir() { return join(database_folder(), "queries"); }

// Writes the members in a fixed order, with name first. No rows give "[", a line break and "]",
// which read_rows accepts as an empty array.
std::string connections_text(const std::vector<Db_Saved> &rows) {
  std::pmr::string out;
  out += "[";
  for (size_t i = 0; i < rows.size(); i++) {
    const Db_Saved &r = rows[i];
    out += i ? ",\n\t{\n" : "\n\t{\n";
    // The comma goes before each member but the first, so account, warehouse and role can be left
    // out without leaving a stray comma behind.
    auto member = [&](const char *key, bool first) {
      out += first ? "\t\t\"" : ",\n\t\t\"";
      out += key;
      out += "\": ";
    };
    member("name", true), add_json_string(out, r.name);
    member("type", false), add_json_string(out, r.type);
    member("path", false), add_json_string(out, r.path);
    member("read_only", false), out += r.read_only ? "true" : "false";
    member("host", false), add_json_string(out, r.host);
    member("port", false), out += std::to_string(r.port);
    member("database", false), add_json_string(out, r.database);
    member("user", false), add_json_string(out, r.user);
    if (!r.account.empty())
      member("account", false), add_json_string(out, r.account);
    if (!r.warehouse.empty())
      member("warehouse", false), add_json_string(out, r.warehouse);
    if (!r.role.empty())
      member("role", false), add_json_string(out, r.role);
    out += "\n\t}";
  }
  out += "\n]";
  return std::string(out);
}

std::string credentials_text(const std::vector<Db_Saved_Credential> &rows) {
  std::pmr::string out;
  out += "[";
  for (size_t i = 0; i < rows.size(); i++) {
    out += i ? ",\n\t{\n\t\t\"name\": " : "\n\t{\n\t\t\"name\": ";
    add_json_string(out, rows[i].name);
    out += ",\n\t\t\"type\": ";
    add_json_string(out, rows[i].type);
    out += ",\n\t\t\"scope\": ";
    add_json_string(out, rows[i].scope);
    out += "\n\t}";
  }
  out += "\n]";
  return std::string(out);
}

std::string upgrade_text(const Db_Upgrade &upgrade) {
  std::pmr::string out;
  auto map = [&](const char *key, const Ordered_Map &m, bool last) {
    out += "\t\"";
    out += key;
    out += "\": {";
    for (size_t i = 0; i < m.size(); i++) {
      out += i ? ",\n\t\t" : "\n\t\t";
      add_json_string(out, m[i].first);
      out += ": ";
      add_json_string(out, m[i].second);
    }
    // An empty map closes on its own line as {}; only a map with entries needs the line break
    // before the brace.
    out += m.empty() ? "}" : "\n\t}";
    out += last ? "\n" : ",\n";
  };
  out += "{\n";
  map("folders", upgrade.folders, false);
  map("names", upgrade.names, true);
  out += "}";
  return std::string(out);
}

// Replaces each slash and colon, and a dot in first place, with a dash, so the name stays a single
// path component and isn't hidden: ".a/b" becomes "-a-b". Dots further on are kept.
std::string folder_name(std::string_view connection_name) {
  std::string out(connection_name);
  for (size_t i = 0; i < out.size(); i++)
    if (out[i] == '/' || out[i] == ':' || (i == 0 && out[i] == '.'))
      out[i] = '-';
  return out;
}

// Returns the name itself when it is free, else the first free one counting from 2: with "Sales"
// and "sales 2" taken, "sales" becomes "sales 3". The comparison ignores case for ASCII letters
// only. The loop ends because `taken` is finite.
std::string unique_connection_name(const std::vector<std::string> &taken, std::string_view name) {
  auto is_taken = [&](std::string_view candidate) {
    for (const char *r : RESERVED_NAMES)
      if (base::equal_ascii_ignoring_case(candidate, r))
        return true;
    for (const std::string &t : taken)
      if (base::equal_ascii_ignoring_case(candidate, t))
        return true;
    return false;
  };
  if (!is_taken(name))
    return std::string(name);
  for (int n = 2;; n++) {
    std::string candidate = std::string(name) + " " + std::to_string(n);
    if (!is_taken(candidate))
      return candidate;
  }
}

// Saved names plus the names of the databases in the catalogue, so a database attached by hand
// blocks its name too. A connected connection can appear twice, which does no harm to a search.
// The store isn't loaded here.
std::vector<std::string> taken_names() {
  std::vector<std::string> out;
  for (const Db_Connection *c : db_shared.connections) out.push_back(c->saved.name);
  if (db_shared.catalog)
    for (const auto &d : db_shared.catalog->databases) out.emplace_back(d.name);
  return out;
}

// Judged by the last loaded catalogue, not by the connection's session or job, so the answer
// changes only when the catalogue does. Without a catalogue nothing counts as connected.
bool is_connected(const Db_Connection &connection) {
  if (!db_shared.catalog)
    return false;
  for (const auto &d : db_shared.catalog->databases)
    if (base::equal_ascii_ignoring_case(d.name, connection.saved.name))
      return true;
  return false;
}

Db_Connection *db_connection_new(const Db_Saved &record) {
  Db_Connection *c = new Db_Connection;
  c->saved = record;
  // Loads before the push, so the file's rows come first and a later db_save writes them along
  // with the new one. This function doesn't save; that is left to the caller.
  db_store();
  db_shared.connections.push_back(c);
  return c;
}

// Frees the record but leaves the store's list alone, so a caller that goes on using the store has
// to take the pointer out of it. The job is destroyed before the session. Null is accepted.
void db_connection_free(Db_Connection *connection) {
  if (!connection)
    return;
  db::job_destroy(connection->job);
  db::session_destroy(connection->session);
  delete connection;
}

void db_credential_free(Db_Credential *credential) {
  if (!credential)
    return;
  db::job_destroy(credential->job);
  db::session_destroy(credential->session);
  delete credential;
}

bool keeps_password(const Db_Saved &record) {
  return is_remote(record.type) || url_password(record.path).at != std::string_view::npos;
}

std::string attach_path(const Db_Saved &record) {
  std::string path = record.path;
  const Url_Password at = url_password(path);
  // `at` is the position of the @ and `colon` that of the colon before the password; the two are
  // equal when the URL has a user but no password. A path without a user, or with its own
  // password, goes back unchanged.
  if (at.at == std::string_view::npos || at.colon != at.at)
    return path;
  // Without the keyring, or without an item, the URL is tried as it is.
  platform::Keyring_Secret item = platform::keychain_get(platform::DATABASE_SERVICE, record.name);
  if (item.found)
    path.insert(at.at, ":" + item.bytes);
  return path;
}

// Replaces the file with the list in memory, so it must not run before the list is complete: on an
// unloaded store it would write an empty array. That is why db_store calls it after its loop.
void db_save() {
  std::vector<Db_Saved> rows;
  for (Db_Connection *c : db_shared.connections) {
    rows.push_back(c->saved);
    // A URL's password goes to the keyring; the file has the URL without it.
    const Url_Password at = url_password(c->saved.path);
    if (at.at == std::string_view::npos || at.colon == at.at)
      continue;
    std::string password = c->saved.path.substr(at.colon + 1, at.at - at.colon - 1);
    const std::string error = platform::keychain_set(platform::DATABASE_SERVICE, c->saved.name, password);
    platform::zero_secret(password);
    // The file's row loses the password even when the keyring refused it. The record in memory
    // then keeps its full path, so attaching still works in this run and the next db_save tries
    // the keyring again.
    rows.back().path.erase(at.colon, at.at - at.colon);
    if (error.empty()) {
      platform::zero_secret(c->saved.path);
      c->saved.path = rows.back().path;
    } else {
      // Kept for this run only: the next one asks for it again.
      platform::alert("Could not save the password of '" + c->saved.name + "' in the keyring", error);
    }
  }
  std::error_code ec;
  fs::create_directories(database_folder(), ec);
  write_store_file(join(database_folder(), "connections.json"), connections_text(rows), connections_invalid,
                   "Could not save the database connections");
  // Grows even if the write failed, because the list in memory may have changed all the same.
  db_shared.db_generation++;
}

void db_save_credentials() {
  std::vector<Db_Saved_Credential> rows;
  for (const Db_Credential *c : db_shared.credentials) rows.push_back({c->name, c->type, c->scope});
  std::error_code ec;
  fs::create_directories(database_folder(), ec);
  write_store_file(join(database_folder(), "credentials.json"), credentials_text(rows), credentials_invalid,
                   "Could not save the database credentials");
  db_shared.db_generation++;
}

// Adds to the maps without replacing: an entry already present wins over one read here, and values
// that aren't text are skipped. A missing or invalid file leaves the maps as they are.
void read_upgrade() {
  std::string text;
  if (!read_text(join(database_folder(), "upgrade.json"), text))
    return;
  json5::Json5_Document doc = json5::parse(text);
  if (doc.has_errors() || doc.root.kind != json5::Json5_Kind::Object)
    return;
  for (auto [key, map] :
       {std::pair{"folders", &db_shared.upgrade.folders}, std::pair{"names", &db_shared.upgrade.names}}) {
    const json5::Json5_Member *m = json5::find_member(doc.root, key);
    if (!m)
      continue;
    for (const json5::Json5_Member &entry : m->value.members())
      if (entry.value.kind == json5::Json5_Kind::String && !find_in(*map, entry.key))
        map->emplace_back(std::string(entry.key), std::string(entry.value.string()));
  }
}

void write_upgrade() {
  // With nothing converted, no file is created. The folder needs no creating here: a name was
  // mapped from a connections.json found in it, or a script folder was moved inside it.
  if (db_shared.upgrade.folders.empty() && db_shared.upgrade.names.empty())
    return;
  bool never_invalid = false;
  write_store_file(join(database_folder(), "upgrade.json"), upgrade_text(db_shared.upgrade), never_invalid, nullptr);
}

// Moves each folder of "scripts" into the query folder under the name its connection now has, and
// notes old and new name for moved_script_path. It needs upgrade.names complete, hence its place
// after the rows in db_store. Without a "scripts" folder it does nothing, which is the usual case
// once the move is done.
void migrate_scripts() {
  const std::string scripts = join(database_folder(), "scripts");
  std::error_code ec;
  fs::directory_iterator listing(scripts, ec);
  if (ec)
    return;
  const std::string queries = queries_dir();
  fs::create_directories(queries, ec);
  // The listing is copied first, because the renames below take entries out of the folder being
  // listed.
  std::vector<fs::directory_entry> entries(listing, fs::directory_iterator());
  for (const fs::directory_entry &entry : entries) {
    if (!entry.is_directory(ec))
      continue;
    std::string old_name = entry.path().filename().string();
    const std::string *mapped = find_in(db_shared.upgrade.names, old_name);
    std::string target = folder_name(mapped ? *mapped : old_name);
    // Read afresh for each folder, since the previous move may have added a name. Lower case on
    // both sides keeps names apart that differ only in case: with "Sales" present, "sales" moves
    // to "sales 2".
    std::vector<std::string> present;
    for (const fs::directory_entry &q : fs::directory_iterator(queries, ec))
      present.push_back(base::ascii_lower(q.path().filename().string()));
    auto used = [&](const std::string &name) {
      std::string lower = base::ascii_lower(name);
      for (const std::string &p : present)
        if (p == lower)
          return true;
      return false;
    };
    std::string chosen = target;
    for (int n = 2; used(chosen); n++) chosen = target + " " + std::to_string(n);
    std::string to = join(queries, chosen);
    fs::rename(entry.path(), to, ec);
    if (ec) {
      std::fprintf(stderr, "orvex: could not move %s to %s\n", entry.path().c_str(), to.c_str());
      // A folder that could not be moved stays where it is without a new entry in the map. It also
      // keeps "scripts" from being empty, so the next load tries again.
      continue;
    }
    if (std::string *old = const_cast<std::string *>(find_in(db_shared.upgrade.folders, old_name)))
      *old = chosen;
    else
      db_shared.upgrade.folders.emplace_back(old_name, chosen);
  }
  // rmdir removes only an empty directory, so loose files and folders that failed to move are
  // kept.
  if (rmdir(scripts.c_str()) != 0)
    std::fprintf(stderr, "orvex: %s still holds files; left as it is\n", scripts.c_str());
}

void read_credentials() {
  const std::string path = join(database_folder(), "credentials.json");
  std::string text;
  if (!read_text(path, text))
    return;
  std::vector<Db_Saved_Credential> rows;
  if (!read_rows(text, rows, take_credential)) {
    std::fprintf(stderr, "orvex: %s is not valid; ignoring it\n", path.c_str());
    credentials_invalid = true;
    return;
  }
  for (Db_Saved_Credential &row : rows) {
    bool known = false;
    for (const Credential_Kind &k : CREDENTIAL_KINDS) known |= row.type == k.id;
    bool duplicate = false;
    for (const Db_Credential *c : db_shared.credentials)
      duplicate |= base::equal_ascii_ignoring_case(c->name, row.name);
    // Checked against the list as it grows, so the first of two names equal but for case is kept.
    // Skipped rows remain in the file until the next db_save_credentials writes it without them.
    if (row.name.empty() || !known || duplicate)
      continue;
    Db_Credential *c = new Db_Credential;
    c->name = row.name;
    c->type = row.type;
    c->scope = row.scope;
    db_shared.credentials.push_back(c);
  }
}

void db_store() {
  if (db_shared.loaded)
    return;
  // Set before any reading, so a nested call returns at once, and a missing or invalid file isn't
  // read again on every call.
  db_shared.loaded = true;
  read_upgrade();
  const std::string path = join(database_folder(), "connections.json");
  std::string text;
  if (read_text(path, text)) {
    std::vector<Old> rows;
    if (!read_rows(text, rows, take_old)) {
      std::fprintf(stderr, "orvex: %s is not valid; ignoring it\n", path.c_str());
      connections_invalid = true;
    } else {
      std::vector<std::string> taken;
      // Stays true only while the file already says what would be written. Otherwise it is
      // rewritten once after the loop, and the next load finds nothing to convert.
      bool clean = true;
      auto map_id = [](const std::string &id, const std::string &name) {
        if (!id.empty() && !find_in(db_shared.upgrade.names, id))
          db_shared.upgrade.names.emplace_back(id, name);
      };
      for (const Old &row : rows) {
        std::string name = row.name.empty() ? row.id : row.name;
        if (name.empty())
          continue;
        // A duckdb row called memory without a path gets no saved connection. Its id is still
        // mapped, so its scripts move to the query folder "memory". One with a path is kept and
        // becomes "memory 2", as the name is reserved.
        if (base::equal_ascii_ignoring_case(name, "memory") && row.path.empty() &&
            (row.type.empty() || row.type == "duckdb")) {
          clean = false;
          map_id(row.id, "memory");
          continue;
        }
        // Compared only with the rows before it, so the order of the file decides who keeps a
        // name: "Sales" then "sales" load as "Sales" and "sales 2".
        std::string final_name = unique_connection_name(taken, name);
        taken.push_back(final_name);
        map_id(row.id, final_name);
        Db_Saved saved;
        saved.name = final_name;
        saved.type = row.type.empty() ? "duckdb" : row.type;
        saved.path = row.path;
        saved.read_only = row.read_only;
        saved.host = row.host;
        saved.port = row.port;
        saved.database = row.database;
        saved.user = row.user;
        saved.account = row.account;
        saved.warehouse = row.warehouse;
        saved.role = row.role;
        Db_Connection *c = new Db_Connection;
        c->saved = std::move(saved);
        db_shared.connections.push_back(c);
        const Url_Password at = url_password(row.path);
        // An old id, a changed name, a missing type or a password inside the URL each call for a
        // rewrite; for the last, db_save also moves the password to the keyring.
        if (!row.id.empty() || final_name != row.name || row.type.empty() || at.colon != at.at)
          clean = false;
      }
      if (!clean)
        db_save();
    }
  }
  migrate_scripts();
  write_upgrade();
  read_credentials();
}

std::string moved_script_path(std::string_view path) {
  // The closing slash keeps a sibling such as "scripts_old" from matching. With no database folder
  // the string is just "/", which the size test turns away.
  const std::string scripts = join(database_folder(), "scripts") + "/";
  if (scripts.size() < 2 || path.substr(0, scripts.size()) != scripts)
    return "";
  std::string_view rest = path.substr(scripts.size());
  size_t slash = rest.find('/');
  // A file lying directly in "scripts" belongs to no connection's folder and was not moved.
  if (slash == std::string_view::npos || slash == 0)
    return "";
  db_store();
  const std::string *folder = find_in(db_shared.upgrade.folders, rest.substr(0, slash));
  if (!folder)
    return "";
  // `rest` from the slash on is kept as it was: with c1 mapped to "Sales", scripts/c1/a/b.sql
  // becomes queries/Sales/a/b.sql.
  return join(queries_dir(), *folder) + std::string(rest.substr(slash));
}

// Overwrites the values before the map frees them. Having a destructor, the struct gets no
// implicit move; a copy owns its own values and clears them itself.
Credential_Values::~Credential_Values() {
  for (auto &[k, v] : keys) platform::zero_secret(v);
}

// Gives either the keys or an error, not both. A keyring that could not be read is told apart from
// one without the item, as the two need different messages.
Credential_Values credential_values(std::string_view credential_name) {
  Credential_Values out;
  platform::Keyring_Secret item = platform::keychain_get(platform::CREDENTIALS_SERVICE, credential_name);
  if (!item.error.empty()) {
    out.error = "Could not read its keys from the keyring: " + item.error;
    return out;
  }
  if (!item.found) {
    out.error = "Its keys aren't in the keyring.";
    return out;
  }
  json5::Json5_Document doc = json5::parse(item.bytes);
  bool valid = !doc.has_errors() && doc.root.kind == json5::Json5_Kind::Object;
  for (const json5::Json5_Member &m : doc.root.members()) {
    if (m.value.kind != json5::Json5_Kind::String) {
      valid = false;
      break;
    }
    out.keys[std::string(m.key)] = std::string(m.value.string());
  }
  if (!valid) {
    // Values read before the bad member are wiped and dropped: {"KEY_ID": "a", "SECRET": 5} yields
    // no keys at all, not half a credential.
    for (auto &[k, v] : out.keys) platform::zero_secret(v);
    out.keys.clear();
    out.error = "Its keys in the keyring aren't valid.";
  }
  return out;
}

// Frees the records and their sessions before the engine goes. The fresh store has `loaded` false,
// so a later db_store() reads the files again, and its generation starts over at 0.
void db_store_destroy() {
  for (Db_Connection *c : db_shared.connections) db_connection_free(c);
  for (Db_Credential *c : db_shared.credentials) db_credential_free(c);
  db_engine_destroy();
  std::string folder = std::move(db_shared.folder);
  db_shared = Db_Store();
  db_shared.folder = std::move(folder);  // kept: a test's folder outlives one load
  connections_invalid = credentials_invalid = false;
}

}  // namespace app
