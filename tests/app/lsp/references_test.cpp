// The References list and a rename's preview without a window: previews of a line with the range
// highlighted (trimmed lines, ranges over two lines, columns after "é" and "😀"), the list's order,
// how files are read for previews (pipes never opened, reading stopped at the lines needed and at
// 16 MiB), an open document's text before its file's; the rename box's text cut at 255 bytes on a
// character boundary; applying a preview: unticked rows, one batch per file, a file that cannot
// be written or that changed since the preview named in an alert while the others change.
#include "app/lsp/references.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/lsp/lsp_state.h"
#include "app/lsp/rename.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "editor/editor.h"
#include "editor/typing.h"
#include "lsp/dispatch.h"
#include "lsp/json.h"
#include "lsp/lsp_fixture.h"
#include "platform/dialogs.h"
#include "support/temp_dir.h"
#include "text/buffer.h"
#include "text/piece_tree.h"

namespace {

using test_support::read_all;

// Checks the References list and the rename preview on hand-written text, ranges and JSON, with no
// server running. The first tests call the text functions directly. The Reference_Window tests
// parse a reply, hand it to rename_answer, nav_answer or rename_prepare_answer, and then look at
// the state lsp_state keeps for the window. A preview must be filled before rename_apply_preview
// runs, because that call works from the rows and their keep flags. Lines and characters count
// from zero and a range's end is exclusive.
lsp::Range range(int64_t l0, int64_t c0, int64_t l1, int64_t c1) { return {{l0, c0}, {l1, c1}}; }

// The range's characters count in the encoding's units from the start of the line, but the
// highlight is in bytes from the start of the trimmed preview. In "    foo(bar)" the range 8 to 11
// loses the four leading spaces and becomes 4 to 7.
TEST(References, LinePreviews) {
  struct Case {
    const char *what, *text;
    lsp::Range range;
    lsp::Encoding encoding;
    const char *preview;
    int64_t start, end;
  } cases[] = {
      {"trimmed, the range on bar", "x\n    foo(bar)\n", range(1, 8, 1, 11), lsp::Encoding::UTF16, "foo(bar)", 4, 7},
      {"two lines: to the line's end", "  int total = 0;\nnext\n", range(0, 6, 1, 2), lsp::Encoding::UTF16,
       "int total = 0;", 4, 14},
      {"an end before its start", "abcdef\n", range(0, 4, 0, 1), lsp::Encoding::UTF16, "abcdef", 4, 4},
      {"an end past the trimmed line", "ab  \n", range(0, 1, 0, 4), lsp::Encoding::UTF16, "ab", 1, 2},
      {"the last line without a line feed", "a\nlast", range(1, 0, 1, 4), lsp::Encoding::UTF16, "last", 0, 4},
      {"a line past the last", "a\nb\n", range(5, 0, 5, 1), lsp::Encoding::UTF16, "", 0, 0},
      {"after é in UTF-16", "\xC3\xA9 add\n", range(0, 2, 0, 5), lsp::Encoding::UTF16, "\xC3\xA9 add", 3, 6},
      {"after 😀 in UTF-16 (two units)", "\xF0\x9F\x98\x80 add\n", range(0, 3, 0, 6), lsp::Encoding::UTF16,
       "\xF0\x9F\x98\x80 add", 5, 8},
      {"after 😀 in UTF-8", "\xF0\x9F\x98\x80 add\n", range(0, 5, 0, 8), lsp::Encoding::UTF8, "\xF0\x9F\x98\x80 add", 5,
       8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    lsp_test::Doc doc(c.text);
    // The same word needs different characters in each encoding. The emoji is four bytes but two
    // UTF-16 units, so "add" after it and a space starts at character 3 in UTF-16 and at 5 in
    // UTF-8, and both must give byte 5.
    const app::Line_Preview p = app::line_preview(doc.root(), c.range, c.encoding);
    EXPECT_EQ(p.text, c.preview);
    EXPECT_EQ(p.highlight_start, c.start);
    // The end stays between the highlight's start and the preview's end: a range from 4 to 1 gives
    // the empty highlight 4 to 4, and in "ab  " an end at 4 comes back to 2, where the trimmed
    // text stops.
    EXPECT_EQ(p.highlight_end, c.end);
  }
}

// The line feed itself is left out, so text that begins with one has an empty first line.
TEST(References, FirstLineOf) {
  EXPECT_EQ(app::first_line_of(std::string_view("no line feed")), "no line feed");
  EXPECT_EQ(app::first_line_of(std::string_view("ab\ncd")), "ab");
  EXPECT_EQ(app::first_line_of(std::string_view("\nrest")), "");
}

// The text with the changes made, from the last to the first (they do not overlap).
std::string applied(const std::string &text, std::vector<app::Reference_Hit> changes, lsp::Encoding encoding) {
  // The buffer serves only to turn lines and characters into byte offsets; the replacing is done
  // on a plain string.
  text::Buffer *b = text::buffer_from_string(text);
  std::vector<std::pair<lsp::Offsets, std::string>> at;
  // Every offset is taken from the unchanged text before the first replacement, since the ranges
  // all refer to that text.
  for (const app::Reference_Hit &h : changes)
    at.push_back({lsp::range_to_offsets(b->root, h.range, encoding), h.new_text});
  text::buffer_destroy(b);
  std::string out = text;
  // Going backwards keeps the earlier offsets right when a replacement changes the length. This
  // needs the changes in ascending order. The test before the decrement ends the loop at zero
  // without the unsigned index wrapping.
  for (size_t i = at.size(); i-- > 0;)
    out.replace(size_t(at[i].first.start.value), size_t(at[i].first.end.value - at[i].first.start.value), at[i].second);
  return out;
}

// A change over several lines as the changes of the lines it changes: each starts and ends at line
// starts (the first where the change starts, the last where it ends), and together they make the
// same text.
TEST(References, SplitByLines) {
  struct Case {
    const char *what;
    std::string text;
    lsp::Range range;
    std::string new_text;
    std::vector<std::string> parts;  // "line:character-line:character new text"
  };
  // Four lines, each ended by a line feed, so the position 4:0 used as the end of the whole-file
  // ranges is the end of the text.
  const std::string area = "def area(w, h):\n    return w * h\n\nprint(area(2))\n";
  const Case cases[] = {
      {"a whole file replaced, two lines changed",
       area,
       range(0, 0, 4, 0),
       "def surface(w, h):\n    return w * h\n\nprint(surface(2))\n",
       {"0:0-1:0 def surface(w, h):\n", "3:0-4:0 print(surface(2))\n"}},
      {"nothing changed", area, range(0, 0, 4, 0), area, {}},
      {"a line put in", "a\nb\n", range(0, 0, 2, 0), "a\nnew\nb\n", {"1:0-1:0 new\n"}},
      {"a line taken out", "a\nb\nc\n", range(0, 0, 3, 0), "a\nc\n", {"1:0-2:0 "}},
      {"from the middle of a line",
       "int add;\nkeep\nadd;\n",
       range(0, 4, 3, 0),
       "sum;\nkeep\nsum;\n",
       {"0:4-1:0 sum;\n", "2:0-3:0 sum;\n"}},
      {"columns in UTF-16 after \xC3\xA9\xF0\x9F\x98\x80",
       "\xC3\xA9\xF0\x9F\x98\x80"
       "a\nb\n",
       range(0, 3, 2, 0),
       "c\nb\n",
       {"0:3-1:0 c\n"}},
      {"no final line feed", "a\nb", range(0, 0, 1, 1), "a\nc", {"1:0-1:1 c"}},
      {"one line made three",
       "x = 1\ny = 2\n",
       range(0, 0, 2, 0),
       "x = 1\ny = [\n  2,\n]\n",
       {"1:0-2:0 y = [\n  2,\n]\n"}},
      {"two lines next to each other: one each",
       "a\nb\nc\n",
       range(0, 0, 3, 0),
       "A\nB\nc\n",
       {"0:0-1:0 A\n", "1:0-2:0 B\n"}},
  };
  for (const Case &c : cases) {
    text::Buffer *b = text::buffer_from_string(c.text);
    const app::Reference_Hit change{"/f.py", c.range, c.new_text};
    const std::vector<app::Reference_Hit> parts = app::split_by_lines(b->root, change, lsp::Encoding::UTF16);
    text::buffer_destroy(b);
    std::vector<std::string> seen;
    // The space before the new text is always written, so a pure deletion reads "1:0-2:0 " with
    // nothing after the space.
    for (const app::Reference_Hit &h : parts)
      seen.push_back(std::to_string(h.range.start.line) + ":" + std::to_string(h.range.start.character) + "-" +
                     std::to_string(h.range.end.line) + ":" + std::to_string(h.range.end.character) + " " + h.new_text);
    EXPECT_EQ(seen, c.parts) << c.what;
    // Guards the meaning and not just the shape: the parts made together must give the same text
    // as the single change they came from.
    EXPECT_EQ(applied(c.text, parts, lsp::Encoding::UTF16), applied(c.text, {change}, lsp::Encoding::UTF16)) << c.what;
  }
}

// A line feed at the very end does not count as another line. "y = [\n  2,\n]\n" has three lines,
// the first is shown and two are counted; "a\nb" has one more, which takes the singular word.
TEST(References, NewTextOnOneLine) {
  EXPECT_EQ(app::new_text_line("sum"), "sum");
  EXPECT_EQ(app::new_text_line("def surface(w, h):\n"), "def surface(w, h):");
  EXPECT_EQ(app::new_text_line("y = [\n  2,\n]\n"), "y = [  (+2 lines)");
  EXPECT_EQ(app::new_text_line("a\nb"), "a  (+1 line)");
}

// Paths compare as unsigned bytes: "src-x" comes before "src/a" because '-' is below '/', and "é",
// which starts with byte C3, comes after "b". Lines compare as numbers, so 3 comes before 10.
TEST(References, OrderPathBytesThenLineThenCharacter) {
  std::vector<app::Reference_Item> items;
  auto item = [](std::string path, int64_t line, int64_t character) {
    app::Reference_Item i;
    i.path = std::move(path), i.line = line, i.character = character;
    return i;
  };
  items = {item("src/b", 0, 0), item("src/a/b", 0, 0),      item("src/a", 10, 1), item("src/a", 3, 9),
           item("src/a", 3, 2), item("src/\xC3\xA9", 0, 0), item("src-x", 0, 0)};
  std::sort(items.begin(), items.end(), app::reference_before);
  std::vector<std::string> got;
  for (const app::Reference_Item &i : items)
    got.push_back(i.path + ":" + std::to_string(i.line) + ":" + std::to_string(i.character));
  EXPECT_EQ(got, (std::vector<std::string>{"src-x:0:0", "src/a:3:2", "src/a:3:9", "src/a:10:1", "src/a/b:0:0",
                                           "src/b:0:0", "src/\xC3\xA9:0:0"}));
}

// The second argument is the zero-based number of the last line needed, so 2 asks for three lines.
TEST(References, PreviewFilesRead) {
  test_support::Temp_Dir dir;
  // A pipe no one writes to: opening it to read would wait for ever.
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(app::read_preview_file(fifo, 0).ok);
  // A device that never reaches an end must be refused as well, not read up to the limit.
  EXPECT_FALSE(app::read_preview_file("/dev/zero", 0).ok);
  EXPECT_FALSE(app::read_preview_file(dir / "missing", 0).ok);
  EXPECT_FALSE(app::read_preview_file(dir.path.string(), 0).ok) << "a folder";

  // Reading stops once the line needed is whole (in 64 KiB reads).
  std::string many;
  // About 1.09 million bytes, many times one 64 KiB read and well below the 16 MiB limit, so a
  // read that stops early can be told from one that takes everything.
  for (int i = 0; i < 100000; i++) many += "line " + std::to_string(i) + "\n";
  const std::string big = dir.write("big.txt", many);
  const app::Preview_File first = app::read_preview_file(big, 2);
  ASSERT_TRUE(first.ok);
  EXPECT_TRUE(first.stamp.exists);
  EXPECT_EQ(first.text.rfind("line 0\nline 1\nline 2\n", 0), 0u);
  // The three lines fit in the first read, so no second one may follow.
  EXPECT_LE(first.text.size(), size_t(64 << 10));
  EXPECT_EQ(app::read_preview_file(big, 99999).text, many);

  // A file of one endless line stops at the limit.
  const std::string endless = dir.write("endless.txt", std::string(size_t(app::PREVIEW_FILE_LIMIT) + 100, 'x'));
  EXPECT_EQ(int64_t(app::read_preview_file(endless, 0).text.size()), app::PREVIEW_FILE_LIMIT);
}

// A window with a workspace, a temporary folder and a recorder for alerts. Replies are passed in
// by hand, so each test decides what the server said and when.
struct Reference_Window : ::testing::Test {
  app::App_Window w;
  app::Workspace &ws = w.workspace;
  test_support::Temp_Dir dir;
  std::vector<std::string> alerts;
  // The alert answerer captures nothing, so it reaches the running test's alerts through this
  // static pointer, which SetUp sets anew for each test.
  static inline std::vector<std::string> *seen = nullptr;

  void SetUp() override {
    app::workspace_init(ws);
    w.folder = dir.path.string();
    seen = &alerts;
    // Answers each alert with its first button at once, so no test waits for a person. The message
    // and the informative text are joined with ": ", which the expected strings below contain.
    platform::alert_answerer = [](const platform::Alert &a) {
      seen->push_back(a.message + ": " + a.informative);
      return platform::FIRST_BUTTON;
    };
  }
  // The answerer goes first, as it writes into a vector that ends with this test. The rename state
  // can hold a pointer to a tab, so it is destroyed while the workspace still exists.
  void TearDown() override {
    platform::alert_answerer = nullptr;
    app::lsp_destroy(&w);
    app::workspace_destroy(ws);
  }
  // The text comes from the caller and is not read from the path, so a test can give the open
  // document other text than its file has.
  app::Tab *open(const std::string &path, std::string_view text) {
    app::Document *d = app::document_new(ws, text);
    d->path = path;
    d->has_path = true;
    app::Tab *tab = app::tab_new(ws);
    app::tab_bind(tab, d);
    app::place_tab(ws, ws.active, tab, false);
    return tab;
  }
  // Found references and a rename's preview share this one list, so filling it for one replaces
  // the other.
  app::Reference_List &list() { return app::lsp_state(&w).references; }
  // A rename's answer with preview asked for, as the server sent it.
  void preview(const std::string &edit_json) {
    app::Rename_State &r = app::lsp_state(&w).rename;
    r.preview_requested = true;
    lsp::Response *reply = lsp::response_new(std::pmr::new_delete_resource());
    lsp_test::Parsed p(edit_json);
    reply->result = lsp::parse_workspace_edit(p.value(), reply->arena);
    app::rename_answer(&w, reply);
  }
  // The path is put into the JSON and the URI unescaped, so it must have no characters that need
  // escaping in either.
  static std::string edit_of(const std::string &path, const std::string &edits) {
    return R"({"changes":{"file://)" + path + R"(":[)" + edits + "]}}";
  }
  // One edit within a single line, from character a up to but not including b: at(0, 4, 7, "sum")
  // turns "int add;" into "int sum;". The text is pasted in as it is and must need no JSON
  // escaping.
  static std::string at(int line, int a, int b, const std::string &text) {
    return R"({"range":{"start":{"line":)" + std::to_string(line) + R"(,"character":)" + std::to_string(a) +
           R"(},"end":{"line":)" + std::to_string(line) + R"(,"character":)" + std::to_string(b) + R"(}},"newText":")" +
           text + R"("})";
  }
};

