// The emulator's screen against libvterm's own screen layer, the model it must behave as: the same
// bytes (random runs of text, wide and combining characters, erases, insertions, scrolls in regions
// and margins, protected cells, double-width lines, DECSCNM, the alternate screen, resets and
// resizes) give the same cells, the same scrollback lines and the same damage, moves and cursor
// calls in the same order.
#include "vt/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

std::string cell_text(const vt::Cell &c) {
  std::string out = "[";
  for (int i = 0; i < vt::MAX_CHARS_PER_CELL && c.chars[i]; i++) out += std::to_string(c.chars[i]) + ",";
  const vt::Style &s = c.style;
  out += " w" + std::to_string(c.width) + (s.bold ? " b" : "") + (s.italic ? " i" : "") + (s.blink ? " k" : "") +
         (s.reverse ? " r" : "") + (s.strike ? " s" : "") + " u" + std::to_string(s.underline);
  for (const vt::Color *col : {&s.fg, &s.bg})
    out += " c" + std::to_string(int(col->kind)) + "." + std::to_string(col->index) + "." + std::to_string(col->r) +
           "." + std::to_string(col->g) + "." + std::to_string(col->b);
  return out + "]";
}

vt::Cell cell_of(const VTermScreenCell &vc) {
  vt::Cell c;
  if (vc.chars[0] == uint32_t(-1)) {
    c.width = 0;
  } else {
    for (int i = 0; i < vt::MAX_CHARS_PER_CELL && vc.chars[i]; i++) c.chars[i] = vc.chars[i];
    c.width = vc.width == 2 ? 2 : 1;
  }
  c.style.bold = vc.attrs.bold;
  c.style.italic = vc.attrs.italic;
  c.style.blink = vc.attrs.blink;
  c.style.reverse = vc.attrs.reverse;
  c.style.strike = vc.attrs.strike;
  c.style.underline = uint8_t(vc.attrs.underline);
  c.style.fg = vt::color_of(vc.fg, false);
  c.style.bg = vt::color_of(vc.bg, true);
  return c;
}

std::string rect_text(VTermRect r) {
  return std::to_string(r.start_row) + "," + std::to_string(r.end_row) + "," + std::to_string(r.start_col) + "," +
         std::to_string(r.end_col);
}

// What each side heard, and its scrollback.
struct Side {
  std::string log;
  std::vector<std::vector<vt::Cell>> scrollback;
};

void log_damage(Side &s, VTermRect r) { s.log += "damage(" + rect_text(r) + ")"; }
void log_move(Side &s, VTermRect d, VTermRect r) { s.log += "move(" + rect_text(d) + "<-" + rect_text(r) + ")"; }
void log_cursor(Side &s, VTermPos p, VTermPos o, int visible) {
  s.log += "cursor(" + std::to_string(p.row) + "," + std::to_string(p.col) + "<-" + std::to_string(o.row) + "," +
           std::to_string(o.col) + "," + std::to_string(visible) + ")";
}
void log_prop(Side &s, VTermProp prop, VTermValue *v) {
  s.log += "prop(" + std::to_string(int(prop));
  if (prop != VTERM_PROP_TITLE && prop != VTERM_PROP_ICONNAME)
    s.log += "," + std::to_string(v->number);
  s.log += ")";
}
void log_line(Side &s, const std::vector<vt::Cell> &line) {
  s.log += "push(";
  for (const vt::Cell &c : line) s.log += cell_text(c);
  s.log += ")";
  s.scrollback.push_back(line);
}

// The newest line of the scrollback at the screen's width, as the emulator gives it back (without
// the left half of a wide character whose right half would lie past the edge).
bool pop_line(Side &s, int cols, std::vector<vt::Cell> &line) {
  if (s.scrollback.empty())
    return false;
  line = std::move(s.scrollback.back());
  s.scrollback.pop_back();
  s.log += "pop";
  line.resize(size_t(cols));
  if (cols > 0 && line[size_t(cols - 1)].width == 2)
    line[size_t(cols - 1)] = vt::Cell{};
  return true;
}

