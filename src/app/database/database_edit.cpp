/*
 * Changes saved connections, credentials and query scripts, and keeps the places that know them in
 * step: the engine, the keyring, the saved lists and the queries folder. A connection's name ties
 * these together, since its database, its password and its scripts folder are all found by it.
 * Steps that can fail mostly come before the lists are changed and written, so an error leaves the
 * saved record as it was. Removing or renaming drops a pending attach job before the database is
 * detached. Functions that return text return an empty one on success.
 */
#include "app/database/database_edit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory_resource>

#include "app/database/connection_string.h"
#include "app/database/database_attach.h"
#include "app/database/database_tree.h"
#include "app/database/sql_tab.h"
#include "app/documents/open.h"
#include "app/project/moves.h"
#include "app/project/sidebar.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "base/ascii.h"
#include "base/utf8.h"
#include "db/catalog.h"
#include "db/db.h"
#include "db/quote.h"
#include "keymap/keybindings_file.h"
#include "platform/dialogs.h"
#include "platform/keyring.h"

namespace app {

namespace {

namespace fs = std::filesystem;

std::string joined_path(const std::string &folder, std::string_view name) { return (fs::path(folder) / name).string(); }

// Looks through the tabs of all windows, because a statement started in another window blocks a
// rename just as well.
bool running_on(std::string_view name) {
  for (App_Window *w : shared.windows) {
    if (!w->workspace.root)
      continue;
    for (Split_Node *leaf : leaves(w->workspace))
      for (Tab *tab : leaf->group->tabs)
        if (tab->sql && tab->sql->job && base::equal_ascii_ignoring_case(tab->sql->connection, name))
          return true;
  }
  return false;
}

// The entry of "queries" whose name equals `name` ignoring case, other than `except`; empty for none.
std::string folder_in_queries(std::string_view name, std::string_view except = {}) {
  // With the error code, a queries folder that doesn't exist gives an empty listing, and so the
  // result "no such folder", instead of an exception.
  std::error_code ec;
  for (const fs::directory_entry &e : fs::directory_iterator(queries_dir(), ec)) {
    std::string entry = e.path().filename().string();
    // `except` is compared exactly, so it must be spelled as on disk. db_rename passes the name an
    // earlier search returned.
    if (entry != except && base::equal_ascii_ignoring_case(entry, name))
      return entry;
  }
  return "";
}

// Steps over whole sequences, so a two-byte letter moves the index by 2. A length of 0 marks bytes
// that aren't UTF-8; an empty text is valid.
bool valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    int n = base::utf8_sequence_length(s, i);
    if (n == 0)
      return false;
    i += size_t(n);
  }
  return true;
}

void zero_pmr(std::pmr::string &s) {
  std::fill(s.begin(), s.end(), '\0');
  s.clear();
}

}  // namespace

// The record is written before the attach is started, so it is kept whatever the outcome of the
// attach.
void db_add(const Db_Saved &record) {
  Db_Connection *c = db_connection_new(record);
  db_save();
  db_open();
  db_attach(c);
}

// Only records the settings and drops the old error; it doesn't touch the engine. Without an
// existing connection a new one is made.
void db_save_remote(const Db_Saved &record, Db_Connection *existing) {
  Db_Connection *c = existing ? existing : db_connection_new(record);
  c->saved = record;
  c->error.clear();
  db_save();
}

// The new settings are already attached when this runs, so a keyring failure is only reported and
// the settings are still saved. An empty password means unchanged and leaves the keyring item
// alone.
void db_form_saved(Db_Connection *c, const Db_Saved &record, std::string_view typed_password) {
  if (!typed_password.empty()) {
    const std::string kept = platform::keychain_set(platform::DATABASE_SERVICE, c->saved.name, typed_password);
    if (!kept.empty())
      platform::alert("Could not save the password in the keyring", kept);
  }
  db_save_remote(record, c);
}

std::string db_adopt_attached(const Db_Saved &record, std::string_view password) {
  if (!password.empty()) {
    std::string error = platform::keychain_set(platform::DATABASE_SERVICE, record.name, password);
    if (!error.empty()) {
      // The database is already attached here. If its password can't be kept, the attach is
      // undone, so that no connection is saved that could not be opened again later.
      db_detach(record.name);
      return "Could not save its password in the keyring: " + error;
    }
  }
  db_connection_new(record);
  db_save();
  db_load_catalog();
  return "";
}

