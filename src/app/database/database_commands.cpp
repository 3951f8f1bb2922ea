/*
 * Fills the shared command table with the handlers of the database sidebar, and holds the dialogs
 * they open. A handler finds the tree's selected row when it runs, checks that its kind fits, and
 * otherwise returns without a message. The two forms share one pattern: show the fields, check
 * them, try the settings on the engine, and save only what the engine accepted. A failed step puts
 * its reason in the form's text and shows the same fields again. Since dialogs are modal, pointers
 * to connections and credentials are looked up again in the shared lists once a dialog closes.
 */
#include "app/database/database_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/commands/command_groups.h"
#include "app/commands/commands.h"
#include "app/commands/editor_commands.h"
#include "app/database/add_database.h"
#include "app/database/database_attach.h"
#include "app/database/database_edit.h"
#include "app/database/database_store.h"
#include "app/database/database_tree.h"
#include "app/database/database_tree_view.h"
#include "app/database/database_view.h"
#include "app/menus/context_menus.h"
#include "app/menus/menu_state.h"
#include "app/menus/menus.h"
#include "app/project/moves.h"
#include "app/project/sidebar.h"
#include "app/shell/window.h"
#include "base/ascii.h"
#include "db/db.h"
#include "platform/dialogs.h"
#include "platform/keyring.h"
#include "platform/reveal.h"
#include "project/trash.h"

