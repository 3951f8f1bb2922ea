// The results panel below an SQL tab's editor: one grid per result set of the last finished run
// and the messages of its statements. A grid shows the job's result through a row order (filter
// and sort) and keeps its own widths, scroll, selection and cursor; the cells stay the job's.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/format.h"
#include "ui/view.h"

namespace db {
struct Result;
struct Statement_Result;
struct Cell;
}

namespace app {

struct App_Window;
struct Tab;
struct Sql_State;

constexpr float RESULTS_STRIP = 30;  // the tab strip at the panel's top
constexpr float GRID_HEADER = 24, GRID_ROW = 22, GRID_SCROLLBAR = 14;
constexpr float GRID_MIN_WIDTH = 40, GRID_MAX_WIDTH = 360;
constexpr size_t CELL_SHOWN_BYTES = 512;  // of a cell's first line, drawn or measured
constexpr size_t CELL_TIP_BYTES = 2000;   // of a long cell's text in its tooltip
constexpr size_t FILTER_BYTES = 256;

struct Sql_Grid {
  const db::Result *result = nullptr;  // owned by the state's done job
  std::string statement;               // what made it (exported again by "Export…")
  bool is_select = false;              // a SELECT that can be exported (the engine reads it inside COPY)
  int64_t number = 1;                  // "RESULT %d"
  std::vector<int64_t> order;          // display row → data row
  int64_t sort_column = -1;
  uint8_t sort_direction = 0;  // 0 none, 1 ascending, 2 descending
  char filter[FILTER_BYTES] = {};
  std::string applied_filter;  // the filter `order` was made with
  std::vector<float> widths;   // pixels per column
  float scroll_x = 0, scroll_y = 0;
  ui::Scrollbar_State vscroll, hscroll;
  int64_t anchor_row = 0, anchor_column = 0, cursor_row = 0, cursor_column = 0;  // display rows
  bool selecting = false, whole_rows = false, dragging = false;
  // Frames until the menu the right button asked for opens (0: none asked for): it opens once the
  // window shows what the click selected, in the colours of the focused grid.
  int menu_in = 0;
  int64_t resizing = -1;  // the column whose width is dragged
  bool scroll_to_cursor = false;
  float drawn_x = 0, drawn_y = 0, gutter = 0;  // where the last frame drew it (its header's top left)
};

// A grid of a statement's result: data order, no filter, no selection, widths measured on
// about 200 sampled rows per column.
// Without a measure the widths are left for `grid_measure`, which the first drawing calls.
Sql_Grid grid_make(const db::Statement_Result &result, int64_t number, const ui::Measure &measure);
// `header` measures the column names in the header's font (`measure` when none is given).
void grid_measure(Sql_Grid &grid, const ui::Measure &measure, const ui::Measure &header = nullptr);
void grid_reorder(Sql_Grid &grid);
// The cursor moves by the deltas within the visible rows and the columns (extending the selection
// or not); with no selection the first cell is selected instead.
void grid_move(Sql_Grid &grid, int64_t row_delta, int64_t column_delta, bool extend);
bool cell_selected(const Sql_Grid &grid, int64_t row, int64_t column);
void grid_select_all(Sql_Grid &grid);
// The selected cells as tab-separated text; empty without a selection.
std::string grid_selection_text(const Sql_Grid &grid, bool with_header);
// The active grid of the window's active SQL tab, or nothing.
Sql_Grid *active_grid(App_Window *window);
void grid_move(App_Window *window, int64_t row_delta, int64_t column_delta, bool extend);
void grid_copy(App_Window *window, bool with_header);

// "0.50 ms", "5.0 ms", "250 ms", "2.50 s", "2 min 5 s".
std::string format_elapsed(int64_t nanoseconds);
// A cell as the grid draws it: "NULL", or its first line of at most 512 bytes.
std::string_view shown_text(const db::Cell &cell);
// The tooltip of a cell whose shown text is not all of it: the text, or its first 2000 bytes and
// "…" when it is longer.
std::string cell_tip(std::string_view text);
// The strip's status for the state: progress of a run, "Exporting…", or the active grid's rows,
// followed by its held-rows notice.
std::string results_status(const Sql_State &state, int64_t now_ns);
// On a result cut at the row cap, what sorting and filtering worked on: " · sorted the 10,000 rows
// held" (or "filtered", or "sorted and filtered"); empty when the grid shows all the rows or
// neither sorts nor filters.
std::string held_rows_notice(const Sql_Grid &grid);
// The idle text of the messages pane.
extern const char *const RESULTS_IDLE_HINT;

void sql_close_result(Sql_State &state, int64_t index);

// Where an SQL tab's pane puts its editor and its results panel.
struct Sql_Split {
  float editor_height = 0;  // the editor's height from the pane's top
  float divider_y = 0;      // also the panel's top
  bool shown = false;       // the panel is shown
  bool hot = false;         // the divider is hovered or dragged
};
Sql_Split sql_split(Tab *tab, float x, float y, float width, float height);
// Draws the panel; the strip button's command a click chose, or nothing.
// `results_draw_ns` keeps how long the last drawing took (for the benchmarks).
extern int64_t results_draw_ns;
const char *draw_sql_results(App_Window *window, Tab *tab, float x, float y, float width, float height);

void sql_export(App_Window *window);
// Each frame, per SQL tab: a finished export's failure is shown, and the slot freed.
void sql_export_frame(Sql_State &state);
void register_results_commands();

}
