// The performance replay: the active editor of the first window goes through a fixed, frame-numbered
// workload (smooth scrolling, paging, typing through the window's own key and character path),
// and the program then prints how evenly its frames came, how much processor time the main thread
// took per frame and in how many frames visible text was drawn without syntax colours, and quits.
// ORVEX_PERF_REPLAY switches it on. A replay keeps no session: it restores none and leaves none.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace app {

struct App_Window;

struct Replay {
  bool on = false;
  int64_t frame = 0;              // replay frames seen so far
  int64_t last = 0;               // monotonic ns at the start of the previous replay frame; 0 before the first
  int64_t cpu_start = 0;          // the main thread's processor time (ns) at the start of this frame
  std::vector<double> intervals;  // ms between the starts of consecutive replay frames
  std::vector<double> cpu;       // ms of the main thread's processor time from the frame's start to the end of its work
  int64_t unhighlighted = 0;     // frames that drew a visible line of text without highlighting
  int64_t run = 0, longest = 0;  // the current and the longest run of such frames
  // The same from the first edit on (a document's first parse is not counted here).
  int64_t edited_unhighlighted = 0, edited_run = 0, edited_longest = 0;
};
extern Replay replay;

// The frames of warm-up, scrolling, paging and typing.
inline constexpr int64_t REPLAY_WARM_UP = 60, REPLAY_SCROLL_END = 600, REPLAY_PAGE_END = 720, REPLAY_END = 960;
// A frame longer than this is slow (16 ms at 80 Hz would be one frame in ten missed).
inline constexpr double REPLAY_SLOW_MS = 12.5;

// Reads ORVEX_PERF_REPLAY at start-up, before the session is opened: any value that is not empty
// turns the replay on.
void replay_start();
// The start of a frame of `window` (only the first window's count): one step of the workload, or
// the report and the quit once it is over or no tab is active.
void replay_step(App_Window *window, int64_t now);
// The end of that frame: the main thread's processor time since the step and whether the active
// editor drew text without highlighting.
void replay_frame_cpu(App_Window *window);

// The report over the samples (sorted here) in its four lines; the last only when the document
// has a grammar (the frames without colours, and those of them from the first edit on). `lines`
// is the document's line count.
std::string replay_report(Replay &r, int64_t lines, bool has_syntax);
// The value at index min(n - 1, n * p / 100) of an ascending list; 0 for an empty one.
double replay_percentile(const std::vector<double> &sorted, int p);

}
