// The steps of the screenshot programs of tools/capture: let a window's frames settle, then print
// the line the tool grabs the screen at.
#pragma once
#include <cstdio>

#include <GLFW/glfw3.h>

#include "app/commands/commands.h"
#include "app/commands/default_bindings.h"
#include "app/shell/window.h"
#include "fonts/fonts.h"
#include "gui_fixture.h"
#include "icons/icons.h"
#include "platform/window.h"

namespace capture_steps {

// Frames until one asks for no other and every glyph it drew was in the atlas.
inline void settle(app::App_Window *w) {
  uint64_t start = w->platform->frames;
  fixture::wait_until("a settled frame", [&] {
    platform::stamp_activity(w->platform);
    return w->platform->frames > start + 3 && !w->platform->wants_frame && fonts::frame_stats().deferred == 0;
  });
}

// The display started, the commands and default bindings registered, and a window at the
// top left of the given size, shown, its icons decoded; nil when none could be made.
inline app::App_Window *open_window(int width, int height) {
  fixture::start();
  icons::init();
  app::register_commands();
  app::default_bindings(app::shared.keymap);
  app::App_Window *w = app::window_open();
  if (!w)
    return nullptr;
  glfwSetWindowPos(w->platform->handle, 0, 0);
  glfwSetWindowSize(w->platform->handle, width, height);
  fixture::shown(w->platform);
  fixture::wait_until("the icons decoded", [] { return icons::decoded(); });
  return w;
}

inline void capture(app::App_Window *w, const char *name) {
  settle(w);
  std::printf("capture: %s\n", name);
  std::fflush(stdout);
  // The capture tool grabs the screen when it reads the line; keep the frame up meanwhile.
  fixture::observe_for(1500);
}

}
