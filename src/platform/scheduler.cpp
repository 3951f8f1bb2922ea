#include "platform/scheduler.h"

#include "base/startup_times.h"

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/gui.h"
#include "platform/menu.h"
#include "platform/temp.h"
#include "platform/titlebar.h"
#include "platform/updates.h"
#include "platform/window.h"

#include <GLFW/glfw3.h>

#include <algorithm>

namespace platform {

bool frame_due(const Platform_Window *w, int64_t now) {
  return !w->closed && !w->paused && w->frame && !w->dialog && now >= w->next_frame;
}

int64_t wait_timeout_ns(int64_t now) {
  int64_t wait = MAX_WAIT_NS;
  if (int64_t t = update_deadline(); t != 0)
    wait = std::clamp(t - now, int64_t(0), MAX_WAIT_NS);
  for (const Platform_Window *w : windows) {
    if (w->deadline != 0)
      wait = std::min(wait, std::clamp(w->deadline - now, int64_t(0), MAX_WAIT_NS));
    if (!w->closed && !w->paused && w->frame && !w->dialog)
      wait = std::min(wait, std::max(w->next_frame - now, int64_t(0)));
  }
  return wait;
}

void wait_events(int64_t now, int64_t limit_ns) {
  int64_t wait = std::min(wait_timeout_ns(now), limit_ns);
  // Other programs' requests (the clipboard's) are answered while the events are handled.
  keep_display_errors_harmless();
  if (wait <= 0)
    glfwPollEvents();
  else
    glfwWaitEventsTimeout(double(wait) / 1e9);
  // A dragged window follows the pointer here rather than in the cursor callback: once the
  // window moves under the pointer, the window library sees the same position again and drops
  // the next motion.
  for (Platform_Window *w : windows)
    if (w->dragging)
      titlebar_drag_motion(w);
}

void take_wakes(int64_t now) {
  deliver_posted_keys();
  bool all = wake_everything.exchange(false, std::memory_order_acquire);
  for (Platform_Window *w : windows) {
    bool woke = w->wake.exchange(false, std::memory_order_acquire);
    if (all || woke) {
      w->last_activity = now;
      w->paused = false;
    }
    if (w->deadline != 0 && now >= w->deadline) {
      w->deadline = 0;
      w->paused = false;
    }
  }
}

void run_due_frames(int64_t now) {
  if (frame_running)
    return;
  // A frame may open or close windows: walk a copy and skip what was closed meanwhile.
  std::vector<Platform_Window *> list = windows;
  for (Platform_Window *w : list)
    if (frame_due(w, now))
      display_link(w);
}

void run_turn(int64_t limit_ns) {
  wait_events(now_ns(), limit_ns);
  int64_t now = now_ns();
  take_wakes(now);
  update_timers(now);
  drop_stale_scripted_answer(now);
  run_due_frames(now);
}

void display_link(Platform_Window *w) {
  if (frame_running || w->closed || !w->frame)
    return;
  current = w;
  frame_running = true;
  int64_t start = now_ns();
  w->next_frame = start + FRAME_INTERVAL_NS;
  if (w->handle)
    glfwMakeContextCurrent(w->handle);
  w->wants_frame = false;
  w->frame(w);
  w->frames++;
  free_temp();
  if (!w->shown && !w->closed) {
    w->shown = true;
    if (w->handle)
      glfwShowWindow(w->handle);
    base::startup_done("window shown");
    if (w->activate_on_show) {
      w->activate_on_show = false;
      activate_window(w);
    }
  }
  // A window whose GUI still holds input for its next frame does not pause before taking it.
  if (!w->wants_frame && !gui_input_pending(w->gui) && now_ns() - w->last_activity > IDLE_PAUSE_NS)
    w->paused = true;
  frame_running = false;
}

}
