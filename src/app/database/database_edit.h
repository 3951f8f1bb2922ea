// Changing the saved database state: adding, keeping, renaming and removing connections, saving
// and removing credentials, new and opened scripts. Each operation keeps four things in step: the
// store's lists and their files, the keyring items named after the records, the engine (what is
// attached, which secrets exist) and the SQL tabs and query folders that name a connection. Main
// thread; those that talk to the engine block until it answers.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/database/database_store.h"

namespace app {

struct App_Window;

// Adds a connection and attaches it.
void db_add(const Db_Saved &record);
// Stores a connection whose attach has already succeeded (its password is stored by the caller):
// a new connection when `existing` is none, else that connection takes the record.
void db_save_remote(const Db_Saved &record, Db_Connection *existing);
// What follows an attach the engine accepted for a new connection: a non-empty password goes to
// the keyring first; when the keyring refuses it, the database is detached again, nothing is saved
// and the message is returned. Otherwise the connection is saved, the catalogue reloaded and the
// answer is empty.
// The connection form's edit of a remote connection, once its attach succeeded: a typed password
// goes to the keyring (a failure is alerted, and the connection kept anyway), and the record
// replaces the connection's.
void db_form_saved(Db_Connection *connection, const Db_Saved &record, std::string_view typed_password);
std::string db_adopt_attached(const Db_Saved &record, std::string_view password);
// Turns a database attached by hand in SQL into a saved connection (an alert says why it could
// not); true when it was kept. Its password, when its connection string has one, goes to the
// keyring; the record keeps host, port, database and user.
bool db_keep(std::string_view database_name);
// Renames a saved connection everywhere: the record, its keyring item, its query folder (open
// documents follow) and the SQL tabs bound to it; an attached connection is attached again under
// the new name. Failures are alerts; what was already moved is moved back.
void db_rename(Db_Connection *connection, std::string_view new_name);
// Creates or updates a saved credential: its secret is created in the engine first, then its keys
// go to the keyring as JSON and the record is saved. The engine's or the keyring's message, or empty.
std::string db_set_credential(std::string_view name, std::string_view type, std::string_view scope,
                              const std::map<std::string, std::string> &keys);
// The steps of db_set_credential after the engine accepted the secret.
std::string db_store_credential(std::string_view name, std::string_view type, std::string_view scope,
                                const std::map<std::string, std::string> &keys);
// Removals, after the user confirmed: the engine forgets it, its keyring item goes, the list and
// its file follow. A connection's query folder and database file are left alone.
void db_remove_connection(Db_Connection *connection);
void db_remove_credential(Db_Credential *credential);

// Creates an empty script ("script.sql", else "script_2.sql", …) in the connection's query folder
// and opens it; its path, empty after the alert that it could not be made.
std::string db_new_script(App_Window *window, std::string_view connection_name);
// Opens a script (as a preview tab when asked) and binds its tab to its folder's connection (a tab
// already bound keeps its binding); false when it could not be opened.
bool open_script(App_Window *window, std::string_view path, bool preview = false);

// Shows a row of the window's Database view: the view is selected and the row of `key` ("c/NAME")
// is expanded, selected and scrolled to.
void db_reveal(App_Window *window, std::string_view key);

}  // namespace app
