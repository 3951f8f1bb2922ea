/*
 * Feeds escape sequences and text to the terminal emulator and compares what comes out: the queued
 * events, the bytes answered to the pty, and the rows with their wrap flags. The shared table runs
 * three ways, each input whole, cut in two at every position, and a byte at a time, so the parser
 * has to carry its state from one write to the next. The other tests set up one situation each,
 * such as a resize, a scroll or a mode change, and read cells, dirty rows, scrollback or cursor
 * afterwards.
 */
#include "vt/terminal.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

// A terminal whose answers collect in a string. The callback keeps the address of this object, so
// a Fed has to stay where it was built: a copy or move would leave the callback appending to the
// old one.
struct Fed {
  std::unique_ptr<vt::Terminal> t = vt::create();
  std::string answers;
  Fed() {
    vt::set_write_pty(
        *t, [](void *data, std::string_view b) { static_cast<Fed *>(data)->answers.append(b); }, this);
  }
};

// `last_title`: a run of title changes counts as its last one (a title is read once per chunk, so
// a split between two titles queues both).
std::string events_of(const vt::Terminal &t, bool last_title = false) {
  std::string out;
  for (size_t i = 0; i < t.events.size(); i++) {
    const vt::Event &e = t.events[i];
    // Only neighbours are folded: title one, title two gives "title(two);", while a bell between
    // them keeps both titles.
    if (last_title && e.kind == vt::Event_Kind::Title_Changed && i + 1 < t.events.size() &&
        t.events[i + 1].kind == vt::Event_Kind::Title_Changed)
      continue;
    switch (e.kind) {
    case vt::Event_Kind::Title_Changed: out += "title(" + e.text + ")"; break;
    case vt::Event_Kind::Pwd_Changed: out += "pwd(" + e.text + ")"; break;
    case vt::Event_Kind::Bell: out += "bell"; break;
    // The clipboard is printed as its enum number; in the table, selection c comes out as 0 and p
    // as 2.
    case vt::Event_Kind::Clipboard_Write: out += "write" + std::to_string(int(e.clipboard)) + "(" + e.text + ")"; break;
    case vt::Event_Kind::Clipboard_Read: out += "read" + std::to_string(int(e.clipboard)); break;
    // No expected string holds a "?", so an event of another kind fails the comparison instead of
    // passing unnoticed.
    default: out += "?"; break;
    }
    out += ";";
  }
  return out;
}

