// Git's progress lines on standard error ("Receiving objects:  45% (123/456), 1.20 MiB | ...").
#include <cctype>
#include <charconv>

#include "git/job.h"

namespace git {
namespace {

std::string_view trim_space(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The whole of `s` as a decimal number.
bool parse_number(std::string_view s, int64_t &value) {
  if (s.empty())
    return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars stops at the first byte that doesn't fit, so the end is checked as well: "12x" is
  // refused, as is a number too large for int64_t.
  return ec == std::errc() && end == s.data() + s.size();
}

// Reads two forms: "Receiving objects:  45% (123/456)" gives percent 45, current 123 and total
// 456, while "remote: Enumerating objects: 12, done." gives current 12 alone. A false return may
// leave p partly filled.
bool parse_progress(std::string_view line, Job_Progress &p) {
  line = trim_space(line);
  if (line.starts_with("remote: "))
    line.remove_prefix(8);
  size_t colon = line.find(": ");
  if (colon == std::string_view::npos || colon == 0)
    return false;
  p.phase = std::string(line.substr(0, std::min(colon, PROGRESS_PHASE_MAX)));
  std::string_view rest = line.substr(colon + 2);
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
  size_t pct = rest.find('%');
  if (pct != std::string_view::npos && pct >= 1) {
    if (!parse_number(trim_space(rest.substr(0, pct)), p.percent))
      return false;
    p.current = p.total = 0;
    std::string_view after = rest.substr(pct + 1);
    size_t open = after.find('('), close = after.find(')');
    if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
      std::string_view inner = after.substr(open + 1, close - open - 1);
      size_t slash = inner.find('/');
      if (slash != std::string_view::npos && slash >= 1) {
        // Parsed into locals first, so a pair with one unreadable half leaves both counts at zero
        // while the percentage still stands.
        int64_t current = 0, total = 0;
        if (parse_number(trim_space(inner.substr(0, slash)), current) &&
            parse_number(trim_space(inner.substr(slash + 1)), total)) {
          p.current = current;
          p.total = total;
        }
      }
    }
    return true;
  }
  if (rest.empty() || !is_digit(rest[0]))
    return false;
  size_t n = 0;
  while (n < rest.size() && is_digit(rest[n])) n++;
  if (!parse_number(rest.substr(0, n), p.current))
    return false;
  // -1 marks a bare count, whose total is unknown.
  p.percent = -1;
  p.total = 0;
  return true;
}

}

// Keeps of each line what a terminal would show last, the text after its final carriage return:
// "a: 10%\ra: 100%\r\n" becomes "a: 100%\n". Trailing carriage returns go first, or the search
// would find them and drop the whole line. Empty lines vanish.
std::string clean_progress(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    size_t lf = text.find('\n');
    std::string_view piece = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    while (!piece.empty() && (piece.back() == '\r' || piece.back() == '\n')) piece.remove_suffix(1);
    size_t cr = piece.rfind('\r');
    if (cr != std::string_view::npos)
      piece.remove_prefix(cr + 1);
    if (!piece.empty()) {
      out += piece;
      out += '\n';
    }
  }
  return out;
}

void job_progress_line(Job *job, std::string_view line) {
  Job_Progress p;
  if (!parse_progress(line, p))
    return;
  bool changed;
  {
    // The comparison must come before the move. The callback runs after the lock is released, so
    // it can take the same mutex to read the progress without deadlock.
    std::lock_guard lock(job->progress_mutex);
    changed =
        p.phase != job->progress.phase || p.percent != job->progress.percent || p.current != job->progress.current;
    job->progress = std::move(p);
  }
  if (changed && job->done_callback)
    job->done_callback(job->done_data);
}

}
