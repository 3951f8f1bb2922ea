// The per-window frame scheduler that stands in for a display link: the main loop asks it how
// long it may wait, hands it the wake-ups, and lets it draw the windows that are due. A window
// draws at most 120 frames a second and pauses after a frame that asked for no other once a
// second has passed since its last activity; input, its wake flag, the global wake flag, an
// expired deadline and activation resume it.
#pragma once
#include <cstdint>

namespace platform {

struct Platform_Window;

constexpr int64_t FRAME_INTERVAL_NS = 8'333'334;  // 1/120 s, rounded up
constexpr int64_t IDLE_PAUSE_NS = 999'999'999;    // a frame after this much idle time pauses
constexpr int64_t MAX_WAIT_NS = 500'000'000;      // the loop wakes at least twice a second

// Nanoseconds the loop may wait for events: 0.5 s, cut to the nearest deadline and to the next
// frame of every window that is not paused.
int64_t wait_timeout_ns(int64_t now);
// Waits for window-system events for at most `wait_timeout_ns` (a dialog's loop passes a
// shorter limit of its own).
void wait_events(int64_t now, int64_t limit_ns = MAX_WAIT_NS);
// Delivers the keys scripts posted (`post_keys_after`), takes the global and per-window wake
// flags (stamp and resume) and expires deadlines (resume).
void take_wakes(int64_t now);
// True when the window may draw now.
bool frame_due(const Platform_Window *window, int64_t now);
// Draws every window that is due, in creation order. Does nothing while a frame runs.
void run_due_frames(int64_t now);
// The platform's part of one loop turn: wait for events, take the wake-ups, drop a scripted
// dialog answer that found no dialog, and draw the windows that are due. The wait is cut to
// `limit_ns` (0: take only the events already there).
void run_turn(int64_t limit_ns = MAX_WAIT_NS);
// One frame of one window, as a display-link callback would run it: current window, GL context,
// wants_frame cleared, the frame procedure, the temporary allocator reset, the first show, and
// the pause test.
void display_link(Platform_Window *window);

}
