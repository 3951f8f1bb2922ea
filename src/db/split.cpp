#include "db/split.h"

#include <cstring>

namespace db {

namespace {

bool tag_start(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool tag_byte(unsigned char c) { return tag_start(c) || (c >= '0' && c <= '9'); }

// A byte that continues a word of the engine's lexer (identifiers may hold '$'). A prefix such as
// the E of E'...' or the '$' of a dollar quote only means that when it starts a token: the E of
// LIKE'...' and the '$' of a$b$ are parts of words.
bool word_byte(unsigned char c) { return tag_byte(c) || c == '$'; }

bool starts_token(std::string_view text, int64_t i) { return i == 0 || !word_byte((unsigned char)text[size_t(i - 1)]); }

bool blank(unsigned char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// One past a quoted token that opens at `i` with `quote`.
int64_t skip_quoted(std::string_view text, int64_t i, char quote, bool escapes) {
  const int64_t n = int64_t(text.size());
  int64_t j = i + 1;
  while (j < n) {
    char c = text[size_t(j)];
    if (escapes && c == '\\') {
      j += 2;
      continue;
    }
    if (c == quote) {
      if (j + 1 < n && text[size_t(j + 1)] == quote) {
        j += 2;
        continue;
      }
      return j + 1;
    }
    j++;
  }
  return n;
}

// The length of the dollar-quote delimiter opening at `i` ("$$" or "$tag$"), or 0 when the '$' is
// a token of its own (a parameter such as $1, or a tag not closed by '$').
int64_t dollar_delimiter(std::string_view text, int64_t i) {
  const int64_t n = int64_t(text.size());
  if (i + 1 >= n)
    return 0;
  unsigned char c = (unsigned char)text[size_t(i + 1)];
  if (c == '$')
    return 2;
  if (!tag_start(c))
    return 0;
  int64_t j = i + 2;
  while (j < n && tag_byte((unsigned char)text[size_t(j)])) j++;
  return j < n && text[size_t(j)] == '$' ? j + 1 - i : 0;
}

}  // namespace

std::pmr::vector<Span> split(std::string_view text, std::pmr::memory_resource *mem) {
  std::pmr::vector<Span> spans(mem);
  spans.reserve(8);
  const int64_t n = int64_t(text.size());
  int64_t start = -1, end = 0;
  auto token = [&](int64_t first, int64_t past) {
    if (start < 0)
      start = first;
    // A quoted token left open runs to the end of the text; the statement still ends on its last
    // byte that is not white space.
    if (past == n)
      while (past - 1 > first && blank((unsigned char)text[size_t(past - 1)])) past--;
    end = past;
  };
  int64_t i = 0;
  while (i < n) {
    unsigned char c = (unsigned char)text[size_t(i)];
    unsigned char next = i + 1 < n ? (unsigned char)text[size_t(i + 1)] : 0;
    if (c == '-' && next == '-') {
      const void *lf = std::memchr(text.data() + i, '\n', size_t(n - i));
      if (!lf)
        break;
      i = static_cast<const char *>(lf) - text.data();
    } else if (c == '/' && next == '*') {
      int64_t depth = 0;
      while (i < n) {
        if (i + 1 < n && text[size_t(i)] == '/' && text[size_t(i + 1)] == '*') {
          depth++;
          i += 2;
        } else if (i + 1 < n && text[size_t(i)] == '*' && text[size_t(i + 1)] == '/') {
          depth--;
          i += 2;
          if (depth == 0)
            break;
        } else {
          i++;
        }
      }
    } else if (blank(c)) {
      i++;
    } else if (c == ';') {
      if (start >= 0)
        spans.push_back({start, end, i + 1});
      start = -1;
      i++;
    } else if (c == '\'' || c == '"') {
      bool escapes =
          c == '\'' && i > 0 && (text[size_t(i - 1)] == 'E' || text[size_t(i - 1)] == 'e') && starts_token(text, i - 1);
      int64_t past = skip_quoted(text, i, char(c), escapes);
      token(i, past);
      i = past;
    } else if (c == '$') {
      int64_t length = starts_token(text, i) ? dollar_delimiter(text, i) : 0;
      if (length == 0) {
        token(i, i + 1);
        i++;
        continue;
      }
      std::string_view delimiter = text.substr(size_t(i), size_t(length));
      size_t close = text.find(delimiter, size_t(i + length));
      int64_t past = close == std::string_view::npos ? n : int64_t(close) + length;
      token(i, past);
      i = past;
    } else {
      token(i, i + 1);
      i++;
    }
  }
  if (start >= 0)
    spans.push_back({start, end, n});
  return spans;
}

}  // namespace db
