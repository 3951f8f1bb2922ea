// The listing job of an archive view: entries streaming into the tree, the user's stop, and the
// hand-over without waiting when the view lets go while the worker is busy.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>

#include "app/viewers/archive_tree.h"
#include "app/viewers/archive_view.h"
#include "archive/archive_fixtures.h"
#include "platform/temp.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace {

// How many of the process's descriptors are open on `path`: a job's reader holds one until its
// worker frees the job.
int open_count(const std::string &path) {
  int n = 0;
  DIR *d = opendir("/proc/self/fd");
  if (!d)
    return -1;
  while (dirent *e = readdir(d)) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
    if (len > 0 && std::string(target, size_t(len)) == path)
      n++;
  }
  closedir(d);
  return n;
}

struct View {
  app::Archive_View view;
  explicit View(const std::string &path) {
    view.path = path;
    app::archive_load(view);
  }
  ~View() {
    app::arc_list_abandon(view);
    app::arc_tree_destroy(view.tree);
  }
  void poll() {
    app::archive_poll(nullptr, view);
    app::arc_rebuild(view);
    platform::free_temp();
  }
  bool done() {
    poll();
    return view.listing_done;
  }
};

TEST(Arc_Listing, StreamsAFixtureIntoTheTree) {
  test_support::Temp_Dir dir;
  archive_test::make_tree(dir / "src");
  ASSERT_TRUE(
      archive_test::make({"bsdtar", "-czf", dir / "x.tar.gz", "hello.txt", "dir", "empty", "link"}, dir / "src"));
  View v(dir / "x.tar.gz");
  ASSERT_TRUE(test_support::eventually([&] { return v.done(); }));
  EXPECT_EQ(v.view.format, archive::Format::Tar);
  EXPECT_EQ(v.view.compression, archive::Filter::Gzip);
  EXPECT_EQ(v.view.error, "");
  EXPECT_GT(v.view.disk_size, 0);
  // hello.txt, link, dir/space name.txt, dir/sub/data.bin, dir/ünïcödé.md; dir, dir/sub, empty.
  EXPECT_EQ(v.view.tree.files, 5);
  EXPECT_EQ(v.view.tree.folders, 3);
  EXPECT_EQ(v.view.tree.nodes[0].size, 6 + 9 + 1000 + 8);
  EXPECT_EQ(v.view.taken, int64_t(archive_test::bsdtar_list(dir / "x.tar.gz").size()));
  EXPECT_EQ(v.view.rows.size(), 4u);  // dir, empty, hello.txt, link
  EXPECT_FALSE(v.view.rows_dirty);
}

TEST(Arc_Listing, FailureTextReachesTheView) {
  test_support::Temp_Dir dir;
  View v(dir.write("text.zip", "not an archive"));
  ASSERT_TRUE(test_support::eventually([&] { return v.done(); }));
  EXPECT_NE(v.view.error, "");
  EXPECT_EQ(v.view.taken, 0);
  EXPECT_EQ(v.view.format, archive::Format::Other);
}

TEST(Arc_Listing, StopKeepsExactlyWhatWasAppended) {
  test_support::Temp_Dir dir;
  const std::string path = dir.write("many.tar.gz", archive_test::gzip(archive_test::many_files_tar(100000), 1));
  View v(path);
  archive::Listing &listing = v.view.list_job->listing;
  // The stop is given while the listing's lock is held, so that the worker, which appends under
  // it, can add at most the entry in its hands before it sees the stop.
  int64_t at_stop = -1;
  ASSERT_TRUE(test_support::eventually([&] {
    std::lock_guard<std::mutex> hold(listing.lock);
    if (listing.entries.size() >= 5000) {
      at_stop = listing.entries.size();
      app::arc_list_stop(v.view);
    }
    return at_stop >= 0;
  }));
  ASSERT_TRUE(test_support::eventually([&] { return v.done(); }));
  EXPECT_TRUE(v.view.stopped);
  EXPECT_EQ(v.view.error, "");
  EXPECT_FALSE(listing.complete);
  EXPECT_EQ(v.view.taken, listing.entries.size());
  EXPECT_GE(v.view.taken, at_stop);
  EXPECT_LE(v.view.taken, at_stop + 1);
  ASSERT_LT(at_stop, 100000) << "the worker read everything before the test looked";
  // Every entry appended before the worker saw the stop, in order, none after a gap.
  for (int64_t n = 0; n < v.view.taken; n++)
    ASSERT_EQ(listing.entries[n].path, "d" + std::to_string(n / 100) + "/f" + std::to_string(n));
  EXPECT_EQ(v.view.tree.files, v.view.taken);
}

