// Completion without a window: filtering and ranking a reply, the word around an offset, the
// popup's place, what accepting an item replaces and inserts, and the snippet stops following edits.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "app/lsp/completion.h"
#include "base/arena.h"
#include "lsp/json.h"
#include "lsp/parse.h"
#include "text/buffer.h"

namespace {

// Items parsed from the JSON a server sends; they live as long as the record.
struct Items {
  // The parsed JSON document dies when the constructor ends, so whatever the items still refer to
  // has to lie in this arena. It is declared before the items, which makes it outlive them on
  // destruction.
  base::Arena arena;
  std::vector<lsp::Completion_Item> items;
  explicit Items(const std::string &json_array) {
    rapidjson::Document doc;
    EXPECT_TRUE(lsp::parse_json(doc, R"({"items":)" + json_array + "}"));
    lsp::Completion_List list = lsp::parse_completion_list(&doc, arena);
    items.assign(list.items.begin(), list.items.end());
  }
};

std::vector<std::string> labels(const app::Completion_State &cs, const Items &it) {
  std::vector<std::string> out;
  // A row's index points into the item list given to the filter, while the rows themselves are in
  // display order, so each label is looked up through it.
  for (const app::Shown_Item &r : cs.rows) out.emplace_back(it.items[size_t(r.index)].label);
  return out;
}

TEST(Completion, FilterAndRank) {
  struct Case {
    const char *what;
    std::string items;
    std::string query;
    std::vector<std::string> rows;
    // A position in the shown rows, not in the server's list.
    int64_t selected;
  } cases[] = {
      {"the query is matched on the filter text, not the label",
       R"([{"label":"foobar","filterText":"xyz"},{"label":"fab"},{"label":"xfb","filterText":"fb"}])",
       "fb",
       {"xfb", "fab"},
       0},
      {"equal scores by sort text, a prefix first, then the server's order",
       R"([{"label":"3","sortText":"b"},{"label":"1","sortText":"a"},{"label":"2","sortText":"ab"},{"label":"4","sortText":"a"}])",
       "",
       {"1", "4", "2", "3"},
       0},
      {"the label is the key without a sort text",
       R"([{"label":"bb"},{"label":"ba"},{"label":"a"}])",
       "",
       {"a", "ba", "bb"},
       0},
      {"a better match first", R"([{"label":"f_x_b"},{"label":"fb"}])", "fb", {"fb", "f_x_b"}, 0},
      {"the preselected item's row",
       R"([{"label":"a"},{"label":"b"},{"label":"c","preselect":true}])",
       "",
       {"a", "b", "c"},
       2},
      {"a preselected item filtered out selects nothing else",
       R"([{"label":"ab"},{"label":"ac"},{"label":"zz","preselect":true}])",
       "a",
       {"ab", "ac"},
       0},
  };
  for (const Case &c : cases) {
    Items it(c.items);
    app::Completion_State cs;
    // With the query "fb", "foobar" drops out because its filter text "xyz" has no match. "fab"
    // stays with a gap between its letters, and "xfb" comes first because its filter text is
    // exactly the query.
    app::completion_filter(cs, it.items, c.query);
    EXPECT_EQ(labels(cs, it), c.rows) << c.what;
    EXPECT_EQ(cs.selected, c.selected) << c.what;
  }
}

TEST(Completion, WordAt) {
  // Offsets count bytes: the accented letter takes bytes 6 and 7, so the second word runs from 3
  // to 10. The underscore after \xA9 also ends the hex escape.
  text::Buffer *b = text::buffer_from_string("ab.caf\xC3\xA9_1 x\nnext");
  struct Case {
    // An offset just behind a word still belongs to it: 2 is at the "." and gives 0 to 2, 10 is at
    // the space and gives 3 to 10, and 12 is at the line break and gives 11 to 12.
    int64_t offset, start, end;
  } cases[] = {{1, 0, 2}, {2, 0, 2}, {3, 3, 10}, {8, 3, 10}, {10, 3, 10}, {11, 11, 12}, {12, 11, 12}, {13, 13, 17}};
  for (const Case &c : cases) {
    app::Word_Range r = app::word_at(b->root, c.offset);
    EXPECT_EQ(r.start, c.start) << c.offset;
    EXPECT_EQ(r.end, c.end) << c.offset;
  }
  // The root read in the loop belongs to this buffer, so it is released only after the last case.
  text::buffer_destroy(b);
}

TEST(Completion, PopupPlace) {
  // Row height 20 on a 1000 x 600 display.
  app::Popup_Box below = app::completion_geometry(100, 200, 20, 30, 1000, 600);
  // The list starts 23 pixels left of the given x, 100 - 23 = 77, and 2 pixels under the line, 200
  // + 20 + 2 = 222.
  EXPECT_FLOAT_EQ(below.x, 77);
  EXPECT_FLOAT_EQ(below.y, 222);
  EXPECT_FLOAT_EQ(below.width, 430);
  // Thirty items show as at most 12 rows: 12 * 20 + 2 = 242. Three items need 3 * 20 + 2 = 62.
  EXPECT_FLOAT_EQ(below.height, 242);
  app::Popup_Box above = app::completion_geometry(100, 520, 20, 3, 1000, 600);
  EXPECT_FLOAT_EQ(above.height, 62);
  // Above the line the same 2 pixel gap applies: 520 - 62 - 2 = 456.
  EXPECT_FLOAT_EQ(above.y, 456) << "520 + 20 + 62 + 4 is not below 600: above the line";
  app::Popup_Box right_edge = app::completion_geometry(990, 100, 20, 3, 1000, 600);
  // 990 - 23 + 430 would pass the display, so x becomes 1000 - 8 - 430 = 562.
  EXPECT_FLOAT_EQ(right_edge.x, 562) << "kept 8 pixels inside the display";
  app::Popup_Box narrow = app::completion_geometry(5, 100, 20, 3, 300, 600);
  // A display narrower than the list shrinks it to leave 8 pixels on both sides: 300 - 16 = 284.
  EXPECT_FLOAT_EQ(narrow.width, 284);
  EXPECT_FLOAT_EQ(narrow.x, 8);

  // The documentation box: right of the list, else left of it, else under it.
  app::Popup_Box p{100, 50, 430, 100};
  app::Docs_Place d = app::docs_position(p, 300, 1000);
  // Four pixels separate the boxes: 100 + 430 + 4 = 534, and 534 + 300 still ends before 992.
  EXPECT_FLOAT_EQ(d.x, 534);
  EXPECT_FLOAT_EQ(d.y, 50);
  p.x = 500;
  d = app::docs_position(p, 300, 1000);
  // On the left the box ends 4 pixels before the list: 500 - 4 - 300 = 196.
  EXPECT_FLOAT_EQ(d.x, 196) << "500 + 430 + 4 + 300 passes 992";
  p.x = 200;
  d = app::docs_position(p, 300, 700);
  // The right side would end at 934, past 692, and the left would start at -104. The box therefore
  // takes the list's x and goes 4 pixels under it, 50 + 100 + 4 = 154.
  EXPECT_FLOAT_EQ(d.x, 200);
  EXPECT_FLOAT_EQ(d.y, 154) << "no room on either side";
}

// One state goes through all the steps, so each scroll starts from the window the previous one
// left. The window moves just far enough to show the selection: 19 - 11 = 8 going down, and the
// selected row itself going up.
TEST(Completion, VisibleWindow) {
  app::Completion_State cs;
  cs.rows.resize(30);
  cs.selected = 19;  // row 20
  app::completion_scroll(cs);
  EXPECT_EQ(cs.first_visible, 8) << "rows 9 to 20";
  cs.selected = 2;  // row 3
  app::completion_scroll(cs);
  EXPECT_EQ(cs.first_visible, 2) << "rows 3 to 14";
  // A selection past the end is first pulled back to the last row, 29, and the window then
  // follows: 29 - 11 = 18.
  cs.selected = 40;
  app::completion_scroll(cs);
  EXPECT_EQ(cs.selected, 29);
  EXPECT_EQ(cs.first_visible, 18);
}

// What accepting does to a text: the replacements applied to a copy, and the caret and stops.
struct Accepted {
  std::string text;
  int64_t caret;
  std::vector<lsp::Snip_Range> stops;  // in the document
};

// Word start comes before caret here, but plan_acceptance takes the caret first; both are plain
// integers, so a swap would compile.
Accepted accept(const std::string &text, int64_t word_start, int64_t caret, const std::string &item_json) {
  Items it("[" + item_json + "]");
  text::Buffer *b = text::buffer_from_string(text);
  app::Acceptance plan = app::plan_acceptance(it.items[0], b->root, caret, word_start, lsp::Encoding::UTF16);
  text::buffer_destroy(b);
  std::string out = text;
  // Edit offsets refer to the original text. Applying them from last to first keeps the earlier
  // ones valid, which relies on the plan listing them in ascending order.
  for (auto e = plan.edits.rbegin(); e != plan.edits.rend(); ++e)
    out.replace(size_t(e->start), size_t(e->end - e->start), e->text);
  // The base is where the main insertion starts in the resulting text. In the import case the 18
  // bytes put above move it from 13 to 31, and the 6 of "vector" bring the caret to 37.
  Accepted a{out, plan.base + plan.main_length, {}};
  // Stop ranges count from the start of the inserted text, so the base is added: "cond" at 4 to 8
  // becomes 7 to 11 after "x; ". Only the first range of each stop is kept.
  for (const lsp::Snippet_Stop &s : plan.stops)
    a.stops.push_back({s.ranges[0].start + plan.base, s.ranges[0].end + plan.base});
  return a;
}

// The first two cases pin the main range to the caret: a range of 3 to 5 shrinks to an empty one
// at 1, and one of 0 to 2 grows to 3. When additional edits overlap, they are all dropped but the
// main edit still applies.
TEST(Completion, Acceptance) {
  struct Case {
    const char *what;
    std::string text;
    int64_t word_start, caret;
    std::string item;
    std::string result;
    int64_t caret_after;
  } cases[] = {
      {"an edit starting after the caret starts at the caret", "ab cd", 0, 1,
       R"({"label":"x","textEdit":{"newText":"X","range":{"start":{"line":0,"character":3},"end":{"line":0,"character":5}}}})",
       "aXb cd", 2},
      {"an edit over the two letters asked with replaces the three typed", "pri", 0, 3,
       R"({"label":"print","textEdit":{"newText":"print","range":{"start":{"line":0,"character":0},"end":{"line":0,"character":2}}}})",
       "print", 5},
      {"no insert text and no edit: the label over the word", "x = fo", 4, 6, R"({"label":"foo"})", "x = foo", 7},
      {"the insert text over the word", "x = fo", 4, 6, R"j({"label":"foo","insertText":"foo()"})j", "x = foo()", 9},
      {"an import above the caret moves the caret by its length", "int main() { vec }", 13, 16,
       R"({"label":"vector","additionalTextEdits":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"newText":"#include <vector>\n"}]})",
       "#include <vector>\nint main() { vector }", 37},
      {"additional edits overlapping the main range are dropped", "abc def", 4, 7,
       R"({"label":"defg","additionalTextEdits":[{"range":{"start":{"line":0,"character":2},"end":{"line":0,"character":5}},"newText":"Z"}]})",
       "abc defg", 8},
      {"additional edits overlapping each other are dropped", "abcdef x", 7, 8,
       R"({"label":"xy","additionalTextEdits":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":3}},"newText":"1"},{"range":{"start":{"line":0,"character":2},"end":{"line":0,"character":4}},"newText":"2"}]})",
       "abcdef xy", 9},
      {"an edit after the word does not move the caret", "ab cd", 0, 2,
       R"({"label":"abc","additionalTextEdits":[{"range":{"start":{"line":0,"character":3},"end":{"line":0,"character":5}},"newText":"Q"}]})",
       "abc Q", 3},
      {"a plain item's $1 is text", "x", 0, 1, R"j({"label":"f","insertText":"f($1)","insertTextFormat":1})j", "f($1)",
       5},
  };
  for (const Case &c : cases) {
    Accepted a = accept(c.text, c.word_start, c.caret, c.item);
    EXPECT_EQ(a.text, c.result) << c.what;
    EXPECT_EQ(a.caret, c.caret_after) << c.what;
    // Without the snippet format there are no stops, even when the text contains "$1".
    EXPECT_TRUE(a.stops.empty()) << c.what;
  }
}