// Turns a database that a query attached into a saved connection, using what the last loaded
// catalogue says about it. Without a catalogue or a matching entry it returns false and shows
// nothing.
bool db_keep(std::string_view database_name) {
  const db::Catalog *catalog = db_shared.catalog;
  if (!catalog)
    return false;
  const db::Catalog_Database *entry = nullptr;
  for (const db::Catalog_Database &d : catalog->databases)
    if (base::equal_ascii_ignoring_case(d.name, database_name)) {
      entry = &d;
      break;
    }
  if (!entry)
    return false;
  Db_Saved record;
  record.name = std::string(entry->name);
  record.type = std::string(entry->type);
  record.read_only = entry->read_only;
  const std::string title = "Could not keep '" + record.name + "'";
  if (record.type == "duckdb" || record.type == "sqlite") {
    record.path = std::string(entry->path);
  } else if (is_remote(record.type)) {
    // The path of a remote database is its connection text, the only source here for host, user
    // and the rest. When it is empty there is nothing to build a record from.
    if (entry->path.empty()) {
      platform::alert(title, "It was attached through a secret; add it with Attach Database instead.");
      return false;
    }
    Connection_Fields f = parse_connection_string(entry->path);
    record.host = f.host;
    record.port = f.port;
    record.database = f.database;
    record.user = f.user;
    record.account = f.account;
    record.warehouse = f.warehouse;
    record.role = f.role;
    // The password goes to the keyring and not into the record. This happens before the connection
    // is created, so a failure leaves nothing behind in the saved list.
    if (!f.password.empty()) {
      std::string error = platform::keychain_set(platform::DATABASE_SERVICE, record.name, f.password);
      if (!error.empty()) {
        platform::alert(title, "Could not save its password in the keyring: " + error);
        return false;
      }
    }
  } else {
    platform::alert(title, "A " + record.type + " database can't be kept as a connection.");
    return false;
  }
  db_connection_new(record);
  db_save();
  return true;
}

// Runs in three stages: checks that change nothing, then the keyring and the scripts folder, which
// can fail and end the rename, and last the engine and the saved record. The old name stays in
// force until the final stage.
void db_rename(Db_Connection *c, std::string_view new_name_view) {
  const std::string old_name = c->saved.name, new_name(new_name_view);
  if (new_name == old_name)
    return;
  const std::string title = "Could not rename '" + old_name + "'";
  if (running_on(old_name)) {
    platform::alert(title, "A query is running on it.");
    return;
  }
  std::vector<std::string> taken;
  // The connection's own name is left out, ignoring case, so a change of case alone, such as
  // "sales" to "Sales", isn't refused as taken.
  for (std::string &t : taken_names())
    if (!base::equal_ascii_ignoring_case(t, old_name))
      taken.push_back(std::move(t));
  // unique_connection_name gives back the same name only when it is free, so a different answer
  // means the name is taken.
  if (unique_connection_name(taken, new_name) != new_name) {
    platform::alert(title, "'" + new_name + "' is taken by another database.");
    return;
  }
  const std::string new_folder = folder_name(new_name);
  // The folder as it is spelled on disk, or empty when the connection has no scripts yet; the move
  // below is then skipped.
  const std::string old_folder = folder_in_queries(folder_name(old_name));
  if (std::string clash = folder_in_queries(new_folder, old_folder); !clash.empty()) {
    platform::alert(title, "Saved Queries already has a folder named '" + clash + "'.");
    return;
  }
  const bool remote = keeps_password(c->saved);
  if (remote) {
    std::string error = platform::keychain_rename(old_name, new_name);
    if (!error.empty()) {
      platform::alert(title, "Could not move its password in the keyring: " + error);
      return;
    }
  }
  if (!old_folder.empty() && old_folder != new_folder) {
    const std::string from = joined_path(queries_dir(), old_folder), to = joined_path(queries_dir(), new_folder);
    std::error_code ec;
    // A refusal by moves_settle is turned into an error code, so that it takes the same way back
    // as a failed rename.
    if (moves_settle(from))
      fs::rename(from, to, ec);
    else
      ec = std::make_error_code(std::errc::device_or_resource_busy);
    if (ec) {
      // The password goes back under the name the connection keeps, or the next attach has none.
      if (remote)
        platform::keychain_rename(new_name, old_name);
      platform::alert(title, from);
      return;
    }
    follow_moved(from, to);
    db_shared.db_generation++;
  }
  // Must be read before the job is destroyed: an attach still under way counts as attached, and is
  // started again under the new name.
  const bool attached = is_connected(*c) || c->job;
  db::job_destroy(c->job);
  c->job = nullptr;
  // The tabs leave first, so their statements have stopped by the time the database is detached.
  if (tabs_leave)
    tabs_leave(old_name, new_name);
  if (attached)
    detach_now(old_name);
  c->saved.name = new_name;
  db_save();
  if (attached)
    db_attach(c, true);
}

std::string db_set_credential(std::string_view name, std::string_view type, std::string_view scope,
                              const std::map<std::string, std::string> &keys) {
  // The engine goes first: a secret it rejects doesn't reach the keyring or the saved list.
  std::string error = exec_now({credential_sql(name, type, scope, keys)});
  if (!error.empty())
    return error;
  return db_store_credential(name, type, scope, keys);
}

