// The login shell's environment: how the shell is run, what of its output is taken, what is set,
// the time bound with its group kill, the one report line, and real login shells with start-up
// files of their own under a temporary HOME.
#include "shellenv/capture.h"

#include <fcntl.h>
#include <pty.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "support/eventually.h"
#include "support/temp_dir.h"

// A null-terminated array of "NAME=value" strings shared by the whole process. setenv and clearenv
// may move it, so the loops below read it afresh instead of holding on to a pointer.
extern char **environ;

namespace {

// The whole environment, put back at the end of a test: the captures change it.
struct Whole_Environment {
  // Copies of the strings, because the pointers in environ may no longer be valid once the test
  // changes a variable.
  std::vector<std::string> saved;
  Whole_Environment() {
    for (char **e = environ; *e; e++) saved.emplace_back(*e);
  }
  // Clearing first removes variables the test added, which setting the saved ones alone would
  // leave behind. As a destructor it also runs when a failed ASSERT leaves the test early.
  ~Whole_Environment() {
    clearenv();
    for (const std::string &entry : saved) {
      // The first '=' ends the name, so "A=b=c" is put back as A with the value "b=c".
      size_t eq = entry.find('=');
      setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
    }
  }
};

// Sorted, so that two snapshots compare by content; the order in environ may change when variables
// are set.
std::vector<std::string> environment_now() {
  std::vector<std::string> all;
  for (char **e = environ; *e; e++) all.emplace_back(*e);
  std::sort(all.begin(), all.end());
  return all;
}

// The kernel starts the script through its "#!" line, so in the body "$0" is the script's path,
// "$1" to "$3" are the shell's options and "$4" is the command text. Without the execute bit it
// could not be started at all.
std::string fake_shell(const test_support::Temp_Dir &tmp, const std::string &name, const std::string &body) {
  std::string path = tmp.write(name, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
  return path;
}

// In a fake shell: the marker, taken from the command text "printf '%s' MARK; ...".
constexpr const char *MARKER_OF_COMMAND = "m=${4#printf \\'%s\\' }; m=${m%%;*}\n";

// The capture on the test's thread, then applied: the report line.
std::string capture(const std::string &shell) {
  // run leaves entries or an error in the job and apply turns them into the line. The pointer is
  // not touched again once apply has had it.
  auto *job = new shellenv::Job;
  job->shell = shell;
  shellenv::run(*job);
  return shellenv::apply(job);
}

// Unset and empty look alike here; a test that has to tell them apart asks getenv as well.
std::string env_or_empty(const char *name) {
  const char *v = std::getenv(name);
  return v ? v : "";
}

// Processes of a session that are not only waiting to be reaped.
std::vector<pid_t> live_members(pid_t session) {
  std::vector<pid_t> found;
  for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
    std::string pid = entry.path().filename();
    // /proc also holds names such as "self" and "meminfo"; only a name made of digits is a
    // process.
    if (pid.find_first_not_of("0123456789") != std::string::npos)
      continue;
    // A process may end while it is read (the read then fails with ESRCH): read without streams,
    // which would throw, and pass over it.
    std::string stat;
    if (int fd = ::open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
      char buf[1024];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      ::close(fd);
      if (n > 0)
        stat.assign(buf, size_t(n));
    }
    // The process name stands in parentheses and may itself hold spaces and ')', so the fields are
    // counted from the last one. An empty string, left by a failed open or read, has none and is
    // passed over.
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos)
      continue;
    // After the name: state, parent, group, session.
    char state = 0;
    int parent = 0, group = 0, sid = 0;
    // The text " S 1 40 40" gives state S, parent 1, group 40 and session 40. A killed process
    // stays in /proc as a zombie, state Z, until its parent reaps it, and counting it would make a
    // successful kill look incomplete.
    if (std::sscanf(stat.c_str() + paren + 1, " %c %d %d %d", &state, &parent, &group, &sid) == 4 && sid == session &&
        state != 'Z')
      found.push_back(pid_t(std::stol(pid)));
  }
  return found;
}

