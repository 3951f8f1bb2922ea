// Project search of one file: match lines and previews against find_all and a plain line count,
// the preview's placement, and how files on disk are read or left out.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <random>

#include "base/utf8.h"
#include "options.h"
#include "project_fixture.h"
#include "support/unprivileged.h"

namespace {

using search_test::One_File;
using search_test::query_of;
using search_test::Temp_Folder;

// What every match of a whole text must be: the ranges of find_all over the same bytes as one
// piece, lines by counting line feeds, and a preview that is a well-placed piece of its line.
void expect_matches_of(std::string_view text, const search::File_Result &r, const search::Search_Query *query) {
  search_test::Buffer_Ptr b = search_test::one_piece(text);
  const std::vector<search::Match_Range> all = search_test::all_matches(query, b->root);
  // This must end the function on a mismatch: the loop indexes r.matches with positions taken from
  // all.
  ASSERT_EQ(r.matches.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    const search::Match &m = r.matches[i];
    SCOPED_TRACE("match " + std::to_string(i) + " at " + std::to_string(m.start));
    EXPECT_EQ(m.start, all[i].start);
    EXPECT_EQ(m.end, all[i].end);
    const auto lines_before = [&](int64_t at) { return int64_t(std::count(text.begin(), text.begin() + at, '\n')); };
    const auto line_start_of = [&](int64_t at) {
      // The search starts one byte before the position, so a line feed at the position itself ends
      // that line and does not start a new one. In "ab\ncd", position 2 gives line start 0 and
      // position 3 gives 3. Position 0 is handled apart, because at - 1 would become npos and
      // search the whole text.
      const size_t nl = at == 0 ? std::string_view::npos : text.rfind('\n', size_t(at - 1));
      return nl == std::string_view::npos ? int64_t(0) : int64_t(nl + 1);
    };
    EXPECT_EQ(m.line, lines_before(m.start));
    EXPECT_EQ(m.line_start, line_start_of(m.start));
    // The end is exclusive, so a match that takes in a line feed as its last byte ends on the next
    // line, at column 0.
    EXPECT_EQ(m.end_line, lines_before(m.end));
    EXPECT_EQ(m.end_column, m.end - line_start_of(m.end));
    // The preview: bytes of the match's line at preview_start, at most 256, at most 64 before the
    // match unless the line ends within reach, never a cut character at a cut end.
    ASSERT_LE(m.preview.size(), 256u);
    // The bounds are asserted before the text is read: substr throws when its start lies past the
    // end, and text[preview_end] is read further down.
    ASSERT_LE(m.preview_start + int64_t(m.preview.size()), int64_t(text.size()));
    EXPECT_EQ(m.preview, text.substr(size_t(m.preview_start), m.preview.size()));
    EXPECT_EQ(m.preview.find('\n'), std::string_view::npos);
    EXPECT_GE(m.preview_start, m.line_start);
    EXPECT_LE(m.preview_start, std::max(m.start, m.line_start));
    // For the last line find gives npos, the largest size_t, and min turns that into the text's
    // size. The line is the one the match starts on, even when the match runs over several.
    const size_t line_end = std::min(text.find('\n', size_t(m.start)), text.size());
    // 192 is the 256 bytes of a preview less the 64 of context before the match. With less than
    // that from the match's start to the line's end, the rest of the line fits, so the preview
    // must reach it. The one byte of slack is for the \r that is left out before a line feed.
    if (line_end - size_t(m.start) < 192) {
      EXPECT_TRUE(m.preview_start + int64_t(m.preview.size()) >= int64_t(line_end) - 1) << "the line's end is shown";
    } else {
      EXPECT_GE(m.preview_start, m.start - 64);
    }
    if (m.preview_start > m.line_start && !m.preview.empty()) {
      // Checked only where the preview was cut inside the line. At the line's own start nothing
      // was cut, so a stray continuation byte there is simply the text.
      EXPECT_FALSE(base::is_utf8_continuation(uint8_t(m.preview.front())));
    }
    const size_t preview_end = size_t(m.preview_start) + m.preview.size();
    if (preview_end < line_end) {
      // Only a preview that stops short of the line's end was cut there; at the line's real end an
      // unfinished character belongs to the text.
      EXPECT_EQ(search::incomplete_tail(reinterpret_cast<const uint8_t *>(m.preview.data()), int64_t(m.preview.size())),
                0)
          << "a character cut at the preview's end";
    }
    EXPECT_FALSE(!m.preview.empty() && m.preview.back() == '\r' && preview_end < text.size() &&
                 text[preview_end] == '\n')
        << "the \\r of \\r\\n is left out";
    EXPECT_LE(0, m.highlight_start);
    EXPECT_LE(m.highlight_start, m.highlight_end);
    EXPECT_LE(m.highlight_end, int64_t(m.preview.size()));
    // A match longer than the preview, or one that runs on past it, has no exact highlight, so for
    // those just the bounds above are checked.
    if (m.start >= m.preview_start && m.end <= int64_t(preview_end)) {
      EXPECT_EQ(m.highlight_start, m.start - m.preview_start);
      EXPECT_EQ(m.highlight_end, m.end - m.preview_start);
    }
  }
}

TEST(File_Search, Lines_And_Previews_Follow_Find_All) {
  const std::string long_line = std::string(300, 'x') + "needle" + std::string(300, 'y');
  struct Case {
    const char *what;
    std::string text;
    std::string pattern;
    search::Search_Options options;
  } cases[] = {
      {"one line", "a needle here", "needle", search_test::LIT},
      {"several lines", "one\nneedle two\nthree needle\n\nneedle", "needle", search_test::LIT},
      {"two matches on a line", "needle and needle\nneedle", "needle", search_test::LIT},
      {"CRLF lines", "a needle\r\nb needle\r\n\r\nneedle\r", "needle", search_test::LIT},
      {"lone CR is no line end", "a\rneedle\rb needle", "needle", search_test::LIT},
      {"a line longer than 256 bytes", long_line + "\n" + long_line, "needle", search_test::LIT},
      {"match at the start of a long line", "needle" + std::string(400, 'z'), "needle", search_test::LIT},
      {"match near the end of a long line", std::string(400, 'z') + "needle\nnext", "needle", search_test::LIT},
      {"match across lines", "ab\ncd\nab\ncd", "b\\nc", search_test::RE},
      {"caseless set", "Foo bar\nBAR foo\nbaz", "foo|bar", {true, false, false}},
      {"multi-byte characters around",
       std::string(70, 'a') + "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80needle" + std::string(90, 'b') +
           "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC",
       "needle", search_test::LIT},
      {"empty matches", "ab\n\ncd\n", "^", search_test::RE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    search::Query_Ptr q = query_of(c.pattern, c.options);
    // The plain pointer is taken before the query is moved into one, and expect_matches_of uses it
    // afterwards, so that call has to run while one is still in scope.
    const search::Search_Query *raw = q.get();
    search::Compiled again = search::compile(c.pattern, c.options);
    One_File one(std::move(q));
    std::vector<search::File_Result> r = one.bytes(c.text);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FALSE(r[0].open);
    EXPECT_EQ(r[0].path, "mem");
    expect_matches_of(c.text, r[0], raw);
  }
}

// Random lines of mixed characters: every match keeps the rules above.
TEST(File_Search, Random_Texts_Keep_The_Preview_Rules) {
  // The fixed seed gives the same texts on every run, so a round number in a failure message is
  // enough to find its text again.
  std::mt19937 rng(54);
  const char *pieces[] = {"a", "b", " ", "\n", "\r\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "ab", "\r"};
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const int n = int(rng() % 600);
    for (int i = 0; i < n; ++i) {
      // Long runs without line feeds make previews cut inside the line.
      const size_t k = rng() % 10;
      // Index 3 is the lone line feed. Seven times in eight it is turned into "a", while "\r\n"
      // keeps its full share.
      text += pieces[k == 3 && rng() % 8 ? 0 : k];
    }
    for (const char *pattern : {"ab", "b", "\xE2\x82\xAC"}) {
      search::Query_Ptr q = query_of(pattern, search_test::LIT);
      const search::Search_Query *raw = q.get();
      One_File one(std::move(q));
      std::vector<search::File_Result> r = one.bytes(text);
      // A text without a match gives no result at all rather than one with an empty list, so here
      // the plain find has to agree that there is none.
      if (r.empty()) {
        EXPECT_EQ(text.find(pattern), std::string::npos);
        continue;
      }
      SCOPED_TRACE("round " + std::to_string(round) + " pattern " + pattern);
      expect_matches_of(text, r[0], raw);
    }
  }
}

// The window is 256 bytes. In the long line the match starts at 100, so the preview starts at 36
// and holds 64 + 6 + 186 bytes. With 300 bytes before the match and nothing after it, the line has
// 306 bytes, so the preview moves back to start at 50 and shows 250 bytes of context.
TEST(File_Search, Preview_Placement) {
  // Three bytes long, so the window's ends fall inside characters. Forty of them put the match at
  // 120 and the window at 56 to 312. Byte 56 is inside a character, so the start moves on to 57,
  // leaving 63 bytes or 21 characters. After the x at 126 there are 185 bytes up to 312, which
  // hold 61 whole characters; the 2 bytes left over are dropped.
  const std::string euro = "\xE2\x82\xAC";
  auto times = [](const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    const char *what;
    std::string text;
    std::string preview;
    int64_t highlight_start;
  } cases[] = {
      {"a short line whole", "foo needle baz\nnext", "foo needle baz", 4},
      {"without the \\r of \\r\\n", "a needle\r\nnext", "a needle", 2},
      {"64 bytes of context in a long line", std::string(100, 'x') + "needle" + std::string(300, 'y'),
       std::string(64, 'x') + "needle" + std::string(186, 'y'), 64},
      {"more context when the line ends soon", std::string(300, 'x') + "needle\n", std::string(250, 'x') + "needle",
       250},
      {"the line starts later", "aaaa\nbb needle", "bb needle", 3},
      {"no character cut at either end", times(euro, 40) + "needle" + "x" + times(euro, 100),
       times(euro, 21) + "needle" + "x" + times(euro, 61), 63},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    One_File one(query_of("needle", search_test::LIT));
    std::vector<search::File_Result> r = one.bytes(c.text);
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].matches.size(), 1u);
    const search::Match &m = r[0].matches[0];
    EXPECT_EQ(m.preview, c.preview);
    EXPECT_EQ(m.highlight_start, c.highlight_start);
    // 6 is the length of "needle". With the next line this ties the highlight, counted from the
    // preview's start, to the match's offset in the text.
    EXPECT_EQ(m.highlight_end, c.highlight_start + 6);
    EXPECT_EQ(m.preview_start, m.start - c.highlight_start);
  }
}

