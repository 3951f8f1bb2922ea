// "config": the settings file with a misspelt key, an unknown value and a trailing comma shown with
// its problems, then rewritten from outside and reloaded; the shortcuts editor filtered and
// recording a chord. The reload is checked: the tab size printed is the one written.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <string>

#include "app/commands/commands.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/settings/config_files.h"
#include "app/shell/window.h"
#include "app/shortcuts/shortcuts.h"
#include "keymap/keymap.h"
#include "platform/clock.h"

namespace app {

constexpr int64_t RELOAD_WAIT_NS = 20'000'000'000;

void config_script_step(App_Window *w, int64_t frame) {
  static int64_t written = 0, reloaded = 0;
  if (frame == 20) {
    write_user_settings(
        w,
        "{\n\t\"editor.tabSize\": 99,\n\t\"editor.fontFamly\": \"Menlo\",\n\t\"editor.wordWrap\": \"bounded\",\n}\n");
    open_config_file(w, Config_File::User_Settings);
  } else if (frame == 60) {
    script_capture("settings");
  } else if (frame == 70) {
    write_user_settings(w, "{\"editor.tabSize\": 2}");
    written = platform::monotonic_ns();
  } else if (frame >= 110 && !reloaded) {
    // The watcher's news of the rewrite, or 20 s without it.
    Tab *tab = active_tab(w);
    const int tab_size = tab ? int(tab->editor.settings.tab_size) : 0;
    if (tab_size != 2 && platform::monotonic_ns() - written < RELOAD_WAIT_NS)
      return;
    reloaded = frame;
    script_printf("reloaded: tab size %d", tab_size);
    // The outside rewrite set 2: the settings tab took it.
    if (!script_expect("config", "the tab size after the outside rewrite", "2", std::to_string(tab_size)))
      return;
    run_command(w, "workbench.action.openGlobalKeybindings");
  } else if (reloaded && frame == reloaded + 30) {
    script_capture("shortcuts");
    ImGui::ClearActiveID();
    std::snprintf(w->shortcuts.filter, sizeof w->shortcuts.filter, "%s", "split");
  } else if (reloaded && frame == reloaded + 60) {
    script_capture("filtered");
    w->shortcuts.recording = true;
    // Ctrl+K Ctrl+Shift+2: Ctrl is this platform's command key.
    w->shortcuts.strokes = {{keymap::MOD_CTRL, "k"}, {keymap::MOD_CTRL | keymap::MOD_SHIFT, "2"}};
  } else if (reloaded && frame == reloaded + 90) {
    script_capture("record");
    w->shortcuts.strokes.clear();
    w->shortcuts.recording = false;
  } else if (reloaded && frame == reloaded + 110) {
    script_quit();
  }
}

}
