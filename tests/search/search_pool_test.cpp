// The project search pool: claiming, waking the owner, the match limit, stopping and draining,
// open documents, and large files split into chunks against the same file searched whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <random>
#include <thread>

#include "base/processors.h"
#include "options.h"
#include "oracle.h"
#include "project_fixture.h"
#include "text/buffer.h"

namespace {

using search_test::Outcome;
using search_test::query_of;
using search_test::run_search;
using search_test::Temp_Folder;
using search_test::Wake_Counter;

struct Pool_Deleter {
  void operator()(search::Search_Pool *p) const { search::pool_destroy(p); }
};
using Pool_Ptr = std::unique_ptr<search::Search_Pool, Pool_Deleter>;

search::Search_Start start_of(std::string_view pattern, search::Search_Options options,
                              const std::vector<std::string> &paths, int64_t limit = 0) {
  search::Search_Start s;
  s.query = query_of(pattern, options);
  s.paths = paths;
  s.limit = limit;
  return s;
}

// `count` files of `lines` lines, each line holding `per_line` needles.
std::vector<std::string> make_files(const Temp_Folder &dir, int count, int lines, int per_line) {
  std::string line;
  for (int i = 0; i < per_line; ++i) line += "a needle ";
  line += "\n";
  std::string text;
  for (int i = 0; i < lines; ++i) text += line;
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i)
    paths.push_back(dir.write("d" + std::to_string(i % 10) + "/f" + std::to_string(i), text));
  return paths;
}

TEST(Search_Pool, One_Worker_Per_Logical_Processor) {
  Pool_Ptr pool(search::pool_create());
  EXPECT_EQ(int(pool->threads.size()), std::max(base::logical_processors(), 1));
  Pool_Ptr two(search::pool_create(nullptr, 2));
  EXPECT_EQ(two->threads.size(), 2u);
}

