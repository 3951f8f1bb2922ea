/*
 * Keeps the state of an SQL tab's result grids and carries out the commands on them; drawing is
 * done elsewhere. A grid borrows its result from the job that produced it and reads it through
 * `order`, which maps display rows to data rows, so a sort or filter replaces that list and leaves
 * the cells alone. Anchor and cursor are display positions and lose their meaning when the order
 * changes. The commands find their grid through the window's active tab, where an active index
 * equal to the number of grids stands for the messages pane. An export is started by one function
 * and collected by another that polls it once a frame.
 */
#include "app/database/sql_grid.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/commands/commands.h"
#include "app/database/sql_tab.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "base/utf8.h"
#include "db/db.h"
#include "db/row_order.h"
#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "platform/window.h"

namespace app {

namespace {

// The longest prefix of at most `limit` bytes that does not cut a UTF-8 sequence.
std::string_view cut_bytes(std::string_view text, size_t limit) {
  // `text[end]` is the first byte left out; while it continues a sequence, the cut moves back to
  // that sequence's lead byte. With a limit of 4, "abc" followed by a two-byte letter has its
  // second byte at index 4, so the cut falls to 3 and "abc" remains.
  if (text.size() <= limit)
    return text;
  size_t end = limit;
  while (end > 0 && base::is_utf8_continuation(static_cast<unsigned char>(text[end]))) end--;
  return text.substr(0, end);
}

// Rows left by the filter, which can be fewer than the result's `row_count`.
int64_t visible_rows(const Sql_Grid &g) { return int64_t(g.order.size()); }
int64_t column_count(const Sql_Grid &g) { return g.result ? int64_t(g.result->columns.size()) : 0; }

// The callback handed to `db::export_results`, with the platform window as its data. The empty
// event gets a waiting event loop to run, so that `sql_export_frame` can find the finished job.
void wake_export(void *data) {
  platform::wake(static_cast<platform::Platform_Window *>(data));
  platform::post_empty_event();
}

}  // namespace

// The header's `extern` declaration gives this constant external linkage; a const at namespace
// scope would otherwise be private to its file.
const char *const RESULTS_IDLE_HINT = "Run a statement (Ctrl+Enter) or the script (Ctrl+Shift+Enter).";

// The returned view points into the cell's own text (or a literal for NULL), so it must not
// outlive the result. With no line break `find_first_of` gives npos, which the `min` turns into
// the whole length.
std::string_view shown_text(const db::Cell &cell) {
  if (cell.null)
    return "NULL";
  std::string_view t = cell.text;
  t = t.substr(0, std::min(t.find_first_of("\r\n"), t.size()));
  return cut_bytes(t, CELL_SHOWN_BYTES);
}

std::string cell_tip(std::string_view text) {
  if (text.size() <= CELL_TIP_BYTES)
    return std::string(text);
  return std::string(cut_bytes(text, CELL_TIP_BYTES)) + "\u2026";
}

// `result` is a borrowed pointer: the statement's result has to outlive the grid. A statement
// without a result set gives a grid with a null `result` and an empty order, which the other
// functions here check for.
Sql_Grid grid_make(const db::Statement_Result &sr, int64_t number, const ui::Measure &measure) {
  Sql_Grid g;
  g.result = sr.result.get();
  g.statement = sr.text;
  // Exported inside COPY ( … ): a SELECT the engine cannot read there (its PRAGMA, SHOW and
  // DESCRIBE) offers no export.
  g.is_select = sr.is_select && sr.copyable;
  g.number = number;
  if (!g.result)
    return g;
  const db::Result &r = *g.result;
  g.order = db::row_order(r, -1, db::SORT_NONE, "");
  if (measure)
    grid_measure(g, measure);
  return g;
}

// Widths are rebuilt from nothing, so widths the user dragged are lost by a call.
void grid_measure(Sql_Grid &g, const ui::Measure &measure, const ui::Measure &header) {
  g.widths.clear();
  if (!g.result)
    return;
  const db::Result &r = *g.result;
  // With 1000 rows the step is 5, so rows 0, 5, … 995 are sampled, and the last row is added
  // below. Under 400 rows the step is 1 and no row is skipped.
  const int64_t step = std::max<int64_t>(1, r.row_count / 200);
  for (size_t c = 0; c < r.columns.size(); c++) {
    // The header's name whole beside the sort mark: 8 on its left, 24 on its right for the mark.
    float w = std::max(measure(r.columns[c].name) + 20, (header ? header : measure)(r.columns[c].name) + 16);
    auto sample = [&](int64_t row) { w = std::max(w, measure(shown_text(r.cell(row, int64_t(c))))); };
    for (int64_t row = 0; row < r.row_count; row += step) sample(row);
    if (r.row_count > 0)
      sample(r.row_count - 1);
    // The 16 is the cell's padding, 8 on either side. A widest text of 70 pixels gives a column of
    // 86; the clamp keeps one long value from taking the whole panel.
    g.widths.push_back(std::ceil(std::clamp(w + 16, GRID_MIN_WIDTH, GRID_MAX_WIDTH)));
  }
}

// To be called after a change of the sort or of the filter's text. Recording the filter in
// `applied_filter` is what stops the drawing from reordering again on the next frame. The
// selection is dropped because its display rows now show other data.
void grid_reorder(Sql_Grid &g) {
  if (!g.result)
    return;
  g.order = db::row_order(*g.result, g.sort_column, g.sort_direction, g.filter);
  g.applied_filter = g.filter;
  g.selecting = false;
}

// An empty grid returns early, since the clamps below need an upper bound that is not under 0.
// Without a selection the deltas are ignored and the first cell is selected.
void grid_move(Sql_Grid &g, int64_t dr, int64_t dc, bool extend) {
  const int64_t rows = visible_rows(g), columns = column_count(g);
  if (rows == 0 || columns == 0)
    return;
  if (!g.selecting) {
    g.selecting = true;
    g.whole_rows = false;
    g.anchor_row = g.cursor_row = 0;
    g.anchor_column = g.cursor_column = 0;
    g.scroll_to_cursor = true;
    return;
  }
  g.cursor_row = std::clamp(g.cursor_row + dr, int64_t(0), rows - 1);
  g.cursor_column = std::clamp(g.cursor_column + dc, int64_t(0), columns - 1);
  // A plain move brings the anchor along, leaving one cell selected. An extending move leaves the
  // anchor and `whole_rows` as they were, so a selection of whole rows grows by whole rows.
  if (!extend) {
    g.anchor_row = g.cursor_row;
    g.anchor_column = g.cursor_column;
    g.whole_rows = false;
  }
  g.scroll_to_cursor = true;
}

// Anchor and cursor may lie in either order, hence the min and max; both ends belong to the
// selection. With `whole_rows` the columns do not matter.
bool cell_selected(const Sql_Grid &g, int64_t row, int64_t column) {
  if (!g.selecting)
    return false;
  const bool in_rows = row >= std::min(g.anchor_row, g.cursor_row) && row <= std::max(g.anchor_row, g.cursor_row);
  return in_rows && (g.whole_rows || (column >= std::min(g.anchor_column, g.cursor_column) &&
                                      column <= std::max(g.anchor_column, g.cursor_column)));
}

void grid_select_all(Sql_Grid &g) {
  if (visible_rows(g) == 0 || column_count(g) == 0)
    return;
  g.anchor_row = g.anchor_column = 0;
  g.cursor_row = visible_rows(g) - 1;
  g.cursor_column = column_count(g) - 1;
  g.selecting = g.whole_rows = true;
}

// The bounds are clamped again here, so positions outside the present rows and columns never index
// past them. Whole rows take columns 0 to the last, whatever the cursor's column is.
std::string grid_selection_text(const Sql_Grid &g, bool with_header) {
  const int64_t rows = visible_rows(g), columns = column_count(g);
  if (!g.selecting || rows == 0 || columns == 0)
    return {};
  const int64_t r0 = std::clamp(std::min(g.anchor_row, g.cursor_row), int64_t(0), rows - 1);
  const int64_t r1 = std::clamp(std::max(g.anchor_row, g.cursor_row), int64_t(0), rows - 1);
  int64_t c0 = 0, c1 = columns - 1;
  if (!g.whole_rows) {
    c0 = std::clamp(std::min(g.anchor_column, g.cursor_column), int64_t(0), columns - 1);
    c1 = std::clamp(std::max(g.anchor_column, g.cursor_column), int64_t(0), columns - 1);
  }
  return db::to_tsv(*g.result, g.order, r0, r1, c0, c1, with_header);
}

// The pointer leads into the state's vector of grids: closing a result or replacing the grids
// invalidates it, so it is not to be kept across frames.
Sql_Grid *active_grid(App_Window *w) {
  Tab *tab = active_tab(w);
  if (!is_sql_tab(tab) || !tab->sql)
    return nullptr;
  Sql_State &s = *tab->sql;
  if (s.active < 0 || s.active >= int64_t(s.grids.size()))
    return nullptr;
  return &s.grids[size_t(s.active)];
}

void grid_move(App_Window *w, int64_t dr, int64_t dc, bool extend) {
  if (Sql_Grid *g = active_grid(w))
    grid_move(*g, dr, dc, extend);
}

void grid_copy(App_Window *w, bool with_header) {
  Sql_Grid *g = active_grid(w);
  if (!g) {
    // On the MESSAGES pane: the message chosen, as the engine wrote it.
    Tab *tab = active_tab(w);
    // The messages pane is active when `active` equals the number of grids. The chosen index is
    // checked against the present job's statements, and one without an error copies nothing.
    const Sql_State *s = is_sql_tab(tab) ? tab->sql.get() : nullptr;
    if (s && s->done_job && s->active == int64_t(s->grids.size()) && s->message >= 0 &&
        s->message < int64_t(s->done_job->results.size()) && !s->done_job->results[size_t(s->message)].error.empty())
      platform::clipboard_set(w->platform, s->done_job->results[size_t(s->message)].error);
    return;
  }
  std::string text = grid_selection_text(*g, with_header);
  // Without a selection or rows the clipboard keeps what it held, instead of being overwritten
  // with an empty text.
  if (!g->selecting || g->order.empty())
    return;
  platform::clipboard_set(w->platform, text);
}

// The unit and the decimals follow the size, to keep about three digits. From a minute on, the
// fraction of a second is dropped: 61.9 s becomes "1 min 1 s".
std::string format_elapsed(int64_t ns) {
  const double ms = double(ns) / 1e6;
  if (ms < 1)
    return fmt::format("{:.2f} ms", ms);
  if (ms < 10)
    return fmt::format("{:.1f} ms", ms);
  if (ms < 1000)
    return fmt::format("{:.0f} ms", ms);
  if (ms < 60000)
    return fmt::format("{:.2f} s", ms / 1000);
  const int64_t seconds = int64_t(ms / 1000);
  return fmt::format("{} min {} s", seconds / 60, seconds % 60);
}

// The tests go by precedence: a run hides a wait for a database, a wait hides an export, and any
// of them hides the row count. `current` is raised to at least 0, so a negative index reads as
// statement 1.
std::string results_status(const Sql_State &s, int64_t now_ns) {
  if (s.job) {
    const int64_t current = std::max<int64_t>(s.job->current.load(), 0);
    return fmt::format("Running {} of {} \u00b7 {:.1f} s", current + 1, s.job->spans.size(),
                       double(now_ns - s.job->started) / 1e9);
  }
  if (s.waiting)
    return fmt::format("Waiting for {} to attach\u2026", s.waiting_for);
  if (s.export_job)
    return "Exporting\u2026";
  if (s.active < 0 || s.active >= int64_t(s.grids.size()))
    return {};
  const Sql_Grid &g = s.grids[size_t(s.active)];
  if (!g.result)
    return {};
  const int64_t total = g.result->row_count, shown = int64_t(g.order.size());
  // A truncated result has more rows than were kept, so 10000 rows with 12 passing the filter read
  // "12 of 10000+ rows", and even one kept row takes the plural.
  const char *plus = g.result->truncated ? "+" : "";
  const char *unit = total == 1 && !g.result->truncated ? "row" : "rows";
  std::string status = shown != total ? fmt::format("{} of {}{} {}", shown, total, plus, unit)
                                      : fmt::format("{}{} {}", total, plus, unit);
  return status + held_rows_notice(g);
}

std::string held_rows_notice(const Sql_Grid &g) {
  if (!g.result || !g.result->truncated)
    return {};
  const bool sorted = g.sort_column >= 0 && g.sort_direction != db::SORT_NONE, filtered = !g.applied_filter.empty();
  if (!sorted && !filtered)
    return {};
  // The count with thousands separated by commas.
  std::string digits = std::to_string(g.result->row_count), held;
  // A comma goes before a digit when the digits still to come are a multiple of three: for "10000"
  // that is at index 2, with 3 left, giving "10,000".
  for (size_t i = 0; i < digits.size(); i++) {
    if (i > 0 && (digits.size() - i) % 3 == 0)
      held.push_back(',');
    held.push_back(digits[i]);
  }
  const char *what = sorted && filtered ? "sorted and filtered" : sorted ? "sorted" : "filtered";
  return fmt::format(" \u00b7 {} the {} rows held", what, held);
}

void sql_close_result(Sql_State &s, int64_t index) {
  if (index < 0 || index >= int64_t(s.grids.size()))
    return;
  // Only the grid goes; the result it pointed to stays with its job.
  s.grids.erase(s.grids.begin() + index);
  const int64_t grids = int64_t(s.grids.size());
  // The same tab stays active when one before it closes: with 2 active, closing 0 makes it 1.
  // Closing the active one moves to the grid that takes its place, or the new last one; with none
  // left, index 0 is the messages pane.
  if (s.active > index)
    s.active--;
  else if (s.active == index)
    s.active = grids == 0 ? 0 : std::min(index, grids - 1);
  if (s.active > grids)
    s.active = grids;
}

// A hidden panel leaves the editor the full height and puts the divider at the pane's bottom. With
// y 100, height 600 and a panel of 200, the editor gets 400 and the divider sits at 500.
Sql_Split sql_split(Tab *tab, float x, float y, float width, float height) {
  (void)x;
  (void)width;
  Sql_Split out;
  out.editor_height = height;
  out.divider_y = y + height;
  Sql_State *s = tab ? tab->sql.get() : nullptr;
  if (!s || !s->results_shown)
    return out;
  out.shown = true;
  const float panel = ui::results_panel_height(height, s->split_ratio);
  out.divider_y = y + height - panel;
  out.editor_height = height - panel;
  return out;
}

void sql_export(App_Window *w) {
  Tab *tab = active_tab(w);
  if (!is_sql_tab(tab) || !tab->sql)
    return;
  Sql_State &s = *tab->sql;
  if (s.active < 0 || s.active >= int64_t(s.grids.size()) || s.export_job || s.job || !s.session)
    return;
  const Sql_Grid &g = s.grids[size_t(s.active)];
  if (!g.is_select)
    return;
  // Copied before the panel opens: `g` refers into the vector of grids, which a run finishing
  // during the panel's own loop could replace.
  std::string statement = g.statement;
  // The panel starts in the window's project folder, when it has one.
  platform::Save_Panel_Options options;
  options.directory = w->folder;
  platform::Panel_Result chosen = platform::save_panel("results.csv", options);
  if (!chosen.ok || chosen.path.empty())
    return;
  // The panel ran a loop of its own: the tab may have started a run or an export meanwhile.
  if (s.export_job || s.job)
    return;
  s.export_job =
      db::export_results(s.session, statement, chosen.path, db::export_format(chosen.path), wake_export, w->platform);
}

// The error is copied before the job that holds it is destroyed, and the slot is emptied before
// the alert, so a frame run while the alert is up finds no export to collect a second time.
void sql_export_frame(Sql_State &s) {
  if (!s.export_job || !s.export_job->done.load(std::memory_order_acquire))
    return;
  db::Job *job = s.export_job;
  s.export_job = nullptr;
  std::string error = job->error;
  db::job_destroy(job);
  if (!error.empty())
    platform::alert("Could not export the results", error);
}

void register_results_commands() {
  auto state_of = [](App_Window *w) -> Sql_State * {
    Tab *tab = active_tab(w);
    return is_sql_tab(tab) ? tab->sql.get() : nullptr;
  };
  commands["database.results.copy"] = [](App_Window *w) { grid_copy(w, false); };
  commands["database.results.copyWithHeaders"] = [](App_Window *w) { grid_copy(w, true); };
  commands["database.results.selectAll"] = [](App_Window *w) {
    if (Sql_Grid *g = active_grid(w))
      grid_select_all(*g);
  };
  commands["database.results.export"] = sql_export;
  // A static needs no capture, so the lambda below can use it and still convert to a plain
  // function pointer.
  static Sql_State *(*state)(App_Window *) = state_of;
  // On the messages pane `active` is past the last grid, and `sql_close_result` ignores such an
  // index.
  commands["database.results.close"] = [](App_Window *w) {
    if (Sql_State *s = state(w))
      sql_close_result(*s, s->active);
  };
  commands["database.results.cursorUp"] = [](App_Window *w) { grid_move(w, -1, 0, false); };
  commands["database.results.cursorDown"] = [](App_Window *w) { grid_move(w, 1, 0, false); };
  commands["database.results.cursorLeft"] = [](App_Window *w) { grid_move(w, 0, -1, false); };
  commands["database.results.cursorRight"] = [](App_Window *w) { grid_move(w, 0, 1, false); };
  commands["database.results.cursorUpSelect"] = [](App_Window *w) { grid_move(w, -1, 0, true); };
  commands["database.results.cursorDownSelect"] = [](App_Window *w) { grid_move(w, 1, 0, true); };
  commands["database.results.cursorLeftSelect"] = [](App_Window *w) { grid_move(w, 0, -1, true); };
  commands["database.results.cursorRightSelect"] = [](App_Window *w) { grid_move(w, 0, 1, true); };
}

}
