// A real window under Xvfb on a real repository, for the window tests of the Source Control view
// and its graph: the repository "demo" of a fixture HOME changed by a shell command, the window
// shown and focused with its folder open, waits that keep the window drawing frames and say what
// it showed when they time out, and input followed by two drawn frames.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/commands/commands.h"
#include "app/project/folder_open.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "git/git_fixture.h"
#include "gui_fixture.h"
#include "platform/dialogs.h"
#include "platform/window.h"

namespace scm_window {

// In "demo": file.txt modified, notes.md untracked and a new staged.txt staged.
inline constexpr const char *THREE_CHANGES =
    "echo two >> file.txt && echo n > notes.md && echo s > staged.txt && git add staged.txt";

struct Repo_Window : ::testing::Test {
  git_fixture::Home home;
  app::App_Window *w = nullptr;
  std::string root;  // the repository open_repo opened

  // A shown window with the keyboard, no folder open yet.
  void show_window() {
    fixture::start();
    app::register_commands();
    w = app::window_open();
    ASSERT_TRUE(w);
    platform::resume(w->platform);
    ASSERT_TRUE(fixture::shown(w->platform));
    ASSERT_TRUE(fixture::focus(w->platform));
    w->open_wait = 60'000'000'000;
  }
  // Runs `setup` in the repository, opens it in a shown and focused window and waits for `ready`.
  void open_repo(const std::string &setup, const std::string &what, const std::function<bool()> &ready) {
    root = std::filesystem::canonical(home.repo("demo")).string();
    git_fixture::Home::sh(root, setup);
    ASSERT_NO_FATAL_FAILURE(show_window());
    ASSERT_TRUE(app::open_folder(w, root, {}));
    ASSERT_TRUE(wait(what, ready));
  }
  void TearDown() override {
    platform::alert_answerer = nullptr;
    if (w)
      app::window_close(w);
    app::free_commands();
  }

  // What the window showed, for a wait that timed out.
  virtual std::string seen() {
    return "view " + std::to_string(int(w->sidebar_view)) + ", tabs " +
           std::to_string(w->workspace.active->group->tabs.size());
  }
  bool wait(const std::string &what, const std::function<bool()> &condition) {
    return fixture::wait_until(
        what,
        [&] {
          platform::stamp_activity(w->platform);
          platform::wake(w->platform);
          return condition();
        },
        [&] { return seen(); });
  }
  // Sends the input and waits for two frames after it.
  void xdo(const std::string &args) {
    ASSERT_TRUE(fixture::xdo(args));
    uint64_t frames = w->platform->frames;
    wait("a frame after " + args, [&] { return w->platform->frames > frames + 1; });
  }
  // The xdotool words that move the pointer to a point of the window.
  std::string move_to(float x, float y) const {
    return "mousemove --window " + std::to_string(w->platform->x11_window) + " " + std::to_string(int(x)) + " " +
           std::to_string(int(y));
  }
  // Git's short status, read without the optional index lock that git status takes to refresh the
  // index: the view runs git beside these readings, and its stage or unstage would fail on the lock.
  std::string porcelain() const {
    return git_fixture::chomp(git_fixture::Home::out(root, "git --no-optional-locks status --porcelain"));
  }
};

}
