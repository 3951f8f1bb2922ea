// The program with one more UI script, "probe", that only this test build knows: it prints what the
// runner hands it, so that the tests see which window ran which step and when. PROBE_MODE picks
// what it does besides; PROBE_OUT names a file it writes the active text to when the replay ended;
// PROBE_SLEEP_MS makes every tenth step sleep that long (a frame that waits without working).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/commands.h"
#include "app/scripts/replay.h"
#include "app/scripts/runner.h"
#include "app/shell/frame.h"
#include "app/shell/run.h"
#include "app/shell/window.h"
#include "editor/editor.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/menu.h"
#include "platform/window.h"

namespace {

std::string mode;
int64_t first_window_frames = 0;      // frames the first window began, counted by the frame trace
std::vector<app::App_Window *> seen;  // windows in the order the probe first saw them
bool dumped = false;

void count_frames(app::App_Window *w, app::Frame_Step step) {
  if (step == app::Frame_Step::Look && !app::shared.windows.empty() && app::shared.windows.front() == w)
    first_window_frames++;
}

char window_name(app::App_Window *w) {
  for (size_t i = 0; i < seen.size(); i++)
    if (seen[i] == w)
      return char('A' + i);
  seen.push_back(w);
  return char('A' + seen.size() - 1);
}

void say(const char *format, auto... args) {
  char line[256];
  std::snprintf(line, sizeof line, format, args...);
  app::script_print(line);
}

void probe(app::App_Window *w, int64_t frame) {
  if (const char *ms = std::getenv("PROBE_SLEEP_MS"); ms && *ms && frame % 10 == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
  say("step %d window %c of %d, window frame %d, replay frame %d", int(frame), window_name(w),
      int(app::shared.windows.size()), int(first_window_frames), int(app::replay.frame));
  if (mode == "timing") {
    if (frame == 2)
      say("search max set %d", int(app::script_search_max > 0));
    if (frame == 30 || frame == 31 || frame == 32)
      say("frame max set %d", int(app::script_frame_max > 0));
    if (frame == 40)
      app::script_quit();
  } else if (mode == "windows") {
    if (frame == 3)
      app::run_command(w, "workbench.action.newWindow");
    if (frame == 12)
      platform::set_close_asked(app::shared.windows.front()->platform, true);
    if (frame == 20)
      app::script_quit();
  } else if (mode == "quit") {
    if (frame >= 5)
      app::script_quit();
  } else if (mode == "timeout") {
    if (!app::script_timed_out("probe", platform::monotonic_ns() - 2'000'000'000, 1'000'000'000, 7))
      say("no time-out");
  } else if (mode == "alert" || mode == "menu") {
    // At step 3 a time-out of 1 s, and a dialog that nobody answers, opened inside the frame as a
    // failed command's alert is: no step runs while it is on screen. (The time-out starts with that
    // step, so that steps slow to come on a loaded machine cannot use it up before the dialog.)
    static int64_t since = 0;
    if (frame == 3)
      since = platform::monotonic_ns();
    if (since && app::script_timed_out("probe", since, 1'000'000'000, frame))
      return;
    app::script_waiting("the answer to the question");
    if (frame == 3) {
      if (mode == "alert")
        platform::alert("Commit failed", "Author identity unknown");
      else
        platform::menu_track({platform::Menu_Row{platform::Menu_Row_Kind::Command, "One", 1},
                              platform::Menu_Row{platform::Menu_Row_Kind::Command, "Two", 2}},
                             10, 10);
      say("dialog ended");
    }
  } else if (mode == "expect") {
    if (frame == 2 && app::script_expect("probe", "rows", "[a b]", "[a b]"))
      say("equal");
    if (frame == 2 && !app::script_expect("probe", "rows", "[a b]", "[a c]"))
      say("not equal");
  } else if (mode == "fixture") {
    if (app::script_fixture_ok(w, "probe"))
      say("fixture ok"), app::script_quit();
  } else if (mode == "replay") {
    if (!app::replay.on && !dumped) {
      dumped = true;
      if (const char *out = std::getenv("PROBE_OUT"); out && *out)
        if (app::Tab *tab = app::active_tab(w); tab && tab->editor.buffer)
          if (FILE *f = std::fopen(out, "wb")) {
            std::string text = editor::read_text(tab->editor, 0, editor::text_length(tab->editor));
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
          }
    }
  }
}

}

int main(int argc, char **argv) {
  if (const char *m = std::getenv("PROBE_MODE"))
    mode = m;
  app::test_script_name = "probe";
  app::test_script_step = probe;
  app::frame_trace = count_frames;
  int status = app::run(argc, argv);
  std::printf("steps run %d\n", int(app::ui_script_frame));
  return status;
}
