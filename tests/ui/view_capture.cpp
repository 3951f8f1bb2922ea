// An editor view drawn the way a tab shows it, for looking at: a C file with syntax colours,
// indentation guides and rainbow, a selection, a find match, diagnostics, a fold, a Hebrew word
// in a Latin line, a control character, change marks and the scrollbar. Run it with tools/capture:
//   ORVEX_BIN=build/release/tests/ui_view_capture tools/capture OUTDIR
// It prints "capture: view" (focused, bar caret), then "capture: view-unfocused" (block caret,
// unfocused, word wrap on).
#include "view_window.h"

#include "editor/selection.h"

#include <cstdio>

namespace {

const char *TEXT = R"(// A small program to look at.
#include <stdio.h>

struct point {
    int x, y;
};

static int sum(const struct point *p, int n) {
    int total = 0;
    for (int i = 0; i < n; i++) {
      total += p[i].x + p[i].y;  /* three spaces: an indentation error */
    }
    return total;
}

int main(void) {
	  const char *greeting = "hello, שלום עולם, world";
    struct point pts[] = {{1, 2}, {3, 4}};
    printf("%d\n", sum(pts, 2));
    char bell = '\a'; /* ctrl: )"
                   "\x01"
                   R"( */
    return 0;
}
)";

void capture(view_window::Window &w, const char *name) {
  int start = w.frames;
  fixture::wait_until("every glyph and shaped line drawn", [&] {
    w.p->wants_frame = true;
    return w.frames >= start + 3 && fonts::frame_stats().deferred == 0 && ui::shaped_stats().pending == 0;
  });
  std::printf("capture: %s\n", name);
  std::fflush(stdout);
  // The capture tool grabs the screen when it reads the line; keep the frame up meanwhile.
  fixture::observe_for(1500);
}

}

int main() {
  view_window::use_theme("Catppuccin Mocha");
  ui::indent_rainbow_style_defaults(ui::indent_rainbow_style);
  view_window::Window w;
  if (!view_window::open(w, TEXT, 1280, 800, 15))
    return 1;
  view_window::parse(w, "c");
  w.ed.settings.tab_size = 4;
  std::vector<ui::Byte_Range> matches;
  const std::string text = TEXT;
  for (size_t at = text.find("total"); at != std::string::npos; at = text.find("total", at + 1))
    matches.push_back({int64_t(at), int64_t(at + 5)});
  const int64_t printf_at = int64_t(text.find("printf"));
  std::vector<ui::Diagnostic_Mark> diagnostics = {
      {printf_at, printf_at + 6, ui::Severity::Warning, "implicit declaration"},
      {int64_t(text.find("bell")), int64_t(text.find("bell")) + 4, ui::Severity::Error, "unused variable"}};
  std::vector<ui::Change_Mark> changes = {{7, 8, 1, false}, {15, 16, 0, false}, {20, 20, 2, true}};
  w.before = [&](view_window::Window &win) {
    win.view.find_matches = matches;
    win.view.find_current = 1;
    win.view.diagnostics = diagnostics;
    win.view.change_marks = changes;
  };
  w.view.focused = true;
  const int64_t sel = int64_t(text.find("static"));
  editor::select_range(w.ed, sel, sel + 10);
  // Fold the struct's body.
  ui::fold_at(w.view, 4);
  capture(w, "view");
  w.view.focused = false;
  w.view.cursor_shape = ui::Cursor_Shape::Block;
  w.ed.settings.word_wrap = true;
  editor::select_range(w.ed, printf_at, printf_at);
  capture(w, "view-unfocused");
  view_window::close(w);
  return 0;
}
