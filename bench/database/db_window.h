// The database benchmarks' real window: the engine offline with a database folder of the
// benchmark's own, and loop turns that run the main loop's adoption of finished database jobs.
#pragma once
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "app/commands/commands.h"
#include "app/database/database_attach.h"
#include "app/database/database_store.h"
#include "app/shell/window.h"
#include "gui_fixture.h"
#include "platform/window.h"

namespace db_bench {

// A shown window on the database folder `dir`/database; `before_shown`, when given, runs on the
// new window before it is first shown (to place or size it).
inline app::App_Window *open_window(const std::string &dir, void (*before_shown)(app::App_Window *) = nullptr) {
  app::db_shared.folder = dir + "/database";
  setenv("ORVEX_DATABASE_OPTIONS", ("autoinstall_known_extensions=false;extension_directory=" + dir + "/ext").c_str(),
         1);
  fixture::start();
  app::register_commands();
  app::App_Window *made = app::window_open();
  if (before_shown)
    before_shown(made);
  platform::resume(made->platform);
  fixture::shown(made->platform);
  return made;
}

// Places the window at the screen's corner at 1280 x 800, before it is first shown.
inline void place_at_corner(app::App_Window *w) {
  glfwSetWindowPos(w->platform->handle, 0, 0);
  glfwSetWindowSize(w->platform->handle, 1280, 800);
}

// Loop turns (with the main loop's adoption of finished database jobs) until `done`.
inline void turns_until(app::App_Window *w, const std::function<bool()> &done) {
  fixture::wait_until("frames", [&] {
    platform::stamp_activity(w->platform);
    app::db_tick();
    return done();
  });
}

}  // namespace db_bench
