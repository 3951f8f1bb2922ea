#include "platform/input.h"

#include "platform/dialog_session.h"
#include "platform/gui.h"
#include "platform/keys.h"
#include "platform/modal.h"
#include "platform/scheduler.h"
#include "platform/temp.h"
#include "platform/titlebar.h"
#include "platform/window.h"
#include "base/utf8.h"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_internal.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace platform {
namespace {

enum class Route { Drop, Window, Dialog };

struct Target {
  Platform_Window *w = nullptr;
  Route route = Route::Drop;
  bool gui() const { return route == Route::Dialog || (w && w->gui); }
};

Platform_Window *lookup(GLFWwindow *handle) {
  if (Platform_Window *w = find(handle))
    return w;
  return find_dialog_host(handle);
}

Target enter(GLFWwindow *handle) {
  Platform_Window *w = lookup(handle);
  if (!w || w->closed)
    return {};
  if (w->dialog) {
    ImGui::SetCurrentContext(w->dialog->gui);
    dialog_touch(w->dialog);
    return {w, Route::Dialog};
  }
  // A dialog over another window is application-modal: nothing else takes input meanwhile.
  if (modal_depth > 0)
    return {w, Route::Drop};
  current = w;
  if (w->gui)
    ImGui::SetCurrentContext(w->gui);
  if (on_activate)
    on_activate(w);
  stamp_activity(w);
  return {w, Route::Window};
}

// Keys and typed text reach the application in the order they were typed. Typed text goes to the
// GUI's event queue, which the next frames take (at most one press and one release of a key per
// frame), while the window's key procedure runs a shortcut at once: before a key is offered, the
// window draws the frames that take what came before it, the text its active field has not
// taken yet and a keyboard focus it took after its last frame (the application decides from its
// last frame where keys go). Nothing is drawn from inside a frame.

// Windows that took the keyboard focus, with their frame count then.
std::unordered_map<const Platform_Window *, uint64_t> focused_at;

bool focus_undrawn(const Platform_Window *w) {
  auto it = focused_at.find(w);
  if (it == focused_at.end())
    return false;
  if (it->second == w->frames)
    return true;
  focused_at.erase(it);
  return false;
}

// Draws one frame of `w` from inside an input callback; whether one was drawn.
bool drew_a_frame(Platform_Window *w) {
  const uint64_t frames = w->frames;
  display_link(w);
  return w->frames != frames;
}

// After frames drawn inside an input callback: the GUI's calls go to `w` again.
void resume_current(Platform_Window *w) {
  if (!w->closed) {
    current = w;
    if (w->gui)
      ImGui::SetCurrentContext(w->gui);
  }
}

void catch_up(Platform_Window *w) {
  constexpr int MAX_FRAMES = 1000;
  for (int i = 0; i < MAX_FRAMES && !w->closed && (focus_undrawn(w) || gui_text_pending(w->gui)); i++) {
    const int queued = w->gui ? w->gui->InputEventsQueue.Size : 0;
    const bool focus = focus_undrawn(w);
    if (!drew_a_frame(w) || (!focus && w->gui && w->gui->InputEventsQueue.Size >= queued))
      break;
  }
  resume_current(w);
}

// A press reaches the GUI after a frame has taken the pointer's move before it. An item that
// others may overlap counts as under the pointer only from the frame after the pointer came over
// it, so a press taken in the same frame as the move would miss it: a busy window gets the move
// and the press before its next frame.
bool gui_motion_pending(const ImGuiContext *gui) {
  if (!gui)
    return false;
  for (const ImGuiInputEvent &e : gui->InputEventsQueue)
    if (e.Type == ImGuiInputEventType_MousePos)
      return true;
  return false;
}

void take_motion(Platform_Window *w) {
  constexpr int MAX_FRAMES = 8;
  for (int i = 0; i < MAX_FRAMES && !w->closed && gui_motion_pending(w->gui); i++)
    if (!drew_a_frame(w))
      break;
  resume_current(w);
}

bool is_modifier_key(int key) { return key >= GLFW_KEY_LEFT_SHIFT && key <= GLFW_KEY_RIGHT_SUPER; }

// GLFW key codes 340 to 347 in order, with their X key symbols.
constexpr KeySym MODIFIER_KEYSYMS[8] = {XK_Shift_L, XK_Control_L, XK_Alt_L, XK_Super_L,
                                        XK_Shift_R, XK_Control_R, XK_Alt_R, XK_Super_R};

}

void install_input_callbacks(Platform_Window *w) {
  GLFWwindow *h = w->handle;
  glfwSetCursorPosCallback(h, on_cursor_pos);
  glfwSetCursorEnterCallback(h, on_cursor_enter);
  glfwSetScrollCallback(h, on_scroll);
  glfwSetMouseButtonCallback(h, on_mouse_button);
  glfwSetCharCallback(h, on_char);
  glfwSetDropCallback(h, on_drop);
  glfwSetWindowSizeCallback(h, on_window_size);
  glfwSetWindowFocusCallback(h, on_window_focus);
  glfwSetWindowRefreshCallback(h, on_window_refresh);
  glfwSetWindowCloseCallback(h, on_window_close);
  glfwSetKeyCallback(h, ime_key_gate);
  w->gui_key_callback = gui_key;
}

