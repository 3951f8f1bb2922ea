// Quick open's files mode without a display: a path's row, the recent rows of tabs and history,
// a query over a real folder ranked on the ranker's workers (the open document's file first among
// equal matches, the rows of each text its own results, a new file found once the index is
// rebuilt), no folder, the state outliving the popup, typing against a slowed ranker, and the match
// set beside fzf's, over generated paths and over the index of a folder of 222,000 files.
#include "app/quick_open/quick_files.h"

#include "app/project/project_paths.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "fuzzy/pattern.h"
#include "fuzzy/rank.h"
#include "fuzzy/ranker.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "project/live_project.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "../../fuzzy/fixture.h"
#include "large_folder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(Quick_Files, APathsRowSplitsItsNameAndFolder) {
  struct Case {
    const char *path;
    std::vector<int64_t> positions;
    const char *label, *detail;
    std::vector<int64_t> label_at, detail_at;
  } cases[] = {
      {"src/app/main.c", {0, 4, 8, 9}, "main.c", "src/app", {0, 1}, {0, 4}},
      {"main.c", {0, 5}, "main.c", "", {0, 5}, {}},
      {"/top.c", {1}, "top.c", "", {0}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    app::Quick_Rows out;
    ui::Quick_Row row = app::path_row(c.path, c.positions, out);
    EXPECT_EQ(row.label, c.label);
    EXPECT_EQ(row.detail, c.detail);
    EXPECT_EQ(std::vector<int64_t>(row.label_positions.begin(), row.label_positions.end()), c.label_at);
    EXPECT_EQ(std::vector<int64_t>(row.detail_positions.begin(), row.detail_positions.end()), c.detail_at);
    EXPECT_TRUE(row.has_icon);
    EXPECT_EQ(row.icon_tint, 0u);
  }
}

struct Files_Window : ::testing::Test {
  platform::Platform_Window p;
  app::App_Window w;
  app::Workspace &ws = w.workspace;

  void SetUp() override {
    app::workspace_init(ws);
    w.platform = &p;
  }
  void TearDown() override {
    app::quick_files_destroy(w.quick);
    app::paths_release(w.paths);
    w.paths = nullptr;
    app::workspace_destroy(ws);
  }
  app::Tab *open(const std::string &path, int64_t last_use) {
    app::Document *doc = app::document_new(ws, "");
    doc->path = path;
    doc->has_path = true;
    app::Tab *t = app::tab_new(ws);
    app::tab_bind(t, doc);
    app::place_tab(ws, ws.active, t, false);
    t->last_use = last_use;
    return t;
  }
  app::Quick_Rows rows(std::string_view query) {
    app::Quick_Rows r;
    app::file_rows(&w, query, r);
    EXPECT_EQ(r.rows.size(), r.targets.size());
    return r;
  }
  std::vector<std::string> targets(const app::Quick_Rows &r) {
    std::vector<std::string> out;
    for (const app::Quick_Target &t : r.targets) out.push_back(t.path);
    return out;
  }
  // Rows for the query once the ranker has answered it.
  app::Quick_Rows ranked(std::string_view query) {
    app::Quick_Rows r;
    EXPECT_TRUE(test_support::eventually([&] {
      r = rows(query);
      return !r.rows.empty();
    })) << query;
    return r;
  }
};

TEST_F(Files_Window, RecentRowsOfTabsThenHistory) {
  w.folder = "/work/proj";
  open("/work/proj/b.c", 1);
  open("/work/proj/a.c", 5);  // used last
  w.history.entries = {{"/work/proj/d.c", 0}, {"/work/proj/b.c", 0}};
  app::Quick_Rows r = rows("");
  EXPECT_EQ(targets(r), (std::vector<std::string>{"/work/proj/a.c", "/work/proj/b.c", "/work/proj/d.c"}));
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[0].note, "recently opened");
  EXPECT_TRUE(r.rows[1].note.empty());

  // Inside the folder relative to its root, outside it whole; whole without a folder.
  w.history.entries = {{"/elsewhere/x.c", 0}, {"/work/proj/src/y.c", 0}};
  app::Quick_Rows shown = rows("");
  ASSERT_EQ(shown.rows.size(), 4u);
  EXPECT_EQ(shown.rows[2].label, "y.c");
  EXPECT_EQ(shown.rows[2].detail, "src");
  EXPECT_EQ(shown.rows[3].label, "x.c");
  EXPECT_EQ(shown.rows[3].detail, "/elsewhere");
  w.folder.clear();
  EXPECT_EQ(rows("").rows[0].detail, "/work/proj");

  // A query without a folder: nothing.
  app::Quick_Rows none = rows("a");
  EXPECT_TRUE(none.rows.empty());
  EXPECT_EQ(none.empty_text, "No matching results");
}

