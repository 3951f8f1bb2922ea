// The project's paths as snapshots: built from a crawled tree, cached by the window for 250 ms
// while the index changes, rebuilt at once for another project, and read by a worker thread while
// the window replaces its snapshot.
#include "app/project/project_paths.h"
#include "app/shell/window.h"
#include "platform/clock.h"
#include "project/live_project.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

namespace {

// Nanoseconds, shared by the tests that install the fake clock; each sets it before its first
// snapshot, so no value carries over from an earlier test.
int64_t fake_now = 0;
int64_t fake_clock() { return fake_now; }

// The member initializer of saved runs before the constructor's body, so it holds the previous
// clock. The destructor puts it back even when a failed ASSERT returns from the test early.
struct Fake_Clock {
  platform::Clock_Proc saved = platform::clock;
  Fake_Clock() { platform::clock = fake_clock; }
  ~Fake_Clock() { platform::clock = saved; }
};

// Resolves symbolic links, so that the expected root matches the snapshot's absolute paths when
// the temporary folder is reached through a link.
std::string canonical(const test_support::Temp_Dir &tmp) { return std::filesystem::canonical(tmp.path).string(); }

TEST(ProjectPaths, AbsoluteAndRelativePathsOfTheIndex) {
  test_support::Temp_Dir tmp;
  tmp.write("top.txt", "");
  tmp.write("src/a.c", "");
  tmp.write("src/deep/er/b.c", "");
  tmp.write("doc/c.md", "");
  project_test::Live_Project live(tmp.path.string());
  ASSERT_NE(live.p, nullptr);
  ASSERT_TRUE(live.crawl_done());
  app::Project_Paths *s = app::build_paths(*live.p);
  ASSERT_EQ(s->ids.size(), 4u);
  ASSERT_EQ(s->absolute.size(), 4u);
  const std::string root = canonical(tmp);
  std::set<std::string> relative, absolute;
  for (size_t i = 0; i < s->ids.size(); i++) {
    // Snapshot and index share their order: position i means the same file in ids, relative,
    // absolute and the project's index.
    EXPECT_EQ(s->ids[i], live.p->index[i]);
    EXPECT_EQ(std::string(s->relative[i]), project::build_path(*live.p, s->ids[i], false));
    EXPECT_EQ(std::string(s->absolute[i]), project::build_path(*live.p, s->ids[i], true));
    relative.insert(std::string(s->relative[i]));
    absolute.insert(std::string(s->absolute[i]));
  }
  EXPECT_EQ(relative, (std::set<std::string>{"top.txt", "src/a.c", "src/deep/er/b.c", "doc/c.md"}));
  EXPECT_TRUE(absolute.count(root + "/top.txt")) << "a root file: the root, \"/\" and its name";
  // Each file's characters are stored once, as root, "/" and relative path, with no extra bytes
  // for the relative form. The four relative paths have 7 + 7 + 15 + 8 = 37 characters, so a root
  // of 10 gives 40 + 4 + 37 = 81.
  EXPECT_EQ(s->text.size(), root.size() * 4 + 4 + std::string("top.txtsrc/a.csrc/deep/er/b.cdoc/c.md").size());
  app::paths_release(s);

  test_support::Temp_Dir empty;
  project_test::Live_Project none(empty.path.string());
  ASSERT_TRUE(none.crawl_done());
  app::Project_Paths *e = app::build_paths(*none.p);
  EXPECT_TRUE(e->ids.empty() && e->absolute.empty() && e->relative.empty() && e->text.empty());
  app::paths_release(e);
}

TEST(ProjectPaths, TheWindowKeepsOneSnapshotFor250MsAndRebuildsAnotherProjectAtOnce) {
  Fake_Clock fake;
  fake_now = 1'000'000'000;
  test_support::Temp_Dir one, two;
  one.write("a.txt", "");
  two.write("b.txt", "");
  project_test::Live_Project a(one.path.string()), b(two.path.string());
  ASSERT_TRUE(a.crawl_done() && b.crawl_done());
  app::App_Window w;
  app::Project_Paths *first = app::project_paths(&w, a.p);
  EXPECT_EQ(first->absolute.size(), 1u);
  EXPECT_EQ(app::project_paths(&w, a.p), first) << "the same generation";

  // Only the generation changes, not the files; that is enough to make the snapshot stale.
  a.p->index_gen++;  // as a change of the index does
  fake_now += 100'000'000;
  EXPECT_EQ(app::project_paths(&w, a.p), first) << "two calls in one frame, 250 ms not passed";
  EXPECT_EQ(app::project_paths(&w, a.p), first);
  // Added to the 100 ms above, this passes the limit counted from the first build.
  fake_now += app::PATHS_REBUILD_NS;
  app::Project_Paths *second = app::project_paths(&w, a.p);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->index_gen, a.p->index_gen);

  fake_now += 1;
  app::Project_Paths *other = app::project_paths(&w, b.p);
  EXPECT_EQ(other->project, b.p) << "another project rebuilds at once";
  EXPECT_EQ(std::string(other->relative[0]), "b.txt");
  // The pointers from project_paths are borrowed; the one reference to give back here is the
  // window's own.
  app::paths_release(w.paths);
  w.paths = nullptr;
}

TEST(ProjectPaths, AHeldSnapshotStaysReadableWhileTheWindowReplacesIt) {
  Fake_Clock fake;
  fake_now = 1'000'000'000;
  test_support::Temp_Dir tmp;
  // Ten files in each of d0 to d4; i = 7 writes d2/f7.
  for (int i = 0; i < 50; i++) tmp.write("d" + std::to_string(i % 5) + "/f" + std::to_string(i), "");
  project_test::Live_Project live(tmp.path.string());
  ASSERT_TRUE(live.crawl_done());
  app::App_Window w;
  // As a search does: a reference of its own taken on the main thread, the paths read on a worker.
  app::Project_Paths *held = app::paths_retain(app::project_paths(&w, live.p));
  std::atomic<bool> stop{false};
  std::atomic<size_t> bytes{0};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    // The body runs before stop is tested, so at least one full pass is counted.
    do {
      size_t n = 0;
      for (std::string_view a : held->absolute) n += a.size();
      for (std::string_view r : held->relative) n += r.size();
      // Stored before reads goes up, so bytes is already set once the main thread sees a first
      // read.
      bytes.store(n);
      reads++;
    } while (!stop.load());
  });
  // The replacements start while the reader reads.
  while (reads.load() == 0) std::this_thread::yield();
  for (int i = 0; i < 200; i++) {
    // A new generation alone would keep the snapshot until the interval passes, so each round
    // moves both. The held snapshot stays allocated, so no replacement can reuse its address.
    live.p->index_gen++;
    fake_now += app::PATHS_REBUILD_NS;
    EXPECT_NE(app::project_paths(&w, live.p), held);
  }
  stop = true;
  // Joined before the release below, which may free what the reader walks.
  reader.join();
  EXPECT_GT(bytes.load(), 0u);
  // The window dropped its own reference at the first replacement.
  EXPECT_EQ(held->refs, 1) << "only the reader's reference is left";
  app::paths_release(held);
  app::paths_release(w.paths);
  w.paths = nullptr;
}

}
