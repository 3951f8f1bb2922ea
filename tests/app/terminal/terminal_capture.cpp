// A screenshot program for tools/capture (not a test): the Terminal tab of the bottom panel with
// real bash shells.
//   ORVEX_BIN=build/release/tests/app_terminal_capture tools/capture OUTDIR
// It prints "capture: terminal-strip" (three terminals, the pointer over the second tab),
// "capture: terminal-find" (the find bar with its current match), "capture: terminal-menu" (the
// context menu after a right click), "capture: terminal-clipboard" (a program's clipboard write
// asked about), "capture: terminal-marks" (letters with combining marks), four
// "capture: terminal-marks-cursor-X" (the block cursor on each of them, X the letter) and
// "capture: terminal-no-shell" (a terminal whose SHELL cannot be started).
#include "gui_fixture.h"

#include "../capture_steps.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/commands/commands.h"
#include "app/shell/window.h"
#include "app/terminal/terminal.h"
#include "icons/icons.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "support/temp_dir.h"
#include "ui/shaped.h"
#include "ui/widgets.h"
#include "vt/session.h"

namespace {

using capture_steps::capture;

app::App_Window *window = nullptr;
int64_t shown_at = 0;

std::string screen(app::Terminal *t) {
  vt::Terminal_Lock g(*t->session);
  std::string out;
  for (int r = 0; r < t->session->terminal->rows; r++) out += vt::row_text(*t->session->terminal, r) + "\n";
  return out;
}

void shows(app::Terminal *t, const std::string &text) {
  fixture::wait_until("the terminal shows " + text, [&] {
    platform::stamp_activity(window->platform);
    return screen(t).find(text) != std::string::npos;
  });
}

// In the turns of a dialog's or menu's own loop: once it has drawn, the picture is named and
// waited for, then the loop is ended (the question answered, the menu closed with Escape).
void on_turn() {
  if (shown_at != 0 || !fixture::dialog_ready(window->platform))
    return;
  shown_at = platform::now_ns();
  if (platform::tracked.rows) {
    capture_steps::announce("terminal-menu", false);
    platform::post_keys_after(0, {GLFW_KEY_ESCAPE});
  } else {
    capture_steps::announce("terminal-clipboard", false);
    platform::dialog_answer_after(0, platform::FIRST_BUTTON);
  }
}

}

