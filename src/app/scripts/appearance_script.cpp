// "appearance": the theme picker previewing the last theme and cancelled, a theme set as a user
// setting and applied in the same frame, then the settings file rewritten from outside and the
// change seen through the configuration folder's watcher.
#include <cstdio>
#include <string>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/quick_open/quick_open.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/settings/config_files.h"
#include "app/shell/window.h"
#include "platform/clock.h"
#include "theme/theme.h"

namespace app {

void appearance_script_step(App_Window *w, int64_t frame) {
  static int64_t written = 0;
  if (frame == 20) {
    open_path(w, fixture_path(w, "src/app/app.c"), false, {});
    run_command(w, "workbench.action.selectTheme");
  } else if (frame == 40) {
    // The picker lists every theme: its last row is the last name.
    w->quick.selected = int64_t(theme::names().size()) - 1;
    w->quick.followed = -1;
  } else if (frame == 70) {
    script_capture("preview (shown " + w->conf.active_theme + ")");
  } else if (frame == 110) {
    end_theme_preview(w);
    w->quick.kind = ui::Picker_Kind::Quick_Open;
    w->quick.open = false;
    script_printf("cancelled: back to %s", w->conf.active_theme.c_str());
  } else if (frame == 130) {
    int64_t start = platform::monotonic_ns();
    set_user_setting(w, "workbench.colorTheme", "\"Catppuccin Latte\"");
    int64_t took = platform::monotonic_ns() - start;
    script_printf("saved in orvex: %s applied in %.2f ms, same frame", w->conf.active_theme.c_str(), script_ms(took));
  } else if (frame == 160) {
    script_capture("latte");
  } else if (frame == 190) {
    write_user_settings(w, "{\"workbench.colorTheme\": \"Catppuccin Frapp\xc3\xa9\", \"editor.fontSize\": 16}");
    written = platform::monotonic_ns();
  } else if (frame > 190 && frame < 400) {
    if (written != 0 && w->conf.active_theme == "Catppuccin Frapp\xc3\xa9") {
      script_printf("outside edit: applied after %.1f ms (%d frames), font size %.0f", script_ms(platform::monotonic_ns() - written),
          int(frame - 190), double(w->workspace.font_size));
      written = 0;
      script_capture("frappe");
    }
  } else if (frame == 400) {
    script_quit();
  }
}

}
