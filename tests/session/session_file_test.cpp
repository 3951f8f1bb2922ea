// "session.json": the writer and reader round-trip every field; malformed, truncated and
// inconsistent files are refused as a whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "session/session_file.h"
#include "support/temp_dir.h"

namespace {

session::Tab tab(int64_t document) {
  session::Tab t;
  t.document = document;
  return t;
}

// Leaves the split fields at their defaults. An `active_tab` of -1 means no tab is active and is
// allowed even when the leaf has tabs.
session::Layout_Node leaf(std::vector<session::Tab> tabs, int64_t active_tab) {
  session::Layout_Node n;
  n.tabs = std::move(tabs);
  n.active_tab = active_tab;
  return n;
}

// `first` and `second` are positions in the session's flat layout list, not pointers, so the nodes
// must be placed in that list where these numbers say.
session::Layout_Node split(session::Axis axis, float ratio, int64_t first, int64_t second) {
  session::Layout_Node n;
  n.axis = axis, n.ratio = ratio, n.first = first, n.second = second;
  return n;
}

// A session with a value that is not the default in every field, strings that need escaping
// among them.
session::Session full() {
  session::Session s;
  // The quote, the backslash and the tab character each need an escape in JSON.
  s.project = "/home/u/pro\"ject\\ with\ttab";
  // This and most of the other fractions here are exact in binary. The split's 0.3f is not, so it
  // comes back equal only if the writer puts out enough digits.
  s.window = {12.5f, -40, 1280, 800.25f, true};
  s.sidebar = {true, 260.5f, "Source_Control", 101, 102.5f, 103, 104};
  s.panel = {true, 222.75f, "Terminal"};
  session::Tab a = tab(0);
  a.pinned = true;
  a.selections = {{1, 5}, {9, 2}};
  a.primary = 1;
  a.scroll = {40, 2, 3.5f};
  a.scroll_x = 17.25f;
  a.folds = {{10, 20}, {30, 44}};
  // The space after \x01 is needed: without it the compiler would read the letters "db" as more
  // hex digits. The byte itself is a control character that JSON requires to be escaped.
  a.connection = "local \x01 db";
  // Index -1 means that the tab shows no entry of `documents`, so it carries its own kind and
  // path. Tab `c` below has a kind and a document together.
  session::Tab b = tab(-1);
  b.diff = "Index";
  b.path = "src/main.cpp";
  b.preview = true;
  session::Tab c = tab(1);
  c.diff = "Working_Tree";
  // Node 0 is the split and nodes 1 and 2 are its leaves. The tests below rely on these positions,
  // on `a` and `b` being tabs 0 and 1 of node 1, and on `c` being alone in node 2.
  s.layout = {split(session::Axis::Rows, 0.3f, 1, 2), leaf({a, b}, 1), leaf({c}, -1)};
  // A position in `layout`, not a count of leaves: 2 names the leaf that holds `c`.
  s.active = 2;
  session::Document d0;
  d0.path = "/home/u/project/a.txt";
  d0.language = "cpp";
  d0.language_chosen = true;
  d0.encoding = text::Encoding::UTF16_BE;
  d0.line_ending = text::Line_Ending::CRLF;
  d0.dirty = true;
  d0.payload = "00000000000000ff-1-2.doc";
  // Has no path, language or payload, so empty strings are round-tripped next to the filled ones
  // of `d0`.
  session::Document d1;
  d1.encoding = text::Encoding::Latin1;
  d1.line_ending = text::Line_Ending::Mixed;
  s.documents = {d0, d1};
  // The second title holds UTF-8 letters of two bytes each and a newline, which has to be escaped.
  s.terminals = {{"/home/u/project", "bash"}, {"/tmp", "\xc3\xa9t\xc3\xa9\n"}};
  s.active_terminal = 1;
  return s;
}

// Sessions compare by their text: the writer visits every written field in order.
void expect_same(const session::Session &a, const session::Session &b) {
  EXPECT_EQ(session::write_text(a), session::write_text(b));
  // A failure here leaves only this helper, which is enough to keep the loop from indexing past
  // the shorter list.
  ASSERT_EQ(a.documents.size(), b.documents.size());
  for (size_t i = 0; i < a.documents.size(); i++) EXPECT_EQ(a.documents[i].encoding, b.documents[i].encoding);
}

// Fields are compared one by one as well as through the text. Comparing texts alone would miss a
// field that both the writer and the reader leave out.
TEST(Session_File, EveryFieldRoundTrips) {
  session::Session s = full();
  std::string text = session::write_text(s);
  std::optional<session::Session> back = session::parse_text(text);
  ASSERT_TRUE(back) << text;
  EXPECT_EQ(back->project, s.project);
  EXPECT_EQ(back->window, s.window);
  EXPECT_EQ(back->sidebar, s.sidebar);
  EXPECT_EQ(back->panel, s.panel);
  EXPECT_EQ(back->layout, s.layout);
  EXPECT_EQ(back->active, s.active);
  EXPECT_EQ(back->terminals, s.terminals);
  EXPECT_EQ(back->active_terminal, s.active_terminal);
  ASSERT_EQ(back->documents.size(), 2u);
  const session::Document &d = back->documents[0];
  EXPECT_EQ(d.path, "/home/u/project/a.txt");
  EXPECT_EQ(d.language, "cpp");
  EXPECT_TRUE(d.language_chosen);
  EXPECT_EQ(d.encoding, text::Encoding::UTF16_BE);
  EXPECT_EQ(d.line_ending, text::Line_Ending::CRLF);
  EXPECT_TRUE(d.dirty);
  EXPECT_EQ(d.payload, "00000000000000ff-1-2.doc");
  EXPECT_EQ(back->documents[1].encoding, text::Encoding::Latin1);
  EXPECT_EQ(back->documents[1].line_ending, text::Line_Ending::Mixed);
  // Writing the parsed session again must give the same bytes, which expect_same depends on when
  // it compares sessions by their text.
  EXPECT_EQ(session::write_text(*back), text);
}

TEST(Session_File, PrettyPrintedInFieldOrder) {
  session::Session s;
  s.layout = {leaf({}, -1)};
  std::string text = session::write_text(s);
  // The expected opening is exactly 32 characters long, so this fixes the format number, the first
  // two keys, the tabs and the line ends.
  EXPECT_EQ(text.substr(0, 32), "{\n\t\"format\": 1,\n\t\"project\": \"\",\n");
  EXPECT_NE(text.find("\n\t\"window\": {\n\t\t\"x\": 0,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"first\": 0,\n\t\t\t\"second\": 0,"), std::string::npos) << "one leaf is one node";
  // Each search starts where the last key was found, so a key that is written too early is missed
  // and fails. The closing quote in the patterns keeps "active" from matching "active_tab" or
  // "active_terminal".
  size_t at = 0;
  for (const char *key : {"\"format\"", "\"project\"", "\"window\"", "\"sidebar\"", "\"panel\"", "\"layout\"",
                          "\"active\"", "\"documents\"", "\"terminals\"", "\"active_terminal\""}) {
    size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
}

TEST(Session_File, ReadsFromTheFolder) {
  test_support::Temp_Dir dir;
  // A missing file gives an empty result and no error to handle, the same answer as for a file
  // that is refused.
  EXPECT_FALSE(session::read(dir.path.string())) << "no file";
  session::Session s = full();
  dir.write("session.json", session::write_text(s));
  std::optional<session::Session> back = session::read(dir.path.string());
  ASSERT_TRUE(back);
  expect_same(s, *back);
}

TEST(Session_File, TruncatedFilesAreRefusedAtEveryLength) {
  // The full session is used so that the cuts fall inside strings, escapes, numbers and nested
  // lists. In all of them the outermost object is still open.
  std::string text = session::write_text(full());
  // Cutting the text anywhere before its closing brace leaves JSON that does not parse.
  size_t close = text.rfind('}');
  for (size_t n = 0; n < close; n++) EXPECT_FALSE(session::parse_text(text.substr(0, n))) << n;
}

// Each row changes one thing in a valid session. The children of a split must come later in the
// list than the split, differ from each other and exist, every node must be reachable, and
// `active` must name a leaf. The tab kind is not held to a known set, so an unknown one passes.
TEST(Session_File, ChecksTable) {
  struct Case {
    const char *what;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(session::Session &);
    bool valid;
  } cases[] = {
      {"the full session", [](session::Session &) {}, true},
      {"another format", [](session::Session &s) { s.format = 2; }, false},
      {"an empty layout", [](session::Session &s) { s.layout.clear(), s.active = 0; }, false},
      {"first pointing at itself", [](session::Session &s) { s.layout[0].first = 0, s.layout[0].second = 0; }, false},
      {"first pointing back", [](session::Session &s) { s.layout[2] = split(session::Axis::Columns, 0.5f, 1, 1); },
       false},
      {"first equal to second", [](session::Session &s) { s.layout[0].second = 1; }, false},
      {"second past the end", [](session::Session &s) { s.layout[0].second = 3; }, false},
      {"an unreachable node", [](session::Session &s) { s.layout.push_back(leaf({}, -1)); }, false},
      {"active_tab -1 on a leaf with tabs", [](session::Session &s) { s.layout[1].active_tab = -1; }, true},
      {"active_tab equal to the tab count", [](session::Session &s) { s.layout[1].active_tab = 2; }, false},
      {"a tab of its own with an empty path (search results)",
       [](session::Session &s) { s.layout[1].tabs[1].diff = "Search_Results", s.layout[1].tabs[1].path.clear(); },
       true},
      {"a valid document with an unknown diff", [](session::Session &s) { s.layout[2].tabs[0].diff = "Sideways"; },
       true},
      {"active naming an inner node", [](session::Session &s) { s.active = 0; }, false},
      {"active past the end", [](session::Session &s) { s.active = 3; }, false},
  };
  for (const Case &c : cases) {
    session::Session s = full();
    // The broken session still goes through write_text, so the checks under test are those of the
    // reader.
    c.change(s);
    EXPECT_EQ(bool(session::parse_text(session::write_text(s))), c.valid) << c.what;
  }
}

// A tab that is damaged or names nothing is left out by itself: the other tabs, the layout and
// every document (with its unsaved text) are read, and the leaf's active tab stays on the tab it
// named, or on the one after it.
TEST(Session_File, ADamagedTabIsLeftOutAlone) {
  const std::string good = session::write_text(full());
  // The text with the n-th occurrence of `from` replaced.
  auto replaced = [&](std::string_view from, std::string_view to, int nth = 0) {
    std::string t = good;
    size_t at = t.find(from);
    for (int i = 0; i < nth && at != std::string::npos; i++) at = t.find(from, at + 1);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? t : t.replace(at, from.size(), to);
  };
  // full()'s first leaf holds a (document 0) and b (its own staged diff, active); the second c.
  auto without = [](size_t leaf, size_t index, int64_t active_tab) {
    session::Session s = full();
    s.layout[leaf].tabs.erase(s.layout[leaf].tabs.begin() + int64_t(index));
    s.layout[leaf].active_tab = active_tab;
    return s;
  };
  struct Case {
    const char *what;
    std::string text;
    session::Session expected;
  } cases[] = {
      {"a string where the active tab's document index belongs", replaced("\"document\": -1", "\"document\": \"b\""),
       without(1, 1, 0)},
      {"a number where a selection record belongs", replaced("\"selections\": [", "\"selections\": [4, "),
       without(1, 0, 0)},
      {"a document index out of range", replaced("\"document\": 0", "\"document\": 7"), without(1, 0, 0)},
      {"a tab of its own without a kind", replaced("\"diff\": \"Index\"", "\"diff\": \"\""), without(1, 1, 0)},
      {"the only tab of a leaf damaged", replaced("\"document\": 1", "\"document\": true"), without(2, 0, -1)},
      // The leaf's active_tab 1 now names a, the second entry.
      {"a number where a tab record belongs", replaced("\"tabs\": [", "\"tabs\": [7, ", 1),
       [] {
         // The inserted 7 pushes `a` to entry 1 and `b` to entry 2. Once the 7 is left out, `a` is
         // entry 0 again and the index has to follow it.
         session::Session s = full();
         s.layout[1].active_tab = 0;
         return s;
       }()},
  };
  for (const Case &c : cases) {
    std::optional<session::Session> back = session::parse_text(c.text);
    ASSERT_TRUE(back) << c.what;
    // Comparing the whole text also proves that the documents and their payload names were kept.
    EXPECT_EQ(session::write_text(*back), session::write_text(c.expected)) << c.what;
  }
}

// Outside the tabs nothing is repaired: a wrong type or an unknown name refuses the whole file.
// Unknown keys are skipped and missing ones keep their zero value, and the last row needs both,
// since "zzz" takes the place of "active_terminal".
TEST(Session_File, MalformedTextTable) {
  std::string good = session::write_text(full());
  // The pattern must occur in the text, or the row would test an unchanged file.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string t = good;
    size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  struct Case {
    const char *what;
    std::string text;
    bool valid;
  } cases[] = {
      {"empty", "", false},
      {"not an object", "[1, 2]", false},
      {"garbage after the value", good + "}", false},
      {"a string where a number belongs", replaced("\"active\": 2", "\"active\": \"2\""), false},
      {"a fraction where an integer belongs", replaced("\"active\": 2", "\"active\": 1.5"), false},
      {"an unknown encoding", replaced("\"UTF16_BE\"", "\"EBCDIC\""), false},
      {"an unknown axis", replaced("\"Rows\"", "\"Diagonal\""), false},
      {"a key the record does not know", replaced("\"active\": 2", "\"later\": [1, {}], \"active\": 2"), true},
      {"a missing key leaves its zero value", replaced("\"active_terminal\": 1", "\"zzz\": 0"), true},
  };
  for (const Case &c : cases) EXPECT_EQ(bool(session::parse_text(c.text)), c.valid) << c.what;
}

// The fuzzer's seed corpus (and what it found) must read without a crash; the seeds that are
// whole sessions must survive a write and read back unchanged.
TEST(Session_File, FuzzCorpusReplays) {
  std::filesystem::path dir = std::string(ORVEX_SOURCE_DIR) + "/tests/fuzz/corpus/session";
  int files = 0, valid = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    std::string text = test_support::read_all(entry.path().string());
    files++;
    if (std::optional<session::Session> s = session::parse_text(text)) {
      valid++;
      // Seeds need not be written the way the writer writes, so the comparison is between the
      // first parse and a second one made from the writer's own text, not with the seed.
      std::optional<session::Session> again = session::parse_text(session::write_text(*s));
      ASSERT_TRUE(again) << entry.path();
      expect_same(*s, *again);
    }
  }
  EXPECT_GT(files, 0);
  // Keeps the round trip above from being skipped for every seed without notice.
  EXPECT_GT(valid, 0);
}

}
