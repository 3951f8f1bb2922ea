#include "platform/window.h"

#include "platform/clock.h"
#include "platform/dialog_session.h"
#include "platform/gui.h"
#include "platform/input.h"
#include "platform/titlebar.h"
#include "platform/work_area.h"

#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_GLX
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace platform {

std::vector<Platform_Window *> windows;
Platform_Window *current = nullptr;
Platform_Window *last_main = nullptr;
bool frame_running = false;
int modal_depth = 0;
std::atomic<bool> wake_everything{false};
bool quit_requested = false;
bool quit_pending = false;
float key_repeat_delay = 0.225f;
float key_repeat_rate = 0.03f;
void (*on_activate)(Platform_Window *window) = nullptr;

namespace {

GLFWwindow *root = nullptr;
bool shutting_down = false;
// Every record ever made: closing marks a record closed but never frees it, since menu actions,
// dialogs and the hand-over receiver may still hold it.
std::vector<std::unique_ptr<Platform_Window>> records;

void context_hints() {
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
}

// Key repeat from the X server's keyboard settings; the defaults stand when it has none.
void read_key_repeat() {
  Display *display = glfwGetX11Display();
  if (!display)
    return;
  unsigned int delay_ms = 0, interval_ms = 0;
  if (XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &delay_ms, &interval_ms)) {
    if (delay_ms > 0)
      key_repeat_delay = float(delay_ms) / 1000.0f;
    if (interval_ms > 0)
      key_repeat_rate = float(interval_ms) / 1000.0f;
  }
}

}

bool env_set(const char *name) {
  const char *v = std::getenv(name);
  return v && *v;
}

namespace {

// Threads that never stop (the font rasterisers) wake the loop at any time, also while the process
// ends: posting and ending GLFW take this lock, so no event is posted into a pipe GLFW has closed.
// Before GLFW runs (a program without windows) there is nobody to wake, and a post would only write
// GLFW's error text, which is not safe from two threads.
std::mutex glfw_life;
bool glfw_started = false;
bool glfw_ended = false;

}  // namespace

bool init() {
  read_key_repeat();
  std::lock_guard lock(glfw_life);
  glfw_started = true;
  return true;
}

void shutdown() {
  // Records are never freed while the process runs (callers may still hold them); at the very
  // end nothing refers to them any more.
  shutting_down = true;
  while (!windows.empty()) destroy(windows.back());
  shutting_down = false;
  if (root)
    glfwDestroyWindow(root);
  root = nullptr;
  current = nullptr;
  last_main = nullptr;
}

namespace {

// A context of the share group other than `going`: the root, a window's or a dialog's.
GLFWwindow *other_context(GLFWwindow *going) {
  if (root && root != going)
    return root;
  for (Platform_Window *w : windows)
    if (w->handle && w->handle != going)
      return w->handle;
  return dialog_host_context(going);
}

}

GLFWwindow *root_window() { return other_context(nullptr); }

GLFWwindow *context_after(GLFWwindow *going) { return other_context(going); }

void keep_share_group(GLFWwindow *going) {
  if (quit_requested || shutting_down || root || other_context(going))
    return;
  glfwDefaultWindowHints();
  context_hints();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  root = glfwCreateWindow(16, 16, "Orvex", nullptr, going);
  glfwDefaultWindowHints();
}

