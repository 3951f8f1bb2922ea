// An SQL tab's result grid in a real window while the wheel and the scroll bar scroll it: frame
// times (bench/frame_times.h) and the results panel's own drawing time per frame, for a grid of
// 100 rows and one of 10,000 (the cap) by 20 columns. Only the visible cells are drawn, so the
// panel's time should not grow with the rows.
// Without a display it runs itself again on a private virtual screen (tools/run-xvfb).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "../frame_times.h"
#include "db_window.h"
#include "../virtual_screen.h"
#include "app/commands/commands.h"
#include "app/database/database_attach.h"
#include "app/database/database_store.h"
#include "app/database/sql_grid.h"
#include "app/database/sql_tab.h"
#include "app/documents/open.h"
#include "app/shell/window.h"
#include "db/result.h"
#include "gui_fixture.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "support/temp_dir.h"

namespace {

test_support::Temp_Dir &dir() {
  static test_support::Temp_Dir d;
  return d;
}

app::App_Window *window() {
  static app::App_Window *w = db_bench::open_window(dir().path.string(), db_bench::place_at_corner);
  return w;
}

using db_bench::turns_until;

// A tab whose run made one grid of `rows` rows (capped) by 20 columns, drawn.
app::Tab *grid_tab(app::App_Window *w, int64_t rows) {
  std::string sql = "select range as c0";
  for (int c = 1; c < 20; c++)
    sql += c % 2 ? ", 'text ' || (range * " + std::to_string(c) + ") as c" + std::to_string(c)
                 : ", range * " + std::to_string(c) + " * 0.5 as c" + std::to_string(c);
  sql += " from range(" + std::to_string(rows) + ");";
  app::open_path(w, dir().write("grid" + std::to_string(rows) + ".sql", sql), false, {});
  app::Tab *tab = nullptr;
  turns_until(w, [&] {
    tab = app::active_tab(w);
    return app::is_sql_tab(tab);
  });
  app::run_command(w, "database.runScript");
  turns_until(w, [&] {
    return tab->sql && !tab->sql->job && tab->sql->done_job && !tab->sql->grids.empty() &&
           !tab->sql->grids.back().widths.empty();
  });
  return tab;
}

// Arg 0: the rows (100 or 20,000, kept 10,000); arg 1: 0 the wheel, 1 the scroll bar.
void Grid_Scroll(benchmark::State &state) {
  app::App_Window *w = window();
  app::Tab *tab = grid_tab(w, state.range(0));
  app::Sql_Grid &g = tab->sql->grids.back();
  const int x = int(g.drawn_x + 400), y = int(g.drawn_y + 100);
  fixture::xdo("mousemove " + std::to_string(x) + " " + std::to_string(y));
  bench::Frame_Times times;
  std::vector<int64_t> panel;
  bench::time_frames(w, &times);
  const bool bar = state.range(1) == 1;
  // The scroll bar: its thumb's track is the grid's right edge, grabbed at its top.
  const int bar_x = int(w->content[0] + w->content[2]) - 7, bar_y = int(g.drawn_y) + 8;
  if (bar)
    fixture::xdo("mousemove " + std::to_string(bar_x) + " " + std::to_string(bar_y) + " mousedown 1");
  int step = 0, moved = 0;
  for (auto _ : state) {
    const uint64_t frames = w->platform->frames;
    const float before = g.scroll_y;
    // Down and back up over the rows a 100-row grid has (the wheel), or along the track (the bar).
    if (bar)
      fixture::xdo("mousemove " + std::to_string(bar_x) + " " + std::to_string(bar_y + 2 * (++step % 100)));
    else
      fixture::xdo(step++ % 40 < 20 ? "click 5" : "click 4");
    turns_until(w, [&] { return w->platform->frames > frames; });
    moved += g.scroll_y != before;
    panel.push_back(app::results_draw_ns);
  }
  if (bar)
    fixture::xdo("mouseup 1");
  bench::time_frames(nullptr, nullptr);
  state.counters["frame_median_ms"] = bench::median_ms(times.wall);
  state.counters["frame_p99_ms"] = bench::p99_ms(times.wall);
  state.counters["panel_median_ms"] = bench::median_ms(panel);
  state.counters["panel_p99_ms"] = bench::p99_ms(panel);
  state.counters["rows"] = double(g.result->row_count);
  state.counters["scrolled"] = double(moved);  // the steps that moved the rows
  app::run_command(w, "workbench.action.closeActiveEditor");
}

}  // namespace

BENCHMARK(Grid_Scroll)
    ->Args({100, 0})
    ->Args({20000, 0})
    ->Args({100, 1})
    ->Args({20000, 1})
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
