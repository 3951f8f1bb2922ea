// Jobs around real git: outcomes, cancelling, destroying a job whose git hangs, and a thread
// that cannot be made.
#include <gtest/gtest.h>
#include <signal.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "../support/eventually.h"
#include "git/job.h"
#include "git_fixture.h"

namespace {

using git_fixture::Home;

struct Job_Fixture : testing::Test {
  Home home;
  git::Runner *runner = git::runner_create();
  ~Job_Fixture() override { git::runner_destroy(runner); }

  // Runs `body` on a job in `root` and waits for it.
  git::Job *run(const std::string &root, git::Job_Body body, git::Job_Params params = {}) {
    git::Job *job = git::job_start(runner, root, root + "/.git", body, std::move(params), nullptr, nullptr);
    EXPECT_TRUE(test_support::eventually([&] { return job->done.load(); }));
    return job;
  }
};

void run_args(git::Job *job) {
  if (git::job_run(job, job->params.args, job->params.input, job->params.progress).ok)
    job->state = git::Job_State::Ok;
}

struct Outcome_Case {
  const char *what;
  std::vector<std::string> args;
  bool hide_git;  // PATH without git
  git::Job_State state;
  const char *error;  // the error text starts with it
};

TEST_F(Job_Fixture, Outcomes) {
  std::string repo = home.repo("r");
  const Outcome_Case cases[] = {
      {"success", {"rev-parse", "--abbrev-ref", "HEAD"}, false, git::Job_State::Ok, ""},
      {"git missing from PATH",
       {"status"},
       true,
       git::Job_State::Not_Started,
       "could not start git: No such file or directory"},
      {"an unknown subcommand",
       {"frobnicate"},
       false,
       git::Job_State::Failed,
       "git: 'frobnicate' is not a git command."},
      {"a silent exit 1 that counts",
       {"-P", "config", "--get", "no.such"},
       false,
       git::Job_State::Failed,
       "git config exited with code 1"},
  };
  for (const Outcome_Case &c : cases) {
    std::string saved = getenv("PATH");
    if (c.hide_git)
      setenv("PATH", (home.dir / "nowhere").c_str(), 1);
    git::Job_Params params;
    params.args = c.args;
    git::Job *job = run(repo, run_args, params);
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(job->state, c.state) << c.what << ": " << job->error;
    EXPECT_TRUE(job->error.starts_with(c.error)) << c.what << ": " << job->error;
    git::job_destroy(job);
  }
  // Every run was logged, the one that could not start too.
  std::vector<git::Log_Entry> entries = git::log_entries(runner->log, 0);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].output, "main\n");
  EXPECT_EQ(entries[0].exit_code, 0);
  EXPECT_EQ(entries[1].error, "could not start git: No such file or directory");
  EXPECT_EQ(entries[1].exit_code, -1);
  EXPECT_EQ(entries[3].command, "git -P config --get no.such");
  EXPECT_EQ(entries[3].folder, repo);
}

TEST_F(Job_Fixture, CancelledBeforeTheFirstRunStartsNothing) {
  std::string marker = home.dir / "ran";
  std::string bin = home.dir.write("bin/git", "#!/bin/sh\ntouch '" + marker + "'\n");
  chmod(bin.c_str(), 0755);
  home.set("PATH", (home.dir / "bin") + ":" + getenv("PATH"));
  std::atomic<bool> go{false};
  static std::atomic<bool> *gate;
  gate = &go;
  git::Job_Params params;
  params.args = {"status"};
  git::Job *job = git::job_start(
      runner, home.dir.path.string(), "",
      [](git::Job *j) {
        while (!gate->load()) std::this_thread::yield();
        run_args(j);
        run_args(j);  // every later run of a cancelled body is cancelled too
      },
      params, nullptr, nullptr);
  git::cancel(job->control);
  go = true;
  ASSERT_TRUE(test_support::eventually([&] { return job->done.load(); }));
  EXPECT_EQ(job->state, git::Job_State::Cancelled);
  EXPECT_EQ(job->error, "cancelled");
  EXPECT_FALSE(std::filesystem::exists(marker));
  std::vector<git::Log_Entry> entries = git::log_entries(runner->log, 0);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].cancelled);
  git::job_destroy(job);
}

