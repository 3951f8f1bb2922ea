#include "gui_fixture.h"

#include "platform/clock.h"
#include "platform/dialog_session.h"
#include "platform/dialogs.h"
#include "platform/gui.h"
#include "platform/modal.h"
#include "platform/scheduler.h"
#include "platform/temp.h"
#include "platform/window.h"
#include "ui/font_layer.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
// After gtest and the GUI headers: the X headers define macros such as None and Status.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace fixture {
namespace {

constexpr int64_t MS = 1'000'000;

std::vector<Test_Window *> opened;

// The characters a dialog's GUI context takes, counted as each of its frames starts (a text
// field empties the frame's input queue when it takes them).
struct Gui_Watch {
  std::u32string typed;
};
std::map<ImGuiContext *, std::unique_ptr<Gui_Watch>> watches;

Gui_Watch *watch(ImGuiContext *gui) {
  auto it = watches.find(gui);
  if (it != watches.end())
    return it->second.get();
  auto *w = (watches[gui] = std::make_unique<Gui_Watch>()).get();
  ImGuiContextHook new_frame;
  new_frame.Type = ImGuiContextHookType_NewFramePost;
  new_frame.UserData = w;
  new_frame.Callback = [](ImGuiContext *ctx, ImGuiContextHook *hook) {
    auto *watch = static_cast<Gui_Watch *>(hook->UserData);
    for (ImWchar c : ctx->IO.InputQueueCharacters) watch->typed += char32_t(c);
  };
  ImGui::AddContextHook(gui, &new_frame);
  ImGuiContextHook shutdown;
  shutdown.Type = ImGuiContextHookType_Shutdown;
  shutdown.Callback = [](ImGuiContext *ctx, ImGuiContextHook *) { watches.erase(ctx); };
  ImGui::AddContextHook(gui, &shutdown);
  return w;
}

const platform::Dialog_Session *innermost_dialog(const platform::Platform_Window *p) {
  return p && !p->closed ? p->dialog : nullptr;
}

// The step a driver thread waits for, checked on the main thread in the test windows' frames.
struct Driver_Check {
  std::mutex lock;
  std::condition_variable changed;
  const std::function<bool()> *condition = nullptr;
  const std::function<std::string()> *make = nullptr;
  std::string made;  // what `make` made when the condition came true
  bool met = false;
  bool want_description = false;
  std::string description;
  bool cancel_dialogs = false;  // after a failed step: end every dialog still running
  bool dialogs_done = false;
  // The last step's xdotool has ended, but what it sent may not have reached the loop: until it
  // has, the next condition would be judged on the state before it (a Return sent after a Tab
  // would find the keyboard's cursor not yet moved).
  bool input_in_flight = false;
  bool input_synced = false;  // the round trip after it is done: the server sent all it caused
};
Driver_Check driver_check;

void run_driver_check() {
  std::lock_guard<std::mutex> g(driver_check.lock);
  Driver_Check &c = driver_check;
  bool changed = false;
  if (c.input_in_flight) {
    // The server sends the events a finished xdotool caused before the reply to a later request;
    // once the window library's queue is empty again the loop has handled them.
    if (Display *display = glfwGetX11Display()) {
      if (!c.input_synced) {
        XSync(display, False);
        c.input_synced = true;
      }
      if (XQLength(display) == 0)
        c.input_in_flight = false;
    } else {
      c.input_in_flight = false;
    }
  }
  if (c.condition && !c.met && !c.input_in_flight && (*c.condition)()) {
    c.met = true;
    if (c.make && *c.make)
      c.made = (*c.make)();
    changed = true;
  }
  if (c.want_description) {
    c.description = describe();
    c.want_description = false;
    changed = true;
  }
  if (c.cancel_dialogs && !c.dialogs_done) {
    if (platform::modal_depth > 0)
      platform::dialog_answer_after(1, platform::PANEL_CANCEL);  // ends alerts and panels alike
    else {
      c.dialogs_done = true;
      changed = true;
    }
  }
  if (changed)
    c.changed.notify_all();
}

void frame(platform::Platform_Window *p) {
  run_driver_check();
  auto *t = static_cast<Test_Window *>(p->user);
  t->frames++;
  ImGui::SetCurrentContext(p->gui);
  platform::gui_new_frame(p);
  // The frame's characters: the GUI library takes its queued input events in NewFrame.
  for (ImWchar c : ImGui::GetIO().InputQueueCharacters) t->gui_chars += char32_t(c);
  if (ImGui::IsMouseClicked(0))
    t->clicks++;
  ImGui::SetNextWindowPos(ImVec2(60, 60));
  ImGui::Begin("test");
  ImGui::Text("frame %d", t->frames);
  if (t->in_frame)
    t->in_frame(*t);
  ImGui::End();
  const float clear[3] = {0.1f, 0.1f, 0.15f};
  platform::gui_render(p, clear);
  platform::present(p);
  if (t->keep_drawing)
    p->wants_frame = true;
}

bool key(platform::Platform_Window *p, const platform::Key_Event &event) {
  auto *t = static_cast<Test_Window *>(p->user);
  if (event.action == platform::Key_Action::Press)
    t->keys.push_back(event.stroke.key);
  return t->take_keys;
}

void character(platform::Platform_Window *p, uint32_t cp) {
  static_cast<Test_Window *>(p->user)->chars += char32_t(cp);
}

bool mapped(const platform::Platform_Window *p) {
  Display *display = glfwGetX11Display();
  XWindowAttributes a;
  return p && p->handle && display && XGetWindowAttributes(display, Window(p->x11_window), &a) &&
         a.map_state == IsViewable;
}

// Characters for a failure message: ASCII as it is, anything else as U+XXXX.
std::string printable(const std::u32string &s) {
  std::string out;
  char code[16];
  for (char32_t c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += char(c);
    } else {
      std::snprintf(code, sizeof code, "<U+%04X>", unsigned(c));
      out += code;
    }
  }
  return out;
}

}

