// The cost of resolving one key press by the key map's linear scan: the built-in bindings plus
// 1,000 user bindings, against the context a focused text editor has. Compare the figure with one
// empty frame of a window (bench/platform, `platform_frame_bench`): a press must cost a small
// fraction of it.
#include "app/commands/default_bindings.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// A realistic context: what `app::key_context` gives for a focused text editor on a C++ file.
keymap::Context editor_context() {
  keymap::Context c;
  for (const char *k : {"editorFocus", "editorTextFocus"}) c[k] = true;
  for (const char *k : {"findWidgetVisible",
                        "findInputFocus",
                        "editorHasMultipleSelections",
                        "filesExplorerFocus",
                        "databaseViewFocus",
                        "sqlResultsFocus",
                        "activeEditorIsPinned",
                        "textCompareEditorVisible",
                        "markdownPreviewFocus",
                        "imagePreviewFocus",
                        "videoPreviewFocus",
                        "archiveFocus",
                        "svgFile",
                        "excalidrawFile",
                        "svgPreviewFocus",
                        "inQuickOpen",
                        "scmInputFocus",
                        "suggestWidgetVisible",
                        "parameterHintsVisible",
                        "inSnippetMode",
                        "terminalFocus",
                        "terminalTextSelected",
                        "terminalFindVisible",
                        "vim.active"})
    c[k] = false;
  c["editorLangId"] = std::string("cpp");
  return c;
}

// 1,000 user bindings of the shapes people write: one and two strokes over many keys, with and
// without clauses, some of them comparing the language or matching it.
void add_user_bindings(keymap::Keymap &map) {
  const char *mods[] = {"ctrl+alt+", "ctrl+shift+alt+", "alt+shift+", "ctrl+k ctrl+", "ctrl+k "};
  const char *clauses[] = {"",
                           "editorTextFocus",
                           "editorTextFocus && editorLangId == python",
                           "editorTextFocus && !suggestWidgetVisible",
                           "terminalFocus",
                           "editorLangId =~ /^(c|cpp)$/"};
  for (int i = 0; i < 1000; i++) {
    std::string key = std::string(mods[i % 5]) + "abcdefghijklmnopqrstuvwxyz0123456789"[(i / 5) % 36];
    keymap::bind(map, key, "user.command" + std::to_string(i), clauses[i % 6]);
  }
}

struct Fixture {
  keymap::Keymap map;
  keymap::Context context = editor_context();
  Fixture() {
    app::default_bindings(map);
    add_user_bindings(map);
  }
};

// Keys a user presses while typing and moving: bound ones matched late or early in the list, a
// chord's two strokes, and a stroke nothing binds (the whole list scanned for nothing).
void press(benchmark::State &state) {
  static Fixture f;
  const keymap::Key_Stroke strokes[][2] = {
      {{0, "down"}, {}},                                   // rebound by later rows; editor row matches
      {{keymap::MOD_CTRL, "s"}, {}},                       // no clause
      {{keymap::MOD_CTRL, "k"}, {keymap::MOD_CTRL, "s"}},  // a chord
      {{keymap::MOD_CTRL | keymap::MOD_ALT, "j"}, {}},     // user binding
      {{0, "escape"}, {}},                                 // many clauses tried
      {{keymap::MOD_SHIFT | keymap::MOD_ALT, "z"}, {}},    // bound nowhere
  };
  size_t which = size_t(state.range(0));
  std::string command;
  int64_t presses = 0;
  for (auto _ : state) {
    keymap::Press_Result r = keymap::press(f.map, strokes[which][0], f.context, &command);
    if (r == keymap::Press_Result::Pending) {
      r = keymap::press(f.map, strokes[which][1], f.context, &command);
      presses++;
    }
    presses++;
    benchmark::DoNotOptimize(r);
  }
  state.counters["bindings"] = double(f.map.bindings.size());
  state.SetItemsProcessed(presses);
}
BENCHMARK(press)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

}

BENCHMARK_MAIN();
