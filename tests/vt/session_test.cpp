// Terminal sessions over real shells on pseudo-terminals: the child's environment, program and
// folder as the kernel shows them (/proc), a flood of output and the backlog it may build, the
// shell's exit, and closing with the hang-up and the kill, leaving no process and no descriptor.
#include "session_fixture.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using session_fixture::Env;
using session_fixture::Live;
using test_support::eventually;
using test_support::Temp_Dir;

// A shell that says it is ready and waits for a line.
const char *WAITING_SHELL = "#!/bin/sh\necho ready\nread line\n";

std::string passwd_shell() {
  passwd *pw = getpwuid(getuid());
  return pw && pw->pw_shell ? pw->pw_shell : "";
}

TEST(Session_Environment, ChildGetsTheTerminalsVariables) {
  Temp_Dir dir;
  const std::string shell = session_fixture::script(dir, "shell", WAITING_SHELL);
  struct Case {
    const char *what;
    std::vector<std::string> given;
    std::vector<std::string> present;  // entries the child must hold exactly once
    std::vector<std::string> absent;   // names it must not hold
  };
  const std::vector<Case> cases = {
      {"an inherited TERM is replaced, TERMX is copied",
       {"TERM=vt100", "TERMX=keep", "COLORTERM=24bit", "TERM_PROGRAM=other"},
       {"TERM=xterm-256color", "TERMX=keep", "COLORTERM=truecolor", "TERM_PROGRAM=orvex", "LANG=C.UTF-8"},
       {}},
      {"no locale set: LANG is added", {}, {"LANG=C.UTF-8", "TERM=xterm-256color"}, {"LC_ALL", "LC_CTYPE"}},
      {"LC_ALL set: no LANG is added", {"LC_ALL=C"}, {"LC_ALL=C"}, {"LANG"}},
      {"LC_CTYPE set, even empty: no LANG", {"LC_CTYPE="}, {"LC_CTYPE="}, {"LANG"}},
      {"LANG set: kept as it is", {"LANG=de_DE.UTF-8"}, {"LANG=de_DE.UTF-8"}, {}},
      {"TERMINFO is not added", {}, {"TERM=xterm-256color"}, {"TERMINFO"}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> given = session_fixture::base_env(shell);
    given.insert(given.end(), c.given.begin(), c.given.end());
    Env env(given);
    Live live(env);
    ASSERT_NE(live.s, nullptr) << c.what << ": " << strerror(live.error);
    ASSERT_TRUE(live.shows("ready")) << c.what;
    const std::vector<std::string> child =
        session_fixture::nul_separated("/proc/" + std::to_string(live.s->pid) + "/environ");
    for (const std::string &entry : c.present)
      EXPECT_EQ(std::count(child.begin(), child.end(), entry), 1) << c.what << ": " << entry;
    for (const std::string &name : c.absent)
      EXPECT_FALSE(
          std::any_of(child.begin(), child.end(), [&](const std::string &e) { return e.starts_with(name + "="); }))
          << c.what << ": " << name;
    for (const char *name : {"TERM=", "LANG=", "COLORTERM="})
      EXPECT_LE(std::count_if(child.begin(), child.end(), [&](const std::string &e) { return e.starts_with(name); }), 1)
          << c.what << ": " << name << " appears once at most";
  }
}

TEST(Session_Shell, ProgramArgumentsAndFolder) {
  Temp_Dir dir;
  const std::string shell = session_fixture::script(dir, "shell", WAITING_SHELL);
  const std::string given = dir / "given", root = dir / "root", home = dir / "home";
  for (const std::string &f : {given, root, home}) std::filesystem::create_directory(f);
  struct Case {
    const char *what;
    std::string folder, root;
    bool with_home;
    std::string expected;  // empty: the test's own folder
  };
  const std::vector<Case> cases = {
      {"the given folder", given, root, true, given},
      {"no folder given: the window's root", "", root, true, root},
      {"neither: HOME", "", "", true, home},
      {"nothing known: the editor's folder", "", "", false, ""},
      {"a folder that cannot be entered: the editor's", dir / "missing", root, true, ""},
  };
  for (const Case &c : cases) {
    std::vector<std::string> e = {"SHELL=" + shell, "PATH=/usr/bin:/bin"};
    if (c.with_home)
      e.push_back("HOME=" + home);
    Env env(e);
    Live live(env, c.folder, c.root);
    ASSERT_NE(live.s, nullptr) << c.what;
    ASSERT_TRUE(live.shows("ready")) << c.what;
    const std::string proc = "/proc/" + std::to_string(live.s->pid);
    const std::string expected = c.expected.empty() ? std::filesystem::current_path().string() : c.expected;
    EXPECT_EQ(std::filesystem::read_symlink(proc + "/cwd").string(), expected) << c.what;
    // The kernel runs a script as its interpreter with the script's path and the arguments.
    EXPECT_EQ(session_fixture::nul_separated(proc + "/cmdline"), (std::vector<std::string>{"/bin/sh", shell, "-l"}))
        << c.what;
    EXPECT_EQ(live.s->shell, shell);
  }
}

TEST(Session_Shell, RealBashIsALoginShellInTheFolder) {
  Temp_Dir dir;
  std::filesystem::create_directory(dir / "work");
  std::vector<std::string> e = session_fixture::base_env("/bin/bash");
  e.back() = "HOME=" + dir.path.string();  // no profile of the user's
  Env env(e);
  Live live(env, dir / "work");
  ASSERT_NE(live.s, nullptr);
  live.type("echo \"[$0:$PWD]\"; shopt -q login_shell && echo LOGIN-SHELL\r");
  EXPECT_TRUE(live.shows("[/bin/bash:" + (dir / "work") + "]")) << live.screen();
  EXPECT_TRUE(live.shows("\nLOGIN-SHELL")) << live.screen();
}

TEST(Session_Shell, WithoutAnAbsoluteShellThePasswordDatabasesRuns) {
  const std::string expected = passwd_shell().starts_with("/") ? passwd_shell() : "/bin/sh";
  for (const char *value : {"", "bash", "zsh"}) {
    std::vector<std::string> e = session_fixture::base_env(value);
    Env env(e);
    Live live(env);
    ASSERT_NE(live.s, nullptr) << value;
    EXPECT_EQ(live.s->shell, expected) << "SHELL=" << value;
    live.type("echo SHELL-RUNS\r");
    EXPECT_TRUE(live.shows("\nSHELL-RUNS")) << "SHELL=" << value << ":\n" << live.screen();
    live.drain();
    EXPECT_EQ(live.exited_events, 0) << "SHELL=" << value;
  }
}

TEST(Session_Exit, CodeOfTheShell) {
  Temp_Dir dir;
  struct Case {
    const char *what;
    std::string script;  // empty: a shell that does not exist
    int64_t code;
  };
  const std::vector<Case> cases = {
      {"normal exit", "#!/bin/sh\nexit 3\n", 3},
      {"killed by SIGTERM: 128 + 15", "#!/bin/sh\nkill -TERM $$\nsleep 5\n", 143},
  };
  for (const Case &c : cases) {
    const std::string shell = session_fixture::script(dir, "exit", c.script);
    Env env(session_fixture::base_env(shell));
    Live live(env);
    ASSERT_NE(live.s, nullptr) << c.what;
    ASSERT_TRUE(live.wait_exited()) << c.what;
    EXPECT_EQ(live.exit_code, c.code) << c.what;
    EXPECT_TRUE(live.s->exited);
  }
}

// A shell that cannot be executed gives way to the next login shell (the account's, then sh); the
// terminal tells why, and the next one runs.
TEST(Session_Shell, AShellThatCannotStartGivesWayToTheNext) {
  Temp_Dir dir;
  const std::string not_executable = dir.write("plain", "#!/bin/sh\n");
  chmod(not_executable.c_str(), 0644);
  const std::string account = passwd_shell().starts_with("/") ? passwd_shell() : "/bin/sh";
  struct Case {
    const char *what;
    std::string shell, reason;
  };
  const Case cases[] = {
      {"a missing program", "/nonexistent", "No such file or directory"},
      {"a file without the right to run it", not_executable, "Permission denied"},
      {"a folder", dir.path.string(), "Permission denied"},
  };
  for (const Case &c : cases) {
    Env env(session_fixture::base_env(c.shell));
    Live live(env);
    ASSERT_NE(live.s, nullptr) << c.what << ": " << strerror(live.error);
    EXPECT_EQ(live.s->shell, account) << c.what;
    EXPECT_EQ(live.s->shell_index, 1u) << c.what;
    EXPECT_TRUE(live.shows("could not start " + c.shell + ": " + c.reason + "\nstarting " + account + " instead\n"))
        << c.what << ":\n"
        << live.screen();
    live.type("echo NEXT-RUNS\r");
    EXPECT_TRUE(live.shows("\nNEXT-RUNS")) << c.what << ":\n" << live.screen();
    live.drain();
    EXPECT_EQ(live.exited_events, 0) << c.what;
  }
  // Started past the shells that failed (as the panel does after one exited at once): /bin/sh,
  // the last, after the account's.
  Env env(session_fixture::base_env("/nonexistent"));
  vt::Start start;
  start.environment = env.get();
  start.first_shell = 2;
  int error = 0;
  vt::Session *s = vt::session_start(vt::create(), start, error);
  if (account == "/bin/sh") {
    EXPECT_EQ(s, nullptr) << "no shell is left";
    EXPECT_EQ(error, ENOENT);
  } else {
    ASSERT_NE(s, nullptr) << strerror(error);
    EXPECT_EQ(s->shell, "/bin/sh");
  }
  vt::session_close(s);
}

// Past the limit whatever the parser had taken when it was held. The flood overwrites one row (as
// a progress line does), which the emulator parses fastest; bench/vt/session_bench.cpp floods
// 100 MiB of scrolling lines.
constexpr size_t FLOOD_BYTES =
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    size_t(12) << 20;
#else
    size_t(32) << 20;
#endif

TEST(Session_Flood, BacklogStaysNearTheLimitAndAKeyGetsThrough) {
  Temp_Dir dir;
  const std::string marker = dir / "key-read";
  const std::string shell = session_fixture::script(dir, "flood",
                                                    "#!/bin/bash\n"
                                                    "yes 'a flood of output, a line of seventy-nine characters as a "
                                                    "listing might print' | tr '\\n' '\\r' | head -c " +
                                                        std::to_string(FLOOD_BYTES) +
                                                        " &\n"
                                                        "read -r line\n"
                                                        "touch '" +
                                                        marker +
                                                        "'\n"
                                                        "wait\n"
                                                        "printf '\\nread: %s\\n' \"$line\"\n");
  Env env(session_fixture::base_env(shell));
  Live live(env);
  ASSERT_NE(live.s, nullptr);
  ASSERT_TRUE(eventually([&] { return live.s->bytes_read > int64_t(1 << 20); }));
  {
    // With the parser held, the reader stops at the limit; a key still reaches the shell.
    vt::Terminal_Lock g(*live.s);
    ASSERT_TRUE(eventually([&] { return live.s->output_peak.load() >= vt::BACKLOG_LIMIT; }));
    vt::session_write(*live.s, "typed during the flood\r");
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(marker); })) << "the key did not reach the shell";
    EXPECT_LT(live.s->bytes_read.load(), int64_t(FLOOD_BYTES)) << "the flood had ended";
  }
  ASSERT_TRUE(live.wait_exited());
  ASSERT_TRUE(live.wait_parsed_all());
  EXPECT_GE(live.s->bytes_read.load(), int64_t(FLOOD_BYTES));
  EXPECT_LE(live.s->output_peak.load(), vt::BACKLOG_LIMIT + vt::READ_SIZE);
  EXPECT_NE(live.screen().find("read: typed during the flood"), std::string::npos) << live.screen();
  EXPECT_EQ(live.exit_code, 0);
  live.drain();
  EXPECT_EQ(live.exited_events, 1);
}

