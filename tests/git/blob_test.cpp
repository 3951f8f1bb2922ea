// The blob reader against real repositories: answers for each kind of spec, when the child is
// restarted and when it is not, a child killed from outside, a git that cannot start or answers
// garbage, eight threads at once, and a 200 MB blob read into the caller's memory.
#include "git/blob.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <thread>

#include "../support/counting_memory.h"
#include "git/runner.h"
#include "reader_fixture.h"

namespace {

using git::Blob_Result;
using git_fixture::Home;

struct Blob_Fixture : git_fixture::Reader_Fixture {
  std::vector<git::Log_Entry> log() { return git::log_entries(runner->log, 0); }
  // What `git cat-file blob SPEC` prints.
  std::string cat_file(const std::string &spec) {
    git::Exec exec;
    exec.args = {"cat-file", "blob", spec};
    exec.folder = repo;
    return git::execute(*runner, exec).out;
  }
};

TEST_F(Blob_Fixture, AnswersAndRestarts) {
  ASSERT_EQ(Home::sh(repo, "mkdir src && echo x > src/a.c && : > empty.txt && git add . && git commit -qm second"), 0);
  std::string head = cat_file("HEAD");  // not a blob: a commit
  struct Step {
    const char *what;
    const char *command;  // run before the request, when not empty
    const char *spec;
    Blob_Result result;
    const char *bytes;
    bool new_child;  // the request is served by a child that another one did not serve before
  };
  const Step steps[] = {
      {"the index version", "", ":file.txt", Blob_Result::Found, "one\n", true},
      {"a path not in the index", "", ":nothing.txt", Blob_Result::Missing, "", false},
      {"the same child serves on", "", "HEAD:src/a.c", Blob_Result::Found, "x\n", false},
      {"a tree", "", "HEAD:src", Blob_Result::Missing, "", false},
      {"after a tree", "", "HEAD:file.txt", Blob_Result::Found, "one\n", false},
      {"a commit", "", "HEAD", Blob_Result::Missing, "", false},
      {"an empty blob", "", "HEAD:empty.txt", Blob_Result::Found, "", false},
      {"an unknown revision", "", "nosuchbranch:file.txt", Blob_Result::Missing, "", false},
      {"HEAD after staging does not restart", "echo two > file.txt && git add file.txt", "HEAD:file.txt",
       Blob_Result::Found, "one\n", false},
      {"the index after staging restarts", "", ":file.txt", Blob_Result::Found, "two\n", true},
      {"a commit id and a path", "", "HEAD~1:file.txt", Blob_Result::Found, "one\n", false},
  };
  pid_t last = 0;
  for (const Step &s : steps) {
    if (*s.command) {
      ASSERT_EQ(Home::sh(repo, s.command), 0) << s.what;
    }
    git::Blob got = git::blob_read(reader, s.spec);
    EXPECT_EQ(got.result, s.result) << s.what;
    EXPECT_EQ(got.bytes, s.bytes) << s.what;
    EXPECT_NE(reader->pid, 0) << s.what;
    EXPECT_EQ(reader->pid != last, s.new_child) << s.what;
    last = reader->pid;
  }
  EXPECT_EQ(log().size(), 1u) << "the child that was replaced, once";
  git::stop(reader);
  std::vector<git::Log_Entry> entries = log();
  ASSERT_EQ(entries.size(), 2u);
  for (size_t i : {0, 1}) {
    EXPECT_EQ(entries[i].command, "git cat-file --batch");
    EXPECT_EQ(entries[i].folder, repo);
    EXPECT_EQ(entries[i].exit_code, 0);
    EXPECT_GT(entries[i].duration, 0);
  }
  EXPECT_EQ(reader->pid, 0);
  EXPECT_EQ(git::blob_read(reader, "HEAD:file.txt").bytes, "one\n") << "a stopped reader starts again";
}

TEST_F(Blob_Fixture, SpecsThatCannotBeSentNeverReachGit) {
  runner->program = "/nonexistent/git";
  for (std::string spec : {std::string("HEAD:a\nb"), std::string("HEAD:a\0b", 8), std::string("\n")})
    EXPECT_EQ(git::blob_read(reader, spec).result, Blob_Result::Missing);
  EXPECT_TRUE(log().empty());
}

TEST_F(Blob_Fixture, WithoutGitEveryRequestFailsAndLogsItsStart) {
  runner->program = "/nonexistent/git";
  for (int i = 0; i < 2; i++) EXPECT_EQ(git::blob_read(reader, "HEAD:file.txt").result, Blob_Result::Failed);
  std::vector<git::Log_Entry> entries = log();
  ASSERT_EQ(entries.size(), 2u) << "one failed start a request, no second attempt";
  EXPECT_EQ(entries[0].command, "git cat-file --batch");
  EXPECT_EQ(entries[0].exit_code, -1);
  EXPECT_EQ(entries[0].error, "could not start git: No such file or directory");
}

TEST_F(Blob_Fixture, AChildKilledFromOutsideCostsOneRestart) {
  ASSERT_EQ(git::blob_read(reader, "HEAD:file.txt").result, Blob_Result::Found);
  pid_t killed = reader->pid;
  kill(killed, SIGKILL);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, id_t(killed), &info, WEXITED | WNOWAIT), 0);  // dead, not yet reaped
  // Writing to it breaks the pipe: the editor must live on.
  git::Blob got = git::blob_read(reader, "HEAD:file.txt");
  EXPECT_EQ(got.result, Blob_Result::Found);
  EXPECT_EQ(got.bytes, "one\n");
  EXPECT_NE(reader->pid, killed);
  std::vector<git::Log_Entry> entries = log();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].exit_code, -1) << "the killed child";
}

