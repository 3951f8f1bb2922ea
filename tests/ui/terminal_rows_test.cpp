// The terminal view's grid and row cache: the grid rules, the palette and the theme's colours,
// bold as bright, inverse video, runs of text that cost one per stretch, glyph cells, dirty rows,
// the synchronized update given up after a second, URLs around a cell and the cursor's blink.
#include "ui/terminal_rows.h"

#include "ui/terminal_find.h"
#include "vt/search.h"
#include "vt/selection.h"

#include <imgui.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// A terminal without a shell or a window: bytes written to it are parsed at once, and sync()
// brings the view's row cache up to date with it. Tests change the terminal, the view's settings
// or the colours, call sync() and then read the cached rows, so a change made without a sync()
// after it is not seen in them.
struct Rows {
  vt::Session s;
  ui::Terminal_View view;
  ui::Terminal_Colors colors;
  explicit Rows(std::string_view bytes = {}) {
    s.terminal = vt::create();
    // Colours are RGBA with alpha in the low byte, a different grey for nearly every index, so
    // that a wrong index shows: colour 1 is 0x202020FF, colour 9 is 0xA0A0A0FF. Colour 0 equals
    // the background below and colour 11 the foreground, so a test cannot tell those pairs apart.
    for (int i = 0; i < 16; i++) colors.ansi[size_t(i)] = 0x10101000u * uint32_t(i + 1) | 0xFFu;
    colors.foreground = 0xC0C0C0FF;
    colors.background = 0x101010FF;
    vt::write(*s.terminal, bytes);
    // The colours have to be set before this first sync, which builds every row with them.
    sync();
  }
  // Time matters only to the synchronized update's test, which passes its own `now`; the others
  // leave it at 0.
  void sync(int64_t now = 0) { ui::terminal_sync(view, s, colors, now); }
  const ui::Term_Row &row(int r) const { return view.term_rows[size_t(r)]; }
  // A run's byte_start and byte_end are a half-open range in the row's UTF-8 text, not columns: a
  // box character is one cell but three bytes.
  std::string text_of(const ui::Term_Text_Run &r, int row_index) const {
    return row(row_index).text.substr(size_t(r.byte_start), size_t(r.byte_end - r.byte_start));
  }
};

// The theme keeps red in the high byte while the runs hold the GUI library's packed colour, so
// expected values go through this conversion before they are compared.
uint32_t gui(uint32_t rgba) {
  return IM_COL32((rgba >> 24) & 0xFF, (rgba >> 16) & 0xFF, (rgba >> 8) & 0xFF, rgba & 0xFF);
}

TEST(Terminal_Grid, Rules) {
  struct Case {
    const char *what;
    float w, h, cell_width, line_height, scale;
    int cols, rows;
    uint32_t px_w, px_h;
  };
  // 22 pixels of the width and 8 of the height are not used for cells; what remains is divided by
  // the cell and rounded down. A width of 400 leaves 378, and 378 / 8 = 47.25 gives 47 columns; a
  // height of 100 leaves 92, and 92 / 16 = 5.75 gives 5 rows. The result is then kept to at least
  // one cell and at most 4,096 columns. Pixel sizes are the cell times the scale: 7.5 * 2 = 15.
  const Case cases[] = {
      {"an ordinary panel", 8 + 14 + 80 * 8, 8 + 24 * 16, 8, 16, 1, 80, 24, 8, 16},
      {"a height below one line still has a row", 400, 10, 8, 16, 1, 47, 1, 8, 16},
      {"no room at all: one cell", 0, 0, 8, 16, 1, 1, 1, 8, 16},
      {"a width for 5,000 columns gives 4,096", 8 + 14 + 5000 * 8, 100, 8, 16, 1, 4096, 5, 8, 16},
      {"a device scale of 2 doubles the pixels", 8 + 14 + 40 * 7.5f, 8 + 10 * 16, 7.5f, 16, 2, 40, 10, 15, 32},
  };
  for (const Case &c : cases) {
    const ui::Grid_Fit g = ui::terminal_grid(c.w, c.h, c.cell_width, c.line_height, c.scale);
    EXPECT_EQ(g.cols, c.cols) << c.what;
    EXPECT_EQ(g.rows, c.rows) << c.what;
    EXPECT_EQ(g.cell_px_width, c.px_w) << c.what;
    EXPECT_EQ(g.cell_px_height, c.px_h) << c.what;
  }
  Rows r;
  r.view.cell_width = 8;
  r.view.line_height = 16;
  EXPECT_TRUE(ui::terminal_fit(r.view, r.s, 8 + 14 + 100 * 8, 8 + 30 * 16, 1));
  EXPECT_EQ(r.s.terminal->cols, 100);
  EXPECT_EQ(r.s.terminal->rows, 30);
  // The result tells whether the grid changed. 805 / 8 and 489 / 16 still round down to 100 and
  // 30, so it is false here.
  EXPECT_FALSE(ui::terminal_fit(r.view, r.s, 8 + 14 + 100 * 8 + 5, 8 + 30 * 16 + 9, 1))
      << "a fraction of a cell resizes nothing";
}