TEST(Capture, TheShellRunsTheMarkedCommandAloneInASessionOfItsOwn) {
  Whole_Environment keep;
  test_support::Temp_Dir tmp;
  // A descriptor without close-on-exec, which the shell must not inherit.
  int plain = open("/dev/null", O_RDONLY);
  // F_DUPFD takes the lowest free number from 123 up and leaves close-on-exec off. A number that
  // high is unlikely to be one the shell opens for itself, which would look like a leak.
  int leaked = fcntl(plain, F_DUPFD, 123);
  close(plain);
  ASSERT_GE(leaked, 123);
  // The script records what it was given in files under OUT and then runs the command, so the
  // capture itself still succeeds. The arguments are separated by NULs because the command text
  // contains spaces and quotes. Standard output is not recorded: it carries the environment.
  std::string shell = fake_shell(tmp, "fakeshell",
                                 "printf '%s\\0' \"$0\" \"$@\" > \"$OUT/args\"\n"
                                 "read -r pid name state parent group session rest < /proc/$$/stat\n"
                                 "echo \"$pid $group $session\" > \"$OUT/ids\"\n"
                                 "readlink /proc/$$/fd/0 /proc/$$/fd/2 > \"$OUT/streams\"\n"
                                 "[ -e /proc/$$/fd/" +
                                     std::to_string(leaked) +
                                     " ] && echo leaked > \"$OUT/leaked\"\n"
                                     "echo \"$ORVEX_RESOLVING_ENVIRONMENT\" > \"$OUT/flag\"\n"
                                     "eval \"$4\"\n");
  setenv("OUT", tmp.path.c_str(), 1);
  // Preset to another value, so the "1" the shell records must have been put there by the capture
  // and not merely inherited.
  setenv("ORVEX_RESOLVING_ENVIRONMENT", "0", 1);
  std::set<std::string> markers;
  for (int round = 0; round < 2; round++) {
    std::string line = capture(shell);
    EXPECT_TRUE(line.starts_with("orvex: environment from " + shell + " -l -i in ")) << line;
    std::string args = test_support::read_all(tmp / "args");
    std::vector<std::string> words;
    // Each word ends with a NUL, the last one included, so stepping one past it brings the loop to
    // exactly the end of the text.
    for (size_t at = 0; at < args.size();) {
      size_t end = args.find('\0', at);
      words.push_back(args.substr(at, end - at));
      at = end + 1;
    }
    ASSERT_EQ(words.size(), 5u) << args;
    EXPECT_EQ(words[0], shell);
    EXPECT_EQ(words[1], "-l");
    EXPECT_EQ(words[2], "-i");
    EXPECT_EQ(words[3], "-c");
    std::smatch m;
    // The back-reference \1 demands the same marker at both ends. The full path to env keeps a
    // changed PATH in a start-up file from choosing another program.
    ASSERT_TRUE(std::regex_match(
        words[4], m, std::regex("printf '%s' (_ORVEX_ENV_[0-9a-f]{16}_); /usr/bin/env -0; printf '%s' \\1")))
        << words[4];
    markers.insert(m[1]);
    std::string ids = test_support::read_all(tmp / "ids");
    int pid = 0, group = 0, session = 0;
    ASSERT_EQ(std::sscanf(ids.c_str(), "%d %d %d", &pid, &group, &session), 3) << ids;
    EXPECT_EQ(session, pid) << "the shell leads a session";
    EXPECT_EQ(group, pid) << "and its process group";
    EXPECT_EQ(test_support::read_all(tmp / "streams"), "/dev/null\n/dev/null\n");
    EXPECT_FALSE(std::filesystem::exists(tmp / "leaked")) << "no descriptor but the pipe is inherited";
    EXPECT_EQ(test_support::read_all(tmp / "flag"), "1\n");
  }
  EXPECT_EQ(markers.size(), 2u) << "a marker is drawn for every capture";
  close(leaked);
}

