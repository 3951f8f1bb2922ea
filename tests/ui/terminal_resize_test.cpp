// A real resize of the terminal view's grid reaches the shell's programs: `stty size` prints the
// new rows and columns, and a running vim redraws to them.
#include "ui/terminal_rows.h"

#include "vt/session_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace {

TEST(Terminal_Resize, TheShellsProgramsSeeTheNewSize) {
  test_support::Temp_Dir dir;
  const std::string shell = session_fixture::script(
      dir, "shell",
      "#!/bin/sh\nprintf 'ready\\n'\nread a\nstty size\nread b\nexec vim -u NONE -N " + (dir / "file") + "\n");
  std::vector<std::string> e = session_fixture::base_env(shell);
  e.push_back("TERM=xterm-256color");
  session_fixture::Env env(e);
  session_fixture::Live live(env);
  ASSERT_NE(live.s, nullptr);
  ASSERT_TRUE(live.shows("ready"));
  ui::Terminal_View view;
  view.cell_width = 8;
  view.line_height = 16;
  ASSERT_TRUE(ui::terminal_fit(view, *live.s, 8 + 14 + 100 * 8, 8 + 30 * 16, 1));
  live.type("\r");
  EXPECT_TRUE(live.shows("30 100"));
  if (access("/usr/bin/vim", X_OK) != 0)
    GTEST_SKIP() << "no vim";
  live.type("\r");
  // vim's empty buffer fills the screen with "~" rows and its status line shows the file's name.
  ASSERT_TRUE(live.shows("\"" + (dir / "file") + "\""));
  // Drawn is not yet done starting: the size changes once vim runs a typed command, when it reads
  // input and takes a change of size as it waits.
  live.type(":echo 'ready' . 'now'\r");
  ASSERT_TRUE(live.shows("readynow"));
  ASSERT_TRUE(ui::terminal_fit(view, *live.s, 8 + 14 + 60 * 8, 8 + 12 * 16, 1));
  EXPECT_TRUE(test_support::eventually([&] {
    const std::string screen = live.screen();
    size_t tildes = 0;
    for (size_t at = 0; (at = screen.find("\n~", at)) != std::string::npos; at++) tildes++;
    return tildes == 10;  // 12 rows: the first line, ten "~" rows and the status line
  }));
  live.type("\x1b:q!\r");
}

}
