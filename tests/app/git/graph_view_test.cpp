// The commit graph's state against real repositories: pages asked for only while few loaded rows
// lie below the view, a page of exactly 50 asking for another and an empty one completing, no job
// without commits, a failed page ending the loading, a new commit resetting the graph, and the
// revisions and ref choices each mode passes.
#include <gtest/gtest.h>

#include "app/git/graph_view.h"
#include "app/shell/window.h"
#include "git/job.h"
#include "git/refresh.h"
#include "git/status.h"
#include "git_window_fixture.h"

namespace graph_view_test {

using git_fixture::Home;
using git_window::Git_Window;

struct Graph : Git_Window {
  ~Graph() override { app::graph_destroy(&w); }

  // A repository of `n` commits on main made in one fast-import.
  std::string linear(const std::string &name, int n) {
    const std::string folder = home.dir / name;
    std::string stream;
    for (int i = 1; i <= n; i++) {
      const std::string t = std::to_string(1700000000 + 60 * i);
      stream += "commit refs/heads/main\nmark :" + std::to_string(i) + "\ncommitter A <a@example.com> " + t +
                " +0000\ndata 3\nc" + std::to_string(i % 10) + "\n";
      if (i > 1)
        stream += "from :" + std::to_string(i - 1) + "\n";
      stream += "\n";
    }
    home.dir.write(name + ".stream", stream);
    EXPECT_EQ(Home::sh(home.dir.path.string(), "git init -q " + name + " && cd " + name +
                                                   " && git fast-import --quiet < ../" + name + ".stream"),
              0);
    return folder;
  }
  // Frames of the graph's loading over an area of `rows` rows until no page job runs.
  void load(float rows) {
    EXPECT_TRUE(test_support::eventually([&] {
      app::git_frame(&w);
      app::graph_load(&w, rows * app::GRAPH_ROW);
      return !app::graph_of(&w).history;
    }));
  }
  std::vector<std::string> pages_since(int64_t from) const {
    std::vector<std::string> skips;
    for (const std::string &c : commands_since(from))
      if (c.find(" log ") != std::string::npos) {
        const size_t at = c.find("--skip=");
        skips.push_back(c.substr(at + 7, c.find(' ', at) - at - 7));
      }
    return skips;
  }
};

TEST_F(Graph, PagesAreAskedForWhileFewRowsLieBelowTheView) {
  open(linear("r", 250));
  const int64_t mark = log_mark();
  app::Graph_View &g = app::graph_of(&w);
  load(10);
  // 50 and 100 rows leave 40 and 90 below a view of 10; 150 leave 140, and loading waits.
  EXPECT_EQ(g.rows.size(), 150u);
  EXPECT_FALSE(g.complete);
  EXPECT_EQ(pages_since(mark), (std::vector<std::string>{"0", "50", "100"}));
  EXPECT_EQ(app::graph_verify(g.layout, g.rows), std::vector<std::string>{"reaches every parent"});
  // Scrolled to the end: the last full page asks for one more, which comes back empty.
  g.scroll = 240 * app::GRAPH_ROW;
  load(10);
  EXPECT_EQ(g.rows.size(), 250u);
  EXPECT_TRUE(g.complete);
  EXPECT_EQ(pages_since(mark), (std::vector<std::string>{"0", "50", "100", "150", "200", "250"}));
  EXPECT_EQ(g.rows.front().subject, "c0");
  EXPECT_EQ(g.rows.back().subject, "c1");
  EXPECT_TRUE(g.rows.back().parents.empty());
  app::graph_load(&w, 220);
  EXPECT_FALSE(g.history);
}

TEST_F(Graph, NoCommitsAskForNoPage) {
  // Without a repository and status, and on a branch with no commit yet: no job, "No commits yet.".
  app::graph_load(&w, 220);
  EXPECT_TRUE(app::graph_of(&w).complete);
  EXPECT_FALSE(app::graph_of(&w).history);
  const std::string empty = home.dir / "empty";
  Home::sh(home.dir.path.string(), "git init -q empty");
  open(empty);
  const int64_t mark = log_mark();
  app::graph_load(&w, 220);
  EXPECT_TRUE(app::graph_of(&w).complete);
  EXPECT_FALSE(app::graph_of(&w).history);
  EXPECT_TRUE(pages_since(mark).empty());
}

TEST_F(Graph, AFailedPageEndsLoadingWithTheRowsSoFar) {
  open(linear("r", 60));
  app::Graph_View &g = app::graph_of(&w);
  app::graph_toggle(g, "no-such-branch");
  load(10);
  EXPECT_TRUE(g.complete);
  EXPECT_TRUE(g.rows.empty());
  // Rows already loaded stay when a later page fails: the branch goes after the first page.
  app::graph_choose(g, app::Graph_Mode::Auto);
  app::graph_toggle(g, "main");
  Home::sh(root(), "git branch -q keep main");
  app::graph_load(&w, 10 * app::GRAPH_ROW);  // the key changed: the first page starts
  ASSERT_TRUE(g.history);
  EXPECT_TRUE(test_support::eventually([&] { return g.history->done.load(); }));
  app::graph_load(&w, 10 * app::GRAPH_ROW);  // adopted; the second page starts
  ASSERT_EQ(g.rows.size(), 50u);
  ASSERT_TRUE(g.history);
  EXPECT_TRUE(test_support::eventually([&] { return g.history->done.load(); }));
  git::job_destroy(g.history);
  g.history = nullptr;
  Home::sh(root(), "git checkout -q keep && git branch -q -D main");
  load(10);
  EXPECT_TRUE(g.complete);
  EXPECT_EQ(g.rows.size(), 50u);
}

TEST_F(Graph, ANewCommitReloadsFromTheFirstPage) {
  open(linear("r", 3));
  app::Graph_View &g = app::graph_of(&w);
  load(10);
  ASSERT_EQ(g.rows.size(), 3u);
  const std::string key = g.key;
  Home::sh(root(), "git commit -q --allow-empty -m fourth");
  git::refresh_request(w.git.refresh);
  settle();
  load(10);
  EXPECT_NE(g.key, key);
  ASSERT_EQ(g.rows.size(), 4u);
  EXPECT_EQ(g.rows[0].subject, "fourth");
  // HEAD's badge and first-parent chain; the row three below the top.
  EXPECT_EQ(g.layout.layouts[0].colour, app::GRAPH_HEAD_COLOUR);
  EXPECT_EQ(g.layout.layouts[3].colour, app::GRAPH_HEAD_COLOUR);
  float scroll = 1;
  ASSERT_TRUE(app::graph_head_scroll(g, scroll));
  EXPECT_EQ(scroll, -66);
}

// A status parsed from porcelain branch headers.
git::Status *status_of(const std::vector<std::string> &headers) {
  std::string out;
  for (const std::string &h : headers) out += h + '\0';
  return git::status_parse(out, "/r");
}

TEST(Graph_Choices, RevisionsAndKeysOfEachMode) {
  const std::string oid = "# branch.oid " + std::string(40, 'a');
  git::Status *tracked = status_of({oid, "# branch.head main", "# branch.upstream origin/main", "# branch.ab +1 -2"});
  git::Status *gone = status_of({oid, "# branch.head main", "# branch.upstream origin/main"});
  git::Status *alone = status_of({oid, "# branch.head main"});
  ASSERT_TRUE(gone->upstream_gone);
  struct Case {
    const char *what;
    app::Graph_Mode mode;
    std::vector<std::string> chosen;
    const git::Status *status;
    bool all_refs;
    std::vector<std::string> revisions;
  };
  const Case cases[] = {
      {"Auto with an upstream", app::Graph_Mode::Auto, {}, tracked, false, {"HEAD", "origin/main"}},
      {"Auto with a gone upstream", app::Graph_Mode::Auto, {}, gone, false, {"HEAD"}},
      {"Auto without an upstream", app::Graph_Mode::Auto, {}, alone, false, {"HEAD"}},
      {"All", app::Graph_Mode::All, {}, tracked, true, {"HEAD"}},
      {"Chosen, in the order chosen", app::Graph_Mode::Chosen, {"b", "origin/a"}, tracked, false, {"b", "origin/a"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    app::Graph_View g;
    g.mode = c.mode;
    g.chosen = c.chosen;
    app::Graph_Revs r = app::graph_revs(g, c.status);
    EXPECT_EQ(r.all_refs, c.all_refs);
    EXPECT_EQ(r.revisions, c.revisions);
    const std::vector<std::string> args = git::history_args(r.all_refs, r.revisions, 0);
    EXPECT_EQ(args.back(), "--");
  }
  app::Graph_View g;
  EXPECT_EQ(app::graph_key(g, tracked), app::graph_key(g, tracked));
  EXPECT_NE(app::graph_key(g, tracked), app::graph_key(g, gone));
  EXPECT_NE(app::graph_key(g, tracked), app::graph_key(g, alone));
  app::graph_toggle(g, "b");
  app::graph_toggle(g, "a");
  EXPECT_EQ(g.mode, app::Graph_Mode::Chosen);
  EXPECT_EQ(g.chosen, (std::vector<std::string>{"b", "a"}));
  app::graph_toggle(g, "b");
  EXPECT_EQ(g.chosen, (std::vector<std::string>{"a"}));
  app::graph_toggle(g, "a");
  EXPECT_EQ(g.mode, app::Graph_Mode::Auto);
  EXPECT_TRUE(g.chosen.empty());
  app::graph_toggle(g, "x");
  app::graph_choose(g, app::Graph_Mode::All);
  EXPECT_EQ(g.mode, app::Graph_Mode::All);
  EXPECT_TRUE(g.chosen.empty());
  git::status_destroy(tracked);
  git::status_destroy(gone);
  git::status_destroy(alone);
}

}
