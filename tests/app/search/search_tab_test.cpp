// The search-result tab's document: preview lines with their context, the summary, the text with
// its colours and links, the lines of real searches against ripgrep's context output, colouring
// by each file's syntax, and a large sparse file read only where its hit is.
#include "app/search/search_tab.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>

#include "app/project/project_paths.h"
#include "app/workspace/workspace.h"
#include "project/live_project.h"
#include "project/run_program.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "text/buffer.h"

namespace {

using test_support::Temp_Dir;

// Hits of a literal in a text as the search reports them: offsets, line and line start.
std::vector<app::Search_Hit> tab_hits(std::string_view text, std::string_view needle) {
  // Hits do not overlap: the scan goes on after the whole needle, which therefore must not be
  // empty. For "foo" in "a\nfoo\n", at is 2, the line feed before it is at 1, line_start becomes
  // 2, and line, counted from 0, becomes 1.
  std::vector<app::Search_Hit> out;
  for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) {
    app::Search_Hit h;
    h.start = int64_t(at);
    h.end = int64_t(at + needle.size());
    // The look back starts one byte before the hit, so a hit that opens a line finds the feed
    // ending the line above. At offset 0 there is no such byte, and the next line sets the start
    // to 0 whatever rfind gave.
    const size_t nl = text.rfind('\n', at == 0 ? 0 : at - 1);
    h.line_start = at == 0 || nl == std::string_view::npos ? 0 : int64_t(nl + 1);
    h.line = int64_t(std::count(text.begin(), text.begin() + int64_t(h.line_start), '\n'));
    out.push_back(h);
  }
  return out;
}

// "N:text" for a line with hits, "N-text" for a context line, ranges as [a,b).
std::vector<std::string> tab_shown(const std::vector<app::Result_Line> &lines) {
  std::vector<std::string> out;
  for (const app::Result_Line &r : lines) {
    std::string s = std::to_string(r.line) + (r.ranges.empty() ? "-" : ":") + r.text;
    for (const app::Result_Line::Range &m : r.ranges)
      s += " [" + std::to_string(m.start) + "," + std::to_string(m.end) + ")";
    out.push_back(s);
  }
  return out;
}

TEST(ResultLines, ContextRunsAndLineRules) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text;
    int64_t context;
    V expected;
    const char *what;
  } cases[] = {
      {"a\nfoo\nb\nc\nd\nfoo\ne\n", 1, {"1-a", "2:foo [0,3)", "3-b", "5-d", "6:foo [0,3)", "7-e"}, "two runs"},
      {"a\nfoo\nfoo\nb\n", 1, {"1-a", "2:foo [0,3)", "3:foo [0,3)", "4-b"}, "adjacent hits: one run, no repeats"},
      {"x\nfoo\n", 1, {"1-x", "2:foo [0,3)"}, "a final line feed makes no empty last line"},
      {"x\nfoo\n\n", 1, {"1-x", "2:foo [0,3)", "3-"}, "an empty line before the end is a line"},
      {"x\nfoo", 2, {"1-x", "2:foo [0,3)"}, "no final line feed"},
      {"foo foo\nz\n", 0, {"1:foo foo [0,3) [4,7)"}, "two hits on one line: one line, two ranges"},
      {"a\r\nfoo\r\r\nb\r\n", 1, {"1-a", "2:foo [0,3)", "3-b"}, "carriage returns dropped"},
      {"a\nb\nfoo\nc\n", 250, {"1-a", "2-b", "3:foo [0,3)", "4-c"}, "context beyond the text"},
      {"a\nb\nfoo\nc\n", 0, {"3:foo [0,3)"}, "no context"},
  };
  for (const Case &c : cases) {
    app::Line_Source s = app::memory_source(c.text);
    std::vector<app::Search_Hit> hits = tab_hits(c.text, "foo");
    EXPECT_EQ(tab_shown(app::context_lines(s, hits, c.context)), c.expected) << c.what;
  }

  // A 5,000-byte line: its first 1,000 bytes, the ranges clipped to them.
  std::string text = "before\n" + std::string(990, 'x') + "foofoofoo" + std::string(1000, 'y') + "foo" +
                     std::string(2998, 'z') + "\nafter\n";
  // The long line is 990 + 9 + 1000 + 3 + 2998 = 5,000 bytes. The cut at 1,000 keeps the three
  // adjacent hits and one "y"; the fourth hit starts at byte 1,999 of the line, behind the cut.
  app::Line_Source s = app::memory_source(text);
  std::vector<app::Result_Line> lines = app::context_lines(s, tab_hits(text, "foo"), 1);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].text.size(), 1000u);
  EXPECT_EQ(lines[1].text.substr(990), "foofoofoo" + std::string(1, 'y'));
  // The first 1,002 bytes are the "2:" prefix and the kept text. The hit behind the cut is not
  // dropped: both its ends are clipped to 1,000, which leaves an empty range, so the line keeps
  // one range per hit.
  EXPECT_EQ(tab_shown({lines[1]}).front().substr(1000 + 2), " [990,993) [993,996) [996,999) [1000,1000)");
  EXPECT_EQ(lines[2].text, "after");

  // The line before a hit is longer than the scan goes back: it is left out, the rest stays.
  std::string huge = "first\n" + std::string(size_t(app::LINE_SCAN_LIMIT) + 10, 'q') + "\nfoo\nlast\n";
  app::Line_Source hs = app::memory_source(huge);
  EXPECT_EQ(tab_shown(app::context_lines(hs, tab_hits(huge, "foo"), 2)), (V{"3:foo [0,3)", "4-last"}));
}

