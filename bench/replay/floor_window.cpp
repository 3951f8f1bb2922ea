// The floor of the replay benchmark: a bare GLFW window of Orvex's size and context, presenting
// cleared frames paced as Orvex paces its windows (at most one frame per 1/120 s, no swap
// interval), for as many frames as the replay runs, timed the same way (the main thread's
// processor time per frame) and reported in the replay's own lines.
#include <GLFW/glfw3.h>

#include <time.h>

#include <cstdio>
#include <string>

#include "../thread_cpu.h"
#include "app/scripts/replay.h"

namespace {

int64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC_RAW, &t);
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

constexpr int64_t FRAME_INTERVAL_NS = 8'333'334;

}

int main() {
  if (!glfwInit())
    return 1;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  GLFWwindow *window = glfwCreateWindow(1280, 820, "floor", nullptr, nullptr);
  if (!window)
    return 1;
  glfwMakeContextCurrent(window);
  glfwSwapInterval(0);
  app::Replay r;
  const int64_t frames = app::REPLAY_WARM_UP + app::REPLAY_END + 1;
  int64_t next = now_ns();
  for (int64_t c = 0; c < frames; c++) {
    for (int64_t t = now_ns(); t < next; t = now_ns()) glfwWaitEventsTimeout(double(next - t) / 1e9);
    const int64_t start = now_ns();
    const int64_t cpu_start = bench::thread_cpu_ns();
    next = start + FRAME_INTERVAL_NS;
    if (c >= app::REPLAY_WARM_UP + 1 && r.last != 0)
      r.intervals.push_back(double(start - r.last) / 1e6);
    r.last = start;
    if (c == frames - 1)
      break;
    glClearColor(0.12f, 0.12f, 0.18f, float(c % 2));
    glClear(GL_COLOR_BUFFER_BIT);
    glfwSwapBuffers(window);
    glfwPollEvents();
    if (c + 1 >= app::REPLAY_WARM_UP + 1)
      r.cpu.push_back(double(bench::thread_cpu_ns() - cpu_start) / 1e6);
  }
  std::fputs(app::replay_report(r, 0, false).c_str(), stdout);
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
