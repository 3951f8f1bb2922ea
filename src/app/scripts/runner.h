// The built-in UI scripts: one environment variable names a script, and the first window of the
// running program performs one step of it in every frame, driving itself through its own commands,
// keys, menus, paths and settings files and printing capture markers and measurements on standard
// output. An outside tool takes a picture at every line "capture: NAME". Every script ends by
// asking the program to quit.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace app {

struct App_Window;

// One step of a script: the first window and the number of steps already run.
using Script_Step = void (*)(App_Window *window, int64_t frame);

// The value of ORVEX_UI_SCRIPT read at start-up (empty when unset or empty); the number of steps
// run so far, -1 when no script runs; the longest frame of the first window from the 31st step on
// and the longest per-frame poll of project-search results, in nanoseconds.
extern std::string ui_script_name;
extern int64_t ui_script_frame;
extern int64_t script_frame_max;
extern int64_t script_search_max;
// What `run` returns once the loop ended: 0, 1 for a script that saw something other than it
// expected, 2 for a script that could not start, 3 after a time-out, so that whoever runs a script
// sees a failure in the status.
extern int script_exit_status;

// Tests compile a script of their own into the test program: it runs under this name, which the
// program itself does not know.
extern Script_Step test_script_step;
extern const char *test_script_name;

// Reads ORVEX_UI_SCRIPT, once the windows exist (the replay was read before: replay_start). A script that cannot start
// (no ORVEX_CONFIG_DIR) is told on standard error, sets the status 2
// and asks to quit before any step runs.
void scripts_start();
// Whether a script or the replay drives the program: start-up then makes no one-time offers.
bool scripts_drive();

// The frame's script step: runs the named script's step when `window` is the first window and a
// script runs, then counts the step and keeps the frames coming.
void ui_script_step(App_Window *window);
// The end of a frame of `window` that began at `start` (monotonic ns): the frame maximum and the
// replay's end of frame.
void script_frame_end(App_Window *window, int64_t start);
// The time the search results' poll of this frame took.
void script_search_time(App_Window *window, int64_t ns);

// Asks the program to quit (the loop's ordinary shutdown follows); `status` is what it exits with.
void script_quit(int status = 0);
// Compared with the script's time-out at every frame before anything else: past it, prints
// "NAME script: timed out at step STEP waiting for WHAT" (what `script_waiting` said last) and
// quits with status 3. True when timed out. The same time-out is kept while a dialog or a menu
// runs its own loop (no frame of the window runs then): see `script_modal_turn`.
bool script_timed_out(std::string_view name, int64_t since, int64_t timeout_ns, int64_t step);
// What the script waits for from now on, in words ("the commit"): its time-out names it.
void script_waiting(std::string_view what);
// Called on every turn of a dialog's or menu's loop. Past the script's time-out, or when no frame
// of the first window ran for SCRIPT_STALL_NS (a script of numbered frames has no time-out of its
// own), the time-out is told as at a frame, with the dialog on screen ("NAME script: timed out at
// step STEP waiting for WHAT; on screen: the alert "MESSAGE""), every dialog and menu is ended as
// if its window had closed, and the program quits with status 3.
void script_modal_turn(int64_t now);
inline constexpr int64_t SCRIPT_STALL_NS = 60'000'000'000;
// A check of what the script saw against what it expected: when they differ, prints "NAME
// script: WHAT: expected EXPECTED, saw SEEN" and quits with status 1. True when they are equal.
bool script_expect(std::string_view name, std::string_view what, std::string_view expected, std::string_view seen);
// A script that changes the open folder or its history runs only in a fixture project (one that
// tools/make-fixture wrote): otherwise it prints "NAME script: not a fixture folder", quits with
// status 2 and answers false.
bool script_fixture_ok(App_Window *window, std::string_view name);
// The marker by which a fixture project is known, at its root.
inline constexpr const char *FIXTURE_MARKER = ".orvex-fixture";
// Scripts push only to a remote on this machine: a URL that is a local path or a file: URL.
bool script_push_allowed(std::string_view url);
// Nanoseconds as milliseconds, the way the scripts print durations.
double script_ms(int64_t ns);
// One line on standard output, flushed at once so that the picture taker sees it.
void script_print(std::string_view line);

}
