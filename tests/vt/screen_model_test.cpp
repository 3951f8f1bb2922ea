// The emulator's screen against libvterm's own screen layer, the model it must behave as: the same
// bytes (random runs of text, wide and combining characters, erases, insertions, scrolls in regions
// and margins, protected cells, double-width lines, DECSCNM, the alternate screen, resets and
// resizes) give the same cells, the same scrollback lines and the same damage, moves and cursor
// calls in the same order.
#include "vt/screen.h"
#include "vt/terminal.h"
#include "vt/terminal_impl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The characters, width, flags and colours of a cell as text, for the call log and for failure
// messages. The link is left out, as libvterm's cells have none. The underline is a number, which
// keeps its kinds apart.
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

// libvterm marks the right half of a wide character with -1 as its first character; here that is a
// cell of width 0 without characters. The Model's pop callback does the reverse when a line goes
// back to the screen.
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
  // The calls as text, in the order they came. The random test empties it after each step, so a
  // mismatch belongs to the step just done.
  std::string log;
  // Oldest line first, each at the width the screen had when the line left it. Pops take lines
  // from the back.
  std::vector<std::vector<vt::Cell>> scrollback;
  // Lines come back as the emulator's scrollback gives them: a space as an empty cell, no
  // trailing blanks.
  bool packed = false;
};

void log_damage(Side &s, VTermRect r) { s.log += "damage(" + rect_text(r) + ")"; }
void log_move(Side &s, VTermRect d, VTermRect r) { s.log += "move(" + rect_text(d) + "<-" + rect_text(r) + ")"; }
void log_cursor(Side &s, VTermPos p, VTermPos o, int visible) {
  s.log += "cursor(" + std::to_string(p.row) + "," + std::to_string(p.col) + "<-" + std::to_string(o.row) + "," +
           std::to_string(o.col) + "," + std::to_string(visible) + ")";
}
void log_prop(Side &s, VTermProp prop, VTermValue *v) {
  s.log += "prop(" + std::to_string(int(prop));
  // Titles and icon names carry text in the value's union, not a number, so only the property
  // itself is logged for them.
  if (prop != VTERM_PROP_TITLE && prop != VTERM_PROP_ICONNAME)
    s.log += "," + std::to_string(v->number);
  s.log += ")";
}
// Logs the push with all its cells and keeps the line for a later pop, so a wrong cell shows at
// once even if the line never comes back to the screen.
void log_line(Side &s, const std::vector<vt::Cell> &line) {
  s.log += "push(";
  for (const vt::Cell &c : line) s.log += cell_text(c);
  s.log += ")";
  s.scrollback.push_back(line);
}

// The newest line of the scrollback at the screen's width, as the emulator gives it back (without
// the left half of a wide character whose right half would lie past the edge).
bool pop_line(Side &s, int cols, std::vector<vt::Cell> &line) {
  // Nothing is logged when there is no line to give: a pop in the log means that a line was handed
  // over.
  if (s.scrollback.empty())
    return false;
  line = std::move(s.scrollback.back());
  s.scrollback.pop_back();
  s.log += "pop";
  if (s.packed) {
    size_t used = line.size();
    // A background colour, reverse, underline or strike makes a space visible and keeps it. The
    // foreground, bold, italic and blinking show nothing on it and do not count.
    auto blank = [](const vt::Cell &c) {
      return (c.chars[0] == 0 || c.chars[0] == ' ') && c.width == 1 && c.style.bg.kind == vt::Color::Default &&
             !c.style.reverse && c.style.underline == 0 && !c.style.strike;
    };
    while (used > 0 && blank(line[used - 1])) used--;
    // The blanks cut here return as default cells from the resize below, without the foreground or
    // weight they had.
    line.resize(used);
    for (vt::Cell &c : line)
      if (c.chars[0] == ' ')
        c.chars[0] = 0;
  }
  // Fits the line to the present width: 80 cells popped at 100 columns get 20 empty ones, and at
  // 50 columns they lose the last 30.
  line.resize(size_t(cols));
  if (cols > 0 && line[size_t(cols - 1)].width == 2)
    line[size_t(cols - 1)] = vt::Cell{};
  return true;
}

