// Window-system input: the per-window callbacks, the key gate in front of the GUI library, the
// input-method state and the repair of modifier keys whose release was never reported.
//
// Every callback first finds its window, makes it current, makes its GUI context current (for
// the application's procedures, which use the current context) and stamps its activity; only
// then does application code or the GUI library see the event. The GUI library's GLFW back end
// feeds the context bound to the native window, whatever context is current: the window's own,
// or the dialog's while one runs over it (gui.h). The back end's callbacks are not installed, so
// that these gates come first. While a dialog runs over a window, that window's input goes to the
// dialog; other windows take no input until it closes.
#pragma once
#include <cstdint>
#include <string_view>

struct GLFWwindow;

namespace platform {

struct Platform_Window;

void install_input_callbacks(Platform_Window *window);

// The GLFW callbacks themselves, reachable for tests that feed events without an X server.
void on_cursor_pos(GLFWwindow *handle, double x, double y);
void on_cursor_enter(GLFWwindow *handle, int entered);
void on_scroll(GLFWwindow *handle, double dx, double dy);
void on_mouse_button(GLFWwindow *handle, int button, int action, int mods);
void on_char(GLFWwindow *handle, unsigned int code_point);
void on_drop(GLFWwindow *handle, int count, const char **paths);
void on_window_size(GLFWwindow *handle, int width, int height);
void on_window_focus(GLFWwindow *handle, int focused);
void on_window_refresh(GLFWwindow *handle);
void on_window_close(GLFWwindow *handle);
// The key gate: drops keys while marked text is set, offers the rest to the window's key
// procedure and passes what it leaves to `gui_key_callback`.
void ime_key_gate(GLFWwindow *handle, int key, int scancode, int action, int mods);
// The GUI library's key path: the activity stamp and modifier repair, then the GUI library.
void gui_key(GLFWwindow *handle, int key, int scancode, int action, int mods);
// One key typed without modifiers as the window system delivers it: the press of `key` (a GLFW
// key code) through the key gate, its character `code_point` (none when 0), its release.
void type_key(Platform_Window *window, int key, uint32_t code_point);

// Input-method state. GLFW 3.3 has no preedit interface, so nothing on Linux sets marked text
// yet; these are the entry points an input method (and the tests) use.
void ime_set_marked(Platform_Window *window, std::string_view text, int selected_location);
void ime_unmark(Platform_Window *window);
// Commits text: the marked text is cleared and each code point is delivered like a typed one.
void ime_insert(Platform_Window *window, std::string_view text);
struct Text_Range {
  int64_t location;  // -1 when there is none
  int64_t length;
};
// The marked range in UTF-16 units: (-1, 0) without marked text.
Text_Range ime_marked_range(const Platform_Window *window);
// The caret rectangle in screen coordinates, for placing a candidate window.
struct Screen_Rect {
  float x, y, w, h;
};
Screen_Rect ime_first_rect(const Platform_Window *window);
// UTF-16 length of UTF-8 text, each invalid byte counting as one U+FFFD.
int64_t utf16_length(std::string_view utf8);

// Sends a release for every modifier key GLFW still holds down while the X server says it is up.
void release_lifted_modifiers(Platform_Window *window);
// The modifier keys to release: bit i for row i of the eight GLFW modifier keys (340 to 347),
// given which GLFW reports pressed and which the X server reports down.
unsigned lifted_modifiers(const bool glfw_pressed[8], const bool x_down[8]);

}
