/*
 * Turns the script folders, the store's connections and credentials and the last catalogue into
 * two flat lists of rows, and moves the selection through them. A rebuild empties both lists,
 * releases the arena behind their texts and appends parents before their children, going down only
 * into expanded keys. A row's parent is therefore the nearest earlier row with a smaller depth,
 * which keyboard navigation relies on. Expansion and selection are strings held outside the arena;
 * changing the expansion only marks the tree dirty, and the next check rebuilds. Row pointers and
 * the views inside rows end with that rebuild.
 */
#include "app/database/database_tree.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>

#include "app/database/database_attach.h"
#include "app/database/database_store.h"
#include "app/database/database_summary.h"
#include "app/shell/window.h"
#include "base/ascii.h"
#include "base/paths.h"
#include "base/arena.h"
#include "db/catalog.h"
#include "db/db.h"
#include "db/quote.h"

namespace app {

namespace {

// The lower-cased text of a name for ordering (ASCII letters).
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Rows hold views, so a text made in a temporary string has to be copied here before the temporary
// goes.
std::string_view keep(Db_Tree &tree, std::string_view text) { return base::copy_string(tree.arena, text); }

// a + separator + b, made in the arena in one step.
std::string_view keep_join(Db_Tree &tree, std::string_view a, std::string_view separator, std::string_view b) {
  // The parts lie in one block, so a caller can cut a label out of a key's tail instead of storing
  // it twice.
  const size_t n = a.size() + separator.size() + b.size();
  char *p = static_cast<char *>(tree.arena.allocate(n, 1));
  std::memcpy(p, a.data(), a.size());
  std::memcpy(p + a.size(), separator.data(), separator.size());
  std::memcpy(p + a.size() + separator.size(), b.data(), b.size());
  return {p, n};
}

// Appends a row and tells whether its key is expanded.
bool add(Db_Tree &tree, std::vector<Db_Row> &into, Db_Row row) {
  // The key views arena text, so it stays readable when the vector grows.
  into.push_back(row);
  return is_expanded(tree, row.key);
}

// Goes to the Databases list only. The label is cut from the kept text: "a\nb" shows "a", while
// `text` holds both lines for the tooltip.
void message(Db_Tree &tree, std::string_view key, int64_t depth, bool error, std::string_view text) {
  Db_Row row;
  row.kind = Db_Row_Kind::Message;
  row.key = keep(tree, key);
  row.depth = depth;
  row.error = error;
  row.text = keep(tree, text);
  const size_t line_feed = row.text.find('\n');
  row.label = line_feed == std::string_view::npos ? row.text : row.text.substr(0, line_feed);
  tree.rows.push_back(row);
}

// Built from the inside out: the location, then the user before it, then the type before that, and
// the read-only mark last. A read-only postgres connection of user u to database d on host h gives
// "postgres · u@h/d · read-only".
std::string connection_detail(const Db_Connection &c) {
  const Db_Saved &s = c.saved;
  std::string text = s.path.empty() ? "in memory" : tilde(redact_secrets(s.path));
  const bool host_kind = s.type == "postgres" || s.type == "mysql";
  // For these types the path text from above is replaced whole; snowflake names its account where
  // the others name a host.
  if (host_kind || s.type == "snowflake") {
    text = (host_kind ? s.host : s.account) + "/" + s.database;
    if (!s.user.empty())
      text = s.user + "@" + text;
  }
  if (s.type != "duckdb")
    text = s.type + " · " + text;
  if (s.read_only)
    text += " · read-only";
  return text;
}

// Called for catalogue databases that match no saved connection, hence the fixed first part. A
// read-only duckdb file gives "not saved · ~/a.duckdb · read-only".
std::string attached_detail(const db::Catalog_Database &d) {
  std::string text = "not saved";
  if (d.type != "duckdb")
    text += " · " + std::string(d.type);
  if (!d.path.empty())
    text += " · " + tilde(redact_secrets(d.path));
  if (d.read_only)
    text += " · read-only";
  return text;
}

// The result points into the shared catalogue and is good only while that catalogue is. Null means
// no catalogue yet, or no database of that name.
const db::Catalog_Database *catalog_database(std::string_view name) {
  if (!db_shared.catalog)
    return nullptr;
  for (const db::Catalog_Database &d : db_shared.catalog->databases)
    if (base::equal_ascii_ignoring_case(d.name, name))
      return &d;
  return nullptr;
}

// One database row before sorting. Exactly one of the two pointers is set: `connection` for a
// saved one, `database` for one known from the catalogue alone. Both are borrowed for the length
// of a rebuild.
struct Attached_Entry {
  std::string name;
  Db_Connection *connection = nullptr;
  const db::Catalog_Database *database = nullptr;
};

std::vector<Db_Row> &pane_rows(Db_Tree &tree, Db_Pane pane) {
  return pane == Db_Pane::Queries ? tree.query_rows : tree.rows;
}

}  // namespace

// The result views into `path`: "a/b.sql" gives "b.sql", and a path ending in "/" gives an empty
// name.
std::string_view file_name(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool lower_less(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++) {
    // Compared as unsigned bytes, so UTF-8 bytes from 0x80 up sort after ASCII; as signed chars
    // they would sort before it.
    const unsigned char x = (unsigned char)lower(a[i]), y = (unsigned char)lower(b[i]);
    if (x != y)
      return x < y;
  }
  return a.size() < b.size();
}

Db_Tree &db_tree(App_Window *w) {
  if (!w->db_tree)
    w->db_tree = new Db_Tree;
  return *w->db_tree;
}

// The summary goes first because its pointer is kept in the tree. The null lets a later db_tree
// call make a new tree instead of using the freed one.
void db_view_destroy(App_Window *w) {
  db_summary_destroy(w);
  delete w->db_tree;
  w->db_tree = nullptr;
}

bool in_queries_pane(std::string_view key) { return key == "q" || key.starts_with("q/"); }

// Being in the map is what counts; the stored bool is not read.
bool is_expanded(const Db_Tree &tree, std::string_view key) { return tree.expanded.find(key) != tree.expanded.end(); }

void set_expanded(Db_Tree &tree, std::string_view key, bool expanded) {
  auto at = tree.expanded.find(key);
  // Nothing is marked dirty when the state already fits, so repeated calls cost no rebuild.
  if ((at != tree.expanded.end()) == expanded)
    return;
  if (expanded)
    tree.expanded.emplace(std::string(key), true);
  else
    tree.expanded.erase(at);
  tree.dirty = true;
}

// Selection needs no rebuild: drawing compares keys each frame. The key may name a row that does
// not exist yet, such as a file just created.
void select_key(Db_Tree &tree, std::string_view key) { tree.selected = std::string(key); }

// The pointer is into a row vector, so the next rebuild ends it. The root "q" is in neither list;
// callers that accept it test for it themselves.
Db_Row *find_row(Db_Tree &tree, std::string_view key) {
  for (Db_Row &r : tree.query_rows)
    if (r.key == key)
      return &r;
  for (Db_Row &r : tree.rows)
    if (r.key == key)
      return &r;
  return nullptr;
}

// Opening a connection also asks for it to be attached; closing one leaves it attached.
// set_expanded does not rebuild, so `row` can still be read after it.
void toggle(Db_Tree &tree, const Db_Row &row) {
  if (is_expanded(tree, row.key)) {
    set_expanded(tree, row.key, false);
    return;
  }
  set_expanded(tree, row.key, true);
  if (row.kind == Db_Row_Kind::Connection && row.connection)
    db_attach(row.connection);
}

void collapse_pane(Db_Tree &tree, Db_Pane pane) {
  // Keys are copied out first, since set_expanded erases from the very map being walked.
  std::vector<std::string> keys;
  for (const auto &[key, on] : tree.expanded)
    if (in_queries_pane(key) == (pane == Db_Pane::Queries))
      keys.push_back(key);
  for (const std::string &k : keys) set_expanded(tree, k, false);
}

// The pane follows the selected key; without a selection it is Queries, unless that pane is
// collapsed. `delta` must not be zero, or the loop over message rows would not advance.
void db_tree_move(App_Window *w, int delta) {
  Db_Tree &tree = db_tree(w);
  Db_Pane pane = Db_Pane::Queries;
  if (!tree.selected.empty())
    pane = in_queries_pane(tree.selected) ? Db_Pane::Queries : Db_Pane::Databases;
  else if (tree.collapsed[int(Db_Pane::Queries)])
    pane = Db_Pane::Databases;
  std::vector<Db_Row> &rows = pane_rows(tree, pane);
  if (rows.empty())
    return;
  int64_t i = -1;
  for (size_t k = 0; k < rows.size(); k++)
    if (rows[k].key == tree.selected) {
      i = int64_t(k);
      break;
    }
  const int64_t last = int64_t(rows.size()) - 1;
  // A selection that is not among the rows starts at row 0. With ten rows, row 8 moved by 5 gives
  // 13 and is cut to 9; row 2 moved by -5 gives 0.
  int64_t at = i >= 0 && i + delta >= 0 ? i + delta : 0;
  at = std::min(at, last);
  // Message rows are stepped over in the direction of travel until another step would leave the
  // list.
  while (rows[size_t(at)].kind == Db_Row_Kind::Message) {
    const int64_t next = at + delta;
    if (next < 0 || next > last)
      break;
    at = next;
  }
  select_key(tree, rows[size_t(at)].key);
  tree.reveal = true;
}

// Expanding opens a closed container. Collapsing closes an open one; on a leaf or a closed
// container it selects the parent instead.
void db_tree_expand(App_Window *w, bool expand) {
  Db_Tree &tree = db_tree(w);
  Db_Row *row = find_row(tree, tree.selected);
  if (!row)
    return;
  const Db_Row_Kind k = row->kind;
  const bool leaf =
      k == Db_Row_Kind::Script || k == Db_Row_Kind::Table || k == Db_Row_Kind::Credential || k == Db_Row_Kind::Message;
  if (!leaf && is_expanded(tree, row->key) != expand) {
    toggle(tree, *row);
    return;
  }
  if (expand)
    return;
  std::vector<Db_Row> &rows = pane_rows(tree, in_queries_pane(row->key) ? Db_Pane::Queries : Db_Pane::Databases);
  // Valid only if `row` lies in this vector. It does, because rebuild puts "q/" keys into
  // query_rows and the others into rows.
  const size_t index = size_t(row - rows.data());
  // Walks backwards and stops after index 0 without the unsigned counter wrapping. A row at depth
  // 1 finds no parent, so the selection stays.
  for (size_t k2 = index; k2-- > 0;)
    if (rows[k2].depth < row->depth) {
      select_key(tree, rows[k2].key);
      tree.reveal = true;
      return;
    }
}

Db_Scripts db_scripts(const std::string &folder) {
  Db_Scripts out;
  DIR *dir = opendir(folder.c_str());
  if (!dir)
    return out;
  // The entry's own type from the listing (no link followed); a file system that does not give
  // one is asked with lstat.
  while (const dirent *e = readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..")
      continue;
    std::string path = folder + "/" + std::string(name);
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (lstat(path.c_str(), &st) != 0)
        continue;
      // Whatever is neither a folder nor a regular file is given the link type, which both tests
      // below pass over.
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR) {
      out.folders.push_back(std::move(path));
    } else if (type == DT_REG) {
      const size_t dot = name.rfind('.');
      if (dot != std::string_view::npos && base::ascii_lower(name.substr(dot)) == ".sql")
        out.scripts.push_back(std::move(path));
    }
  }
  closedir(dir);
  auto by_name = [](const std::string &a, const std::string &b) { return lower_less(file_name(a), file_name(b)); };
  std::sort(out.folders.begin(), out.folders.end(), by_name);
  std::sort(out.scripts.begin(), out.scripts.end(), by_name);
  return out;
}