void on_cursor_pos(GLFWwindow *handle, double x, double y) {
  Target t = enter(handle);
  if (t.route == Route::Window)
    titlebar_drag_motion(t.w);
  if (t.route != Route::Drop && t.gui()) {
    const double to_points = pointer_scale(handle);
    ImGui_ImplGlfw_CursorPosCallback(handle, x * to_points, y * to_points);
  }
}

void on_cursor_enter(GLFWwindow *handle, int entered) {
  Target t = enter(handle);
  if (t.route != Route::Drop && t.gui())
    ImGui_ImplGlfw_CursorEnterCallback(handle, entered);
}

void on_scroll(GLFWwindow *handle, double dx, double dy) {
  Target t = enter(handle);
  if (t.route == Route::Window)
    t.w->pointer_events++;
  if (t.route != Route::Drop && t.gui())
    ImGui_ImplGlfw_ScrollCallback(handle, dx, dy);
}

void on_mouse_button(GLFWwindow *handle, int button, int action, int mods) {
  Target t = enter(handle);
  if (t.route == Route::Drop)
    return;
  if (t.route == Route::Window) {
    if (action == GLFW_PRESS) {
      t.w->pointer_events++;
      release_lifted_modifiers(t.w);
    }
    // A press on a window button belongs to the button alone, as a native control would.
    if (titlebar_mouse(t.w, button, action))
      return;
    if (t.w->closed)
      return;
    if (action == GLFW_PRESS && t.w->gui) {
      take_motion(t.w);
      if (t.w->closed)
        return;
    }
  }
  if (t.gui())
    ImGui_ImplGlfw_MouseButtonCallback(handle, button, action, mods);
}

void on_char(GLFWwindow *handle, unsigned int code_point) {
  Target t = enter(handle);
  if (t.route == Route::Drop)
    return;
  if (t.route == Route::Window && focus_undrawn(t.w)) {
    catch_up(t.w);
    if (t.w->closed)
      return;
  }
  if (t.route == Route::Window && t.w->char_proc) {
    current = t.w;
    t.w->char_proc(t.w, code_point);
    if (t.w->closed)
      return;
    if (t.w->gui)
      ImGui::SetCurrentContext(t.w->gui);
  }
  if (t.gui())
    ImGui_ImplGlfw_CharCallback(handle, code_point);
}

void on_drop(GLFWwindow *handle, int count, const char **paths) {
  Target t = enter(handle);
  if (t.route != Route::Window || !t.w->drop)
    return;
  current = t.w;
  std::vector<std::string> list;
  list.reserve(size_t(count));
  for (int i = 0; i < count; i++) list.emplace_back(paths[i]);
  double x = 0, y = 0;
  glfwGetCursorPos(handle, &x, &y);
  const double to_points = pointer_scale(handle);
  t.w->drop(t.w, list, float(x * to_points), float(y * to_points));
}

void on_window_size(GLFWwindow *handle, int, int) {
  Platform_Window *w = lookup(handle);
  if (!w || w->closed)
    return;
  titlebar_layout(w);
  if (w->dialog) {
    dialog_touch(w->dialog);
    if (w->dialog->modal)
      w->dialog->modal->resized();
  }
  stamp_activity(w);
}

// The window system lost the window's pixels (uncovered, mapped): the next frame presents its
// picture again even when nothing in it changed.
void on_window_refresh(GLFWwindow *handle) {
  Platform_Window *w = lookup(handle);
  if (!w || w->closed)
    return;
  w->exposed = true;
  resume(w);
}

void on_window_focus(GLFWwindow *handle, int focused) {
  Platform_Window *w = lookup(handle);
  if (!w || w->closed)
    return;
  titlebar_layout(w);
  if (focused && !is_dialog_host(w))
    last_main = w;
  Target t = enter(handle);
  if (focused && t.route == Route::Window)
    focused_at[w] = w->frames;
  if (t.route != Route::Drop && t.gui())
    ImGui_ImplGlfw_WindowFocusCallback(handle, focused);
}

void on_window_close(GLFWwindow *handle) {
  Platform_Window *w = lookup(handle);
  if (!w || w->closed)
    return;
  if (w->dialog || modal_depth > 0) {
    // Closing is a question for the application, which cannot be asked while a dialog runs.
    glfwSetWindowShouldClose(handle, GLFW_FALSE);
    return;
  }
  if (w->close) {
    current = w;
    w->close(w);
  }
}