TEST(Session_Flood, ExitWithOutputUnparsed) {
  Temp_Dir dir;
  // Less than the reader takes while the parser is held, so the shell can finish writing.
  const size_t burst = vt::BACKLOG_LIMIT / 2;
  const std::string shell =
      session_fixture::script(dir, "burst",
                              "#!/bin/sh\nhead -c " + std::to_string(burst) +
                                  " /dev/zero | tr '\\0' 'z'\nprintf '\\nthe last line\\n'\nexit 4\n");
  Env env(session_fixture::base_env(shell));
  Live live(env);
  ASSERT_NE(live.s, nullptr);
  {
    // The parser is held until the shell has been reaped: all its output is still unparsed.
    vt::Terminal_Lock g(*live.s);
    ASSERT_TRUE(eventually([&] { return live.s->exited.load(); }));
    EXPECT_LT(live.s->bytes_parsed.load(), live.s->bytes_read.load());
  }
  ASSERT_TRUE(live.wait_parsed_all());
  EXPECT_GE(live.s->bytes_read.load(), int64_t(burst));
  EXPECT_NE(live.screen().find("the last line"), std::string::npos) << live.screen();
  live.drain();
  EXPECT_EQ(live.exited_events, 1);
  EXPECT_EQ(live.exit_code, 4);
}

