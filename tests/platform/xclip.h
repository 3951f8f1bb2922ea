// Another program's side of the X11 selections for window tests: xclip reading one, and xclip
// owning one until stopped. Needs the fixture's display (fixture::start).
#pragma once
#include "gui_fixture.h"

#include <gtest/gtest.h>
// After gtest: the X headers define macros such as None.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

extern char **environ;

namespace fixture {

// Runs xclip to completion while the loop keeps serving the clipboard (the window library
// answers other programs' requests from the event loop).
inline std::string xclip_output(const std::vector<std::string> &args) {
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char *> argv = {const_cast<char *>("xclip")};
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  EXPECT_EQ(posix_spawnp(&pid, "xclip", &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  std::string text;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(fixture::wait_timeout_ms());
  for (;;) {
    char buf[4096];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n > 0) {
      text.append(buf, size_t(n));
      continue;
    }
    if (n == 0)
      break;
    if (std::chrono::steady_clock::now() > until) {
      ADD_FAILURE() << "xclip wrote no end of its output in " << fixture::wait_timeout_ms() << " ms; it wrote \""
                    << text << "\"";
      break;
    }
    glfwWaitEventsTimeout(0.01);
  }
  ::close(out[0]);
  int status;
  waitpid(pid, &status, 0);
  return text;
}

// Puts text on the clipboard (or another selection) from xclip, which stays to serve it until
// stopped.
struct Xclip_Owner {
  pid_t pid = -1;
  Xclip_Owner(const std::string &text, const char *type, const char *selection = "clipboard") {
    Display *display = glfwGetX11Display();
    Atom clipboard = XInternAtom(display, std::string_view(selection) == "primary" ? "PRIMARY" : "CLIPBOARD", False);
    Window before = XGetSelectionOwner(display, clipboard);
    int in[2];
    EXPECT_EQ(pipe(in), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);  // its chatter
    const char *argv[] = {"xclip", "-quiet", "-selection", selection, "-t", type, nullptr};
    EXPECT_EQ(posix_spawnp(&pid, "xclip", &actions, nullptr, const_cast<char **>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    EXPECT_EQ(write(in[1], text.data(), text.size()), ssize_t(text.size()));
    ::close(in[1]);
    fixture::wait_until("xclip to own the clipboard", [&] {
      Window owner = XGetSelectionOwner(display, clipboard);
      return owner != None && owner != before;
    });
  }
  ~Xclip_Owner() {
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
  }
};

}
