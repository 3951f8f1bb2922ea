// A window's terminals over real shells (sh scripts standing in for the user's shell): which one
// stays active when one closes, closing the last one, cycling, exit codes, the clipboard's
// questions, a start that fails, the cursor setting by name, the font following the editor's, and
// terminals saved with the session and reopened in their folders.
#include "app/commands/commands.h"
#include "app/session/app_session.h"
#include "app/shell/window.h"
#include "app/terminal/terminal.h"
#include "app/workspace/workspace.h"
#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "vt/session_fixture.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Terminals : ::testing::Test {
  app::App_Window w;
  test_support::Temp_Dir dir;
  std::string saved_shell;
  static inline std::vector<platform::Alert> alerts;
  static inline int answer = 1001;  // the second button

  void SetUp() override {
    alerts.clear();
    answer = 1001;
    if (const char *s = getenv("SHELL"))
      saved_shell = s;
    app::workspace_init(w.workspace);
    app::register_commands();
    platform::alert_answerer = [](const platform::Alert &a) {
      alerts.push_back(a);
      return answer;
    };
  }
  void TearDown() override {
    app::terminals_destroy(&w);
    app::terminal_create_thread = nullptr;
    platform::alert_answerer = nullptr;
    app::free_commands();
    app::workspace_destroy(w.workspace);
    setenv("SHELL", saved_shell.c_str(), 1);
  }
  // The shell every new terminal runs.
  void shell(const std::string &body) {
    setenv("SHELL", session_fixture::script(dir, "shell", "#!/bin/sh\n" + body).c_str(), 1);
  }
  app::Terminal *open(std::string_view folder = {}) { return app::terminal_new(&w, folder); }
  // Drains events until the condition holds.
  bool until(const std::function<bool()> &condition) {
    return test_support::eventually([&] {
      app::terminals_frame(&w, nullptr);
      return condition();
    });
  }
  std::string screen(app::Terminal *t) {
    vt::Terminal_Lock g(*t->session);
    std::string out;
    for (int r = 0; r < t->session->terminal->rows; r++) out += vt::row_text(*t->session->terminal, r) + "\n";
    return out;
  }
};

TEST_F(Terminals, ClosingKeepsTheActiveIndexInTheListAndTheLastOneHidesThePanel) {
  shell("exec sleep 60\n");
  app::Terminal *a = open(), *b = open(), *c = open();
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->id, 1);
  EXPECT_EQ(c->id, 3);
  EXPECT_EQ(w.active_terminal, 2) << "a new terminal is active";
  EXPECT_EQ(a->title, "shell") << "the title is the shell's name";

  app::terminal_close(&w, 0);
  ASSERT_EQ(w.terminals.size(), 2u);
  EXPECT_EQ(w.active_terminal, 1);
  EXPECT_EQ(w.terminals[1], c) << "the former third stays active";

  // Cycling wraps; with one terminal nothing changes.
  app::run_command(&w, "workbench.action.terminal.focusNext");
  EXPECT_EQ(w.active_terminal, 0);
  app::run_command(&w, "workbench.action.terminal.focusPrevious");
  EXPECT_EQ(w.active_terminal, 1);
  app::run_command(&w, "workbench.action.terminal.kill");
  ASSERT_EQ(w.terminals.size(), 1u);
  EXPECT_EQ(w.terminals[0], b);
  app::run_command(&w, "workbench.action.terminal.focusNext");
  EXPECT_EQ(w.active_terminal, 0);

  w.panel.visible = true;
  w.panel.tab = app::Panel_Tab::Terminal;
  w.focus = app::Focus::Terminal;
  app::run_command(&w, "workbench.action.terminal.focusFind");
  EXPECT_TRUE(w.terminal_find.open);
  app::run_command(&w, "workbench.action.terminal.kill");
  EXPECT_TRUE(w.terminals.empty());
  EXPECT_EQ(w.active_terminal, 0);
  EXPECT_FALSE(w.panel.visible);
  EXPECT_EQ(w.focus, app::Focus::Editor);
  EXPECT_FALSE(w.terminal_find.open);
  app::run_command(&w, "workbench.action.terminal.focusFind");
  EXPECT_FALSE(w.terminal_find.open) << "no find bar without a terminal";
  EXPECT_TRUE(alerts.empty());
}