void start() {
  static bool started = false;
  if (started)
    return;
  started = true;
  ui::use_font_layer();
  if (!glfwInit() || !platform::init() || !platform::gui_init()) {
    std::fprintf(stderr, "no display\n");
    std::abort();
  }
  // A dialog or menu opened inside a frame stops every other frame: its own loop checks.
  platform::on_modal_turn = run_driver_check;
}

Test_Window *open(int x, int y, int width, int height) {
  start();
  auto *t = new Test_Window;
  t->p = platform::create(t, frame);
  if (!t->p) {
    delete t;
    return nullptr;
  }
  t->p->key = key;
  t->p->char_proc = character;
  t->p->gui = platform::gui_context_create(t->p->handle);
  glfwSetWindowPos(t->p->handle, x, y);
  glfwSetWindowSize(t->p->handle, width, height);
  opened.push_back(t);
  return t;
}

void close(Test_Window *t) {
  opened.erase(std::remove(opened.begin(), opened.end(), t), opened.end());
  platform::gui_context_destroy(t->p->handle, t->p->gui);
  platform::destroy(t->p);
  delete t;
}

void turn() {
  platform::run_turn();
  platform::free_temp();
}

int64_t wait_timeout_ms() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return 180'000;
#else
  return 60'000;
#endif
}

bool wait_until(const std::string &what, const std::function<bool()> &condition,
                const std::function<std::string()> &seen) {
  int64_t start = platform::now_ns();
  int64_t end = start + wait_timeout_ms() * MS;
  while (!condition()) {
    if (platform::now_ns() >= end) {
      ADD_FAILURE() << "waited " << (platform::now_ns() - start) / MS << " ms for " << what << "; saw:\n"
                    << (seen ? seen() + "\n" : std::string()) << describe();
      return false;
    }
    turn();
  }
  return true;
}

platform::Platform_Window *capture_window(void (*frame)(platform::Platform_Window *)) {
  start();
  platform::Platform_Window *p = platform::create(nullptr, frame);
  if (!p)
    return nullptr;
  p->gui = platform::gui_context_create(p->handle);
  glfwSetWindowPos(p->handle, 0, 0);
  glfwSetWindowSize(p->handle, 1280, 800);
  return p;
}

void announce_capture(const char *name) {
  std::printf("capture: %s\n", name);
  std::fflush(stdout);
  // The capture tool grabs the screen when it reads the line; keep the frame up meanwhile.
  observe_for(1500);
}

void observe_for(int64_t ms) {
  int64_t end = platform::now_ns() + ms * MS;
  while (platform::now_ns() < end) turn();
}

