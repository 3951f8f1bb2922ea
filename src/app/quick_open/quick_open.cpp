#include "app/quick_open/quick_open.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "app/documents/editor_status.h"
#include "app/workspace/history.h"
#include "app/shell/title_bar.h"
#include "app/shell/window.h"
#include "fuzzy/pattern.h"
#include "fuzzy/rank.h"
#include "fuzzy/score.h"
#include "platform/titlebar.h"
#include "platform/window.h"

namespace app {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

float popup_top(App_Window *w) {
  bool full = w->platform && !w->platform->closed && platform::is_full_screen(w->platform);
  return (full ? 0 : TITLE_BAR_HEIGHT) + 4;
}

// The open windows by title (their folder beside it), in opening order, or best match first for a
// typed query.
void switch_window_frame(App_Window *w) {
  struct Entry {
    App_Window *window;
    std::string title, folder;
    std::vector<int64_t> positions;
  };
  std::vector<Entry> entries;
  const char *home = std::getenv("HOME");
  for (App_Window *other : shared.windows) {
    if (!other->platform || other->platform->closed)
      continue;
    entries.push_back({other, window_title(other), tilde_path(other->folder, home ? home : ""), {}});
  }
  fuzzy::Pattern pattern = fuzzy::pattern_make(trimmed(w->quick.text));
  std::vector<size_t> order;
  if (pattern.terms.empty()) {
    for (size_t i = 0; i < entries.size(); i++) order.push_back(i);
  } else {
    std::vector<std::string_view> titles;
    for (const Entry &e : entries) titles.push_back(e.title);
    for (const fuzzy::Result &r : fuzzy::rank(pattern, titles)) order.push_back(size_t(r.index));
  }
  std::vector<ui::Quick_Row> rows;
  std::vector<App_Window *> targets;
  for (size_t i : order) {
    Entry &e = entries[i];
    e.positions = fuzzy::positions(pattern, e.title, false);
    rows.push_back({e.title, e.positions, e.folder});
    targets.push_back(e.window);
  }
  fuzzy::pattern_destroy(pattern);
  ui::Quick_Choice choice =
      ui::draw_quick_open(w->quick, rows, "Select a window to switch to", "No matching windows", popup_top(w));
  if (choice.chosen >= 0 || choice.cancelled)
    w->quick.kind = ui::Picker_Kind::Quick_Open;
  if (choice.chosen >= 0 && size_t(choice.chosen) < targets.size())
    platform::activate_window(targets[size_t(choice.chosen)]->platform);
}

}

void quick_open_frame(App_Window *w) {
  if (!w->quick.open)
    return;
  switch (w->quick.kind) {
  case ui::Picker_Kind::Switch_Window: switch_window_frame(w); break;
  default:
    // Quick open's own modes and the other pickers are not in the program yet: nothing opens them.
    w->quick.open = false;
    break;
  }
  wake_for_caret(w, w->quick.caret_wake);
}

void switch_window(App_Window *w) {
  // The theme pickers, which preview a theme until they end, are not in the program yet.
  ui::quick_open_reset(w->quick, ui::Picker_Kind::Switch_Window, "");
}

}
