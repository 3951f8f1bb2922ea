// The language features' window tests: a shown, focused window with the commands registered and
// a temporary folder of its own, and the waits and keys that drive it.
#pragma once
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/commands/commands.h"
#include "app/settings/apply_settings.h"
#include "app/shell/window.h"
#include "config/layers.h"
#include "gui_fixture.h"
#include "lsp/client_fixture.h"
#include "platform/window.h"

namespace lsp_window {

struct Window_Test : ::testing::Test {
  app::App_Window *w = nullptr;
  std::filesystem::path dir;
  std::string record;  // where the fake server writes what it was sent

  void SetUp() override {
    fixture::start();
    app::register_commands();
    char tmp[] = "/tmp/orvex-lsp-window-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmp));
    dir = std::filesystem::canonical(tmp);
    w = app::window_open();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(fixture::shown(w->platform));
    ASSERT_TRUE(fixture::focus(w->platform));
    // The tests look at the document right after opening it: a loaded machine can outlast the
    // on-screen wait of an open.
    w->open_wait = 60'000'000'000;
  }
  void TearDown() override {
    if (w)
      app::window_close(w);
    app::free_commands();
    std::filesystem::remove_all(dir);
  }
  // Frames keep coming while the condition is awaited.
  bool until(const std::string &what, const std::function<bool()> &condition) {
    return fixture::wait_until(what, [&] {
      platform::stamp_activity(w->platform);
      w->platform->wants_frame = true;
      return condition();
    });
  }
  void frames(int n = 2) {
    const uint64_t seen = w->platform->frames;
    until("frames", [&] { return w->platform->frames > seen + uint64_t(n); });
  }
  void keys(const std::string &args) {
    ASSERT_TRUE(fixture::xdo(args));
    frames();
  }
  void settings(const std::string &json) {
    w->conf.user_layer = config::load(json);
    w->workspace.layers[0] = &w->conf.user_layer;
    app::apply_settings(w, false);
  }
  // The bodies the fake server recorded of the method's messages, in order.
  std::vector<std::string> requests(const std::string &method) {
    std::vector<std::string> out;
    for (const std::string &b : lsp_test::recorded_bodies(record))
      if (b.find(R"("method":")" + method + '"') != std::string::npos)
        out.push_back(b);
    return out;
  }
};

}
