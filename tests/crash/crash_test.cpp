// Crash reports of real crashes: child programs install the handler and fail (a null write, a stack
// overflow, a truncated mapping, a division by zero, abort, a failed assertion, two threads at once,
// a fault inside malloc); the report's layout is checked byte for byte where it is fixed, its first
// frame is named by addr2line, and the child still ends by its signal. Standard error's capture
// into orvex.log, its rotation, and the text package's guard of mapped files beside the handler.
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "support/eventually.h"
#include "support/temp_dir.h"

extern char **environ;

namespace {

struct Child {
  // Stays -1 when the spawn fails. Its low seven bits are then all set, which glibc's WIFEXITED
  // and WIFSIGNALED both answer with false, so a child that never ran passes for neither an exit
  // nor a signal.
  int status = -1;  // as waitpid gives it
  pid_t pid = -1;
  std::string out;
};

// Runs the program with /dev/null for input, standard output into a file and standard error onto
// `err` (a file of the test's when -1), and waits at most a minute.
Child run_child(const std::vector<std::string> &args, const test_support::Temp_Dir &tmp, int err = -1,
                const std::vector<std::string> &extra_env = {}) {
  // Filled completely before envp takes pointers into it: growing the vector afterwards could move
  // the strings and leave those pointers dangling.
  std::vector<std::string> env;
  for (char **e = environ; *e; e++) env.emplace_back(*e);
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char *> argv, envp;
  // posix_spawn wants pointers to writable characters and args is const, so the pointers go to a
  // copy that lives until the call is over.
  std::vector<std::string> copy = args;
  for (std::string &a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string out_path = tmp / "child.out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The duplicate on descriptor 2 does not inherit close-on-exec, so an `err` opened with
  // O_CLOEXEC still reaches the child while the original closes there.
  if (err >= 0)
    posix_spawn_file_actions_adddup2(&actions, err, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, (tmp / "child.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Child c;
  // Does not search PATH, so args[0] must be the program's path.
  int r = posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0)
    return c;
  // With WNOHANG waitpid gives 0 while the child runs, and its pid once it has ended, with the
  // status filled in. At the time limit the child is killed and waited for without WNOHANG, so no
  // zombie stays behind and the status shows SIGKILL. The failure message reads args[1], so
  // callers pass at least two arguments.
  if (!test_support::eventually([&] { return waitpid(c.pid, &c.status, WNOHANG) != 0; })) {
    kill(c.pid, SIGKILL);
    waitpid(c.pid, &c.status, 0);
    ADD_FAILURE() << args[1] << ": the child did not end within a minute";
  }
  c.out = test_support::read_all(out_path);
  return c;
}

// With the error code a missing folder gives an empty list instead of an exception. The order of a
// directory's entries is unspecified, so callers check that there is just one report before they
// take the first.
std::vector<std::string> reports_in(const std::string &logs) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(logs, ec))
    if (e.path().filename().string().starts_with("crash-"))
      found.push_back(e.path().string());
  return found;
}

// A report cut into its parts, after checking what is fixed of its layout.
struct Report {
  std::string head;  // up to the details block
  // One backtrace line each, without its line end.
  std::vector<std::string> frames;
  // Subtracted from a frame's address to get the offset addr2line needs.
  uint64_t load_address = 0;
  bool has_tail = false;
  std::string tail;
};

// Cuts the text at the details block, matches that block, splits off the log's tail if there is
// one, and takes the lines between as frames. A wrong layout is recorded as a failure and the
// parts found so far are returned, so callers must check that frames is not empty before they
// index it.
Report read_report(const std::string &path, const std::string &binary) {
  std::string text = test_support::read_all(path);
  Report r;
  size_t details = text.find("\nVersion: Orvex ");
  if (details == std::string::npos) {
    ADD_FAILURE() << "no details block in\n" << text;
    return r;
  }
  // The head keeps the line end of its own last line. The '\n' of the empty line after it goes to
  // the details block, whose pattern begins with it.
  r.head = text.substr(0, details);
  std::smatch m;
  // A named string, because the matches in m are iterators into it and are read after the search.
  std::string rest = text.substr(details);
  // Group 1 is the compiler, group 2 the binary's path and group 3 the load address in
  // hexadecimal. The minus between the addresses is U+2212, not the ASCII hyphen.
  static const std::regex DETAILS(
      "\nVersion: Orvex 9\\.8\\.7-test, (GCC|clang) [^\n]+\n"
      "OS: Linux [^\n]+ \\([^\n]+\\)\n"
      "Binary: ([^\n]+)\n"
      "Load address: 0x([0-9a-f]+)\n"
      "Symbolicate: addr2line -f -C -e <binary> <frame address \u2212 load address>\n"
      "\nBacktrace:\n");
  // match_continuous ties the match to the start of rest but lets it end before the frames, where
  // regex_match would have to take in the whole report. The match's length is then the offset of
  // the first frame.
  if (!std::regex_search(rest, m, DETAILS, std::regex_constants::match_continuous)) {
    ADD_FAILURE() << "the details block is not as laid out:\n" << rest.substr(0, 600);
    return r;
  }
  // The report holds the resolved path, so symbolic links in the given one are followed before
  // comparing.
  EXPECT_EQ(m[2].str(), std::filesystem::canonical(binary).string());
  r.load_address = std::stoull(m[3].str(), nullptr, 16);
  std::string frames = rest.substr(size_t(m.length(0)));
  size_t tail = frames.find("\nEnd of orvex.log:\n");
  if (tail != std::string::npos) {
    r.has_tail = true;
    // 19 is the length of the heading with both its line ends. The tail is copied before resize
    // drops it from frames, and the first heading is the one that counts, since the log's own text
    // could contain the same words.
    r.tail = frames.substr(tail + 19);
    frames.resize(tail);
  }
  for (size_t at = 0; at < frames.size();) {
    size_t end = frames.find('\n', at);
    if (end == std::string::npos) {
      // The loop must end here: end is npos, so end + 1 would wrap to 0 and start again at the
      // first frame.
      ADD_FAILURE() << "a frame line without its line end: " << frames.substr(at);
      break;
    }
    r.frames.push_back(frames.substr(at, end - at));
    at = end + 1;
  }
  return r;
}

// The procedure addr2line names for a frame line "binary(...)[0xADDRESS]" of the report.
std::string procedure_of(const std::string &frame, uint64_t load_address, const std::string &binary) {
  // The last "[0x" is taken, so brackets earlier in the line do no harm. Parsing starts at the
  // "0x", which base 16 accepts, and stops at the closing bracket.
  size_t open = frame.rfind("[0x");
  if (open == std::string::npos)
    return "no address in " + frame;
  uint64_t address = std::stoull(frame.substr(open + 1), nullptr, 16);
  char offset[32];
  // addr2line counts from the start of the binary, not from where it was loaded: a frame at
  // 0x555555556234 with load address 0x555555554000 is looked up as 0x2234.
  std::snprintf(offset, sizeof offset, "0x%llx", (unsigned long long)(address - load_address));
  std::string command = "addr2line -f -C -e '" + binary + "' " + offset;
  FILE *p = popen(command.c_str(), "r");
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  // With -f the function's name comes on the first line and the source position on the next. If
  // addr2line prints nothing the result is empty and the callers' search for a name fails.
  return out.substr(0, out.find('\n'));
}

TEST(Crash, EachFatalSignalWritesOneReportAndTheChildStillEndsByIt) {
  struct Case {
    const char *mode;
    int signal;
    const char *cause;
    const char *procedure;  // of the first frame; null where it is the C library's
    bool null_address;
  } cases[] = {
      {"null", SIGSEGV, "SIGSEGV (invalid memory access)", "write_through_null", true},
      {"overflow", SIGSEGV, "SIGSEGV (invalid memory access)", "recurse_forever", false},
      {"bus", SIGBUS, "SIGBUS (bus error, e.g. a truncated mapped file)", "read_truncated", false},
      {"fpe", SIGFPE, "SIGFPE (arithmetic error)", "divide_by_zero", false},
      {"abort", SIGABRT, "SIGABRT (abort)", nullptr, true},
  };
  // Each case gets a folder of its own, so a report left by one cannot count for the next.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    test_support::Temp_Dir tmp;
    std::string logs = tmp / "logs";
    Child child = run_child({CRASH_CHILD, c.mode, logs}, tmp);
    // A child that survives its fault returns 3, and one whose setup fails exits with 90 or 91.
    // Both stop the test here, with the raw status shown.
    ASSERT_TRUE(WIFSIGNALED(child.status)) << child.status;
    EXPECT_EQ(WTERMSIG(child.status), c.signal);
    std::vector<std::string> reports = reports_in(logs);
    ASSERT_EQ(reports.size(), 1u);
    std::string name = std::filesystem::path(reports[0]).filename();
    EXPECT_TRUE(std::regex_match(name, std::regex("crash-[0-9]{8}-[0-9]{6}-" + std::to_string(child.pid) + "\\.log")))
        << name;
    std::string err = test_support::read_all(tmp / "child.err");
    EXPECT_NE(err.find("orvex: crash report written to " + reports[0] + "\n"), std::string::npos) << err;
    Report r = read_report(reports[0], CRASH_CHILD);
    std::smatch m;
    // The pattern checks only the shape: one cause line, one address of 16 digits and nothing
    // else. The causes contain parentheses, which a regular expression would read as groups, so
    // their text is compared separately below.
    ASSERT_TRUE(std::regex_match(
        r.head, m, std::regex(std::string("Orvex crashed: ") + "[^\n]*" + "\nFault address: 0x([0-9a-f]{16})\n")))
        << r.head;
    EXPECT_TRUE(r.head.starts_with(std::string("Orvex crashed: ") + c.cause + "\n")) << r.head;
    // The abort case is marked null_address too, but only the null write has its address compared
    // with zero.
    if (c.null_address && c.signal == SIGSEGV) {
      EXPECT_EQ(m[1].str(), "0000000000000000");
    }
    EXPECT_GE(r.frames.size(), 1u);
    EXPECT_LE(r.frames.size(), 64u);
    if (c.mode == std::string_view("overflow")) {
      EXPECT_EQ(r.frames.size(), 64u) << "a deep stack gives the most frames";
    }
    // An empty list has already failed above. This check only keeps frames[0] from being read
    // then.
    if (c.procedure && !r.frames.empty()) {
      // Under a sanitizer the stack can run out inside the hook the procedure calls on each access:
      // the procedure is then the next frame.
      const bool in_hook = r.frames.size() > 1 && (r.frames[0].find("libtsan") != std::string::npos ||
                                                   r.frames[0].find("libasan") != std::string::npos);
      const std::string &frame = r.frames[in_hook ? 1 : 0];
      EXPECT_NE(procedure_of(frame, r.load_address, CRASH_CHILD).find(c.procedure), std::string::npos) << frame;
    }
    EXPECT_FALSE(r.has_tail) << "standard error was not captured";
  }
}

