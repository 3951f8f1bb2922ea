// The commit graph's lanes: small histories written out by hand, broken layouts the checker must
// catch, and a seeded repository of many merges whose every page, in each mode, is laid out and
// compared with `git log --graph --topo-order` of the same revisions.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <random>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../../git/git_fixture.h"
#include "app/git/graph_layout.h"
#include "git/history.h"

namespace {

// Rows written as "HASH PARENT..." with decorations after a "|": "c b a | HEAD -> main".
struct Hand_History {
  std::deque<std::string> strings;
  std::vector<git::History_Row> rows;

  std::string_view keep(std::string s) { return strings.emplace_back(std::move(s)); }
  void add(const std::string &line) {
    git::History_Row row;
    const size_t bar = line.find('|');
    std::string ids = line.substr(0, bar);
    size_t from = 0;
    bool first = true;
    while (from < ids.size()) {
      size_t end = ids.find(' ', from);
      if (end == std::string::npos)
        end = ids.size();
      if (end > from) {
        std::string_view id = keep(ids.substr(from, end - from));
        if (first)
          row.hash = id;
        else
          row.parents.push_back(id);
        first = false;
      }
      from = end + 1;
    }
    if (bar != std::string::npos) {
      std::string deco = line.substr(bar + 1);
      while (!deco.empty() && deco.front() == ' ') deco.erase(0, 1);
      row.refs = git::parse_decorations(keep(deco));
    }
    rows.push_back(row);
  }
};

Hand_History history_of(const std::vector<std::string> &lines) {
  Hand_History h;
  for (const std::string &l : lines) h.add(l);
  return h;
}

app::Graph_Lanes lay_out(const Hand_History &h, std::string_view upstream = {}) {
  app::Graph_Lanes g;
  for (const git::History_Row &row : h.rows) {
    app::graph_mark(g, row, upstream);
    app::graph_add(g, row);
  }
  return g;
}

std::vector<std::string> segs(const app::Graph_Lanes &g, size_t row) {
  std::vector<std::string> out;
  const app::Row_Layout &l = g.layouts[row];
  for (int32_t i = 0; i < l.count; i++) {
    const app::Segment &s = g.segments[size_t(l.first + i)];
    out.push_back(std::to_string(s.from) + ">" + std::to_string(s.to) + ":" + std::to_string(s.colour));
  }
  return out;
}

const std::vector<std::string> EVERY_PARENT = {"reaches every parent"};

TEST(Graph_Layout, HistoriesByHand) {
  using V = std::vector<std::string>;
  struct Row_Want {
    int node;
    int colour;
    V segments;  // "from>to:colour"
  };
  struct Case {
    const char *what;
    V lines;
    std::string upstream;
    std::vector<Row_Want> want;
  };
  const Case cases[] = {
      {"a linear history without marks stays in lane 0 in yellow",
       {"c b", "b a", "a"},
       "",
       {{0, 2, {"-1>0:2"}}, {0, 2, {"0>-1:2", "-1>0:2"}}, {0, 2, {"0>-1:2"}}}},
      {"HEAD's first-parent chain is blue",
       {"c b | HEAD -> refs/heads/main", "b a", "a"},
       "",
       {{0, 1, {"-1>0:1"}}, {0, 1, {"0>-1:1", "-1>0:1"}}, {0, 1, {"0>-1:1"}}}},
      {"the upstream's chain is mauve down to HEAD, which turns it blue",
       {"u c | refs/remotes/origin/main", "c b | HEAD -> refs/heads/main", "b a", "a"},
       "origin/main",
       {{0, 0, {"-1>0:0"}}, {0, 1, {"0>-1:0", "-1>0:1"}}, {0, 1, {"0>-1:1", "-1>0:1"}}, {0, 1, {"0>-1:1"}}}},
      {"a remote branch that is not the upstream marks nothing",
       {"u c | refs/remotes/origin/other", "c"},
       "origin/main",
       {{0, 2, {"-1>0:2"}}, {0, 2, {"0>-1:2"}}}},
      {"a merge's second parent takes a new lane in the next colour, its curve in the merge's colour",
       {"m a b", "a r", "b r", "r"},
       "",
       {{0, 2, {"-1>0:2", "-1>1:2"}},
        {0, 2, {"0>-1:2", "1>1:3", "-1>0:2"}},
        {1, 3, {"1>-1:3", "0>0:2", "-1>1:3"}},
        {0, 2, {"0>-1:2", "1>-1:3"}}}},
      {"two tips with one first parent converge and continue in the first lane",
       {"t1 p", "t2 p", "p q", "q"},
       "",
       {{0, 2, {"-1>0:2"}}, {1, 3, {"0>0:2", "-1>1:3"}}, {0, 2, {"0>-1:2", "1>-1:3", "-1>0:2"}}, {0, 2, {"0>-1:2"}}}},
      {"a further parent reuses the lane already waiting for it",
       {"x p", "m a p", "a p", "p"},
       "",
       {{0, 2, {"-1>0:2"}},
        {1, 3, {"0>0:2", "-1>1:3", "-1>0:3"}},
        {1, 3, {"1>-1:3", "0>0:2", "-1>1:3"}},
        {0, 2, {"0>-1:2", "1>-1:3"}}}},
      {"a root commit leaves its lane free for the next tip", {"a", "z"}, "", {{0, 2, {}}, {0, 3, {}}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Hand_History h = history_of(c.lines);
    app::Graph_Lanes g = lay_out(h, c.upstream);
    ASSERT_EQ(g.layouts.size(), c.want.size());
    for (size_t r = 0; r < c.want.size(); r++) {
      SCOPED_TRACE("row " + std::to_string(r));
      EXPECT_EQ(g.layouts[r].node, c.want[r].node);
      EXPECT_EQ(g.layouts[r].colour, c.want[r].colour);
      EXPECT_EQ(segs(g, r), c.want[r].segments);
    }
    EXPECT_EQ(app::graph_verify(g, h.rows), EVERY_PARENT);
  }
}

TEST(Graph_Layout, ThirteenLanesAreLaidOutButTheTextStopsAtTwelve) {
  std::vector<std::string> lines;
  for (int i = 0; i < 13; i++) lines.push_back("t" + std::to_string(i) + " r");
  lines.push_back("r");
  Hand_History h = history_of(lines);
  app::Graph_Lanes g = lay_out(h);
  EXPECT_EQ(g.layouts[12].node, 12);
  EXPECT_EQ(g.lanes.size(), 13u);
  EXPECT_EQ(app::graph_row_width(g, 12), 13);
  EXPECT_EQ(app::graph_text_lanes(g, 12), 12);
  EXPECT_EQ(app::graph_text_lanes(g, 0), 1);
  EXPECT_EQ(segs(g, 13).size(), 13u);
  EXPECT_EQ(app::graph_verify(g, h.rows), EVERY_PARENT);
}

TEST(Graph_Layout, TheCheckerNamesEachBrokenRule) {
  // A merge and its two parents, then one segment changed at a time.
  struct Case {
    const char *what;
    size_t segment;
    app::Segment replacement;
    std::vector<std::string> want;
  };
  // m a b: [-1>0, -1>1]; a r: [0>-1, 1>1, -1>0]; b r: [1>-1, 0>0, -1>1]; r: [0>-1, 1>-1]
  const Case cases[] = {
      {"a line into a lane nothing left",
       3,
       {2, -1, 3},
       {"row 1: lane 2 enters from nowhere", "row 0: lane 1 enters the next row 0 times",
        "m reaches its parent b 0 times"}},
      {"a line that ends in a commit that is not its parent",
       6,
       {0, -1, 2},
       {"a reaches b, not a parent", "a reaches its parent r 0 times", "row 3: lane 0 enters from nowhere"}},
      {"a lane entered twice and one not at all",
       8,
       {1, -1, 3},
       {"row 2: lane 0 enters the next row 0 times", "row 2: lane 1 enters the next row 2 times",
        "b reaches its parent r 2 times", "a reaches its parent r 0 times"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Hand_History h = history_of({"m a b", "a r", "b r", "r"});
    app::Graph_Lanes g = lay_out(h);
    ASSERT_EQ(app::graph_verify(g, h.rows), EVERY_PARENT);
    g.segments[c.segment] = c.replacement;
    std::vector<std::string> got = app::graph_verify(g, h.rows);
    for (const std::string &w : c.want)
      EXPECT_NE(std::find(got.begin(), got.end(), w), got.end()) << w << "\n got: " << ::testing::PrintToString(got);
  }
}

}

namespace {

// A fast-import stream of a seeded history: four long-lived branches with commits, merges,
// criss-cross merges and octopus merges, an unrelated history merged into main, and tags.
std::string seeded_stream(unsigned seed, int steps) {
  std::mt19937 rng(seed);
  std::string s;
  int mark = 0;
  long when = 1700000000;
  std::vector<int> tips(4, 0);
  const char *names[] = {"main", "b1", "b2", "b3"};
  auto commit = [&](int branch, std::vector<int> parents, const std::string &ref = {}) {
    const int m = ++mark;
    when += 60;
    const std::string subject = "c" + std::to_string(m);
    s +=
        "commit refs/heads/" + (ref.empty() ? std::string(names[branch]) : ref) + "\nmark :" + std::to_string(m) + "\n";
    s += "author A U Thor <a@example.com> " + std::to_string(when) + " +0000\n";
    s += "committer A U Thor <a@example.com> " + std::to_string(when) + " +0000\n";
    s += "data " + std::to_string(subject.size()) + "\n" + subject + "\n";
    for (size_t k = 0; k < parents.size(); k++)
      s += std::string(k == 0 ? "from :" : "merge :") + std::to_string(parents[k]) + "\n";
    s +=
        "M 644 inline f" + std::to_string(m % 7) + "\ndata " + std::to_string(subject.size()) + "\n" + subject + "\n\n";
    return m;
  };
  tips[0] = commit(0, {});
  for (int b = 1; b < 4; b++) tips[b] = commit(b, {tips[0]});
  int other = 0;
  for (int i = 0; i < steps; i++) {
    const int k = int(rng() % 4);
    const int j = (k + 1 + int(rng() % 3)) % 4;
    const unsigned action = rng() % 10;
    if (action < 5) {
      tips[k] = commit(k, {tips[k]});
    } else if (action < 7) {
      tips[k] = commit(k, {tips[k], tips[j]});
    } else if (action == 7) {
      const int old_k = tips[k], old_j = tips[j];
      tips[k] = commit(k, {old_k, old_j});
      tips[j] = commit(j, {old_j, old_k});
    } else if (action == 8) {
      std::vector<int> parents = {tips[k]};
      for (int b = 0; b < 4; b++)
        if (b != k && parents.size() < 3 + rng() % 2)
          parents.push_back(tips[b]);
      tips[k] = commit(k, parents);
    } else {
      s += "reset refs/tags/t" + std::to_string(i) + "\nfrom :" + std::to_string(tips[k]) + "\n\n";
    }
    if (i == steps / 3) {
      other = commit(0, {}, "other");
      other = commit(0, {other}, "other");
    }
    if (i == 2 * steps / 3)
      tips[0] = commit(0, {tips[0], other});
  }
  return s;
}

std::string quoted(const std::vector<std::string> &args) {
  std::string line;
  for (const std::string &a : args) {
    line += ' ';
    git::write_shell_word(line, a);
  }
  return line;
}

struct Mode_Case {
  const char *what;
  bool all_refs;
  std::vector<std::string> revisions;
  std::vector<std::string> graph_revisions;  // the same for git log --graph
};

// What `git log --graph` drew: the commits in order, each line's number of graph columns, and
// the edges traced through the drawing from each commit's node down to the nodes its lines reach.
struct Git_Graph {
  std::vector<std::string> hashes;
  std::vector<int> columns;
  std::multiset<std::pair<std::string, std::string>> edges;
  std::vector<std::string> lost;  // lines that end nowhere
};

// The drawing is followed row by row through the places where lines cross from one row into the
// next, counted in characters: "|" stays in its column, "\\" in an odd column moves one right and
// "/" one left (a run "_|_|_|/" leads the "/" to the left end of the run), and a "\\" or "/" in
// an even column (rows that make room for an octopus merge) stays. A node takes the lines arriving
// in its column and starts lines from its column and from the even columns of its "-." run. Where
// two lines meet in one place and part again below, each goes on in the character of its own kind.
Git_Graph git_graph(const std::string &repo, const Mode_Case &m) {
  Git_Graph out;
  const std::string text =
      git_fixture::Home::out(repo, "git log --graph --topo-order --format=%x01%H" + quoted(m.graph_revisions) + " --");
  std::vector<std::string> art;
  std::vector<long> node_of;  // per line of art: its commit, or -1
  for (const std::string &line : git_fixture::split(text, '\n')) {
    const size_t at = line.find('\x01');
    art.push_back(line.substr(0, at));
    node_of.push_back(-1);
    if (at == std::string::npos)
      continue;
    node_of.back() = long(out.hashes.size());
    out.hashes.push_back(line.substr(at + 1));
    int n = 0;
    for (size_t c = 0; c < at; c += 2) n += line[c] != ' ';
    out.columns.push_back(n);
  }
  auto cell = [&](size_t r, long c) { return c >= 0 && size_t(c) < art[r].size() ? art[r][size_t(c)] : ' '; };
  struct Line {
    char kind;
    std::vector<size_t> from;  // the commits whose lines it carries
  };
  // Per place at the bottom of the row above: the lines leaving there.
  std::map<long, std::vector<Line>> above, below;
  for (size_t r = 0; r < art.size(); r++) {
    below.clear();
    struct Item {
      char kind;
      long column, top, bottom;
    };
    std::vector<Item> items;
    std::map<long, int> readers;
    for (long c = 0; c < long(art[r].size()); c++) {
      const char ch = art[r][size_t(c)];
      if (ch == ' ' || ch == '_')
        continue;
      if (ch == '-' || ch == '.') {
        if (node_of[r] >= 0 && c % 2 == 0)
          below[c].push_back({'*', {size_t(node_of[r])}});
        continue;
      }
      long top = c, bottom = c;
      if (ch == '\\' && c % 2 != 0) {
        top = c - 1;
        bottom = c + 1;
      } else if (ch == '/' && c % 2 != 0) {
        top = c + 1;
        bottom = c - 1;
        if (cell(r, c - 2) == '_') {
          long k = c - 2;
          while (cell(r, k - 2) == '_') k -= 2;
          bottom = k - 1;
        }
      }
      readers[top]++;
      items.push_back({ch, c, top, bottom});
    }
    for (const Item &it : items) {
      std::vector<Line> arriving = above[it.top];
      if (readers[it.top] > 1 && arriving.size() > 1) {
        std::vector<Line> same;
        for (const Line &l : arriving)
          if (l.kind == it.kind)
            same.push_back(l);
        if (!same.empty())
          arriving = same;
      }
      std::vector<size_t> carried;
      for (const Line &l : arriving) carried.insert(carried.end(), l.from.begin(), l.from.end());
      if (it.kind == '*' && node_of[r] >= 0) {
        for (size_t from : carried) out.edges.insert({out.hashes[from], out.hashes[size_t(node_of[r])]});
        below[it.column].push_back({'*', {size_t(node_of[r])}});
        continue;
      }
      if (carried.empty())
        out.lost.push_back("line " + std::to_string(r) + " column " + std::to_string(it.column) + ": " + art[r]);
      below[it.bottom].push_back({it.kind, std::move(carried)});
    }
    above.swap(below);
  }
  return out;
}

}

TEST(Graph_Layout, EveryPageInEachModeFollowsGitsGraph) {
  git_fixture::Home home;
  const std::string repo = home.dir / "seeded";
  const std::string remote = home.dir / "remote.git";
  home.dir.write("stream", seeded_stream(71, 120));
  ASSERT_EQ(
      git_fixture::Home::sh(home.dir.path.string(),
                            "git init -q seeded && git init -q --bare remote.git && cd seeded && "
                            "git fast-import --quiet < ../stream && git checkout -q -f main && "
                            "git push -q file://" +
                                remote + " main b1 b2 && git remote add origin file://" + remote +
                                " && git fetch -q origin && git branch -q -u origin/main main && "
                                "git update-ref refs/heads/main $(git commit-tree -p main~3 -m local main~3^{tree})"),
      0);
  const Mode_Case modes[] = {
      {"Auto: HEAD and its upstream", false, {"HEAD", "origin/main"}, {"HEAD", "origin/main"}},
      {"All: branches, remotes and tags", true, {"HEAD"}, {"--branches", "--remotes", "--tags", "HEAD"}},
      {"Chosen: two branches", false, {"b2", "origin/b1"}, {"b2", "origin/b1"}},
  };
  for (const Mode_Case &m : modes) {
    SCOPED_TRACE(m.what);
    std::deque<std::string> outputs;
    std::vector<git::History_Row> rows;
    app::Graph_Lanes g;
    int pages = 0;
    for (;;) {
      const std::vector<std::string> args = git::history_args(m.all_refs, m.revisions, int64_t(rows.size()));
      const std::string &out = outputs.emplace_back(git_fixture::Home::out(repo, "git" + quoted(args)));
      git::History_Page page = git::parse_history(out);
      pages++;
      for (const git::History_Row &row : page.rows) {
        app::graph_mark(g, row, "origin/main");
        app::graph_add(g, row);
        rows.push_back(row);
      }
      if (page.records < git::HISTORY_PAGE)
        break;
      ASSERT_LT(pages, 100);
    }
    const Git_Graph drawn = git_graph(repo, m);
    const std::vector<std::string> &hashes = drawn.hashes;
    const std::vector<int> &columns = drawn.columns;
    ASSERT_EQ(rows.size(), hashes.size());
    ASSERT_GT(pages, 2);
    for (size_t r = 0; r < rows.size(); r++) ASSERT_EQ(rows[r].hash, hashes[r]) << "row " << r;
    std::vector<std::pair<size_t, size_t>> followed;
    EXPECT_EQ(app::graph_verify(g, rows, &followed), EVERY_PARENT);
    std::multiset<std::pair<std::string, std::string>> ours;
    for (const auto &[from, to] : followed) ours.insert({std::string(rows[from].hash), std::string(rows[to].hash)});
    EXPECT_EQ(drawn.lost, std::vector<std::string>{});
    // Edges followed by one side only, named by the short hashes.
    std::vector<std::string> only_ours, only_git;
    auto name = [](const std::pair<std::string, std::string> &e) {
      return e.first.substr(0, 7) + ">" + e.second.substr(0, 7);
    };
    for (const auto &e : ours)
      if (ours.count(e) != drawn.edges.count(e))
        only_ours.push_back(name(e) + " " + std::to_string(ours.count(e)) + "/" + std::to_string(drawn.edges.count(e)));
    for (const auto &e : drawn.edges)
      if (!ours.count(e))
        only_git.push_back(name(e));
    EXPECT_EQ(only_ours, std::vector<std::string>{});
    EXPECT_EQ(only_git, std::vector<std::string>{});
    // Lane counts beside git's columns: ours may be wider, since a freed lane is reused only
    // from the left and git packs its columns after each commit.
    int ours_max = 0, git_max = 0, wider = 0;
    for (size_t r = 0; r < rows.size(); r++) {
      const int ours = app::graph_row_width(g, r);
      ours_max = std::max(ours_max, ours);
      git_max = std::max(git_max, columns[r]);
      wider += ours > columns[r];
    }
    std::printf("%s: %zu rows in %d pages; lanes at most %d (git's columns %d), %d rows wider than git's\n", m.what,
                rows.size(), pages, ours_max, git_max, wider);
  }
}