TEST(ResultLines, AFileReadAfterItsByteOrderMark) {
  Temp_Dir tmp;
  const std::string path = tmp.write("m.txt",
                                     "\xEF\xBB\xBF"
                                     "foo\nb\n");
  // The search's offsets start after the mark, as the text does.
  std::vector<app::Search_Hit> hits = tab_hits("foo\nb\n", "foo");
  // The mark takes three bytes on disk, but the hit on "foo" has offset 0. The source has to shift
  // its reads past the mark, or the line would show the mark's bytes and the range would sit three
  // bytes off.
  app::Opened_Source o = app::file_source(path);
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(tab_shown(app::context_lines(o.source, hits, 1)), (std::vector<std::string>{"1:foo [0,3)", "2-b"}));
  app::source_close(o.source);
}

// Text that is not a number counts as 0, and the result is held to the range 0 to 100: "250" gives
// 100 and "-4" gives 0. A "0x" prefix is read as hexadecimal, hence 16 for "0x10".
TEST(ResultLines, ContextField) {
  struct Case {
    const char *text;
    int64_t count;
  } cases[] = {{"0", 0}, {"abc", 0}, {"", 0}, {"1", 1}, {"3", 3}, {"250", 100}, {"100", 100}, {"-4", 0}, {"0x10", 16}};
  for (const Case &c : cases) EXPECT_EQ(app::context_count(c.text), c.count) << '"' << c.text << '"';
}

TEST(ResultsText, SummaryTexts) {
  struct Case {
    int64_t hits, files;
    bool done, limit;
    const char *error;
    bool folder;
    const char *query, *expected;
  } cases[] = {
      {1, 1, true, false, "", true, "x", "1 result - 1 file"},
      {2, 1, true, false, "", true, "x", "2 results - 1 file"},
      {3, 2, true, false, "", true, "x", "3 results - 2 files"},
      {3, 2, false, true, "", true, "x", "3 results - 2 files (limit reached)"},
      {0, 0, false, false, "", true, "x", "Searching..."},
      {0, 0, true, false, "", true, "x", "No results found."},
      {0, 0, true, false, "", true, "", ""},
      {0, 0, true, false, "", false, "x", "Open a folder to search its files."},
      {2, 1, true, false, "missing closing parenthesis", true, "x(", "missing closing parenthesis"},
  };
  // The summary needs only the number of files, so empty entries stand in for them. The rows also
  // fix which text wins: an error replaces the counts, a missing folder replaces "No results
  // found.", and an empty query with no hits gives no text at all.
  for (const Case &c : cases) {
    app::Search_View v;
    std::strcpy(v.inputs.query, c.query);
    v.hit_count = c.hits;
    v.files.resize(size_t(c.files));
    v.done = c.done;
    v.limit_reached = c.limit;
    v.error = c.error;
    EXPECT_EQ(app::results_summary(v, c.folder), c.expected);
  }
}