struct Wake_Count {
  std::atomic<int> wakes{0};
  static void wake(void *data) { static_cast<Wake_Count *>(data)->wakes++; }
};

// Output parsed while an earlier wake is still untaken sends no other: a flood of many reads
// wakes the window once, and again only after a frame has taken that wake.
TEST(Session_Flood, OneWakeUntilAFrameTakesIt) {
  Temp_Dir dir;
  const size_t burst = 40 * vt::BACKLOG_LIMIT;
  const std::string each = std::to_string(burst);
  const std::string shell =
      session_fixture::script(dir, "bursts",
                              "#!/bin/sh\nhead -c " + each + " /dev/zero | tr '\\0' 'z'\nread line\nhead -c " + each +
                                  " /dev/zero | tr '\\0' 'y'\nread line\n");
  Env env(session_fixture::base_env(shell));
  Wake_Count count;
  vt::Start start;
  start.environment = env.get();
  start.wake = Wake_Count::wake;
  start.wake_data = &count;
  int error = 0;
  vt::Session *s = vt::session_start(vt::create(), start, error);
  ASSERT_NE(s, nullptr);
  struct Case {
    const char *what;
    bool taken_before;
    int64_t parsed;
    int wakes;
  };
  const Case cases[] = {
      {"the first burst, no frame in between", false, int64_t(burst), 1},
      {"the second burst after a frame took the wake", true, int64_t(2 * burst), 2},
  };
  for (const Case &c : cases) {
    if (c.taken_before) {
      vt::session_wake_taken(*s);
      vt::session_write(*s, "\r");
    }
    ASSERT_TRUE(eventually([&] { return s->bytes_parsed.load() >= c.parsed; })) << c.what;
    EXPECT_EQ(count.wakes.load(), c.wakes) << c.what << ", " << s->bytes_parsed.load() << " bytes parsed";
  }
  vt::session_close(s);
}