TEST_F(Reference_Window, FillPrefersOpenDocumentsAndReadsOthersOnce) {
  const std::string open_path = dir.write("a.c", "on disk\n");
  open(open_path, "int total;\n");
  const std::string closed = dir.write("b.c", "x\n  total++;\n");
  // Out of order on purpose, with b.c named twice and its later line first, so the fill has to
  // sort the hits and bring a file's rows together.
  std::vector<app::Reference_Hit> hits = {
      {closed, range(1, 2, 1, 7), {}},
      {dir / "gone.c", range(0, 0, 0, 1), {}},
      {open_path, range(0, 4, 0, 9), {}},
      {closed, range(0, 0, 0, 1), {}},
  };
  app::Reference_List &l = list();
  app::references_fill(&w, l, hits, lsp::Encoding::UTF16);
  ASSERT_EQ(l.items.size(), 4u);
  // Each number is the index of a file's first row: a.c has row 0, b.c rows 1 and 2, and gone.c
  // row 3.
  EXPECT_EQ(l.groups, (std::vector<int64_t>{0, 1, 3}));
  EXPECT_EQ(l.items[0].preview, "int total;") << "the open document's text, not its file's";
  EXPECT_EQ(l.items[0].highlight_start, 4);
  EXPECT_EQ(l.items[1].preview, "x");
  EXPECT_EQ(l.items[2].preview, "total++;");
  // The range 2 to 7 on "  total++;" moves left by the two trimmed spaces and ends at 5.
  EXPECT_EQ(l.items[2].highlight_end, 5);
  EXPECT_EQ(l.items[3].preview, "") << "an unreadable file";
  // One source per file and not per row: the two hits in b.c share one.
  ASSERT_EQ(l.sources.size(), 3u);
  EXPECT_TRUE(l.sources[0].open);
  EXPECT_FALSE(l.sources[1].open);
  EXPECT_TRUE(l.sources[1].stamp.exists);
  // A file that can't be read keeps its row and its source, with a stamp that says it does not
  // exist.
  EXPECT_FALSE(l.sources[2].stamp.exists);
}

