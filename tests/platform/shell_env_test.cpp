// The login shell's environment: applied when the shell answers, bounded in time when it does
// not (its whole process group killed), and every failure reported in one line.
#include "platform/shell_env.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/eventually.h"
#include "support/temp_dir.h"

namespace {

std::string script(const test_support::Temp_Dir &tmp, const std::string &name, const std::string &body) {
  std::string path = tmp.write(name, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
  return path;
}

// A process that is gone or only waits to be reaped.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line))
    return true;
  size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

TEST(ShellEnv, TheShellsVariablesAreAppliedAndCounted) {
  test_support::Temp_Dir tmp;
  std::string args = tmp / "args";
  // The shell runs its command with an env of the test's own, whose variables are known.
  script(tmp, "bin/env",
         "printf 'ORVEX_LIFE_NEW=from the shell\\0ORVEX_LIFE_SAME=same\\0SHLVL=9\\0ORVEX_LIFE_EQ=a=b\\0'\n");
  std::string shell =
      script(tmp, "sh", "printf '%s|' \"$@\" > " + args + "\nPATH=" + (tmp / "bin") + ":$PATH\neval \"$4\"\n");
  setenv("ORVEX_LIFE_SAME", "same", 1);
  unsetenv("ORVEX_LIFE_NEW");
  unsetenv("ORVEX_LIFE_EQ");
  std::string line = platform::shell_env_apply(platform::shell_env_start(shell));
  EXPECT_EQ(line.rfind("orvex: environment from " + shell + " -l -i in ", 0), 0u) << line;
  EXPECT_TRUE(line.ends_with("s: 2 variables changed")) << line;
  EXPECT_STREQ(std::getenv("ORVEX_LIFE_NEW"), "from the shell");
  EXPECT_STREQ(std::getenv("ORVEX_LIFE_EQ"), "a=b") << "split at the first '='";
  EXPECT_STRNE(std::getenv("SHLVL") ? std::getenv("SHLVL") : "", "9") << "the shell's own count is not taken";
  std::string given = test_support::read_all(args);
  EXPECT_EQ(given.rfind("-l|-i|-c|", 0), 0u) << given;
  EXPECT_NE(given.find("; env -0; "), std::string::npos) << given;
}

// A user's start-up files may print (a greeting, a fortune, an echo left in .profile): that text
// reaches the shell's output ahead of the environment and must not become part of a variable's
// name, nor cost the variable it was glued to. Real shells, under a home of the test's own.
TEST(ShellEnv, TextPrintedByStartUpFilesIsNotTakenForVariables) {
  test_support::Temp_Dir home;
  home.write(".profile",
             "echo 'Welcome to the machine'\n"
             "export ORVEX_FROM_PROFILE='profile value'\n"
             "PATH=\"$HOME/bin-from-profile:$PATH\"; export PATH\n"
             "[ -n \"$BASH_VERSION\" ] && . \"$HOME/.bashrc\"\n"
             "printf 'a banner without a newline'\n");
  home.write(".bashrc", "echo 'hello from .bashrc'\nexport ORVEX_FROM_BASHRC=yes\n");
  const char *saved_home = std::getenv("HOME");
  std::string keep_home = saved_home ? saved_home : "";
  setenv("HOME", home.path.c_str(), 1);
  for (const char *shell : {"/bin/bash", "/bin/sh"}) {
    SCOPED_TRACE(shell);
    unsetenv("ORVEX_FROM_PROFILE");
    unsetenv("ORVEX_FROM_BASHRC");
    setenv("PATH", "/usr/bin:/bin", 1);
    std::string line = platform::shell_env_apply(platform::shell_env_start(shell, 30000));
    EXPECT_EQ(line.rfind(std::string("orvex: environment from ") + shell + " -l -i in ", 0), 0u) << line;
    EXPECT_STREQ(std::getenv("ORVEX_FROM_PROFILE"), "profile value");
    if (std::string_view(shell) == "/bin/bash")
      EXPECT_STREQ(std::getenv("ORVEX_FROM_BASHRC"), "yes");
    ASSERT_NE(std::getenv("PATH"), nullptr);
    EXPECT_EQ(std::string(std::getenv("PATH")).rfind(home / "bin-from-profile:", 0), 0u) << std::getenv("PATH");
    for (char **e = environ; *e; e++) {
      std::string_view entry = *e;
      EXPECT_EQ(entry.find("Welcome"), std::string_view::npos) << entry;
      EXPECT_EQ(entry.find("hello from"), std::string_view::npos) << entry;
      EXPECT_EQ(entry.find("banner"), std::string_view::npos) << entry;
    }
  }
  setenv("HOME", keep_home.c_str(), 1);
}

TEST(ShellEnv, AShellThatHangsCostsAtMostTheBoundAndItsGroupIsKilled) {
  test_support::Temp_Dir tmp;
  std::string pid_file = tmp / "pid";
  std::string shell = script(
      tmp, "sh", "sleep 1000 &\necho $! > " + pid_file + ".tmp\nmv " + pid_file + ".tmp " + pid_file + "\nwait\n");
  // The kill of the group can be seen only once the shell has started its child. On a loaded
  // machine that can take longer than the first bound; then the bound is tried again, longer.
  std::string pid_text;
  struct Bound {
    int ms;
    const char *shown;
  };
  for (Bound bound : {Bound{500, "0.5 s"}, Bound{2000, "2.0 s"}, Bound{8000, "8.0 s"}, Bound{30000, "30.0 s"}}) {
    auto start = std::chrono::steady_clock::now();
    std::string line = platform::shell_env_apply(platform::shell_env_start(shell, bound.ms));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(line, "orvex: no environment from " + shell + " -l -i: no answer within " + bound.shown);
    EXPECT_LT(took, std::chrono::milliseconds(bound.ms) + std::chrono::seconds(20))
        << "bounded, not the sleep's 1000 s";
    pid_text = test_support::read_all(pid_file);
    if (!pid_text.empty())
      break;
  }
  ASSERT_FALSE(pid_text.empty()) << "the shell never started its child, even within 30 s";
  pid_t child = pid_t(std::stol(pid_text));
  test_support::eventually([&] { return ended(child); });
  EXPECT_TRUE(ended(child)) << "the shell's child was killed with its group";
}

TEST(ShellEnv, FailuresAreReportedAndChangeNothing) {
  test_support::Temp_Dir tmp;
  struct Case {
    std::string shell, error;
  } cases[] = {
      {script(tmp, "fails", "exit 3\n"), "exit status 3"},
      {script(tmp, "silent", "exit 0\n"), "no variables in its output"},
      {tmp / "missing-shell", "No such file or directory"},
  };
  for (const Case &c : cases) {
    std::string line = platform::shell_env_apply(platform::shell_env_start(c.shell));
    EXPECT_EQ(line, "orvex: no environment from " + c.shell + " -l -i: " + c.error);
  }
}

TEST(ShellEnv, TheShellComesFromShellThenTheUserDatabase) {
  const char *saved = std::getenv("SHELL");
  std::string keep = saved ? saved : "";
  setenv("SHELL", "/bin/dash", 1);
  EXPECT_EQ(platform::login_shell(), "/bin/dash");
  setenv("SHELL", "", 1);
  EXPECT_NE(platform::login_shell(), "") << "an empty SHELL counts as unset";
  EXPECT_NE(platform::login_shell(), "/bin/zsh") << "a default Debian has no zsh";
  if (saved)
    setenv("SHELL", keep.c_str(), 1);
  else
    unsetenv("SHELL");
}

}