// Empty rows at the end are dropped by removing newlines until one is left, so a blank screen
// gives "\n" and not an empty string. Empty rows between rows of text stay.
std::string screen_of(const vt::Terminal &t) {
  std::string out;
  for (int r = 0; r < t.rows; r++) out += vt::row_text(t, r) + (vt::row_wrapped(t, r) ? "+" : "") + "\n";
  while (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
  return out;
}

// One input with all it should cause. The events are written in the format of events_of, the
// answers are raw bytes, and an empty string means that nothing may come out.
struct Case {
  const char *what;
  std::string in;
  std::string events;
  std::string answers;
  std::string screen;  // rows of text, "+" after a wrapped one; empty rows at the end dropped
};

// The size answers follow from a new terminal of 80 x 24 cells of 8 x 16 pixels: 24 * 16 = 384
// high and 80 * 8 = 640 wide. Some literals are broken after an escape because a hex escape takes
// every hex digit that follows: "\x07cd" would be read as one character, not as a bell and "cd".
const std::vector<Case> CASES = {
    {"OSC 7 file URI is decoded without its host", "\x1b]7;file://host/home/me/My%20Dir\x07", "pwd(/home/me/My Dir);",
     "", "\n"},
    {"file URI with a host and no path", "\x1b]7;file://host\x1b\\", "pwd();", "", "\n"},
    {"kitty-shell-cwd keeps an incomplete escape", "\x1b]7;kitty-shell-cwd://h/x/a%2\x07", "pwd(/x/a%2);", "", "\n"},
    {"a decoded NUL empties the path", "\x1b]7;file://h/tmp/a%00b\x07", "pwd();", "", "\n"},
    {"other text is kept", "\x1b]7;/plain/path\x07", "pwd(/plain/path);", "", "\n"},
    {"three bells make one", "a\x07\x07\x07", "bell;", "", "a\n"},
    {"two titles in one chunk: the later", "\x1b]0;one\x07\x1b]2;two\x1b\\", "title(two);", "", "\n"},
    {"OSC 52 read is denied", "\x1b]52;c;?\x07", "read0;", "", "\n"},
    {"OSC 52 write is decoded", "\x1b]52;c;aGVsbG8=\x07", "write0(hello);", "", "\n"},
    {"OSC 52 primary", "\x1b]52;p;aGk=\x07", "write2(hi);", "", "\n"},
    {"OSC 52 bad base64", "\x1b]52;c;!!!\x07", "write0();", "", "\n"},
    {"DA1", "\x1b[c", "", "\x1b[?62;22;52c", "\n"},
    {"DA1 with 0", "\x1b[0c", "", "\x1b[?62;22;52c", "\n"},
    {"DA2", "\x1b[>c", "", "\x1b[>1;10;0c", "\n"},
    {"XTVERSION", "\x1b[>q", "", "\x1bP>|orvex\x1b\\", "\n"},
    {"text area in pixels", "\x1b[14t", "", "\x1b[4;384;640t", "\n"},
    {"cell size", "\x1b[16t", "", "\x1b[6;16;8t", "\n"},
    {"size in cells", "\x1b[18t", "", "\x1b[8;24;80t", "\n"},
    {"colour scheme", "\x1b[?996n", "", "\x1b[?997;1n", "\n"},
    {"cursor position report comes from libvterm", "ab\x1b[6n", "", "\x1b[1;3R", "ab\n"},
    {"text, a string and text",
     "ab\x1b]0;t\x07"
     "cd",
     "title(t);", "", "abcd\n"},
    {"100 letters on 80 columns wrap row 0", std::string(100, 'x'), "", "",
     std::string(80, 'x') + "+\n" + std::string(20, 'x') + "\n"},
    {"80 letters then CR LF do not wrap", std::string(80, 'x') + "\r\ny", "", "", std::string(80, 'x') + "\ny\n"},
    {"a style change at the wrap keeps it soft", std::string(80, 'x') + "\x1b[31my\x1b[m", "", "",
     std::string(80, 'x') + "+\ny\n"},
    {"a DCS reaches libvterm whole (DECRQSS)", "\x1bP$qm\x1b\\", "", "\x1bP1$rm\x1b\\", "\n"},
    {"a status request libvterm does not know is invalid (libvterm crashed on it)", "\x1bP$q\x8d\x1b\\\x1bP$q}\x1b\\ok",
     "", "\x1bP0$r\x1b\\\x1bP0$r\x1b\\", "ok\n"},
    {"the scroll region's status comes from libvterm", "\x1bP$qr\x1b\\", "", "\x1bP1$r1;24r\x1b\\", "\n"},
    {"a sequence of more arguments than libvterm reads is dropped (libvterm crashed on it)",
     "\x1b[:::::::::::::::::::::::::14t\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1Hok", "", "", "ok\n"},
    {"a repeat before anything was printed is dropped (libvterm never ended it)", "\x1b[b\x1b[3bok\x1b[2b", "", "",
     "okkk\n"},
    {"an intermediate before [ is no control sequence (libvterm took it for one)", "\x1b-[;bs\x1b)[x", "", "",
     ";bsx\n"},
    {"an escape followed by a byte past ASCII", "\x1b\xc3\xa9\x1b(\xc3\xa9", "", "", "\xc3\xa9\xc3\xa9\n"},
    {"a cancelled OSC leaves nothing",
     "\x1b]0;x\x18"
     "ab",
     "", "", "ab\n"},
    {"characters of two, three and four bytes after ASCII", "ab\xc3\xa9\xe4\xb8\xad\xe2\x82\xac\xf0\x9f\x98\x80z", "",
     "", "ab\xc3\xa9\xe4\xb8\xad\xe2\x82\xac\xf0\x9f\x98\x80z\n"},
    {"CJK and combining marks",
     "\xe4\xb8\xad"
     "e\xcc\x81",
     "", "",
     "\xe4\xb8\xad"
     "e\xcc\x81\n"},
};

TEST(Terminal, TableOfSequences) {
  for (const Case &c : CASES) {
    // A new terminal for each case, so that styles, scroll regions or a half-read sequence can't
    // reach the next one.
    Fed f;
    vt::write(*f.t, c.in);
    EXPECT_EQ(events_of(*f.t), c.events) << c.what;
    EXPECT_EQ(f.answers, c.answers) << c.what;
    EXPECT_EQ(screen_of(*f.t), c.screen) << c.what;
  }
}

// The reads of a pty split sequences anywhere; every split must give what the whole gives.
TEST(Terminal, SplitAtEveryPositionGivesTheSame) {
  for (const Case &c : CASES) {
    Fed whole;
    vt::write(*whole.t, c.in);
    // Runs from 1 to size - 1, so neither part is empty. The event queue isn't emptied between the
    // two writes, so the three bells must still make one event when they arrive in different
    // chunks.
    for (size_t at = 1; at < c.in.size(); at++) {
      Fed f;
      vt::write(*f.t, c.in.substr(0, at));
      vt::write(*f.t, c.in.substr(at));
      // a title is queued after the chunk that completes it
      EXPECT_EQ(events_of(*f.t, true), events_of(*whole.t, true)) << c.what << " split at " << at;
      EXPECT_EQ(f.answers, whole.answers) << c.what << " split at " << at;
      EXPECT_EQ(screen_of(*f.t), screen_of(*whole.t)) << c.what << " split at " << at;
    }
  }
}

// Output read a byte at a time (a slow pipe) shows what it shows read whole.
TEST(Terminal, ByteAtATimeGivesTheSame) {
  for (const Case &c : CASES) {
    Fed whole, bytes;
    vt::write(*whole.t, c.in);
    // A character of several bytes arrives over several writes here: the three bytes of a CJK
    // character must be held until the last one completes it.
    for (char b : c.in) vt::write(*bytes.t, std::string_view(&b, 1));
    EXPECT_EQ(screen_of(*bytes.t), screen_of(*whole.t)) << c.what;
  }
}

TEST(Terminal, LongClipboardWriteSplitArrivesWhole) {
  // The length is a multiple of 3, so the base64 needs no padding: 6000 / 3 = 2000 groups, 8000
  // characters.
  std::string text(6000, 'q');
  std::string b64;
  // "qqq" is "cXFx"
  for (size_t i = 0; i < text.size() / 3; i++) b64 += "cXFx";
  const std::string in = "\x1b]52;c;" + b64 + "\x07";
  Fed f;
  // The sequence is 7 + 8000 + 1 = 8008 bytes, so it takes 81 writes, the last of 8 bytes; substr
  // shortens the final piece by itself.
  for (size_t at = 0; at < in.size(); at += 100) vt::write(*f.t, in.substr(at, 100));
  ASSERT_EQ(f.t->events.size(), 1u);
  EXPECT_EQ(f.t->events[0].text, text);
}

TEST(Terminal, StringsPastTheBoundAreDroppedWhole) {
  Fed f;
  // The "ok" after the terminator shows that the parser still finds the end of a string it is
  // dropping and goes back to printing text.
  std::string in = "\x1b]52;c;" + std::string(vt::MAX_STRING + 10, 'A') +
                   "\x07"
                   "ok";
  for (size_t at = 0; at < in.size(); at += 65536) vt::write(*f.t, std::string_view(in).substr(at, 65536));
  EXPECT_TRUE(f.t->events.empty());
  EXPECT_EQ(vt::row_text(*f.t, 0), "ok");

  Fed g;
  // Unlike the clipboard text above, a title that is too long is cut to MAX_TITLE and still
  // queued.
  vt::write(*g.t, "\x1b]2;" + std::string(5000, 'x') + "\x07");
  ASSERT_EQ(g.t->events.size(), 1u);
  EXPECT_EQ(g.t->events[0].text.size(), vt::MAX_TITLE);
}

TEST(Terminal, AnswersWaitForTheWriter) {
  auto t = vt::create();
  // No writer is set yet, so the answers gather in pending, in the order of the requests.
  vt::write(*t, "\x1b[c\x1b[6n");
  EXPECT_EQ(t->pending, "\x1b[?62;22;52c\x1b[1;1R");
  std::string got;
  // Setting the writer hands over the waiting bytes at once and empties pending, without another
  // write to the terminal.
  vt::set_write_pty(
      *t, [](void *d, std::string_view b) { static_cast<std::string *>(d)->append(b); }, &got);
  EXPECT_EQ(got, "\x1b[?62;22;52c\x1b[1;1R");
  EXPECT_TRUE(t->pending.empty());
  // more than libvterm's 64-byte buffer leaves whole
  std::string many;
  for (int i = 0; i < 40; i++) many += "\x1b[6n";
  vt::write(*t, many);
  // 18 bytes were there before, 12 of the device attributes and 6 of the cursor report; the 40 new
  // reports add 6 each, 258 in all.
  EXPECT_EQ(got.size(), 18 + 40 * 6u);
}

TEST(Terminal, ColourSchemeAndSizeFollowTheFields) {
  Fed f;
  f.t->dark = false;
  // The arguments are columns, rows, cell width and cell height, so the area in pixels is 30 * 18
  // = 540 high and 100 * 9 = 900 wide.
  vt::resize(*f.t, 100, 30, 9, 18);
  vt::write(*f.t, "\x1b[?996n\x1b[18t\x1b[14t");
  EXPECT_EQ(f.answers, "\x1b[?997;2n\x1b[8;30;100t\x1b[4;540;900t");
}

TEST(Terminal, DefaultCursorIsRestored) {
  Fed f;
  vt::set_default_cursor(*f.t, vt::Cursor_Shape::Bar, false);
  vt::write(*f.t, "\x1b[4 q");
  EXPECT_EQ(vt::cursor(*f.t).shape, vt::Cursor_Shape::Underline);
  vt::write(*f.t, "\x1b[0 q");
  EXPECT_EQ(vt::cursor(*f.t).shape, vt::Cursor_Shape::Bar);
  EXPECT_FALSE(vt::cursor(*f.t).blink);
  // The shape is changed to a block first; otherwise the form without a number could do nothing
  // and the check would still pass.
  vt::write(*f.t, "\x1b[1 q\x1b[ q");
  EXPECT_EQ(vt::cursor(*f.t).shape, vt::Cursor_Shape::Bar);
}

// libvterm reads the arguments of an underline colour as styles of their own.
TEST(Terminal, UnderlineColourIsLeftOut) {
  Fed f;
  // Read as styles of their own, the 5 and 1 after 58 would turn on blink and bold. In the second
  // sequence the colour takes 2;1;5;3 and the 31 after it must still act, giving foreground 1. The
  // bold before "c" is real, and the underline set at the start has to last through all of it.
  vt::write(*f.t, "\x1b[4;58;5;1ma\x1b[58;2;1;5;3;31mb\x1b[58;5;9m\x1b[1mc\x1b[38;5;58;48;5;58md");
  std::vector<vt::Cell> cells;
  vt::row_cells(*f.t, 0, cells);
  EXPECT_EQ(cells[0].style.underline, 1);
  EXPECT_FALSE(cells[0].style.bold || cells[0].style.blink);
  EXPECT_FALSE(cells[1].style.bold || cells[1].style.blink);
  EXPECT_EQ(cells[1].style.fg.kind, vt::Color::Indexed);
  EXPECT_EQ(cells[1].style.fg.index, 1);
  EXPECT_TRUE(cells[2].style.bold);
  EXPECT_EQ(cells[2].style.underline, 1);
  // colour 58 itself is a colour like the others
  EXPECT_EQ(cells[3].style.fg.index, 58);
  EXPECT_EQ(cells[3].style.bg.index, 58);
}

// libvterm reads 16 arguments; a longer style sequence is cut into several, colours kept whole.
TEST(Terminal, LongStyleSequencesAreCut) {
  Fed f;
  // Twelve zeros and 1;3;4 make 15 arguments, so 38 is the 16th: a cut by count alone would part
  // it from its 2;10;20;30. The last group joins 17 numbers with colons, more than one sequence
  // holds, and must not disturb the styles set before it.
  vt::write(*f.t, "\x1b[0;0;0;0;0;0;0;0;0;0;0;0;1;3;4;38;2;10;20;30;48;5;200;7;1:2:3:4:5:6:7:8:9:1:2:3:4:5:6:7:8mx");
  std::vector<vt::Cell> cells;
  vt::row_cells(*f.t, 0, cells);
  const vt::Style s = cells[0].style;
  EXPECT_TRUE(s.bold && s.italic && s.reverse);
  EXPECT_EQ(s.underline, 1);
  EXPECT_EQ(s.fg.kind, vt::Color::Rgb);
  EXPECT_EQ(s.fg.b, 30);
  EXPECT_EQ(s.bg.index, 200);
}

TEST(Terminal, DirtyRows) {
  Fed f;
  (void)vt::take_dirty_rows(*f.t);
  // Row 4 in the sequence counts from 1 and is index 3 in the dirty list.
  vt::write(*f.t, "\x1b[4;1Hx");
  std::vector<uint8_t> dirty = vt::take_dirty_rows(*f.t);
  EXPECT_EQ(dirty[3], 1);
  EXPECT_EQ(dirty[10], 0);
  // Taking the list clears it, so a second call with no output between finds nothing to repaint.
  dirty = vt::take_dirty_rows(*f.t);
  EXPECT_EQ(std::count(dirty.begin(), dirty.end(), 1), 0);
  // From row index 3, 20 line feeds reach the bottom and the other 10 scroll, which leaves history
  // for the view to move into.
  for (int i = 0; i < 30; i++) vt::write(*f.t, "\r\n");
  (void)vt::take_dirty_rows(*f.t);
  // Moving the view changes what every row shows, so all 24 are marked though nothing was written.
  vt::scroll_viewport(*f.t, -2);
  dirty = vt::take_dirty_rows(*f.t);
  EXPECT_EQ(std::count(dirty.begin(), dirty.end(), 1), 24);
}

// Rows that scroll keep their soft-wrap flag and are repainted: a 5 x 10 screen whose row 1 runs on
// into row 2, then a scroll; each row as its text, "+" when it runs on into the next, "*" when it
// is to be repainted.
TEST(Terminal, ScrolledRowsKeepTheirWrapAndAreRepainted) {
  // Hides the outer Case within this test.
  struct Case {
    const char *what, *bytes;
    std::vector<std::string> rows;
  };
  // The start is "x", "0123456789+", "abc" and two empty rows. The flag travels with its row: one
  // scroll up takes the "+" from row 1 to row 0. Rows below a scroll region don't move and carry
  // no "*".
  const Case cases[] = {
      {"scroll up", "\x1b[S", {"0123456789+*", "abc*", "*", "*", "*"}},
      {"scroll down", "\x1b[T", {"*", "x*", "0123456789+*", "abc*", "*"}},
      {"a line deleted above", "\x1b[1;1H\x1b[M", {"0123456789+*", "abc*", "*", "*", "*"}},
      {"a line inserted above", "\x1b[1;1H\x1b[L", {"*", "x*", "0123456789+*", "abc*", "*"}},
      {"a region scrolled up", "\x1b[2;4r\x1b[S", {"x*", "abc*", "*", "*", ""}},
      {"a region scrolled down", "\x1b[1;4r\x1b[T", {"*", "x*", "0123456789+*", "abc*", ""}},
      {"line feeds at the bottom", "\x1b[5;1H\n\n", {"abc*", "*", "*", "*", "*"}},
      {"a link on the screen",
       "\x1b[5;1H\x1b]8;;x\x1b\\y\x1b]8;;\x1b\\\x1b[S",
       {"0123456789+*", "abc*", "*", "y*", "*"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto t = vt::create();
    vt::resize(*t, 10, 5, 8, 16);
    // The ten digits fill row 1 exactly, so the "a" is what wraps softly into row 2.
    vt::write(*t, "x\r\n0123456789abc");
    (void)vt::take_dirty_rows(*t);
    vt::write(*t, c.bytes);
    const std::vector<uint8_t> dirty = vt::take_dirty_rows(*t);
    std::vector<std::string> rows;
    for (int r = 0; r < 5; r++)
      rows.push_back(vt::row_text(*t, r) + (vt::row_wrapped(*t, r) ? "+" : "") + (dirty[size_t(r)] ? "*" : ""));
    EXPECT_EQ(rows, c.rows);
  }
}

// The cursor the view shows is where the next character is printed, also where libvterm moves its
// cursor back into the scroll region after telling of a move outside it (a cursor restored in
// origin mode).
TEST(Terminal, CursorShownIsWhereTheNextCharacterGoes) {
  const char *cases[] = {
      "\x1b[5;7Habc",
      "\x1b[?1049h\x1b[3;6r\x1b[?6h\x1b[?1049l",
      "\x1b[?1048h\x1b[3;6r\x1b[?6h\x1b[?1048l",
      "\x1b[8;2H\x1b[?1049h\x1b[3;6r\x1b[?6h\x1b[2;3H\x1b[?1049l",
      "\x1b"
      "7\x1b[3;6r\x1b[?6h\x1b"
      "8",
  };
  for (const char *bytes : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
    auto t = vt::create();
    vt::resize(*t, 20, 10, 8, 16);
    vt::write(*t, bytes);
    const vt::Cursor c = vt::cursor(*t);
    // The cursor has to be read before this, since printing moves it. No position is written into
    // the cases; the Z itself shows where the character went.
    vt::write(*t, "Z");
    std::vector<vt::Cell> cells;
    vt::row_cells(*t, c.row, cells);
    EXPECT_EQ(cells[size_t(c.col)].chars[0], uint32_t('Z')) << "cursor shown at " << c.row << "," << c.col;
  }
}

TEST(Terminal, PrivateModes) {
  Fed f;
  vt::write(*f.t, "\x1b[?2004;1004;1007h\x1b[?1002h\x1b[?1006h\x1b[?2026h");
  // A copy, so the later writes don't change it.
  const vt::Modes m = f.t->modes;
  EXPECT_TRUE(m.bracketed_paste && m.focus_events && m.alternate_scroll && m.synchronized);
  EXPECT_EQ(m.mouse, vt::Mouse_Mode::Drag);
  EXPECT_EQ(m.mouse_format, vt::Mouse_Format::Sgr);
  EXPECT_TRUE(f.t->render_held);
  vt::write(*f.t, "\x1b[?2004l\x1b[?1002l\x1b[?2026l");
  EXPECT_FALSE(f.t->modes.bracketed_paste);
  EXPECT_EQ(f.t->modes.mouse, vt::Mouse_Mode::None);
  EXPECT_FALSE(f.t->render_held);
  // ESC c is a full reset and must clear a mode set just before it.
  vt::write(*f.t,
            "\x1b[?1004h\x1b"
            "c");
  EXPECT_FALSE(f.t->modes.focus_events);
}

TEST(Terminal, ScrollbackKeepsWrapsAndLinks) {
  Fed f;
  vt::write(*f.t, "\x1b]8;;https://example.com/\x1b\\link\x1b]8;;\x1b\\ plain\r\n");
  vt::write(*f.t, std::string(100, 'w') + "\r\n");
  for (int i = 0; i < 30; i++) vt::write(*f.t, "line " + std::to_string(i) + "\r\n");
  // The link line takes 1 row, the 100 letters 2 and the loop 30, 33 in all. The last line feed
  // leaves the cursor on an empty row, so 23 of them are still on the screen and 10 have scrolled
  // off.
  ASSERT_EQ(vt::scrollback_size(*f.t), 33u - 23u);
  vt::scroll_viewport_to_top(*f.t);
  EXPECT_EQ(vt::row_text(*f.t, 0), "link plain");
  std::vector<vt::Cell> cells;
  vt::row_cells(*f.t, 0, cells);
  EXPECT_EQ(vt::link_uri(*f.t, cells[0].link), "https://example.com/");
  EXPECT_EQ(cells[3].link, cells[0].link);
  // Cell 4 is the space after "link"; 0 stands for no link.
  EXPECT_EQ(cells[4].link, 0u);
  EXPECT_FALSE(vt::row_wrapped(*f.t, 0));
  EXPECT_TRUE(vt::row_wrapped(*f.t, 1));
  EXPECT_FALSE(vt::row_wrapped(*f.t, 2));
  EXPECT_EQ(vt::row_text(*f.t, 2), std::string(20, 'w'));
  const vt::Scrollbar bar = vt::scrollbar(*f.t);
  // 10 rows of scrollback and 24 of screen.
  EXPECT_EQ(bar.total, 34u);
  EXPECT_EQ(bar.offset, 0u);
  EXPECT_EQ(bar.len, 24u);
  EXPECT_FALSE(vt::viewport_active(*f.t));
  // new output keeps a scrolled-back view where it is
  vt::write(*f.t, "more\r\n");
  EXPECT_EQ(vt::row_text(*f.t, 0), "link plain");
  vt::scroll_viewport_to_bottom(*f.t);
  EXPECT_TRUE(vt::viewport_active(*f.t));
}

TEST(Terminal, ScrollbackIsBoundedAndEmptyOnTheAlternateScreen) {
  auto t = vt::create(5);
  for (int i = 0; i < 40; i++) vt::write(*t, std::to_string(i) + "\r\n");
  EXPECT_EQ(vt::scrollback_size(*t), 5u);
  vt::scroll_viewport_to_top(*t);
  EXPECT_EQ(vt::row_text(*t, 0), "12");
  vt::scroll_viewport_to_bottom(*t);
  vt::write(*t, "\x1b[?1049h");
  for (int i = 0; i < 40; i++) vt::write(*t, "alt\r\n");
  EXPECT_EQ(vt::scrollback_size(*t), 5u);
  vt::write(*t, "\x1b[?1049l");
  EXPECT_FALSE(t->modes.alt_screen);

  // A bound of 0 means the default one, not no scrollback. The loop pushes 10030 - 23 = 10007 rows
  // off the screen to fill it.
  auto d = vt::create(0);
  for (int i = 0; i < 10030; i++) vt::write(*d, "x\r\n");
  EXPECT_EQ(vt::scrollback_size(*d), vt::DEFAULT_SCROLLBACK);
}

// A line that comes back from the scrollback into a narrower screen may be cut inside a wide
// character (libvterm trapped on it).
TEST(Terminal, LineCutInsideAWideCharacterComesBack) {
  Fed f;
  // The wide character covers columns 13 and 14, counted from 0. Deleting the top line sends it to
  // the scrollback.
  vt::write(*f.t, "aaaaaaaaaaaaa\xe4\xb8\xad\x1b[M");
  ASSERT_EQ(vt::scrollback_size(*f.t), 1u);
  // The extra rows bring the line back at 14 columns, where only the left half of the character
  // would fit, so it is left out whole.
  vt::resize(*f.t, 14, 38, 8, 16);
  EXPECT_EQ(vt::row_text(*f.t, 0), "aaaaaaaaaaaaa");
}

TEST(Terminal, WrapFlagSurvivesResize) {
  Fed f;
  // Puts the cursor on the last row, so the wrap of the 100 letters scrolls once and leaves the
  // full row at 22 and the other 20 letters at 23.
  for (int i = 0; i < 23; i++) vt::write(*f.t, "r\r\n");
  vt::write(*f.t, std::string(100, 'z'));
  EXPECT_TRUE(vt::row_wrapped(*f.t, 22));
  // Shrinking keeps the bottom rows: 14 go to the scrollback and row 22 becomes row 8. Growing
  // again brings them back, so it returns to 22 with its flag.
  vt::resize(*f.t, 80, 10, 8, 16);
  EXPECT_EQ(vt::row_text(*f.t, 8), std::string(80, 'z'));
  EXPECT_TRUE(vt::row_wrapped(*f.t, 8));
  vt::resize(*f.t, 80, 24, 8, 16);
  EXPECT_EQ(vt::row_text(*f.t, 22), std::string(80, 'z'));
  EXPECT_TRUE(vt::row_wrapped(*f.t, 22));
}

}
