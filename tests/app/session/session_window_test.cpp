// Quit and start again: the program itself, typed into with real keys, ended with Ctrl+Q and
// started again, brings back its tabs, the unsaved text, the cursors and the undo history.
#include "gui_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "session/restore.h"
#include "session/session_file.h"
#include "session/store.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "text/piece_tree.h"

namespace {

namespace fs = std::filesystem;
using test_support::eventually;

struct Quit_And_Start : ::testing::Test {
  test_support::Temp_Dir tmp;
  std::string config = tmp / "config";
  std::string project, a, b;
  int runs = 0;

  void SetUp() override {
    fs::create_directories(tmp.path / "project");
    project = fs::canonical(tmp.path / "project").string();
    a = tmp.write("project/a.txt", "alpha\n");
    b = tmp.write("project/b.txt", "bravo\n");
  }

  struct Run {
    pid_t pid = -1;
    std::string out;
    std::string window;  // its X window id
  };

  std::string current;  // the running program's window

  // Starts the program and waits until `ready` is open as text in it.
  Run start(const std::vector<std::string> &args, const std::string &ready) {
    Run r;
    r.out = tmp / ("out-" + std::to_string(runs++));
    r.pid = fork();
    if (r.pid == 0) {
      int fd = open(r.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      setenv("ORVEX_CONFIG_DIR", config.c_str(), 1);
      setenv("XDG_CONFIG_HOME", (tmp / "xdg-config").c_str(), 1);
      setenv("XDG_DATA_HOME", (tmp / "xdg-data").c_str(), 1);
      setenv("TERM", "dumb", 1);
      setenv("ORVEX_PRINT_WINDOW_ID", "1", 1);
      std::vector<char *> argv{const_cast<char *>(ORVEX_BINARY)};
      for (const std::string &s : args) argv.push_back(const_cast<char *>(s.c_str()));
      argv.push_back(nullptr);
      execv(ORVEX_BINARY, argv.data());
      _exit(127);
    }
    ino_t before = session_inode();
    std::string prefix = "window id: ";
    EXPECT_TRUE(eventually([&] { return test_support::read_all(r.out).find('\n') != std::string::npos; }))
        << test_support::read_all(r.out);
    std::string first = test_support::read_all(r.out);
    if (first.starts_with(prefix))
      r.window = first.substr(prefix.size(), first.find('\n') - prefix.size());
    // Keys go to the window once it is mapped and has the keyboard; without a window manager
    // only the test gives it.
    EXPECT_TRUE(eventually([&] {
      return fixture::sh("xwininfo -id " + r.window + " | grep -q IsViewable") == 0 &&
             fixture::sh("xdotool windowfocus --sync " + r.window) == 0 &&
             fixture::sh("test \"$(xdotool getwindowfocus)\" = " + r.window) == 0;
    })) << "the window is shown and focused";
    current = r.window;
    wait_ready(ready, before);
    return r;
  }

  void keys(const std::string &args) { EXPECT_EQ(fixture::sh("xdotool " + args), 0) << args; }

  int quit(Run &r) {
    keys("key --clearmodifiers ctrl+q");
    int status = 0;
    bool ended = eventually([&] { return waitpid(r.pid, &status, WNOHANG) == r.pid; }, 120);
    if (!ended) {
      kill(r.pid, SIGKILL);
      waitpid(r.pid, &status, 0);
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string folder() const { return session::session_dir(config, project); }

  // The text the session on disk holds for a file, "" when it names none.
  std::string saved_text(const std::string &path) const {
    std::optional<session::Session> s = session::read(folder());
    if (!s)
      return "";
    for (size_t i = 0; i < s->documents.size(); i++) {
      if (s->documents[i].path != path)
        continue;
      session::Restore_Result r = session::restore_document(*s, folder(), int64_t(i));
      std::string text = text::to_string(r.buffer->root);
      session::restore_result_free(r);
      return text;
    }
    return "";
  }
  ino_t session_inode() const {
    struct stat st;
    return stat((folder() + "/session.json").c_str(), &st) == 0 ? st.st_ino : 0;
  }
  // Waits until this run has saved its session with the file's document in a tab: then the text
  // is in and keys reach it (a tab still loading, or waiting for its restored document, drops
  // them). A bare Shift keeps the frames, and with them the background saves, going.
  void wait_ready(const std::string &path, ino_t before) {
    EXPECT_TRUE(eventually(
        [&] {
          keys("key shift");
          if (session_inode() == before)
            return false;
          std::optional<session::Session> s = session::read(folder());
          if (!s)
            return false;
          for (const session::Layout_Node &node : s->layout)
            for (const session::Tab &t : node.tabs)
              if (t.document >= 0 && s->documents[size_t(t.document)].path == path)
                return true;
          return false;
        },
        120))
        << path << " never showed as a document";
  }
  // Waits for the background save to hold the typed text (frames kept going as above).
  void wait_saved(const std::string &path, const std::string &text) {
    EXPECT_TRUE(eventually(
        [&] {
          keys("key shift");
          return saved_text(path) == text;
        },
        120))
        << path << " holds " << saved_text(path) << " instead of " << text;
  }
};

TEST_F(Quit_And_Start, TabsUnsavedTextCursorsAndUndoHistoryComeBackAndSavingWritesTheRestoredText) {
  // First run: text typed into a.
  Run first = start({project, a}, a);
  keys("type one");
  wait_saved(a, "onealpha\n");
  ASSERT_EQ(quit(first), 0) << test_support::read_all(first.out);

  // Second run: a comes back as it was; text typed into b, opened beside it.
  Run second = start({project, b}, b);
  keys("type two");
  wait_saved(b, "twobravo\n");
  EXPECT_EQ(saved_text(a), "onealpha\n");
  ASSERT_EQ(quit(second), 0) << test_support::read_all(second.out);

  // Third run, from the windows list alone: a character typed lands where the cursor was left,
  // Ctrl+S writes the restored text, and undo goes back across both restarts.
  Run third = start({}, b);
  keys("type Z");
  wait_saved(b, "twoZbravo\n");
  keys("key --clearmodifiers ctrl+s");
  EXPECT_TRUE(eventually([&] { return test_support::read_all(b) == "twoZbravo\n"; })) << test_support::read_all(b);
  keys("key --clearmodifiers ctrl+z ctrl+z ctrl+s");
  EXPECT_TRUE(eventually([&] {
    std::string now = test_support::read_all(b);
    return now != "twoZbravo\n" && now != "twobravo\n" && now.ends_with("bravo\n");
  })) << "the second undo takes back text typed before the restart: "
      << test_support::read_all(b);
  ASSERT_EQ(quit(third), 0) << test_support::read_all(third.out);

  std::optional<session::Session> s = session::read(folder());
  ASSERT_TRUE(s);
  ASSERT_EQ(s->layout.size(), 1u);
  std::vector<std::string> tabs;
  for (const session::Tab &t : s->layout[0].tabs)
    if (t.document >= 0)
      tabs.push_back(s->documents[size_t(t.document)].path);
  EXPECT_EQ(tabs, (std::vector<std::string>{a, b})) << "the same tabs, in order";
  EXPECT_EQ(s->layout[0].active_tab, 1);
  EXPECT_EQ(saved_text(a), "onealpha\n");
  EXPECT_EQ(test_support::read_all(a), "alpha\n") << "a was never saved";
}

}