TEST(Search_Pool, A_Search_Without_Items_Is_Done_At_Once) {
  Pool_Ptr pool(search::pool_create(nullptr, 2));
  Temp_Folder dir;
  const std::vector<std::string> none;
  const std::vector<std::string> one = make_files(dir, 1, 1, 1);
  struct Case {
    const char *what;
    const std::vector<std::string> &paths;
    const char *pattern;
  } cases[] = {{"no paths", none, "needle"}, {"empty pattern", one, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Wake_Counter wake;
    search::Search_Start start = start_of(c.pattern, search_test::LIT, c.paths);
    start.wake = Wake_Counter::wake, start.wake_data = &wake;
    search::Project_Search *s = search::project_search_start(pool.get(), std::move(start));
    {
      std::lock_guard lock(pool->mutex);
      EXPECT_FALSE(s->queued);
      EXPECT_TRUE(pool->queue.empty());
    }
    std::vector<search::File_Result> results;
    EXPECT_TRUE(search::project_search_poll(s, results).done);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(wake.count(), 0);
    search::search_release(s);
  }
}

TEST(Search_Pool, Skipped_Paths_Are_Not_Read) {
  Pool_Ptr pool(search::pool_create(nullptr, 3));
  Temp_Folder dir;
  const std::vector<std::string> paths = make_files(dir, 30, 2, 1);
  search::Search_Start start = start_of("needle", search_test::LIT, paths);
  start.skip = [](std::string_view path, void *) { return path.back() == '7'; };
  Outcome out = run_search(pool.get(), std::move(start));
  EXPECT_EQ(out.results.size(), 27u);
  EXPECT_EQ(out.matches(), 54);
  for (const search::File_Result &r : out.results) EXPECT_NE(r.path.back(), '7');
}

// Without polling in between, the owner hears once for the first result and once at the end.
TEST(Search_Pool, Wakes_When_The_List_Turns_Non_Empty_And_At_Completion) {
  Pool_Ptr pool(search::pool_create());
  Temp_Folder dir;
  const std::vector<std::string> paths = make_files(dir, 300, 3, 2);
  Wake_Counter wake;
  search::Search_Start start = start_of("needle", search_test::LIT, paths);
  start.wake = Wake_Counter::wake, start.wake_data = &wake;
  search::Project_Search *s = search::project_search_start(pool.get(), std::move(start));
  ASSERT_TRUE(wake.wait_past(1));
  {
    std::lock_guard lock(s->mutex);
    EXPECT_TRUE(s->done) << "the second wake is the completion";
    EXPECT_EQ(s->delivered.size(), 300u);
  }
  EXPECT_EQ(wake.count(), 2);
  std::vector<search::File_Result> results;
  const search::Poll_Result p = search::project_search_poll(s, results);
  EXPECT_TRUE(p.done);
  EXPECT_FALSE(p.limit_reached);
  EXPECT_EQ(p.failed, 0);
  EXPECT_EQ(results.size(), 300u);
  search::search_release(s);

  // Nothing found: only the completion.
  Wake_Counter quiet;
  Outcome none = run_search(pool.get(), start_of("absent", search_test::LIT, paths), &quiet);
  EXPECT_TRUE(none.results.empty());
  EXPECT_EQ(quiet.count(), 1);
}

TEST(Search_Pool, The_Limit_Keeps_Exactly_20000_Matches) {
  Pool_Ptr pool(search::pool_create());
  Temp_Folder dir;
  const std::vector<std::string> paths = make_files(dir, 400, 30, 3);  // 36,000 matches
  for (const char *pattern : {"needle", "need(le)"}) {
    SCOPED_TRACE(pattern);
    Outcome out =
        run_search(pool.get(), start_of(pattern, {pattern[4] == '(', true, false}, paths, search::DEFAULT_MATCH_LIMIT));
    EXPECT_EQ(out.matches(), 20000);
    EXPECT_TRUE(out.poll.limit_reached);
    for (const search::File_Result &r : out.results)
      for (size_t i = 1; i < r.matches.size(); ++i) EXPECT_LT(r.matches[i - 1].start, r.matches[i].start);
  }
  Outcome all = run_search(pool.get(), start_of("needle", search_test::LIT, paths, 0));
  EXPECT_EQ(all.matches(), 36000);
  EXPECT_FALSE(all.poll.limit_reached);
  EXPECT_EQ(all.results.size(), 400u);
}

// rg's count of the literal's matches in the files, and how many of them hold one.
std::pair<int64_t, int64_t> rg_counts(const std::vector<std::string> &paths, const std::string &needle) {
  std::string command = "rg --no-config --no-filename --count-matches -F '" + needle + "'";
  for (const std::string &p : paths) command += " '" + p + "'";
  FILE *f = popen(command.c_str(), "r");
  int64_t total = 0, files = 0;
  long long n = 0;
  while (f && fscanf(f, "%lld", &n) == 1) {
    total += n;
    files++;
  }
  if (f)
    pclose(f);
  return {total, files};
}

// Past the limit the search goes on counting: its totals are rg's, every time. A large file
// searched in chunks keeps exactly its first matches, in order, however its chunks finish.
TEST(Search_Pool, Past_The_Limit_Everything_Is_Counted_And_A_Large_File_Keeps_Its_First_Matches) {
  Pool_Ptr pool(search::pool_create());
  Temp_Folder dir;
  std::string line(63, '.');
  line.replace(10, 6, "needle");
  line += '\n';
  std::string big;
  for (int i = 0; i < 200000; ++i) big += line;  // 12.8 MB: four chunks, 200,000 matches
  const std::string big_path = dir.write("big.txt", big);
  std::vector<std::string> paths = make_files(dir, 40, 300, 2);  // 24,000 more
  paths.push_back(big_path);
  const std::vector<std::string> alone = {big_path};
  for (const std::vector<std::string> *set : {&alone, static_cast<const std::vector<std::string> *>(&paths)}) {
    const auto [rg_total, rg_files] = rg_counts(*set, "needle");
    ASSERT_GT(rg_total, search::DEFAULT_MATCH_LIMIT);
    for (int run = 0; run < 4; ++run) {
      SCOPED_TRACE(std::to_string(set->size()) + " files, run " + std::to_string(run));
      Outcome out = run_search(pool.get(), start_of("needle", search_test::LIT, *set, search::DEFAULT_MATCH_LIMIT));
      EXPECT_EQ(out.matches(), search::DEFAULT_MATCH_LIMIT);
      EXPECT_TRUE(out.poll.limit_reached);
      EXPECT_EQ(out.poll.found, rg_total);
      EXPECT_EQ(out.poll.files_found, rg_files);
      // Each file's kept matches are its first ones.
      for (const search::File_Result &r : out.results) {
        const bool is_big = r.path == big_path;
        for (size_t i = 0; i < r.matches.size(); ++i) {
          const int64_t want = is_big ? int64_t(i) * 64 + 10 : int64_t(i / 2) * 19 + int64_t(i % 2) * 9 + 2;
          if (r.matches[i].start != want) {
            ADD_FAILURE() << r.path << ": match " << i << " at " << r.matches[i].start << ", not " << want;
            break;
          }
        }
      }
      if (set == &alone) {
        ASSERT_EQ(out.results.size(), 1u);
        EXPECT_EQ(out.results[0].matches.back().line, search::DEFAULT_MATCH_LIMIT - 1);
      }
    }
  }
}

TEST(Search_Pool, At_Most_Four_Open_Calls_At_Once) {
  Pool_Ptr pool(search::pool_create(nullptr, 16));
  Temp_Folder dir;
  const std::vector<std::string> paths = make_files(dir, 2000, 1, 1);
  Outcome out = run_search(pool.get(), start_of("needle", search_test::LIT, paths));
  EXPECT_EQ(out.results.size(), 2000u);
  EXPECT_GE(pool->opening_peak.load(), 1);
  EXPECT_LE(pool->opening_peak.load(), search::OPEN_CALLS_MAX);
}

// Stopping while workers are inside files: the stop returns with no worker in a claim or wake
// section, no wake follows, and a new search on the same pool runs at once.
TEST(Search_Pool, Stop_While_Workers_Are_Inside_Files) {
  Pool_Ptr pool(search::pool_create());
  Temp_Folder dir;
  const std::vector<std::string> paths = make_files(dir, 400, 4000, 4);  // about 150 KB each
  for (int round = 0; round < 5; ++round) {
    Wake_Counter wake;
    search::Search_Start start = start_of("n[e]+dle", search_test::RE, paths);
    start.wake = Wake_Counter::wake, start.wake_data = &wake;
    search::Project_Search *s = search::project_search_start(pool.get(), std::move(start));
    search::search_retain(s);
    ASSERT_TRUE(wake.wait_past(0));
    search::project_search_stop(s);
    EXPECT_EQ(s->inside.load(), 0);
    const int wakes = wake.count();

    Outcome next = run_search(pool.get(), start_of("needle", search_test::LIT, {paths.begin(), paths.begin() + 50}));
    EXPECT_EQ(next.results.size(), 50u);
    EXPECT_EQ(next.matches(), 50 * 4000 * 4);
    // The stopped search drains: every worker lets go of it.
    while (s->refs.load() > 1) std::this_thread::yield();
    EXPECT_EQ(wake.count(), wakes) << "no wake after the stop";
    search::search_release(s);
  }
}

// A pool destroyed while a stopped search's chunks are still queued waits until they drained.
TEST(Search_Pool, Destroying_A_Pool_Waits_For_Queued_Chunks) {
  Temp_Folder dir;
  std::string text;
  while (text.size() < size_t(40) << 20) text += "some text and a needle in it\n";
  const std::vector<std::string> paths = {dir.write("large", text)};
  for (int round = 0; round < 3; ++round) {
    search::Search_Pool *pool = search::pool_create(nullptr, 1 + round);
    search::Search_Start start = start_of("needle", search_test::LIT, paths);
    search::Project_Search *s = search::project_search_start(pool, std::move(start));
    search::search_retain(s);
    for (;;) {
      std::lock_guard lock(s->mutex);
      if (!s->chunk_jobs.empty() || s->done)
        break;
    }
    search::project_search_stop(s);
    search::pool_destroy(pool);
    {
      std::lock_guard lock(s->mutex);
      EXPECT_TRUE(s->chunk_jobs.empty());
      EXPECT_TRUE(s->done);
    }
    EXPECT_FALSE(s->queued);
    EXPECT_EQ(s->refs.load(), 1);
    search::search_release(s);
  }
}

// Open documents are searched from their snapshots; their paths on disk are never read.
TEST(Search_Pool, Open_Documents_Are_Searched_From_Their_Snapshots) {
  Pool_Ptr pool(search::pool_create(nullptr, 4));
  Temp_Folder dir;
  const std::string edited = dir.write("edited.txt", "saved text without it\n");
  const std::string unchanged = dir.write("unchanged.txt", "a needle on disk\n");
  const std::string unsaved = dir / "never-saved.txt";
  search_test::Buffer_Ptr a(text::buffer_from_string("first line\nunsaved needle\r\nand needle\n"));
  search_test::Buffer_Ptr b(text::buffer_from_string("no match here"));
  search_test::Buffer_Ptr c = search_test::cut_text("x needle y\nneedle", {3, 5, 11});
  const std::vector<std::string> paths = {edited, unchanged, unsaved};
  const search::Document_Snapshot documents[] = {
      {edited, a->root, a->storage, text::tree_length(a->root)},
      {unchanged, b->root, b->storage, text::tree_length(b->root)},
      {unsaved, c->root, c->storage, text::tree_length(c->root)},
  };
  search::Search_Start start = start_of("needle", search_test::LIT, paths);
  start.documents = documents;
  Outcome out = run_search(pool.get(), std::move(start));
  ASSERT_EQ(out.results.size(), 2u);
  const search::File_Result *e = out.of(edited);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->open);
  ASSERT_EQ(e->matches.size(), 2u);
  EXPECT_EQ(e->matches[0].line, 1);
  EXPECT_EQ(e->matches[0].line_start, 11);
  EXPECT_EQ(e->matches[0].preview, "unsaved needle");
  EXPECT_EQ(e->matches[1].line, 2);
  EXPECT_EQ(e->matches[1].preview, "and needle");
  EXPECT_FALSE(out.of(unchanged)) << "the snapshot has no match, the disk's text is not read";
  const search::File_Result *u = out.of(unsaved);
  ASSERT_TRUE(u);
  ASSERT_EQ(u->matches.size(), 2u);
  EXPECT_EQ(u->matches[0].preview, "x needle y");
  EXPECT_EQ(u->matches[1].line, 1);
  EXPECT_EQ(u->matches[1].end_column, 6);
}

