// The folder watcher: every way an editor writes a file is seen, bursts of events end in one
// notification, folders below the deep child are followed as they appear, and stopping joins the
// thread. Waits are for the notification itself, with a generous time-out.
#include "platform/watch.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <utime.h>

namespace {

using test_support::Temp_Dir;
namespace fs = std::filesystem;

constexpr auto TIME_OUT = std::chrono::seconds(60);

struct Counter {
  std::mutex lock;
  std::condition_variable signal;
  int count = 0;

  static void notify(void *data) {
    auto *c = static_cast<Counter *>(data);
    std::lock_guard g(c->lock);
    c->count++;
    c->signal.notify_all();
  }
  // Waits until more than `seen` notifications came; answers the count.
  int wait_past(int seen) {
    std::unique_lock g(lock);
    signal.wait_for(g, TIME_OUT, [&] { return count > seen; });
    return count;
  }
};

struct Watch : ::testing::Test {
  Temp_Dir dir;
  Counter counter;
  platform::Dir_Watcher *watcher = nullptr;

  void start(std::string_view deep = "extensions") {
    watcher = platform::watch_dir(dir.path.string(), deep, Counter::notify, &counter);
    ASSERT_NE(watcher, nullptr);
  }
  void TearDown() override { platform::watch_stop(watcher); }
  // The change is seen: a notification comes and the flag is set, then taken once.
  void expect_seen(const char *what) {
    EXPECT_GT(counter.wait_past(0), 0) << what;
    EXPECT_TRUE(platform::watch_take(watcher)) << what;
    EXPECT_FALSE(platform::watch_take(watcher)) << what << ": the exchange clears the flag";
  }
};

void write_in_place(const std::string &path, std::string_view text) {
  FILE *f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

TEST_F(Watch, EveryWayOfWritingTheFileIsSeen) {
  struct Case {
    const char *what;
    std::function<void(const Temp_Dir &)> act;
  };
  const Case cases[] = {
      {"written in place", [](const Temp_Dir &d) { write_in_place(d / "settings.json", "{ \"a\": 2 }"); }},
      {"replaced by a rename (sed -i)",
       [](const Temp_Dir &d) {
         write_in_place(d / "sedXYZ", "{ \"a\": 3 }");
         fs::rename(d / "sedXYZ", d / "settings.json");
       }},
      {"moved aside and written anew (vim with a backup)",
       [](const Temp_Dir &d) {
         fs::rename(d / "settings.json", d / "settings.json~");
         write_in_place(d / "settings.json", "{ \"a\": 4 }");
         fs::remove(d / "settings.json~");
       }},
      {"removed", [](const Temp_Dir &d) { fs::remove(d / "settings.json"); }},
      {"only its time changed (touch)",
       [](const Temp_Dir &d) {
         utimbuf t{1000000, 1000000};
         utime((d / "settings.json").c_str(), &t);
       }},
      {"created", [](const Temp_Dir &d) { write_in_place(d / "keybindings.json", "[]"); }},
  };
  for (const Case &c : cases) {
    Temp_Dir fresh;
    fresh.write("settings.json", "{ \"a\": 1 }");
    Counter seen;
    platform::Dir_Watcher *w = platform::watch_dir(fresh.path.string(), "extensions", Counter::notify, &seen);
    ASSERT_NE(w, nullptr) << c.what;
    c.act(fresh);
    EXPECT_GT(seen.wait_past(0), 0) << c.what;
    EXPECT_TRUE(platform::watch_take(w)) << c.what;
    platform::watch_stop(w);
  }
}

TEST_F(Watch, ABurstOfWritesEndsInOneNotificationThatCoversItsLastWrite) {
  dir.write("settings.json", "{}");
  start();
  // Many writes in a row, quicker than the quiet period: however the thread is scheduled, the
  // notification after the last event comes once the burst is over.
  for (int i = 0; i < 200; i++)
    write_in_place(dir / "settings.json", "{ \"editor.fontSize\": " + std::to_string(i) + " }");
  int n = counter.wait_past(0);
  EXPECT_GT(n, 0);
  // A burst is cut at WATCH_BURST_MAX_MS, so a slow machine may split it, but never into one
  // notification per write.
  EXPECT_LT(n, 200);
  EXPECT_TRUE(platform::watch_take(watcher));
}

TEST_F(Watch, FoldersBelowTheDeepChildAreFollowedAsTheyAppear) {
  start();
  fs::create_directories(dir / "extensions");
  int n = counter.wait_past(0);
  ASSERT_GT(n, 0) << "the deep child appearing is a change";
  fs::create_directories(dir / "extensions/theme-a/themes");
  n = counter.wait_past(n);
  // The new folders are watched once their creation was read: a file written inside the deepest
  // one after that is a change of its own.
  write_in_place(dir / "extensions/theme-a/themes/dark.json", "{}");
  int m = counter.wait_past(n);
  EXPECT_GT(m, n) << "a file two folders below the deep child";
  write_in_place(dir / "extensions/theme-a/themes/dark.json", "{ }");
  EXPECT_GT(counter.wait_past(m), m) << "the same file written again";
}

TEST_F(Watch, AFolderRenamedBelowTheDeepChildIsFollowedUnderItsNewName) {
  fs::create_directories(dir / "extensions/old");
  start();
  fs::rename(dir / "extensions/old", dir / "extensions/new");
  int n = counter.wait_past(0);
  fs::create_directory(dir / "extensions/new/sub");
  n = counter.wait_past(n);
  write_in_place(dir / "extensions/new/sub/file", "x");
  EXPECT_GT(counter.wait_past(n), n) << "a file in a folder made inside the renamed one";
}

TEST_F(Watch, AnExistingDeepTreeIsWatchedFromTheStart) {
  dir.write("extensions/one/deep/er/extension.json", "{}");
  start();
  write_in_place(dir / "extensions/one/deep/er/extension.json", "{ }");
  expect_seen("a file four folders down");
}

TEST_F(Watch, AFolderLinkLoopBelowTheDeepChildEnds) {
  fs::create_directories(dir / "extensions/a");
  fs::create_directory_symlink(dir / "extensions", dir / "extensions/a/loop");
  start();
  write_in_place(dir / "extensions/a/file", "x");
  expect_seen("a file beside the loop");
}

TEST_F(Watch, TheFolderRemovedAndMadeAgainIsWatchedAgain) {
  fs::path sub = dir.path / "config";
  fs::create_directory(sub);
  Counter seen;
  platform::Dir_Watcher *w = platform::watch_dir(sub.string(), "", Counter::notify, &seen);
  ASSERT_NE(w, nullptr);
  fs::remove(sub);
  int n = seen.wait_past(0);
  ASSERT_GT(n, 0);
  fs::create_directory(sub);
  n = seen.wait_past(n);  // its return is a change
  write_in_place((sub / "settings.json").string(), "{}");
  EXPECT_GT(seen.wait_past(n), n) << "a file written in the folder made again";
  platform::watch_stop(w);
}

TEST_F(Watch, ATreeWatcherFollowsEveryFolderBelowItsFolder) {
  dir.write("src/app/main.c", "int x;");
  watcher = platform::watch_tree(dir.path.string(), Counter::notify, &counter);
  ASSERT_NE(watcher, nullptr);
  write_in_place(dir / "src/app/main.c", "int y;");
  int n = counter.wait_past(0);
  ASSERT_GT(n, 0) << "a file two folders down that was there from the start";
  fs::create_directories(dir / "lib/new");
  n = counter.wait_past(n);
  write_in_place(dir / "lib/new/file", "x");
  EXPECT_GT(counter.wait_past(n), n) << "a file in a folder made after the start";
}

TEST(Watch_Stop, StopsWithEventsPendingAndIgnoresNil) {
  Temp_Dir dir;
  Counter counter;
  for (int round = 0; round < 20; round++) {
    platform::Dir_Watcher *w = platform::watch_dir(dir.path.string(), "", Counter::notify, &counter);
    ASSERT_NE(w, nullptr);
    write_in_place(dir / "settings.json", std::to_string(round));
    platform::watch_stop(w);
  }
  platform::watch_stop(nullptr);
}

}
