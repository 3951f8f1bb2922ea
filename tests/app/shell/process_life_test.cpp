// The program as processes: the first start, the windows list across starts, a second launch
// that hands its paths to the instance owning the folder, and the end by SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <thread>

#include "session/store.h"
#include "session/session_file.h"
#include "session/windows_file.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using List = std::vector<session::Window_Entry>;

using test_support::eventually;

struct Orvex {
  pid_t pid = -1;
  std::string out;  // standard output and error
};

struct Process : ::testing::Test {
  test_support::Temp_Dir tmp;
  std::string config = tmp / "config";

  Orvex start(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
              const std::string &cwd = "") {
    static int n = 0;
    Orvex o;
    o.out = tmp / ("out-" + std::to_string(n++));
    o.pid = fork();
    if (o.pid == 0) {
      int fd = open(o.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      if (!cwd.empty() && chdir(cwd.c_str()) != 0)
        _exit(126);
      setenv("ORVEX_CONFIG_DIR", config.c_str(), 1);
      setenv("TERM", "dumb", 1);  // no login-shell capture in tests
      for (const std::string &e : env) putenv(strdup(e.c_str()));
      std::vector<char *> argv{const_cast<char *>(ORVEX_BINARY)};
      for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      execv(ORVEX_BINARY, argv.data());
      _exit(127);
    }
    return o;
  }
  // The exit status, or -1 when it did not end in time (it is then killed).
  int finish(Orvex &o, int seconds = 120) {
    int status = 0;
    bool ended = eventually([&] { return waitpid(o.pid, &status, WNOHANG) == o.pid; }, seconds);
    if (!ended) {
      kill(o.pid, SIGKILL);
      waitpid(o.pid, &status, 0);
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int run(const std::vector<std::string> &args, const std::vector<std::string> &env = {}) {
    Orvex o = start(args, env);
    return finish(o);
  }
  std::string output(const Orvex &o) { return test_support::read_all(o.out); }
  std::optional<List> list() { return session::windows_read(config); }
  ino_t list_inode() {
    struct stat st;
    return stat((config + "/windows.json").c_str(), &st) == 0 ? st.st_ino : 0;
  }
  bool app_lock_held() {
    int fd = open((config + "/app.lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      return false;
    bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
    close(fd);
    return held;
  }
};

const std::vector<std::string> QUICK = {"ORVEX_EXIT_AFTER_FRAMES=3"};

TEST_F(Process, TheFirstStartOpensOneWindowAndAMalformedListChangesNothingOfThat) {
  EXPECT_EQ(run({}, QUICK), 0);
  EXPECT_EQ(list(), (List{{"", "no-project"}}));
  ino_t written = list_inode();
  EXPECT_EQ(run({}, QUICK), 0);
  EXPECT_EQ(list_inode(), written) << "the same set of windows: not rewritten";

  tmp.write("config/windows.json", "[{\"project\": 1}");
  EXPECT_EQ(run({}, QUICK), 0);
  EXPECT_EQ(list(), (List{{"", "no-project"}})) << "one welcome window, listed again";
}

TEST_F(Process, AFolderOwnedByARunningInstanceIsHandedOverAndTheSecondLaunchNeverWritesTheList) {
  std::string project = tmp / "project";
  fs::create_directories(project);
  std::string file = tmp.write("notes.txt", "notes");
  // A real path without links, as the lock's folder is named by it.
  project = fs::canonical(project).string();
  file = fs::canonical(file).string();
  Orvex first = start({project});
  ASSERT_TRUE(eventually([&] { return session::owner(config, project) == first.pid && app_lock_held(); }))
      << output(first);
  ASSERT_TRUE(eventually([&] { return list() == List{{project, ""}}; })) << "written in the first turns";
  ino_t written = list_inode();

  // Without the application lock: its windows are its own business, not the next start's.
  std::string other = tmp / "other";
  fs::create_directories(other);
  EXPECT_EQ(run({other}, QUICK), 0);
  EXPECT_EQ(list_inode(), written);

  // The same folder, relative, with a file: handed over as absolute paths, and this launch ends
  // at once without a window of its own.
  Orvex second = start({"project/", "notes.txt"}, {"ORVEX_PRINT_WINDOW_ID=1"}, tmp.path.string());
  EXPECT_EQ(finish(second), 0);
  EXPECT_EQ(output(second), "") << "no window, no message";

  kill(first.pid, SIGTERM);
  EXPECT_EQ(finish(first), 0) << "SIGTERM is a quit";
  EXPECT_EQ(list(), (List{{project, ""}})) << "the file went into the folder's window";
  std::optional<session::Session> s = session::read(session::session_dir(config, project));
  ASSERT_TRUE(s) << "the session was saved on SIGTERM";
  bool has_file = false;
  for (const session::Document &d : s->documents) has_file |= d.path == file;
  for (const session::Layout_Node &n : s->layout)
    for (const session::Tab &t : n.tabs) has_file |= t.path == file;
  EXPECT_TRUE(has_file) << "the handed-over file is open in the first instance";
}

// Paths it cannot open on the command line: no alert before the first window (nobody could
// answer it, and the process would never end); with nothing else to show, the reasons go to
// standard error and the exit status is 1, else the window shows and the reasons are told.
TEST_F(Process, PathsItCannotOpenAreToldWithoutAnAlertBeforeTheWindow) {
  std::string loop = tmp / "loop", fifo = tmp / "fifo", good = tmp.write("good.txt", "good\n");
  ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::string too_long = tmp / std::string(300, 'n');
  const char *loop_reason = "\u201Cloop\u201D cannot be opened: too many levels of symbolic links.";
  const char *fifo_reason = "\u201Cfifo\u201D is not a regular file: it is a named pipe.";
  const char *long_reason = "cannot be opened: file name too long.";

  Orvex none = start({loop, fifo, too_long}, QUICK);
  EXPECT_EQ(finish(none), 1) << output(none);
  std::string told = output(none);
  for (const char *reason : {loop_reason, fifo_reason, long_reason})
    EXPECT_NE(told.find(reason), std::string::npos) << reason << " in: " << told;

  Orvex some = start({loop, good}, QUICK);
  EXPECT_EQ(finish(some), 0) << "the window showed and ended after its frames: " << output(some);
  EXPECT_NE(output(some).find(loop_reason), std::string::npos) << output(some);
}

TEST_F(Process, AHangUpEndsTheProcessAsAQuit) {
  Orvex o = start({}, {"ORVEX_PRINT_WINDOW_ID=1"});
  ASSERT_TRUE(eventually([&] { return output(o).starts_with("window id: ") && app_lock_held(); })) << output(o);
  kill(o.pid, SIGHUP);
  EXPECT_EQ(finish(o), 0);
  EXPECT_FALSE(app_lock_held());
  EXPECT_TRUE(fs::exists(config + "/sessions/no-project/session.json"));
  EXPECT_FALSE(fs::exists(config + "/instances/orvex.open." + std::to_string(o.pid))) << "its socket removed";
}

}
