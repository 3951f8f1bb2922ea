// The message log of one language-server client: a bounded ring of what passed between the editor
// and its server. Entries come from the reader thread, the main thread and the request sender, so
// the ring is guarded by a mutex; the sequence number of the newest entry is also kept in an
// atomic, so that the main thread notices news with one load and no lock.
#pragma once
#include "lsp/parse.h"

#include <atomic>
#include <cstdint>
#include <memory_resource>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

namespace lsp {

enum class Log_Kind : uint8_t { Info = 0, Stderr = 1, Request = 2, Sent = 3, Received = 4, Server_Log = 5 };
enum class Message_Type : uint8_t { None = 0, Error = 1, Warning = 2, Info = 3, Log = 4, Debug = 5 };

// Texts longer than this are cut at a character boundary.
constexpr int64_t LOG_TEXT_MAX = 4096;
constexpr int64_t LOG_CAPACITY_DEFAULT = 1000;

// The strings are borrowed when an entry is handed to log_add and owned by the log (or by the
// caller of log_entries) once held.
struct Log_Entry {
  int64_t seq = 0;
  int64_t time = 0;  // wall clock, nanoseconds since the Unix epoch
  Log_Kind kind = Log_Kind::Info;
  std::string_view method;
  int64_t id = 0;
  int64_t duration = 0;  // nanoseconds from sending a request to parsing its reply
  std::string_view note;
  Message_Type message_type = Message_Type::None;
  std::string_view text;
};

struct Log {
  std::mutex mutex;
  std::vector<Log_Entry> entries;  // never longer than capacity
  int64_t head = 0;                // the oldest entry once the ring is full
  int64_t capacity = LOG_CAPACITY_DEFAULT;
  std::atomic<int64_t> seq{0};  // newest entry's; release store under the lock
  std::pmr::memory_resource *strings = nullptr;

  Log() = default;
  Log(const Log &) = delete;
  Log &operator=(const Log &) = delete;
  ~Log();
};

// A capacity of 0 or less is the default.
void log_init(Log &log, int64_t capacity, std::pmr::memory_resource *allocator);
// Any thread. seq and time of `entry` are ignored; its strings are copied.
void log_add(Log &log, const Log_Entry &entry);
inline int64_t log_seq(const Log &log) { return log.seq.load(std::memory_order_acquire); }
// Copies of the entries newer than `since`, oldest first, their strings in `allocator`.
std::span<Log_Entry> log_entries(Log &log, int64_t since, std::pmr::memory_resource *allocator);
void log_entries_destroy(std::span<Log_Entry> entries, std::pmr::memory_resource *allocator);

// The length `text` is cut to: at most `max` bytes, never inside a UTF-8 sequence.
int64_t cut_text(std::string_view text, int64_t max);

}
