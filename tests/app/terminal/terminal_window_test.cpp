// The Terminal tab in a real window under Xvfb with a real bash, driven by xdotool: typed
// "echo hi" shows "hi", a double click selects it and Ctrl+Shift+C puts it on the clipboard (read
// back with xclip), the find bar counts and Escape closes it, and "exit 1" closes the tab with its
// code in the status bar.
#include "gui_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/commands/commands.h"
#include "app/shell/window.h"
#include "app/terminal/terminal.h"
#include "platform/window.h"
#include "support/temp_dir.h"
#include "vt/session.h"
// Last: the X headers define macros such as None.
#include "xclip.h"

namespace {

struct Terminal_Window : ::testing::Test {
  app::App_Window *w = nullptr;
  test_support::Temp_Dir home;
  std::string saved_home, saved_shell;

  void SetUp() override {
    fixture::start();
    saved_home = getenv("HOME") ? getenv("HOME") : "";
    saved_shell = getenv("SHELL") ? getenv("SHELL") : "";
    home.write(".bash_profile", "PS1='$ '\n");
    setenv("HOME", home.path.c_str(), 1);
    setenv("SHELL", "/bin/bash", 1);
    app::register_commands();
    w = app::window_open();
    ASSERT_TRUE(w);
    platform::resume(w->platform);
    ASSERT_TRUE(fixture::shown(w->platform));
    ASSERT_TRUE(fixture::focus(w->platform));
  }
  void TearDown() override {
    if (w)
      app::window_close(w);
    app::free_commands();
    setenv("HOME", saved_home.c_str(), 1);
    setenv("SHELL", saved_shell.c_str(), 1);
  }
  void keys(const std::string &args) {
    ASSERT_TRUE(fixture::xdo(args));
    const uint64_t seen = w->platform->frames;
    fixture::wait_until("a frame after " + args, [&] {
      platform::stamp_activity(w->platform);
      return w->platform->frames > seen + 1;
    });
  }
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    if (w->terminals.empty())
      return out;
    app::Terminal *t = w->terminals[size_t(w->active_terminal)];
    vt::Terminal_Lock g(*t->session);
    for (int r = 0; r < t->session->terminal->rows; r++) out.push_back(vt::row_text(*t->session->terminal, r));
    return out;
  }
  std::string screen() {
    std::string out;
    for (const std::string &r : rows()) out += r + "\n";
    return out;
  }
  int row_of(const std::string &text) {
    const std::vector<std::string> r = rows();
    for (size_t i = 0; i < r.size(); i++)
      if (r[i] == text)
        return int(i);
    return -1;
  }
  bool until(const std::string &what, const std::function<bool()> &condition) {
    return fixture::wait_until(
        what,
        [&] {
          platform::stamp_activity(w->platform);
          return condition();
        },
        [&] { return screen(); });
  }
};

TEST_F(Terminal_Window, EchoCopyFindAndExit) {
  app::run_command(w, "workbench.action.terminal.toggleTerminal");
  ASSERT_EQ(w->terminals.size(), 1u);
  ASSERT_TRUE(until("the prompt", [&] { return row_of("$") >= 0; }));
  keys("type --delay 20 'echo hi'");
  keys("key Return");
  ASSERT_TRUE(until("hi", [&] { return row_of("hi") >= 0; }));

  // A double click on "hi" selects it; Ctrl+Shift+C copies it.
  app::Terminal *t = w->terminals[0];
  const int row = row_of("hi");
  const int x = int(t->view.origin_x + t->view.cell_width * 0.5f);
  const int y = int(t->view.origin_y + t->view.line_height * (float(row) + 0.5f));
  {
    fixture::Long_Double_Click slow(w->platform);
    keys("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click --repeat 2 --delay 80 1");
    ASSERT_TRUE(until("the selection", [&] { return app::terminal_has_selection(w); }));
  }
  keys("key ctrl+shift+c");
  EXPECT_EQ(fixture::xclip_output({"-o", "-selection", "clipboard"}), "hi");

  // The find bar: a count, "No results", and Escape closes it with its highlights.
  keys("key ctrl+shift+f");
  ASSERT_TRUE(until("the find bar", [&] { return w->terminal_find.open && w->terminal_find.input_focused; }));
  keys("type --delay 20 echo");
  EXPECT_TRUE(until("the count", [&] { return w->terminal_find.label == "1 of 1"; })) << w->terminal_find.label;
  keys("type --delay 20 zz");
  EXPECT_TRUE(until("no results", [&] { return w->terminal_find.label == "No results"; }))
      << w->terminal_find.label;
  keys("key Escape");
  EXPECT_TRUE(until("the bar closed", [&] { return !w->terminal_find.open && t->view.match_spans.empty(); }));
  EXPECT_EQ(w->focus, app::Focus::Terminal);

  keys("type --delay 20 'exit 1'");
  keys("key Return");
  ASSERT_TRUE(until("the tab closed", [&] { return w->terminals.empty(); }));
  EXPECT_EQ(w->status_message, "The terminal process exited with code 1");
  EXPECT_FALSE(w->panel.visible) << "the last terminal closed while shown hides the panel";
  EXPECT_EQ(w->focus, app::Focus::Editor);
}