void ime_key_gate(GLFWwindow *handle, int key, int scancode, int action, int mods) {
  Platform_Window *w = lookup(handle);
  if (!w || w->closed)
    return;
  // While the input method composes, keys belong to it.
  if (!w->marked.empty())
    return;
  Target t = enter(handle);
  if (t.route == Route::Drop)
    return;
  if (t.route == Route::Dialog) {
    if (is_modifier_key(key))
      dialog_take_keys(w->dialog);
    if (w->closed || !w->dialog)
      return;
    // The dialog first, while the GUI's queue holds only what came before the key.
    dialog_key(w->dialog, key, action, mods);
    ImGui_ImplGlfw_KeyCallback(handle, key, scancode, action, mods);
    return;
  }
  if (action != GLFW_RELEASE) {
    catch_up(w);
    if (w->closed)
      return;
  }
  if (w->key) {
    current = w;
    if (w->key(w, key_event(key, scancode, action, mods)))
      return;
    if (w->closed)
      return;
    if (w->gui)
      ImGui::SetCurrentContext(w->gui);
  }
  if (w->gui_key_callback)
    w->gui_key_callback(handle, key, scancode, action, mods);
}

void type_key(Platform_Window *w, int key, uint32_t code_point) {
  if (!w || w->closed || !w->handle)
    return;
  const int scancode = glfwGetKeyScancode(key);
  ime_key_gate(w->handle, key, scancode, GLFW_PRESS, 0);
  if (code_point && !w->closed)
    on_char(w->handle, code_point);
  if (!w->closed)
    ime_key_gate(w->handle, key, scancode, GLFW_RELEASE, 0);
}

void gui_key(GLFWwindow *handle, int key, int scancode, int action, int mods) {
  Platform_Window *w = lookup(handle);
  if (!w || w->closed)
    return;
  stamp_activity(w);
  if (action == GLFW_PRESS && !is_modifier_key(key))
    release_lifted_modifiers(w);
  if (w->gui) {
    ImGui::SetCurrentContext(w->gui);
    ImGui_ImplGlfw_KeyCallback(handle, key, scancode, action, mods);
  }
}

void ime_set_marked(Platform_Window *w, std::string_view text, int selected_location) {
  if (!w)
    return;
  w->marked.assign(text);
  w->marked_cursor = selected_location;
  stamp_activity(w);
}

void ime_unmark(Platform_Window *w) {
  if (!w)
    return;
  w->marked.clear();
  stamp_activity(w);
}

void ime_insert(Platform_Window *w, std::string_view text) {
  if (!w)
    return;
  w->marked.clear();
  for (size_t i = 0; i < text.size();) {
    base::Utf8_Char ch = base::decode_utf8(text, i);
    i += size_t(ch.len);
    uint32_t cp = ch.c;
    if (w->closed || !w->handle)
      break;
    on_char(w->handle, cp);
  }
  stamp_activity(w);
}

int64_t utf16_length(std::string_view s) {
  int64_t n = 0;
  for (size_t i = 0; i < s.size();) {
    base::Utf8_Char ch = base::decode_utf8(s, i);
    i += size_t(ch.len);
    n += ch.c > 0xFFFF ? 2 : 1;
  }
  return n;
}

Text_Range ime_marked_range(const Platform_Window *w) {
  if (!w || w->marked.empty())
    return {-1, 0};
  return {0, utf16_length(w->marked)};
}

Screen_Rect ime_first_rect(const Platform_Window *w) {
  if (!w || !w->handle)
    return {0, 0, 0, 0};
  int x = 0, y = 0;
  glfwGetWindowPos(w->handle, &x, &y);
  return {float(x) + w->caret_rect[0], float(y) + w->caret_rect[1], w->caret_rect[2], w->caret_rect[3]};
}

unsigned lifted_modifiers(const bool glfw_pressed[8], const bool x_down[8]) {
  unsigned mask = 0;
  for (int i = 0; i < 8; i++)
    if (glfw_pressed[i] && !x_down[i])
      mask |= 1u << i;
  return mask;
}

void release_lifted_modifiers(Platform_Window *w) {
  if (!w || !w->handle)
    return;
  Display *display = glfwGetX11Display();
  if (!display)
    return;
  bool pressed[8], down[8];
  bool any = false;
  for (int i = 0; i < 8; i++) {
    pressed[i] = glfwGetKey(w->handle, GLFW_KEY_LEFT_SHIFT + i) == GLFW_PRESS;
    any = any || pressed[i];
  }
  if (!any)
    return;
  char keys[32];
  XQueryKeymap(display, keys);
  KeyCode codes[8];
  for (int i = 0; i < 8; i++) {
    codes[i] = XKeysymToKeycode(display, MODIFIER_KEYSYMS[i]);
    down[i] = codes[i] != 0 && (keys[codes[i] / 8] & (1 << (codes[i] % 8)));
  }
  unsigned mask = lifted_modifiers(pressed, down);
  for (int i = 0; i < 8; i++) {
    if (!(mask & (1u << i)) || codes[i] == 0)
      continue;
    // A release sent to the window itself, so that the window library sees it as its own.
    XEvent e = {};
    e.xkey.type = KeyRelease;
    e.xkey.display = display;
    e.xkey.window = Window(w->x11_window);
    e.xkey.root = DefaultRootWindow(display);
    e.xkey.time = CurrentTime;
    e.xkey.same_screen = True;
    e.xkey.keycode = codes[i];
    XSendEvent(display, Window(w->x11_window), False, KeyReleaseMask, &e);
  }
  if (mask)
    XFlush(display);
}

}