// Reads one folder and goes down only into expanded ones, so a closed folder costs no directory
// read. Keys mirror the path under the root, as in "q/reports/a.sql", and folders come before
// scripts.
void add_scripts(Db_Tree &tree, const std::string &folder, std::string_view parent_key, int64_t depth) {
  Db_Scripts listed = db_scripts(folder);
  auto row_of = [&](const std::string &path, Db_Row_Kind kind) {
    Db_Row r;
    r.kind = kind;
    r.depth = depth;
    const std::string_view name = file_name(path);
    r.key = keep_join(tree, parent_key, "/", name);
    r.path = keep(tree, path);
    // With parent "q" and key "q/a.sql" this cuts at 2 and leaves "a.sql".
    r.label = r.key.substr(parent_key.size() + 1);
    return r;
  };
  for (const std::string &f : listed.folders) {
    Db_Row r = row_of(f, Db_Row_Kind::Folder);
    if (add(tree, tree.query_rows, r))
      add_scripts(tree, f, r.key, depth + 1);
  }
  for (const std::string &s : listed.scripts) tree.query_rows.push_back(row_of(s, Db_Row_Kind::Script));
}

// Depths are fixed because a schema sits under a database row of depth 1. The "/s/" in a schema's
// key keeps it apart from the "/!" key of a connection's message.
void add_schemas(Db_Tree &tree, const db::Catalog_Database &database, std::string_view parent_key) {
  for (const db::Catalog_Schema &schema : database.schemas) {
    Db_Row s;
    s.kind = Db_Row_Kind::Schema;
    s.depth = 2;
    s.key = keep_join(tree, parent_key, "/s/", schema.name);
    s.label = keep(tree, schema.name);
    s.database = keep(tree, database.name);
    s.schema = s.label;
    if (!add(tree, tree.rows, s))
      continue;
    int64_t t = 0, v = 0;
    // Merges tables and views into one run by name, which comes out ordered only if each list
    // already is. Tables a, c and view b give a, b, c; on equal names the table goes first.
    while (t < schema.tables.size() || v < schema.views.size()) {
      const bool take_view =
          t >= schema.tables.size() || (v < schema.views.size() && schema.views[v].name < schema.tables[t].name);
      const db::Catalog_Relation &rel = take_view ? schema.views[v++] : schema.tables[t++];
      Db_Row r;
      r.kind = Db_Row_Kind::Table;
      r.depth = 3;
      r.key = keep_join(tree, s.key, "/", rel.name);
      r.label = r.key.substr(s.key.size() + 1);
      r.database = s.database;
      r.schema = s.schema;
      r.table = r.label;
      r.is_view = take_view;
      tree.rows.push_back(r);  // a leaf: its expansion is never asked
    }
  }
}