TEST(Crash, AFailedAssertionWritesOneReportWithItsLocation) {
  test_support::Temp_Dir tmp;
  std::string logs = tmp / "logs";
  Child child = run_child({CRASH_CHILD, "assert", logs}, tmp);
  ASSERT_TRUE(WIFSIGNALED(child.status));
  EXPECT_EQ(WTERMSIG(child.status), SIGABRT) << "it ends by the abort that follows";
  std::vector<std::string> reports = reports_in(logs);
  ASSERT_EQ(reports.size(), 1u) << "the abort writes no second report";
  Report r = read_report(reports[0], CRASH_CHILD);
  // regex_match covers the whole head, so an assertion's report has a Location line where a
  // signal's has the fault address. The path before crash_child.cpp depends on the build and is
  // left open.
  EXPECT_TRUE(
      std::regex_match(r.head, std::regex("Orvex crashed: assertion failed: the test's invariant holds\n"
                                          "Location: [^\n]*crash_child\\.cpp\\([0-9]+:[0-9]+\\) [^\n]*main[^\n]*\n")))
      << r.head;
  EXPECT_GE(r.frames.size(), 1u);
  std::string err = test_support::read_all(tmp / "child.err");
  EXPECT_NE(err.find("orvex: assertion failed: the test's invariant holds\nLocation: "), std::string::npos) << err;
}