// The matches of a whole text by find_all, for comparing what the pool gives.
std::vector<search::Match_Range> ranges_of(const std::string &text, std::string_view pattern,
                                           search::Search_Options options) {
  search::Query_Ptr q = query_of(pattern, options);
  search_test::Buffer_Ptr b = search_test::one_piece(text);
  return search_test::all_matches(q.get(), b->root);
}

// Every field of every match, reporting the first difference.
::testing::AssertionResult same_results(const search::File_Result &a, const search::File_Result &b) {
  if (a.matches.size() != b.matches.size())
    return ::testing::AssertionFailure() << a.matches.size() << " matches against " << b.matches.size();
  for (size_t i = 0; i < a.matches.size(); ++i) {
    const search::Match &x = a.matches[i], &y = b.matches[i];
    const int64_t xs[] = {x.start,        x.end,        x.line,          x.line_start,
                          x.end_line,     x.end_column, x.preview_start, x.highlight_start,
                          x.highlight_end};
    const int64_t ys[] = {y.start,        y.end,        y.line,          y.line_start,
                          y.end_line,     y.end_column, y.preview_start, y.highlight_start,
                          y.highlight_end};
    for (size_t f = 0; f < std::size(xs); ++f)
      if (xs[f] != ys[f])
        return ::testing::AssertionFailure()
               << "match " << i << " at " << y.start << ": field " << f << " is " << xs[f] << " against " << ys[f];
    if (x.preview != y.preview)
      return ::testing::AssertionFailure() << "match " << i << " at " << y.start << ": preview \"" << x.preview
                                           << "\" against \"" << y.preview << "\"";
  }
  return ::testing::AssertionSuccess();
}