// A fetch through an ssh command that never answers: destroying the job kills git's whole group
// and returns without waiting for the command.
TEST_F(Job_Fixture, DestroyingAHangingFetch) {
  // Orphans of the killed group come to this process, which reaps them.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::string repo = home.repo("r");
  std::string pid_file = home.dir / "ssh.pid";
  std::string ssh = home.dir.write("ssh", "#!/bin/sh\necho $$ > '" + pid_file + ".tmp'\nmv '" + pid_file + ".tmp' '" +
                                              pid_file + "'\nexec sleep 30\n");
  chmod(ssh.c_str(), 0755);
  git::Job_Params params;
  params.args = {"-c", "core.sshCommand=" + ssh, "fetch", "ssh://example.invalid/r.git"};
  params.progress = true;
  git::Job *job = git::job_start(runner, repo, repo + "/.git", run_args, params, nullptr, nullptr);
  ASSERT_TRUE(test_support::eventually([&] { return std::filesystem::exists(pid_file); }));
  pid_t ssh_pid = std::stoi(test_support::read_all(pid_file));
  pid_t group = getpgid(ssh_pid);
  EXPECT_GT(group, 0);
  EXPECT_NE(group, getpgrp());
  int64_t t0 = git::monotonic_ns();
  git::job_destroy(job);
  EXPECT_LT(git::monotonic_ns() - t0, int64_t(10) * 1000000000);  // far below the command's 30 s
  EXPECT_TRUE(test_support::eventually([&] {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {}
    return kill(-group, 0) != 0 && errno == ESRCH;
  }));
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// A job whose thread cannot be made still ends, with its callback called, so that no window's
// slot for it stays taken.
TEST_F(Job_Fixture, ThreadThatCannotBeMade) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizers reserve address space beyond any small limit";
#endif
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Room for the job but not for a thread's stack.
    std::string status = test_support::read_all("/proc/self/status");
    size_t at = status.find("VmSize:");
    long kb = std::stol(status.substr(at + 7));
    rlimit limit{rlim_t(kb + 256) * 1024, rlim_t(kb + 256) * 1024};
    setrlimit(RLIMIT_AS, &limit);
    // The C library keeps the stacks of threads that ended for the next ones, and a thread made on
    // one needs no new memory: the earlier cases of this process leave some. Threads that wait
    // for the child's end take every one of them first.
    static int hold[2];
    if (pipe(hold) != 0)
      _exit(2);
    for (int taken = 0; taken < 64; taken++) {
      pthread_t holder;
      if (pthread_create(
              &holder, nullptr,
              [](void *) -> void * {
                char c;
                (void)!read(hold[0], &c, 1);
                return nullptr;
              },
              nullptr) != 0)
        break;
    }
    static int called = 0;
    git::Job *job = git::job_start(
        runner, "/", "", run_args, {}, [](void *) { called++; }, nullptr);
    bool right = job->done.load() && called == 1 && job->state == git::Job_State::Not_Started &&
                 job->error.starts_with("could not start git: ");
    if (!right)
      fprintf(stderr, "done %d called %d state %d error %s\n", int(job->done.load()), called, int(job->state),
              job->error.c_str());
    _exit(right ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(Job_Fixture, ProgressOfARealClone) {
  std::string repo = home.repo("r");
  std::string url = home.bare_remote(repo, "remote.git");
  static std::atomic<int> wakes;
  wakes = 0;
  git::Job_Params params;
  params.args = {"clone", "--progress", "--no-local", url, home.dir / "copy"};
  params.progress = true;
  git::Job *job = git::job_start(
      runner, home.dir.path.string(), "", run_args, params, [](void *) { wakes++; }, nullptr);
  ASSERT_TRUE(test_support::eventually([&] { return job->done.load(); }));
  EXPECT_EQ(job->state, git::Job_State::Ok) << job->error;
  git::Job_Progress p = git::job_progress(job);
  EXPECT_FALSE(p.phase.empty());
  EXPECT_GE(wakes.load(), 2);  // progress, then done
  git::job_destroy(job);
}

TEST(Spawn_Detached, RemovesTheFolderAndNothingElse) {
  test_support::Temp_Dir dir;
  std::string name = "-rf 'it''s' \"q\" $(touch pwned) `touch pwned2` ; touch pwned3 *";
  std::string victim = dir.write(name + "/inner/file", "x");
  std::string keep = dir.write("keep/file", "y");
  dir.write("-rf/file", "z");
  git::spawn_detached(dir / name);
  EXPECT_TRUE(test_support::eventually([&] { return !std::filesystem::exists(dir / name); }));
  EXPECT_TRUE(std::filesystem::exists(keep));
  EXPECT_TRUE(std::filesystem::exists(dir / "-rf/file"));
  for (const char *p : {"pwned", "pwned2", "pwned3"}) {
    EXPECT_FALSE(std::filesystem::exists(dir / p));
    EXPECT_FALSE(std::filesystem::exists(p));
  }
}

}
