// The platform layer's record of one native window, and the process-wide state that the window
// system's callbacks, the frame scheduler and the frames exchange.
#pragma once
#include "platform/keys.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct GLFWwindow;
struct ImGuiContext;

namespace platform {

struct Platform_Window;
struct Dialog_Session;
struct Retained_Picture;

using Frame_Proc = void (*)(Platform_Window *window);
using Key_Proc = bool (*)(Platform_Window *window, const Key_Event &event);
using Char_Proc = void (*)(Platform_Window *window, uint32_t code_point);
using Drop_Proc = void (*)(Platform_Window *window, const std::vector<std::string> &paths, float x, float y);
using Close_Proc = void (*)(Platform_Window *window);
using GLFW_Key_Callback = void (*)(GLFWwindow *, int key, int scancode, int action, int mods);

// The three window buttons drawn at the right end of the title band.
enum class Window_Button : uint8_t { No_Button, Close, Minimize, Zoom };

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

struct Platform_Window {
  GLFWwindow *handle = nullptr;   // its user pointer is this record
  unsigned long x11_window = 0;   // the native window number ("window id")
  bool paused = false;            // the scheduler draws no frame until something resumes it
  bool shown = false;             // the first frame has shown the window
  bool activate_on_show = false;  // focus the window when its first frame shows it
  Frame_Proc frame = nullptr;
  Key_Proc key = nullptr;  // true means handled
  Char_Proc char_proc = nullptr;
  Drop_Proc drop = nullptr;
  Close_Proc close = nullptr;     // the application's close request (window-manager close, close button)
  void *user = nullptr;           // the owning application window
  ImGuiContext *gui = nullptr;    // the window's GUI context, made current before its input is fed
  int64_t last_activity = 0;      // monotonic ns: last input, wake or creation
  bool wants_frame = false;       // the running frame asked for another frame
  int64_t deadline = 0;           // monotonic ns at which the window must draw again; 0 = none
  std::atomic<bool> wake{false};  // set from any thread; taken by the main loop
  float titlebar_height = 38;     // 38, or 0 in full screen; written by each frame's title bar
  bool titlebar_hot = false;      // a title-bar button of the frame is under the pointer
  bool titlebar_clicked = false;  // a title-bar action took a press; the next frame sends a release
  bool closed = false;
  std::string marked;  // the input method's composing text, UTF-8; empty when none
  int marked_cursor = 0;
  float caret_rect[4] = {0, 0, 0, 0};            // x, y, width, height in window points from the top left
  GLFW_Key_Callback gui_key_callback = nullptr;  // the GUI library's key path, behind the key gate
  // GLFW 3.3 reports neither scroll phases nor pinch gestures: these stay zero.
  bool scroll_precise = false;
  bool scroll_touching = false;
  float magnify = 0;
  // Mouse-button presses and wheel events the window took so far: a key held meanwhile was a
  // modifier of the mouse (Alt with a click does not open the menu bar on its release).
  uint64_t pointer_events = 0;

  // Frame scheduling, in place of a display link.
  int64_t next_frame = 0;  // earliest start of the next frame (at most 120 a second)
  uint64_t frames = 0;     // frames drawn so far

  // The window's picture, kept between frames (platform/gui.h): a frame redraws only what changed.
  Retained_Picture *picture = nullptr;
  bool frame_unchanged = false;  // the last frame rendered changed no pixel: nothing to present
  // The last frame changed only these pixels of the back buffer (x, y from the bottom left, width,
  // height): `present` shows only them where the window system can.
  bool present_partial = false;
  int present_rect[4] = {0, 0, 0, 0};
  bool exposed = false;  // the window system lost the window's pixels: present them again

  // Title band: the window buttons, the pressed button, the drag and the zoom state.
  Rect buttons[3];
  Window_Button pressed_button = Window_Button::No_Button;
  bool dragging = false;
  double drag_start_root[2] = {0, 0};
  int drag_start_pos[2] = {0, 0};
  int64_t last_band_press = 0;  // for double-click detection
  double last_band_press_at[2] = {0, 0};
  bool zoomed = false;
  int unzoomed[4] = {0, 0, 0, 0};  // x, y, width, height before zooming or full screen
  int before_full_screen[4] = {0, 0, 0, 0};