TEST(Terminal_Rows, ColoursFollowTheThemeBoldAsBrightAndInverse) {
  // Each letter has its own attributes and so its own run, A to F in columns 0 to 5. Index 196 is
  // 16 + 5 * 36 in the 256-colour cube: full red, no green, no blue.
  Rows r("\x1b[31mA\x1b[1mB\x1b[0m\x1b[1;38;5;196mC\x1b[1;38;2;1;2;3mD\x1b[0m\x1b[7mE\x1b[0m\x1b[42mF");
  const ui::Term_Row &row = r.row(0);
  ASSERT_EQ(row.text_runs.size(), 6u);
  EXPECT_EQ(row.text_runs[0].colour, gui(r.colors.ansi[1])) << "colour 1 from the theme";
  EXPECT_EQ(row.text_runs[1].colour, gui(r.colors.ansi[1])) << "bold is not bright unless asked";
  EXPECT_EQ(row.text_runs[2].colour, IM_COL32(255, 0, 0, 255)) << "colour 196 of the cube";
  EXPECT_EQ(row.text_runs[3].colour, IM_COL32(1, 2, 3, 255));
  EXPECT_EQ(row.text_runs[4].colour, gui(r.colors.background)) << "inverse: the background as text";
  ASSERT_EQ(row.bg_runs.size(), 2u);
  EXPECT_EQ(row.bg_runs[0].start, 4);
  EXPECT_EQ(row.bg_runs[0].colour, gui(r.colors.foreground)) << "inverse paints the foreground as background";
  EXPECT_EQ(row.bg_runs[1].colour, gui(r.colors.ansi[2]));

  // No output is written between these syncs: the changed setting alone has to rebuild the rows,
  // or the cache would keep the old colours. Bold moves only the first eight colours up by eight,
  // here 1 to 9; a cube index and an RGB value stay as they are.
  r.view.bold_is_bright = true;
  r.sync();
  EXPECT_EQ(r.row(0).text_runs[1].colour, gui(r.colors.ansi[9])) << "bold colour 1 drawn in colour 9";
  EXPECT_EQ(r.row(0).text_runs[0].colour, gui(r.colors.ansi[1])) << "not bold: unchanged";
  EXPECT_EQ(r.row(0).text_runs[2].colour, IM_COL32(255, 0, 0, 255)) << "bold 256-colour index unchanged";
  EXPECT_EQ(r.row(0).text_runs[3].colour, IM_COL32(1, 2, 3, 255)) << "bold RGB unchanged";

  r.colors.ansi[1] = 0x12345678 | 0xFF;
  r.sync();
  EXPECT_EQ(r.row(0).text_runs[0].colour, gui(r.colors.ansi[1])) << "a theme change reaches every row";
}