TEST(File_Search, Limit_Keeps_Exactly_The_Room_Left) {
  One_File one(query_of("x", search_test::LIT), 5);
  // Stands for two matches already taken elsewhere in the same search. With a limit of 5 there is
  // room for three of the six here, those at 0, 2 and 4.
  one.search->reserved = 2;
  std::vector<search::File_Result> r = one.bytes("x x x x x x");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].matches.size(), 3u);
  EXPECT_EQ(r[0].matches.back().start, 4);
  EXPECT_TRUE(one.search->limit_reached);
  EXPECT_FALSE(one.search->stop) << "the search goes on counting";
  EXPECT_EQ(one.search->reserved, 5);
  EXPECT_EQ(one.search->found, 6) << "every match counted";
}

// The test covers offsets 0 to 8191, so a zero byte at 8191 makes the file binary and one at 8192
// no longer does.
TEST(File_Search, Binary_Test_Reads_Only_The_First_8_KiB) {
  Temp_Folder dir;
  struct Case {
    const char *what;
    int64_t zero_at;  // -1: none
    bool found;
  } cases[] = {{"no zero byte", -1, true},
               {"zero byte first", 0, false},
               {"zero byte at 8191", 8191, false},
               {"zero byte at 8192", 8192, true},
               {"zero byte far on", 100000, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string text(200000, 'a');
    // The match lies far behind the tested part, and behind the zero byte at 100000 too, so
    // finding it shows that a late zero byte does not end the search.
    text.replace(150000, 6, "needle");
    if (c.zero_at >= 0)
      text[size_t(c.zero_at)] = '\0';
    One_File one(query_of("needle", search_test::LIT));
    std::vector<search::File_Result> r = one.file(dir.write("f", text));
    EXPECT_EQ(r.size(), c.found ? 1u : 0u);
    EXPECT_EQ(one.search->failed, 0) << "a binary file is no failure";
  }
}

// Offsets count from the first byte after the mark: a match right behind it starts at 0, not 3.
// Two of the three bytes make no mark, so there the match starts at 2 and the preview keeps both
// bytes.
TEST(File_Search, Byte_Order_Mark_Stays_Out_Of_Offsets_And_Previews) {
  Temp_Folder dir;
  struct Case {
    const char *what;
    std::string bytes;
    int64_t start;  // -1: no result
    std::string preview;
  } cases[] = {
      {"mark then text", "\xEF\xBB\xBFneedle one\nneedle", 0, "needle one"},
      {"mark only", "\xEF\xBB\xBF", -1, ""},
      {"not a mark", "\xEF\xBBneedle", 2, "\xEF\xBBneedle"},
      {"a mark later is text", "x\xEF\xBB\xBFneedle", 4, "x\xEF\xBB\xBFneedle"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    One_File one(query_of("needle", search_test::LIT));
    std::vector<search::File_Result> r = one.file(dir.write("bom", c.bytes));
    // With nothing behind the mark there is nothing to match. The loop must go on before r[0] is
    // read.
    if (c.start < 0) {
      EXPECT_TRUE(r.empty());
      continue;
    }
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].matches[0].start, c.start);
    EXPECT_EQ(r[0].matches[0].preview, c.preview);
  }
  // A file of fewer than three bytes is never taken for one with a mark.
  One_File one(query_of("\xEF\xBB", search_test::LIT));
  std::vector<search::File_Result> r = one.file(dir.write("short", "\xEF\xBB"));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].matches[0].start, 0);
}

