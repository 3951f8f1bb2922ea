// Recorded output of real programs (tools/record-vt-samples) fed to the emulator gives the screen
// tmux shows for the same bytes at the same size: text as `capture-pane -p` prints it, styles
// after turning both sides into one form (text with a style mark wherever the style changes).
#include "vt/terminal.h"

#include "base/utf8.h"
#include "support/eventually.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

std::string read_all(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string run(const std::string &command) {
  std::string out;
  if (FILE *p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

struct Tmux_Screen {
  std::vector<std::string> text, styled;
};

// Replays the bytes in a private tmux server on an 80 x 24 pane, waits until tmux has read them
// all (the title set after them has arrived) and captures the pane.
Tmux_Screen tmux_screen(const std::string &file, const std::string &sample) {
  // a server of its own: one just told to end may still hold a shared socket
  const std::string server = "-L orvex-vt-" + std::to_string(getpid()) + "-" + sample + " -f /dev/null";
  const std::string done = "orvex-sample-done";
  run("tmux " + server + " new-session -d -s s -x 80 -y 24 \"stty raw -echo; cat '" + file + "'; printf '\\033]2;" +
      done + "\\033\\\\'; exec sleep 600\" 2>&1");
  // Each look starts a tmux client, which paces the polling by itself.
  test_support::eventually([&] { return run("tmux " + server + " display -p -t s '#{pane_title}'") == done + "\n"; });
  Tmux_Screen out;
  out.text = lines_of(run("tmux " + server + " capture-pane -p -t s"));
  out.styled = lines_of(run("tmux " + server + " capture-pane -p -e -t s"));
  run("tmux " + server + " kill-server 2>&1");
  return out;
}

std::string colour_key(const vt::Color &c) {
  if (c.kind == vt::Color::Indexed)
    return std::to_string(c.index);
  if (c.kind == vt::Color::Rgb) {
    char b[16];
    snprintf(b, sizeof b, "#%02x%02x%02x", c.r, c.g, c.b);
    return b;
  }
  return "";
}

std::string style_key(const vt::Style &s) {
  std::string k = "{";
  if (s.bold)
    k += "b";
  if (s.italic)
    k += "i";
  if (s.underline)
    k += "u";
  if (s.blink)
    k += "k";
  if (s.reverse)
    k += "r";
  if (s.strike)
    k += "s";
  k += "f" + colour_key(s.fg) + "g" + colour_key(s.bg) + "}";
  return k;
}

// Glyphs and their styles in the one form both sides are compared in. A space shows nothing of
// its foreground, weight, slant or blinking, and tmux does not print them for spaces: they are left
// out. Trailing spaces are left out whatever their style: tmux does not print erased cells that
// carry a background colour.
std::string styled_form(std::vector<std::pair<std::string, vt::Style>> glyphs) {
  while (!glyphs.empty() && glyphs.back().first == " ") glyphs.pop_back();
  std::string out, last = style_key(vt::Style{});
  for (const auto &[glyph, given] : glyphs) {
    vt::Style style = given;
    if (glyph == " ") {
      style.fg = {};
      style.bold = style.italic = style.blink = false;
    }
    const std::string key = style_key(style);
    if (key != last)
      out += key;
    last = key;
    out += glyph;
  }
  return out;
}

vt::Color read_colour(const std::vector<int> &p, size_t &i) {
  vt::Color c;
  if (i + 2 < p.size() + 1 && i + 1 < p.size() && p[i + 1] == 5 && i + 2 < p.size()) {
    c.kind = vt::Color::Indexed;
    c.index = uint8_t(p[i + 2]);
    i += 2;
  } else if (i + 4 < p.size() && p[i + 1] == 2) {
    c.kind = vt::Color::Rgb;
    c.r = uint8_t(p[i + 2]);
    c.g = uint8_t(p[i + 3]);
    c.b = uint8_t(p[i + 4]);
    i += 4;
  }
  return c;
}

void apply_sgr(vt::Style &s, const std::vector<int> &p) {
  for (size_t i = 0; i < p.size(); i++) {
    const int n = p[i];
    if (n == 0)
      s = vt::Style{};
    else if (n == 1)
      s.bold = true;
    else if (n == 3)
      s.italic = true;
    else if (n == 4)
      s.underline = 1;
    else if (n == 5)
      s.blink = true;
    else if (n == 7)
      s.reverse = true;
    else if (n == 9)
      s.strike = true;
    else if (n == 22)
      s.bold = false;
    else if (n == 23)
      s.italic = false;
    else if (n == 24)
      s.underline = 0;
    else if (n == 25)
      s.blink = false;
    else if (n == 27)
      s.reverse = false;
    else if (n == 29)
      s.strike = false;
    else if (n >= 30 && n <= 37)
      s.fg = {vt::Color::Indexed, uint8_t(n - 30)};
    else if (n >= 90 && n <= 97)
      s.fg = {vt::Color::Indexed, uint8_t(n - 90 + 8)};
    else if (n >= 40 && n <= 47)
      s.bg = {vt::Color::Indexed, uint8_t(n - 40)};
    else if (n >= 100 && n <= 107)
      s.bg = {vt::Color::Indexed, uint8_t(n - 100 + 8)};
    else if (n == 38)
      s.fg = read_colour(p, i);
    else if (n == 48)
      s.bg = read_colour(p, i);
    else if (n == 39)
      s.fg = {};
    else if (n == 49)
      s.bg = {};
  }
}

bool joins_previous(char32_t c) {
  return (c >= 0x300 && c <= 0x36F) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF);
}

// tmux prints only changes of style, also from one row to the next: `style` carries over.
std::string tmux_styled(const std::string &line, vt::Style &style) {
  std::vector<std::pair<std::string, vt::Style>> glyphs;
  for (size_t at = 0; at < line.size();) {
    if (line[at] == '\x1b' && at + 1 < line.size() && line[at + 1] == '[') {
      size_t end = at + 2;
      while (end < line.size() && !(line[end] >= 0x40 && line[end] <= 0x7E)) end++;
      if (end < line.size() && line[end] == 'm') {
        std::vector<int> params;
        int n = 0;
        for (size_t i = at + 2; i < end; i++) {
          if (line[i] == ';' || line[i] == ':') {
            params.push_back(n);
            n = 0;
          } else if (line[i] >= '0' && line[i] <= '9') {
            n = n * 10 + (line[i] - '0');
          }
        }
        params.push_back(n);
        apply_sgr(style, params);
      }
      at = end + 1;
      continue;
    }
    const base::Utf8_Char ch = base::decode_utf8(line, at);
    const std::string text = line.substr(at, size_t(ch.len));
    at += size_t(ch.len);
    if (!glyphs.empty() && (joins_previous(ch.c) || glyphs.back().first.ends_with("\u200d")))
      glyphs.back().first += text;
    else
      glyphs.push_back({text, style});
  }
  return styled_form(glyphs);
}

std::string our_styled(const vt::Terminal &t, int row) {
  std::vector<vt::Cell> cells;
  vt::row_cells(t, row, cells);
  std::vector<std::pair<std::string, vt::Style>> glyphs;
  for (const vt::Cell &c : cells) {
    if (c.width == 0)
      continue;
    std::string g;
    for (int i = 0; i < vt::MAX_CHARS_PER_CELL && c.chars[i] != 0; i++) base::append_utf8(g, c.chars[i]);
    glyphs.push_back({g.empty() ? " " : g, c.style});
  }
  return styled_form(glyphs);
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
  const std::string bytes = read_all(file);
  ASSERT_FALSE(bytes.empty()) << file;
  auto t = vt::create();
  vt::write(*t, bytes);
  const Tmux_Screen tmux = tmux_screen(file, sample);
  ASSERT_EQ(tmux.text.size(), 24u) << "tmux did not show the sample";
  vt::Style tmux_style;
  for (int row = 0; row < 24; row++) {
    const std::string ours = vt::row_text(*t, row);
    const Known_Difference *text_known = known(sample, row, true);
    if (text_known)
      EXPECT_NE(ours, tmux.text[size_t(row)])
          << sample << " row " << row << " is listed as differing: " << text_known->why;
    else
      EXPECT_EQ(ours, tmux.text[size_t(row)]) << sample << " row " << row;
    const std::string a = our_styled(*t, row), b = tmux_styled(tmux.styled[size_t(row)], tmux_style);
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