TEST_F(Terminals, ToggleShowsAndHidesTheTerminals) {
  shell("exec sleep 60\n");
  app::run_command(&w, "workbench.action.terminal.toggleTerminal");
  ASSERT_EQ(w.terminals.size(), 1u) << "toggling without a terminal opens one";
  EXPECT_TRUE(w.panel.visible);
  EXPECT_EQ(w.panel.tab, app::Panel_Tab::Terminal);
  EXPECT_EQ(w.focus, app::Focus::Terminal);
  app::run_command(&w, "workbench.action.terminal.toggleTerminal");
  EXPECT_FALSE(w.panel.visible);
  EXPECT_EQ(w.focus, app::Focus::Editor);
  app::run_command(&w, "workbench.action.terminal.toggleTerminal");
  EXPECT_EQ(w.terminals.size(), 1u) << "showing again keeps the terminal";
  app::run_command(&w, "workbench.action.terminal.new");
  EXPECT_EQ(w.terminals.size(), 2u);
  EXPECT_EQ(w.active_terminal, 1);
}

TEST_F(Terminals, AnExitClosesTheTabAndANonZeroCodeIsShown) {
  shell("read line\nexit \"$line\"\n");
  app::Terminal *zero = open();
  app::Terminal *one = open();
  ASSERT_TRUE(zero && one);
  vt::session_write(*zero->session, "0\n");
  ASSERT_TRUE(until([&] { return w.terminals.size() == 1; }));
  EXPECT_EQ(w.terminals[0], one);
  EXPECT_EQ(w.status_message, "") << "status 0 closes silently";
  vt::session_write(*one->session, "1\n");
  ASSERT_TRUE(until([&] { return w.terminals.empty(); }));
  EXPECT_EQ(w.status_message, "The terminal process exited with code 1");
}

// A shell that cannot start, or that ends at once before anything was sent to it: the terminal
// stays open, says why and runs the next login shell (the account's, then sh); with none left it
// stays to show why.
TEST_F(Terminals, AShellThatCannotStartStaysOpenWithTheReason) {
  const passwd *pw = getpwuid(getuid());
  const std::string account = pw && pw->pw_shell && pw->pw_shell[0] == '/' ? pw->pw_shell : "/bin/sh";
  // The next shell is a real login shell: with a HOME of its own it reads no start-up file of the
  // user's.
  const std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
  const std::string home = dir / "home";
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  struct Restore {
    std::string home;
    ~Restore() { setenv("HOME", home.c_str(), 1); }
  } restore{saved_home};
  const auto runs = [&](app::Terminal *t) {
    vt::session_write(*t->session, "echo NEXT-RUNS\r");
    return until([&] { return screen(t).find("\nNEXT-RUNS") != std::string::npos; });
  };

  setenv("SHELL", "/nonexistent", 1);
  app::run_command(&w, "workbench.action.terminal.new");
  ASSERT_EQ(w.terminals.size(), 1u);
  app::Terminal *t = w.terminals[0];
  EXPECT_TRUE(w.panel.visible);
  EXPECT_EQ(t->session->shell, account);
  EXPECT_EQ(t->title, account.substr(account.rfind('/') + 1));
  EXPECT_TRUE(screen(t).starts_with("could not start /nonexistent: No such file or directory\nstarting " + account +
                                    " instead\n"))
      << screen(t);
  EXPECT_TRUE(runs(t)) << screen(t);
  EXPECT_TRUE(alerts.empty());
  app::terminal_close(&w, 0);

  // Ends at once: the reason under what it printed, then the next shell on the same screen.
  shell("echo about to end\nexit 3\n");
  t = open();
  ASSERT_TRUE(t);
  const std::string first = t->session->shell;
  ASSERT_TRUE(until([&] { return t->session->shell != first; })) << screen(t);
  ASSERT_EQ(w.terminals.size(), 1u);
  EXPECT_EQ(t->session->shell, account);
  EXPECT_EQ(w.status_message, "");
  EXPECT_NE(
      screen(t).find("about to end\n\n" + first + " exited at once with code 3\nstarting " + account + " instead\n"),
      std::string::npos)
      << screen(t);
  EXPECT_TRUE(runs(t)) << screen(t);
  app::terminal_close(&w, 0);

  // With no shell left to try, the terminal stays, ended, with the reason.
  shell("while [ ! -e " + dir / "go" + " ]; do sleep 0.05; done\nexit 4\n");
  t = open();
  ASSERT_TRUE(t);
  t->session->shells.resize(t->session->shell_index + 1);
  dir.write("go", "");
  ASSERT_TRUE(until([&] { return t->ended; })) << screen(t);
  ASSERT_EQ(w.terminals.size(), 1u);
  EXPECT_NE(screen(t).find(first + " exited at once with code 4\n"), std::string::npos) << screen(t);
  EXPECT_EQ(screen(t).find("starting"), std::string::npos) << screen(t);
  EXPECT_TRUE(alerts.empty());
}

