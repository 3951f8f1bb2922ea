// Real windows on the test's private X server: windows with a GUI context of their own that
// count their frames, clicks, keys and characters, a loop turn like the application's, and
// xdotool for input.
//
// These tests run beside many others on a loaded machine, so nothing here waits for a fixed
// time: every wait is `wait_until` a condition, with a generous time-out, and a failed wait says
// what it waited for and what it saw. Input goes to a window only once it is mapped, has drawn a
// frame and has the keyboard (`focus`), and `xdo` returns only once the events it caused have
// gone through the window library's callbacks.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform {
struct Platform_Window;
}

namespace fixture {

struct Test_Window {
  platform::Platform_Window *p = nullptr;
  int frames = 0;
  bool keep_drawing = false;                    // every frame asks for another
  int clicks = 0;                               // frames in which the window's GUI saw a left click
  std::u32string gui_chars;                     // characters that reached the window's GUI context
  std::vector<std::string> keys;                // names of the key presses offered to the window's key procedure
  bool take_keys = false;                       // the key procedure handles every key
  std::u32string chars;                         // characters given to the character procedure
  std::function<void(Test_Window &)> in_frame;  // runs inside the GUI frame
};

// Starts the window system, the root context and the shared GUI state (once per process).
void start();
Test_Window *open(int x, int y, int width, int height);
void close(Test_Window *window);
// One turn of the loop: wait, wake-ups, frames that are due, temporary memory.
void turn();

// How long a wait may take before the test fails: long enough for a loaded machine, and longer
// in sanitizer builds.
int64_t wait_timeout_ms();
// The one way these tests wait: runs loop turns until the condition holds and answers true. At
// the time-out the test fails, naming what it waited for and what it saw (the windows' state,
// and `seen` when given), and false is answered.
bool wait_until(const std::string &what, const std::function<bool()> &condition,
                const std::function<std::string()> &seen = nullptr);
// Runs loop turns for a span in which the test counts what happens (a pause, a frame rate): a
// measurement, never a way to wait for something.
void observe_for(int64_t ms);
// The open windows, their frames, focus and dialogs, for failure messages.
std::string describe();

// The screenshot programs of tools/capture: a 1280 × 800 window at the screen's top left with a
// GUI context of its own that draws with `frame` (null when none could be made), and the line the
// tool grabs the screen at, after which the frame is kept up while the tool grabs it.
platform::Platform_Window *capture_window(void (*frame)(platform::Platform_Window *));
void announce_capture(const char *name);

// Waits until the window is mapped (viewable) and has drawn a frame.
bool shown(platform::Platform_Window *window);
bool shown(Test_Window *window);
// Gives the window the keyboard, after waiting until it is shown: without a window manager
// nothing else gives it. Waits until the server says the window has it and the loop has seen it.
bool focus(platform::Platform_Window *window);
bool focus(Test_Window *window);
bool focused(const platform::Platform_Window *window);

// Hands every event the X server has sent so far through the window library's callbacks, then
// runs a loop turn that does not wait. The server sends the events a finished xdotool caused
// before the reply to a later request, so one round trip is enough.
void deliver();
// Runs xdotool with the arguments to completion, then `deliver`s what it caused. False (and a
// failure) when xdotool fails.
bool xdo(const std::string &args);
// Runs xdotool with the arguments to completion and waits until the events it caused are queued
// for the window library, without handing them to its callbacks: the next loop turn takes them
// all at once, as a busy program takes keys pressed faster than it draws. False (and a failure)
// when xdotool fails.
bool xdo_queued(const std::string &args);
// While it lives, a double click in the window's GUI is one however slowly the frames come. The
// GUI takes one change of a button a frame, so a double click's second press reaches it two
// frames after the first, and under a sanitizer on a loaded machine two frames can outlast its
// 0.3 s for a double click: what a test of one checks is the answer to it. The double-click time
// is made long and the clicks before are forgotten (they would count with the new ones); both are
// put back at the end of the scope, after the test waited for what the double click does.
struct Long_Double_Click {
  explicit Long_Double_Click(platform::Platform_Window *window);
  ~Long_Double_Click();
  Long_Double_Click(const Long_Double_Click &) = delete;
  Long_Double_Click &operator=(const Long_Double_Click &) = delete;
  platform::Platform_Window *window;
  float was;
};
// Runs a command (xdotool, xclip) to completion; its exit status.
int sh(const std::string &command);
// xdotool arguments naming the window.
std::string id(const Test_Window *window);

// The dialogs running over the window (nested ones count), and whether the innermost has drawn a
// frame, has taken all the input it was sent and waits for more while the window has the
// keyboard: the moment a dialog may be sent keys.
int dialog_depth(const platform::Platform_Window *window);
bool dialog_ready(const platform::Platform_Window *window, int depth = 1);
// Characters the innermost dialog's GUI has taken in its frames, since `dialog_ready` first
// found it.
std::u32string dialog_typed(const platform::Platform_Window *window);
// The text of the innermost dialog's field that has the keyboard, its selection in brackets
// ("ab[cd]"); "(no field with the keyboard)" while none has it, "(no dialog)" without a dialog.
std::string dialog_field(const platform::Platform_Window *window);
// Whether the innermost dialog's last frame drew the keyboard's cursor on one of its buttons.
bool dialog_button_focused(const platform::Platform_Window *window);

// Input for a dialog that the test's thread is about to run, and so cannot send itself: a thread
// runs each step's xdotool command once the step's condition holds. The conditions run on the
// main thread, in the frames of the test windows (the thread wakes them while it waits), so they
// may read what the main thread owns; `pump` is a window that keeps drawing while the dialogs run,
// so the dialogs must not go over it: frames leave `platform::current` at the window that drew
// last, and a test sets it to the dialog's window just before starting the dialog. A dialog
// opened inside a frame stops every other frame; the conditions then run in the turns of the
// dialog's own loop. A step that does
// not come true in time fails the test, and the dialogs still running are then cancelled with a
// scripted answer, so that the test ends.
struct Step {
  std::string what;  // what the step waits for, for the failure message
  std::function<bool()> ready;
  std::string xdotool;  // xdotool arguments; empty: only wait
  // When set, makes the xdotool arguments on the main thread once `ready` holds, for places
  // known only then (a row of an open menu); replaces `xdotool`.
  std::function<std::string()> make = nullptr;
};
struct Driver {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};
// After the last step the driver waits, `end_timeout_ms` at most, until no dialog or menu runs;
// when one still runs, the test fails and it is cancelled as after a failed step.
Driver drive(Test_Window *pump, std::vector<Step> steps, int64_t end_timeout_ms = wait_timeout_ms());
// Runs loop turns until the driver has run its last step (or failed), then joins its thread.
void finish(Driver &driver);

}
