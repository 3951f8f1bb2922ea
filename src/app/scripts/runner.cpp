/*
 * Runs one named script, a step per frame, and turns its outcome into the program's exit status.
 * ui_script_step picks the step by name and calls it, and script_frame_end then measures the
 * frame. Failed checks, refusals and time-outs all end in script_quit, which keeps the worst
 * status. The time-out lives in the shared `deadline`, because a dialog's own loop stops the steps
 * and script_modal_turn must then judge from what the last step left there.
 */
#include "app/scripts/runner.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/scripts/replay.h"
#include "app/scripts/scripts.h"
#include "app/shell/window.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/window.h"

namespace app {

std::string ui_script_name;
int64_t ui_script_frame = -1;
int64_t script_frame_max = 0;
int64_t script_search_max = 0;
int script_exit_status = 0;
Script_Step test_script_step = nullptr;
const char *test_script_name = nullptr;

namespace {

struct Script_Entry {
  const char *name;
  Script_Step step;
};

// The scripts in the order their names are tried, byte for byte.
const Script_Entry SCRIPTS[] = {
    {"session", session_script_step},
    {"workspace", workspace_script_step},
    {"quickopen", quickopen_script_step},
    {"config", config_script_step},
    {"search", search_script_step},
    {"appearance", appearance_script_step},
    {"vim", vim_script_step},
    {"terminal", terminal_script_step},
    {"lsp", lsp_script_step},
    {"windows", windows_script_step},
    {"video", video_script_step},
    {"image", image_script_step},
    {"archive", archive_script_step},
    {"menu", menu_script_step},
    {"explorer", explorer_script_step},
    {"gitconflict", git_conflict_script_step},
    {"git", git_script_step},
    {"diff", diff_script_step},
    {"commit", commit_script_step},
    {"graph", graph_script_step},
    {"themes", themes_script_step},
    {"database", database_script_step},
};
// What runs for any other name.
const Script_Step DEFAULT_SEQUENCE = default_script_step;

// The time-out the running script last compared with, and what it waits for: kept for the turns
// of a dialog's loop, where no step runs.
struct Script_Deadline {
  std::string name;
  int64_t since = 0, timeout_ns = 0, step = 0;
  bool set = false;
  bool fired = false;  // told once
  std::string waiting;
  int64_t last_step_ns = 0;  // when the first window last ran a step
};
Script_Deadline deadline;

// The test's own script is tried first, so it wins over a built-in one of the same name. An
// unknown or misspelt name is no error: it runs the default sequence.
Script_Step step_of(std::string_view name) {
  if (test_script_step && test_script_name && name == test_script_name)
    return test_script_step;
  for (const Script_Entry &e : SCRIPTS)
    if (name == e.name)
      return e.step;
  return DEFAULT_SEQUENCE;
}

// The frame goes back to -1 so that ui_script_step and the other guards treat the script as not
// running while the program shuts down.
void refuse(const std::string &why) {
  std::fprintf(stderr, "orvex: %s\n", why.c_str());
  ui_script_frame = -1;
  script_quit(2);
}

}

void scripts_start() {
  const char *v = std::getenv("ORVEX_UI_SCRIPT");
  ui_script_name = v ? v : "";
  ui_script_frame = ui_script_name.empty() ? -1 : 0;
  if (ui_script_frame < 0)
    return;
  // The scripts rewrite settings files and add connections and files: never in a user's own folders.
  const char *config = std::getenv("ORVEX_CONFIG_DIR");
  // A variable that is set but empty is refused just like a missing one.
  if (!config || !*config)
    refuse("UI scripts need ORVEX_CONFIG_DIR");
}

bool scripts_drive() { return replay.on || ui_script_frame >= 0; }

namespace {
// The first window is whichever stands at the front of the list now. Steps and measurements must
// come from the same one, or the frame count would advance more than once a frame.
bool first_window(App_Window *w) { return !shared.windows.empty() && shared.windows.front() == w; }
}

void ui_script_step(App_Window *w) {
  if (ui_script_frame < 0 || !first_window(w))
    return;
  // Taken before the step, because a step may itself open a dialog and stay inside its loop.
  // script_modal_turn then measures the stall from here.
  deadline.last_step_ns = platform::monotonic_ns();
  if (Script_Step step = step_of(ui_script_name))
    step(w, ui_script_frame);
  ui_script_frame++;
  w->platform->wants_frame = true;
}

void script_frame_end(App_Window *w, int64_t start) {
  if (!first_window(w))
    return;
  // Taken and cleared even when the frame is not measured, so a wait in an early frame is not
  // subtracted from a later one.
  const int64_t waited = script_capture_wait_ns;
  script_capture_wait_ns = 0;
  // The step has already been counted: 31 here is the end of the step that ran as frame 30.
  if (ui_script_frame < 31 && !replay.on)
    return;
  int64_t now = platform::monotonic_ns() - waited;
  if (ui_script_frame >= 31)
    script_frame_max = std::max(script_frame_max, now - start);
  if (replay.on)
    replay_frame_cpu(w);
}

void script_search_time(App_Window *w, int64_t ns) {
  if (ui_script_frame >= 0 && first_window(w))
    script_search_max = std::max(script_search_max, ns);
}

void script_quit(int status) {
  // The highest status wins, so a script's ordinary script_quit() after a failed check still exits
  // with 1, and a time-out raises that to 3.
  script_exit_status = std::max(script_exit_status, status);
  platform::quit_requested = true;
  platform::post_empty_event();
}

namespace {

// "NAME script: timed out at step STEP waiting for WHAT", then what is on screen when a dialog runs.
void tell_time_out(const std::string &name, int64_t step, std::string_view on_screen) {
  std::string line = name + " script: timed out at step " + std::to_string(step);
  if (!deadline.waiting.empty())
    line += " waiting for " + deadline.waiting;
  if (!on_screen.empty())
    line += "; on screen: " + std::string(on_screen);
  script_print(line);
  deadline.fired = true;
  script_quit(3);
}

}

bool script_timed_out(std::string_view name, int64_t since, int64_t timeout_ns, int64_t step) {
  // Once told, every later call answers true without printing again, whichever script asks.
  if (deadline.fired)
    return true;
  // Stored before the comparison, so that a dialog opened later in this step is held to the same
  // limit.
  deadline.name = name;
  deadline.since = since;
  deadline.timeout_ns = timeout_ns;
  deadline.step = step;
  deadline.set = true;
  if (platform::monotonic_ns() - since <= timeout_ns)
    return false;
  tell_time_out(deadline.name, step, {});
  return true;
}

void script_waiting(std::string_view what) { deadline.waiting = what; }

void script_modal_turn(int64_t now) {
  // Before the first step last_step_ns is 0, and any clock reading would look like a stall.
  if (ui_script_frame < 0 || deadline.fired || deadline.last_step_ns == 0)
    return;
  // With a start at 10 s and a limit of 60 s, a turn at 71 s is past. A script that never called
  // script_timed_out has no limit here and can only stall.
  const bool past = deadline.set && now - deadline.since > deadline.timeout_ns;
  const bool stalled = now - deadline.last_step_ns > SCRIPT_STALL_NS;
  if (!past && !stalled)
    return;
  std::string on_screen = "a dialog or menu";
  // One line: the alert's message and the first line of its text.
  if (const platform::Alert *a = platform::running_alert) {
    const std::string first = a->informative.substr(0, a->informative.find('\n'));
    on_screen =
        "the alert \"" + a->message.substr(0, a->message.find('\n')) + (first.empty() ? "" : " " + first) + "\"";
  }
  if (!past && deadline.waiting.empty())
    deadline.waiting = "its next frame";
  // A script without a time-out of its own is told under its global name and frame number.
  tell_time_out(deadline.set ? deadline.name : ui_script_name, deadline.set ? deadline.step : ui_script_frame,
                on_screen);
  // Last, since the message above is built from the alert still running.
  platform::abandon_dialogs();
}

bool script_expect(std::string_view name, std::string_view what, std::string_view expected, std::string_view seen) {
  if (expected == seen)
    return true;
  script_print(std::string(name) + " script: " + std::string(what) + ": expected " + std::string(expected) + ", saw " +
               std::string(seen));
  script_quit(1);
  return false;
}

bool script_fixture_ok(App_Window *w, std::string_view name) {
  struct stat st;
  // An empty folder is refused first, as the path would otherwise name a marker at the root of the
  // file system. A directory bearing the marker's name does not count.
  if (!w->folder.empty() && stat((w->folder + "/" + FIXTURE_MARKER).c_str(), &st) == 0 && S_ISREG(st.st_mode))
    return true;
  script_print(std::string(name) + " script: not a fixture folder");
  script_quit(2);
  return false;
}

bool script_push_allowed(std::string_view url) {
  if (url.starts_with("file://"))
    return url.size() > 7 && url[7] == '/';  // file:///path; file://host/path is another machine
  // A local path: absolute, or relative to the repository; no scheme and no host ("host:path").
  if (url.empty() || url.find("://") != std::string_view::npos)
    return false;
  if (url.front() == '/' || url.starts_with("./") || url.starts_with("../"))
    return true;
  size_t colon = url.find(':');
  // A colon marks a host only when no slash comes before it: "host:a/b" is refused (slash at 6,
  // colon at 4), while "dir/a:b" passes (slash at 3, colon at 5).
  return colon == std::string_view::npos || url.find('/') < colon;
}

double script_ms(int64_t ns) { return (double(ns % 1000000000) / 1e9 + double(ns / 1000000000)) * 1000; }

void script_print(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}