// A server that sends each file as one whole replacement (as pylsp does): one row per changed line,
// each on one line, and Apply makes exactly the server's text, in an open document and a closed file.
TEST_F(Reference_Window, WholeFileReplacementsPreviewedLineByLine) {
  const std::string geo_text = "def area(w, h):\n    return w * h\n\n\nprint(area(2, 3))\nx = area(1, 1)\n";
  const std::string use_text = "from geo import area\n\ntotal = area(4, 5) + area(1, 2)\n";
  const std::string geo_new = "def surface(w, h):\n    return w * h\n\n\nprint(surface(2, 3))\nx = surface(1, 1)\n";
  const std::string use_new = "from geo import surface\n\ntotal = surface(4, 5) + surface(1, 2)\n";
  const std::string geo = dir.write("geo.py", geo_text), use = dir.write("use.py", use_text);
  app::Document *doc = open(geo, geo_text)->document;
  // The lines argument must be the number of line feeds in the old text, so that the range ends
  // exactly at its end: 6 for geo.py and 3 for use.py.
  const auto whole = [](const std::string &path, int lines, const std::string &text) {
    // Whole files contain line feeds, which JSON strings must have escaped, so this text goes
    // through the JSON writer, unlike the short ones in at().
    lsp::Json_Buffer quoted;
    lsp::write_json_string(quoted, text);
    return R"({"textDocument":{"uri":"file://)" + path +
           R"(","version":null},"edits":[{"range":{"start":{"line":0,"character":0},"end":{"line":)" +
           std::to_string(lines) + R"(,"character":0}},"newText":)" + std::string(quoted) + "}]}";
  };
  preview(R"({"documentChanges":[)" + whole(geo, 6, geo_new) + "," + whole(use, 3, use_new) + "]}");
  std::vector<std::string> rows;
  for (const app::Reference_Item &i : list().items)
    rows.push_back(i.path.substr(i.path.rfind('/') + 1) + ":" + std::to_string(i.line) + " " + i.preview + " -> " +
                   app::new_text_line(i.new_text));
  // The split is by line and not by word, so the last line of use.py, where the name occurs twice,
  // is one row that carries both replacements.
  EXPECT_EQ(
      rows,
      (std::vector<std::string>{
          "geo.py:0 def area(w, h): -> def surface(w, h):", "geo.py:4 print(area(2, 3)) -> print(surface(2, 3))",
          "geo.py:5 x = area(1, 1) -> x = surface(1, 1)", "use.py:0 from geo import area -> from geo import surface",
          "use.py:2 total = area(4, 5) + area(1, 2) -> total = surface(4, 5) + surface(1, 2)"}));
  EXPECT_EQ(list().title, "Rename: 5 changes");
  EXPECT_EQ(list().groups, (std::vector<int64_t>{0, 3}));
  app::rename_apply_preview(&w);
  EXPECT_TRUE(alerts.empty()) << testing::PrintToString(alerts);
  // The open document is checked in its buffer and the closed file on disk, as that is where each
  // one's change is made.
  EXPECT_EQ(text::to_string(doc->buffer->root), geo_new);
  EXPECT_EQ(read_all(use), use_new);
}

TEST_F(Reference_Window, RenameInputCutAtACharacterBoundary) {
  app::Rename_State r;
  app::rename_fill(r, std::string(300, 'a'));
  EXPECT_EQ(std::string(r.input), std::string(255, 'a'));
  // 254 bytes and a two-byte character: the character does not fit and goes whole.
  app::rename_fill(r, std::string(254, 'b') + "\xC3\xA9");
  EXPECT_EQ(std::string(r.input), std::string(254, 'b'));
  // The buffer still holds the 254 letters from the call before, so without a zero after the fifth
  // byte this would read as "short" followed by old text.
  app::rename_fill(r, "short");
  EXPECT_EQ(std::string(r.input), "short") << "the rest of the buffer is zero";
}

TEST_F(Reference_Window, PreviewAppliedFileByFile) {
  const std::string a = dir.write("a.c", "int add;\nadd;\n"), b = dir.write("b.c", "add\n"),
                    c = dir.write("c.c", "add\n");
  // Two edits for a.c, one each for b.c and c.c, and one for an address that is not a file.
  const std::string json = R"({"changes":{"file://)" + a + R"(":[)" + at(0, 4, 7, "sum") + "," + at(1, 0, 3, "sum") +
                           R"(],"file://)" + b + R"(":[)" + at(0, 0, 3, "sum") + R"(],"file://)" + c + R"(":[)" +
                           at(0, 0, 3, "sum") + R"(],"untitled:x":[)" + at(0, 0, 1, "y") + "]}}";

  // Every row unticked: nothing changes and the list empties.
  preview(json);
  // Five edits were sent but only four have rows: the one for "untitled:x" is left out, and the
  // title counts without it.
  ASSERT_EQ(list().items.size(), 4u);
  EXPECT_EQ(list().title, "Rename: 4 changes");
  EXPECT_TRUE(app::lsp_state(&w).rename.preview_shown);
  EXPECT_EQ(w.panel.tab, app::Panel_Tab::References);
  EXPECT_EQ(list().items[0].new_text, "sum");
  for (app::Reference_Item &i : list().items) i.keep = false;
  app::rename_apply_preview(&w);
  EXPECT_TRUE(list().items.empty());
  EXPECT_FALSE(app::lsp_state(&w).rename.preview_shown);
  EXPECT_EQ(read_all(a) + read_all(b) + read_all(c), "int add;\nadd;\nadd\nadd\n");
  EXPECT_TRUE(alerts.empty());

  // The second file read-only: one alert naming it, the first and third change.
  ASSERT_EQ(chmod(b.c_str(), 0444), 0);
  // The first apply emptied the list, so the preview has to be filled again. The rows start
  // ticked, since nothing sets keep here before the second apply.
  preview(json);
  app::rename_apply_preview(&w);
  EXPECT_EQ(read_all(a), "int sum;\nsum;\n");
  EXPECT_EQ(read_all(b), "add\n");
  EXPECT_EQ(read_all(c), "sum\n");
  ASSERT_EQ(alerts.size(), 1u);
  // Only the beginning is compared, because the reason after the path is not fixed by this test.
  EXPECT_EQ(alerts[0].rfind("Rename failed: could not edit " + b + ": ", 0), 0u) << alerts[0];
}

TEST_F(Reference_Window, PreviewRowsOfOneDocumentAreOneUndoStep) {
  const std::string a = dir.write("a.c", "add add add\n");
  app::Document *d = open(a, "add add add\n")->document;
  // Counted before the preview, so the check at the end also fails if showing the preview adds a
  // step.
  const size_t steps = d->buffer->history.size();
  preview(edit_of(a, at(0, 0, 3, "sum") + "," + at(0, 4, 7, "sum") + "," + at(0, 8, 11, "sum")));
  ASSERT_EQ(list().items.size(), 3u);
  EXPECT_EQ(text::to_string(d->buffer->root), "add add add\n") << "a preview changes nothing";
  list().items[1].keep = false;
  app::rename_apply_preview(&w);
  EXPECT_EQ(text::to_string(d->buffer->root), "sum add sum\n");
  // The two ticked rows go in as one batch, so a single undo takes back the whole rename in this
  // document.
  EXPECT_EQ(d->buffer->history.size(), steps + 1);
}

TEST_F(Reference_Window, FilesChangedSinceThePreviewAreLeftAlone) {
  const std::string a = dir.write("a.c", "add\n"), b = dir.write("b.c", "add\n"), c = dir.write("c.c", "add\n");
  app::Tab *tab = open(a, "add\n");
  preview(R"({"changes":{"file://)" + a + R"(":[)" + at(0, 0, 3, "sum") + R"(],"file://)" + b + R"(":[)" +
          at(0, 0, 3, "sum") + R"(],"file://)" + c + R"(":[)" + at(0, 0, 3, "sum") + "]}}");
  ASSERT_EQ(list().items.size(), 3u);
  // The open document typed into, the closed b.c rewritten by another program; c.c untouched.
  editor::set_single(tab->editor, 0, 0);
  editor::type_text(tab->editor, "// ");
  {
    // The old time is read before the file is written again, as the new one is worked out from it.
    struct stat st;
    ASSERT_EQ(stat(b.c_str(), &st), 0);
    dir.write("b.c", "int x; add\n");
    // The access time is left as it is. The modification time is set to the whole second after the
    // old one, so the stamp differs even when both writes fall within the same clock tick.
    timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 1, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, b.c_str(), times, 0), 0);
  }
  app::rename_apply_preview(&w);
  EXPECT_EQ(text::to_string(tab->document->buffer->root), "// add\n");
  EXPECT_EQ(read_all(b), "int x; add\n");
  EXPECT_EQ(read_all(c), "sum\n");
  // One alert for each file left out, in the order of the list, and neither stops c.c from being
  // changed.
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0], "Rename failed: could not edit " + a + ": it changed since the preview");
  EXPECT_EQ(alerts[1], "Rename failed: could not edit " + b + ": it changed since the preview");
}