std::string describe() {
  std::string out;
  char line[512];
  Display *display = glfwGetX11Display();
  Window focus = 0;
  int revert = 0;
  if (display)
    XGetInputFocus(display, &focus, &revert);
  std::snprintf(line, sizeof line, "  keyboard focus: window %lu; dialogs running: %d\n", (unsigned long)focus,
                platform::modal_depth);
  out += line;
  for (const platform::Platform_Window *p : platform::windows) {
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetWindowPos(p->handle, &x, &y);
    glfwGetWindowSize(p->handle, &w, &h);
    const platform::Dialog_Session *d = innermost_dialog(p);
    std::snprintf(line, sizeof line,
                  "  window %lu: %s, %s, %s, %llu frames%s, at %d,%d size %dx%d; dialogs over it: %d%s\n",
                  p->x11_window, p->shown ? "shown" : "not shown yet", mapped(p) ? "mapped" : "not mapped",
                  focused(p) ? "focused" : "not focused", (unsigned long long)p->frames, p->paused ? " (paused)" : "",
                  x, y, w, h, dialog_depth(p), d ? (d->frames_left > 0 ? " (drawing)" : " (waiting for input)") : "");
    out += line;
    if (d) {
      Gui_Watch *w = watches.count(d->gui) ? watches[d->gui].get() : nullptr;
      out += "    innermost dialog: " + std::to_string(d->gui->FrameCount) + " frames, " +
             std::to_string(d->gui->InputEventsQueue.Size) + " input events queued, " +
             (w ? "typed \"" + printable(w->typed) + "\"" : std::string("not watched yet")) + "\n";
    }
    auto it = std::find_if(opened.begin(), opened.end(), [&](const Test_Window *t) { return t->p == p; });
    if (it != opened.end()) {
      const Test_Window *t = *it;
      std::string keys;
      for (const std::string &k : t->keys) keys += (keys.empty() ? "" : " ") + k;
      out += "    characters \"" + printable(t->chars) + "\", GUI characters \"" + printable(t->gui_chars) +
             "\", keys [" + keys + "], clicks " + std::to_string(t->clicks) + "\n";
    }
  }
  return out;
}

bool focused(const platform::Platform_Window *p) {
  return p && p->handle && glfwGetWindowAttrib(p->handle, GLFW_FOCUSED) != 0;
}

bool shown(platform::Platform_Window *p) {
  return wait_until("window " + std::to_string(p->x11_window) + " to be mapped and draw a frame",
                    [&] { return p->shown && mapped(p); });
}

bool shown(Test_Window *t) { return shown(t->p); }

bool focus(platform::Platform_Window *p) {
  if (!shown(p))
    return false;
  glfwFocusWindow(p->handle);
  bool ok = wait_until("window " + std::to_string(p->x11_window) + " to have the keyboard", [&] { return focused(p); });
  deliver();  // the focus change itself, to the window library and the GUI
  return ok;
}

bool focus(Test_Window *t) { return focus(t->p); }

void deliver() {
  if (Display *display = glfwGetX11Display())
    XSync(display, False);
  platform::run_turn(0);
  platform::free_temp();
}

bool xdo(const std::string &args) {
  int status = sh("xdotool " + args);
  EXPECT_EQ(status, 0) << "xdotool " << args;
  deliver();
  return status == 0;
}

bool xdo_queued(const std::string &args) {
  int status = sh("xdotool " + args);
  EXPECT_EQ(status, 0) << "xdotool " << args;
  // The round trip reads the events sent before its reply into the queue, and dispatches none.
  if (Display *display = glfwGetX11Display())
    XSync(display, False);
  return status == 0;
}

Long_Double_Click::Long_Double_Click(platform::Platform_Window *w) : window(w) {
  ImGuiIO &io = w->gui->IO;
  was = io.MouseDoubleClickTime;
  io.MouseDoubleClickTime = 60;
  for (double &t : io.MouseClickedTime) t = -1e9;
}

Long_Double_Click::~Long_Double_Click() {
  ImGuiIO &io = window->gui->IO;
  io.MouseDoubleClickTime = was;
  for (double &t : io.MouseClickedTime) t = -1e9;
}

