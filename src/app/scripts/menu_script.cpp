// "menu": the menu bar as text, the rows that hold a set of chords (or the key map alone), the
// Services step (none on Linux), a key rebound through the key-bindings file and seen in the next
// dump, and the View menu's Panel row performed. Each line is checked as it is printed: the bar's
// menus, the row or the key map each chord reaches, the selection left as it was, the rebound
// chord in the Save row, the panel shown by its row and the git log's entries.
#include <algorithm>
#include <string>
#include <string_view>

#include "app/documents/open.h"
#include "app/menus/menus.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/settings/window_config.h"
#include "app/shell/window.h"
#include "editor/editor.h"
#include "keymap/keymap.h"
#include "platform/clock.h"
#include "theme/theme.h"

namespace app {

namespace {

// A chord as the menus were first written for: a menu by its place in a bar that began with the
// application's own menu, a key, and modifier bits 1 command, 2 control, 4 option, 8 shift.
// The action it reaches here, "keymap" when no row holds it.
struct Stroke {
  int menu;
  const char *key;
  int mask;
  const char *reaches;
};
constexpr Stroke STROKES[] = {{0, "q", 1, "terminate:"},
                              {0, "h", 1, "keymap"},
                              {0, "h", 5, "keymap"},
                              {0, ",", 1, "workbench.action.openSettings"},
                              {1, "s", 1, "workbench.action.files.save"},
                              {2, " ", 3, "keymap"},
                              {7, "m", 1, "keymap"}};
constexpr int64_t MENU_TIMEOUT_NS = 60'000'000'000;
constexpr const char *BAR = "File Edit Selection View Go Terminal Window Help";

// Linux has no application menu: its rows (Preferences, Quit) end the File menu, the first.
int linux_menu(int menu) { return menu == 0 ? 0 : menu - 1; }

// Command is Ctrl on Linux, and so is control: both make Ctrl.
keymap::Key_Stroke linux_stroke(const Stroke &s) {
  keymap::Key_Stroke out;
  out.key = s.key[0] == ' ' ? "space" : s.key;
  if (s.mask & 3)
    out.mods |= keymap::MOD_CTRL;
  if (s.mask & 4)
    out.mods |= keymap::MOD_ALT;
  if (s.mask & 8)
    out.mods |= keymap::MOD_SHIFT;
  return out;
}

std::string primary_text(const Tab *tab) {
  const editor::Selection &s = tab->editor.selections[size_t(tab->editor.primary)];
  return editor::read_text(tab->editor, s.start(), s.end());
}

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  return line;
}

}

void menu_script_step(App_Window *w, int64_t frame) {
  static Tab *tab = nullptr;
  static int64_t since = 0, quit_at = -1;
  switch (frame) {
  case 20:
    open_path(w, fixture_path(w, "src/app/history.c"), false, {});
    tab = active_tab(w);
    if (tab && tab->editor.buffer) {
      const int64_t start = editor::line_start(tab->editor, 9);
      editor::set_single(tab->editor, start, std::min(start + 13, editor::text_length(tab->editor)));
    }
    break;
  case 40: {
    std::string dump = menu_bar_dump();
    if (!dump.empty() && dump.back() == '\n')
      dump.pop_back();
    script_print(dump);
    std::string titles;
    for (size_t at = 0; at < dump.size();) {
      const size_t end = std::min(dump.find('\n', at), dump.size());
      if (dump.compare(at, 2, "# ") == 0)
        titles += (titles.empty() ? "" : " ") + dump.substr(at + 2, end - at - 2);
      at = end + 1;
    }
    if (!script_expect("menu", "the menus of the bar", BAR, titles))
      return;
    for (const Stroke &s : STROKES) {
      const keymap::Key_Stroke stroke = linux_stroke(s);
      keymap::Key_Binding chord;
      chord.strokes[0] = stroke;
      const int menu = linux_menu(s.menu);
      const std::string action = menu_native_item(menu, stroke);
      const std::string label = theme::quote(std::string(keymap::label(chord)));
      script_printf("key {%d %s %d} %s in %s -> %s", s.menu, s.key, s.mask, label.c_str(), MENU_TITLES[size_t(menu)],
                    action.empty() ? "keymap" : action.c_str());
      if (!script_expect("menu", "what " + label + " reaches", s.reaches, action.empty() ? "keymap" : action))
        return;
    }
    // No Services provider on Linux to offer the selection to: it stays as it was.
    script_print("services: none on Linux");
    if (tab && active_tab(w) == tab) {
      const std::string selected = primary_text(tab);
      script_printf("after the service: %s", theme::quote(selected).c_str());
      const int64_t start = editor::line_start(tab->editor, 9);
      if (!script_expect("menu", "the selection after the service",
                         theme::quote(editor::read_text(tab->editor, start,
                                                        std::min(start + 13, editor::text_length(tab->editor)))),
                         theme::quote(selected)))
        return;
    }
    write_config(w, Config_File::Keybindings,
                 "[{\"key\": \"shift+f7\", \"command\": \"workbench.action.files.save\"}]");
    break;
  }
  case 120: {
    const std::string dump = menu_bar_dump();
    size_t at = 0;
    std::string save;
    while (at < dump.size()) {
      size_t end = dump.find('\n', at);
      if (end == std::string::npos)
        end = dump.size();
      const std::string_view line = trimmed(std::string_view(dump).substr(at, end - at));
      if (line.starts_with("Save")) {
        script_print("after rebind: " + std::string(line));
        if (save.empty())
          save = line;
      }
      at = end + 1;
    }
    // The Save row, the first, shows the chord the key-bindings file gave it.
    const std::string chord = save.substr(0, std::min(save.size(), std::string("Save  [Shift+F7]").size()));
    script_expect("menu", "the Save row after the rebind", "Save  [Shift+F7]", chord);
    break;
  }
  case 130: {
    const bool before = w->panel.visible;
    const bool chosen = menu_perform(3, "Panel");
    const std::string seen =
        std::string(script_bool(chosen)) + ", panel " + script_bool(before) + " -> " + script_bool(w->panel.visible);
    script_print("View > Panel chosen: " + seen);
    script_expect("menu", "View > Panel", "true, panel false -> true", seen);
    break;
  }
  default:
    // The git log of the panel shown: its entries once git has run for the fixture.
    if (frame == 160) {
      since = platform::monotonic_ns();
      script_waiting("the git log's first entry");
    }
    if (frame >= 160 && since && !script_timed_out("menu", since, MENU_TIMEOUT_NS, frame) && w->git_log.total >= 1) {
      since = 0;
      quit_at = frame + 40;
      script_printf("git log: %d entries", int(w->git_log.total));
      script_capture("panel");
    }
    if (frame == quit_at)
      script_quit();
    break;
  }
}

}