// Output is on its way while any of it is read and not parsed, or waits in the pseudo-terminal
// (here a pipe) to be read.
TEST(Session_Flood, OutputPendingUntilReadAndParsed) {
  struct Case {
    int64_t read, parsed;
    size_t queued;
    bool pending;
  };
  const Case cases[] = {
      {0, 0, 0, false}, {4096, 4096, 0, false}, {4096, 0, 0, true},
      {0, 0, 10, true}, {4096, 4096, 1, true},  {8192, 4096, 10, true},
  };
  for (const Case &c : cases) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    vt::Session s;
    s.pty_fd = fds[0];
    s.bytes_read = c.read;
    s.bytes_parsed = c.parsed;
    const std::string queued(c.queued, 'q');
    ASSERT_EQ(write(fds[1], queued.data(), queued.size()), ssize_t(queued.size()));
    EXPECT_EQ(vt::session_output_pending(s), c.pending)
        << c.read << " read, " << c.parsed << " parsed, " << c.queued << " queued";
    close(fds[0]);
    close(fds[1]);
  }
}

// A real session: pending while the parser is held with the shell's output read, not once the
// shell waits with all of it parsed.
TEST(Session_Flood, OutputPendingWhileTheParserIsHeld) {
  Temp_Dir dir;
  const std::string shell = session_fixture::script(
      dir, "burst",
      "#!/bin/sh\nhead -c " + std::to_string(4 * vt::BACKLOG_LIMIT) + " /dev/zero | tr '\\0' z\nread line\n");
  Env env(session_fixture::base_env(shell));
  Live live(env);
  ASSERT_NE(live.s, nullptr);
  {
    vt::Terminal_Lock g(*live.s);
    ASSERT_TRUE(eventually([&] { return live.s->bytes_read.load() >= int64_t(vt::BACKLOG_LIMIT); }));
    EXPECT_TRUE(vt::session_output_pending(*live.s));
  }
  EXPECT_TRUE(eventually([&] {
    return live.s->bytes_parsed.load() >= int64_t(4 * vt::BACKLOG_LIMIT) && !vt::session_output_pending(*live.s);
  })) << live.s->bytes_parsed.load()
      << " parsed";
}

