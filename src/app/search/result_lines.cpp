#include "app/search/result_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/search/search_view.h"
#include "text/piece_tree.h"

namespace app {

namespace {

constexpr int64_t BLOCK = 65536;

}

std::string_view source_bytes(Line_Source &s, int64_t start, int64_t end) {
  start = std::clamp<int64_t>(start, 0, s.size);
  end = std::clamp<int64_t>(end, start, s.size);
  if (!s.root && s.fd < 0)
    return s.memory.substr(size_t(start), size_t(end - start));
  if (start >= s.window_start && end <= s.window_start + int64_t(s.window.size()))
    return std::string_view(s.window).substr(size_t(start - s.window_start), size_t(end - start));
  s.window_start = start;
  if (s.root) {
    s.window = text::slice_string(s.root, start, end);
  } else {
    s.window.resize(size_t(end - start));
    int64_t got = 0;
    while (got < end - start) {
      const ssize_t n = pread(s.fd, s.window.data() + got, size_t(end - start - got), s.base + start + got);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      got += n;
    }
    // A file cut short since the search reads as ending there.
    s.window.resize(size_t(got));
    s.bytes_read += got;
    if (got < end - start)
      s.size = start + got;
  }
  return s.window;
}

namespace {

// The offset of the first line feed at or after `from`, `size` when the text ends first, -1 when
// none lies within the limit.
int64_t find_line_feed(Line_Source &s, int64_t from) {
  const int64_t stop = std::min(s.size, from + LINE_SCAN_LIMIT);
  for (int64_t at = from; at < stop;) {
    const std::string_view b = source_bytes(s, at, std::min(stop, at + BLOCK));
    if (b.empty())
      break;
    if (const void *p = std::memchr(b.data(), '\n', b.size()))
      return at + (static_cast<const char *>(p) - b.data());
    at += int64_t(b.size());
  }
  return stop >= s.size ? s.size : -1;
}

// The start of the line that ends with the line feed at `line_feed` (the line before the one
// starting at line_feed + 1): 0 when the text starts first, -1 when it lies beyond the limit.
int64_t previous_line_start(Line_Source &s, int64_t line_feed) {
  const int64_t stop = std::max<int64_t>(0, line_feed - LINE_SCAN_LIMIT);
  for (int64_t at = line_feed; at > stop;) {
    const int64_t from = std::max(stop, at - BLOCK);
    const std::string_view b = source_bytes(s, from, at);
    if (b.size() != size_t(at - from))
      return -1;
    if (const void *p = memrchr(b.data(), '\n', b.size()))
      return from + (static_cast<const char *>(p) - b.data()) + 1;
    at = from;
  }
  return stop == 0 ? 0 : -1;
}

}

Line_Source memory_source(std::string_view text) {
  Line_Source s;
  s.memory = text;
  s.size = int64_t(text.size());
  return s;
}

Line_Source tree_source(const text::Node *root) {
  Line_Source s;
  s.root = root;
  s.size = text::tree_length(root);
  return s;
}

Opened_Source file_source(const std::string &path) {
  Opened_Source o;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return o;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return o;
  }
  o.source.fd = fd;
  o.source.size = int64_t(st.st_size);
  o.ok = true;
  char mark[3];
  if (pread(fd, mark, 3, 0) == 3 && std::memcmp(mark, "\xEF\xBB\xBF", 3) == 0) {
    o.source.base = 3;
    o.source.size -= 3;
  }
  return o;
}

void source_close(Line_Source &s) {
  if (s.fd >= 0)
    close(s.fd);
  s.fd = -1;
  std::string().swap(s.window);
}

int64_t context_count(std::string_view text) {
  char buf[32];
  const size_t n = std::min(text.size(), sizeof buf - 1);
  std::memcpy(buf, text.data(), n);
  buf[n] = 0;
  char *end = nullptr;
  const long long v = std::strtoll(buf, &end, 0);
  if (end == buf)
    return 0;
  return std::clamp<long long>(v, 0, CONTEXT_MAX);
}

std::vector<Result_Line> context_lines(Line_Source &s, std::span<const Search_Hit> hits, int64_t context) {
  std::vector<Result_Line> out;
  int64_t next = 0;         // the first line not yet taken
  int64_t next_start = -1;  // its start, when the line before it was taken and its end found
  size_t cursor = 0;        // the first hit on a line not yet taken
  for (const Search_Hit &h : hits) {
    const int64_t last = h.line + context;
    int64_t first = std::max(h.line - context, next);
    if (first > last)
      continue;
    int64_t at;
    if (first > h.line) {
      // The hit's line is taken: the run goes on from where it stopped.
      if (next_start < 0)
        continue;
      at = next_start;
    } else {
      // Back from the hit's line start to the first context line, as far as starts are found.
      at = std::clamp<int64_t>(h.line_start, 0, s.size);
      int64_t line = h.line;
      while (line > first && at > 0) {
        const int64_t start = previous_line_start(s, at - 1);
        if (start < 0)
          break;
        at = start;
        line--;
      }
      first = line;
    }
    for (int64_t line = first; line <= last; line++) {
      // A final line feed makes no empty last line; the empty text is one empty line.
      if (at > s.size || (at == s.size && line > 0))
        break;
      const int64_t line_feed = find_line_feed(s, at);
      const int64_t end = line_feed < 0 ? std::min(s.size, at + RESULT_LINE_BYTES) : line_feed;
      std::string_view b = source_bytes(s, at, end);
      if (line_feed >= 0)
        while (!b.empty() && b.back() == '\r') b.remove_suffix(1);
      const int64_t cut = std::min<int64_t>(int64_t(b.size()), RESULT_LINE_BYTES);
      Result_Line r;
      r.line = line + 1;
      r.text.assign(b.substr(0, size_t(cut)));
      while (cursor < hits.size() && hits[cursor].line < line) cursor++;
      for (size_t k = cursor; k < hits.size() && hits[k].line == line; k++)
        r.ranges.push_back(
            {std::clamp<int64_t>(hits[k].start - at, 0, cut), std::clamp<int64_t>(hits[k].end - at, 0, cut)});
      out.push_back(std::move(r));
      next = line + 1;
      if (line_feed < 0) {
        next_start = -1;
        break;
      }
      at = next_start = line_feed + 1;
    }
  }
  return out;
}

}