TEST(Completion, SnippetAcceptance) {
  struct Case {
    const char *what;
    std::string item;
    std::string result;
    // In the order they are visited, so 0 comes last. Where the snippet has no $0, an empty stop
    // is appended at its end: "f()" inserted at 3 ends at 6.
    std::vector<lsp::Snip_Range> stops;
  } cases[] = {
      {"placeholders 1 and 2 and $0 in a block: stops 1, 2, 0",
       R"({"label":"if","insertText":"if (${1:cond}) {\n\t${2:body}\n\t$0\n}","insertTextFormat":2})",
       "x; if (cond) {\n\tbody\n\t\n}",
       {{7, 11}, {16, 20}, {22, 22}}},
      {"a call with one empty stop: the stop and an appended 0 at the end",
       R"j({"label":"f","insertText":"f($1)","insertTextFormat":2})j",
       "x; f()",
       {{5, 5}, {6, 6}}},
      {"only $0 before a semicolon: one stop",
       R"({"label":"r","insertText":"ret$0;","insertTextFormat":2})",
       "x; ret;",
       {{6, 6}}},
      {"${1:a} twice: only the first is a stop",
       R"({"label":"s","insertText":"${1:a} = ${1:a}","insertTextFormat":2})",
       "x; a = a",
       {{3, 4}, {8, 8}}},
  };
  for (const Case &c : cases) {
    // Word start and caret are both 3, the end of "x; ", so nothing is replaced and every stop is
    // shifted by 3.
    Accepted a = accept("x; ", 3, 3, c.item);
    EXPECT_EQ(a.text, c.result) << c.what;
    // The loop below indexes both lists by the same count, so a mismatch has to end the test here.
    ASSERT_EQ(a.stops.size(), c.stops.size()) << c.what;
    for (size_t i = 0; i < c.stops.size(); i++) EXPECT_EQ(a.stops[i], c.stops[i]) << c.what << " stop " << i;
  }
}

