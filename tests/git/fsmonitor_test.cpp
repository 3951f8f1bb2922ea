// A repository's file-system monitor is a program its own configuration names. What the window
// runs by itself (statuses, the graph, a file's history, a commit's load, the branch listing,
// blobs and the diffs made of them) never starts it; what the user asks for (stage, commit) runs
// git as the repository is configured.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "git/blob.h"
#include "git/commit.h"
#include "git/diff_job.h"
#include "git/history.h"
#include "git/ops.h"
#include "git/refresh.h"
#include "git/status.h"
#include "job_fixture.h"

namespace {

using git_fixture::Home;

struct Fsmonitor : git_fixture::Job_Test {
  std::string marker = home.dir / "monitor-ran";
  std::string root = home.repo("r");

  Fsmonitor() {
    std::string monitor = home.dir.write("monitor", "#!/bin/sh\necho \"$*\" >> '" + marker + "'\n");
    chmod(monitor.c_str(), 0755);
    EXPECT_EQ(
        Home::sh(root, "git config core.fsmonitor '" + monitor + "' && echo two > file.txt && echo new > new.txt"), 0);
  }
  bool ran() { return std::filesystem::exists(marker); }
  void finish(git::Job *job) {
    wait(job);
    EXPECT_EQ(job->state, git::Job_State::Ok) << job->error;
    git::job_destroy(job);
  }
};

TEST_F(Fsmonitor, PlainGitStartsIt) {
  // The fixture is sound: git as the repository is configured runs the monitor on a status.
  Home::sh(root, "git status > /dev/null 2>&1");
  EXPECT_TRUE(ran());
}

TEST_F(Fsmonitor, WhatTheWindowRunsByItselfNeverStartsIt) {
  git::Repo *repo = open(root);
  ASSERT_TRUE(repo);

  git::Refresh *refresh = git::refresh_create(repo, nullptr, nullptr);
  for (int round = 0; round < 2; round++) {
    git::refresh_request(refresh);
    git::Status *status = nullptr;
    ASSERT_TRUE(test_support::eventually([&] { return (status = git::refresh_collect(refresh, false)) != nullptr; }));
    EXPECT_EQ(status->failed_state, git::Job_State::Ok) << status->error;
    EXPECT_EQ(status->entries.size(), 2u);  // file.txt changed, new.txt untracked
    git::status_destroy(status);
  }
  git::refresh_destroy(refresh);

  finish(git::history_start(repo, true, {}, 0, nullptr, nullptr));
  finish(git::file_history_start(repo, "file.txt", nullptr, nullptr));
  finish(git::list_branches(repo, nullptr, nullptr));

  git::Blob_Reader *reader = git::blob_reader_create(repo);
  EXPECT_EQ(git::blob_read(reader, ":file.txt").result, git::Blob_Result::Found);
  finish(git::commit_start(repo, "HEAD", reader, nullptr, nullptr));
  git::Diff_Job *diff = git::staged_diff_start(reader, "file.txt", nullptr, nullptr);
  EXPECT_TRUE(test_support::eventually([&] { return diff->done.load(); }));
  git::diff_destroy(diff);
  git::blob_reader_destroy(reader);

  EXPECT_FALSE(ran()) << test_support::read_all(marker);
}

TEST_F(Fsmonitor, WhatTheUserAsksForRunsAsConfigured) {
  git::Repo *repo = open(root);
  ASSERT_TRUE(repo);
  finish(git::stage(repo, {"file.txt"}, nullptr, nullptr));
  EXPECT_TRUE(ran());
  std::filesystem::remove(marker);
  finish(git::commit(repo, "second", false, false, false, nullptr, nullptr));
  EXPECT_TRUE(ran());
}

}