TEST(Capture, WhatStartUpFilesPrintAroundTheEnvironmentIsIgnored) {
  Whole_Environment keep;
  test_support::Temp_Dir tmp;
  // The first variable env prints follows the banner directly: the one that gets spoilt when the
  // banner is not cut off.
  std::string shell = fake_shell(tmp, "banner",
                                 "printf 'Welcome, a banner without a newline'\n"
                                 "export SHELLENV_T_LINES='one\ntwo\n'\n"
                                 "eval \"$4\"\n"
                                 "echo 'logout text'\n");
  // With the variable gone beforehand, the value checked below can only have come from the
  // capture.
  unsetenv("SHELLENV_T_LINES");
  std::string line = capture(shell);
  EXPECT_TRUE(line.starts_with("orvex: environment from " + shell + " -l -i in ")) << line;
  EXPECT_EQ(env_or_empty("SHELLENV_T_LINES"), "one\ntwo\n") << "a value with newlines arrives whole";
  // The whole environment is searched, names and values alike, because text that was not cut off
  // would be glued to whichever variable stood next to it.
  for (char **e = environ; *e; e++) {
    std::string_view entry = *e;
    EXPECT_EQ(entry.find("banner"), std::string_view::npos) << entry;
    EXPECT_EQ(entry.find("logout"), std::string_view::npos) << entry;
    EXPECT_EQ(entry.find("_ORVEX_ENV_"), std::string_view::npos) << entry;
  }
}