TEST(Arc_Listing, ClosingDuringALongReadLeavesTheJobToItsWorker) {
  test_support::Temp_Dir dir;
  const std::string path = dir / "zeros.tar.gz";
  archive_test::write_zeros_tar_gz(path, int64_t(4) << 30);
  {
    View v(path);
    // The first header is in: the worker is now inflating four GiB to reach the next one.
    ASSERT_TRUE(test_support::eventually([&] {
      v.poll();
      return v.view.taken >= 1;
    }));
    app::Arc_List_Job *job = v.view.list_job;
    ASSERT_EQ(job->state.load(), 0) << "the worker finished four GiB before the test looked";
    app::arc_list_abandon(v.view);
    EXPECT_EQ(v.view.list_job, nullptr);
  }
  // The worker stops within a block of the cancel, frees the job and closes the file.
  EXPECT_TRUE(test_support::eventually([&] { return open_count(path) == 0; }));
}

TEST(Arc_Listing, FourGibEntryCanBeStopped) {
  test_support::Temp_Dir dir;
  const std::string path = dir / "zeros.tar.gz";
  archive_test::write_zeros_tar_gz(path, int64_t(4) << 30);
  View v(path);
  ASSERT_TRUE(test_support::eventually([&] {
    v.poll();
    return v.view.taken >= 1;
  }));
  app::arc_list_stop(v.view);
  ASSERT_TRUE(test_support::eventually([&] { return v.done(); }));
  EXPECT_EQ(v.view.error, "");
  EXPECT_EQ(v.view.tree.files, 1);
  EXPECT_EQ(v.view.tree.nodes[0].size, int64_t(4) << 30);
}

TEST(Arc_Listing, StartsAndAbandonsInALoop) {
  test_support::Temp_Dir dir;
  const std::string small = dir.write("small.tar", archive_test::many_files_tar(300));
  const std::string big = dir.write("big.tar.gz", archive_test::gzip(archive_test::many_files_tar(20000), 1));
  std::mt19937 random(7);
  app::Archive_View view;
  for (int round = 0; round < 60; round++) {
    view.path = round % 3 ? small : big;
    app::archive_load(view);  // lets go of the last one, running or not
    for (int polls = int(random() % 4); polls > 0; polls--) {
      app::archive_poll(nullptr, view);
      app::arc_rebuild(view);
      platform::free_temp();
      if (random() % 2)
        std::this_thread::yield();
    }
    if (round % 7 == 0) {
      ASSERT_TRUE(test_support::eventually([&] {
        app::archive_poll(nullptr, view);
        platform::free_temp();
        return view.listing_done;
      }));
    }
  }
  app::arc_list_abandon(view);
  app::arc_tree_destroy(view.tree);
  EXPECT_TRUE(test_support::eventually([&] { return open_count(small) == 0 && open_count(big) == 0; }));
}

}

namespace {

// A finished listing of 60,000 entries taken over as many frames as the poll needs: the view is
// done only once every entry is in the tree, and the tree is the same as for a listing read whole.
TEST(Arc_Listing, ABacklogIsTakenOverFramesBeforeTheListingIsDone) {
  test_support::Temp_Dir dir;
  const int count = 60000;
  const std::string path = dir.write("backlog.tar", archive_test::many_files_tar(count));
  View v(path);
  // Nothing is taken while the worker reads: the whole listing waits for the first poll.
  ASSERT_TRUE(test_support::eventually([&] { return v.view.list_job->state.load(std::memory_order_acquire) == 1; }));
  const int64_t listed = int64_t(v.view.list_job->listing.entries.size());
  ASSERT_EQ(listed, count);
  int polls = 0;
  while (!v.view.listing_done && polls < 1'000'000) {
    const int64_t before = v.view.taken;
    v.poll();
    polls++;
    // Every poll before the end takes something, and the end comes only with the last entry.
    EXPECT_GT(v.view.taken, before);
    if (v.view.listing_done) {
      EXPECT_EQ(v.view.taken, listed);
    }
  }
  ASSERT_TRUE(v.view.listing_done);
  EXPECT_EQ(v.view.tree.files, count);
  EXPECT_EQ(v.view.tree.folders, count / 100);
  EXPECT_EQ(v.view.error, "");
  EXPECT_FALSE(v.view.rows_dirty);
  // The folders d0 ... d599, rebuilt at once when the listing ended.
  EXPECT_EQ(v.view.rows.size(), size_t(count / 100));
}

}
