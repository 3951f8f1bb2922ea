// When statuses run: requests restart a young status and queue one run behind an old one, cancelled
// jobs are freed once they end and never waited for in a frame, and the repository's watchers turn
// changes made from a shell into status runs. A fake git that blocks on a FIFO holds a status open
// for as long as a test needs, and a test sets a job's start stamp instead of waiting for time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>

#include "../support/eventually.h"
#include "git/refresh.h"
#include "git_fixture.h"

namespace {

using git_fixture::Home;
namespace fs = std::filesystem;

std::vector<pid_t> read_pids(const std::string &file) {
  std::vector<pid_t> pids;
  for (const std::string &line : git_fixture::split(test_support::read_all(file), '\n'))
    pids.push_back(pid_t(std::stol(line)));
  return pids;
}

bool gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

struct Refresh_Fixture : testing::Test {
  Home home;
  std::string fifo = home.dir / "go", pids = home.dir / "pids";
  git::Runner *runner = git::runner_create();
  git::Repo repo;
  git::Refresh *refresh = nullptr;
  std::vector<git::Status *> arrived;

  Refresh_Fixture() {
    mkfifo(fifo.c_str(), 0600);
    // Each status notes its pid, waits for a line on the FIFO, then prints an unborn branch.
    std::string script = home.dir.write("fake-git", "#!/bin/sh\necho $$ >> '" + pids + "'\nread line < '" + fifo +
                                                        "'\nprintf '# branch.oid (initial)\\0# branch.head main\\0'\n");
    chmod(script.c_str(), 0755);
    runner->program = script;
    repo.runner = runner;
    repo.root = home.dir.path.string();
    repo.git_dir = repo.common_dir = repo.root + "/.git";
    refresh = git::refresh_create(&repo, nullptr, nullptr);
  }
  ~Refresh_Fixture() override {
    git::refresh_destroy(refresh);
    for (git::Status *s : arrived) git::status_destroy(s);
    git::runner_destroy(runner);
  }
  size_t spawned() { return fs::exists(pids) ? read_pids(pids).size() : 0; }
  // Lets one waiting status go on.
  void release() {
    int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "go\n", 3), 3);
    close(fd);
  }
  // One frame's collection.
  void frame() {
    if (git::Status *s = git::refresh_collect(refresh, false))
      arrived.push_back(s);
  }
};

TEST_F(Refresh_Fixture, RequestsInARowRestartTheYoungStatus) {
  std::vector<git::Job *> started;
  for (size_t i = 1; i <= 3; i++) {
    git::refresh_request(refresh);
    started.push_back(refresh->job);
    ASSERT_TRUE(test_support::eventually([&] { return spawned() == i; }));
    refresh->job->started = git::monotonic_ns();  // young, however slow the machine
  }
  EXPECT_NE(started[0], started[1]);
  EXPECT_NE(started[1], started[2]);
  EXPECT_EQ(refresh->job, started[2]);
  EXPECT_EQ(refresh->cancelled.size(), 2u);
  EXPECT_FALSE(refresh->pending);
  std::vector<pid_t> pid = read_pids(pids);
  // The first two children were killed (nobody wrote to the FIFO yet) and their jobs are freed.
  ASSERT_TRUE(test_support::eventually([&] {
    frame();
    return refresh->cancelled.empty();
  }));
  EXPECT_TRUE(gone(pid[0]) && gone(pid[1]));
  EXPECT_FALSE(gone(pid[2]));
  EXPECT_TRUE(arrived.empty()) << "a cancelled status is freed unseen";
  release();
  ASSERT_TRUE(test_support::eventually([&] {
    frame();
    return !arrived.empty();
  }));
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived[0]->failed_state, git::Job_State::Ok);
  EXPECT_EQ(arrived[0]->head, "main");
  EXPECT_TRUE(arrived[0]->initial);
  EXPECT_EQ(refresh->job, nullptr) << "nothing pending, nothing started";
  EXPECT_EQ(spawned(), 3u);
}

TEST_F(Refresh_Fixture, ARequestToAnOldStatusQueuesOneMoreRun) {
  git::refresh_request(refresh);
  git::Job *first = refresh->job;
  ASSERT_TRUE(test_support::eventually([&] { return spawned() == 1; }));
  first->started = git::monotonic_ns() - 600'000'000;
  git::refresh_request(refresh);
  git::refresh_request(refresh);
  EXPECT_EQ(refresh->job, first) << "the old status is let finish";
  EXPECT_TRUE(refresh->pending);
  EXPECT_TRUE(refresh->cancelled.empty());
  release();
  ASSERT_TRUE(test_support::eventually([&] { return first->done.load(); }));
  frame();
  ASSERT_EQ(arrived.size(), 1u);
  ASSERT_NE(refresh->job, nullptr) << "the pending run starts in the frame that collects";
  EXPECT_FALSE(refresh->pending);
  // A request while the new status is done but not collected only queues another.
  ASSERT_TRUE(test_support::eventually([&] { return spawned() == 2; }));
  release();
  ASSERT_TRUE(test_support::eventually([&] { return refresh->job->done.load(); }));
  git::refresh_request(refresh);
  EXPECT_TRUE(refresh->pending);
  frame();
  EXPECT_EQ(arrived.size(), 2u);
  ASSERT_TRUE(test_support::eventually([&] { return spawned() == 3; }));
  release();
  ASSERT_TRUE(test_support::eventually([&] {
    frame();
    return arrived.size() == 3;
  }));
  EXPECT_EQ(refresh->job, nullptr);
}

