/*
 * The caller's Viewer_Walk carries the state between frames: walk_row gates the frame, the caller
 * runs the row's commands and sets `acted`, walk_settled delays the output, and walk_captured
 * clears `acted` and moves to the next row.
 */
#include "app/scripts/viewer_walk.h"

#include <string>

#include "app/documents/open.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "platform/clock.h"

namespace app {

bool walk_showing(App_Window *w, std::string_view rel) {
  const Tab *tab = active_tab(w);
  return tab && tab_path(tab) == fixture_path(w, rel);
}

bool walk_row(Viewer_Walk &walk, App_Window *w, int64_t frame, size_t rows, const char *fixture) {
  const int64_t now = platform::monotonic_ns();
  if (frame == 0) {
    walk.since = now;
    if (!script_fixture_ok(w, walk.name))
      walk.step = -1;
  }
  if (walk.step < 0)
    return false;
  if (script_timed_out(walk.name, walk.since, walk.timeout_ns, walk.step)) {
    walk.step = -1;
    return false;
  }
  // Tested before the end of the table, so the last capture is also held before the script quits.
  if (walk.hold != 0 && now - walk.hold < VIEWER_HOLD_NS)
    return false;
  if (size_t(walk.step) >= rows) {
    script_printf("%s script: done", walk.name);
    script_quit(0);
    walk.step = -1;
    return false;
  }
  if (fixture && !walk_showing(w, fixture)) {
    // `opened` keeps the row's number, so a file that is slow to show is not asked for again on
    // every frame.
    if (walk.opened != walk.step && now - walk.since >= VIEWER_OPEN_AFTER_NS) {
      open_path(w, fixture_path(w, fixture), false, {});
      walk.opened = walk.step;
    }
    return false;
  }
  return true;
}

bool walk_settled(const Viewer_Walk &walk, int64_t frame) {
  return walk.acted >= 0 && frame >= walk.acted + VIEWER_SETTLE_FRAMES;
}

void walk_captured(Viewer_Walk &walk, const char *capture) {
  script_capture(capture);
  walk.acted = -1;
  walk.step++;
  walk.hold = platform::monotonic_ns();
}

}