bool rebuild_if_needed(Db_Tree &tree) {
  // db_store runs before db_shared is read, here as in rebuild and query_database.
  db_store();
  if (tree.built && !tree.dirty && tree.generation == int64_t(db_shared.db_generation))
    return false;
  rebuild(tree);
  return true;
}

// Rows are cleared before the arena is released, because their views point into it. Nothing may
// hold a Db_Row's texts across this call.
void rebuild(Db_Tree &tree) {
  db_store();
  tree.query_rows.clear();
  tree.rows.clear();
  tree.arena.release();
  // Noted before the rows are made, so a generation that moves during the build still causes
  // another one.
  tree.generation = int64_t(db_shared.db_generation);
  tree.built = true;
  tree.dirty = false;
  tree.rebuilds++;
  const std::string queries = queries_dir();
  // The root is kept beside the list rather than in it, so its children start at depth 1.
  tree.queries_root = Db_Row{};
  tree.queries_root.kind = Db_Row_Kind::Query_Root;
  tree.queries_root.key = "q";
  tree.queries_root.label = "Saved Queries";
  tree.queries_root.path = keep(tree, queries);
  add_scripts(tree, queries, "q", 1);

  if (db_engine.database) {
    const std::string error = db::database_open_error(*db_engine.database);
    if (!error.empty())
      message(tree, "!instance", 1, true,
              "orvex.duckdb didn't open, so orvex keeps nothing in it this time: " + redact_secrets(error));
  }
  if (!db_engine.catalog_error.empty())
    message(tree, "!catalog", 1, true, db_engine.catalog_error);

  // Saved connections and catalogue databases are merged here first, so that they sort as one
  // list.
  std::vector<Attached_Entry> list;
  for (Db_Connection *c : db_shared.connections) list.push_back({c->saved.name, c, nullptr});
  if (db_shared.catalog) {
    for (const db::Catalog_Database &d : db_shared.catalog->databases)
      if (base::equal_ascii_ignoring_case(d.name, "memory")) {
        list.push_back({std::string(d.name), nullptr, &d});
        break;
      }
    for (const db::Catalog_Database &d : db_shared.catalog->databases) {
      if (base::equal_ascii_ignoring_case(d.name, "orvex") || base::equal_ascii_ignoring_case(d.name, "memory"))
        continue;
      // An attached saved connection is in the catalogue too; this keeps it from getting a second
      // row.
      const bool saved =
          std::any_of(db_shared.connections.begin(), db_shared.connections.end(),
                      [&](const Db_Connection *c) { return base::equal_ascii_ignoring_case(c->saved.name, d.name); });
      if (!saved)
        list.push_back({std::string(d.name), nullptr, &d});
    }
  }
  // Stable, so names that differ only in case keep their order, with the saved connection first.
  std::stable_sort(list.begin(), list.end(),
                   [](const Attached_Entry &a, const Attached_Entry &b) { return lower_less(a.name, b.name); });

  for (const Attached_Entry &e : list) {
    Db_Row r;
    r.depth = 1;
    r.label = keep(tree, e.name);
    r.database = r.label;
    if (!e.connection) {
      r.kind = Db_Row_Kind::Attached;
      r.key = keep(tree, "d/" + e.name);
      r.detail = "scratch";
      if (!base::equal_ascii_ignoring_case(e.name, "memory")) {
        r.detail = keep(tree, attached_detail(*e.database));
        r.detachable = true;
      }
      if (add(tree, tree.rows, r))
        add_schemas(tree, *e.database, r.key);
      continue;
    }
    r.kind = Db_Row_Kind::Connection;
    r.key = keep(tree, "c/" + e.name);
    r.connection = e.connection;
    r.detail = keep(tree, connection_detail(*e.connection));
    if (!add(tree, tree.rows, r))
      continue;
    // The message, if there is one, comes before the schemas. Those still follow when the last
    // catalogue lists the database, even while a job runs or after an error.
    const std::string child = std::string(r.key) + "/!";
    if (e.connection->job)
      message(tree, child, 2, false, "Attaching…");
    else if (!e.connection->error.empty())
      message(tree, child, 2, true, e.connection->error);
    if (const db::Catalog_Database *d = catalog_database(e.name))
      add_schemas(tree, *d, r.key);
  }

  if (!db_shared.credentials.empty()) {
    Db_Row group;
    group.kind = Db_Row_Kind::Credentials;
    group.depth = 1;
    group.key = "k";
    group.label = "Credentials";
    if (add(tree, tree.rows, group)) {
      for (Db_Credential *c : db_shared.credentials) {
        std::string title;
        for (const Credential_Kind &k : CREDENTIAL_KINDS)
          if (c->type == k.id) {
            title = k.title;
            break;
          }
        Db_Row r;
        r.kind = Db_Row_Kind::Credential;
        r.depth = 2;
        r.key = keep(tree, "k/" + c->name);
        r.label = keep(tree, c->name);
        r.credential = c;
        r.detail = keep(tree, c->scope.empty() ? title : title + " · " + c->scope);
        // The answer is not needed: a credential has no children, and its error follows at the
        // same depth.
        add(tree, tree.rows, r);
        if (!c->error.empty())
          message(tree, std::string(r.key) + "/!", 2, true, c->error);
      }
    }
  }
}

