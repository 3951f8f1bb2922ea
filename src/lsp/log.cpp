/*
 * Keeps the newest messages in a ring of entries that own copies of their strings, and hands out
 * further copies on request. log_add copies the strings first, then under the mutex numbers the
 * entry and either appends it or overwrites the oldest one, whose strings are freed. log_entries
 * walks the same ring from its oldest entry under the same mutex; its result goes back through
 * log_entries_destroy with the same allocator.
 */
#include "lsp/log.h"

#include <cstring>
#include <ctime>

namespace lsp {

namespace {

std::string_view log_copy(std::pmr::memory_resource *mem, std::string_view s) {
  if (s.empty())
    return {};
  char *p = static_cast<char *>(mem->allocate(s.size(), 1));
  std::memcpy(p, s.data(), s.size());
  return {p, s.size()};
}

void log_free(std::pmr::memory_resource *mem, std::string_view s) {
  if (!s.empty())
    mem->deallocate(const_cast<char *>(s.data()), s.size(), 1);
}

void free_strings(std::pmr::memory_resource *mem, const Log_Entry &e) {
  log_free(mem, e.method);
  log_free(mem, e.note);
  log_free(mem, e.text);
}

int64_t wall_clock_ns() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}

int64_t cut_text(std::string_view text, int64_t max) {
  if (int64_t(text.size()) <= max)
    return int64_t(text.size());
  // The byte at i would be the first one dropped, so i is a cut only if that byte is no
  // continuation byte (0x80 to 0xBF). With max 4, "abc€" (6 bytes) has a continuation byte at 4
  // and the lead byte at 3, so 3 is returned.
  for (int64_t i = max; i >= 1; i--) {
    const unsigned char b = static_cast<unsigned char>(text[size_t(i)]);
    if (b < 0x80 || b > 0xBF)
      return i;
  }
  return 0;
}

Log::~Log() {
  if (strings)
    for (const Log_Entry &e : entries) free_strings(strings, e);
}

void log_init(Log &log, int64_t capacity, std::pmr::memory_resource *allocator) {
  log.capacity = capacity > 0 ? capacity : LOG_CAPACITY_DEFAULT;
  log.strings = allocator ? allocator : std::pmr::get_default_resource();
  log.entries.clear();
  log.entries.reserve(size_t(log.capacity));
  log.head = 0;
  log.seq.store(0, std::memory_order_relaxed);
}

void log_add(Log &log, const Log_Entry &entry) {
  if (!log.strings)
    log_init(log, 0, nullptr);
  Log_Entry e = entry;
  e.text = entry.text.substr(0, size_t(cut_text(entry.text, LOG_TEXT_MAX)));
  e.time = wall_clock_ns();
  e.method = log_copy(log.strings, e.method);
  e.note = log_copy(log.strings, e.note);
  e.text = log_copy(log.strings, e.text);
  std::lock_guard lock(log.mutex);
  // Numbered under the lock, so that ring order is also seq order.
  e.seq = log.seq.load(std::memory_order_relaxed) + 1;
  if (int64_t(log.entries.size()) < log.capacity) {
    log.entries.push_back(e);
  } else {
    // With capacity 3, the fourth entry replaces slot 0 and head becomes 1, where entry 2 is now
    // the oldest.
    free_strings(log.strings, log.entries[size_t(log.head)]);
    log.entries[size_t(log.head)] = e;
    log.head = (log.head + 1) % log.capacity;
  }
  log.seq.store(e.seq, std::memory_order_release);
}

std::span<Log_Entry> log_entries(Log &log, int64_t since, std::pmr::memory_resource *allocator) {
  std::lock_guard lock(log.mutex);
  const int64_t held = int64_t(log.entries.size());
  int64_t n = 0;
  for (const Log_Entry &e : log.entries) n += e.seq > since;
  if (n == 0)
    return {};
  auto *out = static_cast<Log_Entry *>(allocator->allocate(sizeof(Log_Entry) * size_t(n), alignof(Log_Entry)));
  int64_t k = 0;
  for (int64_t i = 0; i < held; i++) {
    // head stays 0 until the ring is full, so this runs oldest first in both states. An empty ring
    // has returned above, so held is not 0 here.
    const Log_Entry &e = log.entries[size_t((log.head + i) % held)];
    if (e.seq <= since)
      continue;
    Log_Entry c = e;
    c.method = log_copy(allocator, e.method);
    c.note = log_copy(allocator, e.note);
    c.text = log_copy(allocator, e.text);
    new (&out[k++]) Log_Entry(c);
  }
  return {out, size_t(n)};
}

void log_entries_destroy(std::span<Log_Entry> entries, std::pmr::memory_resource *allocator) {
  if (entries.empty())
    return;
  for (const Log_Entry &e : entries) free_strings(allocator, e);
  allocator->deallocate(entries.data(), sizeof(Log_Entry) * entries.size(), alignof(Log_Entry));
}

}
