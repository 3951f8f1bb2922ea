// "menu": the menu bar as text, the rows that hold a set of chords (or the key map alone), the
// Services step (none on Linux), a key rebound through the key-bindings file and seen in the next
// dump, and the View menu's Panel row performed.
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
#include "theme/theme.h"

namespace app {

namespace {

// A chord as the menus were first written for: a menu by its place in a bar that began with the
// application's own menu, a key, and modifier bits 1 command, 2 control, 4 option, 8 shift.
struct Stroke {
  int menu;
  const char *key;
  int mask;
};
constexpr Stroke STROKES[] = {{0, "q", 1}, {0, "h", 1}, {0, "h", 5}, {0, ",", 1}, {1, "s", 1}, {2, " ", 3}, {7, "m", 1}};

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
    for (const Stroke &s : STROKES) {
      const keymap::Key_Stroke stroke = linux_stroke(s);
      keymap::Key_Binding chord;
      chord.strokes[0] = stroke;
      const int menu = linux_menu(s.menu);
      const std::string action = menu_native_item(menu, stroke);
      script_printf("key {%d %s %d} %s in %s -> %s", s.menu, s.key, s.mask,
                    theme::quote(std::string(keymap::label(chord))).c_str(), MENU_TITLES[size_t(menu)],
                    action.empty() ? "keymap" : action.c_str());
    }
    // No Services provider on Linux to offer the selection to: it stays as it was.
    script_print("services: none on Linux");
    if (tab && active_tab(w) == tab)
      script_printf("after the service: %s", theme::quote(primary_text(tab)).c_str());
    write_config(w, Config_File::Keybindings, "[{\"key\": \"shift+f7\", \"command\": \"workbench.action.files.save\"}]");
    break;
  }
  case 120: {
    const std::string dump = menu_bar_dump();
    size_t at = 0;
    while (at < dump.size()) {
      size_t end = dump.find('\n', at);
      if (end == std::string::npos)
        end = dump.size();
      const std::string_view line = trimmed(std::string_view(dump).substr(at, end - at));
      if (line.starts_with("Save"))
        script_print("after rebind: " + std::string(line));
      at = end + 1;
    }
    break;
  }
  case 130: {
    const bool before = w->panel.visible;
    const bool chosen = menu_perform(3, "Panel");
    script_printf("View > Panel chosen: %s, panel %s -> %s", script_bool(chosen), script_bool(before),
                  script_bool(w->panel.visible));
    break;
  }
  case 160:
    script_printf("git log: %d entries", int(w->git_log.total));
    script_capture("panel");
    break;
  case 200:
    script_quit();
    break;
  }
}

}