// The document's lines with their targets, as "text | path line start end".
std::vector<std::string> doc_lines(const app::Results_Document &d) {
  std::vector<std::string> out;
  size_t at = 0;
  for (const app::Line_Target &t : d.targets) {
    // The last line has no line feed after it, so find gives npos and the end of the text is taken
    // instead. That puts at one past the size after the last line, the value checked at the end.
    const size_t nl = std::min(d.text.find('\n', at), d.text.size());
    std::string s = d.text.substr(at, nl - at);
    if (!t.path.empty())
      s += " | " + std::string(t.path.substr(t.path.rfind('/') + 1)) + " " + std::to_string(t.line) + " " +
           std::to_string(t.start) + " " + std::to_string(t.end);
    out.push_back(s);
    at = nl + 1;
  }
  EXPECT_EQ(at, d.text.size() + 1) << "one target per line";
  return out;
}

// A header leads to the first hit of its file, a line with hits to its own first hit, and a
// context line carries -1 for both offsets. In a.c the last line starts at byte 30, so its target
// is 30 to 33 although a second hit follows on it.
TEST(ResultsText, DocumentOfTwoFiles) {
  const std::string a = "int x;\nfoo(1);\nint y;\n\nint z;\nfoo(2); foo(3);\n";
  const std::string b = "foo\n";
  app::Search_View v;
  std::strcpy(v.inputs.query, "foo");
  // b.c goes in before a.c, yet the expected document lists a.c first: the document's order must
  // not hang on the order of the view's files.
  for (auto [path, text] : {std::pair{"/r/src/b.c", &b}, std::pair{"/r/src/a.c", &a}}) {
    app::Search_File f;
    f.path = path;
    f.display_path = std::string(path).substr(3);
    f.hits = tab_hits(*text, "foo");
    v.hit_count += int64_t(f.hits.size());
    v.files.push_back(std::move(f));
  }
  app::Result_Lines lines;
  for (const app::Search_File &f : v.files) {
    app::Line_Source s = app::memory_source(f.path.ends_with("a.c") ? a : b);
    // The lines are keyed by the full path, not by the display path, which has lost its leading
    // "/r/".
    lines[f.path] = app::context_lines(s, f.hits, 1);
  }
  // Five different colour values let the checks below tell the parts apart: 1 for the path, 2 for
  // its colon, 3 for line numbers, 4 for a match's fill and 5 for its outline.
  app::Results_Colours colours{1, 2, 3, 4, 5, nullptr};
  app::Results_Document d;
  app::results_text(d, app::results_summary(v, true), v.files, lines, colours);
  const std::vector<std::string> expected = {
      "4 results - 2 files",
      "",
      "src/a.c: | a.c 1 7 10",
      "  1  int x; | a.c 0 -1 -1",
      "  2: foo(1); | a.c 1 7 10",
      "  3  int y; | a.c 2 -1 -1",
      "",
      "  5  int z; | a.c 4 -1 -1",
      "  6: foo(2); foo(3); | a.c 5 30 33",
      "",
      "src/b.c: | b.c 0 0 3",
      "  1: foo | b.c 0 0 3",
  };
  EXPECT_EQ(doc_lines(d), expected);
  // Styles in text order: the path and its colon underlined, each number bold, colons after numbers.
  ASSERT_GE(d.styles.size(), 2u);
  EXPECT_EQ(d.text.substr(size_t(d.styles[0].start), size_t(d.styles[0].end - d.styles[0].start)), "src/a.c");
  EXPECT_TRUE(d.styles[0].underline && d.styles[1].underline);
  EXPECT_EQ(d.styles[0].style.colour, 1u);
  EXPECT_EQ(d.styles[1].style.colour, 2u);
  EXPECT_EQ(d.styles[2].style.colour, 3u);
  EXPECT_EQ(d.styles[2].style.bytes[0], 2) << "line numbers in bold";
  // Each style ends before or where the next one starts; touching is allowed, as between a path
  // and its colon, overlap is not.
  for (size_t i = 1; i < d.styles.size(); i++) EXPECT_LE(d.styles[i - 1].end, d.styles[i].start);
  // Four matches, each filled and outlined over its text.
  ASSERT_EQ(d.match_fills.size(), 4u);
  ASSERT_EQ(d.match_outlines.size(), 4u);
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(d.text.substr(size_t(d.match_fills[i].start), 3), "foo");
    EXPECT_EQ(d.match_fills[i].colour, 4u);
    EXPECT_EQ(d.match_outlines[i].start, d.match_fills[i].start);
    EXPECT_EQ(d.match_outlines[i].colour, 5u);
  }
}

