// The Database view's two trees (saved scripts; connections, attached databases, their schemas and
// relations, and credentials): the rows of a window, rebuilt from the store, the last catalogue and
// the script folders whenever one of them changed; expansion and selection are kept by key, so
// they survive rebuilds and reordering. Main thread only.
#pragma once
#include <cstdint>
#include <map>
#include <memory_resource>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/view.h"

namespace db {
struct Catalog_Database;
}

namespace app {

struct App_Window;
struct Db_Connection;
struct Db_Credential;
struct Db_Summary;

enum class Db_Row_Kind : uint8_t {
  Connection = 0,
  Query_Root = 1,
  Folder = 2,
  Script = 3,
  Attached = 4,
  Schema = 5,
  Table = 6,
  Credentials = 7,
  Credential = 8,
  Message = 9,
};
inline constexpr uint16_t kind_bit(Db_Row_Kind kind) { return uint16_t(1u << unsigned(kind)); }

// One row; its strings live in the tree's arena until the next rebuild.
struct Db_Row {
  Db_Row_Kind kind = Db_Row_Kind::Message;
  int64_t depth = 0;
  std::string_view key;
  Db_Connection *connection = nullptr;
  std::string_view label;
  std::string_view detail;
  std::string_view path;
  std::string_view database, schema, table;
  bool is_view = false;
  bool error = false;
  std::string_view text;
  bool detachable = false;
  Db_Credential *credential = nullptr;
};

enum class Db_Pane : uint8_t { Queries = 0, Databases = 1, Summary = 2 };

struct Db_Tree {
  std::map<std::string, bool, std::less<>> expanded;  // only expanded keys
  std::string selected;
  std::vector<Db_Row> query_rows;
  float query_scroll = 0;
  std::vector<Db_Row> rows;
  float scroll = 0;
  ui::Scrollbar_State scrollbars[2];  // the Queries and Databases panes'
  Db_Row queries_root;
  std::pmr::monotonic_buffer_resource arena;
  int64_t generation = 0;
  bool built = false;
  bool dirty = false;
  bool reveal = false;
  bool menu_requested = false;
  // The panes.
  bool collapsed[3] = {false, false, false};
  float heights[3] = {0, 0, 0};
  Db_Pane drag_pane = Db_Pane::Queries;
  bool dragging = false;
  float view[4] = {0, 0, 0, 0};  // where the view was last drawn: x, y, width, height
  // Inline create and rename.
  std::string edit_key;   // a rename's row, or a new item's parent; empty while no edit runs
  uint8_t edit_kind = 0;  // 0 rename, 1 new script, 2 new folder
  std::string edit_dir;   // the folder a new item is made in
  char edit_name[256] = {};
  bool edit_focus = false;
  Db_Summary *summary = nullptr;  // the Summary pane, made on first use
  int64_t rebuilds = 0;           // how many rebuilds ran (for the tests and benchmarks)
  int64_t draw_ns = 0;            // the last drawing of the Databases pane (for the benchmarks)
};

// The window's tree, made on first use.
Db_Tree &db_tree(App_Window *window);
void db_view_destroy(App_Window *window);

// Whether a key belongs to the Queries pane ("q" and keys under "q/").
bool in_queries_pane(std::string_view key);

void set_expanded(Db_Tree &tree, std::string_view key, bool expanded);
bool is_expanded(const Db_Tree &tree, std::string_view key);
void select_key(Db_Tree &tree, std::string_view key);
Db_Row *find_row(Db_Tree &tree, std::string_view key);
void toggle(Db_Tree &tree, const Db_Row &row);
// Keyboard navigation: the list commands call these while the sidebar shows the Database view.
void db_tree_move(App_Window *window, int delta);
void db_tree_expand(App_Window *window, bool expand);
void collapse_pane(Db_Tree &tree, Db_Pane pane);

// Rebuilds the rows when they were never built, were marked dirty or the store's generation moved;
// true when it rebuilt.
bool rebuild_if_needed(Db_Tree &tree);
void rebuild(Db_Tree &tree);

// One folder of the queries tree: its folders and its ".sql" files (any case), each sorted by
// lower-cased name; links and other files are skipped; empty when it cannot be read.
struct Db_Scripts {
  std::vector<std::string> folders, scripts;
};
Db_Scripts db_scripts(const std::string &folder);
void add_scripts(Db_Tree &tree, const std::string &folder, std::string_view parent_key, int64_t depth);
void add_schemas(Db_Tree &tree, const db::Catalog_Database &database, std::string_view parent_key);

// Where a new script or folder goes: (folder path, parent key).
std::pair<std::string, std::string> query_folder(Db_Tree &tree);
// The connection a script belongs to, by the first folder under the queries folder.
std::string query_database(std::string_view script_path);
// A path for display: "~" for the home folder's prefix.
std::string tilde(std::string_view path);
// A table row's name for SQL: its database, schema and table, each quoted as an identifier where
// it needs it, joined by ".".
std::string qualified_name(const Db_Row &row);
// The last element of a path or key (all of it without a "/").
std::string_view file_name(std::string_view path);
// The lower-cased byte order of the view's lists (a prefix first).
bool lower_less(std::string_view a, std::string_view b);

}  // namespace app
