// Recorded output of real programs (tools/record-vt-samples) fed to the emulator gives the screen
// tmux shows for the same bytes at the same size, text and styles (screen_compare.h).
#include "screen_compare.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using screen_compare::Screen;

// Replays the bytes in tmux on an 80 x 24 pane, waits until tmux has read them all (the title set
// after them has arrived) and captures the pane.
Screen tmux_screen(const std::string &file, const std::string &sample) {
  const std::string done = "orvex-sample-done";
  screen_compare::Tmux tmux(
      sample, "stty raw -echo; cat '" + file + "'; printf '\\033]2;" + done + "\\033\\\\'; exec sleep 600");
  // Each look starts a tmux client, which paces the polling by itself.
  test_support::eventually([&] { return tmux.tmux("display -p -t s '#{pane_title}'") == done + "\n"; });
  return tmux.capture();
}

// Rows where the two differ, each with its reason; every other row must be equal.
struct Known_Difference {
  const char *sample;
  int row;
  bool text;  // the text differs (else only the styles)
  const char *why;
};

// None is left: libvterm and tmux agree on every row of the samples.
const std::vector<Known_Difference> KNOWN = {};

const Known_Difference *known(const std::string &sample, int row, bool text) {
  for (const Known_Difference &k : KNOWN)
    if (sample == k.sample && row == k.row && text == k.text)
      return &k;
  return nullptr;
}

class Compare : public testing::TestWithParam<const char *> {};

TEST_P(Compare, ScreenMatchesTmux) {
  if (system("command -v tmux >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "tmux is not installed (tools/bootstrap installs it)";
  const std::string sample = GetParam();
  const std::string file = std::string(VT_SAMPLES) + "/" + sample + ".out";
  const std::string bytes = test_support::read_all(file);
  ASSERT_FALSE(bytes.empty()) << file;
  auto t = vt::create();
  vt::write(*t, bytes);
  const Screen tmux = tmux_screen(file, sample);
  const Screen ours = screen_compare::our_screen(*t);
  ASSERT_EQ(tmux.text.size(), 24u) << "tmux did not show the sample";
  for (int row = 0; row < 24; row++) {
    const std::string &text = ours.text[size_t(row)];
    const Known_Difference *text_known = known(sample, row, true);
    if (text_known)
      EXPECT_NE(text, tmux.text[size_t(row)])
          << sample << " row " << row << " is listed as differing: " << text_known->why;
    else
      EXPECT_EQ(text, tmux.text[size_t(row)]) << sample << " row " << row;
    const std::string &a = ours.styled[size_t(row)], &b = tmux.styled[size_t(row)];
    if (text_known)
      continue;
    if (const Known_Difference *k = known(sample, row, false))
      EXPECT_NE(a, b) << sample << " row " << row << " is listed as differing: " << k->why;
    else
      EXPECT_EQ(a, b) << sample << " row " << row << " styles";
  }
}

// A list of private modes (CSI ? 1 ; 6 h) sets or resets every mode of it, as xterm and tmux do:
// the screen is tmux's for the same bytes, and the emulator's own flags go with it.
TEST(Mode_Lists, EveryModeOfAListAppliesAsInTmux) {
  if (system("command -v tmux >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "tmux is not installed (tools/bootstrap installs it)";
  const std::string long_line(100, 'w');
  struct Case {
    const char *what;
    std::string bytes;
    bool alt_screen, cursor_keys, cursor_visible;
  };
  const Case cases[] = {
      {"origin mode second", "\x1b[5;10r\x1b[?1;6h\x1b[Hat the region's top", false, true, true},
      {"origin mode first", "\x1b[5;10r\x1b[?6;1h\x1b[Hat the region's top", false, true, true},
      {"autowrap reset second", "\x1b[?1;7l" + long_line + "\r\nthe next line", false, false, true},
      {"the alternate screen second", "on the main screen\x1b[?1;1049hon the alternate screen", true, true, true},
      {"the alternate screen left second",
       "on the main screen\x1b[?1;1049hon the alternate screen\x1b[?1;1049l and back", false, false, true},
      {"the cursor shown second", "\x1b[?1h\x1b[?25l\x1b[?1;25h", false, true, true},
      {"the cursor hidden and origin mode reset", "\x1b[5;10r\x1b[?6h\x1b[?25;6l\x1b[Hat the top", false, false, false},
  };
  test_support::Temp_Dir dir;
  int n = 0;
  for (const Case &c : cases) {
    const std::string name = "modes-" + std::to_string(++n);
    const std::string file = dir.write(name, c.bytes);
    auto t = vt::create();
    vt::write(*t, c.bytes);
    const Screen tmux = tmux_screen(file, name);
    const Screen ours = screen_compare::our_screen(*t);
    ASSERT_EQ(tmux.text.size(), 24u) << "tmux did not show " << c.what;
    for (int row = 0; row < 24; row++)
      EXPECT_EQ(ours.text[size_t(row)], tmux.text[size_t(row)]) << c.what << ", row " << row;
    EXPECT_EQ(t->modes.alt_screen, c.alt_screen) << c.what;
    EXPECT_EQ(t->modes.cursor_keys, c.cursor_keys) << c.what;
    EXPECT_EQ(vt::cursor(*t).visible, c.cursor_visible) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, Compare,
                         testing::Values("vim", "less", "htop", "tput", "colours256", "truecolor", "unicode"));

}