// A real folder searched through a tab's own view.
struct Tab_Env {
  Temp_Dir tmp;
  std::string root, home;
  std::vector<std::string> env;
  Tab_Env() {
    // The temporary folder's path may run through links. Resolving it first gives a root that can
    // be compared as text with paths built from it. The home folder lies beside the root, so
    // nothing in it can turn up in a search.
    const std::string base = std::filesystem::canonical(tmp.path).string();
    root = base + "/top", home = base + "/home";
    for (const std::string &d : {root, home}) std::filesystem::create_directories(d);
    env = project_test::reference_env(home, home);
  }
  std::string write(const std::string &rel, std::string_view bytes) { return tmp.write("top/" + rel, bytes); }
};

struct Tab_Search {
  // The host and the results point at ws inside this same object, so a Tab_Search must stay where
  // it was built; a copy would keep pointing at the first one's workspace.
  project_test::Live_Project lp;
  app::Workspace ws;
  app::Project_Paths *paths = nullptr;
  app::Search_Host host;
  app::Results_Host results;
  explicit Tab_Search(const Tab_Env &e) : lp(e.root, e.home, e.home) {
    config::load_defaults();
    app::workspace_init(ws);
    // The crawl has to be over before the paths are built, since they are taken from the project
    // as it stands at that moment.
    EXPECT_TRUE(lp.crawl_done());
    paths = app::build_paths(*lp.p);
    host.root = e.root;
    host.project = lp.p;
    host.paths = paths;
    host.workspace = &ws;
    results.workspace = &ws;
    results.has_folder = true;
  }
  ~Tab_Search() {
    app::paths_release(paths);
    app::workspace_destroy(ws);
  }
  // Searches and builds the document once the search is over.
  void search(app::Search_Tab &tab, std::string_view query) {
    // The query is copied with no length check, so it must fit the field with its closing zero. A
    // failed assertion in here returns from this helper only, and the calling test goes on with
    // its own checks.
    std::memcpy(tab.view.inputs.query, query.data(), query.size());
    tab.view.inputs.query[query.size()] = 0;
    tab.view.inputs.submitted = true;
    ASSERT_TRUE(test_support::eventually([&] {
      app::search_state_update(host, tab.view, 0);
      return tab.view.done && !tab.view.search;
    }));
    bool again = false;
    app::search_tab_update(tab, results, INT64_MAX / 2, again);
  }
};

// Per file, the lines as "N:text" and "N-text", a run break as "--".
using Shown_Files = std::map<std::string, std::vector<std::string>>;

Shown_Files rg_context(const Tab_Env &e, int64_t context) {
  // The user's ripgrep settings are shut out, the pattern is plain text matched without regard to
  // case, and the heading form prints each file name once above its numbered lines. The pattern is
  // fixed, so a comparison holds only for a search for "foo".
  project_test::Program_Run r =
      project_test::run_program({"rg", "--no-config", "--heading", "-n", "-C", std::to_string(context), "--color",
                                 "never", "-F", "-i", "--sort", "path", "-e", "foo", "."},
                                e.root, e.env);
  Shown_Files out;
  std::string file;
  size_t at = 0;
  while (at < r.out.size()) {
    size_t nl = std::min(r.out.find('\n', at), r.out.size());
    std::string line = r.out.substr(at, nl - at);
    at = nl + 1;
    // An empty line can only be the gap between two files: with numbering on, even an empty line
    // of a file is printed as "3:" or "3-". Clearing the name makes the next line count as a file
    // name.
    if (line.empty()) {
      file.clear();
    } else if (file.empty()) {
      file = line.starts_with("./") ? line.substr(2) : line;
      out[file];
    } else if (line == "--") {
      out[file].push_back("--");
    } else {
      const size_t sep = line.find_first_of(":-");
      out[file].push_back(line.substr(0, sep) + line[sep] + line.substr(sep + 1));
    }
  }
  return out;
}

