// One frame of a window with quick open: closed (the window's own frame, over a C file), the
// command palette with a one-letter query (every title ranked, its key label looked up, the rows
// drawn), the symbols mode with a query over a C file of 50,000 functions (the job done once, the
// names ranked once per query), the font and language pickers, and an idle open palette. Needs a display: without one the
// benchmark runs itself again on a private virtual screen (tools/run-xvfb).
#include "app/commands/commands.h"
#include "app/commands/default_bindings.h"
#include "app/documents/open.h"
#include "app/quick_open/quick_open.h"
#include "app/quick_open/quick_rows.h"
#include "app/settings/apply_settings.h"
#include "app/settings/setting_pickers.h"
#include "app/shell/run.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/scheduler.h"
#include "platform/window.h"
#include "ui/font_layer.h"

#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>

#include "../virtual_screen.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

app::App_Window *window = nullptr;
std::string small_file, big_file;

std::string write_file(const std::string &name, int functions) {
  std::string path = std::filesystem::temp_directory_path() / ("orvex-qo-bench-" + std::to_string(getpid()) + name);
  std::FILE *f = std::fopen(path.c_str(), "w");
  for (int i = 0; i < functions; i++) std::fprintf(f, "int function_%d(int v) { return v + %d; }\n", i, i);
  std::fclose(f);
  return path;
}

void frame() {
  platform::display_link(window->platform);
  glfwPollEvents();
}

// Frames until the condition holds (at most two minutes).
template <class F> bool frames_until(F done) {
  const int64_t end = platform::now_ns() + 120'000'000'000;
  while (!done()) {
    if (platform::now_ns() > end)
      return false;
    frame();
  }
  return true;
}

bool open_file(const std::string &path) {
  app::Workspace &ws = window->workspace;
  if (!app::open_path(window, path, false, {}))
    return false;
  return frames_until([&] {
           app::Tab *t = app::active_tab(window);
           return t && t->document && t->document->path == path && t->document->syntax &&
                  t->document->syntax->layers_ready;
         }) &&
         ws.active;
}

size_t symbols_shown() {
  app::Quick_Rows rows;
  app::symbol_rows(window, app::quick_query(window->quick.text).query, rows);
  return rows.rows.size();
}

void empty_frame(benchmark::State &state) {
  if (!open_file(small_file)) {
    state.SkipWithError("the file did not open");
    return;
  }
  window->quick.open = false;
  frames_until([] { return true; });
  for (auto _ : state) frame();
}
BENCHMARK(empty_frame)->Unit(benchmark::kMillisecond)->UseRealTime();

void palette_frame(benchmark::State &state) {
  if (!open_file(small_file)) {
    state.SkipWithError("the file did not open");
    return;
  }
  app::show_quick(window, ">e");
  for (auto _ : state) frame();
  app::Quick_Rows rows;
  app::command_rows(window, "e", rows);
  state.counters["rows"] = double(rows.rows.size());
  window->quick.open = false;
}
BENCHMARK(palette_frame)->Unit(benchmark::kMillisecond)->UseRealTime();

void symbols_frame(benchmark::State &state) {
  if (!open_file(big_file)) {
    state.SkipWithError("the file did not open");
    return;
  }
  const char *text = state.range(0) == 0 ? "@f" : "@function_4999";
  app::show_quick(window, text);
  if (!frames_until([] { return symbols_shown() > 0; })) {
    state.SkipWithError("no symbols");
    return;
  }
  for (auto _ : state) frame();
  state.counters["rows"] = double(symbols_shown());
  window->quick.open = false;
  frame();
}
BENCHMARK(symbols_frame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The font picker's first opening reads fontconfig's monospaced families (kept for the window
// afterwards): the listing alone, then a frame of the open picker over the kept list.
void font_listing(benchmark::State &state) {
  for (auto _ : state) {
    window->conf.mono_families_read = false;
    benchmark::DoNotOptimize(app::mono_families(window).size());
  }
  state.counters["families"] = double(app::mono_families(window).size());
}
BENCHMARK(font_listing)->Unit(benchmark::kMillisecond)->UseRealTime();

void font_picker_frame(benchmark::State &state) {
  if (!open_file(small_file)) {
    state.SkipWithError("the file did not open");
    return;
  }
  app::run_command(window, "orvex.selectEditorFont");
  for (auto _ : state) frame();
  window->quick.open = false;
  window->quick.kind = ui::Picker_Kind::Quick_Open;
}
BENCHMARK(font_picker_frame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The language picker with a one-letter query: every language's "Name (id)" ranked each frame.
void language_picker_frame(benchmark::State &state) {
  if (!open_file(small_file)) {
    state.SkipWithError("the file did not open");
    return;
  }
  app::run_command(window, "workbench.action.editor.changeLanguageMode");
  std::snprintf(window->quick.text, sizeof window->quick.text, "a");
  for (auto _ : state) frame();
  app::Picker_Rows rows;
  app::language_picker_rows(window, ui::Picker_Kind::Language_Mode, "a", rows);
  state.counters["rows"] = double(rows.shown.rows.size());
  window->quick.open = false;
  window->quick.kind = ui::Picker_Kind::Quick_Open;
}
BENCHMARK(language_picker_frame)->Unit(benchmark::kMillisecond)->UseRealTime();

// An idle open palette draws only when the field's caret blink changes (shown 0.8 s, hidden 0.4 s:
// about 8 frames in 5 s): the frames of 5 s of the real main loop after a second of settling.
void idle_popup(benchmark::State &state) {
  if (!open_file(small_file)) {
    state.SkipWithError("the file did not open");
    return;
  }
  app::show_quick(window, ">");
  auto turn_for = [](int64_t ns) {
    const int64_t t0 = platform::now_ns();
    while (platform::now_ns() - t0 < ns) app::loop_turn();
  };
  uint64_t frames = 0;
  for (auto _ : state) {
    turn_for(1'000'000'000);
    const uint64_t start = window->platform->frames;
    turn_for(5'000'000'000);
    frames += window->platform->frames - start;
  }
  state.counters["frames_in_5s"] = double(frames) / double(state.iterations());
  window->quick.open = false;
}
BENCHMARK(idle_popup)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  ui::use_font_layer();
  if (!glfwInit() || !platform::init() || !platform::gui_init())
    return 1;
  app::register_commands();
  small_file = write_file("small.c", 20);
  big_file = write_file("big.c", 50'000);
  window = app::window_open();
  if (!window)
    return 1;
  keymap::destroy(window->keymap);
  app::build_keymap(window->keymap, "");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  window->quick.open = false;
  app::window_close(window);
  std::filesystem::remove(small_file);
  std::filesystem::remove(big_file);
  return 0;
}