TEST_F(Files_Window, AQueryOverTheFolderRankedOnTheWorkers) {
  test_support::Temp_Dir tmp;
  for (const char *f : {"left/same.c", "right/same.c", "docs/readme.md", "src/main.c"}) tmp.write(f, "");
  project_test::Live_Project live(tmp.path.string());
  ASSERT_NE(live.p, nullptr);
  ASSERT_TRUE(live.crawl_done());
  w.sidebar.project = live.p;
  w.folder = live.p->root;
  open(live.p->root + "/right/same.c", 1);  // open: 32 points over an equal match

  app::Quick_Rows r = ranked("same.c");
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.targets[0].path, live.p->root + "/right/same.c");
  EXPECT_EQ(r.rows[0].label, "same.c");
  EXPECT_EQ(r.rows[0].detail, "right");
  EXPECT_EQ(r.rows[0].label_positions.size(), 6u);
  EXPECT_NE(w.quick.ranker, nullptr);
  EXPECT_GE(w.quick.ranker->threads.size(), 1u);

  // "same.cc" matches nothing: once its own results come, the older rows are gone.
  EXPECT_TRUE(test_support::eventually([&] { return rows("same.cc").rows.empty(); }));
  app::Quick_Rows readme = ranked("readme");
  EXPECT_TRUE(test_support::eventually([&] {
    readme = rows("readme");
    return readme.rows.size() == 1;
  }));
  EXPECT_EQ(readme.targets[0].path, live.p->root + "/docs/readme.md");

  // The state outlives the popup: closing it keeps the results and the held snapshot.
  w.quick.open = false;
  EXPECT_FALSE(w.quick.results.empty());
  EXPECT_NE(w.quick.paths, nullptr);
  EXPECT_GE(w.quick.paths->refs, 1);

  // A file made in the folder is found once the index and the snapshot are rebuilt, without the
  // query being typed again.
  tmp.write("docs/readme2.md", "");
  EXPECT_TRUE(test_support::eventually([&] {
    live.frame();
    return rows("readme").rows.size() == 2;
  }));
}

// A ranker slowed by its test hook: each job's workers wait until the test lets its query through.
struct Gate {
  static inline std::mutex mutex;
  static inline std::condition_variable changed;
  static inline std::set<std::string> allowed;
  static inline bool all = false;
  static void hook(std::string_view query) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return all || allowed.count(std::string(query)) > 0; });
  }
  // Installed for a scope; at its end (a failed assertion included) every job may go on.
  Gate(std::set<std::string> first) {
    allowed = std::move(first);
    all = false;
    fuzzy::ranker_job_hook = &hook;
  }
  ~Gate() {
    {
      std::lock_guard lock(mutex);
      all = true;
    }
    changed.notify_all();
    fuzzy::ranker_job_hook = nullptr;
  }
  static void allow(const std::string &query) {
    {
      std::lock_guard lock(mutex);
      allowed.insert(query);
    }
    changed.notify_all();
  }
};

