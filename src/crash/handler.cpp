/*
 * Turns a fatal signal or a failed assertion into a report file. install does the work that
 * allocates, storing the folder descriptor and the details block in the shared state before it
 * registers on_signal. On a signal, on_signal lets an earlier SIGBUS handler try first, then
 * report writes the file through create_log and write_details, and end_by restores the default
 * action. assertion_failure writes its own report the same way and sets a flag that keeps the
 * following abort from writing another.
 */
#include "crash/handler.h"

#include "crash/log.h"
#include "crash/reports.h"
#include "crash/state.h"

#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace crash {
namespace detail {

State state;

// Copies what fits and silently drops the rest: with capacity 160 and length 150, adding 20 bytes
// stores 10. No terminator is written, and length must never exceed capacity or the subtraction
// wraps.
void Fixed_Text::add(const char *bytes, size_t n) {
  size_t room = capacity - length;
  n = n < room ? n : room;
  memcpy(data + length, bytes, n);
  length += n;
}

void Fixed_Text::add(const char *text) { add(text, strlen(text)); }

// Fills the buffer from its end: 305 puts 5, 0 and 3 at indexes 23, 22 and 21, then adds three
// bytes from 21. The do loop makes zero come out as "0", and the 20 digits of the largest value
// fit.
void Fixed_Text::add_decimal(uint64_t value) {
  char digits[24];
  int n = 0;
  do {
    digits[sizeof digits - 1 - n++] = char('0' + value % 10);
    value /= 10;
  } while (value);
  add(digits + sizeof digits - n, size_t(n));
}

// Pads with leading zeros, so 0x1f with min_digits 4 gives "001f". min_digits must not exceed 16,
// the size of the buffer.
void Fixed_Text::add_hex(uint64_t value, int min_digits) {
  char digits[16];
  int n = 0;
  do {
    digits[15 - n++] = "0123456789abcdef"[value & 15];
    value >>= 4;
  } while (value || n < min_digits);
  add(digits + 16 - n, size_t(n));
}

// Continues after short or interrupted writes; another error ends it quietly, as the crash path
// has nowhere to report one.
void write_all(int fd, const char *bytes, size_t n) {
  while (n > 0) {
    ssize_t put = write(fd, bytes, n);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return;
    bytes += put;
    n -= size_t(put);
  }
}

}  // namespace detail

using detail::Fixed_Text;
using detail::state;
using detail::write_all;

