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

INSTANTIATE_TEST_SUITE_P(Samples, Compare,
                         testing::Values("vim", "less", "htop", "tput", "colours256", "truecolor", "unicode"));

}