// The pid a script wrote to a file.
pid_t pid_in(const std::string &file) {
  pid_t pid = 0;
  eventually([&] {
    std::ifstream in(file);
    return bool(in >> pid) && pid > 0;
  });
  return pid;
}

std::string program_name(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

TEST(Session_Close, HangUpKillAndNothingLeft) {
  Temp_Dir dir;
  const std::string pid_file = dir / "pid";
  struct Case {
    const char *what;
    std::string script;  // the shell; writes the pid of the program that must end to pid_file
    std::string typed;   // typed once the shell shows "ready"
    bool waits_for_grace;
    bool exits_first;  // the shell exits before the close
  };
  // After its foreground program the shell stays, ignoring the hang-up.
  const std::string LINGER = "while :; do sleep 1; done\n";
  const std::string record = "sh -c 'echo $$ > " + pid_file + "; exec sleep 1000'";
  const std::vector<Case> cases = {
      {"a shell ignoring SIGHUP is killed after the grace",
       "#!/bin/sh\ntrap '' HUP\n" + record + " &\necho ready\nwhile :; do sleep 1; done\n", "", true, false},
      {"a foreground program in its own group is hung up too",
       "#!/bin/bash\ntrap '' HUP\nset -m\necho ready\nenv --default-signal=HUP " + record + "\n" + LINGER, "", true,
       false},
      {"bash and a foreground job", "/bin/bash", "sleep 1000 & echo $! > " + pid_file + "; fg\r", false, false},
      {"vim in the foreground",
       "#!/bin/bash\ntrap '' HUP\nset -m\necho ready\nenv --default-signal=HUP sh -c 'echo $$ > " + pid_file +
           "; exec vim -u NONE -n -i NONE'\n" + LINGER,
       "", true, false},
      {"a shell that has exited gets no signal", "#!/bin/sh\necho $$ > " + pid_file + "\nexit 0\n", "", false, true},
  };
  for (const Case &c : cases) {
    std::filesystem::remove(pid_file);
    const int descriptors = session_fixture::open_descriptors();
    const std::string shell = c.script.starts_with("#!") ? session_fixture::script(dir, "shell", c.script) : c.script;
    std::vector<std::string> e = session_fixture::base_env(shell);
    e.back() = "HOME=" + dir.path.string();
    Env env(e);
    Live live(env);
    ASSERT_NE(live.s, nullptr) << c.what;
    const pid_t shell_pid = live.s->pid;
    if (!c.typed.empty())
      live.type(c.typed);
    const pid_t program = pid_in(pid_file);
    ASSERT_GT(program, 0) << c.what << ":\n" << live.screen();
    if (c.exits_first) {
      ASSERT_TRUE(live.wait_exited()) << c.what;
    } else {
      ASSERT_TRUE(session_fixture::process_running(program)) << c.what;
      // The pid is known from the fork on; until the child has become the program, a hang-up
      // forwarded by the shell meets the shell's own handlers, copied into the child, and is lost.
      EXPECT_TRUE(eventually([&] { return program_name(program) == "sleep" || program_name(program) == "vim"; }))
          << c.what << ": the program has not started";
      if (!c.typed.empty() || (c.waits_for_grace && c.script.find("set -m") != std::string::npos)) {
        EXPECT_TRUE(eventually([&] { return tcgetpgrp(live.s->pty_fd) == program; })) << c.what << ": not in front";
      }
    }
    const auto before = std::chrono::steady_clock::now();
    live.close();
    const auto took = std::chrono::steady_clock::now() - before;
    if (c.waits_for_grace) {
      EXPECT_GE(took, std::chrono::milliseconds(vt::HANGUP_GRACE_MS)) << c.what;
    }
    EXPECT_LT(took, std::chrono::seconds(10)) << c.what;
    errno = 0;
    EXPECT_EQ(kill(shell_pid, 0), -1) << c.what << ": the shell is left (a zombie?)";
    EXPECT_EQ(errno, ESRCH) << c.what;
    EXPECT_TRUE(eventually([&] { return !session_fixture::process_running(program); })) << c.what;
    EXPECT_EQ(session_fixture::open_descriptors(), descriptors) << c.what << ": a descriptor is left open";
  }
}

TEST(Session_Close, ChildHoldsOnlyItsTerminal) {
  Temp_Dir dir;
  int leaky[2];
  ASSERT_EQ(pipe(leaky), 0);  // not close-on-exec, as a library might leave one
  const std::string shell = session_fixture::script(dir, "shell", "#!/bin/sh\necho ready\nexec sleep 1000\n");
  Env env(session_fixture::base_env(shell));
  Live live(env);
  ASSERT_NE(live.s, nullptr);
  ASSERT_TRUE(live.shows("ready"));
  EXPECT_TRUE(eventually([&] {
    return session_fixture::nul_separated("/proc/" + std::to_string(live.s->pid) + "/cmdline") ==
           std::vector<std::string>{"sleep", "1000"};
  }));
  // sleep opens its locale's files as it starts; a leaked descriptor stays.
  EXPECT_TRUE(eventually([&] {
    return session_fixture::descriptors_of(live.s->pid) == std::vector<int>{0, 1, 2};
  })) << "descriptors of the child: "
      << testing::PrintToString(session_fixture::descriptors_of(live.s->pid));
  EXPECT_TRUE(std::filesystem::read_symlink("/proc/" + std::to_string(live.s->pid) + "/fd/0")
                  .string()
                  .starts_with("/dev/pts/"));
  close(leaky[0]);
  close(leaky[1]);
}

int fail_first(pthread_t *, void *(*)(void *), void *) { return EAGAIN; }

int calls = 0;
int fail_second(pthread_t *thread, void *(*body)(void *), void *arg) {
  return ++calls == 2 ? EAGAIN : pthread_create(thread, nullptr, body, arg);
}

TEST(Session_Start, ThreadThatCannotBeMadeIsAFailure) {
  Temp_Dir dir;
  const std::string pid_file = dir / "pid";
  const std::string shell = session_fixture::script(dir, "shell", "#!/bin/sh\necho $$ > " + pid_file + "\nread line\n");
  for (vt::Create_Thread create : {fail_first, fail_second}) {
    std::filesystem::remove(pid_file);
    calls = 0;
    const int descriptors = session_fixture::open_descriptors();
    Env env(session_fixture::base_env(shell));
    vt::Start start;
    start.environment = env.get();
    start.create_thread = create;
    int error = 0;
    vt::Session *s = vt::session_start(vt::create(), start, error);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(error, EAGAIN);
    EXPECT_STREQ(strerrorname_np(error), "EAGAIN");
    EXPECT_EQ(session_fixture::open_descriptors(), descriptors) << "a descriptor is left open";
    // The shell may have been hung up before it wrote its pid; when it did, it is gone.
    std::ifstream in(pid_file);
    pid_t pid = 0;
    if (in >> pid) {
      EXPECT_FALSE(session_fixture::process_running(pid));
    }
  }
}

TEST(Session_Start, ProgramThatCannotStartLeavesNothing) {
  const int descriptors = session_fixture::open_descriptors();
  int error = 0;
  vt::Start start;
  EXPECT_EQ(vt::session_start(nullptr, start, error), nullptr);
  EXPECT_EQ(error, ENOMEM) << "an emulator that could not be made";
  EXPECT_EQ(session_fixture::open_descriptors(), descriptors);
}

}