Shown_Files tab_context(const app::Results_Document &d) {
  Shown_Files out;
  std::string file;
  bool blank = false;
  size_t at = d.text.find('\n') + 1;  // after the summary
  while (at <= d.text.size()) {
    size_t nl = std::min(d.text.find('\n', at), d.text.size());
    std::string line = d.text.substr(at, nl - at);
    at = nl + 1;
    // A blank line is only remembered here, as its meaning depends on what follows. Before a
    // header it parts two files and is forgotten; before a numbered line of a file that already
    // has lines it becomes "--".
    if (line.empty()) {
      blank = true;
    } else if (!line.starts_with("  ")) {
      file = line.substr(0, line.size() - 1);
      out[file];
      blank = false;
    } else {
      if (blank && !out[file].empty())
        out[file].push_back("--");
      blank = false;
      // The number starts at byte 2. In "  6: foo(2);" the first byte after it is at 3 and ": "
      // marks a match, giving "6:foo(2);". In "  5  int z;" two spaces stand there instead, giving
      // "5-int z;".
      const size_t digits = line.find_first_not_of("0123456789", 2);
      const bool match = line.compare(digits, 2, ": ") == 0;
      out[file].push_back(line.substr(2, digits - 2) + (match ? ":" : "-") + line.substr(digits + 2));
    }
  }
  return out;
}

TEST(ResultsText, LinesEqualRipgrepContext) {
  Tab_Env e;
  // The fixed seed and the plain remainders make the same files on each run. The words cover empty
  // lines, a hit inside a line and a capital "Foo", which both sides must find without regard to
  // case.
  std::mt19937 rng(7);
  const char *words[] = {"alpha", "foo", "beta", "", "gamma foo delta", "Foo", "x"};
  for (int f = 0; f < 12; f++) {
    std::string text;
    const int n = 1 + int(rng() % 30);
    for (int i = 0; i < n; i++) text += std::string(words[rng() % std::size(words)]) + "\n";
    if (rng() % 3 == 0)
      text.pop_back();  // no final line feed
    e.write((f % 3 == 0 ? "sub/f" : "f") + std::to_string(f) + ".txt", text);
  }
  e.write("first.txt", "foo\nfoo\n");
  Tab_Search s(e);
  for (const char *context : {"0", "1", "3"}) {
    SCOPED_TRACE(std::string("context ") + context);
    app::Search_Tab tab;
    std::strcpy(tab.context, context);
    tab.view.inputs.context_shown = true;
    s.search(tab, "foo");
    Shown_Files theirs = rg_context(e, app::context_count(context));
    // A ripgrep that did not run would leave this map empty; stopping here keeps that from showing
    // up as a long list of differing lines. first.txt makes sure there is something to find.
    ASSERT_FALSE(theirs.empty());
    Shown_Files ours = tab_context(tab.document);
    // Without context ripgrep draws no run breaks; the tab still parts lines that do not touch.
    if (app::context_count(context) == 0)
      for (auto &[file, lines] : ours) std::erase(lines, "--");
    EXPECT_EQ(ours, theirs);
    app::search_tab_destroy(tab);
  }
}