TEST_F(Reference_Window, ReferencesReplaceAPreview) {
  const std::string a = dir.write("a.c", "add add\n");
  preview(edit_of(a, at(0, 0, 3, "sum") + "," + at(0, 4, 7, "sum")));
  ASSERT_TRUE(app::lsp_state(&w).rename.preview_shown);
  lsp::Client client;
  // The state a references request would have left behind, set by hand so that nav_answer has
  // something to answer. The name in it ends up in the title.
  app::lsp_state(&w).nav = {app::Nav_Kind::References, &client, 0, "add"};
  lsp::Response *reply = lsp::response_new(std::pmr::new_delete_resource());
  lsp_test::Parsed p(R"([{"uri":"file://)" + a +
                     R"(","range":{"start":{"line":0,"character":4},"end":{"line":0,"character":7}}}])");
  reply->result = lsp::parse_locations(p.value(), reply->arena);
  app::nav_answer(&w, reply);
  EXPECT_FALSE(app::lsp_state(&w).rename.preview_shown) << "plain references, no check boxes or buttons";
  EXPECT_EQ(list().title, "1 references of 'add'");
  ASSERT_EQ(list().items.size(), 1u);
  // An empty new text is what a plain reference has; a preview's row for the same place would
  // carry "sum".
  EXPECT_TRUE(list().items[0].new_text.empty());
  EXPECT_EQ(list().items[0].character, 4);
}

