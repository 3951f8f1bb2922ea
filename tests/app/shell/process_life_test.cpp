// The program as processes: the first start, the windows list across starts, a second launch
// that hands its paths to the instance owning the folder, two starts at the same moment, and the
// end by SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <thread>
#include <functional>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "session/restore.h"
#include "session/store.h"
#include "session/session_file.h"
#include "session/windows_file.h"
#include "support/eventually.h"
#include "text/buffer.h"
#include "text/piece_tree.h"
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

  // With `err`, standard error goes to that file instead of beside standard output.
  Orvex start(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
              const std::string &cwd = "", const std::string &err = "") {
    static int n = 0;
    Orvex o;
    o.out = tmp / ("out-" + std::to_string(n++));
    o.pid = fork();
    if (o.pid == 0) {
      int fd = open(o.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(err.empty() ? fd : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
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
  // The ids of the windows the process printed (ORVEX_PRINT_WINDOW_ID), in opening order.
  std::vector<std::string> window_ids(const Orvex &o) {
    std::vector<std::string> ids;
    std::string text = output(o);
    for (size_t at = text.find("window id: "); at != std::string::npos; at = text.find("window id: ", at + 1))
      ids.push_back(text.substr(at + 11, text.find('\n', at) - at - 11));
    return ids;
  }
  // The cursor of the tab showing `file` in any window's saved session; -1 when none shows it.
  int64_t saved_cursor(const std::string &file) {
    std::error_code ec;
    for (const fs::directory_entry &d : fs::directory_iterator(config + "/sessions", ec)) {
      std::optional<session::Session> s = session::read(d.path().string());
      if (!s)
        continue;
      for (const session::Layout_Node &n : s->layout)
        for (const session::Tab &t : n.tabs) {
          bool shows = t.path == file || (t.document >= 0 && size_t(t.document) < s->documents.size() &&
                                          s->documents[size_t(t.document)].path == file);
          if (shows && !t.selections.empty())
            return t.selections[size_t(t.primary)].head;
        }
    }
    return -1;
  }
  // Whether a session of a window in the windows list shows `file`.
  bool listed_session_shows(const std::string &file) {
    std::optional<List> l = list();
    if (!l)
      return false;
    for (const session::Window_Entry &e : *l) {
      std::string dir = e.project.empty() ? config + "/sessions/" + e.slot : session::session_dir(config, e.project);
      std::optional<session::Session> s = session::read(dir);
      if (!s)
        continue;
      for (const session::Document &d : s->documents)
        if (d.path == file)
          return true;
      for (const session::Layout_Node &n : s->layout)
        for (const session::Tab &t : n.tabs)
          if (t.path == file)
            return true;
    }
    return false;
  }
  // Runs to the end with standard output and standard error apart.
  struct Streams {
    int status = -1;
    std::string out, err;
  };
  Streams run_apart(const std::vector<std::string> &args) {
    static int n = 0;
    std::string err = tmp / ("stderr-" + std::to_string(n++));
    Orvex o = start(args, {"ORVEX_PRINT_WINDOW_ID=1"}, "", err);
    Streams r;
    r.status = finish(o);
    r.out = output(o);
    r.err = test_support::read_all(err);
    return r;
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

// A command's standard output (xdotool, xclip), its error output dropped.
std::string command_output(const std::string &command) {
  std::string out;
  if (FILE *f = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Polls what another program reports, a little apart, since each look starts a process.
bool reports(const std::function<bool()> &condition) {
  return eventually([&] {
    if (condition())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return false;
  });
}

std::string title_of(const std::string &id) { return command_output("xdotool getwindowname " + id); }

// Gives the window the keyboard (once it is mapped) and types: a chord (xdotool key) or text.
bool focus_window(const std::string &id) {
  return reports([&] { return std::system(("xdotool windowfocus --sync " + id + " 2>/dev/null").c_str()) == 0; });
}
bool key(const std::string &chord) { return std::system(("xdotool key --clearmodifiers " + chord).c_str()) == 0; }
bool type(const std::string &text) { return std::system(("xdotool type -- '" + text + "'").c_str()) == 0; }
// Whether the window's active text is `text`: the window is given the keyboard (again each time:
// a window of the same program shown meanwhile takes it), raised above the windows cascaded over
// it, and a click into the text gives the text the keyboard (a folder window starts in its
// explorer); then the text is selected and copied, again until it is there to be copied.
bool holds_text(const std::string &id, const std::string &text) {
  return reports([&] {
    std::string click = "xdotool windowfocus --sync " + id + " windowraise " + id + " mousemove --window " + id +
                        " 800 300 click 1 2>/dev/null";
    return std::system(click.c_str()) == 0 && key("ctrl+a") && key("ctrl+c") &&
           command_output("xclip -o -selection clipboard") == text;
  });
}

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

// The X server goes away under the program: it ends (status 1) with its session kept, the text
// typed just before included, instead of Xlib ending it on the spot.
TEST_F(Process, LosingTheDisplayKeepsTheSession) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t server = fork();
  if (server == 0) {
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
           static_cast<char *>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  ASSERT_FALSE(number.empty()) << "the private X server did not start";
  std::string display = ":" + number;
  std::string file = tmp.write("f.txt", "base\n");
  Orvex o = start({file}, {"DISPLAY=" + display, "ORVEX_PRINT_WINDOW_ID=1"});
  // Neither outlives the test, whatever fails.
  struct Ends {
    pid_t server, program;
    ~Ends() {
      for (pid_t p : {program, server})
        if (p > 0 && kill(p, SIGKILL) == 0)
          waitpid(p, nullptr, 0);
    }
  } ends{server, o.pid};
  ASSERT_TRUE(eventually([&] { return output(o).find("window id: ") != std::string::npos; })) << output(o);
  std::string id = output(o).substr(output(o).find("window id: ") + 11);
  id = id.substr(0, id.find('\n'));
  auto xdotool = [&](const std::string &args) {
    return system(("DISPLAY=" + display + " xdotool " + args + " >/dev/null 2>&1").c_str());
  };
  auto title = [&] {
    FILE *p = popen(("DISPLAY=" + display + " xdotool getwindowname " + id + " 2>/dev/null").c_str(), "r");
    char name[256] = {};
    std::string got = p && fgets(name, sizeof name, p) ? name : "";
    if (p)
      pclose(p);
    return got;
  };
  // The id is printed before the window shows; it takes the keyboard once it is mapped, and the
  // file's tab takes typing once the title names it (its text is loaded and it is in front).
  ASSERT_TRUE(eventually([&] { return xdotool("windowfocus --sync " + id) == 0; }));
  ASSERT_TRUE(eventually([&] { return title().starts_with("f.txt"); })) << title();
  // Keys pressed before the window has taken its first keyboard focus may be lost: a new tab
  // opened and closed again shows that it takes keys.
  ASSERT_EQ(xdotool("key ctrl+n"), 0);
  ASSERT_TRUE(eventually([&] { return title().starts_with("Untitled"); })) << title();
  ASSERT_EQ(xdotool("key ctrl+w"), 0);
  ASSERT_TRUE(eventually([&] { return title().starts_with("f.txt"); })) << title();
  // Typed, then Ctrl+N: once the title names the new untitled tab, the typing before it is in.
  ASSERT_EQ(xdotool("type --delay 30 typed"), 0);
  ASSERT_EQ(xdotool("key ctrl+n"), 0);
  ASSERT_TRUE(eventually([&] { return title().starts_with("Untitled"); })) << title();
  kill(server, SIGKILL);
  waitpid(server, nullptr, 0);
  ends.server = -1;
  EXPECT_EQ(finish(o), 1) << output(o);
  ends.program = -1;
  EXPECT_NE(output(o).find("the connection to the display was lost"), std::string::npos) << output(o);
  EXPECT_FALSE(fs::exists(config + "/instances/orvex.open." + std::to_string(o.pid))) << "its socket removed";
  std::optional<session::Session> s = session::read(session::session_dir(config, ""));
  ASSERT_TRUE(s) << "the session was written";
  bool typed = false;
  for (size_t i = 0; i < s->documents.size(); i++) {
    if (s->documents[i].path != file)
      continue;
    session::Restore_Result r = session::restore_document(*s, session::session_dir(config, ""), int64_t(i));
    typed = text::to_string(r.buffer->root).starts_with("typed");
    session::restore_result_free(r);
  }
  EXPECT_TRUE(typed) << "the text typed before the display went";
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

// The desktop's log-out or `kill`, a closed terminal and Ctrl+C in the starting terminal each end
// the program as its quit does: a folder window and a window without one, each with text typed
// into an untitled tab, come back with that text at the next start.
TEST_F(Process, EveryWindowsTextComesBackAfterEachEndSignal) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    config = tmp / ("config-" + std::to_string(sig));
    std::string project = tmp / ("project-" + std::to_string(sig));
    fs::create_directories(project);
    project = fs::canonical(project).string();
    const std::string project_name = fs::path(project).filename().string();
    const std::vector<std::string> env = {"ORVEX_PRINT_WINDOW_ID=1"};
    const std::string texts[2] = {"typed into the folder window " + std::to_string(sig),
                                  "typed into the window without a folder " + std::to_string(sig)};

    Orvex o = start({project}, env);
    ASSERT_TRUE(reports([&] { return window_ids(o).size() == 1 && app_lock_held(); })) << output(o);
    // In each window: a new untitled tab and the text, then a new window.
    for (size_t i = 0; i < 2; i++) {
      std::string id = window_ids(o)[i];
      ASSERT_TRUE(focus_window(id));
      ASSERT_TRUE(key("ctrl+n"));
      std::string untitled = i == 0 ? "Untitled \u2014 " + project_name : "Untitled";
      ASSERT_TRUE(reports([&] { return title_of(id) == untitled; })) << title_of(id);
      ASSERT_TRUE(type(texts[i]));
      // Typed characters reach the text with the window's next frame: the signal comes after it.
      ASSERT_TRUE(holds_text(id, texts[i])) << command_output("xclip -o -selection clipboard");
      ASSERT_TRUE(key("ctrl+shift+n"));
      ASSERT_TRUE(reports([&] { return window_ids(o).size() == i + 2; })) << output(o);
    }
    kill(o.pid, sig);
    ASSERT_EQ(finish(o), 0) << output(o);

    Orvex again = start({}, env);
    ASSERT_TRUE(reports([&] { return window_ids(again).size() == 3; })) << output(again);
    for (size_t i = 0; i < 2; i++) {
      // Each restored window is found by its title, and its untitled tab's text by copying it.
      std::string untitled = i == 0 ? "Untitled \u2014 " + project_name : "Untitled";
      std::string found;
      ASSERT_TRUE(reports([&] {
        for (const std::string &id : window_ids(again))
          if (title_of(id) == untitled)
            found = id;
        return !found.empty();
      })) << "no window titled "
          << untitled;
      EXPECT_TRUE(holds_text(found, texts[i]))
          << "window " << i << ": " << command_output("xclip -o -selection clipboard");
    }
    kill(again.pid, SIGTERM);
    EXPECT_EQ(finish(again), 0);
  }
}

// Two starts at the same moment, with a file each or with the same folder: every file ends in a
// window whose session the windows list names, so the next start shows them all again; the
// processes still running end by SIGTERM as a quit.
TEST_F(Process, TwoStartsAtTheSameMomentKeepEveryWindowListed) {
  std::string a = fs::weakly_canonical(tmp.write("a.txt", "a\n")).string();
  std::string b = fs::weakly_canonical(tmp.write("b.txt", "b\n")).string();
  std::string project = tmp / "project";
  fs::create_directories(project);
  project = fs::canonical(project).string();
  std::string c = fs::weakly_canonical(tmp.write("project/c.txt", "c\n")).string();
  std::string d = fs::weakly_canonical(tmp.write("d.txt", "d\n")).string();
  const std::vector<std::vector<std::string>> pairs[] = {{{a}, {b}}, {{project, c}, {project, d}}};
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round == 0 ? "a file each" : "the same folder");
    config = tmp / ("config-" + std::to_string(round));
    const std::vector<std::string> env = {"ORVEX_PRINT_WINDOW_ID=1"};
    Orvex first = start(pairs[round][0], env), second = start(pairs[round][1], env);
    const std::string files[2] = {pairs[round][0].back(), pairs[round][1].back()};
    // Each start has handed over and ended, or shows its window.
    int status[2] = {-2, -2};
    Orvex *both[2] = {&first, &second};
    ASSERT_TRUE(reports([&] {
      for (int i = 0; i < 2; i++) {
        int st = 0;
        if (status[i] == -2 && waitpid(both[i]->pid, &st, WNOHANG) == both[i]->pid)
          status[i] = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      }
      return (status[0] != -2 || !window_ids(first).empty()) && (status[1] != -2 || !window_ids(second).empty());
    })) << output(first)
        << output(second);
    // A file handed over shows in a window of the process that took it.
    for (int i = 0; i < 2; i++) {
      if (status[i] == -2)
        continue;
      ASSERT_EQ(status[1 - i], -2) << "one of them runs";
      const std::string name = fs::path(files[i]).filename().string();
      EXPECT_TRUE(reports([&] {
        for (const std::string &id : window_ids(*both[1 - i]))
          if (title_of(id).starts_with(name))
            return true;
        return false;
      })) << name
          << " shown: " << output(*both[1 - i]);
    }
    for (int i = 0; i < 2; i++) {
      if (status[i] == -2) {
        kill(both[i]->pid, SIGTERM);
        status[i] = finish(*both[i]);
      }
      EXPECT_EQ(status[i], 0) << output(*both[i]);
    }
    for (const std::string &f : files)
      EXPECT_TRUE(listed_session_shows(f))
          << f << " is in a listed window; " << test_support::read_all(config + "/windows.json") << output(first)
          << output(second);
  }
}

// A running instance that holds the application lock but listens only long after (its first
// windows take their time on a loaded machine): a launch with a file waits for it however long
// that is, says nothing meanwhile, hands the file over once it listens and ends without a window.
// This test holds the lock itself and listens after 12 s, past any short wait a start might give
// the holder.
TEST_F(Process, ALaunchWaitsForTheLockHolderToListenAndHandsItsFileOver) {
  const std::string file = fs::weakly_canonical(tmp.write("late.txt", "late\n")).string();
  fs::create_directories(config);
  session::Claim lock = session::claim(config + "/app");
  ASSERT_TRUE(lock.ok);
  struct Release {
    int fd;
    ~Release() { session::release(fd); }
  } release{lock.fd};
  Orvex o = start({file}, {"ORVEX_PRINT_WINDOW_ID=1"});
  // The slow holder: nothing listens for a while, and the launch is still there, silent.
  std::this_thread::sleep_for(std::chrono::seconds(12));
  int status = 0;
  EXPECT_EQ(waitpid(o.pid, &status, WNOHANG), 0) << "still waiting for the holder: " << output(o);
  EXPECT_EQ(output(o), "") << "no window and no message while it waits";

  const std::string folder = config + "/instances";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  const std::string path = folder + "/orvex.open." + std::to_string(getpid());
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  // The request: the hand-over's magic, then each absolute path ended by a NUL.
  pollfd ready{listener, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 120'000), 1) << "the launch never knocked: " << output(o);
  int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(peer, 0);
  std::string request;
  char buf[4096];
  for (ssize_t n; (n = read(peer, buf, sizeof buf)) > 0;) request.append(buf, size_t(n));
  ASSERT_EQ(write(peer, "ok\n", 3), 3);
  close(peer);
  close(listener);
  unlink(path.c_str());
  EXPECT_EQ(request, std::string("orvex-open\0", 11) + file + std::string(1, '\0'));
  EXPECT_EQ(finish(o), 0) << output(o);
  EXPECT_EQ(output(o), "") << "no window, no message";
}

// A window's session that holds unsaved text but that no windows list names (a process without
// the application lock kept it): the next start opens it too, instead of leaving the text on
// disk with nothing to show it.
TEST_F(Process, UnsavedTextInASessionNoListNamesComesBack) {
  const std::vector<std::string> env = {"ORVEX_PRINT_WINDOW_ID=1"};
  Orvex o = start({}, env);
  ASSERT_TRUE(reports([&] { return window_ids(o).size() == 1 && app_lock_held(); })) << output(o);
  const std::string id = window_ids(o)[0];
  ASSERT_TRUE(focus_window(id));
  ASSERT_TRUE(key("ctrl+n"));
  ASSERT_TRUE(reports([&] { return title_of(id) == "Untitled"; })) << title_of(id);
  ASSERT_TRUE(type("kept apart"));
  ASSERT_TRUE(holds_text(id, "kept apart")) << command_output("xclip -o -selection clipboard");
  kill(o.pid, SIGTERM);
  ASSERT_EQ(finish(o), 0) << output(o);
  ASSERT_EQ(list(), (List{{"", "no-project"}}));
  fs::rename(config + "/sessions/no-project", config + "/sessions/no-project-7");

  EXPECT_EQ(run({}, QUICK), 0);
  std::optional<List> after = list();
  ASSERT_TRUE(after);
  EXPECT_NE(std::find(after->begin(), after->end(), session::Window_Entry{"", "no-project-7"}), after->end())
      << "the session with the text is a window again";
  std::optional<session::Session> s = session::read(config + "/sessions/no-project-7");
  ASSERT_TRUE(s);
  bool text = false;
  for (size_t i = 0; i < s->documents.size(); i++) {
    session::Restore_Result r = session::restore_document(*s, config + "/sessions/no-project-7", int64_t(i));
    text |= r.buffer && text::to_string(r.buffer->root) == "kept apart";
    session::restore_result_free(r);
  }
  EXPECT_TRUE(text) << "its text is still there";
}

TEST_F(Process, HelpAndVersionPrintWithoutAWindowAndAnUnknownOptionIsAnError) {
  Streams help = run_apart({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: orvex [OPTION]...")) << help.out;
  EXPECT_EQ(help.err, "");
  Streams version = run_apart({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("orvex ") && version.out.ends_with("\n")) << version.out;
  EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1) << version.out;
  EXPECT_EQ(version.err, "");
  Streams unknown = run_apart({"--frobnicate", "file.txt"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, "orvex: unrecognized option '--frobnicate'\nTry 'orvex --help' for more information.\n");
  EXPECT_FALSE(fs::exists(config + "/windows.json")) << "no window was made by any of them";
  EXPECT_FALSE(fs::exists(config + "/app.lock"));
}

// Launches while Orvex runs hand their paths to the running instance, which opens them (a file
// after "--" named like an option, FILE:LINE at its line) or opens a window for a launch with
// nothing, and end at once with no window of their own: one process runs.
TEST_F(Process, LaunchesWhileOrvexRunsHandTheirPathsToItAndEnd) {
  std::string notes = fs::weakly_canonical(tmp.write("notes.txt", "one\ntwo\nthree\n")).string();
  std::string dashed = fs::weakly_canonical(tmp.write("--help", "a file named like an option\n")).string();
  const std::vector<std::string> env = {"ORVEX_PRINT_WINDOW_ID=1"};
  Orvex first = start({}, env);
  ASSERT_TRUE(reports([&] { return window_ids(first).size() == 1 && app_lock_held(); })) << output(first);

  Orvex files = start({"--", "--help", "notes.txt:2:3"}, env, tmp.path.string());
  EXPECT_EQ(finish(files), 0);
  EXPECT_EQ(output(files), "") << "no window, no message";
  Orvex bare = start({}, env);
  EXPECT_EQ(finish(bare), 0);
  EXPECT_EQ(output(bare), "");
  EXPECT_TRUE(reports([&] { return window_ids(first).size() == 2; }))
      << "a new window for the bare launch: " << output(first);

  kill(first.pid, SIGTERM);
  EXPECT_EQ(finish(first), 0);
  EXPECT_GE(saved_cursor(notes), 0) << "FILE:LINE:COLUMN is the file";
  EXPECT_EQ(saved_cursor(notes + ":2:3"), -1);
  EXPECT_GE(saved_cursor(dashed), 0) << "the file after \"--\" is open";

  // The place itself, once the file is in: a counted run ends only then.
  EXPECT_EQ(run({notes + ":2:3"}, QUICK), 0);
  EXPECT_EQ(saved_cursor(notes), 4 + 2) << "line 2, column 3";
  EXPECT_EQ(run({notes + ":3"}, QUICK), 0);
  EXPECT_EQ(saved_cursor(notes), 8) << "line 3";
}

// The first window is up before the libraries that only the viewers, the media player, archives,
// certificates and the SQL workbench use are loaded: none of them is mapped into the process
// when its first frame is shown (each is loaded when first used, which the viewer scripts run).
TEST_F(Process, TheFirstWindowShowsWithoutTheViewersLibraries) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's build links the program with every library, loaded at its start";
#endif
  std::string file = tmp.write("first.cpp", "int main() { return 0; }\n");
  std::string err = tmp / "startup-times";
  Orvex o = start({file}, {"ORVEX_STARTUP_TIMES=1"}, "", err);
  ASSERT_TRUE(eventually([&] { return test_support::read_all(err).find("window shown") != std::string::npos; }))
      << test_support::read_all(err);
  std::string maps = test_support::read_all("/proc/" + std::to_string(o.pid) + "/maps");
  ASSERT_FALSE(maps.empty());
  for (const char *library : {"libpoppler", "librsvg", "libheif", "libavif", "libjxl", "libtiff", "libgstreamer",
                              "libasound", "libarchive", "libduckdb", "libcrypto", "libvpx", "libdav1d", "libsecret"})
    EXPECT_EQ(maps.find(std::string("/") + library), std::string::npos) << library << " is loaded before it is used";
  kill(o.pid, SIGTERM);
  EXPECT_EQ(finish(o), 0);
}

}