int sh(const std::string &command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string id(const Test_Window *t) { return std::to_string(t->p->x11_window); }

int dialog_depth(const platform::Platform_Window *p) {
  int n = 0;
  for (const platform::Dialog_Session *d = innermost_dialog(p); d; d = d->outer) n++;
  return n;
}

bool dialog_ready(const platform::Platform_Window *p, int depth) {
  const platform::Dialog_Session *d = innermost_dialog(p);
  if (!d || dialog_depth(p) != depth)
    return false;
  watch(d->gui);
  return d->gui->FrameCount > 0 && d->frames_left == 0 && !platform::gui_input_pending(d->gui) && focused(p);
}

std::u32string dialog_typed(const platform::Platform_Window *p) {
  const platform::Dialog_Session *d = innermost_dialog(p);
  return d ? watch(d->gui)->typed : std::u32string();
}

std::string dialog_field(const platform::Platform_Window *p) {
  const platform::Dialog_Session *d = innermost_dialog(p);
  if (!d)
    return "(no dialog)";
  const ImGuiInputTextState &st = d->gui->InputTextState;
  if (st.ID == 0 || d->gui->ActiveId != st.ID)
    return "(no field with the keyboard)";
  std::string text(st.TextA.Data, size_t(st.TextLen));
  if (st.HasSelection()) {
    int from = std::min(st.GetSelectionStart(), st.GetSelectionEnd());
    int to = std::max(st.GetSelectionStart(), st.GetSelectionEnd());
    text.insert(size_t(to), "]");
    text.insert(size_t(from), "[");
  }
  return text;
}

bool dialog_button_focused(const platform::Platform_Window *p) {
  const platform::Dialog_Session *d = innermost_dialog(p);
  return d && d->modal && d->modal->button_focused;
}

Driver drive(Test_Window *pump, std::vector<Step> steps, int64_t end_timeout_ms) {
  EXPECT_TRUE(pump && pump->p && !pump->p->closed) << "a window to draw while the dialogs run";
  // The last input must end what it was sent to: a dialog or menu still running would wait for
  // input for ever (a lost key, a key that does not answer it), and the test with it.
  steps.push_back({"every dialog and menu to end after the last input", [] { return platform::modal_depth == 0; }, ""});
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([done, end_timeout_ms, steps = std::move(steps)] {
    struct Mark_Done {
      std::atomic<bool> &done;
      ~Mark_Done() { done.store(true); }
    } mark{*done};
    Driver_Check &c = driver_check;
    auto wait = [&](const std::function<bool()> &done, int64_t timeout_ms = wait_timeout_ms()) {
      auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
      std::unique_lock<std::mutex> g(c.lock);
      while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
          return false;
        g.unlock();
        // The next frame of any test window checks: should the dialog have gone over the pump
        // itself, another window still checks, and the failure cancels the dialog instead of
        // leaving the test to hang in it.
        platform::wake_all();
        g.lock();
        c.changed.wait_for(g, std::chrono::milliseconds(10));
      }
      return true;
    };
    for (const Step &step : steps) {
      {
        std::lock_guard<std::mutex> g(c.lock);
        c.condition = &step.ready;
        c.make = &step.make;
        c.made.clear();
        c.met = false;
      }
      const bool last = &step == &steps.back();
      bool met = wait([&] { return c.met; }, last ? end_timeout_ms : wait_timeout_ms());
      std::string command = step.xdotool;
      {
        std::lock_guard<std::mutex> g(c.lock);
        c.condition = nullptr;
        c.make = nullptr;
        c.want_description = !met;
        if (step.make)
          command = c.made;
      }
      if (!met) {
        wait([&] { return !c.want_description; });
        std::string seen;
        {
          std::lock_guard<std::mutex> g(c.lock);
          seen = c.description;
          c.cancel_dialogs = true;
          c.dialogs_done = false;
        }
        ADD_FAILURE() << "waited " << (last ? end_timeout_ms : wait_timeout_ms()) << " ms for " << step.what
                      << (step.xdotool.empty() ? "" : " before sending \"xdotool " + step.xdotool + "\"") << "; saw:\n"
                      << (seen.empty() ? "  (no frame of the pump window ran)\n" : seen);
        wait([&] { return c.dialogs_done; });
        std::lock_guard<std::mutex> g(c.lock);
        c.cancel_dialogs = false;
        return;
      }
      if (!command.empty()) {
        int status = sh("xdotool " + command);
        EXPECT_EQ(status, 0) << "xdotool " << command;
        std::lock_guard<std::mutex> g(c.lock);
        c.input_in_flight = true;
        c.input_synced = false;
      }
    }
  });
  return {std::move(thread), done};
}

void finish(Driver &d) {
  if (!d.thread.joinable())
    return;
  // Its checks run in frames of this thread's loop.
  int64_t end = platform::now_ns() + 3 * wait_timeout_ms() * MS;
  while (!d.done->load() && platform::now_ns() < end) turn();
  d.thread.join();
}

}