// The file searched in chunks (a literal plan) and the same query searched whole.
Outcome search_whole_file(search::Search_Pool *pool, search::Search_Start start) {
  Wake_Counter wake;
  start.wake = Wake_Counter::wake, start.wake_data = &wake;
  search::Project_Search *s = search::project_search_make(pool, std::move(start));
  s->chunkable = false;
  search::pool_offer(pool, s);
  Outcome out;
  for (int seen = 0;; seen = wake.count()) {
    out.poll = search::project_search_poll(s, out.results);
    if (out.poll.done || !wake.wait_past(seen))
      break;
  }
  EXPECT_TRUE(out.poll.done);
  search::search_release(s);
  return out;
}

// Instrumented builds run ten times slower: they keep the round with the forced overlap.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int CHUNK_ROUNDS = 1, TRUNCATION_ROUNDS = 3;
#else
constexpr int CHUNK_ROUNDS = 2, TRUNCATION_ROUNDS = 8;
#endif

// Matches across every seam of 4 MiB chunks (within the longest literal on either side), in LF,
// CRLF and line-feed-free files, and chunks whose first match overlaps the previous chunk's last.
TEST(Search_Pool, Chunked_Files_Give_The_Whole_File_Result) {
  Pool_Ptr pool(search::pool_create());
  Temp_Folder dir;
  std::mt19937 rng(5454);
  struct Query {
    const char *pattern;
    search::Search_Options options;
  } queries[] = {{"needle", search_test::LIT},
                 {"abab", search_test::LIT},
                 {"needle|abab|\xC3\xA9t\xC3\xA9", search_test::RE},
                 {"NEEDLE", {false, false, false}}};
  struct Layout {
    const char *what;
    const char *line_end;  // nullptr: no line feeds
    bool mark;
  } layouts[] = {
      {"LF", "\n", false}, {"CRLF", "\r\n", false}, {"no line feed", nullptr, false}, {"LF with mark", "\n", true}};
  for (const Layout &layout : layouts) {
    for (int round = 0; round < CHUNK_ROUNDS; ++round) {
      SCOPED_TRACE(std::string(layout.what) + " round " + std::to_string(round));
      // Background words and line ends, then at every seam a needle, a run of "ab" and a
      // multi-byte word at random distances within the longest literal.
      const int64_t size = 3 * search::CHUNK_BYTES + int64_t(rng() % search::CHUNK_BYTES);
      std::string text;
      text.reserve(size_t(size) + 64);
      const char *words[] = {"alpha ", "be ", "x", "\xC3\xA9t\xC3\xA9 ", "needle ", "abab "};
      while (int64_t(text.size()) < size) {
        const uint32_t pick = rng() % 64;
        text += words[pick < 61 ? pick % 3 : pick - 58];
        if (layout.line_end && rng() % 6 == 0)
          text += layout.line_end;
      }
      text.resize(size_t(size));
      // Needles across odd seams, runs of "ab" across even ones.
      for (int64_t seam = search::CHUNK_BYTES; seam < size; seam += search::CHUNK_BYTES) {
        if (layout.line_end) {
          text.replace(size_t(seam - 300 - int64_t(rng() % 10)), strlen(layout.line_end), layout.line_end);
          if (rng() % 2)
            text.replace(size_t(seam + 20), strlen(layout.line_end), layout.line_end);
        }
        if (seam / search::CHUNK_BYTES % 2) {
          const int64_t d = int64_t(rng() % 13) - 6;
          text.replace(size_t(seam + d), 6, "needle");
        } else {
          // In the first round the run's match that starts 2 bytes before the seam is the previous
          // chunk's last, and the chunk's own first match (at the seam) overlaps it.
          const int64_t run = round == 0 ? seam - 22 : seam - 40 + int64_t(rng() % 21);
          for (int i = 0; i < 30; ++i) text[size_t(run + i)] = "ab"[i % 2];
        }
        text.replace(size_t(seam + 60 + int64_t(rng() % 6) - 3), 6, "\xC3\xA9t\xC3\xA9");
      }
      const std::string file = dir.write("big", (layout.mark ? "\xEF\xBB\xBF" : "") + text);
      const std::vector<std::string> paths = {file};
      for (const Query &q : queries) {
        SCOPED_TRACE(q.pattern);
        search::Search_Start chunked = start_of(q.pattern, q.options, paths);
        ASSERT_TRUE(chunked.query->plan == search::Search_Plan::One_Literal ||
                    chunked.query->plan == search::Search_Plan::Literal_Set);
        Outcome split = run_search(pool.get(), std::move(chunked));
        Outcome whole = search_whole_file(pool.get(), start_of(q.pattern, q.options, paths));
        ASSERT_EQ(split.results.size(), 1u);
        ASSERT_EQ(whole.results.size(), 1u);
        const std::vector<search::Match_Range> all = ranges_of(text, q.pattern, q.options);
        ASSERT_EQ(whole.results[0].matches.size(), all.size());
        for (size_t i = 0; i < all.size(); ++i)
          if (whole.results[0].matches[i].start != all[i].start)
            FAIL() << "match " << i << " at " << whole.results[0].matches[i].start << " against " << all[i].start;
        EXPECT_TRUE(same_results(split.results[0], whole.results[0]));
        EXPECT_EQ(split.poll.failed, 0);
      }
    }
  }
}

