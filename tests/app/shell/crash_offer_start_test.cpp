// The program started after a crash, on the virtual screen: the newest report is recorded as
// offered when the alert comes up, the alert holds the start until it is answered, and neither the
// next start nor a start driven by a UI script shows it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/eventually.h"
#include "support/temp_dir.h"

extern char **environ;

namespace {

pid_t start_orvex(const std::string &config, const std::string &out, std::vector<std::string> env) {
  for (char **e = environ; *e; e++) env.emplace_back(*e);
  env.push_back("ORVEX_CONFIG_DIR=" + config);
  env.push_back("ORVEX_EXIT_AFTER_FRAMES=3");
  std::vector<char *> envp;
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char *argv[] = {const_cast<char *>(ORVEX_BINARY), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, ORVEX_BINARY, &actions, nullptr, argv, envp.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for the program's end, pressing Escape in its window meanwhile when `answer` (Escape
// chooses the alert's "OK"); its exit status, or -1 when it did not end within a minute.
int wait_for_end(pid_t pid, bool answer) {
  int status = -1;
  bool ended = test_support::eventually([&] {
    if (waitpid(pid, &status, WNOHANG) == pid)
      return true;
    if (answer) {
      // Without a window manager the keyboard follows the pointer: the program's only window.
      if (std::system("xdotool key Escape >/dev/null 2>&1") != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  });
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Crash_Offer, TheStartAfterACrashOffersTheNewestReportOnce) {
  test_support::Temp_Dir config;
  config.write("logs/crash-20261201-101010-11.log", "older");
  config.write("logs/crash-20261217-230000-42.log", "newer");
  std::string acknowledged = config.write("logs/acknowledged", "crash-20261201-101010-11.log");

  pid_t pid = start_orvex(config.path.string(), config / "out", {});
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(test_support::eventually([&] {
    return test_support::read_all(acknowledged) == "crash-20261217-230000-42.log";
  })) << "recorded as offered";
  EXPECT_EQ(wait_for_end(pid, true), 0) << test_support::read_all(config / "out");

  pid = start_orvex(config.path.string(), config / "out", {});
  EXPECT_EQ(wait_for_end(pid, false), 0) << "no alert holds the next start";
  EXPECT_EQ(test_support::read_all(acknowledged), "crash-20261217-230000-42.log");

  config.write("logs/crash-20261218-000000-43.log", "newest");
  // The replay draws frames to its end (in its first frame, with no tab open) and offers nothing.
  pid = start_orvex(config.path.string(), config / "out", {"ORVEX_PERF_REPLAY=1"});
  EXPECT_EQ(wait_for_end(pid, false), 0) << "no offer while the replay runs";
  EXPECT_EQ(test_support::read_all(acknowledged), "crash-20261217-230000-42.log");
  // A name the runner does not know runs the default sequence, offering nothing either.
  pid = start_orvex(config.path.string(), config / "out", {"ORVEX_UI_SCRIPT=steps.json"});
  EXPECT_EQ(wait_for_end(pid, false), 0) << "no offer while a UI script runs";
  EXPECT_EQ(test_support::read_all(acknowledged), "crash-20261217-230000-42.log");
}

}  // namespace
