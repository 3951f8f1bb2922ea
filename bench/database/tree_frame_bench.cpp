// The Database view's Databases pane in a real window while the wheel scrolls it: frame times
// (bench/frame_times.h) and the pane's own drawing time per frame, for 100 expanded rows and for
// 10,000 (the scratch database's schema open on that many tables). Only the visible rows (and one
// above) are submitted, so the pane's time should not grow with the rows, and the frames should
// stay within the frame cap (16.7 ms at 60 Hz).
// Without a display it runs itself again on a private virtual screen (tools/run-xvfb).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../frame_times.h"
#include "../virtual_screen.h"
#include "app/database/database_attach.h"
#include "app/database/database_store.h"
#include "app/database/database_tree.h"
#include "app/database/database_view.h"
#include "app/project/sidebar.h"
#include "app/shell/window.h"
#include "db_window.h"
#include "gui_fixture.h"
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

int64_t tables = 0;

// The scratch database's main schema, open, with `rows` rows in the pane: its own row, the
// schema's and the tables'.
void fill(app::App_Window *w, int64_t rows) {
  std::vector<std::string> statements;
  for (; tables < rows - 2; tables++)
    statements.push_back("CREATE TABLE memory.main.t" + std::to_string(100000 + tables) + " (i INTEGER)");
  if (!statements.empty())
    app::exec_now(statements);
  app::db_load_catalog();
  app::select_view(w, app::Sidebar_View::Database);
  app::Db_Tree &tree = app::db_tree(w);
  app::set_expanded(tree, "d/memory", true);
  app::set_expanded(tree, "d/memory/s/main", true);
  tree.scroll = 0;
  turns_until(w, [&] { return !app::db_engine.catalog_job && int64_t(tree.rows.size()) == rows; });
}

void Databases_Pane_Wheel(benchmark::State &state) {
  app::App_Window *w = window();
  fill(w, state.range(0));
  app::Db_Tree &tree = app::db_tree(w);
  const app::Db_Pane_Layout l = app::db_pane_layout(tree.collapsed, tree.view[3], tree.heights);
  const int x = int(tree.view[0] + 100), y = int(tree.view[1] + l.top[1] + 22 + 40);
  fixture::xdo("mousemove " + std::to_string(x) + " " + std::to_string(y));
  bench::Frame_Times times;
  std::vector<int64_t> pane;
  bench::time_frames(w, &times);
  int step = 0, moved = 0;
  for (auto _ : state) {
    const uint64_t frames = w->platform->frames;
    const float before = tree.scroll;
    // Down and back up over the rows a 100-row pane has.
    fixture::xdo(step++ % 40 < 20 ? "click 5" : "click 4");
    turns_until(w, [&] { return w->platform->frames > frames; });
    moved += tree.scroll != before;
    pane.push_back(tree.draw_ns);
  }
  bench::time_frames(nullptr, nullptr);
  state.counters["frame_median_ms"] = bench::median_ms(times.wall);
  state.counters["frame_p99_ms"] = bench::p99_ms(times.wall);
  state.counters["pane_median_ms"] = bench::median_ms(pane);
  state.counters["pane_p99_ms"] = bench::p99_ms(pane);
  state.counters["rows"] = double(tree.rows.size());
  state.counters["scrolled"] = double(moved);
  state.counters["frame_cap_ms"] = 16.7;
}

}  // namespace

BENCHMARK(Databases_Pane_Wheel)->Arg(100)->Arg(10000)->Iterations(200)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