TEST(File_Search, Files_That_Are_Not_Regular_Are_Skipped_Without_Blocking) {
  Temp_Folder dir;
  const std::string target = dir.write("target.txt", "a needle\n");
  const std::string fifo = dir / "fifo", folder = dir / "folder", socket_path = dir / "socket";
  const std::string link = dir / "link", dangling = dir / "dangling";
  // Nobody has this fifo open for writing, so a plain blocking open for reading would wait forever
  // and hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink((dir / "nothing").c_str(), dangling.c_str()), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must be strictly shorter than the array, because the copy below also takes the
  // terminating zero.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  // Binding is what creates the socket's entry in the folder; nobody needs to listen on it.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  for (const std::string &path : {fifo, folder, socket_path, dangling, dir / "missing"}) {
    SCOPED_TRACE(path);
    One_File one(query_of("needle", search_test::LIT));
    EXPECT_TRUE(one.file(path).empty());
    // Paths that lead nowhere count as skipped, not failed, unlike the file without read
    // permission in the last test.
    EXPECT_EQ(one.search->failed, 0);
  }
  close(sock);
  One_File one(query_of("needle", search_test::LIT));
  std::vector<search::File_Result> r = one.file(link);
  ASSERT_EQ(r.size(), 1u) << "a link to a file is searched as that file";
  // The result carries the path that was asked for, not the link's target.
  EXPECT_EQ(r[0].path, link);
  EXPECT_EQ(r[0].matches[0].start, 2);
}