// Another program truncating a mapped file in a loop: the search lives, and every match it
// reports lies in bytes that were there.
TEST(Search_Pool, A_Mapped_File_Truncated_Meanwhile_Does_Not_End_The_Search) {
  Pool_Ptr pool(search::pool_create());
  Temp_Folder dir;
  std::string text;
  for (int64_t i = 0; text.size() < size_t(64) << 20; ++i)
    text += "line " + std::to_string(i) + " needle_" + std::to_string(i % 977) + "\n";
  const std::string file = dir.write("truncated", text);
  const std::vector<search::Match_Range> all = ranges_of(text, "needle_\\d+", search_test::RE);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Shrinks the file to a random length and writes it back, again and again.
    const int fd = open(file.c_str(), O_WRONLY);
    std::mt19937 rng{uint32_t(getpid())};
    for (;;) {
      const off_t keep = off_t(rng() % text.size());
      if (ftruncate(fd, keep) != 0)
        _exit(1);
      if (pwrite(fd, text.data() + keep, text.size() - size_t(keep), keep) < 0)
        _exit(1);
    }
  }
  int damaged_or_partial = 0;
  for (int round = 0; round < TRUNCATION_ROUNDS; ++round) {
    Outcome out = run_search(pool.get(), start_of("needle_\\d+", search_test::RE, {file}));
    if (out.poll.failed > 0 || out.matches() != int64_t(all.size()))
      ++damaged_or_partial;
    for (const search::File_Result &r : out.results)
      for (const search::Match &m : r.matches) {
        const auto it = std::lower_bound(all.begin(), all.end(), m.start,
                                         [](const search::Match_Range &a, int64_t s) { return a.start < s; });
        // A match may be cut short where the file's bytes ended, never made up.
        ASSERT_TRUE(it != all.end() && it->start == m.start && m.end <= it->end && m.end > m.start + 7)
            << "a match at " << m.start;
      }
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  RecordProperty("rounds_that_saw_the_truncation", damaged_or_partial);
  std::printf("%d of %d searches saw the file truncated\n", damaged_or_partial, TRUNCATION_ROUNDS);
}

}
