// The shortcuts editor with the built-in table plus 2,000 user bindings: a whole window frame with
// the editor open beside the same window's frame with it closed, the rows alone (rebuilt every
// frame, conflicts included), and the conflicts found by comparing every pair of bindings as a
// plain reading of the rule would, beside the grouped search the rows use. Needs a display: without
// one the benchmark runs itself again on a private virtual screen (tools/run-xvfb).
#include "app/commands/commands.h"
#include "app/shell/window.h"
#include "app/shortcuts/shortcuts.h"
#include "keymap/conflicts.h"
#include "platform/gui.h"
#include "platform/scheduler.h"
#include "platform/window.h"
#include "ui/font_layer.h"

#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../virtual_screen.h"

namespace {

app::App_Window *window = nullptr;

// 2,000 user bindings: chords over 40 keys and 5 modifier sets, each on ten of them, with clauses
// so that some pairs exclude each other and most do not.
std::string user_file() {
  std::string text = "[\n";
  const char *mods[] = {"ctrl+alt+", "ctrl+shift+alt+", "alt+shift+", "ctrl+k ctrl+", "ctrl+k alt+"};
  for (int i = 0; i < 2000; i++) {
    std::string key = std::string(mods[i % 5]) + char('a' + (i / 5) % 26);
    std::string when = i % 3 == 0 ? "editorTextFocus" : i % 3 == 1 ? "!editorTextFocus" : "editorLangId == c";
    text += "  { \"key\": \"" + key + "\", \"command\": \"user.command" + std::to_string(i) + "\", \"when\": \"" +
            when + "\" },\n";
  }
  text += "]\n";
  return text;
}

void frames(benchmark::State &state, bool open) {
  window->shortcuts.open = open;
  for (auto _ : state) {
    platform::stamp_activity(window->platform);
    platform::display_link(window->platform);
  }
  window->shortcuts.open = false;
  state.counters["bindings"] = double(window->keymap.bindings.size());
}

void BM_Frame_EditorClosed(benchmark::State &state) { frames(state, false); }
void BM_Frame_EditorOpen(benchmark::State &state) { frames(state, true); }

void BM_Rows(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(app::build_rows(window).size());
}

void BM_Conflicts_EveryPair(benchmark::State &state) {
  for (auto _ : state)
    for (size_t k = 0; k < window->keymap.bindings.size(); k++)
      benchmark::DoNotOptimize(keymap::conflicts(window->keymap, k).size());
}

void BM_Conflicts_Grouped(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(keymap::all_conflicts(window->keymap).size());
}

BENCHMARK(BM_Frame_EditorClosed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_EditorOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Conflicts_EveryPair)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Conflicts_Grouped)->Unit(benchmark::kMillisecond);

}

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  ui::use_font_layer();
  if (!glfwInit() || !platform::init() || !platform::gui_init())
    return 1;
  std::string cfg =
      (std::filesystem::temp_directory_path() / ("orvex-shortcuts-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(cfg);
  std::ofstream(cfg + "/keybindings.json") << user_file();
  app::shared.conf.config_dir = cfg;
  app::register_commands();
  window = app::window_open();
  if (!window)
    return 1;
  glfwSetWindowSize(window->platform->handle, 1280, 800);
  app::shortcuts_open(window);
  window->shortcuts.focus_filter = false;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  app::window_close(window);
  std::filesystem::remove_all(cfg);
  return 0;
}
