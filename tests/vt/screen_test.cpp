// Real programs in a headless session and in tmux at the same size, given the same keys: once both
// screens hold still they show the same text and styles (screen_compare.h). The programs see the
// same environment on both sides.
#include "screen_compare.h"
#include "session_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <thread>

namespace {

using screen_compare::Screen;
using Clock = std::chrono::steady_clock;

struct Screen_Case {
  const char *name;
  std::string program;            // sh text, run from a script on both sides
  std::vector<std::string> keys;  // sent one after the other; the screens are compared before the
                                  // first and after each
  // Makes what is not the same on both sides (numbers of a live system) equal; the styles of a row
  // are compared when it returns true for the row's masked text.
  std::function<bool(std::string &text)> mask;
};

// Screens where the two differ, each with its reason (row -1: any row of that screen).
struct Known_Difference {
  const char *name;
  int step;  // after that many keys
  int row;
  const char *why;
};

const char *DECCOLM =
    "vttest's 132-column pass: tmux clears the screen on DECCOLM, libvterm ignores the mode (as xterm "
    "does unless 132-column switching is allowed), so what the last screen left stays and lines "
    "meant for 132 columns wrap otherwise";
const char *DECSCNM =
    "light background (DECSCNM): libvterm reverses every cell, as xterm shows it; tmux ignores the mode";
const char *CHARSET = "DEC line-drawing cells: tmux's capture prints the letters they were sent as ('q' for a line)";

const std::vector<Known_Difference> KNOWN_LIVE = {
    {"vttest_cursor", 2, -1, DECCOLM},
    {"vttest_cursor", 3, -1, DECCOLM},
    {"vttest_cursor", 4, -1, DECCOLM},
    {"vttest_vt102", 13, -1, DECCOLM},
    {"vttest_screen", 3, -1, DECSCNM},
    {"vttest_screen", 4, -1, DECSCNM},
    {"vttest_screen", 11, -1,
     "origin-mode test: libvterm puts the line at the bottom of the scrolling region as the test asks, tmux on row 1"},
    {"vttest_screen", 14, -1, DECSCNM},
    {"vttest_screen", 15, -1, CHARSET},
    {"vttest_colours", 18, -1, DECSCNM},
    {"vttest_colours", 21, -1, DECSCNM},
};

bool known_live(const std::string &name, size_t step, const std::string &difference) {
  for (const Known_Difference &k : KNOWN_LIVE)
    if (name == k.name && size_t(k.step) == step &&
        (k.row < 0 || difference.starts_with("row " + std::to_string(k.row) + " ")))
      return true;
  return false;
}

std::vector<std::string> returns(std::vector<std::string> keys, int n) {
  for (int i = 0; i < n; i++) keys.push_back("\r");
  return keys;
}

// htop's meters and numbers: a meter's brackets hold one mark (bars, blanks and its figure vary), as
// does every run of digits; runs of blanks are one blank. htop sizes its columns by the values it
// shows (a wider figure moves every column after it), so the rows are compared without their styles
// and only as far as their first 40 characters.
bool mask_numbers(std::string &text) {
  static const std::regex meters("\\[[^\\]]*\\]"), numbers("[0-9|.:%]+[KMGT]?"), blanks(" +");
  text = std::regex_replace(std::regex_replace(std::regex_replace(text, meters, "[#]"), numbers, "#"), blanks, " ");
  if (text.size() > 40)
    text.resize(40);
  return false;
}

// vim's undo message tells the change's age ("1 line less; before #4  1 second ago"), which a
// loaded machine makes differ between the two sides by a second.
bool mask_undo_age(std::string &text) {
  static const std::regex age("[0-9]+ seconds? ago");
  std::string masked = std::regex_replace(text, age, "# seconds ago");
  const bool plain = masked == text;
  text = std::move(masked);
  return plain;
}

// A menu of vttest, then Return through each of its screens.
Screen_Case vttest(const char *name, const std::string &choice, int screens) {
  return {name, "exec vttest", returns({choice}, screens), nullptr};
}

// The text vim and less show: written before either side starts (both read the one file).
std::string pager_text() {
  std::string out;
  for (int i = 1; i <= 300; i++)
    out += "Line " + std::to_string(i) + " of the text, with a scrollback word now and then\n";
  return out;
}

std::vector<Screen_Case> cases() {
  return {
      vttest("vttest_cursor", "1\r", 6),
      vttest("vttest_screen", "2\r", 15),
      vttest("vttest_vt102", "8\r", 14),
      {"vttest_colours",
       "exec vttest",
       {"11\r", "6\r", "2\r", "\r", "3\r", "\r", "4\r", "\r",  "\r", "5\r", "\r", "\r",
        "8\r",  "\r",  "\r",  "\r", "\r",  "\r", "\r",  "9\r", "\r", "\r",  "\r"},
       nullptr},
      {"vim",
       "exec vim -u NONE -N -n -i NONE text.txt",
       {"jjjww", "x", "dd", "ihello, world\x1b", ":set number\r", "/Line 2\r", "G", "Ofinal line\x1b", "gg", "u"},
       mask_undo_age},
      {"less", "exec less text.txt", {"/scrollback\r", "n", " ", "G", "g", "?Line 5\r"}, nullptr},
      {"htop", "exec htop --no-mouse -d 100 -p $$", {}, mask_numbers},
      {"tput",
       "tput clear; tput cup 5 10; printf at-5-10; tput setaf 1; tput bold; printf ' red bold'; tput sgr0\n"
       "tput cup 7 0; printf normal; read x\n"
       "tput smcup; tput cup 2 2; tput setaf 4; printf 'on the alternate screen'; tput sgr0; read x\n"
       "tput rmcup; printf back; read x\n",
       {"\r", "\r"},
       nullptr},
  };
}

struct Sides {
  session_fixture::Live &ours;
  const screen_compare::Tmux &tmux;
  const Screen_Case &c;

