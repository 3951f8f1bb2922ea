// The Problems list of 20,000 diagnostics in 500 files that are not open (40 each, published in
// no order), beside `sort` on the same three keys (path bytes, line, column) over the same rows
// written one a line (and over an empty file: its start alone); then a real window's frame with
// the Problems tab showing that list, scrolled by a wheel notch every frame, beside the frame of
// the same tab with no problems (wall and processor time of each frame). Without a display it
// runs itself again on a private virtual screen (tools/run-xvfb).
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../app_frames.h"
#include "../frame_times.h"
#include "../run_tool.h"
#include "../virtual_screen.h"
#include "app/commands/commands.h"
#include "app/lsp/lsp_state.h"
#include "app/lsp/problems.h"
#include "app/shell/window.h"
#include "gui_fixture.h"
#include "lsp/dispatch.h"
#include "platform/window.h"
#include "support/temp_dir.h"

namespace {

constexpr int FILES = 500, PER_FILE = 40;

// The diagnostics as a server publishes them, and the same rows as lines for sort.
struct Published {
  std::deque<std::string> paths, messages;
  std::vector<std::vector<lsp::Diagnostic>> items;
  std::vector<lsp::Publish_Diagnostics> published;
  test_support::Temp_Dir tmp;
  std::string rows_file, empty_file;

  Published() {
    std::mt19937 rng(81);
    const char *words[] = {"use of undeclared identifier", "unused variable", "no matching function for call to",
                           "implicit conversion loses precision", "expected ';' after expression"};
    items.resize(FILES);
    published.resize(FILES);
    std::string lines;
    for (int f = 0; f < FILES; f++) {
      paths.push_back("/p/src/m" + std::to_string(rng() % 40) + "/part" + std::to_string(f % 7) + "/file" +
                      std::to_string(f) + ".cpp");
      for (int d = 0; d < PER_FILE; d++) {
        lsp::Diagnostic g;
        g.range.start = {int64_t(rng() % 3000), int64_t(rng() % 80)};
        g.range.end = {g.range.start.line, g.range.start.character + 1};
        g.severity = lsp::Diagnostic_Severity(1 + rng() % 4);
        messages.push_back(std::string(words[rng() % 5]) + " 'name" + std::to_string(rng() % 1000) + "'");
        g.message = messages.back();
        g.source = "clang";
        items[size_t(f)].push_back(g);
        lines += paths.back() + "\t" + std::to_string(g.range.start.line) + "\t" +
                 std::to_string(g.range.start.character) + "\t" + messages.back() + "\n";
      }
      published[size_t(f)].diagnostics = {items[size_t(f)].data(), int64_t(items[size_t(f)].size())};
    }
    rows_file = tmp.write("rows.txt", lines);
    empty_file = tmp.write("empty.txt", "");
  }
  // Hands every file's diagnostics to the window, as the client management keeps them.
  void publish(app::App_Window *w) const {
    app::Lsp_State &s = app::lsp_state(w);
    for (int f = 0; f < FILES; f++) s.diagnostics[paths[size_t(f)]] = {&published[size_t(f)], nullptr, nullptr};
    s.diagnostics_generation++;
  }
  static void withdraw(app::App_Window *w) {
    app::Lsp_State &s = app::lsp_state(w);
    s.diagnostics.clear();
    s.diagnostics_generation++;
  }
};

const Published &published() {
  static Published p;
  return p;
}

void problems_rebuild_20000(benchmark::State &state) {
  app::App_Window w;
  published().publish(&w);
  for (auto _ : state) {
    app::lsp_state(&w).diagnostics_generation++;  // a new publication: the list is built again
    app::collect_problems(&w);
    benchmark::DoNotOptimize(w.problems.problems.data());
  }
  state.counters["rows"] = double(w.problems.problems.size());
  state.counters["groups"] = double(w.problems.groups.size());
  Published::withdraw(&w);
  app::collect_problems(&w);
  delete w.lsp;
  w.lsp = nullptr;
}

void sort_three_keys(benchmark::State &state, bool empty) {
  const Published &p = published();
  size_t lines = 0;
  for (auto _ : state) {
    const std::string out =
        bench::run_tool("sh", {"-c", "LC_ALL=C exec sort -t \"$(printf '\\t')\" -k1,1 -k2,2n -k3,3n \"$0\""},
                        empty ? p.empty_file : p.rows_file);
    lines = size_t(std::count(out.begin(), out.end(), '\n'));
  }
  state.counters["rows"] = double(lines);
}

using bench::frames_until;

ImGuiWindow *problems_region(app::App_Window *w) {
  ImGui::SetCurrentContext(w->gui);
  for (ImGuiWindow *win : GImGui->Windows)
    if (std::string_view(win->Name).find("##problems") != std::string_view::npos && win->Active)
      return win;
  return nullptr;
}

// The window with the Problems tab showing, 400 pixels high.
app::App_Window *window() {
  static app::App_Window *w = [] {
    fixture::start();
    app::register_commands();
    app::App_Window *made = app::window_open();
    platform::resume(made->platform);
    fixture::shown(made->platform);
    app::run_command(made, "workbench.actions.view.problems");
    made->panel.height = 400;
    return made;
  }();
  return w;
}

void problems_frame(benchmark::State &state, bool rows) {
  app::App_Window *w = window();
  if (rows)
    published().publish(w);
  else
    Published::withdraw(w);
  const size_t expected = rows ? size_t(FILES * PER_FILE) : 0;
  frames_until(w, [&] { return problems_region(w) && w->problems.problems.size() == expected; });
  bench::Frame_Times times;
  bench::time_frames(w, &times);
  for (auto _ : state) {
    if (ImGuiWindow *r = problems_region(w))
      ImGui::SetScrollY(r, r->Scroll.y + 66 > r->ScrollMax.y ? 0 : r->Scroll.y + 66);
    const size_t before = times.wall.size();
    frames_until(w, [&] { return times.wall.size() > before; });
  }
  bench::time_frames(nullptr, nullptr);
  state.counters["rows"] = double(w->problems.problems.size());
  bench::report_frames(state, times);
  Published::withdraw(w);
}

}

BENCHMARK(problems_rebuild_20000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sort_three_keys, rows_20000, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(sort_three_keys, empty_file, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(problems_frame, rows_20000_scrolled, true)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK_CAPTURE(problems_frame, empty_panel, false)->Unit(benchmark::kMillisecond)->Iterations(300);

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
