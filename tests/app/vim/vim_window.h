// The window of the modal editing tests: a real window under Xvfb with the commands registered,
// a configuration folder and a folder of files of its own, typed into with xdotool, and waits
// that say what they saw (the text, the status, the prompt row and the tab's path).
#pragma once
#include "gui_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/settings/config_files.h"
#include "app/shell/window.h"
#include "app/vim/vim_mode.h"
#include "app/workspace/workspace.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "support/temp_dir.h"
#include "text/buffer.h"
#include "text/piece_tree.h"

namespace vim_window {

inline int reveal_definitions = 0;

struct Vim_Window : ::testing::Test {
  app::App_Window *w = nullptr;
  test_support::Temp_Dir config, files;
  bool capturing = false;

  void SetUp() override {
    fixture::start();
    capturing = getenv("ORVEX_CAPTURE_DIR") != nullptr;
    app::register_commands();
    app::shared.conf.config_dir = config.path.string();
    reveal_definitions = 0;
    app::editor_commands["editor.action.revealDefinition"] = [](app::App_Window *, app::Tab *) {
      reveal_definitions++;
    };
    w = app::window_open();
    ASSERT_TRUE(w);
    platform::resume(w->platform);
    ASSERT_TRUE(fixture::shown(w->platform));
    ASSERT_TRUE(fixture::focus(w->platform));
  }
  void TearDown() override {
    platform::alert_answerer = nullptr;
    if (w)
      app::window_close(w);
    app::free_commands();
    app::shared.conf = {};
  }

  app::Tab *tab() { return app::active_tab(w); }
  std::string text() {
    app::Tab *t = tab();
    return t && t->document ? text::to_string(t->document->buffer->root) : std::string("(no tab)");
  }
  std::string seen() {
    app::Tab *t = tab();
    return "text \"" + text() + "\", status \"" + app::vim_status(w) + "\", prompt \"" + w->vim_prompt + "\", path \"" +
           (t ? app::tab_path(t) : std::string()) + "\"";
  }
  bool until(const std::string &what, const std::function<bool()> &condition) {
    return fixture::wait_until(
        what,
        [&] {
          platform::stamp_activity(w->platform);
          return condition();
        },
        [&] { return seen(); });
  }
  // Sends the keys and waits for two frames after them, so that what they changed is drawn.
  void keys(const std::string &args) {
    ASSERT_TRUE(fixture::xdo(args));
    const uint64_t frames = w->platform->frames;
    until("two frames after " + args, [&] { return w->platform->frames > frames + 1; });
  }
  void type(const std::string &text) { keys("type --delay 30 '" + text + "'"); }
  bool status_is(const std::string &want) {
    return until("the status \"" + want + "\"", [&] { return app::vim_status(w) == want; });
  }
  void open(const std::string &path) {
    ASSERT_TRUE(app::open_path(w, path, false, {}));
    w->focus = app::Focus::Editor;
    ASSERT_TRUE(until("the editor to have the keyboard", [&] { return tab() && tab()->view_focused; }));
  }
  void enable(bool on) {
    ASSERT_TRUE(app::set_user_setting(w, "vim.enabled", on ? "true" : "false"));
    ASSERT_EQ(w->modal_editing, on);
  }
  void capture(const char *name) {
    if (!capturing)
      return;
    // Two more frames: the capture shows what the last keys drew.
    const uint64_t frames = w->platform->frames;
    until("frames before the capture", [&] { return w->platform->frames > frames + 1; });
    fixture::announce_capture(name);
  }
};

}
