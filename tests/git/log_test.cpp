#include <gtest/gtest.h>

#include <thread>

#include "git/job.h"
#include "git/log.h"
#include "git/runner.h"
#include "git_fixture.h"

namespace {

void add_run(git::Log &log, std::vector<std::string> args, std::string out = "", std::string err = "") {
  git::Exec exec;
  exec.args = std::move(args);
  exec.folder = "/repo";
  git::Exec_Result r;
  r.exit_code = 0;
  r.out = std::move(out);
  r.err = std::move(err);
  git::log_add(log, exec, r, 0);
}

TEST(Log, RingKeepsTheLast500) {
  git::Log log;
  for (int i = 1; i <= 600; i++) add_run(log, {"rev-parse", std::to_string(i)});
  EXPECT_EQ(log.sequence.load(), 600);
  std::vector<git::Log_Entry> all = git::log_entries(log, 0);
  ASSERT_EQ(all.size(), 500u);
  EXPECT_EQ(all.front().id, 101);
  EXPECT_EQ(all.back().id, 600);
  EXPECT_EQ(all.front().command, "git rev-parse 101");
  for (size_t i = 1; i < all.size(); i++) EXPECT_EQ(all[i].id, all[i - 1].id + 1);
  std::vector<git::Log_Entry> newer = git::log_entries(log, 595);
  ASSERT_EQ(newer.size(), 5u);
  EXPECT_EQ(newer.front().id, 596);
  EXPECT_EQ(log.entries.capacity(), git::LOG_CAPACITY);  // made once
}

TEST(Log, TextsOfAnEntry) {
  git::Log log;
  std::string out(20000, 'o'), err(20000, 'e');
  out[0] = 'A';
  err.back() = 'Z';
  add_run(log, {"status", "-z", "my file", "it's", ""}, std::string("a\0b\0", 4) + out, err);
  add_run(log, {"x"}, std::string("one\0two\0", 8), "Receiving: 1%\rReceiving: 100%, done.\n");
  std::vector<git::Log_Entry> e = git::log_entries(log, 0);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].command, "git status -z 'my file' 'it'\\''s' ''");
  EXPECT_EQ(e[0].output.size(), git::LOG_TEXT_MAX);
  EXPECT_TRUE(e[0].output.starts_with("a\nb\nA"));
  EXPECT_EQ(e[0].error.size(), git::LOG_TEXT_MAX);
  EXPECT_TRUE(e[0].error.ends_with("Z\n"));
  EXPECT_EQ(e[1].output, "one\ntwo\n");
  EXPECT_EQ(e[1].error, "Receiving: 100%, done.\n");
  EXPECT_EQ(e[1].folder, "/repo");
}

// No user name or password of a URL reaches the log: not through the arguments and not through
// what git prints.
TEST(Log, CredentialsNeverReachTheLog) {
  git_fixture::Home home;
  std::string repo = home.repo("r");
  const std::string url = "https://user:s3cr3t@example.invalid/r.git";
  git_fixture::Home::sh(repo, "git remote add origin '" + url + "'");
  git::Runner *runner = git::runner_create();
  git::Exec get;
  get.args = {"config", "--get", "remote.origin.url"};
  get.folder = repo;
  git::Exec_Result r = git::execute(*runner, get);
  ASSERT_NE(r.out.find("s3cr3t"), std::string::npos);  // git itself prints it
  git::log_add(runner->log, get, r, 0);
  git::Exec ls;
  ls.args = {"ls-remote", url};
  ls.folder = repo;
  git::log_add(runner->log, ls, git::execute(*runner, ls), 0);
  git::Exec verbose;
  verbose.args = {"remote", "-v"};
  verbose.folder = repo;
  git::log_add(runner->log, verbose, git::execute(*runner, verbose), 0);
  std::vector<git::Log_Entry> e = git::log_entries(runner->log, 0);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].output, "https://example.invalid/r.git\n");
  EXPECT_EQ(e[1].command, "git ls-remote https://example.invalid/r.git");
  for (const git::Log_Entry &x : e) {
    for (const std::string *t : {&x.command, &x.folder, &x.output, &x.error})
      EXPECT_EQ(t->find("s3cr3t"), std::string::npos) << *t;
  }
  git::runner_destroy(runner);
}

// Writers on several threads, a reader copying what is new as the window's frame does.
TEST(Log, ThreadsAddWhileTheWindowCopies) {
  git::Log log;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; t++)
    writers.emplace_back([&log, t] {
      for (int i = 0; i < 300; i++) add_run(log, {"w", std::to_string(t), std::to_string(i)}, "out", "err");
    });
  int64_t last = 0, copied = 0;
  while (last < 1200) {
    if (log.sequence.load() == last)
      continue;
    std::vector<git::Log_Entry> e = git::log_entries(log, last);
    for (const git::Log_Entry &x : e) {
      EXPECT_GT(x.id, last);
      last = x.id;
      copied++;
    }
  }
  for (std::thread &w : writers) w.join();
  EXPECT_GE(copied, 500);
  EXPECT_EQ(last, 1200);
}

}
