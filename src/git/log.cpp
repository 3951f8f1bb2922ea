/*
 * Turns finished runs into log entries and hands out copies of the new ones. log_add cleans and
 * shortens the texts before it takes the lock, then appends the entry or overwrites the oldest;
 * log_entries walks the same ring from its oldest entry. Both rely on ids rising in ring order.
 */
#include "git/log.h"

#include <cstring>

#include "git/job.h"
#include "git/runner.h"

namespace git {
namespace {

// A URL's user information may sit a little past a cut; this much more is cleaned before cutting.
constexpr size_t USERINFO_MARGIN = 4096;

std::string logged_output(std::string_view out) {
  // Cut to 8192 + 4096 = 12288 bytes first, so that a URL lying across byte 8192 is still cleaned
  // whole.
  std::string text = text_without_userinfo(out.substr(0, LOG_TEXT_MAX + USERINFO_MARGIN));
  text.resize(std::min(text.size(), LOG_TEXT_MAX));
  // "-z" formats read as lines.
  for (char &c : text)
    if (c == '\0')
      c = '\n';
  return text;
}

std::string logged_error(std::string_view err) {
  std::string cleaned = clean_progress(err);
  std::string_view tail = cleaned;
  if (tail.size() > LOG_TEXT_MAX + USERINFO_MARGIN)
    tail.remove_prefix(tail.size() - LOG_TEXT_MAX - USERINFO_MARGIN);
  std::string text = text_without_userinfo(tail);
  if (text.size() > LOG_TEXT_MAX)
    text.erase(0, text.size() - LOG_TEXT_MAX);
  return text;
}

}

void log_add(Log &log, const Exec &exec, const Exec_Result &result, int64_t wall_start) {
  Log_Entry e;
  e.start = wall_start;
  e.command = "git";
  for (const std::string &a : exec.args) {
    e.command += ' ';
    write_shell_word(e.command, url_without_userinfo(a));
  }
  e.folder = exec.folder;
  e.exit_code = result.exit_code;
  e.duration = result.duration;
  e.cancelled = result.cancelled;
  e.output = logged_output(result.out);
  if (result.start_error != 0)
    e.error = std::string("could not start git: ") + std::strerror(result.start_error);
  else
    e.error = logged_error(result.err);

  std::lock_guard lock(log.mutex);
  // The id is taken under the lock, so entries stand in the ring in the order of their ids.
  int64_t id = log.sequence.load() + 1;
  e.id = id;
  if (log.entries.size() == LOG_CAPACITY) {
    log.entries[log.head] = std::move(e);
    log.head = (log.head + 1) % LOG_CAPACITY;
  } else {
    log.entries.push_back(std::move(e));
  }
  // Stored once the entry is in place, so a new sequence means the entry can be found.
  log.sequence.store(id, std::memory_order_seq_cst);
}

std::vector<Log_Entry> log_entries(Log &log, int64_t last_id) {
  std::vector<Log_Entry> copy;
  std::lock_guard lock(log.mutex);
  size_t n = log.entries.size();
  for (size_t i = 0; i < n; i++) {
    // `head` stays 0 until the ring is full. With 500 entries and head 3 the order is 3 to 499,
    // then 0 to 2.
    const Log_Entry &e = log.entries[(log.head + i) % n];
    if (e.id > last_id)
      copy.push_back(e);
  }
  return copy;
}

}