// A cancelled job whose thread cannot finish yet (the test holds the log, where each run ends)
// stays on the list while frames go on; it is freed by the first frame after it ended.
TEST_F(Refresh_Fixture, CancelledJobsAreNeverWaitedForInAFrame) {
  git::refresh_request(refresh);
  git::Job *first = refresh->job;
  ASSERT_TRUE(test_support::eventually([&] { return spawned() == 1; }));
  first->started = git::monotonic_ns();
  {
    std::lock_guard hold(runner->log.mutex);
    git::refresh_request(refresh);
    ASSERT_EQ(refresh->cancelled.size(), 1u);
    pid_t killed = read_pids(pids)[0];
    ASSERT_TRUE(test_support::eventually([&] { return gone(killed); }));
    for (int i = 0; i < 3; i++) frame();  // would hang here if a frame joined the job
    EXPECT_EQ(refresh->cancelled.size(), 1u);
    EXPECT_FALSE(first->done.load());
  }
  ASSERT_TRUE(test_support::eventually([&] {
    frame();
    return refresh->cancelled.empty();
  }));
  ASSERT_TRUE(test_support::eventually([&] { return spawned() == 2; }));
  release();
  ASSERT_TRUE(test_support::eventually([&] {
    frame();
    return arrived.size() == 1;
  }));
}

// Real git: a change made from a shell sets a watcher's flag, and the frame's collection runs a
// status that shows it.
struct Watch_Case {
  const char *what;
  const char *shell;  // run in the work tree
  std::function<bool(const git::Status &)> shows;
};

TEST(Refresh_Watch, ChangesFromAShellLeadToAStatusRun) {
  Home home;
  std::string main_tree = home.repo("main");
  ASSERT_EQ(Home::sh(main_tree, "mkdir -p a/b && git worktree add -q ../linked -b side"), 0);
  std::string linked = fs::canonical(home.dir.path).string() + "/linked";
  git::Runner *runner = git::runner_create();
  std::string first_oid = Home::out(main_tree, "git rev-parse HEAD");
  first_oid.pop_back();
  const std::pair<const char *, Watch_Case> cases[] = {
      {"main",
       {"a file written two folders down", "echo x > a/b/new.txt",
        [](const git::Status &s) { return !s.entries.empty() && s.entries[0].path == "a/b/new.txt"; }}},
      {"main",
       {"a commit from a shell (index, refs)", "git add -A && git commit -qm two",
        [](const git::Status &s) { return s.entries.empty(); }}},
      {"main",
       {"a checkout from a shell (HEAD)", "git checkout -q -b topic",
        [](const git::Status &s) { return s.head == "topic"; }}},
      {"linked",
       {"the linked tree's branch moved in the shared git folder", "git -C ../main update-ref refs/heads/side topic",
        [&](const git::Status &s) { return !s.oid.empty() && s.oid != first_oid; }}},
  };
  for (const auto &[tree, c] : cases) {
    git::Repo *repo = git::repo_open(std::string(tree) == "main" ? main_tree : linked, runner);
    ASSERT_TRUE(repo) << c.what;
    git::Repo_Watchers watchers = git::repo_watch(*repo, platform::Watch_Notify([](void *) {}), nullptr);
    ASSERT_TRUE(watchers.root) << c.what;
    EXPECT_EQ(watchers.common != nullptr, std::string(tree) == "linked") << c.what;
    git::Refresh *refresh = git::refresh_create(repo, nullptr, nullptr);
    ASSERT_EQ(Home::sh(repo->root, c.shell), 0) << c.what;
    bool shown = test_support::eventually([&] {
      git::Status *s = git::refresh_collect(refresh, git::repo_watch_take(watchers));
      bool yes = s && c.shows(*s);
      git::status_destroy(s);
      return yes;
    });
    EXPECT_TRUE(shown) << c.what;
    git::refresh_destroy(refresh);
    git::repo_unwatch(watchers);
    git::repo_destroy(repo);
  }
  git::runner_destroy(runner);
}

}