// The child holds both threads at a barrier so that their null writes fall close together. A
// second writer would show up as another report or as a broken layout in read_report.
TEST(Crash, TwoThreadsCrashingAtOnceGiveOneWholeReport) {
  test_support::Temp_Dir tmp;
  std::string logs = tmp / "logs";
  Child child = run_child({CRASH_CHILD, "threads", logs}, tmp);
  ASSERT_TRUE(WIFSIGNALED(child.status));
  EXPECT_EQ(WTERMSIG(child.status), SIGSEGV);
  std::vector<std::string> reports = reports_in(logs);
  ASSERT_EQ(reports.size(), 1u);
  Report r = read_report(reports[0], CRASH_CHILD);
  EXPECT_TRUE(r.head.starts_with("Orvex crashed: SIGSEGV (invalid memory access)\n")) << r.head;
  ASSERT_GE(r.frames.size(), 1u) << "the second thread waited for the report to be written";
  EXPECT_NE(procedure_of(r.frames[0], r.load_address, CRASH_CHILD).find("write_through_null"), std::string::npos);
}

// The report is created in the folder kept open from install, so the folder's path may be as long
// as the system allows.
TEST(Crash, ALogsFolderWithALongPathGetsItsReport) {
  test_support::Temp_Dir tmp;
  std::string logs = tmp.path.string();
  // Five names of 240 characters with their slashes make 1205, so the path passes 1200 wherever
  // the temporary folder lies, while each name stays below the usual limit of 255 bytes. Nothing
  // is created here: the child has to make the whole chain.
  for (int i = 0; i < 5; i++) logs += "/" + std::string(240, char('a' + i));
  ASSERT_GT(logs.size(), 1200u);
  Child child = run_child({CRASH_CHILD, "null", logs}, tmp);
  EXPECT_EQ(WTERMSIG(child.status), SIGSEGV);
  std::vector<std::string> reports = reports_in(logs);
  ASSERT_EQ(reports.size(), 1u);
  Report r = read_report(reports[0], CRASH_CHILD);
  EXPECT_TRUE(r.head.starts_with("Orvex crashed: SIGSEGV (invalid memory access)\n")) << r.head;
  std::string err = test_support::read_all(tmp / "child.err");
  EXPECT_NE(err.find("orvex: crash report written to " + reports[0] + "\n"), std::string::npos) << err;
}

