// "config": the settings file with a misspelt key, an unknown value and a trailing comma shown with
// its problems, then rewritten from outside and reloaded; the shortcuts editor filtered and
// recording a chord.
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

namespace app {

void config_script_step(App_Window *w, int64_t frame) {
  if (frame == 20) {
    write_user_settings(w, "{\n\t\"editor.tabSize\": 99,\n\t\"editor.fontFamly\": \"Menlo\",\n\t\"editor.wordWrap\": \"bounded\",\n}\n");
    open_config_file(w, Config_File::User_Settings);
  } else if (frame == 60) {
    script_capture("settings");
  } else if (frame == 70) {
    write_user_settings(w, "{\"editor.tabSize\": 2}");
  } else if (frame == 110) {
    Tab *tab = active_tab(w);
    script_printf("reloaded: tab size %d", tab ? int(tab->editor.settings.tab_size) : 0);
    run_command(w, "workbench.action.openGlobalKeybindings");
  } else if (frame == 140) {
    script_capture("shortcuts");
    ImGui::ClearActiveID();
    std::snprintf(w->shortcuts.filter, sizeof w->shortcuts.filter, "%s", "split");
  } else if (frame == 170) {
    script_capture("filtered");
    w->shortcuts.recording = true;
    // Ctrl+K Ctrl+Shift+2: Ctrl is this platform's command key.
    w->shortcuts.strokes = {{keymap::MOD_CTRL, "k"}, {keymap::MOD_CTRL | keymap::MOD_SHIFT, "2"}};
  } else if (frame == 200) {
    script_capture("record");
    w->shortcuts.strokes.clear();
    w->shortcuts.recording = false;
  } else if (frame == 220) {
    script_quit();
  }
}

}
