// Keys and typed text reach the program in the order they were typed, in a real window under
// Xvfb typed into by xdotool at 5 ms a key. Each run and the shortcut after it are one xdotool
// call, so the window takes them in one batch, as a window busy drawing does: a shortcut that ran
// before the characters typed ahead of it reached their field would commit or save too little.
//
// The keyboard has a Spanish layout, where ñ has a key of its own as on a real keyboard:
// for a character missing from the layout xdotool maps a spare key to it for the moment of the
// press only, and a window that reads the press after the mapping was taken back sees no
// character at all, whatever the program does.
#include "gui_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/project/folder_open.h"
#include "app/settings/config_files.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "app/vim/vim_mode.h"
#include "app/workspace/workspace.h"
#include "git/git_fixture.h"
#include "git/status.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "support/temp_dir.h"
#include "text/buffer.h"
#include "text/piece_tree.h"

namespace {

using git_fixture::Home;

// Alerts are recorded and answered with their cancel button, so that a refusal fails the test
// instead of waiting for a user.
std::vector<std::string> alerts;
int record_alert(const platform::Alert &a) {
  alerts.push_back(a.message);
  return platform::FIRST_BUTTON + std::max(a.escape_button, 0);
}

struct Typing_Order : ::testing::Test {
  app::App_Window *w = nullptr;
  test_support::Temp_Dir config, files;

  void SetUp() override {
    fixture::start();
    alerts.clear();
    platform::alert_answerer = record_alert;
    ASSERT_EQ(fixture::sh("setxkbmap es"), 0);
    app::register_commands();
    app::shared.conf.config_dir = config.path.string();
    w = app::window_open();
    ASSERT_TRUE(w);
    platform::resume(w->platform);
    ASSERT_TRUE(fixture::shown(w->platform));
    ASSERT_TRUE(fixture::focus(w->platform));
  }
  void TearDown() override {
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    platform::alert_answerer = nullptr;
    if (w)
      app::window_close(w);
    app::free_commands();
    app::shared.conf = {};
    fixture::sh("setxkbmap us");
  }

  app::Tab *tab() { return app::active_tab(w); }
  std::string text() {
    app::Tab *t = tab();
    return t && t->document ? text::to_string(t->document->buffer->root) : std::string("(no tab)");
  }
  bool until(const std::string &what, const std::function<bool()> &condition,
             const std::function<std::string()> &seen = nullptr) {
    return fixture::wait_until(
        what,
        [&] {
          platform::stamp_activity(w->platform);
          platform::wake(w->platform);
          return condition();
        },
        seen ? seen : [&] { return "text \"" + text() + "\", message \"" + std::string(w->git.message) + "\""; });
  }
  void open(const std::string &path) {
    ASSERT_TRUE(app::open_path(w, path, false, {}));
    w->focus = app::Focus::Editor;
    ASSERT_TRUE(until("the editor to have the keyboard", [&] { return tab() && tab()->view_focused; }));
  }
};

TEST_F(Typing_Order, CtrlEnterCommitsTheWholeMessageTypedBeforeIt) {
  Home home;
  const std::string root = std::filesystem::canonical(home.repo("demo")).string();
  Home::sh(root, "echo two >> file.txt && git add file.txt");
  w->open_wait = 60'000'000'000;
  ASSERT_TRUE(app::open_folder(w, root, {}));
  ASSERT_TRUE(until("the repository's status", [&] { return w->git.status && w->git.status->entries.size() == 1; }));
  app::run_command(w, "workbench.view.scm");
  ASSERT_TRUE(
      until("the message box focused", [&] { return app::holds_keyboard(w, app::Keyboard_Field::Commit_Message); }));
  auto subject = [&] { return git_fixture::chomp(Home::out(root, "git log -1 --format=%B")); };

  ASSERT_TRUE(fixture::xdo("type --delay 5 --args 1 'second fix of the parser' key --delay 5 ctrl+Return"));
  ASSERT_TRUE(until(
      "the commit", [&] { return subject() != "first"; }, subject));
  EXPECT_EQ(subject(), "second fix of the parser");
  ASSERT_TRUE(until("the box emptied", [&] { return w->git.message[0] == 0; }));
  EXPECT_EQ(git_fixture::chomp(Home::out(root, "git status --porcelain")), "");
}

TEST_F(Typing_Order, CtrlSSavesTheWholeRunTypedBeforeIt) {
  const std::string path = files.write("a.txt", "");
  open(path);
  ASSERT_TRUE(fixture::xdo("type --delay 5 --args 1 'el año de la niña' key --delay 5 ctrl+s"));
  ASSERT_TRUE(until("the file saved", [&] { return !test_support::read_all(path).empty(); }));
  EXPECT_EQ(test_support::read_all(path), "el año de la niña");
  EXPECT_EQ(text(), "el año de la niña");
}

TEST_F(Typing_Order, AnAccentedLetterBeforeEscapeStaysInInsertMode) {
  const std::string path = files.write("b.txt", "x\n");
  open(path);
  ASSERT_TRUE(app::set_user_setting(w, "vim.enabled", "true"));
  ASSERT_TRUE(fixture::xdo(
      "type --delay 5 --args 1 'Añ' key --delay 5 Escape type --delay 5 --args 1 'Aoñ' key --delay 5 Escape"));
  ASSERT_TRUE(until("both runs typed and Normal mode again",
                    [&] { return text() == "xñoñ\n" && app::vim_status(w) == "-- NORMAL --"; }));
}

// A window decides from its last frame where keys go: keys that come with the keyboard focus,
// before the window drew a frame with it, still reach the editor.
TEST_F(Typing_Order, KeysThatComeWithTheKeyboardFocusAreKept) {
  const std::string path = files.write("c.txt", "base\n");
  app::App_Window *second = app::window_open();
  ASSERT_TRUE(second);
  ASSERT_TRUE(app::open_path(second, path, false, {}));
  second->focus = app::Focus::Editor;
  platform::resume(second->platform);
  ASSERT_TRUE(fixture::shown(second->platform));
  ASSERT_TRUE(fixture::focus(w->platform));
  app::Tab *t = nullptr;
  ASSERT_TRUE(until("the file in the second window, drawn without the keyboard", [&] {
    platform::stamp_activity(second->platform);
    t = app::active_tab(second);
    return t && t->document && t->viewer == app::Viewer::Text && !t->loading && !t->view_focused &&
           !platform::is_focused(second->platform);
  }));
  ASSERT_TRUE(fixture::xdo("windowfocus --sync " + std::to_string(second->platform->x11_window) +
                           " type --delay 5 --args 1 typed key --delay 5 ctrl+s"));
  ASSERT_TRUE(until(
      "the file saved", [&] { return test_support::read_all(path) != "base\n"; },
      [&] { return test_support::read_all(path); }));
  EXPECT_EQ(test_support::read_all(path), "typedbase\n");
  app::window_close(second);
}

}