TEST_F(Terminals, ProgramsAreAskedAboutTheClipboard) {
  answer = platform::FIRST_BUTTON;  // Return
  const uint64_t changes = platform::clipboard_change_count();
  // 200 characters written with OSC 52, then a read.
  shell(
      "printf '\\033]52;c;%s\\a' \"$(head -c 200 /dev/zero | tr '\\0' 'a' | base64 -w0)\"\n"
      "printf '\\033]52;c;?\\a'\nexec sleep 60\n");
  app::Terminal *t = open();
  ASSERT_TRUE(t);
  ASSERT_TRUE(until([&] { return !alerts.empty() && !w.status_message.empty(); }));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].message, "A program in the terminal wants to copy to the clipboard.");
  EXPECT_EQ(alerts[0].informative, "200 characters: " + std::string(80, 'a'));
  // Refused on Return (the first button) and on Escape; allowing takes the second button.
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Cancel", "Allow"}));
  EXPECT_EQ(alerts[0].escape_button, 0);
  EXPECT_EQ(platform::clipboard_change_count(), changes) << "Return let the program write the clipboard";
  EXPECT_EQ(w.status_message, "A terminal program asked to read the clipboard; Orvex doesn't allow that");

  struct Case {
    const char *what;
    std::string text;
    std::string preview;
  };
  const std::string e_acute = "\xC3\xA9";
  std::string eighty, hundred;
  for (int i = 0; i < 80; i++) eighty += e_acute;
  for (int i = 0; i < 100; i++) hundred += e_acute;
  const Case cases[] = {
      {"short", "hi", "2 characters: hi"},
      {"two-byte characters counted and cut whole", hundred, "100 characters: " + eighty},
      {"a cut inside a character moves before it", std::string(79, 'x') + "\xE2\x82\xAC" + "y",
       "81 characters: " + std::string(79, 'x') + "\xE2\x82\xAC"},
  };
  for (const Case &c : cases) EXPECT_EQ(app::clipboard_preview(c.text), c.preview) << c.what;
}

TEST_F(Terminals, AStartThatFailsIsToldOncePerAttempt) {
  shell("exec sleep 60\n");
  app::terminal_create_thread = [](pthread_t *, void *(*)(void *), void *) { return EAGAIN; };
  EXPECT_EQ(open(), nullptr);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].message, "Could not start a terminal");
  EXPECT_EQ(alerts[0].informative, "EAGAIN");
  EXPECT_TRUE(w.terminals.empty());
  // The command tries a second time before it gives up.
  app::run_command(&w, "workbench.action.terminal.new");
  EXPECT_EQ(alerts.size(), 3u);
  EXPECT_FALSE(w.panel.visible);
  EXPECT_EQ(w.terminal_counter, 0);
}