namespace app {

namespace {

using K = Db_Row_Kind;

// Overwrites the characters before clearing, because clear() only sets the length to zero and
// would leave the old text in the buffer.
void zero(std::string &s) {
  std::fill(s.begin(), s.end(), '\0');
  s.clear();
}

void zero_fields(std::vector<platform::Form_Field> &fields) {
  for (platform::Form_Field &f : fields) zero(f.value);
}

// Only the values are overwritten; the map's own keys are parameter names, not secrets.
void zero_keys(std::map<std::string, std::string> &keys) {
  for (auto &[k, v] : keys) zero(v);
  keys.clear();
}

void to_clipboard(App_Window *w, std::string_view text) {
  editor::Clipboard c = clipboard_of(w);
  if (c.set)
    c.set(c.data, text);
}

// Null for an id that CREDENTIAL_KINDS doesn't list, so callers test the result before they open a
// form.
const Credential_Kind *kind_of(std::string_view id) {
  for (const Credential_Kind &k : CREDENTIAL_KINDS)
    if (id == k.id)
      return &k;
  return nullptr;
}

// Limits editing to the two types that remote_form is built for: its default port is a choice
// between these two. A null connection gives false, so callers need no test of their own.
bool remote_kind(const Db_Connection *c) { return c && (c->saved.type == "postgres" || c->saved.type == "mysql"); }

// Compares addresses only and doesn't read through the pointer, so it can be asked about a
// connection that was freed while a dialog was open.
bool still_saved(const Db_Connection *c) {
  return std::find(db_shared.connections.begin(), db_shared.connections.end(), c) != db_shared.connections.end();
}

bool still_saved(const Db_Credential *c) {
  return std::find(db_shared.credentials.begin(), db_shared.credentials.end(), c) != db_shared.credentials.end();
}

// "0x1F", "017" and "42" as the C library reads them, the whole text and nothing else.
bool parse_port(const std::string &text, int64_t &port) {
  // Without this test an empty text would pass as port 0: strtoll reads nothing, leaves errno
  // alone, and puts `end` at the start, which is also the end of the text.
  if (text.empty())
    return false;
  // strtoll sets errno on overflow but doesn't reset it on success, so an old error would
  // otherwise reject a good number.
  errno = 0;
  char *end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 0);
  // `end` is where reading stopped. For "54x" it points at the x, not at the end of the text, so
  // the text is refused.
  if (errno != 0 || end != text.c_str() + text.size())
    return false;
  // The port is written before the range test: "70000" stores 70000 and returns false. Callers
  // must drop the value when the result is false.
  port = v;
  return v >= 0 && v <= 65535;
}

void trash(App_Window *w, const Db_Row &row) {
  const bool folder = row.kind == K::Folder;
  // Copied before the dialog opens, so the move and the alert after it don't depend on text the
  // row refers to.
  const std::string label(row.label), path(row.path);
  const std::string message = "Are you sure you want to delete '" + label + (folder ? "' and its contents?" : "'?");
  if (!platform::confirm_destructive(
          message, folder ? "You can restore this folder from the Trash." : "You can restore this file from the Trash.",
          "Move to Trash", false))
    return;
  const char *home = std::getenv("HOME"), *data_home = std::getenv("XDG_DATA_HOME");
  // The test stops at the first failure: if moves_settle refuses the path, trash_path isn't called
  // and the alert is shown. An unset HOME or XDG_DATA_HOME is passed on as empty text, since a
  // null pointer can't become a string.
  if (!moves_settle(path) ||
      project::trash_path(path, home ? home : "", data_home ? data_home : "") != project::Op_Error::None)
    platform::alert("Could not move to Trash", label);
  db_shared.db_generation++;
  (void)w;
}

void reveal(std::string_view path) {
  if (!path.empty())
    platform::reveal_item(path);
}

// Builds a popup with one row per credential kind. The row's tag leads to an action that runs
// database.newCredential with the kind's id as its argument, and that command turns the id back
// into a kind with kind_of. The slot's old actions are cleared first, so they don't pile up with
// each popup.
void add_credential(App_Window *w) {
  Menu_State &state = menu_state_of(w);
  menu_actions_clear(state, SLOT_DATABASE);
  std::vector<platform::Menu_Row> rows;
  for (const Credential_Kind &k : CREDENTIAL_KINDS) {
    Menu_Action action;
    action.command = "database.newCredential";
    action.argument = k.id;
    platform::Menu_Row row;
    row.title = std::string(k.title) + "…";
    row.tag = add_action(state, SLOT_DATABASE, std::move(action));
    rows.push_back(std::move(row));
  }
  popup_menu(w, rows);
}

// Retries only the connections whose last attempt left an error, then reloads the catalogue for
// the rest.
void refresh(App_Window *) {
  db_open();
  db_store();
  for (Db_Connection *c : db_shared.connections)
    if (!c->error.empty())
      db_attach(c);
  db_load_catalog();
}

void copy_path(App_Window *w) {
  const Db_Row *row = selected_row(w);
  if (!row)
    return;
  // Only rows backed by a file or folder have a path to copy. A connection with an empty path
  // leaves the clipboard as it was.
  if (row->kind == K::Folder || row->kind == K::Script)
    to_clipboard(w, row->path);
  else if (row->kind == K::Connection && row->connection && !row->connection->saved.path.empty())
    to_clipboard(w, row->connection->saved.path);
}

void reveal_selected(App_Window *w) {
  const Db_Row *row = selected_row(w);
  if (!row)
    return;
  if (row->kind == K::Folder || row->kind == K::Script) {
    reveal(row->path);
  } else if (row->kind == K::Query_Root) {
    // The queries folder may not exist yet, so it is made before it is revealed. The error code
    // overload keeps a failure from throwing.
    std::error_code ec;
    std::filesystem::create_directories(std::string(row->path), ec);
    reveal(row->path);
  } else if (row->kind == K::Connection && row->connection) {
    reveal(row->connection->saved.path);
  }
}

void open_selected(App_Window *w) {
  Db_Row *row = selected_row(w);
  if (!row || row->kind == K::Credential || row->kind == K::Message)
    return;
  // A table and a script have an action of their own; the remaining kinds are expanded or
  // collapsed.
  if (row->kind == K::Table)
    select_top(w, *row);
  else if (row->kind == K::Script)
    open_script(w, row->path);
  else
    toggle(db_tree(w), *row);
}

}  // namespace

Db_Row *selected_row(App_Window *w) {
  Db_Tree &tree = db_tree(w);
  if (tree.selected.empty())
    return nullptr;
  // "q" is answered here with the tree's own queries_root and isn't passed to find_row.
  if (tree.selected == "q")
    return &tree.queries_root;
  return find_row(tree, tree.selected);
}

