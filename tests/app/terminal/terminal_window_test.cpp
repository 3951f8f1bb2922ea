// The Terminal tab in a real window under Xvfb with a real bash, driven by xdotool: typed
// "echo hi" shows "hi", a double click selects it and Ctrl+Shift+C puts it on the clipboard (read
// back with xclip), the find bar counts and Escape closes it, and "exit 1" closes the tab with its
// code in the status bar.
#include "gui_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/commands/commands.h"
#include "app/shell/frame.h"
#include "app/shell/window.h"
#include "app/terminal/terminal.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "ui/terminal_rows.h"
#include "support/temp_dir.h"
#include "vt/session.h"
// Last: the X headers define macros such as None.
#include "xclip.h"

namespace {

// A row as the view drew it: its text runs at their columns (ASCII, a byte a cell).
std::string drawn_row(const ui::Term_Row &row) {
  std::string out;
  for (const ui::Term_Text_Run &r : row.text_runs) {
    out.resize(r.start, ' ');
    out += row.text.substr(size_t(r.byte_start), size_t(r.byte_end - r.byte_start));
  }
  return out;
}

// What the end of every frame finds: the window's frame count, whether the emulator and the drawn
// rows have `marker` on row `row`, and the rows the view has built so far.
struct Frame_Look {
  uint64_t frame = 0;
  int64_t at = 0, rows_built = 0;
  bool in_emulator = false, drawn = false;
};
struct Frame_Watch {
  app::App_Window *window = nullptr;
  std::string marker;
  int row = 0;
  std::vector<Frame_Look> looks;
};
Frame_Watch *watch = nullptr;

void watch_frame(app::App_Window *w, app::Frame_Step step) {
  if (!watch || w != watch->window || step != app::Frame_Step::Title || w->terminals.empty())
    return;
  app::Terminal *t = w->terminals[0];
  Frame_Look look;
  look.frame = w->platform->frames;
  look.at = platform::now_ns();
  look.rows_built = t->view.rows_built;
  {
    vt::Terminal_Lock g(*t->session);
    look.in_emulator = vt::row_text(*t->session->terminal, watch->row).find(watch->marker) != std::string::npos;
  }
  look.drawn = size_t(watch->row) < t->view.term_rows.size() &&
               drawn_row(t->view.term_rows[size_t(watch->row)]).find(watch->marker) != std::string::npos;
  watch->looks.push_back(look);
}

// Watches the frames while it lives.
struct Watching {
  Frame_Watch state;
  Watching(app::App_Window *w, int row, std::string marker) {
    state.window = w;
    state.row = row;
    state.marker = std::move(marker);
    watch = &state;
    app::frame_trace = watch_frame;
  }
  ~Watching() {
    app::frame_trace = nullptr;
    watch = nullptr;
  }
  // The frames from the first whose end found the marker in the emulator to the first that drew
  // it; -1 when either is missing.
  int64_t frames_to_draw() const {
    const Frame_Look *arrived = nullptr;
    for (const Frame_Look &l : state.looks) {
      if (!arrived && l.in_emulator)
        arrived = &l;
      if (l.drawn)
        return arrived ? int64_t(l.frame - arrived->frame) : 0;
    }
    return -1;
  }
};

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
  EXPECT_TRUE(until("no results", [&] { return w->terminal_find.label == "No results"; })) << w->terminal_find.label;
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
    EXPECT_TRUE(fixture::wait_until(
        std::string("drawn: ") + step.shown, [&] { return drawn(step.shown); }, [&] { return screen(); }));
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

// A flood is drawn a few times a second, not at every refresh (the frames between present
// nothing), and the screen it ends on is drawn exactly, within two frames of its arrival. Three
// floods: each ends at another point of the pictures' pace.
TEST_F(Terminal_Window, AFloodIsDrawnAFewTimesASecondAndItsLastScreenExactly) {
  app::run_command(w, "workbench.action.terminal.toggleTerminal");
  ASSERT_EQ(w->terminals.size(), 1u);
  ASSERT_TRUE(until("the prompt", [&] { return row_of("$") >= 0; }));
  app::Terminal *t = w->terminals[0];
  // The focus given to the terminal no longer counts as the user's input.
  ASSERT_TRUE(
      until("the focus change long past", [&] { return platform::now_ns() - t->view.last_input > ui::TYPED_NS; }));
  const int last = int(t->view.grid_rows) - 1;
  ASSERT_GT(last, 5);
  for (int round = 1; round <= 3; round++) {
    const std::string end = "the-flood-ended-" + std::to_string(round);
    Watching watching(w, last, end);
    // The `read` of the last round answered (and the prompt drawn) before the next flood.
    vt::session_write(*t->session, std::string(round > 1 ? "\r" : "") +
                                       "yes 'a line of the flood that scrolls the screen' | head -c 10000000; "
                                       "printf " +
                                       end + "; read\r");
    ASSERT_TRUE(until("the end drawn: " + end,
                      [&] { return !watching.state.looks.empty() && watching.state.looks.back().drawn; }));

    // The flood's frames that drew: from the first to rebuild rows to the one that drew its end.
    const std::vector<Frame_Look> &looks = watching.state.looks;
    size_t first = 0;
    while (first + 1 < looks.size() && looks[first + 1].rows_built == looks[first].rows_built) first++;
    int drew = 0;
    for (size_t i = first + 1; i < looks.size(); i++) drew += looks[i].rows_built > looks[i - 1].rows_built;
    const int64_t span = looks.back().at - looks[first].at;
    const int64_t most = span / (ui::FLOOD_FRAME_NS / 2) + 4;
    EXPECT_LE(drew, most) << "frames that drew in " << span / 1'000'000 << " ms, of " << looks.size() - first;
    EXPECT_LE(watching.frames_to_draw(), 2) << "frames from the arrival of " << end << " to its drawing";
    EXPECT_GE(watching.frames_to_draw(), 0) << end;

    // The last screen, row by row, as the emulator has it.
    vt::Terminal_Lock g(*t->session);
    ASSERT_EQ(t->view.term_rows.size(), size_t(t->session->terminal->rows));
    for (int r = 0; r < t->session->terminal->rows; r++)
      EXPECT_EQ(drawn_row(t->view.term_rows[size_t(r)]), vt::row_text(*t->session->terminal, r))
          << end << ", row " << r;
  }
}

// Keys typed while output floods are echoed in the first frames after the echo arrives: a
// program scrolls a flood above the last row and writes each key it reads on that row.
TEST_F(Terminal_Window, KeysTypedDuringAFloodAreDrawnWithinTwoFramesOfTheirEcho) {
  app::run_command(w, "workbench.action.terminal.toggleTerminal");
  ASSERT_EQ(w->terminals.size(), 1u);
  ASSERT_TRUE(until("the prompt", [&] { return row_of("$") >= 0; }));
  app::Terminal *t = w->terminals[0];
  // The prompt can come before the panel's first frame has laid its rows out.
  ASSERT_TRUE(until("the terminal's rows laid out", [&] { return t->view.grid_rows > 5; }));
  const int rows = int(t->view.grid_rows);
  const std::string script = home.write("flood-and-echo",
                                        "big=$(yes 'a line of the flood that scrolls the screen' | head -n 3000)\n"
                                        "stty -echo -icanon\n"
                                        "printf '\\e[1;%dr\\e[H' $(($1 - 1))\n"
                                        "while :; do\n"
                                        "  printf '%s\\n' \"$big\"\n"
                                        "  if read -t 0; then\n"
                                        "    read -rn1 k\n"
                                        "    printf '\\e7\\e[%d;1Htyped-%s\\e8' $1 \"$k\"\n"
                                        "  fi\n"
                                        "done\n");
  vt::session_write(*t->session, "bash '" + script + "' " + std::to_string(rows) + "\r");
  for (const char *key : {"x", "y", "z"}) {
    // The flood drawn, and the last key long past.
    ASSERT_TRUE(until("the flood drawn", [&] {
      return !t->view.term_rows.empty() && t->view.term_rows[0].text == "alineofthefloodthatscrollsthescreen" &&
             platform::now_ns() - t->view.last_input > ui::TYPED_NS;
    }));
    Watching watching(w, rows - 1, std::string("typed-") + key);
    ASSERT_TRUE(fixture::xdo(std::string("key ") + key));
    ASSERT_TRUE(until(std::string("the echo of ") + key + " drawn",
                      [&] { return !watching.state.looks.empty() && watching.state.looks.back().drawn; }));
    EXPECT_LE(watching.frames_to_draw(), 2) << key;
    EXPECT_GE(watching.frames_to_draw(), 0) << key;
  }
  vt::session_write(*t->session, "\x03");
}

}
