// A real application window for the database workbench's window tests: the engine offline, a
// database folder of the test's own, and waits that run the main loop's adoption of database jobs.
#pragma once
#include "gui_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/commands/commands.h"
#include "app/database/database_attach.h"
#include "app/database/database_store.h"
#include "app/shell/window.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "support/temp_dir.h"

namespace db_fixture {

struct Db_Window : ::testing::Test {
  test_support::Temp_Dir dir;
  app::App_Window *w = nullptr;

  void SetUp() override {
    fixture::start();
    app::db_store_destroy();
    app::db_shared.folder = dir / "database";
    setenv("ORVEX_DATABASE_OPTIONS", ("autoinstall_known_extensions=false;extension_directory=" + dir / "ext").c_str(),
           1);
    app::register_commands();
    w = app::window_open();
    ASSERT_TRUE(w);
  }
  void TearDown() override {
    platform::alert_answerer = nullptr;
    if (w)
      app::window_close(w);
    app::db_store_destroy();
    app::db_shared.folder.clear();
    app::free_commands();
  }
  // xdotool arguments that move the pointer to a point of the window.
  std::string at(float x, float y) {
    return "mousemove --window " + std::to_string(w->platform->x11_window) + " " + std::to_string(int(std::lround(x))) +
           " " + std::to_string(int(std::lround(y)));
  }
  // Input, then frames until the window has drawn two that saw it.
  void input(const std::string &args) {
    ASSERT_TRUE(fixture::xdo(args));
    const uint64_t seen = w->platform->frames;
    wait(("two frames after: " + args).c_str(), [&] { return w->platform->frames > seen + 2; });
  }

  // Dialogs answered without a screen once `answer_dialogs` ran: each is recorded as
  // "MESSAGE|INFORMATIVE" and answered by the next scripted answer, which may change a form's
  // fields and names the button to choose; with none left, the cancelling button (an alert's OK).
  using Answer = std::function<std::string(const platform::Alert &)>;
  static inline std::vector<std::string> dialogs;
  static inline std::deque<Answer> answers;
  void answer_dialogs() {
    dialogs.clear();
    answers.clear();
    platform::alert_answerer = [](const platform::Alert &a) {
      dialogs.push_back(a.message + "|" + a.informative);
      std::string button;
      if (!answers.empty()) {
        button = answers.front()(a);
        answers.pop_front();
      }
      for (size_t i = 0; i < a.buttons.size(); i++)
        if (a.buttons[i] == button)
          return platform::FIRST_BUTTON + int(i);
      return a.escape_button >= 0 ? platform::FIRST_BUTTON + a.escape_button : platform::FIRST_BUTTON;
    };
  }

  bool wait(const char *what, const std::function<bool()> &done) {
    return fixture::wait_until(what, [&] {
      platform::stamp_activity(w->platform);
      app::db_tick();
      return done();
    });
  }
};

}  // namespace db_fixture
