// The frame procedure the viewer scripts ("video", "image", "archive") share: a table of rows, each
// naming a fixture file to open (or none, to stay on the current tab); a row acts once the tab's
// viewer is ready, then prints its status line and a capture, and the next row waits 2 s.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace app {

struct App_Window;

struct Viewer_Walk {
  const char *name;     // "video", "image" or "archive"
  int64_t timeout_ns;   // from the first frame
  int64_t step = 0;     // the row; -1 once the script has ended
  int64_t since = 0;    // the first frame's time
  int64_t hold = 0;     // when the last capture was printed; 0 before the first
  int64_t opened = -1;  // the row whose fixture was asked for
  int64_t acted = -1;   // the frame in which the row's commands ran; -1 before
};

// A row's status line and capture come this many frames after its commands: a script's step runs
// before the frame is drawn, so the picture on screen shows the commands' effect only from then on.
inline constexpr int64_t VIEWER_SETTLE_FRAMES = 2;

inline constexpr int64_t VIEWER_HOLD_NS = 2'000'000'000;
// Fixtures are opened no earlier than this after the first frame.
inline constexpr int64_t VIEWER_OPEN_AFTER_NS = 1'000'000'000;

// Whether row `step` may go on in this frame: false after a time-out (its line printed), during
// the hold, once past the last of `rows` (printing "NAME script: done" and quitting) and while the
// row's fixture is not the active tab (opened once, from 1 s after the start). The script's name
// is checked against a fixture folder at the first frame.
bool walk_row(Viewer_Walk &walk, App_Window *window, int64_t frame, size_t rows, const char *fixture);
// The fixture of the walk's row in a table of rows with a `fixture` member; none past its end.
template <typename Row, size_t N> const char *walk_fixture(const Viewer_Walk &walk, const Row (&rows)[N]) {
  return walk.step >= 0 && size_t(walk.step) < N ? rows[walk.step].fixture : nullptr;
}
// Whether the active tab shows the fixture file `rel` of the open folder.
bool walk_showing(App_Window *window, std::string_view rel);
// Whether the row's commands have run and their effect is on screen: false in the frame that
// runs them (the caller runs them when `walk.acted` is -1 and marks it) and the frames after, up to
// VIEWER_SETTLE_FRAMES.
bool walk_settled(const Viewer_Walk &walk, int64_t frame);
// After a row's status line: "capture: NAME", the next row, the hold from now.
void walk_captured(Viewer_Walk &walk, const char *capture);

}
