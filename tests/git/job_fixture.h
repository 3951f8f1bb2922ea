// The fixture of tests that run jobs on real repositories: the fixture HOME, a runner, the
// repositories opened (freed at the end) and a wait for a job's end.
#pragma once
#include <gtest/gtest.h>

#include "../support/eventually.h"
#include "git/job.h"
#include "git/repo.h"
#include "git_fixture.h"

namespace git_fixture {

struct Job_Test : testing::Test {
  Home home;
  git::Runner *runner = git::runner_create();
  std::vector<git::Repo *> repos;
  ~Job_Test() override {
    for (git::Repo *r : repos) git::repo_destroy(r);
    git::runner_destroy(runner);
  }
  git::Repo *open(const std::string &folder) {
    repos.push_back(git::repo_open(folder, runner));
    EXPECT_TRUE(repos.back()) << folder;
    return repos.back();
  }
  // Waits for the job's end; the caller destroys it.
  git::Job *wait(git::Job *job) {
    EXPECT_TRUE(test_support::eventually([&] { return job->done.load(); }));
    return job;
  }
};

}
