// Keys and typed characters through the window's key procedure into real programs on the
// pseudo-terminal: what `od -c` received, and bash's readline acting on Alt+B. The key map keeps
// Super shortcuts, the panel's own commands and Ctrl+Shift strokes bound to terminal commands.
#include "app/commands/commands.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "app/terminal/terminal.h"
#include "app/workspace/workspace.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "vt/selection.h"
#include "vt/session_fixture.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using session_fixture::Env;
using session_fixture::Live;

struct Terminal_Keys : ::testing::Test {
  platform::Platform_Window p;
  app::App_Window w;
  app::Terminal term;
  test_support::Temp_Dir dir;
  std::unique_ptr<Env> env;
  std::unique_ptr<Live> live;
  static inline int runs = 0;

  void SetUp() override {
    runs = 0;
    p.user = &w;
    w.platform = &p;
    app::workspace_init(w.workspace);
    app::commands["workbench.action.quickOpen"] = [](app::App_Window *) { runs++; };
    app::commands["workbench.action.terminal.copySelection"] = [](app::App_Window *) { runs++; };
  }
  void TearDown() override {
    live.reset();
    app::free_commands();
    app::workspace_destroy(w.workspace);
  }

  // Starts `body` (sh) as the terminal's shell; it prints "ready" once set up.
  void start(const std::string &body, std::vector<std::string> extra = {}) {
    const std::string shell = session_fixture::script(dir, "shell", "#!/bin/sh\n" + body);
    std::vector<std::string> e = session_fixture::base_env(shell);
    e.insert(e.end(), extra.begin(), extra.end());
    env = std::make_unique<Env>(e);
    live = std::make_unique<Live>(*env);
    ASSERT_NE(live->s, nullptr);
    term.session = live->s;
    w.terminals = {&term};
    w.focus = app::Focus::Terminal;
    ASSERT_TRUE(live->shows("ready"));
  }
  // A key as the window system delivers it: the press, its character when it has one, the release.
  bool key(int k, int mods = 0, uint32_t ch = 0) {
    const bool handled = app::on_key(&p, platform::key_event(k, GLFW_PRESS, mods));
    if (ch)
      app::on_char(&p, ch);
    app::on_key(&p, platform::key_event(k, GLFW_RELEASE, mods));
    return handled;
  }
  void type(std::string_view text) {
    for (char c : text) app::on_char(&p, uint8_t(c));
  }
  // The screen with runs of blanks as one (od's columns).
  std::string screen() {
    std::istringstream in(live->screen());
    std::string word, out;
    while (in >> word) out += (out.empty() ? "" : " ") + word;
    return out;
  }
  bool shows(const std::string &text) {
    return test_support::eventually([&] { return screen().find(text) != std::string::npos; });
  }
};

// The bytes of the next n keys as od prints them, after "ready".
std::string od_of(int n, const std::string &before = "") {
  return "stty raw -echo\n" + before + "printf 'ready\\r\\n'\nhead -c " + std::to_string(n) +
         " | od -An -c\nprintf 'done\\r\\n'\nexec sleep 60\n";
}

TEST_F(Terminal_Keys, CtrlCIsSentAtOnce) {
  start(od_of(1));
  EXPECT_TRUE(key(GLFW_KEY_C, GLFW_MOD_CONTROL));
  EXPECT_TRUE(shows("003 done"));
}

TEST_F(Terminal_Keys, ArrowsFollowCursorKeyMode) {
  start(od_of(6, "tput rmkx\nprintf 'ready\\r\\n'\nhead -c 3 | od -An -c\ntput smkx\n"));
  EXPECT_TRUE(key(GLFW_KEY_UP));
  EXPECT_TRUE(shows("033 [ A"));
  ASSERT_TRUE(test_support::eventually([&] {
    vt::Terminal_Lock g(*live->s);
    return live->s->terminal->modes.cursor_keys;
  }));
  EXPECT_TRUE(key(GLFW_KEY_UP));
  EXPECT_TRUE(key(GLFW_KEY_DOWN));
  EXPECT_TRUE(shows("033 O A 033 O B done"));
}

TEST_F(Terminal_Keys, WithKittyFlag8ALetterIsSentAsItsKey) {
  start(od_of(5, "printf '\\033[>8u'\n"));
  EXPECT_TRUE(key(GLFW_KEY_A, 0, 'a'));
  EXPECT_TRUE(shows("033 [ 9 7 u done"));
}

TEST_F(Terminal_Keys, KeysTheKeyMapKeeps) {
  start(od_of(2));
  keymap::bind(w.keymap, "f1", "workbench.action.quickOpen", "");
  keymap::bind(w.keymap, "ctrl+shift+c", "workbench.action.terminal.copySelection",
               "terminalFocus && terminalTextSelected");
  key(GLFW_KEY_F1);
  EXPECT_EQ(runs, 1) << "F1 bound to quick open is not the shell's";
  {
    vt::Terminal_Lock g(*live->s);
    vt::select_all(*live->s->terminal);
  }
  key(GLFW_KEY_C, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT);
  EXPECT_EQ(runs, 2) << "with a selection: the copy";
  EXPECT_FALSE(key(GLFW_KEY_C, GLFW_MOD_SUPER)) << "Super is the key map's (nothing bound here)";
  EXPECT_TRUE(key(GLFW_KEY_Z, 0, 'z'));
  {
    vt::Terminal_Lock g(*live->s);
    EXPECT_FALSE(live->s->terminal->selection.has_value()) << "a typed character clears the selection";
  }
  key(GLFW_KEY_C, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT);
  EXPECT_TRUE(shows("z 003 done")) << "without a selection the clause fails: the shell gets ^C";
  EXPECT_EQ(runs, 2);
}

TEST_F(Terminal_Keys, AltBMovesBashBackAWord) {
  start("printf 'ready\\n'\nexec bash --norc --noprofile -i\n", {"PS1=$ "});
  ASSERT_TRUE(live->shows("$"));
  type("echo one two");
  EXPECT_TRUE(app::on_key(&p, platform::key_event(GLFW_KEY_B, GLFW_PRESS, GLFW_MOD_ALT)));
  app::on_char(&p, 'b');  // a window system that still delivers the character: dropped
  app::on_key(&p, platform::key_event(GLFW_KEY_B, GLFW_RELEASE, GLFW_MOD_ALT));
  type("X");
  EXPECT_TRUE(key(GLFW_KEY_ENTER));
  EXPECT_TRUE(shows("one Xtwo"));
  EXPECT_EQ(screen().find("bX"), std::string::npos);
}

}
