// "appearance": the theme picker previewing the last theme and cancelled, a theme set as a user
// setting and applied in the same frame, then the settings file rewritten from outside and the
// change seen through the configuration folder's watcher. Each line it prints is checked: the
// picker previews the last theme, cancelling goes back to the theme before it, the saved theme
// is the one applied, and the outside edit is seen (its theme and font size) before frame 400.
#include <cstdio>
#include <string>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/quick_open/quick_open.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/settings/config_files.h"
#include "app/settings/setting_pickers.h"
#include "app/shell/window.h"
#include "platform/clock.h"
#include "theme/theme.h"

namespace app {

constexpr int64_t OUTSIDE_EDIT_WAIT_NS = 20'000'000'000;

void appearance_script_step(App_Window *w, int64_t frame) {
  static int64_t written = 0, quit_at = -1;
  static std::string before;
  constexpr const char *FRAPPE = "Catppuccin Frapp\xc3\xa9";
  if (frame == 20) {
    before = w->conf.active_theme;
    open_path(w, fixture_path(w, "src/app/app.c"), false, {});
    run_command(w, "workbench.action.selectTheme");
  } else if (frame == 40) {
    // The picker lists every theme: its last row is the last name.
    w->quick.selected = int64_t(theme::names().size()) - 1;
    w->quick.followed = -1;
  } else if (frame == 70) {
    // The picker's rows as it lists them (dark themes first): the last one is previewed.
    Picker_Rows rows;
    theme_picker_rows(w, ui::Picker_Kind::Color_Theme, "", rows);
    if (!script_expect("appearance", "the theme previewed", rows.values.empty() ? "" : rows.values.back(),
                       w->conf.active_theme))
      return;
    script_capture("preview (shown " + w->conf.active_theme + ")");
  } else if (frame == 110) {
    end_theme_preview(w);
    w->quick.kind = ui::Picker_Kind::Quick_Open;
    w->quick.open = false;
    script_printf("cancelled: back to %s", w->conf.active_theme.c_str());
    script_expect("appearance", "the theme after the cancel", before, w->conf.active_theme);
  } else if (frame == 130) {
    int64_t start = platform::monotonic_ns();
    set_user_setting(w, "workbench.colorTheme", "\"Catppuccin Latte\"");
    int64_t took = platform::monotonic_ns() - start;
    script_printf("saved in orvex: %s applied in %.2f ms, same frame", w->conf.active_theme.c_str(), script_ms(took));
    script_expect("appearance", "the theme in the frame it was saved", "Catppuccin Latte", w->conf.active_theme);
  } else if (frame == 160) {
    script_capture("latte");
  } else if (frame == 190) {
    write_user_settings(w, std::string("{\"workbench.colorTheme\": \"") + FRAPPE + "\", \"editor.fontSize\": 16}");
    written = platform::monotonic_ns();
  } else if (frame > 190 && written != 0) {
    // The watcher's news of the edit, or 20 s without it: a theme that never came is a failure.
    const int64_t waited = platform::monotonic_ns() - written;
    if (w->conf.active_theme != FRAPPE && waited < OUTSIDE_EDIT_WAIT_NS)
      return;
    if (!script_expect("appearance", "the theme after the outside edit", FRAPPE, w->conf.active_theme))
      return;
    script_printf("outside edit: applied after %.1f ms (%d frames), font size %.0f", script_ms(waited),
                  int(frame - 190), double(w->workspace.font_size));
    written = 0;
    quit_at = frame + 30;
    if (!script_expect("appearance", "the font size of the outside edit", "16",
                       std::to_string(int(w->workspace.font_size))))
      return;
    script_capture("frappe");
  } else if (frame == quit_at) {
    script_quit();
  }
}

}