// Typing quickly while the ranker is slow never shows a finished result of an older text: the rows
// stay those of the last answered text, highlighted with the current pattern, until the current
// text's own results come, even when an older text's job is published just before the next key.
TEST_F(Files_Window, TypingQuicklyAgainstASlowRankerShowsOnlyTheCurrentTextsRows) {
  test_support::Temp_Dir tmp;
  for (const char *f : {"src/main.c", "src/mail.c", "src/map.c", "docs/manual.md", "tools/make.sh", "lib/parse.c"})
    tmp.write(f, "");
  project_test::Live_Project live(tmp.path.string());
  ASSERT_NE(live.p, nullptr);
  ASSERT_TRUE(live.crawl_done());
  w.sidebar.project = live.p;
  w.folder = live.p->root;
  Gate gate({"sr"});
  auto published = [&](const char *query) {
    return test_support::eventually([&] {
      std::lock_guard lock(w.quick.ranker->mutex);
      return w.quick.ranker->published && w.quick.ranker->published->query == query;
    });
  };
  const std::vector<std::string> sr = targets(ranked("sr"));
  ASSERT_EQ(sr.size(), 3u);  // the three in src/

  // "m" waits; its rows are still those of "sr", marked where "m" matches them.
  app::Quick_Rows r = rows("m");
  EXPECT_EQ(targets(r), sr);
  EXPECT_EQ(r.rows[0].label_positions.size() + r.rows[0].detail_positions.size(), 1u);
  // "ma" finishes and is published, but the next key comes before the frame takes it.
  EXPECT_EQ(targets(rows("ma")), sr);
  gate.allow("m");  // cancelled by now: its workers drop it
  gate.allow("ma");
  ASSERT_TRUE(published("ma"));
  EXPECT_EQ(targets(rows("mai")), sr) << "the rows of \"ma\" answered an older text";
  EXPECT_EQ(targets(rows("main")), sr);
  gate.allow("mai");
  gate.allow("main");
  app::Quick_Rows main_rows;
  ASSERT_TRUE(test_support::eventually([&] {
    main_rows = rows("main");
    return targets(main_rows) != sr;
  }));
  EXPECT_EQ(targets(main_rows), std::vector<std::string>{live.p->root + "/src/main.c"});
}

// The results of the ranker's job for exactly this query (older ones met on the way are dropped).
std::vector<fuzzy::Result> take_for(fuzzy::Ranker *r, fuzzy_test::Waker &w, std::string_view query) {
  for (;;) {
    const int seen = w.count();
    fuzzy::Taken t = fuzzy::ranker_take(r);
    if (t.ok && t.query == query)
      return std::vector<fuzzy::Result>(t.results.begin(), t.results.end());
    if (!w.wait_past(seen))
      return {};
  }
}

// fzf defines the match set: for one-word queries the ranker's whole match list is the set of
// paths `fzf --filter=Q --literal --scheme=path` keeps, and the rows are its first 100.
TEST(Quick_Files_Fzf, TheMatchSetIsFzfs) {
  const std::vector<std::string> paths = fuzzy_test::make_paths(20'000, 7);
  test_support::Temp_Dir tmp;
  {
    std::ofstream list(tmp.path / "paths.txt");
    for (const std::string &p : paths) list << p << '\n';
  }
  const std::vector<std::string_view> candidates = fuzzy_test::views(paths);
  fuzzy_test::Waker waker;
  fuzzy::Ranker *ranker = fuzzy::ranker_create(&fuzzy_test::Waker::wake, &waker);
  fuzzy::ranker_set_candidates(ranker, candidates, true);
  int agreeing_tops = 0, queries = 0;
  for (const char *query : {"main", "src", "qopen", "cfg", "rank", "x1", "palette", "zzqq", "edtr", "tests"}) {
    SCOPED_TRACE(query);
    std::set<std::string> fzf;
    std::vector<std::string> fzf_order;
    std::FILE *pipe =
        popen(("fzf --filter=" + std::string(query) + " --literal --scheme=path < " + (tmp.path / "paths.txt").string())
                  .c_str(),
              "r");
    ASSERT_NE(pipe, nullptr);
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
      std::string s(line);
      if (!s.empty() && s.back() == '\n')
        s.pop_back();
      fzf.insert(s);
      fzf_order.push_back(s);
    }
    ASSERT_EQ(pclose(pipe) >> 8 <= 1, true) << "fzf ran (1: no match)";
    fuzzy::ranker_query(ranker, query, int64_t(paths.size()));  // no limit: the whole match list
    const std::vector<fuzzy::Result> ranked = take_for(ranker, waker, query);
    std::set<std::string> ours;
    for (const fuzzy::Result &r : ranked) ours.insert(paths[size_t(r.index)]);
    EXPECT_EQ(ours, fzf) << ours.size() << " beside fzf's " << fzf.size();
    if (!fzf_order.empty() && !ranked.empty()) {
      queries++;
      agreeing_tops += paths[size_t(ranked[0].index)] == fzf_order[0];
    }
  }
  fuzzy::ranker_destroy(ranker);
  std::printf("first rows agreeing with fzf's: %d of %d queries\n", agreeing_tops, queries);
}