#ifdef CRASH_MALLOC_CHILD
// Built only when the build gives the path of this second program, which takes the logs folder as
// its first argument and no mode.
TEST(Crash, AFaultInsideMallocStillWritesItsReport) {
  test_support::Temp_Dir tmp;
  std::string logs = tmp / "logs";
  Child child = run_child({CRASH_MALLOC_CHILD, logs}, tmp);
  ASSERT_TRUE(WIFSIGNALED(child.status)) << "the handler did not wait for the allocator's lock";
  // A handler stuck on the allocator's lock would be ended by run_child's SIGKILL, which counts as
  // signalled too, so it is the signal's number that tells the two apart.
  EXPECT_EQ(WTERMSIG(child.status), SIGSEGV);
  std::vector<std::string> reports = reports_in(logs);
  ASSERT_EQ(reports.size(), 1u);
  Report r = read_report(reports[0], CRASH_MALLOC_CHILD);
  EXPECT_TRUE(r.head.starts_with("Orvex crashed: SIGSEGV (invalid memory access)\n")) << r.head;
  ASSERT_GE(r.frames.size(), 1u);
  // Looks for a part of the name, so an internal function of the allocator with malloc in its name
  // fits as well.
  EXPECT_NE(procedure_of(r.frames[0], r.load_address, CRASH_MALLOC_CHILD).find("malloc"), std::string::npos);
}
#endif

// The child reads past the end of two truncated mappings, a guarded one and then a plain one. The
// first must yield a zero byte and let the program go on, the second must reach the crash handler,
// whether the guarded file was mapped before or after the handler was installed.
TEST(Crash, TheTextGuardAndTheHandlerChainInEitherOrder) {
  for (const char *mode : {"guard-before", "guard-after"}) {
    SCOPED_TRACE(mode);
    test_support::Temp_Dir tmp;
    std::string logs = tmp / "logs";
    Child child = run_child({CRASH_CHILD, mode, logs}, tmp);
    EXPECT_EQ(child.out, "guarded read 0 damaged 1\n") << "the guard handled the truncated document";
    ASSERT_TRUE(WIFSIGNALED(child.status));
    EXPECT_EQ(WTERMSIG(child.status), SIGBUS);
    std::vector<std::string> reports = reports_in(logs);
    ASSERT_EQ(reports.size(), 1u) << "only the other SIGBUS is reported";
    Report r = read_report(reports[0], CRASH_CHILD);
    EXPECT_TRUE(r.head.starts_with("Orvex crashed: SIGBUS (bus error, e.g. a truncated mapped file)\n")) << r.head;
    ASSERT_GE(r.frames.size(), 1u);
    EXPECT_NE(procedure_of(r.frames[0], r.load_address, CRASH_CHILD).find("read_truncated"), std::string::npos);
  }
}

