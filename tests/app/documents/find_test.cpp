// Find in a document without a window: the search job's results for each mode, stepping with
// wrap-around, replacing one match and all of them (one undo step), seeding the query, the
// counter, and results that arrive after the search was given up.
#include "app/documents/find.h"
#include "app/workspace/workspace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "editor/editor.h"
#include "editor/selection.h"
#include "support/eventually.h"
#include "text/buffer.h"

namespace {

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

// Runs find as the window would, but by hand: a test opens a text in a tab, writes the query and
// options into the bar's fields, and starts a job whose outcome settle brings back to the test's
// thread. The matches and the label are then read from the find state and the bar, and the text
// from the document's buffer. A check made between starting a job and settling it would race with
// the worker.
struct Find : ::testing::Test {
  app::App_Window w;
  app::Workspace &ws = w.workspace;
  app::Tab *tab = nullptr;

  void SetUp() override { app::workspace_init(ws); }
  // Find is shut down first, while the tabs and documents it worked on still exist.
  void TearDown() override {
    app::find_shutdown(&w);
    app::workspace_destroy(ws);
  }
  // Adds a tab on each call and points tab at the newest, so a test can call this in a loop.
  // Earlier tabs stay open until TearDown.
  void open(std::string_view text) {
    tab = app::tab_new(ws);
    app::tab_bind(tab, app::document_new(ws, text));
    app::place_tab(ws, ws.active, tab, false);
  }
  std::string text() const { return text::to_string(tab->document->buffer->root); }
  // Fills the fields as typing would but starts no search. The query and its terminating zero must
  // fit in bar.query. An option left out goes back to false, so nothing carries over from an
  // earlier case.
  void query(std::string_view q, bool regex = false, bool case_sensitive = false, bool whole_word = false) {
    ui::Find_Bar &bar = w.find_bar;
    bar.open = true;
    std::memcpy(bar.query, q.data(), q.size());
    bar.query[q.size()] = 0;
    bar.regex = regex;
    bar.case_sensitive = case_sensitive;
    bar.whole_word = whole_word;
  }
  void replacement(std::string_view r) {
    std::memcpy(w.find_bar.replacement, r.data(), r.size());
    w.find_bar.replacement[r.size()] = 0;
  }
  // Waits until no job of the window runs, then takes what they left.
  void settle() {
    // A failed ASSERT leaves settle alone, not the test that called it: the results are then not
    // taken and the test goes on to its own checks.
    ASSERT_TRUE(test_support::eventually([&] { return w.find.jobs_running.load() == 0; }))
        << "a find job did not end within a minute";
    app::find_take_results(&w);
  }
  // Gives the matches as half-open byte ranges, in the order the search left them: "foo" at the
  // start of a text is {0, 3}.
  Ranges search() {
    app::find_refresh(&w);
    settle();
    Ranges out;
    for (const ui::Byte_Range &m : w.find.matches) out.push_back({m.start, m.end});
    return out;
  }
  std::pair<int64_t, int64_t> selection() const { return app::find_selection(tab); }
  // Offsets are bytes into the text, and equal ones make a plain cursor.
  void place(int64_t anchor, int64_t head) { editor::select_range(tab->editor, anchor, head); }
};

// The three words start at bytes 0, 4 and 8. Whole word loses the "foo" inside "foobar", and the
// expression takes "foobar" in full, {8, 14}. The literal "o." finds nothing, though as an
// expression it would match the "oo" at byte 1.
TEST_F(Find, TheModesOfASearch) {
  struct Case {
    const char *what, *query;
    bool regex, case_sensitive, whole_word;
    Ranges expected;
  } cases[] = {
      {"literal ignores case", "foo", false, false, false, {{0, 3}, {4, 7}, {8, 11}}},
      {"case sensitive", "foo", false, true, false, {{0, 3}, {8, 11}}},
      {"whole word", "foo", false, false, true, {{0, 3}, {4, 7}}},
      {"regular expression", "f\\w+", true, true, false, {{0, 3}, {8, 14}}},
      {"a literal dot is a dot", "o.", false, false, false, {}},
  };
  open("foo FOO foobar");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    query(c.query, c.regex, c.case_sensitive, c.whole_word);
    EXPECT_EQ(search(), c.expected);
    EXPECT_TRUE(w.find.complete);
    EXPECT_FALSE(w.find_bar.label_is_error);
  }
}

// The same character is searched twice. As an expression it is an unclosed group, so no compiled
// query is left to step with; as a literal it is the parenthesis at byte 2, and that search has to
// clear the error state of the first.
TEST_F(Find, ACompileErrorIsTheLabelAndStopsSteppingAndReplacing) {
  open("a (b) c");
  query("(", true);
  EXPECT_TRUE(search().empty());
  EXPECT_TRUE(w.find_bar.label_is_error);
  EXPECT_FALSE(w.find_bar.label.empty()) << "the compiler's message";
  EXPECT_FALSE(w.find.query);
  place(0, 0);
  app::find_step(&w, true);
  EXPECT_EQ(selection(), std::make_pair(int64_t(0), int64_t(0)));
  query("(", false);
  EXPECT_EQ(search(), (Ranges{{2, 3}}));
  EXPECT_FALSE(w.find_bar.label_is_error) << "the error label goes with the error";
}

