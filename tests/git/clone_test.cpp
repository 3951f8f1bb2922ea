// The clone job on real repositories over file://: into a new folder and over an empty one, a
// failing clone leaving nothing behind, a rename failure saying where the clone lies, and a URL's
// password kept out of the error text and the log.
#include "git/clone.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "git/log.h"
#include "job_fixture.h"

namespace {

namespace fs = std::filesystem;

struct Clone : git_fixture::Job_Test {
  std::string parent = home.dir / "clones";
  Clone() { fs::create_directories(parent); }
  git::Job *clone(const std::string &url, const std::string &destination) {
    return wait(git::clone_repo(runner, url, destination, nullptr, nullptr));
  }
  // Staging folders still in the parent.
  int staging_left() {
    int n = 0;
    for (const fs::directory_entry &e : fs::directory_iterator(parent))
      n += e.path().filename().string().starts_with(".orvex-cloning-");
    return n;
  }
};

TEST_F(Clone, IntoANewFolderAndOverAnEmptyOne) {
  const std::string url = home.bare_remote(home.repo("source"), "source.git");
  for (bool empty_folder_first : {false, true}) {
    const std::string destination = parent + (empty_folder_first ? "/into-empty" : "/fresh");
    if (empty_folder_first)
      fs::create_directory(destination);
    git::Job *job = clone(url, destination);
    EXPECT_EQ(job->state, git::Job_State::Ok) << job->error;
    EXPECT_EQ(git::clone_destination(job), destination);
    // git's progress reached the job (the last phase it reported stays).
    EXPECT_FALSE(git::job_progress(job).phase.empty());
    git::job_destroy(job);
    EXPECT_TRUE(fs::exists(destination + "/.git")) << destination;
    EXPECT_EQ(git_fixture::Home::out(destination, "cat file.txt"), "one\n");
    EXPECT_EQ(staging_left(), 0);
  }
}

TEST_F(Clone, AFailingCloneLeavesNeitherTheDestinationNorTheStagingFolder) {
  const std::string destination = parent + "/missing";
  git::Job *job = clone("file://" + (home.dir / "no-such-repo.git"), destination);
  EXPECT_EQ(job->state, git::Job_State::Failed);
  EXPECT_NE(job->error.find("does not appear to be a git repository"), std::string::npos) << job->error;
  git::job_destroy(job);
  EXPECT_FALSE(fs::exists(destination));
  EXPECT_TRUE(test_support::eventually([&] { return staging_left() == 0; }));
}

TEST_F(Clone, ARenameFailureSaysWhereTheFinishedCloneLies) {
  const std::string url = home.bare_remote(home.repo("source"), "source.git");
  const std::string destination = parent + "/taken";
  fs::create_directory(destination);
  home.dir.write("clones/taken/keep.txt", "mine\n");
  git::Job *job = clone(url, destination);
  EXPECT_EQ(job->state, git::Job_State::Failed);
  const std::string prefix = "could not move the clone to " + destination + " (";
  ASSERT_TRUE(job->error.starts_with(prefix)) << job->error;
  const size_t in = job->error.find("); it is in ");
  ASSERT_NE(in, std::string::npos) << job->error;
  const std::string staging = job->error.substr(in + 12);
  git::job_destroy(job);
  EXPECT_TRUE(fs::exists(staging + "/.git")) << staging;
  EXPECT_EQ(git_fixture::Home::out(destination, "cat keep.txt"), "mine\n");
}

TEST_F(Clone, APasswordInTheURLAppearsInNeitherTheErrorNorTheLog) {
  // Nothing listens on port 1: git fails at once without asking for anything.
  home.set("GIT_TERMINAL_PROMPT", "0");
  git::Job *job = clone("https://someone:hunter2secret@127.0.0.1:1/team/repo.git", parent + "/repo");
  EXPECT_NE(job->state, git::Job_State::Ok);
  EXPECT_FALSE(job->error.empty());
  EXPECT_EQ(job->error.find("hunter2secret"), std::string::npos) << job->error;
  git::job_destroy(job);
  for (const git::Log_Entry &e : git::log_entries(runner->log, 0)) {
    EXPECT_EQ(e.command.find("hunter2secret"), std::string::npos) << e.command;
    EXPECT_EQ(e.output.find("hunter2secret"), std::string::npos) << e.output;
    EXPECT_EQ(e.error.find("hunter2secret"), std::string::npos) << e.error;
  }
  EXPECT_TRUE(test_support::eventually([&] { return staging_left() == 0; }));
}

}
