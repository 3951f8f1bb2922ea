/*
 * Runs the SQL of a tab as background jobs and brings their results back to the tab. A run picks
 * statement spans from the document text, then either starts a job at once or is parked in the
 * tab's Sql_State while an attach it needs is still going. The per-frame function does the rest:
 * it adopts a finished job, starts a parked run whose attach is over, and asks for further frames
 * while work is pending. A tab has one job at a time, and the job pointer stays set until the
 * finished job has been adopted.
 */
#include "app/database/sql_tab.h"

#include "app/commands/commands.h"
#include "app/database/database_attach.h"
#include "app/database/database_store.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "base/ascii.h"
#include "db/db.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "syntax/languages.h"
#include "text/buffer.h"
#include "text/piece_tree.h"

namespace app {

namespace {

// Handed to db::run with the platform window as its data. The wake-up brings a new frame, in which
// sql_frame can see that the job is done.
void wake_sql_window(void *data) {
  platform::wake(static_cast<platform::Platform_Window *>(data));
  platform::post_empty_event();
}

Tab *sql_tab_of(App_Window *w) {
  Tab *tab = active_tab(w);
  return is_sql_tab(tab) ? tab : nullptr;
}

// Every SQL tab of every window whose binding equals `name` ignoring case leaves it.
void leave_everywhere(std::string_view old_name, std::string_view new_name) {
  // A binding is only a name, so tabs in several windows may share one database and all of them
  // have to be visited.
  for (App_Window *w : shared.windows) {
    if (!w->workspace.root)
      continue;
    for (Split_Node *leaf : leaves(w->workspace))
      for (Tab *tab : leaf->group->tabs)
        if (tab->sql && base::equal_ascii_ignoring_case(tab->sql->connection, old_name))
          sql_leave(*tab->sql, new_name);
  }
}

// Drops a parked run only; a job that has already started is not touched.
void stop_waiting(Sql_State &state) {
  state.waiting = false;
  state.waiting_for.clear();
  state.pending_script.clear();
  state.pending_spans.clear();
}

void start_run(App_Window *w, Sql_State &state, std::string_view script, std::span<const db::Span> spans) {
  // The session outlives single runs and changes of binding. The database is chosen anew for each
  // run by the connection passed to db::run.
  if (!state.session)
    state.session = db::session_make(db_instance());
  state.job = db::run(state.session, script, spans, wake_sql_window, w->platform, state.connection);
  state.results_shown = true;
}

// Whether `text` contains `name`, ASCII letters compared ignoring case.
bool contains_ignoring_case(std::string_view text, std::string_view name) {
  // An empty name would otherwise match at the first position. The search knows no word
  // boundaries: "sales" is also found in "FROM presales", so a run may wait for an attach it does
  // not need.
  if (name.empty() || name.size() > text.size())
    return false;
  for (size_t i = 0; i + name.size() <= text.size(); i++)
    if (base::equal_ascii_ignoring_case(text.substr(i, name.size()), name))
      return true;
  return false;
}

}  // namespace

std::string sql_awaited_attach(std::string_view connection, std::string_view script, std::span<const db::Span> spans) {
  for (const Db_Connection *c : db_shared.connections) {
    // Only a connection whose attach job is still there can hold a run back.
    if (!c->job)
      continue;
    if (base::equal_ascii_ignoring_case(c->saved.name, connection))
      return c->saved.name;
    // Only the text of the chosen statements is searched, so a name elsewhere in the script does
    // not delay the run.
    for (const db::Span &span : spans)
      if (contains_ignoring_case(script.substr(size_t(span.start), size_t(span.end - span.start)), c->saved.name))
        return c->saved.name;
  }
  return {};
}

bool is_sql_tab(const Tab *tab) {
  // A null tab gives false, so callers may pass the result of active_tab unchecked. The pointer
  // tests stand before the members they guard.
  return tab && tab->viewer == Viewer::Text && !tab->search && !tab->commit && !tab->diff && tab->document &&
         tab->document->language && tab->document->language->id == "sql" && !tab->document->read_only;
}

void sql_bind(Tab *tab, std::string_view name) {
  if (!tab->sql && name.empty())
    return;
  if (!tab->sql)
    tab->sql.reset(new Sql_State);
  tab->sql->connection = std::string(name);
  // The hook is set with the binding, because before the first one no tab has a database to leave.
  // Setting it again changes nothing.
  tabs_leave = leave_everywhere;
}

// For a bare cursor the candidates are tried in order: the statement around it, the one just
// before it on the same line, the next one below, and finally the last. The result is empty only
// when the split finds no statement.
std::vector<db::Span> sql_pick(std::string_view text, int64_t anchor, int64_t head, bool whole) {
  if (whole) {
    auto all = db::split(text);
    return {all.begin(), all.end()};
  }
  // A selection made backwards has its anchor after its head, so the two ends are put in order
  // first.
  int64_t from = std::min(anchor, head), to = std::max(anchor, head);
  if (from != to) {
    auto spans = db::split(text.substr(size_t(from), size_t(to - from)));
    std::vector<db::Span> out;
    // The split counts from the start of the selection. With a selection from 40 to 60, a
    // statement at 3 to 15 becomes 43 to 55 in the document.
    for (db::Span s : spans) out.push_back({s.start + from, s.end + from, s.next + from});
    return out;
  }
  const int64_t c = head;
  auto spans = db::split(text);
  if (spans.empty())
    return {};
  // The range includes `next`, so a cursor right behind a statement still picks it. Where two
  // ranges touch, the earlier statement wins.
  for (const db::Span &s : spans)
    if (s.start <= c && c <= s.next)
      return {s};
  // Finds the nearest statement that ends before the cursor and looks at no other. With `next` at
  // 9 and the cursor at 12, characters 9 to 11 decide: without a newline among them this statement
  // is taken, otherwise the search goes on below the cursor.
  for (size_t i = spans.size(); i-- > 0;)
    if (spans[i].next <= c) {
      std::string_view between = text.substr(size_t(spans[i].next), size_t(c - spans[i].next));
      if (between.find('\n') == std::string_view::npos)
        return {spans[i]};
      break;
    }
  for (const db::Span &s : spans)
    if (s.start >= c)
      return {s};
  return {spans.back()};
}

void sql_clear_results(Sql_State &state) {
  // The grids go before the job whose results they were made from. A job still running is left
  // alone.
  state.grids.clear();
  state.active = 0;
  state.message = -1;
  state.message_boxes.clear();
  db::job_destroy(state.done_job);
  state.done_job = nullptr;
}

// Needs a job that is set and finished: sql_frame checks its done flag, sql_leave waits for it.
// The old results are cleared before the job moves to done_job, since clearing destroys whatever
// done_job holds.
void sql_finish(Sql_State &state) {
  sql_clear_results(state);
  state.done_job = state.job;
  state.job = nullptr;
  db::Job *job = state.done_job;
  // When the job names another database than the bound one, the binding follows it and the next
  // run starts there.
  if (!job->database.empty() && job->database != state.connection)
    state.connection = job->database;
  bool catalog_changed = false, failed = !job->error.empty();
  // Grids are numbered from 1 by result set, not by statement: if the second of three statements
  // returns no rows set, the grids are 1 and 2.
  for (const db::Statement_Result &r : job->results) {
    catalog_changed |= r.catalog_changed;
    failed |= !r.error.empty();
    // Widths are measured when the grid is first drawn (a detach can finish a run outside a frame).
    if (r.result)
      state.grids.push_back(grid_make(r, int64_t(state.grids.size()) + 1, nullptr));
  }
  // A run that failed anywhere opens on its messages; otherwise on its last grid.
  state.active = failed || state.grids.empty() ? int64_t(state.grids.size()) : int64_t(state.grids.size()) - 1;
  // One reload serves the whole run, however many of its statements changed the catalogue.
  if (catalog_changed)
    db_load_catalog();
  db_shared.db_generation++;
}

void sql_leave(Sql_State &state, std::string_view new_name) {
  // The parked run is dropped first, or a later frame would start it under the new name.
  stop_waiting(state);
  if (state.job) {
    db::job_cancel(state.job);
    // The results may be read only once the job has ended, so the wait stands between the cancel
    // and sql_finish.
    db_wait(state.job);
    sql_finish(state);
  }
  // Assigned last, because sql_finish may itself replace the connection with the job's database.
  state.connection = std::string(new_name);
}

void sql_destroy(Sql_State *state) {
  if (!state)
    return;
  // Both jobs are destroyed before the session they work on.
  stop_waiting(*state);
  db::job_destroy(state->job);
  db::job_destroy(state->export_job);
  sql_clear_results(*state);
  db::session_destroy(state->session);
  delete state;
}

void Tab_Free::operator()(Sql_State *state) const { sql_destroy(state); }

void sql_run(App_Window *w, bool whole) {
  Tab *tab = sql_tab_of(w);
  if (!tab)
    return;
  if (!tab->sql || tab->sql->connection.empty())
    sql_bind(tab, "memory");
  Sql_State &state = *tab->sql;
  // One run at a time per tab, and none while its export writes on the same session.
  if (state.job || state.export_job || state.waiting)
    return;
  // The spans are offsets into this copy of the text. A parked run keeps the copy, so edits made
  // while it waits do not shift its statements.
  std::string script = text::to_string(tab->document->buffer->root);
  const editor::Selection &sel = tab->editor.selections[size_t(tab->editor.primary)];
  std::vector<db::Span> spans = sql_pick(script, sel.anchor, sel.head, whole);
  if (spans.empty())
    return;
  // The first run after a start attaches the saved databases: one it needs is waited for.
  db_open();
  std::string awaited = sql_awaited_attach(state.connection, script, spans);
  if (!awaited.empty()) {
    state.waiting = true;
    state.waiting_for = std::move(awaited);
    state.pending_script = std::move(script);
    state.pending_spans = std::move(spans);
    state.results_shown = true;
    return;
  }
  start_run(w, state, script, spans);
}

void sql_frame(App_Window *w) {
  if (!w->workspace.root)
    return;
  bool running = false;
  for (Split_Node *leaf : leaves(w->workspace))
    for (Tab *tab : leaf->group->tabs) {
      if (!tab->sql)
        continue;
      Sql_State &state = *tab->sql;
      // The acquire load comes before any read of the results, so that what the job wrote before
      // setting the flag is visible here.
      if (state.job && state.job->done.load(std::memory_order_acquire))
        sql_finish(state);
      if (state.waiting) {
        // Asked again each frame, since a run may need several attaches: when one ends, the next
        // one still running takes its place.
        state.waiting_for = sql_awaited_attach(state.connection, state.pending_script, state.pending_spans);
        if (state.waiting_for.empty()) {
          // Taken out before stop_waiting, which clears the pending fields.
          const std::string script = std::move(state.pending_script);
          const std::vector<db::Span> spans = std::move(state.pending_spans);
          stop_waiting(state);
          start_run(w, state, script, spans);
        }
      }
      sql_export_frame(state);
      // Computed after the steps above, so a run started in this very frame counts and one just
      // adopted does not.
      running |= state.job != nullptr || state.waiting;
      // Commands change only Sql_State; the tab's copies catch up here.
      tab->sql_results_shown = state.results_shown;
      tab->sql_results_focused = state.results_focused;
      tab->sql_typing = state.typing;
    }
  // The progress of a running statement advances at least ten times a second.
  if (running)
    platform::set_deadline(w->platform, platform::now_ns() + 100'000'000);
}

void register_sql_commands() {
  commands["database.runStatement"] = [](App_Window *w) { sql_run(w, false); };
  commands["database.runScript"] = [](App_Window *w) { sql_run(w, true); };
  // A parked run has no job yet, so forgetting it is enough. A started job stays in the state
  // until sql_frame adopts it, and new runs are refused until then.
  commands["database.cancel"] = [](App_Window *w) {
    Tab *tab = sql_tab_of(w);
    if (tab && tab->sql && tab->sql->waiting)
      stop_waiting(*tab->sql);
    if (tab && tab->sql && tab->sql->job)
      db::job_cancel(tab->sql->job);
  };
  commands["database.bindConnection"] = [](App_Window *w) {
    if (Tab *tab = sql_tab_of(w))
      sql_bind(tab, w->menu_argument);
  };
  commands["database.toggleResults"] = [](App_Window *w) {
    Tab *tab = sql_tab_of(w);
    if (!tab || !tab->sql || (!tab->sql->job && !tab->sql->done_job))
      return;
    tab->sql->results_shown = !tab->sql->results_shown;
    // A hidden panel must not keep the focus.
    if (!tab->sql->results_shown)
      tab->sql->results_focused = false;
  };
  commands["database.selectConnection"] = pick_database;
  register_results_commands();
}

}  // namespace app
