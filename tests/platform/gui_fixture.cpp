#include "gui_fixture.h"

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/gui.h"
#include "platform/scheduler.h"
#include "platform/temp.h"
#include "platform/window.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>

namespace fixture {
namespace {

void frame(platform::Platform_Window *p) {
  auto *t = static_cast<Test_Window *>(p->user);
  t->frames++;
  ImGui::SetCurrentContext(p->gui);
  platform::gui_new_frame(p);
  // The frame's characters: the GUI library takes its queued input events in NewFrame.
  for (ImWchar c : ImGui::GetIO().InputQueueCharacters) t->gui_chars += char32_t(c);
  if (ImGui::IsMouseClicked(0)) t->clicks++;
  ImGui::SetNextWindowPos(ImVec2(60, 60));
  ImGui::Begin("test");
  ImGui::Text("frame %d", t->frames);
  if (t->in_frame) t->in_frame(*t);
  ImGui::End();
  const float clear[3] = {0.1f, 0.1f, 0.15f};
  platform::gui_render(p, clear);
  platform::present(p);
  if (t->keep_drawing) p->wants_frame = true;
}

bool key(platform::Platform_Window *p, int key, int action, int) {
  auto *t = static_cast<Test_Window *>(p->user);
  if (action == GLFW_PRESS) t->keys.push_back(key);
  return t->take_keys;
}

void character(platform::Platform_Window *p, uint32_t cp) { static_cast<Test_Window *>(p->user)->chars += char32_t(cp); }

}

void start() {
  static bool started = false;
  if (started) return;
  started = true;
  if (!glfwInit() || !platform::init() || !platform::gui_init()) {
    std::fprintf(stderr, "no display\n");
    std::abort();
  }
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
  return t;
}

void close(Test_Window *t) {
  platform::gui_context_destroy(t->p->handle, t->p->gui);
  platform::destroy(t->p);
  delete t;
}

void turn() {
  platform::run_turn();
  platform::free_temp();
}

void run_for(int64_t ms) {
  int64_t end = platform::now_ns() + ms * 1'000'000;
  while (platform::now_ns() < end) turn();
}

bool run_until(const std::function<bool()> &condition, int64_t timeout_ms) {
  int64_t end = platform::now_ns() + timeout_ms * 1'000'000;
  while (!condition()) {
    if (platform::now_ns() >= end) return false;
    turn();
  }
  return true;
}

int sh(const std::string &command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool focus(Test_Window *t) {
  glfwFocusWindow(t->p->handle);
  return run_until([&] { return glfwGetWindowAttrib(t->p->handle, GLFW_FOCUSED) != 0; }, 3000);
}

std::string id(const Test_Window *t) { return std::to_string(t->p->x11_window); }

}
