/*
 * Reduces the emulator's screen and tmux's to the same per-row strings, so that a plain comparison
 * finds the rows that differ. On tmux's side a private server runs the command, and its pane is
 * captured once as text and once with escape sequences, which are parsed back into glyphs with
 * styles. On the emulator's side the glyphs are built from its cells. Both lists then pass through
 * one function that writes a style mark wherever the style changes.
 */
#include "screen_compare.h"

#include "base/utf8.h"

#include <unistd.h>

#include <cstdio>
#include <sstream>

namespace screen_compare {
namespace {

// The default colour is an empty string, a palette colour its number and an RGB colour #rrggbb, so
// the same shade reached in two ways counts as a difference.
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

// Bold red on the default background is {bf1g}; the default style is {fg}, as f and g are written
// even with no colour after them. Underline is only on or off here, since the parser of tmux's
// output keeps no kind of underline.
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
  // Starting from the default style leaves a plain row without marks. A red "a b" becomes
  // {f1g}a{fg} {f1g}b, because the space loses its foreground.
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

// Called with `i` on the 38 or 48, and leaves it on the last number used, so that the caller's i++
// reaches the next code: for 38;5;200 it moves from 0 to 2. With too few numbers the colour stays
// default and `i` does not move.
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

// Codes take effect in order on top of the style passed in, so 0;1;31 ends as bold red whatever
// came before. Codes without a branch change nothing. Bright colours land on 8 to 15: 93 gives 11.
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

// Combining marks, variation selectors, the zero-width joiner and skin tones are added to the
// glyph before them instead of starting one.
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
      // Sequences other than `m` are skipped, and one cut off by the end of the line ends the
      // loop.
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
        // The last number has no separator after it. With no number at all this adds a 0, so a
        // bare CSI m is a reset.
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
    // The right half of a wide character: tmux prints the character once, so it must give one
    // glyph here too.
    if (c.width == 0)
      continue;
    std::string g;
    for (int i = 0; i < vt::MAX_CHARS_PER_CELL && c.chars[i] != 0; i++) base::append_utf8(g, c.chars[i]);
    glyphs.push_back({g.empty() ? " " : g, c.style});
  }
  return styled_form(glyphs);
}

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

// A final line feed opens no extra line, but empty lines in between count, which keeps the index
// equal to the screen row.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

std::string sh_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

Screen our_screen(const vt::Terminal &t) {
  Screen s;
  for (int row = 0; row < t.rows; row++) {
    s.text.push_back(vt::row_text(t, row));
    s.styled.push_back(our_styled(t, row));
  }
  return s;
}

Tmux::Tmux(const std::string &name, const std::string &command, int cols, int rows) {
  // A server of its own: one just told to end may still hold a shared socket.
  server = "-L orvex-vt-" + std::to_string(getpid()) + "-" + name + " -f /dev/null";
  // Both commands go in one call with the option first, so that the pane is created with that
  // terminal type. The name inside `server` is not quoted for the shell and must hold no spaces or
  // special characters.
  tmux("set -g default-terminal xterm-256color \\; new-session -d -s s -x " + std::to_string(cols) + " -y " +
       std::to_string(rows) + " " + sh_quoted(command));
}

Tmux::~Tmux() { tmux("kill-server"); }

std::string Tmux::tmux(const std::string &arguments) const { return run("tmux " + server + " " + arguments + " 2>&1"); }

void Tmux::send(std::string_view bytes) const {
  if (bytes.empty())
    return;
  std::string hex;
  // The byte has to be unsigned: a negative char such as 0xE6 would print as ffffffe6.
  for (unsigned char c : bytes) {
    char b[4];
    snprintf(b, sizeof b, " %02x", c);
    hex += b;
  }
  tmux("send-keys -t s -H" + hex);
}

Screen Tmux::capture() const {
  Screen s;
  // Text and styles come from two separate calls, so the program must have stopped drawing, or
  // they show different moments.
  s.text = lines_of(tmux("capture-pane -p -t s"));
  vt::Style style;  // tmux prints only changes of style, also from one row to the next
  for (const std::string &line : lines_of(tmux("capture-pane -p -e -t s")))
    s.styled.push_back(tmux_styled(line, style));
  return s;
}

std::vector<std::string> differences(const Screen &ours, const Screen &theirs, bool styles) {
  std::vector<std::string> out;
  const size_t rows = std::max(ours.text.size(), theirs.text.size());
  for (size_t row = 0; row < rows; row++) {
    const std::string a = row < ours.text.size() ? ours.text[row] : "<none>";
    const std::string b = row < theirs.text.size() ? theirs.text[row] : "<none>";
    if (a != b) {
      out.push_back("row " + std::to_string(row) + " text:\n  ours: " + a + "\n  tmux: " + b);
      // The styled form holds the text as well, so comparing it would report the same row twice.
      continue;
    }
    if (!styles)
      continue;
    const std::string sa = row < ours.styled.size() ? ours.styled[row] : "";
    const std::string sb = row < theirs.styled.size() ? theirs.styled[row] : "";
    if (sa != sb)
      out.push_back("row " + std::to_string(row) + " styles:\n  ours: " + sa + "\n  tmux: " + sb);
  }
  return out;
}

}
