// Runs one compiled query over one immutable piece-tree snapshot: the leftmost match whose start
// lies in a range of byte offsets. Hides the two hard parts of searching pieces: matches that cross
// the seam between two pieces, and look-behind that needs text before the first allowed start.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "search/query.h"
#include "text/piece_tree.h"

namespace search {

enum class Scan_Status : uint8_t {
  Found = 0,
  None = 1,       // no match starts in the range
  Stopped = 2,    // the stop flag was seen set
  Failed = 3,     // PCRE2 failed (a resource limit, for example)
  Limit_Hit = 4,  // a partial match reached a subject limit below the text end (prefilter only)
};

struct Scan_Result {
  Scan_Status status = Scan_Status::None;
  int64_t start = 0;  // (0, 0) unless Found
  int64_t end = 0;
};

// One per search and thread. The query and the snapshot are shared read-only.
struct Scanner {
  const Search_Query *query = nullptr;
  const text::Node *root = nullptr;  // null for an empty text
  int64_t length = 0;
  pcre2_match_data *match_data = nullptr;  // only for plans that run the expression
  pcre2_match_context *match_context = nullptr;
  pcre2_jit_stack *jit_stack = nullptr;
  PCRE2_SIZE *ovector = nullptr;
  std::string buffer;                       // copies of text spans that cross pieces
  const std::atomic<bool> *stop = nullptr;  // set by another thread; polled, never written
  int64_t literal_seen = -1;                // Unbounded_Prefilter: last literal occurrence
  int64_t literal_none_from = INT64_MAX;    // Unbounded_Prefilter: no literal at or after this
  int64_t anchor = 0;                       // where the current search began: \G holds only here

  Scanner() = default;
  Scanner(const Scanner &) = delete;
  Scanner &operator=(const Scanner &) = delete;
  Scanner(Scanner &&other) noexcept;
  Scanner &operator=(Scanner &&other) noexcept;
  ~Scanner();
};

Scanner scanner_make(const Search_Query *query, const text::Node *root, const std::atomic<bool> *stop = nullptr);
// Frees the PCRE2 objects and the buffer; the destructor does this too.
void scanner_destroy(Scanner &scanner);

// The leftmost match with from <= start <= last by the query's plan; `notempty` forbids an empty
// match at exactly `from`.
Scan_Result next_match(Scanner &s, int64_t from, int64_t last, bool notempty);
// The next literal occurrence starting at or after `from`; None also when it starts after `last`.
Scan_Result lit_next(Scanner &s, int64_t from, int64_t last);
// The leftmost expression match starting in [from, last], never reading text at or past `limit`.
Scan_Result regex_first(Scanner &s, int64_t from, int64_t last, int64_t limit, bool notempty);
// regex_first over windows of start positions, with the text length as the limit.
Scan_Result regex_stepped(Scanner &s, int64_t from, int64_t last, bool notempty);
// True when `position` is not inside a word (see search::is_word_character).
bool word_bounded(const Scanner &s, int64_t position);

// Bytes to drop from the end of data[0, n) so that it does not end inside a character.
int64_t incomplete_tail(const uint8_t *data, int64_t n);

// Offset after the character at `offset`, for stepping past an empty match: one byte, or a lead
// byte 0xC0 and above with up to three continuation bytes after it; offset + 1 at the text end.
int64_t advance_past(const Scanner &s, int64_t offset);

}