bool credential_form(const Credential_Kind &kind, Db_Credential *credential) {
  Credential_Values stored;
  if (credential) {
    stored = credential_values(credential->name);
    // This one error raises no alert, because the form that follows is where the missing keys can
    // be typed in again. After any other error the form still opens, but without the values that
    // could not be read.
    if (!stored.error.empty() && stored.error != "Its keys aren't in the keyring.")
      platform::alert("Could not edit '" + credential->name + "'", stored.error);
  }
  std::vector<platform::Form_Field> fields;
  if (!credential)
    fields.push_back({"Name", platform::Form_Text, kind.id});
  // The positions depend on whether the name field is there. A new credential has its scope at 1
  // and its keys from 2; an existing one, whose name can't be changed here, has them at 0 and from
  // 1.
  const size_t scope_field = fields.size();
  fields.push_back({"Scope", platform::Form_Text, credential ? credential->scope : "", "every URL of its kind"});
  const size_t first_key = fields.size();
  for (const Credential_Key &k : kind.keys) {
    platform::Form_Field f{k.label, k.secret ? platform::Form_Secure : platform::Form_Text};
    if (!k.required)
      f.placeholder = "optional";
    auto it = stored.keys.find(k.parameter);
    if (it != stored.keys.end()) {
      // A stored secret isn't put into the form, only announced by this placeholder, which
      // replaces "optional". Other stored values are filled in for editing.
      if (k.secret && !it->second.empty())
        f.placeholder = "unchanged";
      else if (!k.secret)
        f.value = it->second;
    }
    fields.push_back(std::move(f));
  }
  const std::string title =
      credential ? "Edit '" + credential->name + "'" : "Add a " + std::string(kind.title) + " Credential";
  std::string informative = "Its keys are kept in the keyring, and every query can use them.";
  for (;;) {
    if (!platform::form(title, informative, "Save", fields)) {
      zero_fields(fields);
      return false;
    }
    // The credential may have been removed while the form was open, and the next line reads its
    // name.
    if (credential && !still_saved(credential)) {
      zero_fields(fields);
      return false;
    }
    const std::string name = credential ? credential->name : std::string(base::trim_ascii_space(fields[0].value));
    const std::string scope = std::string(base::trim_ascii_space(fields[scope_field].value));
    std::map<std::string, std::string> keys;
    for (size_t i = 0; i < kind.keys.size(); i++) {
      const Credential_Key &k = kind.keys[i];
      // A secret is taken exactly as typed, since spaces may belong to it; other values are
      // trimmed.
      std::string value =
          k.secret ? fields[first_key + i].value : std::string(base::trim_ascii_space(fields[first_key + i].value));
      // A blank secret field means "keep the stored one", not "remove it". This must run before
      // the required keys are checked, or editing only the scope would ask for every secret again.
      if (k.secret && value.empty())
        if (auto it = stored.keys.find(k.parameter); it != stored.keys.end())
          value = it->second;
      if (!value.empty())
        keys[k.parameter] = std::move(value);
      else
        zero(value);
    }
    informative.clear();
    // The checks form a chain: each runs only while `informative` is still empty, so the first
    // problem is the one shown. The save is the last link, so an empty text after it means the
    // credential was saved.
    if (name.empty())
      informative = "It needs a name.";
    if (informative.empty() && !credential)
      for (const Db_Credential *c : db_shared.credentials)
        if (base::equal_ascii_ignoring_case(c->name, name)) {
          informative = "There is already a credential named '" + name + "'.";
          break;
        }
    if (informative.empty())
      for (const Credential_Key &k : kind.keys)
        if (k.required && !keys.count(k.parameter)) {
          informative = "It needs a " + base::ascii_lower(k.label) + ".";
          break;
        }
    if (informative.empty())
      informative = db_set_credential(name, kind.id, scope, keys);
    // Done on success and failure alike, as the next round builds the map again from the fields.
    zero_keys(keys);
    if (informative.empty()) {
      zero_fields(fields);
      return true;
    }
  }
}