TEST(ResultsText, FilesColouredByTheirOwnSyntaxAndANewSearchDropsTheLines) {
  Tab_Env e;
  e.write("a.c", "int foo(void) { return 1; }\n");
  // The line feeds alone reach the size limit, and the last line takes the file over it. The hit
  // line is thus the last one, which is why the check further down looks at back().
  e.write("big.c", std::string(size_t(app::COLOUR_BYTES_MAX), '\n') + "int foo;\n");
  e.write("notes.txt", "foo\n");
  Tab_Search s(e);
  app::Search_Tab tab;
  s.search(tab, "foo");
  ASSERT_EQ(tab.lines.size(), 3u);
  const std::string a = e.root + "/a.c", big = e.root + "/big.c";
  // The job may be waiting or already started when this is read, so only the sum of both lists is
  // certain.
  EXPECT_EQ(tab.colour_jobs.size() + tab.colour_queue.size(), 1u) << "only the small C file is coloured";
  bool again = false;
  ASSERT_TRUE(test_support::eventually([&] {
    app::search_tab_update(tab, s.results, INT64_MAX / 2, again);
    return tab.colour_jobs.empty() && tab.colour_queue.empty();
  }));
  ASSERT_EQ(tab.lines[a].size(), 1u);
  EXPECT_FALSE(tab.lines[a][0].spans.empty()) << "the C line has its syntax colours";
  // Spans are counted from the start of the shown line, not of the file, and have to stay inside
  // its text.
  for (const syntax::Highlight_Span &sp : tab.lines[a][0].spans) {
    EXPECT_GE(sp.start, 0);
    EXPECT_LE(sp.end, int64_t(tab.lines[a][0].text.size()));
  }
  EXPECT_TRUE(tab.lines[big].back().spans.empty()) << "a file over 1 MiB is plain";

  // A new search: its first update drops the old lines and jobs.
  std::strcpy(tab.view.inputs.query, "return");
  tab.view.inputs.submitted = true;
  app::search_state_update(s.host, tab.view, 0);
  app::search_tab_update(tab, s.results, INT64_MAX / 2, again);
  EXPECT_EQ(tab.built_generation, tab.view.started_at);
  EXPECT_FALSE(tab.lines.contains(big)) << "the old search's lines are gone";
  app::search_tab_destroy(tab);
}

TEST(ResultsText, LargeSparseFileReadOnlyNearItsHit) {
  Tab_Env e;
  const std::string path = e.write("huge.log", "start of the log\n");
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::string tail = "\nline before\nthe foo line\nline after\n";
  // The tail is 1 + 12 + 13 + 11 = 37 bytes and is placed to end exactly at 2 GiB. Writing that
  // far past the old end leaves a hole that reads as zeros, so the file is large without filling
  // the disk.
  const off_t at = (off_t(2) << 30) - off_t(tail.size());
  ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), at), ssize_t(tail.size()));
  close(fd);
  app::Search_File f;
  f.path = path;
  f.display_path = "huge.log";
  app::Search_Hit h;
  // Behind the tail's first line feed and the 12 bytes of "line before\n" the hit line starts at
  // 13, and "the " puts the hit 4 bytes further. Counted from 0 the lines are the start, the hole,
  // "line before" and this one, hence 3, shown as 4.
  h.line_start = int64_t(at) + 13;
  h.start = h.line_start + 4;
  h.end = h.start + 3;
  h.line = 3;
  f.hits.push_back(h);
  // The view is filled by hand and no search runs, so the update has just these results to build
  // from. The context field keeps its initial value, which the expected lines show to be one line
  // on either side.
  app::Search_Tab tab;
  std::strcpy(tab.view.inputs.query, "foo");
  tab.view.files.push_back(f);
  tab.view.hit_count = 1;
  tab.view.started_at = 1;
  tab.view.inputs.context_shown = true;
  app::Results_Host host;
  host.has_folder = true;
  bool again = false;
  ASSERT_TRUE(app::search_tab_update(tab, host, 1, again));
  EXPECT_EQ(tab_shown(tab.lines[path]),
            (std::vector<std::string>{"3-line before", "4:the foo line [4,7)", "5-line after"}));
  EXPECT_TRUE(tab.colour_queue.empty()) << "a large file is not coloured";
  // Two lines of context reach the 2 GiB line of the hole: it is looked into only as far as the
  // scan goes, and left out.
  app::Opened_Source o = app::file_source(path);
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(tab_shown(app::context_lines(o.source, f.hits, 2)),
            (std::vector<std::string>{"3-line before", "4:the foo line [4,7)", "5-line after"}));
  // The source adds up what it reads, so this bound proves the long line was given up early
  // instead of being read back to its start near the top of the file.
  EXPECT_LE(o.source.bytes_read, 2 * app::LINE_SCAN_LIMIT);
  app::source_close(o.source);
  app::search_tab_destroy(tab);
}

}