Platform_Window *create(void *user, Frame_Proc frame) {
  bool background = env_set("ORVEX_BACKGROUND");
  glfwDefaultWindowHints();
  context_hints();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  // Orvex draws its own title bar and window buttons.
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  if (background) {
    glfwWindowHint(GLFW_FOCUSED, GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
  }
  GLFWwindow *handle = glfwCreateWindow(1280, 820, "Orvex", nullptr, root_window());
  glfwDefaultWindowHints();
  if (!handle)
    return nullptr;

  records.push_back(std::make_unique<Platform_Window>());
  Platform_Window *w = records.back().get();
  w->handle = handle;
  w->x11_window = glfwGetX11Window(handle);
  w->frame = frame;
  w->user = user;
  w->last_activity = now_ns();
  w->titlebar_height = 38;
  glfwSetWindowUserPointer(handle, w);
  // The default size is taller than small screens: shrink it to the work area so that the
  // status bar stays on screen.
  set_frame(w, window_frame(w));
  windows.push_back(w);

  // Frames are paced by the scheduler, never by waiting for the swap.
  GLFWwindow *previous = glfwGetCurrentContext();
  glfwMakeContextCurrent(handle);
  glfwSwapInterval(0);
  glfwMakeContextCurrent(previous);

  titlebar_layout(w);
  install_input_callbacks(w);
  if (env_set("ORVEX_PRINT_WINDOW_ID")) {
    std::printf("window id: %lu\n", w->x11_window);
    std::fflush(stdout);
  }
  return w;
}

void destroy(Platform_Window *w) {
  if (!w || w->closed)
    return;
  w->closed = true;
  w->user = nullptr;
  w->key = nullptr;
  w->char_proc = nullptr;
  w->frame = nullptr;
  w->drop = nullptr;
  w->close = nullptr;
  w->gui = nullptr;
  windows.erase(std::remove(windows.begin(), windows.end(), w), windows.end());
  if (current == w)
    current = nullptr;
  if (last_main == w)
    last_main = nullptr;
  if (w->handle) {
    release_picture(w);
    keep_share_group(w->handle);
    if (glfwGetCurrentContext() == w->handle)
      glfwMakeContextCurrent(context_after(w->handle));
    glfwSetWindowUserPointer(w->handle, nullptr);
    glfwDestroyWindow(w->handle);
    w->handle = nullptr;
  }
}

void activate_window(Platform_Window *w) {
  if (!w || w->closed)
    return;
  if (!w->shown) {
    w->activate_on_show = true;
    wake(w);
    return;
  }
  if (glfwGetWindowAttrib(w->handle, GLFW_ICONIFIED))
    glfwRestoreWindow(w->handle);
  if (env_set("ORVEX_BACKGROUND")) {
    // Brought to the front but never focused.
    if (Display *display = glfwGetX11Display()) {
      XRaiseWindow(display, Window(w->x11_window));
      XFlush(display);
    }
  } else {
    glfwShowWindow(w->handle);
    glfwFocusWindow(w->handle);
  }
  stamp_activity(w);
}

void set_title(Platform_Window *w, const char *title) {
  if (w && w->handle)
    glfwSetWindowTitle(w->handle, title);
}

namespace {
using Copy_Sub_Buffer = void (*)(Display *, GLXDrawable, int, int, int, int);
Copy_Sub_Buffer copy_sub_buffer() {
  static Copy_Sub_Buffer call = [] {
    Copy_Sub_Buffer c = nullptr;
    if (glfwExtensionSupported("GLX_MESA_copy_sub_buffer"))
      c = reinterpret_cast<Copy_Sub_Buffer>(glfwGetProcAddress("glXCopySubBufferMESA"));
    return c;
  }();
  return call;
}
}

bool can_present_part(Platform_Window *w) {
  return w && w->handle && glfwGetCurrentContext() == w->handle && glfwGetGLXWindow(w->handle) && copy_sub_buffer();
}

void present(Platform_Window *w) {
  if (!w || !w->handle || w->frame_unchanged)
    return;
  if (w->present_partial && can_present_part(w)) {
    // The back buffer is left as it is: the next part drawn into it is again all that changed.
    copy_sub_buffer()(glfwGetX11Display(), glfwGetGLXWindow(w->handle), w->present_rect[0], w->present_rect[1],
                      w->present_rect[2], w->present_rect[3]);
    return;
  }
  glfwSwapBuffers(w->handle);
}

void resume(Platform_Window *w) { w->paused = false; }

void stamp_activity(Platform_Window *w) {
  if (!w)
    return;
  w->last_activity = now_ns();
  resume(w);
}

void set_deadline(Platform_Window *w, int64_t t) {
  if (w->deadline == 0 || w->deadline > t)
    w->deadline = t;
}

namespace {

void post_if_running() {
  std::lock_guard lock(glfw_life);
  if (glfw_started && !glfw_ended)
    glfwPostEmptyEvent();
}

}  // namespace

void post_empty_event() { post_if_running(); }

void wake(Platform_Window *w) {
  w->wake.store(true, std::memory_order_release);
  post_if_running();
}

void wake_all() {
  wake_everything.store(true, std::memory_order_release);
  post_if_running();
}

bool display_lost = false;
void (*on_display_lost)() = nullptr;

namespace {
void on_window_system_error(int, const char *) {}

// Xlib calls this when the display connection breaks and ends the process when it returns, so it
// never returns: what must outlive the windows is kept first, without one more call to the
// display (that would land here again).
int on_display_io_error(Display *) {
  if (!display_lost) {
    display_lost = true;
    std::fputs("orvex: the connection to the display was lost\n", stderr);
    if (on_display_lost)
      on_display_lost();
  }
  _exit(1);
}
}

namespace {
int on_display_error(Display *, XErrorEvent *) { return 0; }
}

void keep_display_errors_harmless() { XSetErrorHandler(on_display_error); }

bool start_window_system() {
  glfwSetErrorCallback(on_window_system_error);
  if (glfwInit() != GLFW_TRUE)
    return false;
  XSetIOErrorHandler(on_display_io_error);
  keep_display_errors_harmless();
  return true;
}

bool is_focused(const Platform_Window *w) {
  return w && w->handle && !w->closed && glfwGetWindowAttrib(w->handle, GLFW_FOCUSED) != 0;
}

float content_scale(const Platform_Window *w) {
  float x = 1, y = 1;
  if (w && w->handle && !w->closed)
    glfwGetWindowContentScale(w->handle, &x, &y);
  return x;
}

bool close_asked(const Platform_Window *w) { return w && w->handle && glfwWindowShouldClose(w->handle) != 0; }

void set_close_asked(Platform_Window *w, bool asked) {
  if (w && w->handle)
    glfwSetWindowShouldClose(w->handle, asked ? GLFW_TRUE : GLFW_FALSE);
}

void restore_and_show(Platform_Window *w) {
  if (!w || !w->handle || w->closed)
    return;
  glfwRestoreWindow(w->handle);
  glfwShowWindow(w->handle);
}

void terminate_glfw() {
  std::lock_guard lock(glfw_life);
  glfw_ended = true;
  glfwTerminate();
}

Platform_Window *find(GLFWwindow *handle) {
  if (!handle)
    return nullptr;
  for (Platform_Window *w : windows)
    if (w->handle == handle)
      return w;
  return nullptr;
}

Platform_Window *front_window() {
  if (current && !current->closed)
    return current;
  for (Platform_Window *w : windows)
    if (w->handle && glfwGetWindowAttrib(w->handle, GLFW_FOCUSED))
      return w;
  if (last_main && !last_main->closed)
    return last_main;
  return windows.empty() ? nullptr : windows.back();
}

}
