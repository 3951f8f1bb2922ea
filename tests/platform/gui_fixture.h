// Real windows on the test's private X server: windows with a GUI context of their own that
// count their frames, clicks, keys and characters, a loop turn like the application's, and
// xdotool for input.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {
struct Platform_Window;
}

namespace fixture {

struct Test_Window {
  platform::Platform_Window *p = nullptr;
  int frames = 0;
  bool keep_drawing = false;   // every frame asks for another
  int clicks = 0;              // frames in which the window's GUI saw a left click
  std::u32string gui_chars;    // characters that reached the window's GUI context
  std::vector<int> keys;       // key presses offered to the window's key procedure
  bool take_keys = false;      // the key procedure handles every key
  std::u32string chars;        // characters given to the character procedure
  std::function<void(Test_Window &)> in_frame;  // runs inside the GUI frame
};

// Starts the window system, the root context and the shared GUI state (once per process).
void start();
Test_Window *open(int x, int y, int width, int height);
void close(Test_Window *window);
// One turn of the loop: wait, wake-ups, frames that are due, temporary memory.
void turn();
void run_for(int64_t ms);
// Runs turns until the condition holds or the time is up; answers the condition.
bool run_until(const std::function<bool()> &condition, int64_t timeout_ms);
// Runs a command (xdotool, xclip) to completion; its exit status.
int sh(const std::string &command);
// Gives the window the keyboard and waits until it has it.
bool focus(Test_Window *window);
// xdotool arguments naming the window.
std::string id(const Test_Window *window);

}