TEST(Completion, StopsFollowEdits) {
  struct Case {
    const char *what;
    lsp::Snip_Range stop;
    // The bytes from start to old_end were replaced by those from start to new_end; an insertion
    // has old_end equal to start.
    int64_t start, old_end, new_end;
    lsp::Snip_Range after;
  } cases[] = {
      {"typing into an empty stop fills it", {5, 5}, 5, 5, 6, {5, 6}},
      {"typing at a stop's end grows it", {5, 8}, 8, 8, 9, {5, 9}},
      {"typing before a stop with text moves it", {5, 8}, 5, 5, 7, {7, 10}},
      {"an edit before the stop moves it", {5, 8}, 0, 2, 1, {4, 7}},
      {"an edit after the stop leaves it", {5, 8}, 9, 12, 9, {5, 8}},
      {"deleting the whole stop leaves it empty at the deletion", {5, 8}, 3, 10, 3, {3, 3}},
      {"deleting from before into the stop moves its start", {5, 8}, 3, 6, 3, {3, 5}},
      {"deleting from inside the stop past it cuts its end", {5, 8}, 6, 10, 6, {5, 6}},
      {"deleting inside the stop shrinks it", {5, 8}, 6, 7, 6, {5, 7}},
      {"replacing the stop's text", {5, 8}, 5, 8, 6, {5, 6}},
  };
  for (const Case &c : cases) {
    // The stop is moved in place, so a copy is used. Later positions shift by new_end - old_end:
    // replacing 0 to 2 by one byte turns {5, 8} into {4, 7}. An insertion exactly at the start
    // pushes a stop with text along but fills an empty one.
    lsp::Snip_Range r = c.stop;
    text::Change change;
    change.start = c.start;
    change.old_end = c.old_end;
    change.new_end = c.new_end;
    app::snippet_move_stop(r, change);
    EXPECT_EQ(r, c.after) << c.what;
  }
}

}
