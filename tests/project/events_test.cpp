// Routing recorded changes on the main thread: relists of listed folders with their Touches, what
// waits for the crawl, what goes straight to the application, lost events, root changes and the
// repository's exclude file.
#include "bare_project.h"
#include "project/events.h"

#include <gtest/gtest.h>

namespace {

using namespace project;
using project_test::Bare_Project;

struct Routed_Tree : Bare_Project {
  Node_Id src, unlisted, busy;
  Routed_Tree() {
    p.nodes[0].listed = true;
    src = dir(0, "src");
    file(src, "main.c");
    unlisted = add(0, "build", Node_Kind::Dir);  // known, never listed
    busy = add(0, "busy", Node_Kind::Dir);
    dir_of(p, busy).pending = 1;  // its listing is on its way
  }
  std::string jobs() {
    std::string out;
    for (const Job &j : p.pending_jobs)
      out += (j.kind == Job_Kind::Check_Root ? std::string("check") : (j.counted ? "crawl " : "list ") + j.path) +
             (j.load_base ? "+base" : "") + ";";
    return out;
  }
};

TEST(RouteEvent, EachCase) {
  struct Case {
    const char *what;
    const char *path;
    uint32_t flags;
    int64_t in_flight;
    bool deferred;
    const char *jobs;     // the relists it asked for
    const char *emitted;  // what went straight to the application
    const char *touch;    // the Touch it left
  };
  const Case cases[] = {
      {"a save in a listed folder", "src/main.c", 0, 0, false, "list src;", "", "main.c"},
      {"a .gitignore edited", "src/.gitignore", 0, 0, false, "crawl src;", "", ".gitignore"},
      {".ignore as well", "src/.ignore", 0, 0, false, "crawl src;", "", ".ignore"},
      {"a child of the root", "README", 0, 0, false, "list ;", "", "README"},
      {"a file in a folder never listed", "build/out.o", 0, 0, false, "", "changed /w/p/build/out.o", ""},
      {"removed there", "build/out.o", EVENT_REMOVED, 0, false, "", "removed /w/p/build/out.o", ""},
      {"a folder there is not reported", "build/obj", EVENT_IS_DIR, 0, false, "", "", ""},
      {"a folder being listed waits", "busy/x", 0, 0, true, "", "", ""},
      {"an unknown folder waits while the crawl runs", "new/deep/x", 0, 3, true, "", "", ""},
      {"and is emitted once it ended", "new/deep/x", 0, 0, false, "", "changed /w/p/new/deep/x", ""},
      {"below a file", "src/main.c/x", 0, 0, false, "", "changed /w/p/src/main.c/x", ""},
      {"events lost: the exclude file may have changed too", "", EVENT_LOST, 0, false, "crawl +base;", "", ""},
      {"lost with the root changed in one batch", "", EVENT_LOST | EVENT_ROOT_CHANGED, 0, false, "crawl +base;check;",
       "", ""},
      {"the exclude file", ".git/info/exclude", 0, 0, false, "crawl +base;", "", ""},
      {"git's own files", ".git/index", 0, 0, false, "", "", ""},
      {"inside any hidden folder", "src/.svn/entries", 0, 0, false, "", "", ""},
      {"the root itself", "", 0, 0, false, "", "", ""},
      {"the root changed", "", EVENT_ROOT_CHANGED, 0, false, "check;", "", ""},
      {"a known folder replaced", "src", EVENT_IS_DIR | EVENT_SCAN_SUBDIRS, 0, false, "crawl src;list ;", "", "src"},
      {"a new folder: its parent's listing, no crawl of it", "fresh", EVENT_IS_DIR | EVENT_SCAN_SUBDIRS, 0, false,
       "list ;", "", "fresh"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Routed_Tree t;
    t.p.in_flight.store(c.in_flight);
    EXPECT_EQ(route_event(t.p, {c.path, c.flags}), c.deferred);
    EXPECT_EQ(t.jobs(), c.jobs);
    std::vector<std::string> e = t.emitted();
    EXPECT_EQ(e.empty() ? "" : e[0], c.emitted);
    std::string touch;  // left on the folder, or moved into its job
    for (auto &[folder, list] : t.p.touches)
      for (const Touch &x : list) touch += x.name;
    for (const Job &j : t.p.pending_jobs)
      for (const Touch &x : j.touches) touch += x.name;
    EXPECT_EQ(touch, c.touch);
  }
}

TEST(RouteEvent, RepeatsCollapse) {
  Routed_Tree t;
  for (int i = 0; i < 3; i++) route_event(t.p, {"", EVENT_ROOT_CHANGED});
  EXPECT_EQ(t.jobs(), "check;") << "one root check for several root events";

  Routed_Tree u;
  dir_of(u.p, u.src).pending = 1;
  for (const char *name : {"a", "b", "c", "d", "e"}) route_event(u.p, {std::string("src/") + name, 0});
  route_event(u.p, {"src/.gitignore", 0});
  route_event(u.p, {"src/f", 0});
  EXPECT_EQ(u.jobs(), "") << "changes while it is listed wait for that listing";
  EXPECT_EQ(dir_of(u.p, u.src).requested, Relist_Mode::Crawl) << "the stronger request stays";
  EXPECT_EQ(u.p.touches[u.src].size(), 7u);

  Routed_Tree gone;
  gone.p.root_state = Root_State::Gone;
  route_event(gone.p, {"src/main.c", 0});
  route_event(gone.p, {"", EVENT_LOST});
  EXPECT_EQ(gone.jobs(), "") << "a gone root hears only root changes";
  route_event(gone.p, {"", EVENT_ROOT_CHANGED});
  EXPECT_EQ(gone.jobs(), "check;");
}

// After lost events every listed folder is listed again, and its listing reports the files changed
// since they were lost: the root's crawl reaches the kept folders, the others get a listing each.
TEST(RouteEvent, LostEventsRelistWhatTheCrawlPassesOver) {
  Routed_Tree t;
  Node_Id out = t.add(0, "out", Node_Kind::Dir, false, true);
  t.p.nodes[size_t(out)].listed = true;  // ignored, opened by the user
  Node_Id deep = t.add(out, "deep", Node_Kind::Dir, false, true);
  Node_Id never = t.add(out, "never", Node_Kind::Dir, false, true);
  t.p.nodes[size_t(deep)].listed = true;
  Node_Id linked = t.add(0, "linked", Node_Kind::Dir, true);
  t.p.nodes[size_t(linked)].listed = true;
  Node_Id below = t.dir(linked, "below");
  dir_of(t.p, below).pending = 1;  // a listing under way: one more follows it
  route_event(t.p, {"", EVENT_LOST});
  EXPECT_EQ(t.jobs(), "list out;list out/deep;list linked;crawl +base;");
  EXPECT_EQ(dir_of(t.p, below).requested, Relist_Mode::List);
  EXPECT_EQ(dir_of(t.p, never).pending, 0) << "a folder never listed has nothing to report";
  EXPECT_EQ(dir_of(t.p, t.src).pending, 0) << "a kept folder is the crawl's";
}

TEST(DrainChanges, DeferredUntilTheFolderIsListed) {
  Routed_Tree t;
  {
    std::lock_guard<std::mutex> hold(t.p.results_lock);
    t.p.changes.push_back({"busy/a.txt", 0});
    t.p.changes.push_back({"src/main.c", 0});
  }
  EXPECT_FALSE(drain_changes(t.p, upkeep_clock_ns()));
  ASSERT_EQ(t.p.deferred.size(), 1u);
  EXPECT_EQ(t.jobs(), "list src;");
  // The listing arrives: the folder is listed, the change routes to it.
  t.post("busy", {project_test::file_entry("a.txt")}, 5);
  t.upkeep();
  retry_deferred(t.p);
  EXPECT_TRUE(t.p.deferred.empty());
  EXPECT_EQ(t.jobs(), "list src;list busy;");

  Routed_Tree many;
  many.p.in_flight.store(1);
  for (int i = 0; i < 300; i++) many.p.deferred.push_back({"nowhere/" + std::to_string(i), 0});
  retry_deferred(many.p);
  EXPECT_EQ(many.p.deferred.size(), 300u) << "a long wait list is not retried while the crawl runs";
  many.p.in_flight.store(0);
  retry_deferred(many.p);
  EXPECT_TRUE(many.p.deferred.empty());
  EXPECT_EQ(many.p.emitted.size(), 300u);
}

}
