// The modal search's highlights while scrolling along a 100,000-byte line: one frame's matches of
// a shown stretch of 120 bytes with an empty cache (the line searched from its start to the
// stretch), later frames moving 120 bytes along (only the new part searched) and frames over a
// part searched already (the cache read by bisection); and "j" held in a 1,000,000-line text: the
// engine's key with the status text and the view data alone, and in a real window the key through
// the window's key and character procedures up to the end of the frame that draws it. Beside vim
// 9.0 in xterm on the virtual screen doing the same with 'hlsearch': 120 columns scrolled per
// redraw along the same line ("120zl" and :redraw), and "j" with :redraw, timed by vim itself.
#include <benchmark/benchmark.h>

#include <GLFW/glfw3.h>

#include "app/documents/open.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "app/vim/vim_hits.h"
#include "app/vim/vim_mode.h"
#include "app/workspace/workspace.h"
#include "frame_times.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/keys.h"
#include "platform/scheduler.h"
#include "platform/window.h"
#include "text/buffer.h"
#include "thread_cpu.h"
#include "ui/font_layer.h"
#include "virtual_screen.h"
#include "vim/pattern.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int64_t LINE = 100000;
constexpr int64_t STEP = 120;  // the bytes one screen row shows
constexpr int64_t LINES = 1000000;

std::string long_line() {
  std::string line;
  while (int64_t(line.size()) < LINE) line += "value = compute(needle, index) + offset; ";
  line.resize(size_t(LINE));
  return line;
}

struct Hits_Doc {
  vim::Shared shared;
  text::Buffer *buffer = text::buffer_from_string(long_line() + "\n");
  search::Query_Ptr query;
  app::Vim_Hits cache;
  std::vector<ui::Byte_Range> out;
  Hits_Doc() {
    vim::Compiled_Pattern c = vim::compile_pattern(shared, "needle", shared.allocator);
    query.reset(c.query.release());
  }
  ~Hits_Doc() { text::buffer_destroy(buffer); }
  void frame(int64_t at) {
    const ui::Byte_Range shown[] = {{at, at + STEP}};
    app::vim_hits_collect(cache, query.get(), buffer->root, shown, out);
    benchmark::DoNotOptimize(out.data());
  }
};

void BM_HitsFirstFrameMidLine(benchmark::State &state) {
  Hits_Doc d;
  for (auto _ : state) {
    d.cache.lines.clear();
    d.frame(LINE / 2);
  }
}
BENCHMARK(BM_HitsFirstFrameMidLine)->Unit(benchmark::kMicrosecond);

void BM_HitsScrollingAlong(benchmark::State &state) {
  Hits_Doc d;
  int64_t at = 0;
  for (auto _ : state) {
    if (at + STEP >= LINE) {
      state.PauseTiming();
      d.cache.lines.clear();
      at = 0;
      state.ResumeTiming();
    }
    d.frame(at);
    at += STEP;
  }
}
BENCHMARK(BM_HitsScrollingAlong)->Unit(benchmark::kMicrosecond);

void BM_HitsSearchedAlready(benchmark::State &state) {
  Hits_Doc d;
  d.frame(LINE - STEP - 1);
  int64_t at = 0;
  for (auto _ : state) {
    d.frame(at);
    at = (at + STEP) % (LINE - STEP);
  }
}
BENCHMARK(BM_HitsSearchedAlready)->Unit(benchmark::kMicrosecond);

std::string million_lines() {
  std::string text;
  text.reserve(size_t(LINES) * 30);
  for (int64_t i = 0; i < LINES; i++) text += "line " + std::to_string(i) + " of the benchmark text\n";
  return text;
}

// Counts the "j" about to be pressed; "gg" first when it would find no line below.
void back_to_top_at_the_end(app::App_Window *w, app::Tab *tab, int64_t &n) {
  if (++n < LINES)
    return;
  app::vim_feed_key(w, tab, vim::plain(U'g'));
  app::vim_feed_key(w, tab, vim::plain(U'g'));
  n = 1;
}

// "j" in a window's tab with modal editing on: the key through the engine, the status text and
// the view data of the frame that shows it.
void BM_KeyJ(benchmark::State &state) {
  const std::string text = million_lines();
  auto *w = new app::App_Window;
  app::workspace_init(w->workspace);
  app::Tab *tab = app::tab_new(w->workspace);
  app::tab_bind(tab, app::document_new(w->workspace, text));
  app::place_tab(w->workspace, w->workspace.active, tab, false);
  w->modal_editing = true;
  int64_t n = 0;
  for (auto _ : state) {
    back_to_top_at_the_end(w, tab, n);
    app::vim_feed_key(w, tab, vim::plain(U'j'));
    benchmark::DoNotOptimize(app::vim_status(w));
    app::vim_view(w, tab, true);
  }
  app::workspace_destroy(w->workspace);
  delete w;
}
BENCHMARK(BM_KeyJ)->Unit(benchmark::kMicrosecond);