// Releases the database before the form opens, then uses the attach itself as the test of the new
// settings. The order matters: the pending attach is dropped, the tabs stop their statements, and
// only then is the database detached. Leaving the form by Cancel attaches the old settings again.
void remote_form(Db_Connection *c) {
  const std::string name = c->saved.name;
  db::job_destroy(c->job);
  c->job = nullptr;
  // The old and new names are the same: the tabs stay bound to this connection and only have their
  // running statements stopped. The hook is null until the SQL tab sets it.
  if (tabs_leave)
    tabs_leave(name, name);
  detach_now(name);
  const Db_Saved &s = c->saved;
  // A saved port of 0 or less counts as not set, so the form shows the server's usual port, 5432
  // or 3306.
  const int64_t port = s.port > 0 ? s.port : s.type == "postgres" ? 5432 : 3306;
  std::vector<platform::Form_Field> fields = {
      {"Host", platform::Form_Text, s.host},
      {"Port", platform::Form_Text, std::to_string(port)},
      {"Database", platform::Form_Text, s.database},
      {"User", platform::Form_Text, s.user},
      {"Password", platform::Form_Secure, "", "unchanged"},
      {"Read-only", platform::Form_Check_Box, "", "", s.read_only},
  };
  const std::string title = "Edit '" + name + "'";
  std::string informative = "Its password is kept in the keyring.";
  for (;;) {
    if (!platform::form(title, informative, "Save", fields)) {
      zero_fields(fields);
      // The old settings are still in c->saved. The attach skips the catalogue, which may still
      // list the database detached above and would make db_attach do nothing.
      if (still_saved(c))
        db_attach(c, true);
      return;
    }
    if (!still_saved(c)) {
      zero_fields(fields);
      return;
    }
    // Edits go into a copy, so a failed attempt leaves c->saved as it was for a later Cancel.
    Db_Saved record = c->saved;
    record.host = std::string(base::trim_ascii_space(fields[0].value));
    record.database = std::string(base::trim_ascii_space(fields[2].value));
    record.user = std::string(base::trim_ascii_space(fields[3].value));
    record.read_only = fields[5].checked;
    if (!parse_port(std::string(base::trim_ascii_space(fields[1].value)), record.port)) {
      informative = "The port must be a number from 0 to 65535.";
      continue;
    }
    if (record.host.empty() || record.database.empty()) {
      informative = "It needs a host and a database.";
      continue;
    }
    std::string password = fields[4].value;
    const bool typed = !password.empty();
    // A blank password means unchanged, so the attach needs the one in the keyring. A read error
    // returns to the form, but an item that simply isn't there lets the attach go on with an empty
    // password.
    if (!typed) {
      platform::Keyring_Secret item = platform::keychain_get(platform::DATABASE_SERVICE, name);
      if (!item.error.empty()) {
        informative = "Could not read its password from the keyring: " + item.error;
        continue;
      }
      if (item.found)
        password = item.bytes;
    }
    std::string error;
    std::vector<std::string> statements = attach_sql(record, password, &error);
    zero(password);
    if (error.empty())
      error = exec_now(statements);
    // The attach statements were built with the password, so their text is wiped as well.
    for (std::string &st : statements) zero(st);
    db_load_catalog();
    if (!error.empty()) {
      // The engine's message may quote the connection text with its password, so it is redacted
      // before it is shown.
      informative = redact_secrets(error);
      continue;
    }
    // The typed field is passed rather than the password used above: when it is empty the keyring
    // isn't written. It has to be read before zero_fields wipes it.
    db_form_saved(c, record, fields[4].value);
    zero_fields(fields);
    return;
  }
}

void db_delete(App_Window *w) {
  Db_Row *found = selected_row(w);
  if (!found)
    return;
  // The row is copied because a dialog comes before its last use, and the tree may change
  // meanwhile.
  const Db_Row row = *found;
  if (row.kind == K::Script || row.kind == K::Folder) {
    trash(w, row);
  } else if (row.kind == K::Credential && row.credential) {
    Db_Credential *c = row.credential;
    if (platform::confirm_destructive("Remove the credential '" + c->name + "'?",
                                      "Its keys are deleted from the keyring.", "Remove", false) &&
        still_saved(c))
      db_remove_credential(c);
  } else if (row.kind == K::Connection && row.connection) {
    Db_Connection *c = row.connection;
    const char *informative =
        c->saved.path.empty() ? "Its in-memory data is lost." : "Its database file is left as it is.";
    // The order of the two tests matters: still_saved has to be asked after the dialog has closed,
    // since the connection may have gone while it was open.
    if (platform::confirm_destructive("Remove the connection '" + c->saved.name + "'?", informative, "Remove", false) &&
        still_saved(c))
      db_remove_connection(c);
  }
}

