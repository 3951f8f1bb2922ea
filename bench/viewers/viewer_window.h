// The viewers' frame benchmarks' window: one full-screen window at the screen's corner over a
// private configuration folder, made on first use, and a frame asked for and waited on.
#pragma once
#include <cstdlib>

#include <GLFW/glfw3.h>

#include "app/commands/commands.h"
#include "app/settings/config_files.h"
#include "app/shell/window.h"
#include "gui_fixture.h"
#include "platform/window.h"
#include "support/temp_dir.h"

namespace bench {

inline test_support::Temp_Dir &viewer_dir() {
  static test_support::Temp_Dir d;
  return d;
}

inline app::App_Window *viewer_window() {
  static app::App_Window *w = [] {
    viewer_dir().write("config/settings.json", "{}\n");
    setenv("ORVEX_CONFIG_DIR", (viewer_dir() / "config").c_str(), 1);
    app::shared.conf.config_dir = viewer_dir() / "config";
    fixture::start();
    app::register_commands();
    app::App_Window *made = app::window_open();
    glfwSetWindowPos(made->platform->handle, 0, 0);
    glfwSetWindowSize(made->platform->handle, 1280, 800);
    platform::resume(made->platform);
    fixture::shown(made->platform);
    return made;
  }();
  return w;
}

inline void frame_after(app::App_Window *w) {
  const uint64_t frames = w->platform->frames;
  fixture::wait_until("a frame", [&] {
    platform::stamp_activity(w->platform);
    w->platform->wants_frame = true;
    return w->platform->frames > frames;
  });
}

}