int main() {
  fixture::start();
  icons::init();
  test_support::Temp_Dir home;
  home.write(".bash_profile", "PS1='\\w $ '\ncd ~/project\n");
  home.write("project/notes.txt", "");
  setenv("HOME", home.path.c_str(), 1);
  setenv("SHELL", "/bin/bash", 1);
  app::register_commands();
  window = app::window_open();
  if (!window)
    return 1;
  app::App_Window *w = window;
  glfwSetWindowPos(w->platform->handle, 0, 0);
  glfwSetWindowSize(w->platform->handle, 1100, 700);
  fixture::shown(w->platform);
  fixture::focus(w->platform);
  for (int i = 0; i < 3; i++) app::run_command(w, "workbench.action.terminal.new");
  if (w->terminals.size() != 3)
    return 1;
  w->panel.height = 420;
  app::Terminal *t = w->terminals[2];
  t->title = "build";
  vt::session_write(*t->session, "printf '\\033]2;%s\\007' build; echo hi; ls -la /usr\n");
  shows(t, "share");
  // The pointer over the second tab shows its close mark.
  capture_steps::settle(w);
  ImGui::SetCurrentContext(w->gui);
  // Without a window manager the window's top left is the screen's; the strip lies 26 pixels
  // above the terminal's area, whose text starts 4 pixels in.
  const float second = t->view.origin_x - 4 + 12 + ui::text_width("1: bash") + 30 + 4 + 20;
  const int strip_top = int(t->view.origin_y) - 4 - 26;
  fixture::xdo("mousemove " + std::to_string(int(second)) + " " + std::to_string(strip_top + 13));
  capture(w, "terminal-strip");

  vt::session_write(*t->session,
                    "clear; for i in $(seq 1 200); do echo \"line $i\"; done; echo 'the needle is here'; seq 1 30\n");
  shows(t, "\n30\n");
  app::run_command(w, "workbench.action.terminal.focusFind");
  std::snprintf(w->terminal_find.query, sizeof w->terminal_find.query, "%s", "line 19");
  app::terminal_find_query_changed(w);
  fixture::wait_until("the find bar's count", [&] {
    platform::stamp_activity(w->platform);
    return w->terminal_find.label == "1 of 11";
  });
  app::run_command(w, "workbench.action.terminal.findNext");
  capture(w, "terminal-find");
  app::run_command(w, "workbench.action.terminal.hideFind");

  // The context menu, over a selection.
  app::run_command(w, "workbench.action.terminal.selectAll");
  capture_steps::settle(w);
  platform::on_modal_turn = on_turn;
  fixture::xdo("mousemove 500 " + std::to_string(strip_top + 200) + " click 3");
  fixture::wait_until("the menu shot and closed", [&] {
    platform::stamp_activity(w->platform);
    return shown_at != 0 && !platform::tracked.rows;
  });
  shown_at = 0;

  platform::current = w->platform;
  vt::session_write(*t->session,
                    "clear; printf '\\033]52;c;%s\\a' \"$(head -c 200 /dev/zero | tr '\\0' a | base64 -w0)\"\n");
  fixture::wait_until("the question answered", [&] {
    platform::stamp_activity(w->platform);
    return shown_at != 0 && !fixture::dialog_ready(w->platform);
  });
  platform::on_modal_turn = nullptr;

  // Combining marks over their letters: e + U+0301, a letter with two, a + U+0310 and o + U+0342
  // (the built-in face lacks the last two marks), then the block cursor on each in turn.
  const std::string marks = "e\\314\\201 u\\314\\210\\314\\201 a\\314\\220 o\\315\\202 | marks";
  app::run_command(w, "workbench.action.terminal.new");
  t = w->terminals.back();
  auto marks_shaped = [&] {
    fixture::wait_until("the marks shaped", [&] {
      platform::stamp_activity(w->platform);
      return ui::shaped_stats().pending == 0 && w->platform->frames > 0;
    });
  };
  vt::session_write(*t->session, "clear; printf '" + marks + "\\n'\n");
  shows(t, "| marks");
  marks_shaped();
  capture(w, "terminal-marks");
  const struct {
    int col;
    const char *name;
  } cursors[] = {{0, "terminal-marks-cursor-e"},
                 {2, "terminal-marks-cursor-u"},
                 {4, "terminal-marks-cursor-a"},
                 {6, "terminal-marks-cursor-o"}};
  for (const auto &c : cursors) {
    // The line printed on a cleared screen, the cursor moved back onto the cluster while read waits.
    vt::session_write(*t->session, "clear; printf '" + marks + "\\033[" + std::to_string(c.col + 1) + "G'; read -r\n");
    fixture::wait_until(std::string("the cursor on ") + c.name, [&] {
      platform::stamp_activity(w->platform);
      vt::Terminal_Lock g(*t->session);
      const vt::Cursor at = vt::cursor(*t->session->terminal);
      const std::string first = vt::row_text(*t->session->terminal, 0);
      return at.row == 0 && at.col == c.col && first.starts_with("e") && first.find("| marks") != std::string::npos;
    });
    marks_shaped();
    capture(w, c.name);
    vt::session_write(*t->session, "\n");
  }

  // A shell that cannot start: the terminal says why and runs the next one.
  setenv("SHELL", "/nonexistent", 1);
  app::run_command(w, "workbench.action.terminal.new");
  shows(w->terminals.back(), "starting");
  capture(w, "terminal-no-shell");
  app::window_close(w);
  return 0;
}