// A script gives its own folder, a folder gives itself, and any other selection gives the root.
// Copies are returned, so the pair outlives a rebuild.
std::pair<std::string, std::string> query_folder(Db_Tree &tree) {
  const std::string queries = queries_dir();
  const Db_Row *row = tree.selected == "q" ? &tree.queries_root : find_row(tree, tree.selected);
  if (!row)
    return {queries, "q"};
  if (row->kind == Db_Row_Kind::Script)
    return {base::parent_folder(row->path), base::parent_folder(row->key)};
  if (row->kind == Db_Row_Kind::Folder)
    return {std::string(row->path), std::string(row->key)};
  return {queries, "q"};
}

std::string query_database(std::string_view script_path) {
  std::error_code ec;
  // Worked out from the text alone, without touching the disk. "sales/a.sql" under the queries
  // folder gives "sales"; a script directly in that folder has no "/" and belongs to "memory".
  const std::filesystem::path relative =
      std::filesystem::path(script_path).lexically_proximate(std::filesystem::path(queries_dir()));
  const std::string rel = relative.generic_string();
  const size_t slash = rel.find('/');
  if (rel.empty() || rel.starts_with("..") || relative.is_absolute() || slash == std::string::npos ||
      slash + 1 >= rel.size())
    return "memory";
  const std::string folder = rel.substr(0, slash);
  db_store();
  // Saved connections are tried before catalogue databases. Both sides are compared as folder
  // names, since a database name may be written differently as a folder.
  for (const Db_Connection *c : db_shared.connections)
    if (base::equal_ascii_ignoring_case(folder_name(c->saved.name), folder))
      return c->saved.name;
  if (db_shared.catalog)
    for (const db::Catalog_Database &d : db_shared.catalog->databases)
      if (d.name != "orvex" && base::equal_ascii_ignoring_case(folder_name(d.name), folder))
        return std::string(d.name);
  return "memory";
}

// Empty parts are passed over, so a database row gives just its database and a schema row gives
// two parts.
std::string qualified_name(const Db_Row &row) {
  std::string out;
  for (std::string_view part : {row.database, row.schema, row.table}) {
    if (part.empty())
      continue;
    if (!out.empty())
      out += '.';
    out += db::quote_ident(part);
  }
  return out;
}

std::string tilde(std::string_view path) {
  const char *home = std::getenv("HOME");
  // An empty HOME has to be ruled out, because every path starts with an empty string and would
  // get a "~".
  if (home && *home && path.starts_with(home))
    return "~" + std::string(path.substr(std::string_view(home).size()));
  return std::string(path);
}

}  // namespace app
