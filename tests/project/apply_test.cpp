// Listings coming and going on the main thread, with results posted by hand: collapsed relists,
// results out of order or for folders gone meanwhile, adoption in slices, the merge's reports and
// root checks.
#include "bare_project.h"

#include <gtest/gtest.h>

namespace {

using project::Node_Id;
using project::Relist_Mode;
using project_test::Bare_Project;
using project_test::dir_entry;
using project_test::file_entry;

// The test plays the scanner: clearing pending_jobs stands for threads taking the jobs, and post
// with upkeep for their finish. A request while a listing runs makes no job of its own but is kept
// in `requested`, so six List requests leave one job in pending_jobs.
TEST(Relist, RepeatedChangesMakeOneMoreListing) {
  Bare_Project b;
  Node_Id a = b.dir(0, "a");
  project::request_relist(b.p, a, Relist_Mode::List);
  ASSERT_EQ(b.p.pending_jobs.size(), 1u);
  for (int i = 0; i < 5; i++) project::request_relist(b.p, a, Relist_Mode::List);
  EXPECT_EQ(b.p.pending_jobs.size(), 1u) << "changes during a listing only raise `requested`";
  EXPECT_EQ(project::dir_of(b.p, a).requested, Relist_Mode::List);
  // The weaker mode comes last on purpose: were the newest request simply stored, `requested`
  // would end as List and the crawl would be lost.
  project::request_relist(b.p, a, Relist_Mode::Crawl);
  project::request_relist(b.p, a, Relist_Mode::List);
  EXPECT_EQ(project::dir_of(b.p, a).requested, Relist_Mode::Crawl) << "a weaker request never replaces a stronger";

  b.p.pending_jobs.clear();
  b.post("a", {file_entry("x")}, 1);
  b.upkeep();
  ASSERT_EQ(b.p.pending_jobs.size(), 1u) << "exactly one further listing";
  EXPECT_TRUE(b.p.pending_jobs[0].crawl && b.p.pending_jobs[0].counted);
  EXPECT_EQ(b.p.in_flight.load(), 1);
  b.p.pending_jobs.clear();
  // This finish is for the counted crawl, so the result must say so too; otherwise in_flight would
  // stay at 1. Nothing was requested while it ran, hence no third job.
  b.post("a", {file_entry("x")}, 2, true);
  b.upkeep();
  EXPECT_TRUE(b.p.pending_jobs.empty());
  EXPECT_EQ(b.p.in_flight.load(), 0);
  EXPECT_EQ(b.child_names(a), std::vector<std::string>{"x"});
}

TEST(Relist, ListingsFinishingInReverseOrder) {
  Bare_Project b;
  Node_Id a = b.dir(0, "a");
  // enqueue_relist makes a job even while another is pending, which is how two listings come to
  // overlap; request_relist would have folded the second into `requested`.
  project::enqueue_relist(b.p, a, Relist_Mode::List, false);
  project::enqueue_relist(b.p, a, Relist_Mode::List, false);
  project::request_relist(b.p, a, Relist_Mode::List);
  b.p.pending_jobs.clear();
  b.post("a", {file_entry("new")}, 2);
  b.upkeep();
  EXPECT_EQ(project::dir_of(b.p, a).pending, 1);
  EXPECT_TRUE(b.p.pending_jobs.empty()) << "a second listing is still running";
  // Seq 1 is below the seq 2 already applied, so its entries are dropped, but the finish still has
  // to be counted off: without that `pending` would stay at 1 and the requested relist would wait
  // for ever.
  b.post("a", {file_entry("old")}, 1);
  b.upkeep();
  EXPECT_EQ(b.child_names(a), std::vector<std::string>{"new"}) << "the older listing is stale";
  EXPECT_EQ(b.p.pending_jobs.size(), 1u) << "the last finish makes the requested relist";
  EXPECT_EQ(project::dir_of(b.p, a).pending, 1) << "only that one";
}

TEST(Relist, ResultForARemovedFolderIsDropped) {
  Bare_Project b;
  Node_Id a = b.dir(0, "a");
  b.dir(a, "gone");
  // Set by hand to match the two counted results below. Each has to lower it even though its
  // folder has no node, or the crawl would seem to go on without end.
  b.p.in_flight = 2;
  project::Node_Id gone = project::find_rel(b.p, "a/gone");
  project::unlink_child(b.p, a, gone);
  project::remove_subtree(b.p, gone);
  b.post("a/gone", {file_entry("f")}, 5, true, true);
  b.post("a/gone/deeper", {file_entry("f")}, 6, true, true);
  b.upkeep();
  EXPECT_EQ(b.p.in_flight.load(), 0);
  EXPECT_TRUE(b.p.index.empty());
}

TEST(Relist, LoadOnlyUnlistedIdleFolders) {
  Bare_Project b;
  Node_Id listed = b.dir(0, "listed");
  Node_Id f = b.file(0, "f");
  Node_Id idle = b.add(0, "idle", project::Node_Kind::Dir);
  Node_Id busy = b.add(0, "busy", project::Node_Kind::Dir);
  project::dir_of(b.p, busy).pending = 1;
  // Each id is refused for its own reason: already listed, not a folder, a listing pending, past
  // the end of nodes, negative. The last two must be turned away before nodes is read with them.
  for (Node_Id n : {listed, f, busy, Node_Id(77), Node_Id(-1)}) project::load(b.p, n);
  EXPECT_TRUE(b.p.queue.empty());
  project::load(b.p, idle);
  ASSERT_EQ(b.p.queue.size(), 1u);
  EXPECT_EQ(b.p.queue.front().path, "idle");
  EXPECT_TRUE(b.p.queue.front().crawl && b.p.queue.front().counted);
}

TEST(Adopt, LargeFolderInSlices) {
  Bare_Project b;
  std::vector<project::Entry> entries;
  for (int i = 0; i < 50000; i++) entries.push_back(file_entry("f" + std::to_string(i)));
  project::dir_of(b.p, 0).pending = 1;
  b.p.in_flight = 1;
  b.post("", std::move(entries), 1, true, true);
  int64_t gen = b.p.index_gen;
  b.upkeep();
  size_t first = project::dir_of(b.p, 0).children.size();
  EXPECT_GT(first, 0u) << "the first entries show after one upkeep";
  EXPECT_GT(b.p.index_gen, gen);
  int frames = 1;
  // `listed` turns true only when the last slice is in, which makes it the sign of completion. The
  // frame limit turns an adoption that stops moving into a failed check instead of a hang.
  while (!b.p.nodes[0].listed && frames < 100000) {
    b.upkeep();
    frames++;
  }
  EXPECT_TRUE(b.p.nodes[0].listed);
  EXPECT_EQ(project::dir_of(b.p, 0).children.size(), 50000u);
  EXPECT_EQ(b.p.index.size(), 50000u);
  EXPECT_EQ(b.p.in_flight.load(), 0);
  // A fast machine may adopt all 50000 entries in the first upkeep; only a partial first slice
  // proves that another was needed.
  if (first < 50000) {
    EXPECT_GT(frames, 1);
  }
  project_test::check_invariants(b.p);
}

TEST(Merge, ReportsCreatedChangedRemoved) {
  Bare_Project b;
  b.p.nodes[0].listed = true;
  b.file(0, "keep");
  b.file(0, "touched");
  b.file(0, "vanished");
  b.file(0, "to_link");
  b.dir(0, "sub");
  // One Touch is for a file the listing still has, which gives a change, and one for a file it
  // lacks, which gives the removal alone.
  std::vector<project::Touch> touches = {{"touched", 0}, {"vanished", 0}};
  b.post("",
         {file_entry("keep"), file_entry("touched"), file_entry("to_link", true), file_entry("fresh"), dir_entry("sub"),
          dir_entry("newdir")},
         3, false, false, touches);
  b.upkeep();
  // Creations and removals come in name order, and the changes from touches follow. A file that
  // became a link under the same name counts as removed and created anew; keep, sub and newdir
  // give no report.
  std::vector<std::string> want = {"created /w/p/fresh", "removed /w/p/to_link", "created /w/p/to_link",
                                   "removed /w/p/vanished", "changed /w/p/touched"};
  EXPECT_EQ(b.emitted(), want);
  Node_Id link = project::find_rel(b.p, "to_link");
  ASSERT_GE(link, 0);
  EXPECT_TRUE(b.p.nodes[size_t(link)].link);
  Node_Id newdir = project::find_rel(b.p, "newdir");
  ASSERT_GE(newdir, 0);
  ASSERT_EQ(b.p.pending_jobs.size(), 1u) << "a folder found by a plain relist is crawled";
  EXPECT_EQ(b.p.pending_jobs[0].path, "newdir");
  EXPECT_TRUE(b.p.pending_jobs[0].crawl);
  project_test::check_invariants(b.p);
}

// A listing made after events were lost marks the files that changed since: the files the folder
// keeps are reported changed once (a Touch as well is no second report), new ones created; a stale
// listing still reports its changed files, and a folder outside the tree reports them all.
TEST(Merge, ARescanAfterLostEventsReportsTheFilesChangedSince) {
  auto recent = [](std::string name) {
    project::Entry e = file_entry(std::move(name));
    e.recent = true;
    return e;
  };
  struct Case {
    const char *what;
    const char *path;
    bool unlisted;
    int64_t stamp;  // the folder's newest listing; the result's is 3
    std::vector<project::Entry> entries;
    std::vector<std::string> emitted;
  };
  // In `merged`, touched has both a Touch and the recent mark and is reported once, ahead of
  // edited, whose report comes from the mark; fresh is new, so created is its only report. In
  // `stale`, stamp 5 is above seq 3: the entries are not merged, so edited, which has a node, is
  // reported and fresh, which has none, is not.
  const Case cases[] = {
      {"merged",
       "",
       false,
       0,
       {file_entry("keep"), recent("edited"), recent("touched"), recent("fresh")},
       {"created /w/p/fresh", "changed /w/p/touched", "changed /w/p/edited"}},
      {"stale", "", false, 5, {file_entry("keep"), recent("edited"), recent("fresh")}, {"changed /w/p/edited"}},
      {"outside the tree", "out/gen", true, 0, {file_entry("keep"), recent("made")}, {"changed /w/p/out/gen/made"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bare_Project b;
    b.p.nodes[0].listed = true;
    for (const char *name : {"edited", "keep", "touched"}) b.file(0, name);
    project::dir_of(b.p, 0).stamp = c.stamp;
    project::Result r;
    r.job.path = c.path;
    r.job.unlisted = c.unlisted;
    r.job.changed_since = 1;
    r.job.touches = {{"touched", 0}};
    r.opened = true;
    r.seq = 3;
    r.entries = c.entries;
    std::sort(r.entries.begin(), r.entries.end(), project::entry_less);
    b.p.results.push_back(std::move(r));
    b.upkeep();
    EXPECT_EQ(b.emitted(), c.emitted);
    project_test::check_invariants(b.p);
  }
}

TEST(RootCheck, GoneEmptiesTheTreeAndOkCrawlsAgain) {
  Bare_Project b;
  b.p.nodes[0].listed = true;
  Node_Id a = b.dir(0, "a");
  b.file(a, "f");
  project::queue_root_check(b.p);
  project::queue_root_check(b.p);
  EXPECT_EQ(b.p.pending_jobs.size(), 1u) << "one check until its reply";
  b.p.pending_jobs.clear();
  auto reply = [&](project::Root_State s, std::string moved) {
    project::Result r;
    r.job.kind = project::Job_Kind::Check_Root;
    r.root_state = s;
    r.moved_to = std::move(moved);
    std::lock_guard<std::mutex> hold(b.p.results_lock);
    b.p.results.push_back(std::move(r));
  };
  reply(project::Root_State::Gone, "");
  b.upkeep();
  EXPECT_EQ(b.emitted(), std::vector<std::string>{"removed /w/p"});
  EXPECT_EQ(b.p.root_state, project::Root_State::Gone);
  EXPECT_TRUE(project::dir_of(b.p, 0).children.empty());
  EXPECT_TRUE(b.p.index.empty());
  EXPECT_FALSE(b.p.root_check_queued);
  // Going from Gone to Moved is no new loss, so `emitted` stays at one report while the new place
  // is still recorded.
  reply(project::Root_State::Moved, "/w/q");
  b.upkeep();
  EXPECT_EQ(b.p.emitted.size(), 1u) << "only the first loss reports the root";
  EXPECT_EQ(b.p.moved_to, "/w/q");
  reply(project::Root_State::Ok, "");
  b.upkeep();
  EXPECT_EQ(b.p.root_state, project::Root_State::Ok);
  ASSERT_EQ(b.p.pending_jobs.size(), 1u);
  EXPECT_TRUE(b.p.pending_jobs[0].crawl);
  EXPECT_EQ(b.p.pending_jobs[0].path, "");
  project_test::check_invariants(b.p);
}

// The sums: big itself, 100 folders d0 to d99 and 100 * 99 = 9900 files give 10001 freed ids. What
// stays is four nodes, three of them folders with a Dir and one a file in the index.
TEST(Maintenance, RemovingALargeSubtreeFreesEverything) {
  Bare_Project b;
  Node_Id keep = b.dir(0, "keep");
  b.file(b.dir(keep, "inner"), "kept");
  Node_Id big = b.dir(0, "big");
  for (int d = 0; d < 100; d++) {
    Node_Id sub = b.dir(big, "d" + std::to_string(d));
    // Touches are kept by folder id. Since freed ids are handed out again, an entry left behind
    // would end up with whatever folder gets the id next.
    b.p.touches[sub].push_back({"f0", 0});
    for (int f = 0; f < 99; f++) b.file(sub, "f" + std::to_string(f));
  }
  size_t nodes = b.p.nodes.size();
  project::unlink_child(b.p, 0, big);
  project::remove_subtree(b.p, big);
  EXPECT_EQ(b.p.free_ids.size(), 10001u);
  EXPECT_EQ(nodes - b.p.free_ids.size(), 4u) << "the root, keep, inner and kept stay";
  EXPECT_EQ(b.p.dirs.size(), 3u);
  EXPECT_EQ(b.p.index.size(), 1u);
  EXPECT_TRUE(b.p.touches.empty());
  project_test::check_invariants(b.p);
  EXPECT_EQ(project::find_rel(b.p, "keep/inner/kept"), b.p.index[0]);
}

TEST(Maintenance, IgnoringAndLinks) {
  Bare_Project b;
  Node_Id lnk = b.add(0, "lnk", project::Node_Kind::Dir, true);
  b.p.nodes[size_t(lnk)].listed = true;
  Node_Id in_link_dir = b.add(lnk, "d", project::Node_Kind::Dir, false, true);
  Node_Id in_link_file = b.add(lnk, "f", project::Node_Kind::File, false, true);
  project::set_ignored(b.p, in_link_dir, false, false);
  project::set_ignored(b.p, in_link_file, false, false);
  EXPECT_TRUE(b.p.pending_jobs.empty()) << "a folder below a link is not listed";
  EXPECT_EQ(b.p.nodes[size_t(in_link_file)].slot, -1) << "a file below a link is not indexed";

  Node_Id d = b.dir(0, "d");
  b.file(b.dir(d, "e"), "x");
  b.file(d, "y");
  EXPECT_EQ(b.p.index.size(), 2u);
  // Ignoring d takes d/e/x and d/y out of the index and clears `listed`, so undoing it has to
  // crawl the folder to bring its files back.
  project::set_ignored(b.p, d, true, false);
  EXPECT_TRUE(b.p.index.empty());
  EXPECT_FALSE(b.p.nodes[size_t(d)].listed);
  project::set_ignored(b.p, d, false, false);
  ASSERT_EQ(b.p.pending_jobs.size(), 1u);
  EXPECT_TRUE(b.p.pending_jobs[0].crawl);
  project_test::check_invariants(b.p);

  // Freed ids come back last freed first.
  Node_Id x = b.file(0, "x1"), y = b.file(0, "y1");
  project::unlink_child(b.p, 0, x), project::remove_subtree(b.p, x);
  project::unlink_child(b.p, 0, y), project::remove_subtree(b.p, y);
  EXPECT_EQ(b.file(0, "z1"), y);
}

}