// The matches are {0, 2}, {3, 5} and {6, 8}. Stepping on from a selected match must go past it:
// from {0, 2} the next is {3, 5}, not the same one again.
TEST_F(Find, SteppingWrapsAround) {
  open("ab ab ab");
  query("ab");
  search();
  place(8, 8);
  app::find_step(&w, true);
  EXPECT_EQ(selection(), std::make_pair(int64_t(0), int64_t(2))) << "after the last: the first";
  app::find_step(&w, true);
  EXPECT_EQ(selection(), std::make_pair(int64_t(3), int64_t(5)));
  place(0, 0);
  app::find_step(&w, false);
  EXPECT_EQ(selection(), std::make_pair(int64_t(6), int64_t(8))) << "before the first: the last";
}

// The matches start at bytes 0, 3 and 6 and keep those places, as "y" is as long as "x". No search
// is run between the calls, so each replacement must leave the find state good enough for the next
// one.
TEST_F(Find, ReplacingOneMovesOnAndWraps) {
  open("x1 x2 x3");
  query("x");
  search();
  replacement("y");
  place(1, 1);
  app::find_replace_one(&w);
  EXPECT_EQ(text(), "x1 x2 x3") << "not on a match: only moves";
  EXPECT_EQ(selection(), std::make_pair(int64_t(3), int64_t(4)));
  app::find_replace_one(&w);
  EXPECT_EQ(text(), "x1 y2 x3");
  EXPECT_EQ(selection(), std::make_pair(int64_t(6), int64_t(7)));
  app::find_replace_one(&w);
  EXPECT_EQ(text(), "x1 y2 y3");
  EXPECT_EQ(selection(), std::make_pair(int64_t(0), int64_t(1))) << "the last replaced: on to the first";
  ASSERT_TRUE(editor::undo(tab->editor));
  EXPECT_EQ(text(), "x1 y2 x3") << "one undo step each";
}

