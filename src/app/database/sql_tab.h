// SQL tabs: any plain text editor tab whose document's language is "sql". The tab is bound by
// name to one attached database ("memory" by default) and runs the statement at the cursor, the
// selected statements or the whole script on a session of its own; the last finished run's
// results stay with the tab until the next run finishes. Main thread only.
#pragma once
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/database/sql_grid.h"
#include "app/shell/window.h"
#include "db/split.h"

namespace db {
struct Session;
struct Job;
}

namespace app {

struct App_Window;
struct Tab;

struct Sql_State {
  std::string connection;          // the bound database; never empty once made
  db::Session *session = nullptr;  // made on the first run; owned
  db::Job *job = nullptr;          // the running script job
  db::Job *done_job = nullptr;     // the last finished one, whose results the panel shows
  std::vector<Sql_Grid> grids;     // one per result set of the done job
  int64_t active = 0;              // the shown result tab: a grid, or grids.size() for MESSAGES
  bool results_shown = false;
  float split_ratio = 0.45f;  // the results panel's share of the pane, within [0.1, 0.9]
  Divider_Drag divider;
  bool results_focused = false;
  bool typing = false;
  db::Job *export_job = nullptr;
  // A run asked for while a saved database it needs (the bound one, or one its statements name)
  // was still being attached: it starts once no such attach runs. `waiting_for` names the one.
  bool waiting = false;
  std::string waiting_for;
  std::string pending_script;
  std::vector<db::Span> pending_spans;
  // The message of the MESSAGES pane that Copy takes: a statement index of the done job, or -1
  // for none. Where the last frame drew each statement's error (left, top, right end of its text,
  // bottom; zero when it had none), by statement.
  int64_t message = -1;
  std::vector<std::array<float, 4>> message_boxes;
  float messages_right = 0;  // the right edge of the pane's text, where its messages wrap
  // Where the last frame drew the toolbar's connection picker: left, top, width, height.
  std::array<float, 4> picker{};
};

bool is_sql_tab(const Tab *tab);
void sql_bind(Tab *tab, std::string_view name);
// The statements a run takes from `text`: all of them (`whole`), those of a non-empty selection
// (at document offsets), or the one at a bare cursor.
std::vector<db::Span> sql_pick(std::string_view text, int64_t anchor, int64_t head, bool whole);
void sql_run(App_Window *window, bool whole);
// The saved connection being attached that a run of these statements on this binding must wait
// for: the bound one, or one whose name its statements contain (ignoring case); empty for none.
std::string sql_awaited_attach(std::string_view connection, std::string_view script, std::span<const db::Span> spans);
void sql_finish(Sql_State &state);
// The bound database goes away or is renamed: a running statement is stopped and adopted first.
void sql_leave(Sql_State &state, std::string_view new_name);
void sql_clear_results(Sql_State &state);
void sql_destroy(Sql_State *state);
// Each frame: adopts finished runs of the window's SQL tabs and keeps the frames coming while one
// runs.
void sql_frame(App_Window *window);

// Draws the toolbar in the strip at (x, y) of the pane's width; the command a click chose, or nothing.
const char *draw_sql_toolbar(App_Window *window, Tab *tab, float x, float y, float width);
// The connection menu: "memory", the attached saved connections, the other attached databases,
// then "Add Database…".
void pick_database(App_Window *window);

void register_sql_commands();

}  // namespace app
