// "database": the workbench end to end on a new in-memory connection: a saved query script bound to
// it and run whole, the tree of what it made, a table's summary, the first result filtered, sorted
// and copied, the results hidden, shown and one closed, both looks, and a long statement cancelled.
// What it prints is checked against what the script's statements make: the script bound to the
// connection, every statement without an error, the two objects in the tree, the filter's rows all
// of one customer and sorted by total, the copy holding them with the header, the summary of the
// 25,000 rows, the results left after the close and the count cancelled.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/commands/commands.h"
#include "app/database/add_database.h"
#include "app/database/database_attach.h"
#include "app/database/database_edit.h"
#include "app/database/database_store.h"
#include "app/database/database_summary.h"
#include "app/database/database_tree.h"
#include "app/database/sql_grid.h"
#include "app/database/sql_tab.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/settings/apply_settings.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "base/paths.h"
#include "db/db.h"
#include "db/result.h"
#include "db/row_order.h"
#include "editor/editor.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "theme/theme.h"

namespace app {

// The helpers have a namespace of their own: scripts are compiled in unity batches.
namespace {
namespace database_parts {

constexpr const char *SCRIPT_SQL =
    "-- Phase 15 check\n"
    "CREATE TABLE orders AS\n"
    "SELECT range AS id,\n"
    "       'customer ' || (range % 7) AS customer,\n"
    "       (range * 37 % 1000)::DECIMAL(9, 2) AS total,\n"
    "       DATE '2026-01-01' + (range % 300)::INT AS placed,\n"
    "       CASE WHEN range % 11 = 0 THEN NULL ELSE range % 3 = 0 END AS priority\n"
    "FROM range(25000);\n"
    "CREATE VIEW big_spenders AS SELECT customer, sum(total) AS spent FROM orders GROUP BY ALL;\n"
    "SELECT * FROM orders ORDER BY id;\n"
    "SELECT customer, spent FROM big_spenders ORDER BY spent DESC;\n";
// Long enough to be running whenever it is cancelled.
constexpr const char *CANCEL_SQL = "SELECT count(*) FROM range(10_000_000_000);\n";

constexpr const char *KIND_NAMES[] = {"Text", "Number", "Temporal", "Boolean", "Nested", "Binary"};

enum Phase : int {
  Making = 0,
  Running = 1,
  Showing = 2,
  Dark = 3,
  Light = 4,
  Cancelling = 5,
  Stopping = 6,
  Closed = 7,
  Stopped = -1,
};

struct Database_Script {
  int phase = Making;
  int64_t mark = 0;          // the frame at which the phase began
  int64_t cancelled_at = 0;  // monotonic ns
  std::string saved;         // the clipboard text kept while copying
  Tab *script = nullptr;     // the tab of the script it made
  bool opened = false;       // the script file was made and opened; its text is written once it loaded
  bool summary_printed = false;
};
Database_Script s;

// The script's connection: the first saved one.
Db_Connection *connection() {
  db_store();
  return db_shared.connections.empty() ? nullptr : db_shared.connections.front();
}

// What the script adds lands only in the folder the runner was told to use.
bool database_folder_allowed() {
  const char *config = std::getenv("ORVEX_CONFIG_DIR");
  if (!config || !*config)
    return false;
  const std::string root = base::lexical_clean(config), folder = base::lexical_clean(database_folder());
  return folder.size() > root.size() && folder.starts_with(root) && (root == "/" || folder[root.size()] == '/');
}

// The in-memory connection, saved and attached.
void add_connection() {
  std::vector<std::string> taken;
  for (const Db_Connection *c : db_shared.connections) taken.push_back(c->saved.name);
  New_Database made = new_database(Db_Location::Memory, "", "", false, taken);
  db_add(made.record);
}

// Makes "script.sql", else "script_N.sql" with the first N free, in the connection's query folder;
// the file is never one that existed before. Its path, or empty.
std::string make_script_file(const Db_Connection &c) {
  const std::string folder = base::path_in(queries_dir(), folder_name(c.saved.name));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  for (int n = 0; n < 100000; n++) {
    std::string path = base::path_in(folder, n == 0 ? "script.sql" : "script_" + std::to_string(n) + ".sql");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST)
      break;
  }
  return {};
}

void replace_text(App_Window *w, Tab *tab, const char *text) {
  w->workspace.target = tab;
  editor::set_single(tab->editor, 0, 0);
  editor::replace_ranges(tab->editor, {{0, editor::text_length(tab->editor), std::string(text)}}, nullptr, 0);
  w->workspace.target = nullptr;
}

bool script_tab_alive(App_Window *w) { return s.script && tab_location(w->workspace, s.script).found; }

Sql_State *sql_of(Tab *tab) { return tab && is_sql_tab(tab) ? tab->sql.get() : nullptr; }

// The script's statements: two that make the table and the view, two queries.
constexpr int SCRIPT_STATEMENTS = 4;
constexpr int64_t ORDERS = 25000;

bool print_results(const db::Job &job) {
  for (const db::Statement_Result &r : job.results)
    script_print("ran " + theme::quote(r.text) + ": error " + theme::quote(r.error) + ", rows " +
                 std::to_string(r.result ? r.result->row_count : 0) + ", changed " + std::to_string(r.rows_changed) +
                 ", ddl " + script_bool(r.catalog_changed));
  if (!script_expect("database", "statements run", std::to_string(SCRIPT_STATEMENTS),
                     std::to_string(job.results.size())))
    return false;
  for (const db::Statement_Result &r : job.results)
    if (!script_expect("database", "the error of " + theme::quote(r.text.substr(0, r.text.find('\n'))), "\"\"",
                       theme::quote(r.error)))
      return false;
  return true;
}

bool print_tree(Db_Tree &tree) {
  std::string line = "tree:";
  for (const Db_Row &r : tree.rows) {
    line += ' ';
    line.append(size_t(2 * std::max<int64_t>(0, r.depth - 1)), ' ');
    line += r.label;
  }
  script_print(line);
  for (const char *name : {"orders", "big_spenders"}) {
    bool found = false;
    for (const Db_Row &r : tree.rows) found = found || r.table == name;
    if (!script_expect("database", std::string("a row of ") + name + " in the tree", "true", script_bool(found)))
      return false;
  }
  return true;
}

const Db_Row *table_row(Db_Tree &tree, std::string_view name) {
  for (const Db_Row &r : tree.rows)
    if (r.kind == Db_Row_Kind::Table && r.table == name)
      return &r;
  return nullptr;
}

// The first result shown, filtered to one customer and sorted by total, largest first; all of it
// copied with its header line through the clipboard, which is given back afterwards.
bool show_first_result(App_Window *w, Sql_State &state) {
  if (state.grids.empty()) {
    script_print("result 1: none");
    return script_expect("database", "the first result", "a grid", "none");
  }
  state.active = 0;
  Sql_Grid &g = state.grids.front();
  const db::Result &r = *g.result;
  script_printf("result 1: %lld rows, truncated %s, %d columns", (long long)r.row_count, script_bool(r.truncated),
                int(r.columns.size()));
  // SELECT * FROM orders: id, customer, total, placed, priority.
  if (!script_expect("database", "the columns of the first result", "5", std::to_string(r.columns.size())))
    return false;
  std::snprintf(g.filter, sizeof g.filter, "%s", "customer 3");
  g.sort_column = 2;
  g.sort_direction = db::SORT_DESCENDING;
  grid_reorder(g);
  if (g.order.empty())
    script_print("filtered and sorted: 0 rows");
  else
    script_printf("filtered and sorted: %d rows, first id %s total %s", int(g.order.size()),
                  std::string(r.cell(g.order[0], 0).text).c_str(), std::string(r.cell(g.order[0], 2).text).c_str());
  s.saved = platform::clipboard_get(w->platform);
  platform::clipboard_set(w->platform, "");
  // Every row shown is of customer 3, each total no larger than the one above it.
  for (size_t k = 0; k < g.order.size(); k++) {
    const std::string customer(r.cell(g.order[k], 1).text), total(r.cell(g.order[k], 2).text),
        above(r.cell(g.order[k ? k - 1 : 0], 2).text);
    if (!script_expect("database", "the customer of filtered row " + std::to_string(k + 1), "customer 3", customer) ||
        (std::strtod(total.c_str(), nullptr) > std::strtod(above.c_str(), nullptr) &&
         !script_expect("database", "the total of sorted row " + std::to_string(k + 1), "at most " + above, total)))
      return false;
  }
  if (g.order.empty() && !script_expect("database", "rows of customer 3", "some", "none"))
    return false;
  run_command(w, "database.results.selectAll");
  run_command(w, "database.results.copyWithHeaders");
  const std::string copied = platform::clipboard_get(w->platform);
  script_print("copied: " + theme::quote(copied));
  platform::clipboard_set(w->platform, s.saved);
  // The header line, then a line a row shown.
  int64_t lines = 0;
  for (char c : copied) lines += c == '\n';
  lines += !copied.empty() && copied.back() != '\n';
  return script_expect("database", "lines copied", std::to_string(g.order.size() + 1), std::to_string(lines));
}

// Once the summary's SUMMARIZE has answered (or none was shown): its lines. False while it runs.
// The Database view starts and adopts it when drawn; a side bar that shows another view leaves
// both to this.
bool print_summary(App_Window *w) {
  Db_Summary &sum = db_summary(w);
  if (sum.start)
    summary_begin(w, sum);
  db_summary_poll(w);
  if (sum.job)
    return false;
  std::string line = "summary of " + sum.object_name + " (" + std::to_string(sum.row_count) + " rows, error " +
                     theme::quote(sum.error) + "):";
  for (const Summary_Column &c : sum.columns) {
    line += ' ';
    line += c.name;
    line += ' ';
    line += c.type;
    line += ' ';
    line += KIND_NAMES[int(c.kind)];
    line += " nulls " + null_percent(c.null_percentage) + ";";
  }
  script_print(line);
  if (!script_expect("database", "the summary", "orders: " + std::to_string(ORDERS) + " rows, 5 columns, error \"\"",
                     sum.object_name + ": " + std::to_string(sum.row_count) + " rows, " +
                         std::to_string(sum.columns.size()) + " columns, error " + theme::quote(sum.error)))
    s.phase = Stopped;
  return true;
}

void next(int phase, int64_t frame) {
  s.phase = phase;
  s.mark = frame;
}

// The step, inside the helpers' namespace: their names are found before those of another script
// compiled in the same batch.
void step(App_Window *w, int64_t frame) {
  if (s.phase == Stopped)
    return;
  Tab *active = active_tab(w);
  if (s.script && active != s.script)
    script_printf("frame %lld: the active tab is %s (sql %s), not the script", (long long)frame,
                  theme::quote(active ? tab_name(active) : "none").c_str(), script_bool(is_sql_tab(active)));
  if (s.script && !script_tab_alive(w))
    s.script = nullptr;
  Sql_State *state = sql_of(s.script);
  switch (s.phase) {
  case Making:
    if (frame == 20) {
      // A saved connection and script files: never outside the settings folder the script was given.
      if (!database_folder_allowed()) {
        script_print("database script: the database folder is outside ORVEX_CONFIG_DIR");
        script_quit(2);
        s.phase = Stopped;
        return;
      }
      db_store();
      add_connection();
      run_command(w, "workbench.view.database");
    } else if (frame == 50) {
      script_capture("unused");
    } else if (frame >= 300 && !s.opened) {
      Db_Connection *c = connection();
      if (!c || c->job)
        return;
      const std::string path = make_script_file(*c);
      if (path.empty()) {
        platform::alert("Could not create the script", base::path_in(queries_dir(), folder_name(c->saved.name)));
        s.phase = Stopped;
        return;
      }
      db_shared.db_generation++;
      if (!open_script(w, path))
        return;
      s.script = active_tab(w);
      s.opened = true;
    } else if (s.opened && s.script && s.script->editor.buffer && !s.script->loading) {
      replace_text(w, s.script, SCRIPT_SQL);
      run_command(w, "workbench.action.files.save");
      const Sql_State *bound = s.script->sql.get();
      const std::string to = bound && !bound->connection.empty() ? bound->connection : "nothing";
      script_printf("script %s bound to %s", tab_path(s.script).empty() ? "Untitled" : tab_name(s.script).c_str(),
                    to.c_str());
      const Db_Connection *made = connection();
      if (!script_expect("database", "the script's connection", made ? made->saved.name : "none", to)) {
        s.phase = Stopped;
        return;
      }
      run_command(w, "database.runScript");
      next(Running, frame);
    }
    break;
  case Running: {
    Db_Connection *c = connection();
    if (!state || state->job || !state->done_job || !c || c->job || db_engine.catalog_job || db_engine.catalog_again)
      return;
    if (!print_results(*state->done_job)) {
      s.phase = Stopped;
      return;
    }
    Db_Tree &tree = db_tree(w);
    const std::string key = "c/" + c->saved.name;
    set_expanded(tree, key, true);
    set_expanded(tree, key + "/s/main", true);
    next(Showing, frame);
    break;
  }
  case Showing: {
    if (frame < s.mark + 5 || !state)
      return;
    Db_Tree &tree = db_tree(w);
    rebuild_if_needed(tree);
    if (!print_tree(tree)) {
      s.phase = Stopped;
      return;
    }
    if (const Db_Row *orders = table_row(tree, "orders"))
      db_summary_show(w, *orders);
    if (!show_first_result(w, *state)) {
      s.phase = Stopped;
      return;
    }
    next(Dark, frame);
    break;
  }
  case Dark:
    // The summary is printed once its engine job has answered, and pictured the frame after.
    if (!s.summary_printed) {
      if (frame >= s.mark + 29 && print_summary(w)) {
        s.summary_printed = true;
        s.mark = frame - 29;
      }
      return;
    }
    if (frame == s.mark + 30) {
      script_capture("mocha");
    } else if (frame >= s.mark + 600) {
      apply_color_theme(w, "Catppuccin Latte");
      next(Light, frame);
    }
    break;
  case Light:
    if (frame == s.mark + 30) {
      script_capture("latte");
    } else if (frame >= s.mark + 600) {
      apply_color_theme(w, "Catppuccin Mocha");
      bool hidden = false, reopened = false;
      run_command(w, "database.toggleResults");
      hidden = state && !state->results_shown;
      run_command(w, "database.toggleResults");
      reopened = state && state->results_shown;
      if (state)
        state->active = 0;
      run_command(w, "database.results.close");
      int64_t left = 0, view = 0, views = 0;
      if (state) {
        if (state->active >= 0 && state->active < int64_t(state->grids.size()))
          left = state->grids[size_t(state->active)].number;
        view = state->active + 1;
        views = int64_t(state->grids.size()) + 1;  // the grids and the messages
      }
      char seen[160];
      std::snprintf(seen, sizeof seen, "hidden %s, reopened %s, left RESULT %lld, view %lld of %lld",
                    script_bool(hidden), script_bool(reopened), (long long)left, (long long)view, (long long)views);
      script_print(std::string("results: ") + seen);
      // Two results and the messages; the first closed leaves the second in front.
      if (!script_expect("database", "the results after hiding, showing and closing the first",
                         "hidden true, reopened true, left RESULT 2, view 1 of 2", seen)) {
        s.phase = Stopped;
        return;
      }
      next(Closed, frame);
    }
    break;
  case Closed:
    if (frame == s.mark + 30) {
      script_capture("closed");
    } else if (frame >= s.mark + 120 && s.script) {
      replace_text(w, s.script, CANCEL_SQL);
      run_command(w, "database.runScript");
      next(Cancelling, frame);
    }
    break;
  case Cancelling:
    if (frame >= s.mark + 60) {
      s.cancelled_at = platform::monotonic_ns();
      run_command(w, "database.cancel");
      next(Stopping, frame);
    }
    break;
  case Stopping: {
    if (!state || state->job)
      return;
    const db::Statement_Result *r =
        state->done_job && !state->done_job->results.empty() ? &state->done_job->results.front() : nullptr;
    std::string line = "cancel: cancelled ";
    line += script_bool(r && r->interrupted);
    char took[64];
    std::snprintf(took, sizeof took, " after %.0f ms (", script_ms(platform::monotonic_ns() - s.cancelled_at));
    line += took;
    line += theme::quote(r ? r->text : "") + ", error " + theme::quote(r ? r->error : "") + ", ";
    line += std::to_string(r && r->result ? r->result->row_count : 0) + " row(s))";
    script_print(line);
    if (script_expect("database", "the long count cancelled", "true", script_bool(r && r->interrupted)))
      script_quit();
    s.phase = Stopped;
    break;
  }
  }
}

}
}

void database_script_step(App_Window *w, int64_t frame) { database_parts::step(w, frame); }

}