TEST(Terminal_Rows, OnlyDirtyRowsAreRebuiltAndTextCostsARunPerStretch) {
  // The third line is U+2500 twice, U+2592 and an "x". The first three become glyph cells, which
  // leaves a single text run for the letter.
  Rows r("hello world\r\n\x1b[1mbold\x1b[0m plain\r\n\xE2\x94\x80\xE2\x94\x80\xE2\x96\x92x");
  EXPECT_EQ(r.view.rows_built, 24) << "the first sync builds every row";
  ASSERT_EQ(r.row(0).text_runs.size(), 2u) << "one run per stretch, none for the space";
  EXPECT_EQ(r.text_of(r.row(0).text_runs[0], 0), "hello");
  EXPECT_EQ(r.row(0).text_runs[0].cells, 5);
  EXPECT_EQ(r.text_of(r.row(0).text_runs[1], 0), "world");
  EXPECT_EQ(r.row(1).text_runs.size(), 2u) << "a change of style starts a run";
  EXPECT_EQ(r.row(1).text_runs[0].style, 2) << "bold";
  ASSERT_EQ(r.row(2).glyphs.size(), 3u) << "box and shade characters are shapes";
  EXPECT_EQ(r.row(2).glyphs[0].kind, 1);
  EXPECT_EQ(r.row(2).glyphs[2].kind, 7);
  EXPECT_EQ(r.row(2).glyphs[2].data[0], 2) << "medium shade: level 2";
  EXPECT_EQ(r.row(2).text_runs.size(), 1u);
  r.sync();
  EXPECT_EQ(r.view.rows_built, 24) << "nothing changed: nothing rebuilt";
  // rows_built counts up over all syncs. The cursor stood on row 2 after the "x" and the text goes
  // to row 4, so exactly these two rows are built again.
  vt::write(*r.s.terminal, "\x1b[5;1Hchanged");
  r.sync();
  EXPECT_EQ(r.view.rows_built, 24 + 2) << "the changed row and the one the cursor left";
}