// The lines fzf keeps for a query from a list file, best first (exit 1 is "no match").
std::vector<std::string> fzf_filter(const std::string &query, const std::filesystem::path &list) {
  std::vector<std::string> out;
  std::FILE *pipe =
      popen(("fzf --filter='" + query + "' --literal --scheme=path < '" + list.string() + "'").c_str(), "r");
  if (!pipe)
    return out;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n')
      s.pop_back();
    out.push_back(std::move(s));
  }
  const int status = pclose(pipe);
  EXPECT_LE(status >> 8, 1) << "fzf ran";
  return out;
}

// Over the index of a large real folder: the ranker's whole match list for one-word queries is
// the set fzf keeps from the same paths, the popup's rows are the first 100 of that list, and a
// query naming one file exactly has fzf's first row first.
TEST_F(Files_Window, OverALargeFoldersIndexTheMatchSetIsFzfs) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "too large for an instrumented build";
#endif
  const std::filesystem::path root = quick_test::large_folder(ORVEX_BUILD_DIR, ORVEX_SOURCE_DIR);
  ASSERT_FALSE(root.empty());
  project_test::Live_Project live(root.string());
  ASSERT_NE(live.p, nullptr);
  ASSERT_TRUE(live.crawl_done());
  w.sidebar.project = live.p;
  w.folder = live.p->root;
  app::Project_Paths *paths = app::paths_retain(app::project_paths(&w, live.p));
  ASSERT_NE(paths, nullptr);
  ASSERT_GE(paths->relative.size(), 200'000u);
  test_support::Temp_Dir tmp;
  const std::filesystem::path list = tmp.path / "paths.txt";
  {
    std::ofstream out(list);
    for (std::string_view rel : paths->relative) out << rel << '\n';
  }
  fuzzy_test::Waker waker;
  fuzzy::Ranker *ranker = fuzzy::ranker_create(&fuzzy_test::Waker::wake, &waker);
  fuzzy::ranker_set_candidates(ranker, paths->relative, true);
  int agreeing = 0, compared = 0;
  for (const char *query : {"main", "src", "qopen", "cfg", "rank", "x1", "palette", "zzqq", "edtr", "imgui"}) {
    SCOPED_TRACE(query);
    const std::vector<std::string> fzf = fzf_filter(query, list);
    fuzzy::ranker_query(ranker, query, int64_t(paths->relative.size()));
    const std::vector<fuzzy::Result> all = take_for(ranker, waker, query);
    std::set<std::string> ours;
    for (const fuzzy::Result &r : all) ours.insert(std::string(paths->relative[size_t(r.index)]));
    EXPECT_EQ(ours, std::set<std::string>(fzf.begin(), fzf.end())) << ours.size() << " beside fzf's " << fzf.size();
    // The popup's rows: the first 100 of the whole list, in its order.
    std::vector<std::string> first;
    for (size_t k = 0; k < all.size() && k < 100; k++)
      first.push_back(std::string(paths->absolute[size_t(all[k].index)]));
    app::Quick_Rows r;
    EXPECT_TRUE(test_support::eventually([&] {
      r = rows(query);
      return targets(r) == first;
    })) << targets(r).size()
        << " rows";
    if (!fzf.empty() && !all.empty()) {
      compared++;
      int same = 0;
      for (size_t k = 0; k < 10 && k < fzf.size() && k < all.size(); k++)
        same += fzf[k] == paths->relative[size_t(all[k].index)];
      agreeing += same;
      std::printf("%-8s %7zu matches, top 10 in the same place as fzf's: %d\n", query, all.size(), same);
    }
  }
  // A file named exactly: fzf's first row is ours.
  const std::string exact = "pcre2_compile_class.c";
  const std::vector<std::string> fzf = fzf_filter(exact, list);
  fuzzy::ranker_query(ranker, exact, 100);
  const std::vector<fuzzy::Result> top = take_for(ranker, waker, exact);
  ASSERT_FALSE(fzf.empty());
  ASSERT_FALSE(top.empty());
  EXPECT_EQ(paths->relative[size_t(top[0].index)], fzf[0]);
  std::printf("%zu indexed paths; top-10 places agreeing over %d queries: %d\n", paths->relative.size(), compared,
              agreeing);
  fuzzy::ranker_destroy(ranker);
  app::paths_release(paths);
}

}