// libvterm's screen, as the emulator used it.
struct Model {
  Side side;
  VTerm *vt = vterm_new(24, 80);
  VTermScreen *screen = nullptr;
  static Side &side_of(void *u) { return static_cast<Model *>(u)->side; }
  static VTermColor vterm_of(const Model &m, const vt::Color &c, bool background) {
    VTermColor out, fg, bg;
    vterm_state_get_default_colors(vterm_obtain_state(m.vt), &fg, &bg);
    if (c.kind == vt::Color::Default)
      return background ? bg : fg;
    if (c.kind == vt::Color::Indexed)
      vterm_color_indexed(&out, c.index);
    else
      vterm_color_rgb(&out, c.r, c.g, c.b);
    return out;
  }
  Model() {
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, [](const char *, size_t, void *) {}, nullptr);
    screen = vterm_obtain_screen(vt);
    static const VTermScreenCallbacks callbacks = {
        [](VTermRect r, void *u) { return log_damage(side_of(u), r), 1; },
        [](VTermRect d, VTermRect r, void *u) { return log_move(side_of(u), d, r), 1; },
        [](VTermPos p, VTermPos o, int v, void *u) { return log_cursor(side_of(u), p, o, v), 1; },
        [](VTermProp p, VTermValue *v, void *u) { return log_prop(side_of(u), p, v), 1; },
        [](void *u) { return side_of(u).log += "bell", 1; },
        nullptr,
        [](int cols, const VTermScreenCell *cells, void *u) {
          std::vector<vt::Cell> line;
          for (int c = 0; c < cols; c++) line.push_back(cell_of(cells[c]));
          return log_line(side_of(u), line), 1;
        },
        [](int cols, VTermScreenCell *cells, void *u) {
          const Model &m = *static_cast<Model *>(u);
          std::vector<vt::Cell> line;
          if (!pop_line(side_of(u), cols, line))
            return 0;
          for (int c = 0; c < cols; c++) {
            const vt::Cell &in = line[size_t(c)];
            VTermScreenCell &out = cells[c];
            out = VTermScreenCell{};
            if (in.width == 0) {
              out.chars[0] = uint32_t(-1);
              out.width = 1;
            } else {
              for (int i = 0; i < vt::MAX_CHARS_PER_CELL; i++) out.chars[i] = in.chars[i];
              out.width = char(in.width);
            }
            out.attrs.bold = in.style.bold;
            out.attrs.italic = in.style.italic;
            out.attrs.blink = in.style.blink;
            out.attrs.reverse = in.style.reverse;
            out.attrs.strike = in.style.strike;
            out.attrs.underline = in.style.underline & 3;
            out.fg = vterm_of(m, in.style.fg, false);
            out.bg = vterm_of(m, in.style.bg, true);
          }
          return 1;
        }};
    vterm_screen_set_callbacks(screen, &callbacks, this);
    vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_CELL);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
  }
  ~Model() { vterm_free(vt); }
  vt::Cell cell(int row, int col) const {
    VTermScreenCell vc{};
    vterm_screen_get_cell(screen, VTermPos{row, col}, &vc);
    return cell_of(vc);
  }
};