// A file whose size says more than a read gives (sysfs reports 4,096 bytes for a few) is searched
// as read, like a file that shrank after fstat.
TEST(File_Search, A_File_Shorter_Than_Its_Size_Is_Searched_As_Read) {
  const char *path = "/sys/devices/system/cpu/online";
  struct stat st;
  // Where the file is missing or reports another size, the test would prove nothing, so it is
  // skipped rather than failed.
  if (stat(path, &st) != 0 || st.st_size != 4096)
    GTEST_SKIP() << path << " does not report 4096 bytes here";
  One_File one(query_of("0", search_test::LIT));
  std::vector<search::File_Result> r = one.file(path);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].matches[0].start, 0);
  // The file is a short list of CPU numbers. If the bytes up to the reported size were searched as
  // well, the preview would be filled out to its full 256.
  EXPECT_LT(r[0].matches[0].preview.size(), 100u);
  EXPECT_EQ(one.search->failed, 0);
}

TEST(File_Search, Unreadable_File_Is_Skipped_And_Counted) {
  // Root can read a file of mode 000, so the check has to run without privileges. The function
  // reports by its string: empty for success, otherwise what went wrong.
  const std::string failure = test_support::run_unprivileged([]() -> std::string {
    Temp_Folder dir;
    const std::string file = dir.write("secret", "a needle\n");
    if (chmod(file.c_str(), 0) != 0)
      return "chmod failed";
    One_File one(query_of("needle", search_test::LIT));
    if (!one.file(file).empty())
      return "a mode 000 file gave a result";
    if (one.search->failed != 1)
      return "failed counts " + std::to_string(one.search->failed.load());
    return "";
  });
  EXPECT_EQ(failure, "");
}

}