TEST(Terminal_Rows, ASynchronizedUpdateHeldOverASecondIsShownAgain) {
  Rows r("before");
  // "after " has a space at its end to cover all six letters of "before"; without it the row would
  // read "aftere".
  vt::write(*r.s.terminal, "\x1b[?2026h\rafter ");
  // The terminal stamps the hold's start itself, so the times passed to sync() are counted from
  // that stamp: 0.5 s is within the second allowed, 1.1 s is past it. The sync that gives up also
  // clears the hold and the mode in the terminal.
  const int64_t since = r.s.terminal->held_since;
  r.sync(since + 500'000'000);
  EXPECT_EQ(r.text_of(r.row(0).text_runs[0], 0), "before") << "held: the last rows stay";
  r.sync(since + 1'100'000'000);
  EXPECT_FALSE(r.s.terminal->render_held);
  EXPECT_FALSE(r.s.terminal->modes.synchronized);
  EXPECT_EQ(r.text_of(r.row(0).text_runs[0], 0), "after");
}

TEST(Terminal_Rows, UrlsAroundACell) {
  struct Case {
    const char *what;
    std::string text;
    int col;
    std::string url;
  };
  const Case cases[] = {
      {"a URL ending a sentence loses the full stop", "See https://example.org/x.", 8, "https://example.org/x"},
      {"inside parentheses", "(see https://example.org/a)", 10, "https://example.org/a"},
      {"a matched pair ending with ) keeps it", "go https://en.wiki.org/A_(b) now", 5, "https://en.wiki.org/A_(b)"},
      {"a scheme of letters, + - .", "x git+ssh://host/repo y", 4, "git+ssh://host/repo"},
      {"a scheme with another character is none", "x a_b://host y", 4, ""},
      {"nothing before :// is none", "x ://host y", 4, ""},
      {"a space under the cell is none", "https://a.org/ b", 14, ""},
      {"delimiters end it", "<https://a.org/p>", 3, "https://a.org/p"},
  };
  for (const Case &c : cases) {
    Rows r(c.text);
    EXPECT_EQ(ui::term_url_at(r.view, c.col, 0).url, c.url) << c.what;
  }
  // The URL is 90 characters long and starts at column 11, so 69 of them fit on the first row of
  // 80 and 21 wrap to columns 0 to 20 of the next. Both probes, column 20 above and column 3
  // below, lie inside it and must give the whole URL with the same start.
  const std::string url = "https://example.org/" + std::string(70, 'p');
  Rows wrapped("0123456789 " + url + " end");
  for (int row : {0, 1}) {
    const ui::Url_Hit hit = ui::term_url_at(wrapped.view, row == 0 ? 20 : 3, row);
    EXPECT_EQ(hit.url, url) << "found from row " << row;
    EXPECT_EQ(hit.first_row, 0);
    EXPECT_EQ(hit.first_col, 11);
    EXPECT_EQ(hit.last_row, 1);
  }
}

// On the right half of a wide character the cursor is drawn over the whole character: the frame
// says so for that column only.
TEST(Terminal_Rows, TheCursorOnAWideCharactersRightHalf) {
  // The two wide characters take columns 0-1 and 2-3, and the escape's column counts from 1, so 2G
  // puts the cursor on column 1, the right half of the first. The last case has a narrow character
  // in that same column.
  struct Case {
    const char *bytes;
    int col;
    bool tail;
  } cases[] = {{"\xe6\xbc\xa2\xe5\xad\x97\x1b[2G", 1, true},
               {"\xe6\xbc\xa2\xe5\xad\x97\x1b[1G", 0, false},
               {"\xe6\xbc\xa2\xe5\xad\x97\x1b[3G", 2, false},
               {"\xe6\xbc\xa2\xe5\xad\x97\x1b[4G", 3, true},
               {"ab\x1b[2G", 1, false}};
  for (const Case &c : cases) {
    Rows r(c.bytes);
    EXPECT_EQ(r.view.frame_info.cursor_col, c.col) << c.bytes;
    EXPECT_EQ(r.view.frame_info.cursor_wide_tail, c.tail) << c.bytes;
  }
}

TEST(Terminal_Rows, TheCursorBlinks530msAfterEachKey) {
  struct Case {
    int64_t since_ms;
    bool visible;
    int64_t next_ms;
  };
  // The cursor is on for 530 ms and off for 530 ms, counted from the last key. At 600 ms it is 70
  // ms into the dark half with 460 ms left; at 1,100 ms it is 40 ms into the next lit half with
  // 490 left. The deadline is the absolute time of the next change.
  const Case cases[] = {{0, true, 530},    {529, true, 1},    {530, false, 530},
                        {600, false, 460}, {1060, true, 530}, {1100, true, 490}};
  const int64_t now = 50'000'000'000;
  for (const Case &c : cases) {
    const ui::Blink b = ui::cursor_blink(now, now - c.since_ms * 1'000'000);
    EXPECT_EQ(b.visible, c.visible) << c.since_ms;
    EXPECT_EQ(b.deadline, now + c.next_ms * 1'000'000) << c.since_ms;
  }
}

// Frames at the scheduler's 120 a second, each finding 64 KiB more output than the one before
// (a flood) from a quiet terminal on, then one frame looked at.
constexpr int64_t PACE_FRAME_NS = 8'333'334;
// Far enough from zero that the quiet frames and a last key 10 s earlier still have positive
// times.
constexpr int64_t PACE_START_NS = 100'000'000'000;
constexpr int64_t PACE_CHUNK = 65536;

// Each case plays a quiet terminal, then some frames of flood, then the one frame it checks. The
// flood's first frame is drawn at once and starts the 50 ms wait. Six frames of 8,333,334 ns come
// to 50,000,004 ns, just past that wait, so the flood's frame 6 is drawn again; a frame length
// rounded down would fall short and move it to frame 7.
TEST(Terminal_Pace, AFloodIsDrawnAtMostEvery50msAndAPauseAKeyOrAResizeAtOnce) {
  struct Case {
    const char *what;
    int flood_frames;      // frames of the flood before the one looked at
    bool more;             // the frame looked at finds more output parsed
    bool pending;          // and more on its way (read or readable, not parsed)
    int64_t typed_ago_ms;  // the last key this long before it; -1: none for long
    bool resized, rang;
    bool sync;
    int drawn_frame;  // when held: the flood's frame whose picture stays (its deadline is 50 ms on)
  };
  const Case cases[] = {
      {"a burst after quiet output", 0, true, false, -1, false, false, true, 0},
      {"a burst with more on its way", 0, true, true, -1, false, false, true, 0},
      {"nothing new", 0, false, false, -1, false, false, true, 0},
      {"the flood's second frame", 1, true, true, -1, false, false, false, 0},
      {"the flood's sixth frame", 5, true, true, -1, false, false, false, 0},
      {"the flood 50 ms after its last picture", 6, true, true, -1, false, false, true, 0},
      {"the flood a frame after its picture at 50 ms", 7, true, true, -1, false, false, false, 6},
      {"the flood's last output, nothing more on its way", 3, true, false, -1, false, false, false, 0},
      {"the flood's parser behind: nothing new parsed, more on its way", 3, false, true, -1, false, false, false, 0},
      {"the flood paused", 3, false, false, -1, false, false, true, 0},
      {"the flood paused after a frame that drew", 6, false, false, -1, false, false, true, 0},
      {"a key typed just now", 3, true, true, 0, false, false, true, 0},
      {"a key typed 10 ms ago", 3, true, true, 10, false, false, true, 0},
      {"a key typed 499 ms ago", 3, true, true, 499, false, false, true, 0},
      {"a key typed 500 ms ago", 3, true, true, 500, false, false, false, 0},
      {"a bell", 3, true, true, -1, false, true, false, 0},
      {"a resize", 3, true, true, -1, true, false, true, 0},
  };
  for (const Case &c : cases) {
    ui::Output_Pace pace;
    int64_t parsed = 1000;
    ui::Pace_Look look;
    // The last key is 10 s back, well outside the 500 ms in which typing lifts the hold, so that
    // only the cases with a typed_ago_ms test it.
    look.last_input = PACE_START_NS - 10'000'000'000;
    // The quiet terminal's last frames.
    look.parsed = parsed;
    // Three frames with the same `parsed` show the pace that output has stopped; the flood's first
    // frame then counts as a burst after quiet.
    for (int i = 3; i > 0; i--) {
      look.now = PACE_START_NS - i * PACE_FRAME_NS;
      ui::output_pace(pace, look);
    }
    look.pending = true;
    int64_t now = PACE_START_NS;
    // `now` moves on after each frame, so when the loop ends it is already the time of the frame
    // to be checked.
    for (int i = 0; i < c.flood_frames; i++, now += PACE_FRAME_NS) {
      look.now = now;
      look.parsed = parsed += PACE_CHUNK;
      ui::output_pace(pace, look);
    }
    look.now = now;
    look.parsed = parsed += c.more ? PACE_CHUNK : 0;
    look.pending = c.pending;
    if (c.typed_ago_ms >= 0)
      look.last_input = now - c.typed_ago_ms * 1'000'000;
    look.resized = c.resized;
    look.rang = c.rang;
    const ui::Pace p = ui::output_pace(pace, look);
    EXPECT_EQ(p.sync, c.sync) << c.what;
    if (!c.sync) {
      // The wait runs from the last picture drawn, not from the frame that was held. After seven
      // flood frames the last picture is frame 6, so the deadline is the start plus 6 frames plus
      // FLOOD_FRAME_NS.
      EXPECT_EQ(p.deadline, PACE_START_NS + c.drawn_frame * PACE_FRAME_NS + ui::FLOOD_FRAME_NS) << c.what;
    }
  }
}

// A second of flood is drawn 20 times, not 120; the frame after it ends draws its last output.
TEST(Terminal_Pace, ASecondOfFloodIsDrawnTwentyTimesAndItsEndAtOnce) {
  ui::Output_Pace pace;
  ui::Pace_Look look;
  look.last_input = PACE_START_NS - 10'000'000'000;
  look.pending = true;
  int drawn = 0;
  int64_t parsed = 0, last_drawn = 0, now = PACE_START_NS;
  // Frames 0, 6, 12 and so on to 114 are drawn, twenty in all. Frames 115 to 119 are held, so the
  // last picture lacks five chunks of output.
  for (int i = 0; i < 120; i++, now += PACE_FRAME_NS) {
    look.now = now;
    look.parsed = parsed += PACE_CHUNK;
    if (ui::output_pace(pace, look).sync) {
      drawn++;
      last_drawn = parsed;
    }
  }
  EXPECT_EQ(drawn, 20);
  EXPECT_LT(last_drawn, parsed) << "the flood's last frame was held";
  // `parsed` stays as the last flood frame left it: nothing new arrives, and the held output must
  // be drawn because none is pending.
  look.now = now;
  look.pending = false;
  EXPECT_TRUE(ui::output_pace(pace, look).sync) << "the frame after the flood";
  EXPECT_EQ(pace.drawn, parsed);
}

}