namespace {

std::atomic<int> signal_reported{0};
std::atomic<bool> report_closed{false};
std::atomic<bool> assertion_reported{false};
// A SIGBUS handler that was there before ours (the guard of mapped files): it looks first.
struct sigaction earlier_bus;
bool has_earlier_bus = false;
std::atomic<bool> in_earlier_bus{false};

alignas(16) char alt_stack[ALT_STACK_SIZE];
char assertion_text[2048];
// Static, so that reading the log neither allocates nor takes 4096 bytes of the signal stack.
char tail[LOG_TAIL];

void write_text(int fd, const char *text) { write_all(fd, text, strlen(text)); }

// "crash-YYYYMMDD-HHMMSS-PID.log", created in the logs folder; the path is said on standard error.
int create_log() {
  if (state.dir_fd < 0)
    return -1;
  char name[64];
  // One byte is held back for the terminator that openat needs, since Fixed_Text adds none.
  Fixed_Text t{name, sizeof name - 1};
  t.add("crash-");
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  char stamp[15];
  format_time(now.tv_sec, stamp);
  t.add(stamp, sizeof stamp);
  t.add("-");
  t.add_decimal(uint64_t(getpid()));
  t.add(".log");
  name[t.length] = 0;
  // O_EXCL refuses an existing name, so a report is never overwritten; the caller then gets a
  // negative descriptor.
  int fd = openat(state.dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    write_text(2, "orvex: crash report written to ");
    write_all(2, state.folder.data(), state.folder.size());
    write_text(2, "/");
    write_all(2, name, t.length);
    write_text(2, "\n");
  }
  return fd;
}

void write_details(int fd, const ucontext_t *context) {
  write_all(fd, state.details, state.details_length);
  write_text(fd, "\nBacktrace:\n");
  // The walk crosses the signal frame; the interrupted instruction is where the report starts.
  void *frames[MAX_FRAMES + 32];
  int n = backtrace(frames, int(std::size(frames)));
  // Without a context, or when the interrupted address is not among the frames, the report starts
  // at frame 0 and includes the handler's own calls.
  int first = 0;
  if (context) {
    auto rip = reinterpret_cast<void *>(context->uc_mcontext.gregs[REG_RIP]);
    for (int i = 0; i < n; i++)
      if (frames[i] == rip) {
        first = i;
        break;
      }
  }
  // The 32 spare entries make up for skipped handler frames: with n 70 and first 3, 67 remain and
  // 64 are printed.
  int count = n - first < MAX_FRAMES ? n - first : MAX_FRAMES;
  if (count > 0)
    backtrace_symbols_fd(frames + first, count, fd);
  if (!state.capturing.load(std::memory_order_relaxed))
    return;
  int log = openat(state.dir_fd, "orvex.log", O_RDONLY | O_CLOEXEC);
  if (log < 0)
    return;
  struct stat st {};
  if (fstat(log, &st) == 0) {
    // A log of 10000 bytes is read from offset 5904, one of 1000 bytes from 0.
    off_t from = st.st_size > off_t(LOG_TAIL) ? st.st_size - off_t(LOG_TAIL) : 0;
    ssize_t got = pread(log, tail, sizeof tail, from);
    if (got > 0) {
      write_text(fd, "\nEnd of orvex.log:\n");
      write_all(fd, tail, size_t(got));
    }
  }
  close(log);
}

// The first crashing thread writes the report; any other waits until it is closed, a few seconds
// at most, so that the process does not end with the report half written.
void report(int sig, const siginfo_t *info, const ucontext_t *context) {
  if (signal_reported.exchange(1) != 0) {
    // 500 pauses of 10 ms make about five seconds. A different fatal signal raised while this
    // thread writes the report also lands here, and the limit lets it end.
    for (int i = 0; i < 500 && !report_closed.load(std::memory_order_acquire); i++) {
      timespec pause{0, 10'000'000};
      nanosleep(&pause, nullptr);
    }
    return;
  }
  if (!assertion_reported.load(std::memory_order_acquire)) {
    int fd = create_log();
    if (fd >= 0) {
      char head[160];
      Fixed_Text t{head, sizeof head};
      t.add("Orvex crashed: ");
      t.add(signal_text(sig));
      t.add("\nFault address: 0x");
      t.add_hex(uint64_t(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr)), 16);
      t.add("\n");
      write_all(fd, head, t.length);
      write_details(fd, context);
      close(fd);
    }
  }
  // Set even when no file could be created, so that waiting threads do not sit out the full time.
  report_closed.store(true, std::memory_order_release);
}

// The signal's own ending: the default action, delivered when the handler returns.
void end_by(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  // The signal is blocked while its handler runs, so it stays pending until the return. Raising it
  // also ends the process when the signal was sent from outside and no faulting instruction would
  // run again.
  raise(sig);
}

// The flag is tested first because sa_sigaction and sa_handler may share storage, and only the
// flag tells which one is valid.
bool handler_is_ours(const struct sigaction &a) { return (a.sa_flags & SA_SIGINFO) && a.sa_sigaction == on_signal; }

std::string os_text() {
  std::string pretty = "?";
  std::ifstream release("/etc/os-release");
  for (std::string line; std::getline(release, line);)
    if (line.starts_with("PRETTY_NAME=")) {
      // 12 is the length of "PRETTY_NAME="; a matching pair of quotes around the rest is then
      // removed.
      pretty = line.substr(12);
      if (pretty.size() >= 2 && (pretty.front() == '"' || pretty.front() == '\'') && pretty.back() == pretty.front())
        pretty = pretty.substr(1, pretty.size() - 2);
    }
  utsname u{};
  std::string kernel = uname(&u) == 0 ? u.release : "?";
  return pretty + " (" + kernel + ")";
}

int first_object(dl_phdr_info *info, size_t, void *out) {
  *static_cast<uintptr_t *>(out) = info->dlpi_addr;
  // A nonzero result stops the iteration after the first object, which is the main program.
  return 1;
}

const char *toolchain() {
#if defined(__clang__)
  return "clang " __clang_version__;
#else
  return "GCC " __VERSION__;
#endif
}