  Screen masked(Screen s) const {
    if (!c.mask)
      return s;
    for (size_t row = 0; row < s.text.size(); row++) {
      const bool styles = c.mask(s.text[row]);
      if (row < s.styled.size() && !styles)
        s.styled[row].clear();
    }
    return s;
  }
  Screen our_screen() const {
    vt::Terminal_Lock g(*ours.s);
    return masked(screen_compare::our_screen(*ours.s->terminal));
  }
  Screen tmux_screen() const { return masked(tmux.capture()); }
};

bool same(const Screen &a, const Screen &b) { return a.text == b.text && a.styled == b.styled; }

// Waits until both screens have held still for a while and agree (a difference the table lists is
// let through), or until the time-out. Returns the differences left. A side that held still does
// not say it is done: on a loaded machine either program can stop for seconds between two writes,
// so only agreement ends the wait early.
std::vector<std::string> settle(const Sides &sides, size_t step) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const auto deadline = Clock::now() + std::chrono::seconds(180);
#else
  const auto deadline = Clock::now() + std::chrono::seconds(60);
#endif
  Screen last_ours, last_tmux;
  auto still_since = Clock::now();
  std::vector<std::string> left = {"the screens never held still"};
  while (Clock::now() < deadline) {
    const Screen a = sides.our_screen(), b = sides.tmux_screen();
    if (!same(a, last_ours) || !same(b, last_tmux)) {
      last_ours = a;
      last_tmux = b;
      still_since = Clock::now();
    } else if (Clock::now() - still_since > std::chrono::milliseconds(300)) {
      left.clear();
      for (const std::string &d : screen_compare::differences(a, b))
        if (!known_live(sides.c.name, step, d))
          left.push_back(d);
      if (left.empty())
        return left;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return left;
}

void PrintTo(const Screen_Case &c, std::ostream *os) { *os << c.name; }

class Live_Compare : public testing::TestWithParam<Screen_Case> {};

TEST_P(Live_Compare, ScreensMatchTmux) {
  const Screen_Case &c = GetParam();
  for (const char *tool : {"tmux", "vttest", "vim", "less", "htop", "tput"})
    if (system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << tool << " is not installed (tools/bootstrap installs it)";
  test_support::Temp_Dir dir;
  dir.write("text.txt", pager_text());
  const std::string script = session_fixture::script(
      dir, "program", "#!/bin/sh\ncd " + screen_compare::sh_quoted(dir.path.string()) + "\n" + c.program + "\n");
  // The same environment on both sides: what the session gives its shell.
  const std::vector<std::string> env = {"SHELL=" + script, "PATH=/usr/bin:/bin", "HOME=" + dir.path.string()};
  std::string tmux_env = "env -i";
  for (const std::string &e : env) tmux_env += " " + screen_compare::sh_quoted(e);
  tmux_env += " TERM=xterm-256color COLORTERM=truecolor TERM_PROGRAM=orvex LANG=C.UTF-8 ";
  const screen_compare::Tmux tmux(c.name, tmux_env + screen_compare::sh_quoted(script) + " -l");
  session_fixture::Env session_env(env);
  session_fixture::Live ours(session_env);
  ASSERT_NE(ours.s, nullptr) << strerror(ours.error);
  const Sides sides{ours, tmux, c};
  for (size_t step = 0; step <= c.keys.size(); step++) {
    if (step > 0) {
      vt::session_write(*ours.s, c.keys[step - 1]);
      tmux.send(c.keys[step - 1]);
    }
    const std::vector<std::string> left = settle(sides, step);
    std::string report;
    for (const std::string &d : left) report += d + "\n";
    EXPECT_TRUE(left.empty()) << c.name << " after " << step << " keys:\n" << report;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, Live_Compare, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Screen_Case> &info) { return std::string(info.param.name); });

}
