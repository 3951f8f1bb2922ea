// The window chrome's rules without a window: the regions' geometry, the title bar's folder name,
// the window title, the welcome page's layout, the tab bar's widths and scrolling, breadcrumbs,
// the status texts, what the status bar reads off a text tab, and timed wake-ups.
#include "app/documents/editor_status.h"
#include "app/shell/panes.h"
#include "app/shell/status_bar.h"
#include "app/shell/title_bar.h"
#include "app/shell/welcome.h"
#include "app/workspace/workspace.h"

#include <gtest/gtest.h>

#include <functional>

#include "editor/selection.h"
#include "editor/typing.h"
#include "platform/clock.h"
#include "platform/version.h"
#include "platform/window.h"
#include "text/buffer.h"

namespace {

// Calls the chrome's layout and text functions directly with plain numbers and compares the
// results with worked values, mostly from case tables. Tests that need tabs share a fixture that
// builds a workspace in memory, puts documents in its active group and moves the caret through the
// editor before asking for the status. The long-line test depends on the order of its steps,
// because each count continues from the last. The wake-up test replaces the global clock and puts
// it back.
TEST(Regions, TheSidebarIsClampedWhereItIsDrawn) {
  struct Case {
    const char *what;
    float stored, display, drawn;
  } cases[] = {
      {"the default width", 300, 1280, 300},
      {"below the minimum", 100, 1280, 170},
      {"a narrow window: the minimum also caps the maximum", 300, 250, 170},
      {"dragged past the window: 0.6 of its width", 2000, 1000, 600},
      {"just inside the maximum", 599, 1000, 599},
  };
  // The upper limit is 0.6 of the window but no less than the minimum of 170. At 250 points wide,
  // 0.6 gives 150, which is raised to 170, so a stored 300 is drawn at 170.
  for (const Case &c : cases) EXPECT_EQ(app::sidebar_width(c.stored, c.display), c.drawn) << c.what;
}

TEST(Regions, AHiddenSidebarTakesNoWidthAndTheContentSitsBetweenTheBars) {
  app::App_Window w;
  w.sidebar_width = 2000;
  app::Regions r = app::regions(&w, 1000, 800);
  EXPECT_EQ(r.title, 38);
  // 800 less the 38-point title band and the 24 points of the bottom bar leaves 738.
  EXPECT_EQ(r.content, 800 - 38 - 24);
  EXPECT_EQ(r.sidebar, 600) << "the stored width stays as dragged; the limits apply here";
  EXPECT_EQ(w.sidebar_width, 2000);
  w.sidebar_visible = false;
  EXPECT_EQ(app::regions(&w, 1000, 800).sidebar, 0);
}

// Every character 10 points wide, so the tests can count.
float ten_per_char(std::string_view s) { return 10.0f * float(s.size()); }

// With ten points a byte, "orvex" is 50 wide and starts at (1000 - 50) / 2 = 475; "abc" would
// start at 485.5 and moves to 486. The long name is 360 wide with only 380 - 120 = 260 available.
// The ellipsis is three bytes, so it measures 30, and 23 letters fill the other 230.
TEST(TitleBar, TheFolderNameIsCentredInTheWindowAndKeptClearOfTheButtons) {
  struct Case {
    const char *what;
    const char *name;
    float display, left, right;
    const char *text;
    float x;
  } cases[] = {
      {"a short name is centred in the window", "orvex", 1000, 120, 880, "orvex", 475},
      {"a name that would reach into the buttons starts after them", "abcdefghijklmnopqrstuvwxyz0123456789", 400, 120,
       380, "abcdefghijklmnopqrstuvw\u2026", 120},
      {"a centred position is rounded to a whole point", "abc", 1001, 120, 880, "abc", 486},
  };
  for (const Case &c : cases) {
    app::Title_Place t = app::title_place(c.name, c.display, c.left, c.right, ten_per_char);
    EXPECT_EQ(t.text, c.text) << c.what;
    EXPECT_EQ(t.x, c.x) << c.what;
    // The shortened name ends exactly on the limit, 120 + 260 = 380, so equality has to pass.
    EXPECT_LE(t.x + ten_per_char(t.text), c.right) << c.what;
  }
}

// Gives each test a fresh workspace inside an App_Window; ws refers into w, so w must be declared
// first.
struct With_Workspace : ::testing::Test {
  app::App_Window w;
  app::Workspace &ws = w.workspace;
  void SetUp() override { app::workspace_init(ws); }
  void TearDown() override { app::workspace_destroy(ws); }
  app::Tab *open_text(std::string_view text, std::string_view path = {}) {
    app::Document *doc = app::document_new(ws, text);
    // An empty path leaves has_path unset, which is how a test gets an untitled document.
    if (!path.empty()) {
      doc->path = std::string(path);
      doc->has_path = true;
    }
    app::Tab *tab = app::tab_new(ws);
    app::tab_bind(tab, doc);
    app::place_tab(ws, ws.active, tab, false);
    return tab;
  }
};

// The title joins the tab's name and the folder's last component, drops whichever is absent, and
// falls back to the program's name when both are.
TEST_F(With_Workspace, TheWindowTitleNamesTheTabAndTheFolder) {
  EXPECT_EQ(app::window_title(&w), "Orvex");
  w.folder = "/home/ada/src/orvex";
  EXPECT_EQ(app::window_title(&w), "orvex");
  open_text("int x;", "/home/ada/src/orvex/main.cpp");
  EXPECT_EQ(app::window_title(&w), "main.cpp \u2014 orvex");
  w.folder.clear();
  EXPECT_EQ(app::window_title(&w), "main.cpp");
}

TEST_F(With_Workspace, BreadcrumbsArePathsInsideTheFolderElseTheFileName) {
  w.folder = "/home/ada/src/orvex";
  struct Case {
    const char *what;
    const char *path;
    std::vector<std::string> crumbs;
  } cases[] = {
      {"inside the folder: its components", "/home/ada/src/orvex/src/app/frame.cpp", {"src", "app", "frame.cpp"}},
      {"outside the folder: the file name", "/etc/hosts", {"hosts"}},
      {"a sibling whose name starts like the folder", "/home/ada/src/orvex-old/a.cpp", {"a.cpp"}},
      {"an untitled document", "", {"Untitled"}},
  };
  // The folder's path is a plain text prefix of the orvex-old path, so a match must end at a
  // separator; a bare prefix test would treat that file as inside the folder.
  for (const Case &c : cases) EXPECT_EQ(app::breadcrumbs(&w, open_text("x", c.path)), c.crumbs) << c.what;
}

TEST(Welcome, TheColumnIsBoundedAndTheBlockMovesWithTheRecentFolders) {
  float f = 13;
  app::Welcome_Layout narrow = app::welcome_layout(0, 0, 200, 800, f, 0, 0);
  EXPECT_EQ(narrow.column, 240) << "a narrow group still lays the page out 240 points wide";
  EXPECT_EQ(app::welcome_layout(0, 0, 3000, 800, f, 0, 0).column, 560);
  // Between the limits the column is the group's width less 48 points: 500 - 48 = 452.
  EXPECT_EQ(app::welcome_layout(0, 0, 500, 800, f, 0, 0).column, 452);
  // The 240-point column is wider than the 201-point group, so centring puts it left of the
  // group's own edge: 100 + (201 - 240) / 2 = 80.5.
  EXPECT_EQ(app::welcome_layout(100, 0, 201, 800, f, 0, 0).left, 81) << "80.5, rounded up to a whole point";

  app::Welcome_Layout none = app::welcome_layout(0, 0, 1000, 800, f, 0, 0);
  app::Welcome_Layout twelve = app::welcome_layout(0, 0, 1000, 800, f, 0, 12);
  EXPECT_EQ(twelve.rows, 10u) << "at most ten rows";
  EXPECT_EQ(twelve.row, f + 10);
  // The recent folders add 13 + 28 + 10 points plus ten rows of 23, 281 in all; the two folders
  // over the limit add nothing.
  EXPECT_EQ(twelve.height, none.height + f + 28 + 10 + 10 * (f + 10));
  EXPECT_GT(none.top, twelve.top) << "without recent folders the shorter block sits lower";
  // The block is taller than the 100-point group, so centring would put its top above the group;
  // the limit gives 50 + 24 = 74.
  EXPECT_EQ(app::welcome_layout(0, 50, 1000, 100, f, 0, 12).top, 74) << "never less than 24 below the top";
}

TEST(Welcome, TheVersionLineOfADevelopmentBuild) {
  // The "v" goes before a release number only; the development name is shown as it is.
  EXPECT_EQ(app::welcome_version("dev"), "dev");
  EXPECT_EQ(app::welcome_version("1.4.2"), "v1.4.2");
}

TEST(Welcome, TheBundleVersion) {
  EXPECT_EQ(platform::bundle_version("1.4.0", "812"), "1.4.0 (812)");
  EXPECT_EQ(platform::bundle_version("1.4.0", ""), "1.4.0 ()") << "an absent build number";
  EXPECT_EQ(platform::bundle_version("", "812"), "dev") << "no release version";
  EXPECT_EQ(app::welcome_version(platform::bundle_version("1.4.0", "812")), "v1.4.0 (812)");
  // Only the start is compared, since the build number in the brackets is not fixed here.
  EXPECT_EQ(platform::bundle_version().rfind("0.1.0 (", 0), 0u) << platform::bundle_version();
}

TEST(TabBar, WidthsAndScrolling) {
  // The tab adds 68 points around its name: 40 + 68 = 108. A mark adds its own width and 6 more,
  // so 40 + 68 + 8 + 6 = 122.
  EXPECT_EQ(app::tab_width(40, 0), 108);
  EXPECT_EQ(app::tab_width(40.2f, 0), 109) << "rounded up";
  EXPECT_EQ(app::tab_width(40, 8), 122) << "a git mark letter and 6 points";

  struct Case {
    const char *what;
    float offset;
    bool reveal;
    float x0, x1, bar, total, wheel, result;
  } cases[] = {
      {"an active tab to the right is brought to the right edge", 0, true, 500, 600, 400, 1000, 0, 200},
      {"an active tab to the left is brought to the left edge", 300, true, 100, 200, 400, 1000, 0, 100},
      {"a visible active tab does not move the bar", 50, true, 100, 200, 400, 1000, 0, 50},
      {"the wheel scrolls 30 points a unit", 100, false, 0, 0, 400, 1000, -2, 160},
      {"never past the end", 590, false, 0, 0, 400, 1000, -1, 600},
      {"never negative", 10, false, 0, 0, 400, 1000, 1, 0},
      {"tabs narrower than the bar never scroll", 0, true, 200, 300, 400, 300, -3, 0},
  };
  // Revealing to the right puts the tab's end on the bar's edge, 600 - 400 = 200. A wheel value of
  // -2 adds 60 to the offset. The furthest offset is total less bar, so 590 + 30 = 620 stops at
  // 600, and when the tabs are narrower than the bar it is 0.
  for (const Case &c : cases)
    EXPECT_EQ(app::tab_scroll(c.offset, c.reveal, c.x0, c.x1, c.bar, c.total, c.wheel), c.result) << c.what;
}

TEST(StatusTexts, BranchPositionAndColour) {
  // The second argument goes with the down arrow and the third with the up arrow. A zero is still
  // printed beside a non-zero count; both are left out only when both are zero.
  EXPECT_EQ(app::branch_text("main", 0, 2), "main  0\u2193 2\u2191");
  EXPECT_EQ(app::branch_text("main", 0, 0), "main") << "in step with its upstream";

  app::Status_Info s;
  // position_text prints line and column as stored, so they must already count from one.
  s.line = 4, s.column = 7, s.selections = 1;
  EXPECT_EQ(app::position_text(s), "Ln 4, Col 7");
  s.selected = 12;
  EXPECT_EQ(app::position_text(s), "Ln 4, Col 7  (12 selected)");
  s.selections = 3;
  EXPECT_EQ(app::position_text(s), "Ln 4, Col 7  (3 selections)") << "several selections win over the count";

  // The lowest byte is the opacity: FF leaves the percentage out, anything lower adds it.
  EXPECT_EQ(app::colour_text(0x1E66F5FF), "#1E66F5");
  EXPECT_EQ(app::colour_text(0x1E66F580), "#1E66F5  50%") << "128 / 255 × 100 + 0.5 = 50.7, truncated";
  EXPECT_EQ(app::colour_text(0x00000000), "#000000  0%");
}

TEST_F(With_Workspace, TheStatusOfATextTab) {
  app::Tab *tab = open_text("ab\n\xC3\xA9x\nlast");
  struct Case {
    const char *what;
    int64_t anchor, head;
    int64_t line, column, selected;
  } cases[] = {
      {"the start of the first line", 0, 0, 1, 1, 0},
      {"after a two-byte character", 5, 5, 2, 2, 0},
      {"a selection across a line end counts code points", 1, 6, 2, 3, 4},
      {"a backwards selection", 6, 1, 1, 2, 4},
      {"at the very end", 12, 12, 3, 5, 0},
  };
  for (const Case &c : cases) {
    editor::select_range(tab->editor, c.anchor, c.head);
    app::Status_Info s = app::status(tab);
    EXPECT_EQ(s.line, c.line) << c.what;
    EXPECT_EQ(s.column, c.column) << c.what;
    EXPECT_EQ(s.selected, c.selected) << c.what;
    EXPECT_EQ(s.selections, 1) << c.what;
  }
  app::Status_Info s = app::status(tab);
  EXPECT_EQ(s.encoding, "UTF-8");
  EXPECT_EQ(s.line_ending, "LF");
  EXPECT_EQ(s.language, "Plain Text");
  EXPECT_EQ(s.indentation, "Spaces: 4");
  tab->editor.settings.insert_spaces = false;
  tab->editor.settings.tab_size = 8;
  tab->document->encoding = text::Encoding::UTF16_LE;
  tab->document->line_ending = text::Line_Ending::CRLF;
  // Asked again because s holds the values from the earlier call.
  s = app::status(tab);
  EXPECT_EQ(s.indentation, "Tab Size: 8");
  EXPECT_EQ(s.encoding, "UTF-16 LE");
  EXPECT_EQ(s.line_ending, "CRLF");
}

TEST_F(With_Workspace, OnlyTheFirstMebibyteOfASelectionIsCounted) {
  // Two-byte characters, so a count of bytes and a count of characters differ.
  std::string text;
  // Makes 1,572,864 characters in 3 MiB. The first mebibyte holds 524,288 of them, the count
  // expected below.
  for (int i = 0; i < 3 * (1 << 20) / 2; i++) text += "\xC3\xA9";
  app::Tab *tab = open_text(text);
  editor::select_range(tab->editor, 0, int64_t(text.size()));
  EXPECT_EQ(app::status(tab).selected, (1 << 20) / 2);
}

// Far into a line of megabytes, each frame's column counts only the bytes between the caret's last
// place and its new one, and from where an edit changed the text: not the line again.
TEST_F(With_Workspace, TheColumnFarIntoALongLineCountsOnlyWhatChanged) {
  std::string text = "short\n";
  while (text.size() < (3 << 20)) text += "w\xC3\xA9rd ";  // two-byte characters: bytes and characters differ
  app::Tab *tab = open_text(text + "\nlast");
  editor::Editor &e = tab->editor;
  // "short\n" takes bytes 0 to 5, so the long line starts at 6; end is taken before "\nlast" is
  // appended and so marks that line's end.
  const int64_t line_start = 6, end = int64_t(text.size());
  // Works the column out from the whole line, independently of app::status. Bytes of the form
  // 10xxxxxx continue a character and are skipped; n starts at 1 because columns do.
  auto column_wanted = [&] {
    const std::string now = text::to_string(e.buffer->root);
    const int64_t head = e.selections[size_t(e.primary)].head;
    int64_t n = 1;
    for (int64_t i = line_start; i < head; i++) n += (static_cast<unsigned char>(now[size_t(i)]) & 0xC0) != 0x80;
    return n;
  };
  editor::set_single(e, end, end);
  // This call must come before the steps: it leaves the caret place from which they count on.
  EXPECT_EQ(app::status(tab).column, column_wanted()) << "the first count reads the line";
  struct Step {
    const char *what;
    std::function<void()> run;
  } steps[] = {
      {"nothing changed", [] {}},
      {"typed at the line's end", [&] { editor::type_text(e, "x\xC3\xA9"); }},
      {"typed again", [&] { editor::type_text(e, "y"); }},
      {"a character deleted before the caret",
       [&] {
         // Read when the step runs, because the earlier steps have moved the caret. The character
         // before it is the one-byte "y" just typed, so h - 1 is a character boundary.
         const int64_t h = e.selections[0].head;
         editor::commit(e, {{h - 1, h, ""}}, nullptr, text::Edit_Kind::Deleting);
       }},
      {"the caret 1000 bytes back", [&] { editor::set_single(e, end - 1000, end - 1000); }},
      {"typed in the middle of the line's end", [&] { editor::type_text(e, "z"); }},
      {"undone", [&] { editor::undo(e); }},
      {"the caret back at the end", [&] { editor::set_single(e, end, end); }},
  };
  for (const Step &step : steps) {
    step.run();
    // The counter keeps running total, so the difference around a single status call is that
    // call's cost. The line is over 3 MiB, so a recount would go far past 4096.
    const int64_t before = app::status_bytes_counted();
    EXPECT_EQ(app::status(tab).column, column_wanted()) << step.what;
    EXPECT_LT(app::status_bytes_counted() - before, 4096) << step.what << ": bytes read to count the column";
  }
  // A caret near its line's start is counted as ever, and lets go of the long line's text.
  editor::set_single(e, 3, 3);
  // Three characters of "short" lie before the caret, hence column 4.
  EXPECT_EQ(app::status(tab).column, 4);
  editor::set_single(e, end, end);
  const int64_t before = app::status_bytes_counted();
  EXPECT_EQ(app::status(tab).column, column_wanted());
  // The visit to the first line dropped the remembered place, so returning costs a long count
  // again.
  EXPECT_GT(app::status_bytes_counted() - before, end / 2) << "counted again from the line's start";
}

TEST(Wake, AnEarlierDeadlineIsKept) {
  platform::Platform_Window p;
  app::App_Window w;
  w.platform = &p;
  int64_t now = 1'000'000'000;
  // Fixes the time at the same value as now, so deadlines can be compared exactly but for float
  // rounding.
  platform::clock = [] { return int64_t(1'000'000'000); };
  app::wake_for_caret(&w, 0);
  EXPECT_EQ(p.deadline, 0) << "no delay arms nothing";
  app::wake_for_caret(&w, 0.5f);
  int64_t first = p.deadline;
  // The deadline falls 10 ms after the requested delay: 0.5 s gives 0.51 s.
  EXPECT_NEAR(double(first - now), 0.51e9, 1e3);
  app::wake_for_caret(&w, 2);
  // The new request would fall at 2.01 s, later than the 0.51 s already set, so the deadline
  // stays.
  EXPECT_EQ(p.deadline, first);
  p.deadline = now + 5'000'000'000;
  app::wake_for_caret(&w, 2);
  EXPECT_NEAR(double(p.deadline - now), 2.01e9, 1e3) << "an earlier wanted time lowers a later deadline";
  // The clock is global, so leaving the fixed one in place would stop time for later tests in this
  // process.
  platform::clock = platform::monotonic_ns;
  w.platform = nullptr;
}

}
