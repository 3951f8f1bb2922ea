// The window's copies of the git log: batches per frame, old batches dropped whole, nothing
// copied while the log's sequence stands still.
#include <gtest/gtest.h>

#include "app/git/git_log.h"
#include "git/runner.h"

namespace {

void add_runs(git::Log &log, int n) {
  for (int i = 0; i < n; i++) {
    git::Exec exec;
    exec.args = {"status"};
    git::Exec_Result r;
    r.exit_code = 0;
    git::log_add(log, exec, r, 0);
  }
}

TEST(Git_Log_Update, BatchesKeepAtLeastTheLast500) {
  app::App_Window w;
  w.git_runner = git::runner_create();
  git::Log &log = w.git_runner->log;
  // Frames that bring 200, 250, 150 runs: the ring holds 101..600, the window all of them.
  for (int n : {200, 250, 150}) {
    add_runs(log, n);
    app::git_log_update(&w);
  }
  EXPECT_EQ(w.git_log.last_id, 600);
  EXPECT_TRUE(w.git_log.scroll);
  // Dropping the first batch would leave only 400.
  ASSERT_EQ(w.git_log.batches.size(), 3u);
  EXPECT_EQ(w.git_log.total, 600);
  EXPECT_EQ(w.git_log.batches.front().front().id, 1);
  add_runs(log, 600);  // more than the ring holds between two frames: what it still has
  app::git_log_update(&w);
  ASSERT_EQ(w.git_log.batches.size(), 1u);
  EXPECT_EQ(w.git_log.total, 500);
  EXPECT_EQ(w.git_log.batches.front().front().id, 701);
  EXPECT_EQ(w.git_log.batches.back().back().id, 1200);

  // Nothing moved: the frame copies nothing.
  const git::Log_Entry *first = &w.git_log.batches.front().front();
  w.git_log.scroll = false;
  app::git_log_update(&w);
  EXPECT_EQ(&w.git_log.batches.front().front(), first);
  EXPECT_FALSE(w.git_log.scroll);
  git::runner_destroy(w.git_runner);
}

TEST(Git_Log_Update, WindowWithoutRunner) {
  app::App_Window w;
  app::git_log_update(&w);
  EXPECT_EQ(w.git_log.total, 0);
}

}
