// A screenshot program for tools/capture (not a test): quick open in each of its modes over a C
// file, in a dark and then a light colour theme.
//   ORVEX_BIN=build/release/tests/app_quick_open_capture tools/capture OUTDIR
// It prints "capture: quick-THEME-MODE" for THEME dark and light and MODE files (the empty field),
// commands (with a remembered command), commands-query (">sel"), line (":"), line-row
// (":12:5"), symbols ("@") and symbols-query ("@ma"), and workspace-symbols ("#"); then the
// setting pickers in the dark theme, after "capture: quick-files-query" ("ma" over a folder): "capture: picker-color-theme", picker-icon-theme,
// picker-font, picker-language and picker-open-with (over a PNG).
#include "../capture_steps.h"

#include "app/commands/commands.h"
#include "app/commands/default_bindings.h"
#include "app/documents/open.h"
#include "app/project/folder_open.h"
#include "app/quick_open/quick_open.h"
#include "app/quick_open/quick_rows.h"
#include "app/settings/apply_settings.h"
#include "app/settings/config_files.h"
#include "app/settings/setting_pickers.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "icons/icons.h"
#include "platform/window.h"
#include "support/temp_dir.h"

#include <GLFW/glfw3.h>

#include <string>

namespace {

const char *const SOURCE = R"(#include <stdio.h>

#define LIMIT 10

struct point {
  int x;
  int y;
};

enum colour { RED, GREEN, BLUE };

static int square(int v) { return v * v; }

int distance(struct point a, struct point b) {
  return square(a.x - b.x) + square(a.y - b.y);
}

int main(void) {
  struct point a = {1, 2}, b = {4, 6};
  printf("%d\n", distance(a, b));
  return 0;
}
)";

bool ready(app::App_Window *w) {
  platform::stamp_activity(w->platform);
  return w->quick.open && !w->quick.focus_pending;
}

}

int main() {
  fixture::start();
  icons::init();
  app::register_commands();
  test_support::Temp_Dir dir;
  dir.write("shapes.c", SOURCE);
  dir.write("config/settings.json", "{ \"workbench.colorTheme\": \"Catppuccin Mocha\" }\n");
  dir.write("shot.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  app::shared.conf.config_dir = dir / "config";
  app::register_config_commands();
  app::App_Window *w = app::window_open();
  if (!w)
    return 1;
  platform::Platform_Window *p = w->platform;
  glfwSetWindowPos(p->handle, 0, 0);
  glfwSetWindowSize(p->handle, 1100, 700);
  fixture::focus(p);
  keymap::destroy(w->keymap);
  app::build_keymap(w->keymap, "");
  if (!app::open_path(w, dir / "shapes.c", false, {}))
    return 1;
  fixture::wait_until("the file shown", [&] {
    platform::stamp_activity(p);
    return app::active_tab(w) && p->frames > 10;
  });

  const struct { const char *name, *theme; } looks[] = {{"dark", "Catppuccin Mocha"}, {"light", "Catppuccin Latte"}};
  const struct {
    const char *name, *text;
  } modes[] = {{"files", ""},         {"commands", ">"}, {"commands-query", ">sel"}, {"line", ":"},
               {"line-row", ":12:5"}, {"symbols", "@"},  {"symbols-query", "@ma"},   {"workspace-symbols", "#"}};
  app::remember_command(w->quick, "workbench.action.gotoLine");
  for (const auto &look : looks) {
    w->conf.configured_theme = look.theme;
    app::apply_color_theme(w, look.theme);
    for (const auto &mode : modes) {
      app::show_quick(w, mode.text);
      fixture::wait_until("the field ready", [&] { return ready(w); });
      if (mode.text[0] == '@')
        fixture::wait_until("the symbols", [&] {
          platform::stamp_activity(p);
          app::Quick_Rows rows;
          app::symbol_rows(w, app::quick_query(w->quick.text).query, rows);
          return !rows.rows.empty();
        });
      capture_steps::capture(w, ("quick-" + std::string(look.name) + "-" + mode.name).c_str());
    }
  }
  w->quick.open = false;
  app::apply_color_theme(w, "Catppuccin Mocha");
  w->conf.configured_theme = "Catppuccin Mocha";
  // Files mode with a query over the folder (shapes.c open, so it wins an equal match).
  for (const char *f :
       {"src/app/main.c", "src/app/menus.c", "src/main_window.c", "docs/manual.md", "tests/main_test.c"})
    dir.write(f, "");
  w->open_wait = 60'000'000'000;
  app::open_folder(w, dir.path.string(), {});
  app::show_quick(w, "ma");
  fixture::wait_until("the files' rows", [&] {
    platform::stamp_activity(p);
    return ready(w) && w->quick.query == "ma" && w->quick.results.size() >= 5;
  });
  capture_steps::capture(w, "quick-files-query");
  w->quick.open = false;
  const struct {
    const char *name, *command;
  } pickers[] = {{"picker-color-theme", "workbench.action.selectTheme"},
                 {"picker-icon-theme", "workbench.action.selectIconTheme"},
                 {"picker-font", "orvex.selectEditorFont"},
                 {"picker-language", "workbench.action.editor.changeLanguageMode"},
                 {"picker-open-with", nullptr}};
  for (const auto &picker : pickers) {
    if (picker.command)
      app::run_command(w, picker.command);
    else
      app::open_with_picker(w, dir / "shot.png");
    fixture::wait_until("the picker ready", [&] { return ready(w); });
    capture_steps::capture(w, picker.name);
    fixture::xdo("key Escape");
    fixture::wait_until("the picker closed", [&] {
      platform::stamp_activity(p);
      return !w->quick.open && w->quick.kind == ui::Picker_Kind::Quick_Open;
    });
  }
  app::window_close(w);
  return 0;
}
