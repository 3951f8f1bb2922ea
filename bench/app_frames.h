// Frames of an application window in a benchmark, drawn until a condition holds: each wait marks
// the window active and wakes it, so that it draws rather than idles.
#pragma once
#include <functional>

#include "app/shell/window.h"
#include "gui_fixture.h"
#include "platform/window.h"

namespace bench {

inline void frames_until(app::App_Window *w, const std::function<bool()> &done) {
  fixture::wait_until("frames", [&] {
    platform::stamp_activity(w->platform);
    platform::wake(w->platform);
    return done();
  });
}

}