TEST_F(Blob_Fixture, AGarbledExchangeFailsAfterTwoChildren) {
  std::string fake = home.dir.write("fake-git", "#!/bin/sh\nwhile read line; do echo garbage; done\n");
  chmod(fake.c_str(), 0755);
  runner->program = fake;
  EXPECT_EQ(git::blob_read(reader, "HEAD:file.txt").result, Blob_Result::Failed);
  EXPECT_EQ(reader->pid, 0);
  EXPECT_EQ(log().size(), 2u);
  runner->program = "git";
  EXPECT_EQ(git::blob_read(reader, "HEAD:file.txt").result, Blob_Result::Found) << "the next request starts anew";
}

TEST_F(Blob_Fixture, EightThreadsGetWhatCatFilePrints) {
  // Sizes around the 64 KiB that a header read may bring in with it.
  std::string setup;
  for (int i = 0; i < 8; i++)
    setup += "head -c " + std::to_string(1000 + i * 30000) + " /dev/urandom > f" + std::to_string(i) + " && ";
  ASSERT_EQ(Home::sh(repo, setup + "git add . && git commit -qm blobs"), 0);
  std::vector<std::string> want;
  for (int i = 0; i < 8; i++) want.push_back(cat_file("HEAD:f" + std::to_string(i)));
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; round++) {
        int i = (t + round) % 8;
        git::Blob got = git::blob_read(reader, "HEAD:f" + std::to_string(i));
        if (got.result != Blob_Result::Found || std::string_view(got.bytes) != want[size_t(i)])
          wrong[size_t(t)]++;
      }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(8, 0));
  EXPECT_TRUE(log().empty()) << "one child served every thread";
}

TEST_F(Blob_Fixture, ABigBlobIsReadIntoTheCallersMemory) {
  constexpr size_t SIZE = size_t(200) << 20;
  std::string blocks[26], data;
  for (int k = 0; k < 26; k++)
    for (int i = 0; i < 4096; i++) blocks[k] += char('a' + (i * 7 + k) % 26);
  data.reserve(SIZE);
  for (size_t k = 0; data.size() < SIZE; k++) data += blocks[k % 26];
  std::string file = home.dir.write("big.bin", data);
  git::Exec hash;
  hash.args = {"-c", "core.compression=0", "hash-object", "-w", file};
  hash.folder = repo;
  git::Exec_Result hashed = git::execute(*runner, hash);
  ASSERT_EQ(hashed.exit_code, 0) << hashed.err;
  std::string id = hashed.out.substr(0, 40);
  test_support::Counting_Memory memory;
  {
    git::Blob got = git::blob_read(reader, id, &memory);
    ASSERT_EQ(got.result, Blob_Result::Found);
    EXPECT_TRUE(std::string_view(got.bytes) == data);
    EXPECT_EQ(memory.allocations, 1u);
    EXPECT_GE(memory.bytes, SIZE);
  }
  EXPECT_EQ(git::blob_read(reader, "HEAD:file.txt").bytes, "one\n");
}

}
