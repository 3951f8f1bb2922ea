// A real application window for the database workbench's window tests: the engine offline, a
// database folder of the test's own, and waits that run the main loop's adoption of database jobs.
#pragma once
#include "gui_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "app/commands/commands.h"
#include "app/database/database_attach.h"
#include "app/database/database_store.h"
#include "app/shell/window.h"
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
    setenv("ORVEX_DATABASE_OPTIONS", ("autoinstall_known_extensions=false;extension_directory=" + dir / "ext").c_str(), 1);
    app::register_commands();
    w = app::window_open();
    ASSERT_TRUE(w);
  }
  void TearDown() override {
    if (w)
      app::window_close(w);
    app::db_store_destroy();
    app::db_shared.folder.clear();
    app::free_commands();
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