TEST_F(Terminals, CursorStyleMapsByName) {
  shell("exec sleep 60\n");
  app::Terminal *t = open();
  ASSERT_TRUE(t);
  struct Case {
    uint8_t style;  // the setting's index: "block", "line", "underline"
    vt::Cursor_Shape shape;
  };
  const Case cases[] = {{0, vt::Cursor_Shape::Block}, {1, vt::Cursor_Shape::Bar}, {2, vt::Cursor_Shape::Underline}};
  for (const Case &c : cases) {
    config::Settings s{};
    s.terminal_integrated_cursor_style = c.style;
    s.terminal_integrated_cursor_blinking = c.style == 1;
    vt::Terminal_Lock g(*t->session);
    vt::write(*t->session->terminal, "\x1b[4 q");  // a program's own shape, reset by the setting
    app::terminal_cursor(*t, s);
    EXPECT_EQ(vt::cursor(*t->session->terminal).shape, c.shape);
    EXPECT_EQ(vt::cursor(*t->session->terminal).blink, c.style == 1);
  }
}

TEST_F(Terminals, AnEmptyFamilyAndSizeZeroFollowTheEditorFont) {
  shell("exec sleep 60\n");
  w.workspace.font_size = 14;
  app::Terminal *t = open();
  ASSERT_TRUE(t);
  EXPECT_EQ(w.terminal_font_size, 14);
  w.workspace.font_size = 18;
  app::terminals_frame(&w, nullptr);
  EXPECT_EQ(w.terminal_font_size, 18);
  EXPECT_EQ(t->view.font_size, 18);
  EXPECT_EQ(t->view.line_height, 22) << "round(1.2 x 18)";
}

TEST_F(Terminals, AreSavedWithTheSessionAndReopenedInTheirFolders) {
  const std::string a = dir / "a", b = dir / "b";
  dir.write("a/.keep", "");
  dir.write("b/.keep", "");
  // The shell reports its folder with OSC 7 and sets a title, then prints it.
  shell(
      "printf '\\033]7;file://host%s\\a\\033]2;T-%s\\a' \"$PWD\" \"${PWD##*/}\"\n"
      "printf 'cwd=%s\\r\\n' \"$PWD\"\nexec sleep 60\n");
  w.folder = a;
  app::Terminal *one = open(), *two = open(b);
  ASSERT_TRUE(one && two);
  ASSERT_TRUE(until([&] { return one->cwd == a && two->cwd == b && two->title == "T-b"; }));
  w.active_terminal = 0;
  session::Session s = app::session_capture(&w);
  EXPECT_EQ(s.terminals, (std::vector<session::Terminal>{{a, "T-a"}, {b, "T-b"}}));
  EXPECT_EQ(s.active_terminal, 0);

  // Reopened elsewhere: each in its folder with its saved title, the active one kept.
  app::terminals_destroy(&w);
  w.folder = dir.path.string();
  s.terminals[1].title = "saved";
  s.active_terminal = 7;
  app::terminals_restore(&w, s.terminals, s.active_terminal);
  ASSERT_EQ(w.terminals.size(), 2u);
  EXPECT_EQ(w.terminals[1]->title, "saved");
  EXPECT_EQ(w.active_terminal, 1) << "clamped to the list";
  EXPECT_TRUE(test_support::eventually([&] { return screen(w.terminals[1]).find("cwd=" + b) != std::string::npos; }));
  EXPECT_TRUE(test_support::eventually([&] { return screen(w.terminals[0]).find("cwd=" + a) != std::string::npos; }));
}

}