// On "aaa" the expression x* matches emptily at 0, 1, 2 and 3, which gives four dashes. The line
// start matches at 0 and 4 but not after the final line feed, so no "> " ends the text.
TEST_F(Find, ReplacementTemplatesAndPreservedCase) {
  struct Case {
    const char *what, *text, *query;
    bool regex;
    const char *templ;
    bool preserve;
    const char *result;
  } cases[] = {
      {"groups swapped", "left-right", "(\\w+)-(\\w+)", true, "$2 $1", false, "right left"},
      {"literal query: the template as it is", "left-right", "left-right", false, "$2 $1", false, "$2 $1"},
      {"capitalised", "Foo foo", "foo", false, "bar", true, "Bar bar"},
      {"capitals", "FOO", "foo", false, "bar", true, "BAR"},
      {"empty matches between characters", "aaa", "x*", true, "-", false, "-a-a-a-"},
      {"line starts", "one\ntwo\n", "^", true, "> ", false, "> one\n> two\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    open(c.text);
    query(c.query, c.regex);
    replacement(c.templ);
    w.find_bar.preserve_case = c.preserve;
    search();
    // The edit is worked out by a job and reaches the text in settle, so the text is checked after
    // that.
    app::find_replace_all(&w);
    settle();
    EXPECT_EQ(text(), c.result);
    EXPECT_TRUE(w.find_bar.refresh) << "the bar searches again";
    ASSERT_TRUE(editor::undo(tab->editor));
    EXPECT_EQ(text(), c.text) << "one undo step";
  }
}

TEST_F(Find, ReplaceAllInASelectionChangesOnlyItsMatches) {
  open("a a a a");
  query("a");
  replacement("b");
  // The range is set by hand in place of a selection. Of the matches at 0, 2, 4 and 6, those at 2
  // and 4 lie wholly within bytes 2 to 5.
  w.find_bar.in_selection = true;
  w.find.range_start = 2;
  w.find.range_end = 5;
  EXPECT_EQ(search(), (Ranges{{2, 3}, {4, 5}}));
  app::find_replace_all(&w);
  settle();
  EXPECT_EQ(text(), "a b b a");
  EXPECT_EQ(selection(), std::make_pair(int64_t(2), int64_t(2))) << "the cursor at the first match";
  ASSERT_TRUE(editor::undo(tab->editor));
  EXPECT_EQ(text(), "a a a a");
}

// An expression that matches between every two characters: far more matches than edits the main
// thread is given, so close ones are joined with the text between them; the text comes out the
// same, in one undo step.
TEST_F(Find, AReplaceAllOfCountlessMatchesJoinsCloseOnesIntoFewerEdits) {
  w.find.replace_all_edits = 100;  // for 100,000 edits by default
  // 304 bytes with no x in them: the expression matches emptily before each byte and at the end,
  // 305 matches for the 100 edits allowed.
  std::string before = std::string(150, 'a') + "bcd" + std::string(150, 'e') + "\n";
  open(before);
  query("x*", true);
  replacement("-");
  search();
  int64_t edits = 0;
  // Sums the changes over all calls, so the total does not depend on how they are grouped. It
  // captures nothing, since the counter comes in through the data pointer.
  auto count = [](void *data, std::span<const text::Change> changes) {
    *static_cast<int64_t *>(data) += int64_t(changes.size());
  };
  text::add_listener(tab->document->buffer, count, &edits);
  size_t steps = tab->document->buffer->history.size();
  app::find_replace_all(&w);
  settle();
  // Removed before the undo, whose own changes would otherwise be counted too.
  text::remove_listener(tab->document->buffer, &edits);
  std::string expected = "-";
  for (char c : before) (expected += c) += '-';
  EXPECT_TRUE(text() == expected);
  EXPECT_EQ(edits, 100);
  EXPECT_EQ(tab->document->buffer->history.size(), steps + 1);
  EXPECT_EQ(selection(), std::make_pair(int64_t(0), int64_t(0))) << "the cursor at the first match";
  ASSERT_TRUE(editor::undo(tab->editor));
  EXPECT_TRUE(text() == before);
}

TEST_F(Find, AReplaceAllOfAnEditedTextLooksAgain) {
  open("k k");
  query("k");
  replacement("m");
  search();
  app::find_replace_all(&w);
  // Typed before the worker's edit arrives: it is made again on the new text.
  text::replace(tab->document->buffer, 3, 3, " k");
  // Taking the outdated edit can itself start a new job, which the first settle does not wait for;
  // the second one does.
  settle();
  settle();
  EXPECT_EQ(text(), "m m m");
}

TEST_F(Find, TheMatchLimitAndTheCounter) {
  // Every letter is a match, more than the search may keep, so it stops at the limit and reports
  // itself incomplete.
  open(std::string(200005, 'a'));
  query("a");
  EXPECT_EQ(search().size(), size_t(app::FIND_MATCH_LIMIT));
  EXPECT_FALSE(w.find.complete);
  // The current match counts from zero and is shown from one, so 2 reads "3 of 5"; -1 means that
  // no match is current. An incomplete search adds a plus to the count.
  struct Case {
    int64_t count, current;
    bool complete;
    const char *label;
  } cases[] = {
      {0, -1, true, "No results"},
      {5, -1, true, "5 results"},
      {5, 2, true, "3 of 5"},
      {200000, -1, false, "200000+ results"},
      {200000, 0, false, "1 of 200000+"},
  };
  for (const Case &c : cases) EXPECT_EQ(app::find_counter(c.count, c.current, c.complete), c.label);
}

TEST_F(Find, ResultsOfACancelledSearchAreDropped) {
  // Four mebibytes of matches give the job enough work that closing the bar can overtake it.
  open(std::string(4 << 20, 'z'));
  query("z");
  app::find_refresh(&w);
  // Moved away from the text first, so that closing has a focus to bring back.
  w.focus = app::Focus::Sidebar;
  app::find_close(&w);
  settle();
  EXPECT_TRUE(w.find.matches.empty());
  EXPECT_EQ(tab->view.find_matches.size(), 0u) << "no highlights left behind";
  EXPECT_FALSE(w.find_bar.open);
  EXPECT_EQ(w.focus, app::Focus::Editor) << "the keyboard back to the text";
}

TEST_F(Find, SeedingTheQuery) {
  open("first line\nsecond");
  query("kept");
  // The line feed is byte 10, inside this selection, and a selection over two lines does not
  // replace the query.
  place(2, 13);  // across the line feed
  app::find_show(&w, false);
  EXPECT_STREQ(w.find_bar.query, "kept");
  EXPECT_TRUE(w.find_bar.open);
  EXPECT_TRUE(w.find_bar.refresh);

  // A cut at 1,023 bytes would keep the first byte of the two-byte character, so the seed ends
  // before it, at 1,022.
  std::string line(1022, 'q');
  line += "\xc3\xa9";  // a two-byte character across the 1,023-byte cut
  line += std::string(975, 'r');
  open(line);
  place(0, int64_t(line.size()));
  app::find_show(&w, true);
  EXPECT_EQ(std::strlen(w.find_bar.query), 1022u) << "never half a character";
  EXPECT_TRUE(w.find_bar.show_replace);

  // One-byte characters only, so the cut can use all 1,023 bytes.
  open(std::string(2000, 's'));
  place(0, 2000);
  app::find_show(&w, false);
  EXPECT_EQ(std::strlen(w.find_bar.query), 1023u);
  EXPECT_TRUE(w.find_bar.show_replace) << "opening without replace never collapses it";
}

}