// libvterm's screen, as the emulator used it.
struct Model {
  Side side;
  // Both sides start at 24 by 80, so that the calls logged while they are set up match too.
  VTerm *vt = vterm_new(24, 80);
  VTermScreen *screen = nullptr;
  // `u` is the address given with the callbacks, so a Model must not move after its construction.
  static Side &side_of(void *u) { return static_cast<Model *>(u)->side; }
  static VTermColor vterm_of(const Model &m, const vt::Color &c, bool background) {
    VTermColor out, fg, bg;
    // A default colour goes back as the state's own default for text or background, not as a fixed
    // number.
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
    // Answers to queries are dropped, as only the screen is compared.
    vterm_output_set_callback(
        vt, [](const char *, size_t, void *) {}, nullptr);
    screen = vterm_obtain_screen(vt);
    // The positions follow VTermScreenCallbacks, and the empty one is resize. The comma
    // expressions log the call and then return 1, which tells libvterm that it was handled; after
    // a 0, a move would be reported again as damage.
    static const VTermScreenCallbacks callbacks = {
        [](VTermRect r, void *u) { return log_damage(side_of(u), r), 1; },
        [](VTermRect d, VTermRect r, void *u) { return log_move(side_of(u), d, r), 1; },
        [](VTermPos p, VTermPos o, int v, void *u) { return log_cursor(side_of(u), p, o, v), 1; },
        [](VTermProp p, VTermValue *v, void *u) { return log_prop(side_of(u), p, v), 1; },
        [](void *u) { return side_of(u).log += "bell", 1; },
        nullptr,
        [](int cols, const VTermScreenCell *cells, void *u) {
          std::vector<vt::Cell> line;
          // The cells are copied, because the array belongs to libvterm and is not to be kept
          // after the call.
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
            // The reverse of cell_of: the right half of a wide character gets its -1 back, in a
            // cell that libvterm counts as one column wide.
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
    // Has each damage reported at once instead of merged with others, so that the rectangles and
    // their order can be compared with the other side's.
    vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_CELL);
    // Without this libvterm's screen has no second buffer, and the alternate screen sequences
    // would not switch to one.
    vterm_screen_enable_altscreen(screen, 1);
    // Comes after the callbacks are set, so that the calls made by the reset are logged; Ours
    // resets its state at the same point.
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
    vterm_output_set_callback(
        vt, [](const char *, size_t, void *) {}, nullptr);
    static const vt::Screen_Callbacks callbacks = {
        [](VTermRect r, void *u) { return log_damage(static_cast<Ours *>(u)->side, r), 1; },
        [](VTermRect d, VTermRect r, void *u) { return log_move(static_cast<Ours *>(u)->side, d, r), 1; },
        [](VTermPos p, VTermPos o, int v, void *u) { return log_cursor(static_cast<Ours *>(u)->side, p, o, v), 1; },
        [](VTermProp p, VTermValue *v, void *u) { return log_prop(static_cast<Ours *>(u)->side, p, v), 1; },
        [](void *u) { return static_cast<Ours *>(u)->side.log += "bell", 1; },
        [](int row, void *u) {
          Ours &o = *static_cast<Ours *>(u);
          // The callback names only the row, so the cells are read from the screen. This relies on
          // the row still holding the line while the call runs.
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
    // The screen has to be attached before the reset, or the calls the reset makes would be absent
    // from the log that is compared with the Model's.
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
    "abc",
    "hello world ",
    "\xe6\x97\xa5\xe6\x9c\xac",
    "e\xcc\x81",
    "x\xcc\x81\xcc\x82\xcc\x83\xcc\x84\xcc\x85\xcc\x86",
    "\r\n",
    "\n",
    "\r",
    "\t",
    "\b",
    "\x07",
    std::string(150, 'w'),
    "\xef\xbc\xa1\xef\xbc\xa2\xef\xbc\xa3\xef\xbc\xa4",
    "\x1b[H",
    "\x1b[5;10H",
    "\x1b[50;1H",
    "\x1b[1;200H",
    "\x1b[20G",
    "\x1b[10d",
    "\x1b[E",
    "\x1b[F",
    "\x1b[3A",
    "\x1b[2J",
    "\x1b[J",
    "\x1b[1J",
    "\x1b[K",
    "\x1b[1K",
    "\x1b[2K",
    "\x1b[3L",
    "\x1b[2M",
    "\x1b[4@",
    "\x1b[3P",
    "\x1b[5X",
    "\x1b[2S",
    "\x1b[3T",
    "\x1b[99S",
    "\x1b[99T",
    "\x1b[5;15r",
    "\x1b[1;10r",
    "\x1b[r",
    "\x1b[?69h\x1b[5;30s",
    "\x1b[?69h\x1b[1;20s",
    "\x1b[?69l",
    "\x1b[1\"q",
    "\x1b[0\"q",
    "\x1b[?J",
    "\x1b[?1J",
    "\x1b[?K",
    "\x1b[?2K",
    "\x1b#3",
    "\x1b#4",
    "\x1b#5",
    "\x1b#6",
    "\x1b[1;4;7;9;31;42m",
    "\x1b[3;5;21m",
    "\x1b[4:3m",
    "\x1b[38;5;200m",
    "\x1b[48;2;1;2;3m",
    "\x1b[38;2;9;8;7m",
    "\x1b[0m",
    "\x1b[27m",
    "\x1b[44m",
    "\x1b[?5h",
    "\x1b[?5l",
    "\x1b[?1049h",
    "\x1b[?1049l",
    "\x1b[?47h",
    "\x1b[?47l",
    "\x1b[?1047h",
    "\x1b[?1047l",
    "\x1b"
    "c",
    "\x1b"
    "D",
    "\x1bM",
    "\x1b"
    "E",
    "\x1b"
    "7",
    "\x1b"
    "8",
    "\x1b[?7l",
    "\x1b[?7h",
    "\x1b[4h",
    "\x1b[4l",
    "\x1b[?6h",
    "\x1b[?6l",
    "x\x1b[3b",
    "\x1b[?25l",
    "\x1b[?25h",
    "\x1b[6 q",
    "\x1b]2;title\x07",
    "\x1b[2;5;7;9$x",
};

// Looks at all character slots, unused ones too, so leftovers after the last character count as a
// difference. Links are not looked at; compare_history does that itself.
bool same(const vt::Cell &x, const vt::Cell &y) {
  return std::equal(x.chars, x.chars + vt::MAX_CHARS_PER_CELL, y.chars) && x.width == y.width && x.style == y.style;
}

// Gives the first difference found, or an empty string. Sizes come first because the loops index
// both screens by them. The calls come last, so a wrong cell is reported as a cell and not as a
// long piece of log.
std::string compare(const Model &a, const Ours &b) {
  int rows = 0, cols = 0, brows = 0, bcols = 0;
  vterm_get_size(a.vt, &rows, &cols);
  vterm_get_size(b.vt, &brows, &bcols);
  // The emulator's screen keeps rows and columns of its own, which have to follow the size of the
  // libvterm state below it.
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
    // Finds the first character that differs. When one log is the start of the other, `at` stops
    // at its end and substr gives an empty tail. Up to 200 characters on each side are shown, so
    // the excerpt may begin in the middle of a call.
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
    // The standard fixes the numbers of mt19937, and plain % is used instead of the library's
    // distributions, whose results differ between standard libraries. A seed and a step therefore
    // name the same run on each machine.
    std::mt19937 rng(seed);
    Model a;
    Ours b;
    std::string fed;
    for (int step = 0; step < 300; step++) {
      // About one step in 40 is a resize, seven or eight in a run, to between 2 and 31 rows and 3
      // and 102 columns.
      if (rng() % 40 == 0) {
        const int rows = 2 + int(rng() % 30), cols = 3 + int(rng() % 100);
        vterm_set_size(a.vt, rows, cols);
        vterm_set_size(b.vt, rows, cols);
        // libvterm keeps the margins and the saved cursor of the old size, and its own screen
        // writes past its rows on them: both are set again inside the new size.
        const std::string again =
            "\x1b[r\x1b[?69l\x1b[?6l\x1b[H\x1b"
            "7";
        vterm_input_write(a.vt, again.data(), again.size());
        vterm_input_write(b.vt, again.data(), again.size());
        fed += "<resize " + std::to_string(rows) + "x" + std::to_string(cols) + ">";
      } else {
        const std::string &f = FRAGMENTS[rng() % FRAGMENTS.size()];
        vterm_input_write(a.vt, f.data(), f.size());
        vterm_input_write(b.vt, f.data(), f.size());
        fed += f;
      }
      // Comparing after each step lets a failure name the fragment that caused it, before later
      // output can cover the difference.
      const std::string diff = compare(a, b);
      ASSERT_EQ(diff, "") << "seed " << seed << " step " << step << " after " << testing::PrintToString(fed);
      // Sums the lines held after each step, so it is no count of pushes. It only has to end above
      // zero, which proves that the scrollback was exercised.
      pushed += a.side.scrollback.size();
      // Only the logs are emptied. The scrollbacks must stay, as the screen pops lines from them
      // when it grows.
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
  // The last line feed leaves the cursor on an empty row, so the 50 rows show 49 lines and 951
  // have left.
  EXPECT_EQ(b.side.scrollback.size(), 1000u - 49u);
}

}

namespace {

// The whole emulator: the scanner in front of libvterm, which writes runs of plain text into the
// cells itself unless `direct` is off (libvterm then prints every character).
std::unique_ptr<vt::Terminal> terminal_of(int rows, int cols, bool direct = true) {
  auto t = vt::create();
  // vt::resize takes the columns before the rows, the reverse of this function and of
  // vterm_set_size.
  vt::resize(*t, uint16_t(cols), uint16_t(rows), 8, 16);
  // Set before the first write, so that no text of the run takes the other path.
  t->impl->direct_text = direct;
  return t;
}

// The characters of a line, a space for an empty cell, without the trailing spaces (a scrollback
// line keeps no trailing blanks).
std::string text_of(const std::vector<vt::Cell> &cells) {
  std::string out;
  size_t used = 0;
  for (const vt::Cell &c : cells) {
    // A blank is written as _ so that gaps keep their width: "a b" gives 97,_,98, and a row of
    // blanks gives an empty string. The right half of a wide character holds no character and
    // counts as a blank too.
    if (c.chars[0] == 0 || c.chars[0] == ' ') {
      out += "_,";
      continue;
    }
    for (int i = 0; i < vt::MAX_CHARS_PER_CELL && c.chars[i]; i++) out += std::to_string(c.chars[i]) + ",";
    used = out.size();
  }
  return out.substr(0, used);
}

// The emulator's screen and scrollback against libvterm's screen fed the same bytes: cells,
// cursor and the text of the lines that left the screen.
std::string compare_terminal(const Model &a, const vt::Terminal &t) {
  int rows = 0, cols = 0;
  vterm_get_size(a.vt, &rows, &cols);
  if (rows != t.rows || cols != t.cols)
    return "sizes differ";
  std::vector<vt::Cell> cells;
  for (int r = 0; r < rows; r++) {
    vt::row_cells(t, r, cells);
    for (int c = 0; c < cols; c++)
      if (!same(a.cell(r, c), cells[size_t(c)]))
        return "cell " + std::to_string(r) + "," + std::to_string(c) + ": libvterm " + cell_text(a.cell(r, c)) +
               " ours " + cell_text(cells[size_t(c)]);
  }
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(a.vt), &pos);
  const vt::Cursor cursor = vt::cursor(t);
  if (pos.row != cursor.row || pos.col != cursor.col)
    return "cursor: libvterm " + std::to_string(pos.row) + "," + std::to_string(pos.col) + " ours " +
           std::to_string(cursor.row) + "," + std::to_string(cursor.col);
  // The counts must agree before the loop below can pair the lines by index.
  if (vt::scrollback_size(t) != a.side.scrollback.size())
    return "scrollback: libvterm " + std::to_string(a.side.scrollback.size()) + " lines, ours " +
           std::to_string(vt::scrollback_size(t));
  for (size_t i = 0; i < a.side.scrollback.size(); i++) {
    // History rows keep numbers of their own. The oldest line still held is first_history_row, so
    // index i of the model's scrollback lies i rows after it.
    vt::history_row_cells(t, vt::first_history_row(t) + int64_t(i), cells);
    std::vector<vt::Cell> theirs = a.side.scrollback[i];
    // The model keeps a line at the width it had when it left, so a copy is brought to the present
    // width first: at 20 columns, a line pushed at 80 keeps its first 20 cells. Only the text is
    // compared, as trailing blanks lose their style in the emulator's scrollback.
    theirs.resize(size_t(cols));
    if (text_of(cells) != text_of(theirs))
      return "scrollback line " + std::to_string(i) + ": libvterm " + text_of(theirs) + " ours " + text_of(cells);
  }
  return "";
}

// Two emulators' whole history: cells with their links and the soft-wrap flag of each row.
std::string compare_history(const vt::Terminal &x, const vt::Terminal &y) {
  // history_rows is used as the number after the last row, not as a count from the first, so both
  // ends must agree before rows can be paired.
  if (vt::history_rows(x) != vt::history_rows(y) || vt::first_history_row(x) != vt::first_history_row(y))
    return "histories differ in length";
  std::vector<vt::Cell> a, b;
  for (int64_t row = vt::first_history_row(x); row < vt::history_rows(x); row++) {
    vt::history_row_cells(x, row, a);
    vt::history_row_cells(y, row, b);
    // libvterm's screen side of the tests records no wrap flags, so these can only be checked
    // between two emulators.
    if (vt::history_row_wrapped(x, row) != vt::history_row_wrapped(y, row))
      return "row " + std::to_string(row) + ": wrap flags differ";
    for (size_t c = 0; c < a.size() && c < b.size(); c++)
      if (!same(a[c], b[c]) || a[c].link != b[c].link)
        return "row " + std::to_string(row) + " col " + std::to_string(c) + ": " + cell_text(a[c]) + " link " +
               std::to_string(a[c].link) + " against " + cell_text(b[c]) + " link " + std::to_string(b[c].link);
  }
  return "";
}

struct Text_Case {
  const char *name;
  int rows, cols;
  // Each string is a write of its own. The place of the cut matters: a pending wrap or half of a
  // UTF-8 character has to survive until the next write.
  std::vector<std::string> writes;
  // What libvterm's own screen is given instead, when it reads the writes otherwise than a
  // terminal does (it applies only the first mode of a list).
  std::string for_libvterm = {};
};

std::string lines(int count) {
  std::string out;
  for (int i = 0; i < count; i++) out += "line " + std::to_string(i) + " of the flood\r\n";
  return out;
}

// The screens are small so that short runs reach an edge: in the first case 36 characters on 20
// columns fill one row and 16 cells of the next. Literals are broken after \x1b where the next
// letter or digit would be read as part of the hex number.
const Text_Case TEXT_CASES[] = {
    {"a run on past the last column", 5, 20, {"abcdefghijklmnopqrstuvwxyz0123456789"}},
    {"a run filling the row to its last column, then a line feed", 5, 20, {"abcdefghijklmnopqrst\r\nthe next line"}},
    {"a run ending in the last column, more text in the next write", 5, 20, {"abcdefghijklmnopqrst", "uvwxyz0123"}},
    {"a run ending in the last column, a wide character next", 5, 20, {"abcdefghijklmnopqrst", "\xe6\x97\xa5xyz"}},
    {"a wrap pending over a line feed on the bottom row", 3, 10, {"\x1b[3;1H0123456789\nabcdefghijkl"}},
    {"a wrap pending, then the cursor moved", 3, 10, {"0123456789\x1b[1;3Habcdefghij"}},
    {"a run wrapping on the bottom row scrolls", 3, 10, {"\x1b[3;1H", "0123456789abcdefghijklmnop"}},
    {"combining characters right after a run", 5, 20, {"hello worlde\xcc\x81\xcc\x82 and more"}},
    {"a combining character at the start of the next write", 5, 20, {"hello world", "\xcc\x81 and more text"}},
    {"a wide character between runs", 5, 20, {"abcdefgh\xe6\x97\xa5\xe6\x9c\xacijklmnopqrstuvwxyz"}},
    {"a run after text that is not ASCII", 5, 20, {"\xc3\xa9\xc3\xa9 abcdefghijklmnop"}},
    {"UTF-8 split across writes inside a run", 5, 20, {"abcdefghij\xe2\x82", "\xac klmnopqrstuvw"}},
    {"UTF-8 cut short before a run in the next write", 5, 20, {"abc\xe2\x82", "defghijklmnop\xac qrstuvwxyz"}},
    {"UTF-8 cut short, a run, the rest in a third write", 5, 20, {"\xe2\x82", "abcdefghijkl", "\xac more text"}},
    {"insert mode shifts the row for each character", 5, 20, {"0123456789abcdefghij\r", "\x1b[4hABCDEFGHIJ\x1b[4l"}},
    {"insert mode set in the same write as the run", 5, 20, {"0123456789abcdefghij\r\x1b[4hABCDEFGHIJKLM"}},
    {"a scroll region: runs wrap at its bottom", 6, 12, {"\x1b[2;4r\x1b[4;1H", "aaaaaaaaaaaabbbbbbbbbbbbcccccccccccc"}},
    {"left and right margins", 5, 20, {"\x1b[?69h\x1b[5;15s\x1b[1;1H", "abcdefghijklmnopqrstuvwxyz", "\x1b[?69l"}},
    {"the pen changing mid-run", 5, 20, {"abcdefgh\x1b[1;31mijklmnop\x1b[44mqrstuvwxyz\x1b[0mABCDEFGHIJ"}},
    {"a run over a row erased in another pen", 5, 20, {"0123456789abcdefghij\r\x1b[5C\x1b[44m\x1b[K\x1b[0mABCDEFGHIJ"}},
    {"a run over a wide character", 5, 20, {"\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\r\x1b[1Cabcdefgh"}},
    {"line drawing in G0", 5, 20, {"\x1b(0lqqqqqqqqqqqqk\x1b(B plain again"}},
    {"line drawing in G0 after letters it leaves alone", 5, 20, {"\x1b(0ABCDEFGHqqqqqqqqk\x1b(BABCDEFGHqqqqqqqq"}},
    {"line drawing in G1 shifted in and out", 5, 20, {"\x1b)0\016ABCDEFGHqqqqqqqqk\017ABCDEFGHqqqqqqqq"}},
    {"the UK set", 5, 30, {"\x1b(Aabcdefgh#### pounds\x1b(Babcdefgh#### hashes"}},
    {"a set libvterm does not know keeps the one before", 5, 20, {"\x1b(0\x1b(ZABCDEFGHqqqqqqqqk"}},
    {"a 96-character set", 5, 20, {"\x1b-A\016ABCDEFGHqqqqqqqqk\x0f"}},
    {"a locking shift to G2", 5, 20, {"\x1b*0\x1bnABCDEFGHqqqqqqqk\017ABCDEFGHqqqqqqqq"}},
    {"a locking shift to G3", 5, 20, {"\x1b+0\x1boABCDEFGHqqqqqqqk\017ABCDEFGHqqqqqqqq"}},
    {"a single shift", 5, 20, {"\x1b*0\x1bNlqqqqqqqqqqq\x1bNABCDEFGHqqqqqqqq"}},
    {"origin mode, a cursor restored outside the region",
     10,
     20,
     {"\x1b[8;1H\x1b"
      "7\x1b[2;5r\x1b[?6h\x1b"
      "8abcdefghijklmnop"}},
    {"origin mode with margins", 5, 20, {"\x1b[?69h\x1b[3;10s\x1b[?6h", "abcdefghijklmnopqrstuvwxyz"}},
    {"origin mode set first in a list",
     10,
     20,
     {"\x1b[8;1H\x1b"
      "7\x1b[2;5r\x1b[?6;1h\x1b"
      "8abcdefghijkl"}},
    {"origin mode set with a subparameter",
     10,
     20,
     {"\x1b[8;1H\x1b"
      "7\x1b[2;5r\x1b[?06:1h\x1b"
      "8abcdefghijkl"}},
    {"origin mode reset",
     10,
     20,
     {"\x1b[2;5r\x1b[?6h\x1b[?6l\x1b[8;1H\x1b"
      "7\x1b"
      "8abcdefghijklmnop"}},
    {"origin mode reset later in a list",
     10,
     20,
     {"\x1b[8;1H\x1b"
      "7\x1b[2;5r\x1b[?6h\x1b[?1;6l\x1b"
      "8abcdefghijklmnop"},
     "\x1b[8;1H\x1b"
     "7\x1b[2;5r\x1b[?6h\x1b[?1l\x1b[?6l\x1b"
     "8abcdefghijklmnop"},
    {"origin mode set later in a list",
     10,
     20,
     {"\x1b[8;1H\x1b"
      "7\x1b[2;5r\x1b[?1;6h\x1b"
      "8abcdefghijkl"},
     "\x1b[8;1H\x1b"
     "7\x1b[2;5r\x1b[?1h\x1b[?6h\x1b"
     "8abcdefghijkl"},
    {"protected text survives a selective erase", 5, 20, {"\x1b[1\"qabcdefghijklmnop\x1b[0\"qqrst\r\x1b[?2K"}},
    {"a row of double width", 5, 20, {"\x1b#6abcdefghijklmnopqrstuvwxyz"}},
    {"autowrap off", 5, 20, {"\x1b[?7labcdefghijklmnopqrstuvwxyz\x1b[?7h"}},
    {"autowrap off, then on in the last column", 5, 20, {"\x1b[?7labcdefghijklmnopqrstuvwxyz\x1b[?7habcdefghijkl"}},
    {"a screen two columns wide", 4, 2, {"abcdefghijklmnop"}},
    {"a screen three columns wide", 4, 3, {"abcdefghijklmnop"}},
    {"a repeat after a run", 5, 20, {"abcdefghij\x1b[5b"}},
    {"the alternate screen", 5, 20, {"\x1b[?1049habcdefghijklmnopqrstuvwxyz\x1b[?1049l", "the main screen's text"}},
    {"a reverse screen", 5, 20, {"\x1b[?5habcdefghijklmnop\x1b[?5l"}},
    {"a link over a run", 5, 20, {"\x1b]8;;http://example.com/\x1b\\abcdefghijklmnopqrstuvwxyz\x1b]8;;\x1b\\ after"}},
    {"backspaces and tabs between runs", 5, 30, {"abcdefghij\b\bXYZWVUTSRQ\tabcdefghij"}},
    {"a reset after line drawing",
     5,
     20,
     {"\x1b(0\x1b"
      "cabcdefghijklmnop"}},
    {"a flood of lines into the scrollback", 5, 20, {lines(40)}},
};

}

// Runs of plain text written into the cells directly give what libvterm's own screen shows for
// the same bytes (in one write: libvterm prints no character cut between two), and the same rows,
// links, soft wraps and cursor as libvterm printing each character.
TEST(ScreenModel, TextRunsMatchLibvtermsScreen) {
  for (const Text_Case &c : TEXT_CASES) {
    SCOPED_TRACE(c.name);
    Model a;
    vterm_set_size(a.vt, c.rows, c.cols);
    // `ours` writes runs of text into the cells itself, `slow` has libvterm print each character.
    // A difference between these two points to the direct path; one that both show against the
    // Model points to what they share.
    auto ours = terminal_of(c.rows, c.cols), slow = terminal_of(c.rows, c.cols, false);
    std::string whole;
    for (const std::string &w : c.writes) {
      whole += w;
      vt::write(*ours, w);
      vt::write(*slow, w);
    }
    // A replacement stands for all the writes of the case together, not for one of them.
    const std::string &reference = c.for_libvterm.empty() ? whole : c.for_libvterm;
    vterm_input_write(a.vt, reference.data(), reference.size());
    EXPECT_EQ(compare_terminal(a, *ours), "");
    EXPECT_EQ(compare_history(*ours, *slow), "");
    // Cells can be right while a row is not marked for repainting, so the marks of both paths are
    // compared as well.
    EXPECT_EQ(vt::take_dirty_rows(*ours), vt::take_dirty_rows(*slow));
  }
}

// Random runs through the whole emulator: its cells, cursor and scrollback stay libvterm's, its
// rows, links, soft wraps and repaints those of the emulator printing the text through libvterm.
TEST(ScreenModel, RandomRunsThroughTheEmulatorMatchLibvtermsScreen) {
  // Extended in a copy, since the test without the scanner uses FRAGMENTS as it is. The additions
  // are mainly character sets and shifts, links and longer runs of plain text.
  std::vector<std::string> fragments = FRAGMENTS;
  for (const char *f : {"\x1b(0", "\x1b(B", "\x1b)0", "\x0e", "\x0f", "\x1b*0", "\x1bn", "\x1bN", "\x1b(A",
                        "\x1b[?1:6h", "abcdefghijklmnopqrstuvwxyz", "0123456789 0123456789 0123456789 ",
                        "lqqqqqqqqqqqk", "ABCDEFGHqqqqqqqqk", "\x1b]8;;x\x1b\\", "\x1b]8;;\x1b\\"})
    fragments.push_back(f);
  for (uint32_t seed = 1; seed <= 40; seed++) {
    std::mt19937 rng(seed);
    Model a;
    // When the screen grows, the emulator's scrollback gives lines back packed. The model has to
    // put the same cells back, or a space would be compared with an empty cell.
    a.side.packed = true;
    auto ours = terminal_of(24, 80), slow = terminal_of(24, 80, false);
    std::string fed;
    for (int step = 0; step < 300; step++) {
      if (rng() % 40 == 0) {
        const int rows = 2 + int(rng() % 30), cols = 3 + int(rng() % 100);
        vterm_set_size(a.vt, rows, cols);
        vt::resize(*ours, uint16_t(cols), uint16_t(rows), 8, 16);
        vt::resize(*slow, uint16_t(cols), uint16_t(rows), 8, 16);
        // Needed for the same reason as in the random test above. All three get it before the next
        // comparison.
        const std::string again =
            "\x1b[r\x1b[?69l\x1b[?6l\x1b[H\x1b"
            "7";
        vterm_input_write(a.vt, again.data(), again.size());
        vt::write(*ours, again);
        vt::write(*slow, again);
        fed += "<resize " + std::to_string(rows) + "x" + std::to_string(cols) + ">";
      } else {
        const std::string &f = fragments[rng() % fragments.size()];
        // Each fragment holds whole characters, so no character is cut between two writes, which
        // libvterm alone would not print.
        vterm_input_write(a.vt, f.data(), f.size());
        vt::write(*ours, f);
        vt::write(*slow, f);
        fed += f;
      }
      const vt::Cursor x = vt::cursor(*ours), y = vt::cursor(*slow);
      // Four checks joined into one text, which is empty only when all agree. The cursors of the
      // two emulators are compared apart because compare_history looks at rows only.
      const std::string diff = compare_terminal(a, *ours) + compare_history(*ours, *slow) +
                               (x.row == y.row && x.col == y.col ? "" : "cursors differ") +
                               (vt::take_dirty_rows(*ours) == vt::take_dirty_rows(*slow) ? "" : "dirty rows differ");
      // The first mismatch ends the test, since later steps would start from screens that already
      // differ.
      ASSERT_EQ(diff, "") << "seed " << seed << " step " << step << " after " << testing::PrintToString(fed);
    }
  }
}