// "j" held in a real window on the 1,000,000-line text: the key press and its character through
// the window's procedures, then the frame that draws the moved caret (the view, the status bar and
// the buffer swap). The iteration time is the wall time from the key to the frame's end; the
// counters give the main thread's processor time for the same (on a loaded machine the wall time
// adds the waits for a processor).
void BM_KeyJDrawn(benchmark::State &state) {
  app::App_Window *w = app::window_open();
  if (!w) {
    state.SkipWithError("no window");
    return;
  }
  glfwSetWindowSize(w->platform->handle, 1100, 700);
  app::Tab *tab = app::tab_new(w->workspace);
  app::tab_bind(tab, app::document_new(w->workspace, million_lines()));
  app::place_tab(w->workspace, w->workspace.active, tab, false);
  w->focus = app::Focus::Editor;
  app::vim_set_enabled(w, true);
  const int64_t settle = platform::now_ns();
  while (platform::now_ns() - settle < 10'000'000'000 &&
         !(tab->view_focused && !tab->view.rows.empty() && app::keyboard_owner(w) == app::Keyboard_Owner::Editor)) {
    platform::display_link(w->platform);
    glfwPollEvents();
  }
  if (app::keyboard_owner(w) != app::Keyboard_Owner::Editor) {
    state.SkipWithError("the editor never had the keyboard");
    app::window_close(w);
    return;
  }
  std::vector<int64_t> cpu;
  int64_t n = 0;
  for (auto _ : state) {
    back_to_top_at_the_end(w, tab, n);
    const int64_t c0 = bench::process_cpu_ns(), t0 = platform::monotonic_ns();
    app::on_key(w->platform, platform::key_event(GLFW_KEY_J, GLFW_PRESS, 0));
    app::on_char(w->platform, 'j');
    app::on_key(w->platform, platform::key_event(GLFW_KEY_J, GLFW_RELEASE, 0));
    platform::display_link(w->platform);
    state.SetIterationTime(double(platform::monotonic_ns() - t0) / 1e9);
    cpu.push_back(bench::process_cpu_ns() - c0);
    glfwPollEvents();
  }
  state.counters["cpu_median_ms"] = bench::median_ms(cpu);
  state.counters["cpu_p99_ms"] = bench::p99_ms(cpu);
  state.counters["line"] = double(app::primary_line(tab));
  app::window_close(w);
}
BENCHMARK(BM_KeyJDrawn)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// vim's own time per redraw in xterm: scrolling 120 columns along the long line with 'hlsearch',
// and "j" in the million-line file.
void vim_beside() {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("orvex-hits-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string line_file = (dir / "long.txt").string(), lines_file = (dir / "lines.txt").string();
  const std::string out = (dir / "out").string(), script = (dir / "bench.vim").string();
  std::ofstream(line_file) << long_line() << "\n";
  {
    std::ofstream f(lines_file);
    for (int64_t i = 0; i < LINES; i++) f << "line " << i << " of the benchmark text\n";
  }
  std::ofstream(script) << "set nocompatible hlsearch nowrap sidescroll=1 belloff=all laststatus=0 noshowcmd\n"
                           "let @/ = 'needle'\n"
                           "redraw\n"
                           "let t = reltime()\n"
                           "for i in range(800) | exe 'normal! 120zl' | redraw | endfor\n"
                           "let scroll = reltimefloat(reltime(t)) / 800\n"
                           "edit "
                        << lines_file
                        << "\n"
                           "redraw\n"
                           "let t = reltime()\n"
                           "for i in range(5000) | exe 'normal! j' | redraw | endfor\n"
                           "let j = reltimefloat(reltime(t)) / 5000\n"
                           "call writefile([string(scroll * 1000000.0), string(j * 1000000.0)], '"
                        << out << "')\nqa!\n";
  const std::string command =
      "xterm -geometry 130x40 -e vim -u NONE -N -i NONE -n -S '" + script + "' '" + line_file + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) == 0 && std::filesystem::exists(out)) {
    std::ifstream in(out);
    double scroll = 0, j = 0;
    in >> scroll >> j;
    std::printf(
        "vim 9.0 in xterm, per redraw: scrolling 120 columns along the line with hlsearch %.1f us; \"j\" in "
        "%lld lines %.1f us\n",
        scroll, (long long)LINES, j);
  } else {
    std::printf("vim in xterm could not be run\n");
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  ui::use_font_layer();
  if (!glfwInit() || !platform::init() || !platform::gui_init())
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  vim_beside();
  return 0;
}
