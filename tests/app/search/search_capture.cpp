// A screenshot program for tools/capture (not a test): the Search view in the side bar.
//   ORVEX_BIN=build/release/tests/app_search_capture tools/capture OUTDIR
// It prints "capture: search-idle" (no query), "search-searching" (the status while a search has
// found nothing yet), "search-results" (the tree view), "search-list" (the list view),
// "search-error" (an expression that does not compile), "search-details" (the include and exclude
// fields), "search-replace" (the replacement's preview with Preserve Case), then a search-result
// tab with context lines and syntax colours in a dark and a light theme ("search-tab-dark",
// "search-tab-light").
#include "gui_fixture.h"

#include "../capture_steps.h"

#include <GLFW/glfw3.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/commands/commands.h"
#include "app/search/search_commands.h"
#include "app/search/search_panel.h"
#include "app/search/search_tab.h"
#include "app/settings/apply_settings.h"
#include "app/shell/window.h"
#include "icons/icons.h"
#include "platform/window.h"
#include "ui/search_widgets.h"
#include "app/project/folder_open.h"
#include "support/temp_dir.h"

namespace {

using capture_steps::capture;

void query(app::App_Window *w, const char *text, bool regex = false) {
  app::Search_View &v = app::sidebar_search(w);
  v.inputs.regex = regex;
  // As a seeded query: the field lets go of its own copy of the text.
  ui::search_panel_focus(v.inputs, text, false);
  v.inputs.submitted = true;
  platform::wake(w->platform);
  fixture::wait_until("the search", [&] {
    platform::stamp_activity(w->platform);
    return v.done && !v.search && !v.inputs.submitted;
  });
}

}

int main() {
  fixture::start();
  icons::init();
  test_support::Temp_Dir tmp;
  const std::string root = std::filesystem::canonical(tmp.path).string() + "/demo";
  tmp.write("demo/src/app/main.c", "int main(void) {\n  return run_foo(argc, argv);\n}\n");
  tmp.write("demo/src/app/window.c", "static void draw_foo(void) {}\nvoid window_foo(void) { draw_foo(); }\n");
  tmp.write("demo/src/lib/foo.h", "// Foo: the foo library.\nint foo_init(void);\n");
  tmp.write("demo/docs/guide/usage.md",
            "Before anything else, the configuration of the build system has to be read and only then foo "
            "is started with the options given on the command line, which are many and long.\n");
  tmp.write("demo/README.md", "# Demo\nFOO and foo and Foo.\n");
  app::register_commands();
  app::App_Window *w = app::window_open();
  if (!w)
    return 1;
  glfwSetWindowPos(w->platform->handle, 0, 0);
  glfwSetWindowSize(w->platform->handle, 1100, 700);
  w->sidebar_width = 420;
  platform::resume(w->platform);
  fixture::shown(w->platform);
  w->open_wait = 60'000'000'000;
  if (!app::open_folder(w, root, {}) || !w->sidebar.project)
    return 1;
  fixture::wait_until("the crawl's end", [&] {
    platform::stamp_activity(w->platform);
    platform::wake(w->platform);
    return w->sidebar.project->in_flight.load() == 0 && w->sidebar.project->index.size() == 5;
  });
  app::show_search(w, false);
  capture(w, "search-idle");

  // The status while nothing has come yet: a compiled query whose search has not reported.
  app::Search_View &v = app::sidebar_search(w);
  ui::search_panel_focus(v.inputs, "foo", false);
  v.inputs.changed = false;
  v.query = search::compile("foo", {}).query;
  v.done = false;
  capture(w, "search-searching");

  query(w, "foo");
  capture(w, "search-results");
  v.tree_view = false;
  capture(w, "search-list");
  v.tree_view = true;
  query(w, "foo(", true);
  capture(w, "search-error");
  v.inputs.details_open = true;
  std::strcpy(v.inputs.include, "src, docs");
  std::strcpy(v.inputs.exclude, "*.h");
  query(w, "foo");
  capture(w, "search-details");
  v.inputs.details_open = false;
  v.inputs.include[0] = v.inputs.exclude[0] = 0;
  v.inputs.replace_open = true;
  v.inputs.preserve_case = true;
  std::strcpy(v.inputs.replace, "bar");
  query(w, "foo");
  capture(w, "search-replace");

  // A search-result tab with context lines and each file's syntax colours, dark and light.
  v.inputs.replace_open = false;
  v.inputs.replace[0] = 0;
  query(w, "foo");
  app::open_search_editor(w, v);
  app::Tab *tab = app::active_tab(w);
  if (!tab || !tab->search)
    return 1;
  w->sidebar_visible = false;
  for (const auto &look : {std::pair{"dark", "Catppuccin Mocha"}, std::pair{"light", "Catppuccin Latte"}}) {
    app::apply_color_theme(w, look.second);
    fixture::wait_until("the tab's lines coloured", [&] {
      platform::stamp_activity(w->platform);
      const app::Search_Tab &st = *tab->search;
      return st.view.done && st.colour_jobs.empty() && st.colour_queue.empty() && st.built_done && !st.colours_changed;
    });
    capture(w, (std::string("search-tab-") + look.first).c_str());
  }
  app::window_close(w);
  return 0;
}