// The emulator's screen on libvterm's state.
struct Ours {
  Side side;
  VTerm *vt = vterm_new(24, 80);
  vt::Screen screen;
  Ours() {
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, [](const char *, size_t, void *) {}, nullptr);
    static const vt::Screen_Callbacks callbacks = {
        [](VTermRect r, void *u) { return log_damage(static_cast<Ours *>(u)->side, r), 1; },
        [](VTermRect d, VTermRect r, void *u) { return log_move(static_cast<Ours *>(u)->side, d, r), 1; },
        [](VTermPos p, VTermPos o, int v, void *u) { return log_cursor(static_cast<Ours *>(u)->side, p, o, v), 1; },
        [](VTermProp p, VTermValue *v, void *u) { return log_prop(static_cast<Ours *>(u)->side, p, v), 1; },
        [](void *u) { return static_cast<Ours *>(u)->side.log += "bell", 1; },
        [](int row, void *u) {
          Ours &o = *static_cast<Ours *>(u);
          std::vector<vt::Cell> line(size_t(o.screen.cols));
          vt::screen_read_row(o.screen, row, line.data(), o.screen.cols);
          log_line(o.side, line);
        },
        [](vt::Cell *cells, int cols, void *u) {
          std::vector<vt::Cell> line;
          if (!pop_line(static_cast<Ours *>(u)->side, cols, line))
            return false;
          std::copy(line.begin(), line.end(), cells);
          return true;
        }};
    vt::screen_attach(screen, vt, &callbacks, this);
    vterm_state_reset(vterm_obtain_state(vt), 1);
  }
  ~Ours() { vterm_free(vt); }
  vt::Cell cell(int row, int col) const {
    vt::Cell c;
    vt::screen_read_cell(screen, row, col, c);
    return c;
  }
};

// Fragments the runs are made of.
const std::vector<std::string> FRAGMENTS = {
    "abc", "hello world ", "\xe6\x97\xa5\xe6\x9c\xac", "e\xcc\x81", "x\xcc\x81\xcc\x82\xcc\x83\xcc\x84\xcc\x85\xcc\x86",
    "\r\n", "\n", "\r", "\t", "\b", "\x07",
    std::string(150, 'w'), "\xef\xbc\xa1\xef\xbc\xa2\xef\xbc\xa3\xef\xbc\xa4",
    "\x1b[H", "\x1b[5;10H", "\x1b[50;1H", "\x1b[1;200H", "\x1b[20G", "\x1b[10d", "\x1b[E", "\x1b[F", "\x1b[3A",
    "\x1b[2J", "\x1b[J", "\x1b[1J", "\x1b[K", "\x1b[1K", "\x1b[2K",
    "\x1b[3L", "\x1b[2M", "\x1b[4@", "\x1b[3P", "\x1b[5X", "\x1b[2S", "\x1b[3T", "\x1b[99S", "\x1b[99T",
    "\x1b[5;15r", "\x1b[1;10r", "\x1b[r", "\x1b[?69h\x1b[5;30s", "\x1b[?69h\x1b[1;20s", "\x1b[?69l",
    "\x1b[1\"q", "\x1b[0\"q", "\x1b[?J", "\x1b[?1J", "\x1b[?K", "\x1b[?2K",
    "\x1b#3", "\x1b#4", "\x1b#5", "\x1b#6",
    "\x1b[1;4;7;9;31;42m", "\x1b[3;5;21m", "\x1b[4:3m", "\x1b[38;5;200m", "\x1b[48;2;1;2;3m", "\x1b[38;2;9;8;7m",
    "\x1b[0m", "\x1b[27m", "\x1b[44m",
    "\x1b[?5h", "\x1b[?5l", "\x1b[?1049h", "\x1b[?1049l", "\x1b[?47h", "\x1b[?47l", "\x1b[?1047h", "\x1b[?1047l",
    "\x1b" "c", "\x1b" "D", "\x1bM", "\x1b" "E", "\x1b" "7", "\x1b" "8", "\x1b[?7l", "\x1b[?7h", "\x1b[4h", "\x1b[4l",
    "\x1b[?6h", "\x1b[?6l", "x\x1b[3b", "\x1b[?25l", "\x1b[?25h", "\x1b[6 q", "\x1b]2;title\x07", "\x1b[2;5;7;9$x",
};

bool same(const vt::Cell &x, const vt::Cell &y) {
  return std::equal(x.chars, x.chars + vt::MAX_CHARS_PER_CELL, y.chars) && x.width == y.width && x.style == y.style;
}