  Dialog_Session *dialog = nullptr;  // the dialog drawn over this window, which takes its input
};

// Process-wide state of the platform layer. Main thread only, except the atomics.
extern std::vector<Platform_Window *> windows;  // open windows in creation order
extern Platform_Window *current;                // the window whose callback or frame runs
extern Platform_Window *last_main;              // the window that last had the focus
extern bool frame_running;
extern int modal_depth;  // dialogs and panels running
extern std::atomic<bool> wake_everything;
extern bool quit_requested;
// The connection to the display broke (the X server went away or was killed): no window-system
// call may be made any more. `on_display_lost` runs once, then the process ends with status 1;
// window frames are no longer asked for (window_frame answers an empty frame).
extern bool display_lost;
extern void (*on_display_lost)();
extern bool quit_pending;
extern float key_repeat_delay;  // seconds, for every window's GUI context
extern float key_repeat_rate;

// A window was focused or an alert returned: make its GUI context current and apply its look.
extern void (*on_activate)(Platform_Window *window);

// True when the environment variable holds a non-empty value (an empty value counts as unset).
bool env_set(const char *name);

// Connects to the window system (the display); false when there is none. Its own error messages
// are not printed: the caller reports the failure once, in its words.
bool start_window_system();
// A request the display refuses (most often a window another program destroyed before it was
// written to: a clipboard requestor that gave up waiting for its answer) is dropped instead of
// ending the process, as the display library's own handler would. The window library puts that
// handler back after some of its calls: this is called again before every event wait.
void keep_display_errors_harmless();
// Starts the window layer after start_window_system: the key-repeat timing. No context is made here: the
// first window's OpenGL 3.3 context starts the share group that every later context joins, so the
// first frame waits for one context, not two.
bool init();
void shutdown();
// A context of the share group (a hidden root, a window's or a dialog's), for sharing with and for
// making current when no window draws; none before the first window.
GLFWwindow *root_window();
// Like `root_window`, but never `going`: the context to make current once `going` is destroyed.
GLFWwindow *context_after(GLFWwindow *going);
// Called before the context of `going` is destroyed: when it is the share group's last one and the
// process goes on, a hidden 16 x 16 root window takes the group over, so the textures the GUI made
// (the font atlas, the icons) outlive it.
void keep_share_group(GLFWwindow *going);

// Makes a hidden 1280 x 820 window titled "Orvex" (fitted into the work area of its monitor) with
// its callbacks; nothing when the window system refuses. The caller fills in its procedures, its GUI context and the key gate.
Platform_Window *create(void *user, Frame_Proc frame);
// Marks the record closed, clears its procedures, unlists it and destroys the native window.
// The record itself is kept (code still holding it tests `closed`).
void destroy(Platform_Window *window);
void activate_window(Platform_Window *window);
void set_title(Platform_Window *window, const char *title);
// Shows the frame's back buffer: nothing after a frame that changed no pixel, only the changed
// pixels after one that changed some (where the window system can copy a part of the back buffer
// to the window), else all of it.
void present(Platform_Window *window);
// Whether `present` can show a part of the back buffer (the window's context is current).
bool can_present_part(Platform_Window *window);

// Stamps the window's activity and resumes its frames: every input, wake, menu action and command.
void stamp_activity(Platform_Window *window);
void resume(Platform_Window *window);
// Lowers the window's deadline to t when it has none or a later one; never raises it.
void set_deadline(Platform_Window *window, int64_t t);
// Sets the window's wake flag (any thread) and wakes the main loop.
void wake(Platform_Window *window);
void wake_all();
void post_empty_event();
// Ends GLFW (glfwTerminate) so that no thread's wake reaches it afterwards; wakes then do nothing.
void terminate_glfw();

// What the application reads and sets of a native window (its frame: platform/work_area.h).
bool is_focused(const Platform_Window *window);
// The horizontal content scale of the monitor the window is on (1 on a plain screen).
float content_scale(const Platform_Window *window);
// A close that was asked for and not yet carried out: the main loop closes such a window on its
// next turn.
bool close_asked(const Platform_Window *window);
void set_close_asked(Platform_Window *window, bool asked);
// Brings a minimised window back and shows a hidden one, without focusing it.
void restore_and_show(Platform_Window *window);

// The window that a dialog or a menu action belongs to: the current window, else the focused
// one, else the last focused one, else the newest.
Platform_Window *front_window();
Platform_Window *find(GLFWwindow *handle);

}
