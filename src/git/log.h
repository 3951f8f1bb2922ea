// The window's git output log: every git process it ran, with its command line, folder, outcome
// and what it printed (the start of standard output, the end of standard error). Written by job
// threads; the window copies what is new once per frame. User names and passwords in URLs never
// reach it.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace git {

struct Exec;
struct Exec_Result;

inline constexpr size_t LOG_CAPACITY = 500;
inline constexpr size_t LOG_TEXT_MAX = 8192;  // bytes kept of standard output and of standard error

struct Log_Entry {
  int64_t id = 0;       // 1 for the window's first run, then counting up
  int64_t start = 0;    // wall clock, ns since the epoch
  std::string command;  // "git" and each argument as a shell word
  std::string folder;
  int64_t exit_code = -1;
  int64_t duration = 0;  // ns
  bool cancelled = false;
  std::string output;  // the first LOG_TEXT_MAX bytes of standard output, NUL bytes as line feeds
  std::string error;   // the last LOG_TEXT_MAX bytes of standard error after clean_progress, or why it did not start
};

struct Log {
  std::mutex mutex;
  std::vector<Log_Entry> entries;    // a ring once full; room for LOG_CAPACITY made at once
  size_t head = 0;                   // the oldest entry once the ring is full
  std::atomic<int64_t> sequence{0};  // id of the newest entry

  Log() { entries.reserve(LOG_CAPACITY); }
};

// Records one run; any thread.
void log_add(Log &log, const Exec &exec, const Exec_Result &result, int64_t wall_start);
// Copies of every entry newer than `last_id`, oldest first.
std::vector<Log_Entry> log_entries(Log &log, int64_t last_id);

// Appends `word` to `out` so that a POSIX shell reads it back as one word.
void write_shell_word(std::string &out, std::string_view word);
// A URL without the user name and password before its host: "https://u:p@host/x" becomes
// "https://host/x". Text that is not such a URL is returned unchanged.
std::string url_without_userinfo(std::string_view text);
// Every URL inside `text` without its user information (what git prints can hold remote URLs).
std::string text_without_userinfo(std::string_view text);

}