std::string compare(const Model &a, const Ours &b) {
  int rows = 0, cols = 0, brows = 0, bcols = 0;
  vterm_get_size(a.vt, &rows, &cols);
  vterm_get_size(b.vt, &brows, &bcols);
  if (rows != brows || cols != bcols || rows != b.screen.rows || cols != b.screen.cols)
    return "sizes differ";
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++) {
      const vt::Cell x = a.cell(r, c), y = b.cell(r, c);
      if (!same(x, y))
        return "cell " + std::to_string(r) + "," + std::to_string(c) + ": libvterm " + cell_text(x) + " ours " +
               cell_text(y);
    }
  VTermPos pa, pb;
  vterm_state_get_cursorpos(vterm_obtain_state(a.vt), &pa);
  vterm_state_get_cursorpos(vterm_obtain_state(b.vt), &pb);
  if (pa.row != pb.row || pa.col != pb.col)
    return "cursors differ";
  if (a.side.log != b.side.log) {
    size_t at = 0;
    while (at < a.side.log.size() && at < b.side.log.size() && a.side.log[at] == b.side.log[at]) at++;
    const size_t from = at > 200 ? at - 200 : 0;
    return "calls differ after: " + a.side.log.substr(from, at - from) + "\n libvterm: " + a.side.log.substr(at, 200) +
           "\n ours: " + b.side.log.substr(at, 200);
  }
  return "";
}

TEST(ScreenModel, RandomRunsMatchLibvtermsScreen) {
  size_t pushed = 0;
  for (uint32_t seed = 1; seed <= 60; seed++) {
    std::mt19937 rng(seed);
    Model a;
    Ours b;
    std::string fed;
    for (int step = 0; step < 300; step++) {
      if (rng() % 40 == 0) {
        const int rows = 2 + int(rng() % 30), cols = 3 + int(rng() % 100);
        vterm_set_size(a.vt, rows, cols);
        vterm_set_size(b.vt, rows, cols);
        // libvterm keeps the margins and the saved cursor of the old size, and its own screen
        // writes past its rows on them: both are set again inside the new size.
        const std::string again = "\x1b[r\x1b[?69l\x1b[?6l\x1b[H\x1b" "7";
        vterm_input_write(a.vt, again.data(), again.size());
        vterm_input_write(b.vt, again.data(), again.size());
        fed += "<resize " + std::to_string(rows) + "x" + std::to_string(cols) + ">";
      } else {
        const std::string &f = FRAGMENTS[rng() % FRAGMENTS.size()];
        vterm_input_write(a.vt, f.data(), f.size());
        vterm_input_write(b.vt, f.data(), f.size());
        fed += f;
      }
      const std::string diff = compare(a, b);
      ASSERT_EQ(diff, "") << "seed " << seed << " step " << step << " after " << testing::PrintToString(fed);
      pushed += a.side.scrollback.size();
      a.side.log.clear();
      b.side.log.clear();
    }
  }
  EXPECT_GT(pushed, 0u) << "the runs scrolled nothing into the scrollback";
}

// A flood of lines at the bottom of a full screen: each line leaves for the scrollback whole, in
// order, and the screen shows the last lines.
TEST(ScreenModel, FloodOfLinesMatchesLibvtermsScreen) {
  Model a;
  Ours b;
  vterm_set_size(a.vt, 50, 200);
  vterm_set_size(b.vt, 50, 200);
  std::string bytes;
  for (int i = 0; i < 1000; i++) bytes += "\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\r\n";
  vterm_input_write(a.vt, bytes.data(), bytes.size());
  vterm_input_write(b.vt, bytes.data(), bytes.size());
  EXPECT_EQ(compare(a, b), "");
  EXPECT_EQ(b.side.scrollback.size(), 1000u - 49u);
}

}