// A window left alone pauses; output that comes later wakes it and is drawn, also after a flood
// of many reads woke it while it was drawing, with nothing else stirring the window.
TEST_F(Terminal_Window, OutputAfterAFloodWakesThePausedWindow) {
  app::run_command(w, "workbench.action.terminal.toggleTerminal");
  ASSERT_EQ(w->terminals.size(), 1u);
  ASSERT_TRUE(until("the prompt", [&] { return row_of("$") >= 0; }));
  app::Terminal *t = w->terminals[0];
  // The rows as the view last built them (their text leaves out blanks).
  auto drawn = [&](const std::string &text) {
    for (const ui::Term_Row &row : t->view.term_rows)
      if (row.text.find(text) != std::string::npos)
        return true;
    return false;
  };
  auto paused = [&] { return w->platform->paused; };
  const struct {
    const char *typed, *shown;
  } steps[] = {
      {"head -c 4000000 /dev/zero | tr '\\0' z; read; echo the-first-line-after-it\r", "zzzz"},
      {"\r", "the-first-line-after-it"},
      {"echo and-one-more\r", "and-one-more"},
  };
  for (const auto &step : steps) {
    ASSERT_TRUE(fixture::wait_until("the window paused", paused));
    vt::session_write(*t->session, step.typed);
    EXPECT_TRUE(fixture::wait_until(std::string("drawn: ") + step.shown, [&] { return drawn(step.shown); },
                                    [&] { return screen(); }));
  }
}

// What is selected in the terminal becomes the X11 primary selection (read back with xclip), and a
// middle click pastes the primary selection another program owns into the shell.
TEST_F(Terminal_Window, SelectionIsThePrimarySelectionAndAMiddleClickPastesIt) {
  app::run_command(w, "workbench.action.terminal.toggleTerminal");
  ASSERT_EQ(w->terminals.size(), 1u);
  ASSERT_TRUE(until("the prompt", [&] { return row_of("$") >= 0; }));
  keys("type --delay 20 'echo selected-here'");
  keys("key Return");
  ASSERT_TRUE(until("the output", [&] { return row_of("selected-here") >= 0; }));
  app::Terminal *t = w->terminals[0];
  const auto at = [&](int col, int row) {
    return std::to_string(int(t->view.origin_x + t->view.cell_width * (float(col) + 0.5f))) + " " +
           std::to_string(int(t->view.origin_y + t->view.line_height * (float(row) + 0.5f)));
  };
  keys("mousemove " + at(2, row_of("selected-here")) + " click --repeat 2 --delay 80 1");
  // The word is selected at the second press and offered when the button goes up.
  ASSERT_TRUE(until("the selection made", [&] { return app::terminal_has_selection(w) && !t->view.selecting; }));
  EXPECT_EQ(fixture::xclip_output({"-o", "-selection", "primary"}), "selected-here");

  // Another program's primary selection, pasted at the prompt by a middle click.
  const fixture::Xclip_Owner owner("echo pasted-by-the-middle-button", "UTF8_STRING", "primary");
  keys("mousemove " + at(10, row_of("selected-here")) + " click 2");
  ASSERT_TRUE(until("the pasted line", [&] { return row_of("$ echo pasted-by-the-middle-button") >= 0; }));
  keys("key Return");
  EXPECT_TRUE(until("its output", [&] { return row_of("pasted-by-the-middle-button") >= 0; }));
}

}
