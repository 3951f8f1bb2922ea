// Runs of real git (and of fake `git` scripts first on PATH) through the runner and its pump.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstring>

#include "../support/eventually.h"
#include "git/job.h"
#include "git/runner.h"
#include "git_fixture.h"

namespace {

using git_fixture::Home;

struct Runner_Ptr {
  git::Runner *r = git::runner_create();
  ~Runner_Ptr() { git::runner_destroy(r); }
  git::Runner &operator*() { return *r; }
  git::Runner *operator->() { return r; }
};

// A fake `git` in a folder put first on PATH: the script's text after the shebang line.
std::string fake_git(Home &home, const std::string &script) {
  std::string bin = home.dir / "bin";
  std::string path = home.dir.write("bin/git", "#!/bin/sh\n" + script);
  chmod(path.c_str(), 0755);
  home.set("PATH", bin + ":" + getenv("PATH"));
  return bin;
}

TEST(Runner, ArgvAndEnvironmentOfTheChild) {
  Home home;
  std::string out = home.dir / "seen";
  fake_git(home, "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + out + ".argv'\nenv -0 > '" + out + ".env'\n");
  for (std::string_view name : git::EXCLUDED_ENVIRONMENT) home.set(std::string(name), "/elsewhere");
  // The user's own entry keeps its place: it comes before this one in the editor's environment.
  home.unset("GIT_TERMINAL_PROMPT");
  home.unset("ORVEX_AFTER");
  home.set("GIT_TERMINAL_PROMPT", "1");
  home.set("ORVEX_AFTER", "x");
  Runner_Ptr runner;
  git::Exec exec;
  exec.args = {"log", "my file"};
  git::Exec_Result r = git::execute(*runner, exec);
  ASSERT_EQ(r.exit_code, 0) << r.err;

  EXPECT_EQ(git_fixture::split(test_support::read_all(out + ".argv"), '\0'),
            (std::vector<std::string>{"-c", "core.quotepath=off", "-c", "core.fsmonitor=false", "log", "my file"}));
  std::vector<std::string> env = git_fixture::split(test_support::read_all(out + ".env"), '\0');
  int prompt = 0, locks = 0;
  ptrdiff_t prompt_at = -1, after_at = -1;
  for (size_t i = 0; i < env.size(); i++) {
    std::string_view key = git::env_key(env[i]);
    for (std::string_view name : git::EXCLUDED_ENVIRONMENT) EXPECT_NE(key, name);
    if (env[i] == "GIT_TERMINAL_PROMPT=0")
      prompt++, prompt_at = ptrdiff_t(i);
    if (env[i] == "GIT_OPTIONAL_LOCKS=0")
      locks++;
    if (key == "GIT_TERMINAL_PROMPT" || key == "GIT_OPTIONAL_LOCKS") {
      EXPECT_TRUE(env[i].ends_with("=0")) << env[i];
    }
    if (key == "ORVEX_AFTER")
      after_at = ptrdiff_t(i);
  }
  EXPECT_EQ(prompt, 1);
  EXPECT_EQ(locks, 1);
  EXPECT_LT(prompt_at, after_at);
}

TEST(Runner, StandardInputEmptyOrNone) {
  Home home;
  fake_git(home, "if [ \"$5\" = peek ]; then readlink /proc/self/fd/0; else cat; echo end; fi\n");
  Runner_Ptr runner;
  git::Exec none;
  none.args = {"peek"};
  EXPECT_EQ(git::execute(*runner, none).out, "/dev/null\n");
  git::Exec empty;
  empty.args = {"cat"};
  empty.input = "";
  git::Exec_Result r = git::execute(*runner, empty);
  EXPECT_EQ(r.out, "end\n");  // cat saw its input end at once
  EXPECT_EQ(r.exit_code, 0);
}

TEST(Runner, LargeInputAndOutputDoNotDeadlock) {
  Home home;
  std::string repo = home.repo("big");
  Runner_Ptr runner;
  std::string data(64 << 20, '\0');
  for (size_t i = 0; i < data.size(); i++) data[i] = char('a' + i % 23);
  git::Exec hash;
  hash.args = {"hash-object", "-w", "--stdin"};
  hash.folder = repo;
  hash.input = data;
  git::Exec_Result h = git::execute(*runner, hash);
  ASSERT_EQ(h.exit_code, 0) << h.err;
  std::string id = h.out.substr(0, h.out.find('\n'));
  EXPECT_EQ(id.size(), 40u);

  git::Exec cat;
  cat.args = {"cat-file", "blob", id};
  cat.folder = repo;
  git::Exec_Result c = git::execute(*runner, cat);
  ASSERT_EQ(c.exit_code, 0);
  EXPECT_TRUE(c.out == data);
}

// A child that exits while a process it started still holds the pipes ends its run.
TEST(Runner, ChildLeavingProcessOnPipesStillEnds) {
  Home home;
  fake_git(home, "sleep 30 &\necho done\n");
  Runner_Ptr runner;
  git::Exec exec;
  exec.args = {"anything"};
  int64_t t0 = git::monotonic_ns();
  git::Exec_Result r = git::execute(*runner, exec);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "done\n");
  EXPECT_LT(git::monotonic_ns() - t0, int64_t(20) * 1000000000);
}

// A child that dies while being written to never takes the editor down (SIGPIPE is ignored and
// EPIPE ends the input).
TEST(Runner, ChildKilledWhileWrittenTo) {
  Home home;
  fake_git(home, "head -c 10 > /dev/null; exit 3\n");
  Runner_Ptr runner;
  git::Exec exec;
  exec.args = {"x"};
  exec.input = std::string(8 << 20, 'x');
  git::Exec_Result r = git::execute(*runner, exec);
  EXPECT_EQ(r.exit_code, 3);
}

TEST(Runner, StandardErrorLinesGoToTheCallback) {
  Home home;
  fake_git(home, "printf 'a: 1%%\\rb: 2%%\\r\\nc\\n\\nlast' >&2\n");
  Runner_Ptr runner;
  std::vector<std::string> lines;
  git::Exec exec;
  exec.args = {"x"};
  exec.line = [](void *data, std::string_view l) { static_cast<std::vector<std::string> *>(data)->emplace_back(l); };
  exec.line_data = &lines;
  git::execute(*runner, exec);
  EXPECT_EQ(lines, (std::vector<std::string>{"a: 1%", "b: 2%", "c", "last"}));
}

}
