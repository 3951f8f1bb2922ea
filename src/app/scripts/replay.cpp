/*
 * Puts the active editor through the same work at the same frame numbers in every run, so that the
 * figures of two runs can be compared. replay_step opens a frame: it notes the times and does one
 * piece of work. replay_frame_cpu closes the frame and needs the marks that step left. Both add to
 * the one global `replay`, which finish turns into the printed report.
 */
#include "app/scripts/replay.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/commands/commands.h"
#include "app/scripts/runner.h"
#include "app/shell/window.h"
#include "editor/editor.h"
#include "platform/input.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "syntax/syntax.h"
#include "ui/view.h"

namespace app {

Replay replay;

void replay_start() {
  const char *v = std::getenv("ORVEX_PERF_REPLAY");
  replay.on = v && *v;
  if (replay.on) {
    replay.intervals.reserve(8);
    replay.cpu.reserve(8);
  }
}

namespace {

// A tab whose editor the replay can drive.
Tab *replay_tab(App_Window *w) {
  Tab *tab = active_tab(w);
  return tab && tab->editor.buffer ? tab : nullptr;
}

void finish(Tab *tab) {
  // Cleared before anything else, so script_frame_end takes no sample of the frame that prints the
  // report.
  replay.on = false;
  int64_t lines = tab ? editor::line_count(tab->editor) : 0;
  bool has_syntax = tab && tab->document && tab->document->syntax;
  std::string report = replay_report(replay, lines, has_syntax);
  std::fputs(report.c_str(), stdout);
  std::fflush(stdout);
  script_quit();
}

}

void replay_step(App_Window *w, int64_t now) {
  const int64_t c = replay.frame;
  replay.cpu_start = syntax::thread_time_ns();
  // The first interval lies between the starts of frames 60 and 61, which keeps the warm-up out.
  // The closing step, frame 1020, still adds its own, so a full run gives 960.
  if (c >= REPLAY_WARM_UP + 1 && replay.last != 0)
    replay.intervals.push_back(double(now - replay.last) / 1e6);
  replay.last = now;
  w->platform->wants_frame = true;
  Tab *tab = replay_tab(w);
  const int64_t n = c - REPLAY_WARM_UP;
  if (!tab || n >= REPLAY_END) {
    finish(tab);
    return;
  }
  if (n < 0) {
    // warming up
  } else if (n < REPLAY_SCROLL_END) {
    ui::scroll_by(tab->view, 2.5f * tab->view.row_height);
  } else if (n < REPLAY_PAGE_END) {
    run_command(w, "cursorPageDown");
  } else if (n == REPLAY_PAGE_END) {
    // This frame only places the caret. Typing starts at n = 721 with an X, as 721 % 20 is 1, and
    // the first Return comes at 740.
    int64_t middle = editor::text_length(tab->editor) / 2;
    editor::set_single(tab->editor, middle, middle);
    run_command(w, "cursorEnd");
  } else if (n % 20 == 0) {
    platform::type_key(w->platform, platform::POSTED_KEY_RETURN, 0);
  } else {
    platform::type_key(w->platform, 'X', 'x');
  }
  replay.frame = c + 1;
}

void replay_frame_cpu(App_Window *w) {
  // replay_step has already counted the frame: 61 here means the step that ran as 60, the first of
  // the workload.
  if (replay.frame < REPLAY_WARM_UP + 1)
    return;
  replay.cpu.push_back(double(syntax::thread_time_ns() - replay.cpu_start) / 1e6);
  Tab *tab = replay_tab(w);
  if (!tab)
    return;
  const bool plain = tab->view.unhighlighted_rows > 0;
  auto count = [plain](int64_t &frames, int64_t &run, int64_t &longest) {
    if (plain) {
      frames++;
      run++;
      longest = std::max(longest, run);
    } else {
      run = 0;
    }
  };
  count(replay.unhighlighted, replay.run, replay.longest);
  // The first edit is typed in the step of frame REPLAY_PAGE_END + 1 of the workload.
  if (replay.frame > REPLAY_WARM_UP + REPLAY_PAGE_END + 1)
    count(replay.edited_unhighlighted, replay.edited_run, replay.edited_longest);
}

}