TEST_F(Reference_Window, RenameStartsWithoutAPrepareStep) {
  lsp::Client client;
  // A running client that offers rename, with nothing set about a prepare step, so rename_start
  // has to find the word at the caret itself and open the box at once.
  client.state = lsp::Client_State::Running;
  client.capabilities.rename = true;
  app::Tab *tab = open(dir / "a.lua", "foo  bar\n");
  tab->document->lsp.client = &client;
  app::Rename_State &r = app::lsp_state(&w).rename;
  struct Case {
    int64_t caret;
    bool box;
    const char *input;
    int64_t offset;
  } cases[] = {{4, false, "", 0}, {1, true, "foo", 0}, {8, true, "bar", 5}};
  // In "foo  bar" offset 4 lies between the two spaces and touches no word, so no box opens.
  // Offset 8 is just after the last letter of "bar" and still counts as that word, whose start is
  // 5.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.caret);
    editor::set_single(tab->editor, c.caret, c.caret);
    app::rename_start(&w, tab);
    EXPECT_EQ(r.box_open, c.box);
    EXPECT_EQ(std::string(r.input), c.input);
    EXPECT_EQ(r.offset, c.offset);
    // Both cases that open the box expect 1, so each start has to begin the count again and not
    // carry on from the one before.
    EXPECT_EQ(r.input_generation, c.box ? 1 : 0);
    EXPECT_EQ(r.focus, c.box);
  }

  // The prepare step's answers, as they come in.
  struct Answer {
    const char *what, *json;
    const char *input;
    int64_t offset;
  } answers[] = {
      {"the word for the default behaviour", R"({"defaultBehavior":true})", "foo", 0},
      {"a bare range's text", R"({"start":{"line":0,"character":5},"end":{"line":0,"character":7}})", "ba", 5},
      {"the range's text for an empty placeholder",
       R"({"range":{"start":{"line":0,"character":5},"end":{"line":0,"character":8}},"placeholder":""})", "bar", 5},
      {"an end before the start", R"({"range":{"start":{"line":0,"character":5},"end":{"line":0,"character":1}}})", "",
       5},
  };
  for (const Answer &a : answers) {
    SCOPED_TRACE(a.what);
    // The caret is in "foo" for each answer. Only the default behaviour may use that word; the
    // others name a range from 5, so a result of "foo" there would mean the range was ignored.
    editor::set_single(tab->editor, 1, 1);
    app::rename_reset(&w);
    // Stands in for a rename that is waiting for its prepare answer. It must come after the reset,
    // which clears the tab and would undo it.
    r.tab = tab, r.client = &client;
    lsp::Response *reply = lsp::response_new(std::pmr::new_delete_resource());
    lsp_test::Parsed p(a.json);
    reply->result = lsp::parse_prepare_rename(p.value(), reply->arena);
    app::rename_prepare_answer(&w, reply);
    EXPECT_TRUE(r.box_open);
    EXPECT_EQ(std::string(r.input), a.input);
    EXPECT_EQ(r.offset, a.offset);
    EXPECT_EQ(r.input_generation, 1);
  }
  // Anything else ends the rename.
  lsp::Response *reply = lsp::response_new(std::pmr::new_delete_resource());
  app::rename_prepare_answer(&w, reply);
  EXPECT_EQ(w.status_message, "The element can't be renamed.");
  EXPECT_EQ(r.tab, nullptr);
  EXPECT_FALSE(r.box_open);
  app::rename_reset(&w);
  // The client is a local of this test, while the document lives until TearDown, so the pointer
  // must be cleared before the client goes out of scope.
  tab->document->lsp.client = nullptr;
}

}