// The caller closes the descriptor. One can serve several children, as each gets its own
// duplicate.
int null_for_writing() { return open("/dev/null", O_WRONLY | O_CLOEXEC); }

// Three children share one logs folder and their order matters: the first creates the log, the
// second appends to it, and the third crashes with the log already in use.
TEST(Capture, StandardErrorOnDevNullGoesToTheLogAndItsEndIntoReports) {
  test_support::Temp_Dir tmp;
  std::string logs = tmp / "logs";
  int null = null_for_writing();
  Child child = run_child({CRASH_CHILD, "log", logs}, tmp, null);
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
  std::string log = test_support::read_all(logs + "/orvex.log");
  EXPECT_TRUE(std::regex_match(log, std::regex("---- Orvex started [0-9]{8}-[0-9]{6} UTC, pid " +
                                               std::to_string(child.pid) + " ----\nchild line before the crash\n")))
      << log;
  // A second start appends its own start line.
  run_child({CRASH_CHILD, "log", logs}, tmp, null);
  log = test_support::read_all(logs + "/orvex.log");
  // Two runs with two lines each, the start line and the child's own. A log begun anew by the
  // second run would have only two.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;

  // A crash while capturing: the report ends with the log's last 4096 bytes, the line naming the
  // report included.
  child = run_child({CRASH_CHILD, "null", logs}, tmp, null, {"CHILD_NOISE=6000"});
  EXPECT_EQ(WTERMSIG(child.status), SIGSEGV);
  std::vector<std::string> reports = reports_in(logs);
  ASSERT_EQ(reports.size(), 1u);
  Report r = read_report(reports[0], CRASH_CHILD);
  log = test_support::read_all(logs + "/orvex.log");
  ASSERT_TRUE(r.has_tail);
  // Must hold before the substr below, whose unsigned subtraction would wrap for a shorter log.
  ASSERT_GT(log.size(), 4096u);
  // Equality also means that nothing reached the log after the tail was copied, so the line naming
  // the report has to be written before that.
  EXPECT_EQ(r.tail, log.substr(log.size() - 4096));
  EXPECT_TRUE(r.tail.ends_with("orvex: crash report written to " + reports[0] + "\n"));
  close(null);
}

TEST(Capture, StartedOnATerminalNothingIsCaptured) {
  test_support::Temp_Dir tmp;
  std::string logs = tmp / "logs";
  int master = -1, terminal = -1;
  // The child gets the terminal end as its standard error. The master end stays open until the
  // child is done, since writing to a terminal whose master is closed fails.
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  Child child = run_child({CRASH_CHILD, "log", logs}, tmp, terminal);
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0);
  EXPECT_TRUE(std::filesystem::is_directory(logs)) << "the folder is made at install";
  EXPECT_FALSE(std::filesystem::exists(logs + "/orvex.log"));
  close(master);
  close(terminal);
}

// The child passes the times to the check itself and sets the log's size with truncate, so the
// test neither waits 30 seconds nor writes two mebibytes.
TEST(Capture, TheLogMovesAsideAtTheCheckAfterItReachedTwoMebibytes) {
  test_support::Temp_Dir tmp;
  std::string logs = tmp / "logs";
  int null = null_for_writing();
  Child child = run_child({CRASH_CHILD, "rotate", logs}, tmp, null);
  close(null);
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
  // At 29.9 s the log is already 2097152 bytes long, but it is not yet time to look. At 30 s it is
  // moved with its full size. At 60 s a look is due again, but with 2097151 bytes the new log is
  // one short and stays.
  EXPECT_EQ(child.out,
            "at 29.9 s: 0\n"
            "at 30 s: 1\n"
            "moved: 2097152\n"
            "one byte less at 60 s: 0\n"
            "kept: 2097151\n");
  std::string fresh = test_support::read_all(logs + "/orvex.log");
  // The line printed after the move must follow a new start line, which shows that standard error
  // now leads to the new file. A search anchored at the start is used because the child then
  // stretched the file to 2097151 bytes, mostly zeros. For the same reason a failure prints only
  // the first 200.
  EXPECT_TRUE(std::regex_search(fresh, std::regex("^---- Orvex started [0-9]{8}-[0-9]{6} UTC, pid [0-9]+ ----\n"
                                                  "after the move\n")))
      << fresh.substr(0, 200);
}

}  // namespace
