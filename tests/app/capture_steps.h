// The steps of the screenshot programs of tools/capture: let a window's frames settle, then print
// the line the tool grabs the screen at.
#pragma once
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/commands/commands.h"
#include "app/shell/window.h"
#include "app_window.h"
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
// top left of the given size, shown, its icons decoded; null when none could be made.
inline app::App_Window *open_window(int width, int height) {
  fixture::start();
  icons::init();
  app_window::commands();
  app::App_Window *w = app::window_open();
  if (!w)
    return nullptr;
  app_window::place(w, 0, 0, width, height);
  fixture::shown(w->platform);
  fixture::wait_until("the icons decoded", [] { return icons::decoded(); });
  return w;
}

// Prints the line the tool grabs the screen at, then waits until the picture is saved (under
// tools/capture, which names its folder in ORVEX_CAPTURE_DIR); `frames` keeps the window drawing
// meanwhile when the caller's thread runs its loop.
inline void announce(const char *name, bool frames) {
  std::printf("capture: %s\n", name);
  std::fflush(stdout);
  const char *dir = std::getenv("ORVEX_CAPTURE_DIR");
  if (!dir) {
    if (frames)
      fixture::observe_for(1500);
    return;
  }
  // The picture exists once the screen was grabbed (the tool writes it after the grab).
  const std::string file = std::string(dir) + "/" + name + ".png";
  std::remove(file.c_str());
  auto saved = [&] {
    struct stat st;
    return stat(file.c_str(), &st) == 0 && st.st_size > 0;
  };
  if (frames)
    fixture::wait_until(std::string("the picture ") + name, saved);
  else
    while (!saved()) std::this_thread::yield();
}

inline void capture(app::App_Window *w, const char *name) {
  settle(w);
  announce(name, true);
}

}