void make_details(const std::string &version) {
  char exe[1024];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string binary = n > 0 ? std::string(exe, size_t(n)) : "?";
  uintptr_t load = 0;
  dl_iterate_phdr(first_object, &load);
  Fixed_Text t{state.details, sizeof state.details};
  t.add("\nVersion: Orvex ");
  t.add(version.c_str());
  t.add(", ");
  t.add(toolchain());
  t.add("\nOS: Linux ");
  t.add(os_text().c_str());
  t.add("\nBinary: ");
  t.add(binary.c_str());
  t.add("\nLoad address: 0x");
  t.add_hex(load, 1);
  // For example, frame 0x555555556234 with load address 0x555555554000 is looked up as 0x2234.
  t.add("\nSymbolicate: addr2line -f -C -e <binary> <frame address \u2212 load address>\n");
  state.details_length = t.length;
}

// Standard error that reaches nobody: closed, or the null device.
bool stderr_lost() {
  struct stat err {
  }, null{};
  if (fstat(2, &err) != 0)
    return true;
  return S_ISCHR(err.st_mode) && stat("/dev/null", &null) == 0 && err.st_rdev == null.st_rdev;
}

}  // namespace

const char *signal_text(int sig) {
  switch (sig) {
  case SIGILL: return "SIGILL (illegal instruction)";
  case SIGTRAP: return "SIGTRAP (trap: a failed bounds check or assertion)";
  case SIGABRT: return "SIGABRT (abort)";
  case SIGFPE: return "SIGFPE (arithmetic error)";
  case SIGBUS: return "SIGBUS (bus error, e.g. a truncated mapped file)";
  case SIGSEGV: return "SIGSEGV (invalid memory access)";
  default: return "fatal signal";
  }
}

const std::string &logs_folder() { return state.folder; }

void install(const std::string &folder, const std::string &version) {
  state.folder = folder;
  if (!folder.empty()) {
    std::error_code ec;
    // The error code keeps a failed creation from throwing; open then fails too, and create_log
    // returns -1 for the negative descriptor.
    std::filesystem::create_directories(folder, ec);
    state.dir_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  make_details(version);
  // The first walk loads the unwinder's library; none may be loaded inside the handler.
  void *warm[3];
  backtrace(warm, 3);
  if (state.dir_fd >= 0 && stderr_lost())
    capture_stderr();
  // Gives the installing thread a separate stack, without which a stack overflow would leave the
  // handler no room to run.
  stack_t stack{};
  stack.ss_sp = alt_stack;
  stack.ss_size = sizeof alt_stack;
  sigaltstack(&stack, nullptr);
  struct sigaction ours {};
  ours.sa_sigaction = on_signal;
  ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&ours.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP}) {
    struct sigaction was {};
    sigaction(sig, &ours, &was);
    // Our own handler is excluded so that a second install does not record on_signal as the
    // earlier handler and make it call itself.
    if (sig == SIGBUS && !handler_is_ours(was) &&
        ((was.sa_flags & SA_SIGINFO) ? was.sa_sigaction != nullptr
                                     : was.sa_handler != SIG_DFL && was.sa_handler != SIG_IGN)) {
      earlier_bus = was;
      has_earlier_bus = true;
    }
  }
}

void on_signal(int sig, siginfo_t *info, void *context) {
  auto *uc = static_cast<const ucontext_t *>(context);
  if (sig == SIGBUS && has_earlier_bus && !in_earlier_bus.exchange(true)) {
    if (earlier_bus.sa_flags & SA_SIGINFO)
      earlier_bus.sa_sigaction(sig, info, context);
    else
      earlier_bus.sa_handler(sig);
    in_earlier_bus.store(false);
    // Still ours: the earlier handler dealt with the fault (a truncated mapped document) and the
    // instruction runs again. Otherwise it gave up and set the default action.
    struct sigaction now {};
    if (sigaction(SIGBUS, nullptr, &now) == 0 && handler_is_ours(now))
      return;
  }
  report(sig, info, uc);
  end_by(sig);
}

void assertion_failure(const char *prefix, const char *message, const std::source_location &where) {
  Fixed_Text t{assertion_text, sizeof assertion_text};
  t.add(prefix);
  if (*message)
    t.add(": ");
  t.add(message);
  t.add("\nLocation: ");
  t.add(where.file_name());
  t.add("(");
  t.add_decimal(where.line());
  t.add(":");
  t.add_decimal(where.column());
  t.add(") ");
  t.add(where.function_name());
  t.add("\n");
  write_text(2, "orvex: ");
  write_all(2, assertion_text, t.length);
  int fd = create_log();
  if (fd >= 0) {
    write_text(fd, "Orvex crashed: ");
    write_all(fd, assertion_text, t.length);
    write_details(fd, nullptr);
    close(fd);
  }
  assertion_reported.store(true, std::memory_order_release);
}

}  // namespace crash