void register_database_commands() {
  commands["workbench.view.database"] = [](App_Window *w) {
    w->sidebar_visible = true;
    select_view(w, Sidebar_View::Database);
    w->focus = Focus::Sidebar;
  };
  commands["database.addDatabase"] = add_database_show;
  commands["database.addCredential"] = add_credential;
  commands["database.newCredential"] = [](App_Window *w) {
    const Credential_Kind *kind = kind_of(w->menu_argument);
    if (kind && credential_form(*kind, nullptr))
      set_expanded(db_tree(w), "k", true);
  };
  commands["database.editCredential"] = [](App_Window *w) {
    const Db_Row *row = selected_row(w);
    if (!row || row->kind != K::Credential || !row->credential)
      return;
    if (const Credential_Kind *kind = kind_of(row->credential->type))
      credential_form(*kind, row->credential);
  };
  commands["database.editConnection"] = [](App_Window *w) {
    const Db_Row *row = selected_row(w);
    if (row && row->kind == K::Connection && remote_kind(row->connection))
      remote_form(row->connection);
  };
  commands["database.refresh"] = refresh;
  commands["database.collapseAll"] = [](App_Window *w) { collapse_pane(db_tree(w), Db_Pane::Databases); };
  commands["database.collapseQueries"] = [](App_Window *w) { collapse_pane(db_tree(w), Db_Pane::Queries); };
  commands["database.refreshQueries"] = [](App_Window *w) { db_tree(w).dirty = true; };
  commands["database.disconnect"] = [](App_Window *w) {
    const Db_Row *row = selected_row(w);
    if (row && (row->kind == K::Connection || (row->kind == K::Attached && row->detachable)))
      db_detach(std::string(row->database));
  };
  commands["database.keepConnection"] = [](App_Window *w) {
    const Db_Row *row = selected_row(w);
    if (!row || row->kind != K::Attached || !row->detachable)
      return;
    // The name is copied first, as db_keep changes the saved connections while the row is still
    // needed for the search below.
    const std::string name(row->database);
    if (!db_keep(name))
      return;
    Db_Tree &tree = db_tree(w);
    for (const Db_Connection *c : db_shared.connections)
      if (base::equal_ascii_ignoring_case(c->saved.name, name)) {
        // The tree key uses the saved spelling, which db_keep took from the catalogue: a database
        // named Sales is selected as "c/Sales", even if the row spelled it differently.
        select_key(tree, "c/" + c->saved.name);
        tree.reveal = true;
      }
  };
  // newScript and newFolder start the same inline creation in the folder that fits the selection;
  // only the last argument, true for a folder, differs.
  commands["database.newScript"] = [](App_Window *w) {
    auto [folder, key] = query_folder(db_tree(w));
    begin_db_create(w, folder, key, false);
  };
  commands["database.newFolder"] = [](App_Window *w) {
    auto [folder, key] = query_folder(db_tree(w));
    begin_db_create(w, folder, key, true);
  };
  commands["database.openScript"] = [](App_Window *w) {
    const Db_Row *row = selected_row(w);
    if (row && row->kind == K::Script)
      open_script(w, std::string(row->path));
  };
  commands["database.open"] = open_selected;
  commands["database.selectTop"] = [](App_Window *w) {
    const Db_Row *row = selected_row(w);
    if (row && row->kind == K::Table)
      select_top(w, Db_Row(*row));
  };
  commands["database.rename"] = [](App_Window *w) { begin_db_rename(w); };
  commands["database.delete"] = db_delete;
  commands["database.copyName"] = [](App_Window *w) {
    if (const Db_Row *row = selected_row(w))
      to_clipboard(w, row->label);
  };
  commands["database.copyQualifiedName"] = [](App_Window *w) {
    if (const Db_Row *row = selected_row(w))
      to_clipboard(w, qualified_name(*row));
  };
  commands["database.copyPath"] = copy_path;
  commands["database.revealInFinder"] = reveal_selected;
}

}  // namespace app