std::string db_store_credential(std::string_view name, std::string_view type, std::string_view scope,
                                const std::map<std::string, std::string> &keys) {
  std::pmr::string json = "{";
  bool valid = true;
  for (const auto &[k, v] : keys) {
    valid &= valid_utf8(k) && valid_utf8(v);
    // A size above 1 means a pair already follows the opening brace, so the first pair gets no
    // comma before it.
    if (json.size() > 1)
      json += ",";
    keymap::write_json_string(json, k);
    json += ":";
    keymap::write_json_string(json, v);
  }
  json += "}";
  // Bytes that aren't UTF-8 can't stand in JSON text, so nothing is stored if a single name or
  // value has them.
  if (!valid) {
    zero_pmr(json);
    return "Could not encode its keys.";
  }
  db_store();
  Db_Credential *found = nullptr;
  for (Db_Credential *c : db_shared.credentials)
    if (base::equal_ascii_ignoring_case(c->name, name))
      found = c;
  // An existing credential keeps its name, so its keys stay under the account it is read from.
  std::string error = platform::keychain_set(platform::CREDENTIALS_SERVICE,
                                             found ? std::string_view(found->name) : name, std::string_view(json));
  zero_pmr(json);
  // Returns before the list is touched, so a new credential isn't listed without its keys.
  if (!error.empty())
    return "Could not save its keys in the keyring: " + error;
  if (!found) {
    found = new Db_Credential;
    found->name = std::string(name);
    found->type = std::string(type);
    db_shared.credentials.push_back(found);
  }
  found->scope = std::string(scope);
  found->error.clear();
  db_save_credentials();
  return "";
}

// The pending attach is dropped before the detach, or it could attach the database again
// afterwards. The name is read from the connection up to the free, after which the caller's
// pointer is invalid. The scripts folder stays on disk.
void db_remove_connection(Db_Connection *c) {
  db::job_destroy(c->job);
  c->job = nullptr;
  db_detach(c->saved.name);
  if (keeps_password(c->saved))
    platform::keychain_delete(platform::DATABASE_SERVICE, c->saved.name);
  auto &list = db_shared.connections;
  list.erase(std::remove(list.begin(), list.end(), c), list.end());
  db_connection_free(c);
  db_save();
}

void db_remove_credential(Db_Credential *c) {
  db::job_destroy(c->job);
  c->job = nullptr;
  // IF EXISTS covers a credential whose secret was never created. The name is quoted because it
  // may hold spaces or quotes.
  exec_now({"DROP TEMPORARY SECRET IF EXISTS " + std::string(db::quote_ident(c->name))});
  platform::keychain_delete(platform::CREDENTIALS_SERVICE, c->name);
  auto &list = db_shared.credentials;
  list.erase(std::remove(list.begin(), list.end(), c), list.end());
  db_credential_free(c);
  db_save_credentials();
}

std::string db_new_script(App_Window *w, std::string_view connection_name) {
  const std::string folder = joined_path(queries_dir(), folder_name(connection_name));
  // A failure here isn't reported at once: opening the file below then fails too and shows the
  // alert.
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::vector<std::string> names;
  for (const std::string &s : db_scripts(folder).scripts) names.push_back(fs::path(s).filename().string());
  auto used = [&](const std::string &name) { return std::find(names.begin(), names.end(), name) != names.end(); };
  // A file that appears between the listing and the creation is never emptied: creation is
  // exclusive, and a name found taken then moves on to the next one.
  std::string path;
  for (int n = 1;; n++) {
    // The first name has no number. With script.sql and script_2.sql in the folder, n reaches 3
    // and the new file is script_3.sql.
    std::string name = n == 1 ? "script.sql" : "script_" + std::to_string(n) + ".sql";
    if (used(name))
      continue;
    path = joined_path(folder, name);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      break;
    }
    // Only "already exists" is worth another name. Any other error, such as a missing folder,
    // would repeat for each name; the limit ends the search.
    if (errno != EEXIST || n > 100000) {
      platform::alert("Could not create the script", path);
      return "";
    }
  }
  db_shared.db_generation++;
  open_script(w, path);
  return path;
}

bool open_script(App_Window *w, std::string_view path, bool preview) {
  if (!open_text(w, path, preview, {}))
    return false;
  Tab *tab = active_tab(w);
  if (!tab)
    return true;
  std::string name = query_database(path);
  // While the text is still loading, the name is left with the load. Afterwards the tab is bound
  // only if it has no connection yet, so one chosen earlier for the open tab is kept.
  if (tab->loading)
    tab->loading->connection = name;
  else if (!tab->sql || tab->sql->connection.empty())
    sql_bind(tab, name);
  return true;
}

// The key is a row key of the tree, such as "c/Sales" for a saved connection. The sidebar is shown
// first, as it may be hidden or on another view.
void db_reveal(App_Window *w, std::string_view key) {
  w->sidebar_visible = true;
  select_view(w, Sidebar_View::Database);
  Db_Tree &tree = db_tree(w);
  set_expanded(tree, key, true);
  select_key(tree, key);
  tree.reveal = true;
}

}  // namespace app