namespace {

TEST(Terminal_Find, VisibleMatchesBecomeASpanPerRowAndStepping) {
  // "needle" over the wrap at column 80, "needle" again on the next line, then enough lines to
  // scroll the first one into the scrollback.
  Rows r(std::string(78, 'x') + "needle\r\nneedle\r\n");
  {
    vt::Terminal_Lock g(r.s);
    // Search ignores case: the needle is in capitals, the text is not.
    vt::search_set_needle(*r.s.terminal, "NEEDLE");
    r.s.terminal->search_active = true;
  }
  r.view.find_active = true;
  r.sync();
  using S = ui::Match_Span;
  auto spans = [&] {
    std::vector<std::tuple<int, int, int, bool>> out;
    for (const S &s : r.view.match_spans) out.emplace_back(s.row, s.first, s.last, s.selected);
    return out;
  };
  using T = std::vector<std::tuple<int, int, int, bool>>;
  // A span is row, first column, last column (inclusive) and whether it is selected. The wrapped
  // match gives two spans, "ne" at columns 78 and 79 and "edle" at 0 to 3 of the next row, though
  // the count below takes it as one match.
  EXPECT_EQ(spans(), (T{{0, 78, 79, false}, {1, 0, 3, false}, {2, 0, 5, false}}));
  ui::Find_Count c = ui::terminal_find_step(r.view, r.s, true);
  EXPECT_EQ(c.selected, 0);
  EXPECT_EQ(c.total, 2);
  // Stepping changes the selected match in the terminal; the spans follow at the next sync.
  r.sync();
  EXPECT_EQ(spans(), (T{{0, 78, 79, false}, {1, 0, 3, false}, {2, 0, 5, true}})) << "the newest first";
  c = ui::terminal_find_step(r.view, r.s, true);
  EXPECT_EQ(c.selected, 1);
  r.sync();
  EXPECT_EQ(spans(), (T{{0, 78, 79, true}, {1, 0, 3, true}, {2, 0, 5, false}}));
  // Scrolled so the wrapped match's first row is above the viewport: its rest starts at column 0.
  {
    vt::Terminal_Lock g(r.s);
    // The cursor is on row 3 of 24, so 20 of the line feeds bring it to the bottom and the other
    // two scroll. Going back one row then leaves only the wrapped match's first row above the
    // viewport.
    for (int i = 0; i < 22; i++) vt::write(*r.s.terminal, "\r\n");  // two rows into the scrollback
    vt::scroll_viewport(*r.s.terminal, -1);
  }
  r.sync();
  EXPECT_EQ(spans(), (T{{0, 0, 3, true}, {1, 0, 5, false}}));
}

}

namespace {

TEST(Terminal_Rows, ANewSelectionIsDrawnWithoutOutput) {
  Rows r("one\r\ntwo");
  EXPECT_TRUE(r.row(0).sel_runs.empty());
  {
    vt::Terminal_Lock g(r.s);
    vt::select_all(*r.s.terminal);
  }
  // No cell has changed since the last sync, so the change of selection itself has to reach the
  // cached rows; the same holds for clearing it below.
  r.sync();
  EXPECT_FALSE(r.row(0).sel_runs.empty());
  EXPECT_FALSE(r.row(1).sel_runs.empty());
  {
    vt::Terminal_Lock g(r.s);
    vt::clear_selection(*r.s.terminal);
  }
  r.sync();
  EXPECT_TRUE(r.row(0).sel_runs.empty());
}

}