// The first marker opens the list wherever it stands; the closing one must come right after it or
// after a NUL. In "A=" + M + "x" the marker follows '=' and so stays part of the value. Entries
// with no '=' or an empty name are dropped, while "A==b" is kept as A with the value "=b".
TEST(Parse, EntriesAreThoseBetweenTheFirstTwoMarkers) {
  const std::string M = "_ORVEX_ENV_0123456789abcdef_";
  using namespace std::string_literals;
  struct Case {
    const char *what;
    // A std::string built from s-literals, because a plain C string would end at the first NUL and
    // the cases would lose their entries.
    std::string output;
    std::vector<std::string> entries;
    std::string_view error;
  } cases[] = {
      {"plain", M + "A=1\0B=2\0"s + M, {"A=1", "B=2"}, ""},
      {"a banner before, text after", "hello\0X=9\0"s + M + "A=1\0"s + M + "bye\0Y=1\0"s, {"A=1"}, ""},
      {"a third marker is text after", M + "A=1\0"s + M + "B=2\0"s + M, {"A=1"}, ""},
      // dash sets "_" to the last word of the command before: the opening marker.
      {"the marker as a value", M + "A=1\0_="s + M + "\0B=2\0"s + M, {"A=1", "_=" + M, "B=2"}, ""},
      {"the marker inside a value", M + "A="s + M + "x\0B=2\0"s + M, {"A=" + M + "x", "B=2"}, ""},
      {"a newline inside a value", M + "A=one\ntwo\0B=\n\0"s + M, {"A=one\ntwo", "B=\n"}, ""},
      {"no '=', an empty name", M + "NOEQ\0=x\0A==b\0\0C=\0"s + M, {"A==b", "C="}, ""},
      {"nothing between", M + M, {}, ""},
      {"only one marker", "A=1\0"s + M + "B=2\0"s, {}, shellenv::NO_ENVIRONMENT},
      {"no marker", "A=1\0B=2\0"s, {}, shellenv::NO_ENVIRONMENT},
      {"the closing marker not after a NUL", M + "A=1\0B=2"s + M, {}, shellenv::NO_ENVIRONMENT},
      {"a cut marker", M + "A=1\0"s + M.substr(0, 20), {}, shellenv::NO_ENVIRONMENT},
      {"empty", "", {}, shellenv::NO_ENVIRONMENT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    shellenv::Job job;
    shellenv::parse(job, c.output, M);
    EXPECT_EQ(job.entries, c.entries);
    // The error tells an empty environment from a failed capture: two adjacent markers give no
    // entries and no error, a single marker gives no entries and NO_ENVIRONMENT.
    EXPECT_EQ(job.error, c.error);
  }
}

TEST(Apply, ChangedVariablesAreSetAndCountedButNeverTheShellsOwn) {
  Whole_Environment keep;
  setenv("PATH", "/usr/bin:/bin", 1);
  setenv("SHELLENV_T_SAME", "same", 1);
  setenv("SHELLENV_T_OLD", "old", 1);
  setenv("TERM_PROGRAM", "mine", 1);
  // Unset, so that the entries for these names meet a missing variable whatever environment the
  // tests are run in; the count below depends on it.
  for (const char *name : {"TERM", "SHELLENV_T_EQ", "SHELLENV_T_EMPTY", "TERMINFO", "ORVEXISH", "XPC", "__C", "_X"})
    unsetenv(name);
  struct Entry {
    const char *entry;
    bool set;  // the value afterwards is the entry's
  } entries[] = {
      {"PATH=/home/u/bin:/usr/bin:/bin", true},
      {"SHELLENV_T_OLD=new", true},
      {"SHELLENV_T_EQ=a=b", true},
      {"SHELLENV_T_EMPTY=", true},
      {"SHELLENV_T_SAME=same", true},  // unchanged: not counted
      {"_=/usr/bin/env", false},
      {"PWD=/somewhere", false},
      {"OLDPWD=/elsewhere", false},
      {"SHLVL=7", false},
      {"TERM=dumb", false},
      {"COLORTERM=truecolor", false},
      {"SHELL_SESSION_ID=abc", false},
      {"ORVEX_SOMETHING=1", false},
      {"ORVEX_RESOLVING_ENVIRONMENT=1", false},
      {"TERM_PROGRAM=other", false},
      {"__CFBundleIdentifier=x", false},
      {"XPC_SERVICE_NAME=0", false},
      // Near misses of the list are the user's.
      {"TERMINFO=/home/u/.terminfo", true},
      {"ORVEXISH=1", true},
      {"XPC=1", true},
      {"__C=1", true},
      {"_X=1", true},
  };
  auto *job = new shellenv::Job;
  job->shell = "/bin/fake";
  job->elapsed = 1'500'000;
  for (const Entry &e : entries) job->entries.emplace_back(e.entry);
  std::vector<std::string> before;
  for (const Entry &e : entries) {
    std::string name = std::string(e.entry).substr(0, std::string_view(e.entry).find('='));
    // The suffix separates a missing variable, "<unset>", from an empty one, "". Without it,
    // setting SHELLENV_T_EMPTY to nothing would look the same as not setting it.
    before.push_back(env_or_empty(name.c_str()) + (std::getenv(name.c_str()) ? "" : "<unset>"));
  }
  // The nine are PATH, SHELLENV_T_OLD, SHELLENV_T_EQ and SHELLENV_T_EMPTY, plus the five near
  // misses. Going from unset to empty counts as a change; SHELLENV_T_SAME already has its value
  // and does not.
  EXPECT_EQ(shellenv::apply(job), "orvex: environment from /bin/fake -l -i in 1.5ms: 9 variables changed");
  for (size_t i = 0; i < std::size(entries); i++) {
    std::string_view entry = entries[i].entry;
    std::string name(entry.substr(0, entry.find('=')));
    SCOPED_TRACE(name);
    std::string after = env_or_empty(name.c_str()) + (std::getenv(name.c_str()) ? "" : "<unset>");
    // A variable that is taken must equal everything after the first '=', "a=b" for SHELLENV_T_EQ;
    // one that is held back must be as it was before apply, be that a value or unset.
    EXPECT_EQ(after, entries[i].set ? std::string(entry.substr(entry.find('=') + 1)) : before[i]);
  }
}

TEST(Apply, AFailureIsReportedAndChangesNothing) {
  Whole_Environment keep;
  for (std::string_view error :
       {shellenv::NO_PIPE, shellenv::NO_START, shellenv::TIMED_OUT, shellenv::NO_ENVIRONMENT}) {
    std::vector<std::string> before = environment_now();
    auto *job = new shellenv::Job;
    job->shell = "/bin/fake";
    job->error = error;
    // Entries are filled in beside the error to show that the error wins; otherwise PATH would be
    // replaced here.
    job->entries = {"SHELLENV_T_NEVER=1", "PATH=/nowhere"};
    EXPECT_EQ(shellenv::apply(job), "orvex: no environment from /bin/fake -l -i: " + std::string(error));
    EXPECT_EQ(environment_now(), before);
  }
  EXPECT_EQ(shellenv::apply(nullptr), "") << "no capture, no line";
}

TEST(Capture, FailuresOfTheShellAreReportedInOneLine) {
  Whole_Environment keep;
  test_support::Temp_Dir tmp;
  struct Case {
    std::string shell;
    // Empty when the capture is expected to succeed.
    std::string_view error;
  } cases[] = {
      {tmp / "missing-shell", shellenv::NO_START},
      {fake_shell(tmp, "silent", "exit 0\n"), shellenv::NO_ENVIRONMENT},
      {fake_shell(tmp, "one-marker", std::string(MARKER_OF_COMMAND) + "printf '%s' \"$m\"; printf 'A=1\\0'\n"),
       shellenv::NO_ENVIRONMENT},
      // Its exit status is not a failure: an interactive shell's last start-up command may fail.
      {fake_shell(tmp, "fails-after", "eval \"$4\"; exit 3\n"), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shell);
    std::string line = capture(c.shell);
    if (c.error.empty())
      EXPECT_TRUE(line.starts_with("orvex: environment from " + c.shell + " -l -i in ")) << line;
    else
      EXPECT_EQ(line, "orvex: no environment from " + c.shell + " -l -i: " + std::string(c.error));
  }
  // No descriptor to spare for the pipe.
  int lowest_free = dup(0);
  // dup returns the lowest free number, so everything below it is in use. The limit is one more
  // than the highest number allowed: if 0 to 4 are open, dup gives 5 and a limit of 5 leaves no
  // number for a pipe.
  close(lowest_free);
  rlimit was{};
  getrlimit(RLIMIT_NOFILE, &was);
  rlimit tight = was;
  tight.rlim_cur = rlim_t(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  // run is called directly rather than through capture, so that the tight limit covers it alone
  // and is lifted before apply and the checks.
  auto *job = new shellenv::Job;
  // This shell succeeded in the loop above, so the failure can only come from the missing
  // descriptors.
  job->shell = cases[3].shell;
  shellenv::run(*job);
  setrlimit(RLIMIT_NOFILE, &was);
  EXPECT_EQ(shellenv::apply(job), "orvex: no environment from " + cases[3].shell + " -l -i: cannot create a pipe");
}

// A start-up file that does not end: the capture gives up after the budget, and nothing of the
// shell's process group is left.
void expect_killed_at_the_end_of_the_budget(const std::string &body) {
  Whole_Environment keep;
  test_support::Temp_Dir tmp;
  // The pid is written under another name and then moved, so a kill in between leaves no file
  // rather than a partial number. The background sleep stays in the shell's group and inherits its
  // standard output, so killing the shell alone would leave it running with the pipe open.
  std::string shell = fake_shell(tmp, "hangs",
                                 "echo $$ > \"$OUT/shell.tmp\"; mv \"$OUT/shell.tmp\" \"$OUT/shell\"\n"
                                 "sleep 1000 &\n" +
                                     body);
  setenv("OUT", tmp.path.c_str(), 1);
  // A machine loaded enough can kill the shell before it has run its first line; then nothing
  // tells which group to look at, and the capture is made again.
  std::string pid;
  // An empty pid means the file was never moved into place; the loop stops at the first attempt
  // that yields one.
  for (int attempt = 0; attempt < 5 && pid.empty(); attempt++) {
    auto started = std::chrono::steady_clock::now();
    std::string line = capture(shell);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(line, "orvex: no environment from " + shell + " -l -i: timed out");
    // The lower bound shows that the shell was given its full budget and that the line does not
    // come from an earlier failure.
    EXPECT_GE(took, std::chrono::nanoseconds(shellenv::BUDGET_NS));
    EXPECT_LT(took, std::chrono::seconds(20)) << "bounded, not the sleep's 1000 s";
    pid = test_support::read_all(tmp / "shell");
  }
  ASSERT_FALSE(pid.empty()) << "the shell never started within the budget";
  pid_t session = pid_t(std::stol(pid));
  // Killed processes take a moment to disappear, so the list is polled first; the check after it
  // then names any survivors. The shell leads its session, which is why its pid serves as the
  // session number.
  test_support::eventually([&] { return live_members(session).empty(); });
  EXPECT_EQ(live_members(session), std::vector<pid_t>{}) << "every process of the shell's group is killed";
}

// The shell sleeps before it reaches the command, so no marker is ever printed.
TEST(Capture, AStartUpFileThatNeverReturnsIsKilledWithItsGroup) {
  expect_killed_at_the_end_of_the_budget("sleep 1000\neval \"$4\"\n");
}

// Both markers have arrived here, yet the result is still a time-out: complete output is not taken
// while the shell goes on running.
TEST(Capture, AShellThatPrintedItsEnvironmentButKeepsRunningIsKilledToo) {
  expect_killed_at_the_end_of_the_budget("eval \"$4\"\nsleep 1000\n");
}

// Standard input and standard error swapped for the test's choice while `start` looks at them.
struct Streams {
  // Member initialisers run before the constructor's body, so the copies are made while 0 and 2
  // are still the original streams.
  int saved_in = dup(0), saved_err = dup(2);
  Streams(int in, int err) {
    dup2(in, 0);
    dup2(err, 2);
  }
  ~Streams() {
    dup2(saved_in, 0);
    dup2(saved_err, 2);
    close(saved_in);
    close(saved_err);
  }
};

TEST(Start, NoShellRunsFromATerminalAndNothingIsPrinted) {
  Whole_Environment keep;
  test_support::Temp_Dir tmp;
  // The script appends, so a file holding exactly one "ran" also shows that the shell was started
  // just once.
  std::string shell = fake_shell(tmp, "shell", "echo ran >> \"$OUT/ran\"\neval \"$4\"\n");
  setenv("OUT", tmp.path.c_str(), 1);
  int master = -1, terminal = -1;
  // A pseudo-terminal makes the terminal cases real even where the tests themselves run without
  // one.
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  int null_in = open("/dev/null", O_RDONLY);
  int err_file = open((tmp / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  struct Case {
    const char *what;
    const char *term;  // null: unset
    int in, err;
    bool runs;
  } cases[] = {
      {"from a launcher", nullptr, null_in, err_file, true},
      {"an empty TERM counts as unset", "", null_in, err_file, true},
      {"TERM set", "xterm-256color", null_in, err_file, false},
      {"standard input a terminal", nullptr, terminal, err_file, false},
      {"standard error a terminal", nullptr, null_in, terminal, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(tmp / "ran");
    // Standard error becomes a duplicate of this descriptor and shares its offset. Truncating
    // without the seek would let the next line land at the old offset, behind a run of NUL bytes.
    ftruncate(err_file, 0);
    lseek(err_file, 0, SEEK_SET);
    c.term ? setenv("TERM", c.term, 1) : unsetenv("TERM");
    std::string line;
    {
      // The swap ends with this block, so the checks below run with the test's own streams. Both
      // calls belong inside it: the streams are looked at when starting, and the report line has
      // to land in the file.
      Streams streams(c.in, c.err);
      line = shellenv::apply(shellenv::start(shell));
    }
    std::string printed = test_support::read_all(tmp / "stderr");
    if (c.runs) {
      EXPECT_TRUE(line.starts_with("orvex: environment from " + shell + " -l -i in ")) << line;
      EXPECT_EQ(printed, line + "\n") << "the line goes to standard error";
      EXPECT_EQ(test_support::read_all(tmp / "ran"), "ran\n");
    } else {
      EXPECT_EQ(line, "");
      EXPECT_EQ(printed, "");
      EXPECT_FALSE(std::filesystem::exists(tmp / "ran"));
    }
  }
  for (int fd : {master, terminal, null_in, err_file}) close(fd);
}

TEST(LoginShell, ShellThenThePasswordDatabaseThenSh) {
  Whole_Environment keep;
  passwd *pw = getpwuid(getuid());
  // The expected answer falls back to /bin/sh when the user has no record or an empty shell field.
  // It is copied because getpwuid returns static storage that a later lookup may overwrite.
  std::string recorded = pw && pw->pw_shell && *pw->pw_shell ? pw->pw_shell : "/bin/sh";
  setenv("SHELL", "/bin/dash", 1);
  EXPECT_EQ(shellenv::login_shell(), "/bin/dash");
  setenv("SHELL", "", 1);
  EXPECT_EQ(shellenv::login_shell(), recorded) << "an empty SHELL counts as unset";
  unsetenv("SHELL");
  EXPECT_EQ(shellenv::login_shell(), recorded);
}

// 312'250'000 ns is below a second and so is written in milliseconds, with the trailing zeros of
// the fraction dropped: "312.25ms". Seconds are the largest unit, hence "61s", and a single odd
// nanosecond keeps all nine decimals.
TEST(Duration, WrittenInTheLargestUnitThatKeepsAWholePart) {
  struct Case {
    int64_t ns;
    const char *text;
  } cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {999, "999ns"},
      {1'000, "1µs"},
      {1'500, "1.5µs"},
      {40'000, "40µs"},
      {1'000'000, "1ms"},
      {312'250'000, "312.25ms"},
      {1'000'000'000, "1s"},
      {1'500'000'000, "1.5s"},
      {3'000'000'001, "3.000000001s"},
      {61'000'000'000, "61s"},
  };
  for (const Case &c : cases) EXPECT_EQ(shellenv::duration_text(c.ns), c.text) << c.ns;
}

// Real login shells, each reading a start-up file of its own that prints a banner and sets PATH.
TEST(RealShells, TheStartUpFilesOfLoginShellsAreTaken) {
  // Each start-up text is in its shell's own syntax but has the same effects: a banner, a
  // directory put in front of PATH, the shell's name in SHELLENV_T_FROM and a value of two lines.
  struct Case {
    const char *shell;
    const char *file;  // under HOME
    const char *text;
  } cases[] = {
      {"/bin/bash", ".bash_profile",
       "echo 'Welcome to bash'\nPATH=\"$HOME/bin-from-bash:$PATH\"\nexport SHELLENV_T_FROM=bash\n"
       "export SHELLENV_T_LINES=$'one\\ntwo'\nprintf 'no newline'\n"},
      // Debian's sh is dash.
      {"/bin/sh", ".profile",
       "echo 'Welcome to sh'\nPATH=\"$HOME/bin-from-sh:$PATH\"; export PATH\nexport SHELLENV_T_FROM=sh\n"
       "export SHELLENV_T_LINES='one\ntwo'\n"},
      {"/usr/bin/zsh", ".zprofile",
       "echo 'Welcome to zsh'\npath=(\"$HOME/bin-from-zsh\" $path)\nexport SHELLENV_T_FROM=zsh\n"
       "export SHELLENV_T_LINES=$'one\\ntwo'\n"},
      {"/usr/bin/fish", ".config/fish/config.fish",
       "echo 'Welcome to fish'\nset -gx PATH $HOME/bin-from-fish $PATH\nset -gx SHELLENV_T_FROM fish\n"
       "set -gx SHELLENV_T_LINES one\\ntwo\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shell);
    ASSERT_TRUE(std::filesystem::exists(c.shell)) << "tools/bootstrap installs it";
    // Made anew in each round, so one shell's PATH and variables do not carry over into the next.
    Whole_Environment keep;
    test_support::Temp_Dir home;
    home.write(c.file, c.text);
    setenv("HOME", home.path.c_str(), 1);
    // Several of these would send a shell to start-up files outside the temporary HOME. The two
    // SHELLENV_T names are cleared so that a value left from outside cannot pass for a captured
    // one.
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "ENV", "BASH_ENV", "ZDOTDIR",
                             "SHELLENV_T_FROM", "SHELLENV_T_LINES", "TERM"})
      unsetenv(name);
    setenv("PATH", "/usr/bin:/bin", 1);
    // "/bin/bash" gives "bash", which is both the value expected in SHELLENV_T_FROM and the end of
    // the directory name "bin-from-bash".
    std::string name = std::filesystem::path(c.shell).filename();
    std::string line = capture(c.shell);
    EXPECT_TRUE(line.starts_with(std::string("orvex: environment from ") + c.shell + " -l -i in ")) << line;
    EXPECT_EQ(env_or_empty("SHELLENV_T_FROM"), name);
    EXPECT_EQ(env_or_empty("SHELLENV_T_LINES"), "one\ntwo");
    // Only the front of PATH is checked, since system-wide start-up files may change what follows.
    EXPECT_TRUE(env_or_empty("PATH").starts_with(home / ("bin-from-" + name) + ":")) << env_or_empty("PATH");
    for (char **e = environ; *e; e++) EXPECT_EQ(std::string_view(*e).find("Welcome"), std::string_view::npos) << *e;
  }
}

}  // namespace
