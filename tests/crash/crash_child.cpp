// A program that installs the crash handler and then fails in the way its first argument names,
// with the logs folder its second names: the tests run it as a child and read what it left.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "base/assert.h"
#include "crash/handler.h"
#include "crash/log.h"
#include "text/mapped_file.h"

namespace {

// The faults are the point: the undefined-behaviour sanitizer must not stop them first.
#define CRASHES [[gnu::noinline, gnu::no_sanitize("undefined", "address")]]

int *volatile nowhere = nullptr;
volatile int zero = 0;

CRASHES void write_through_null() { *nowhere = 1; }

CRASHES int divide_by_zero(int a) { return a / zero; }

volatile bool deeper = true;

CRASHES int recurse_forever(int depth) {
  volatile char frame[1024];
  frame[0] = char(depth);
  return (deeper ? recurse_forever(depth + 1) : 0) + frame[0];
}

// A file mapped whole and then cut to nothing: its pages are gone.
char *truncated_mapping(const std::string &path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ftruncate(fd, 8192) != 0)
    std::exit(90);
  auto *bytes = static_cast<char *>(mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0));
  if (bytes == MAP_FAILED || ftruncate(fd, 0) != 0)
    std::exit(91);
  close(fd);
  return bytes;
}

CRASHES int read_truncated(const char *bytes) { return *static_cast<const volatile char *>(bytes + 4096); }

// A document mapped through the text package's guard, cut by "another program", and read past its
// new end: the guard hands zero pages and nothing is reported.
void read_guarded_document(const std::string &path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ftruncate(fd, 8192) != 0)
    std::exit(92);
  text::Guarded_Mapping m = text::map_file_guarded(fd, 8192);
  if (m.status != text::Map_Status::Mapped || ftruncate(fd, 0) != 0)
    std::exit(93);
  int got = *static_cast<volatile char *>(m.bytes.data() + 4096);
  std::printf("guarded read %d damaged %d\n", got, int(text::mapping_damaged(m.bytes.data())));
  std::fflush(stdout);
}

int64_t file_size(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// The main loop's 30 s look at the log, on a clock the program moves itself.
void rotations(const std::string &logs) {
  std::string log = logs + "/orvex.log";
  int64_t start = crash::monotonic_ns();
  if (truncate(log.c_str(), crash::ROTATE_AT) != 0)
    std::exit(94);
  std::printf("at 29.9 s: %d\n", int(crash::check_rotation(start + 29'900'000'000)));
  std::printf("at 30 s: %d\n", int(crash::check_rotation(start + 30'000'000'000)));
  std::printf("moved: %lld\n", (long long)file_size(logs + "/orvex.1.log"));
  std::fprintf(stderr, "after the move\n");
  if (truncate(log.c_str(), crash::ROTATE_AT - 1) != 0)
    std::exit(95);
  std::printf("one byte less at 60 s: %d\n", int(crash::check_rotation(start + 60'000'000'000)));
  std::printf("kept: %lld\n", (long long)file_size(log));
}

}  // namespace

// Under the sanitizers the faults go to the handler under test, not to the sanitizer's own.
extern "C" const char *__asan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0";
}
extern "C" const char *__tsan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0";
}

int main(int argc, char **argv) {
  if (argc < 3)
    return 2;
  std::string_view mode = argv[1];
  std::string logs = argv[2];
  if (mode == "guard-before")
    read_guarded_document(logs.substr(0, logs.rfind('/')) + "/document-before");
  base::set_assertion_failure(crash::assertion_failure);
  crash::install(logs, "9.8.7-test");
  if (const char *noise = std::getenv("CHILD_NOISE"))
    for (long i = 0, n = std::atol(noise); i < n; i++) std::fputc('a' + int(i % 26), stderr);
  std::fprintf(stderr, "child line before the crash\n");
  std::fflush(stderr);
  if (mode == "null")
    write_through_null();
  else if (mode == "overflow")
    return recurse_forever(0);
  else if (mode == "bus")
    return read_truncated(truncated_mapping(logs.substr(0, logs.rfind('/')) + "/mapped"));
  else if (mode == "fpe")
    return divide_by_zero(7);
  else if (mode == "abort")
    std::abort();
  else if (mode == "assert")
    ORVEX_ASSERT(zero == 1, "the test's invariant holds");
  else if (mode == "threads") {
    std::barrier both(2);
    auto crash_now = [&] {
      both.arrive_and_wait();
      write_through_null();
    };
    std::thread a(crash_now), b(crash_now);
    a.join();
    b.join();
  } else if (mode == "guard-before" || mode == "guard-after") {
    if (mode == "guard-after")
      read_guarded_document(logs.substr(0, logs.rfind('/')) + "/document-after");
    return read_truncated(truncated_mapping(logs.substr(0, logs.rfind('/')) + "/mapped"));
  } else if (mode == "rotate") {
    rotations(logs);
    return 0;
  } else if (mode == "log") {
    return 0;
  }
  return 3;
}
