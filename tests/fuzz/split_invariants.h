// What every split of any bytes must hold: spans in text order, each start < end <= next, `next`
// never decreasing and never past the text, and no statement starting or ending on white space.
// Shared by the fuzz harness and the seeded test in tests/db.
#pragma once
#include <string>
#include <string_view>

#include "db/split.h"

namespace split_invariants {

inline std::string check(std::string_view text) {
  auto spans = db::split(text);
  const int64_t n = int64_t(text.size());
  int64_t last_next = 0;
  auto blank = [](char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; };
  for (size_t k = 0; k < spans.size(); k++) {
    const db::Span &s = spans[k];
    if (!(s.start >= last_next && s.start < s.end && s.end <= s.next && s.next <= n))
      return "span " + std::to_string(k) + " is out of order or out of bounds";
    if (blank(text[size_t(s.start)]) || blank(text[size_t(s.end - 1)]))
      return "span " + std::to_string(k) + " starts or ends on white space";
    last_next = s.next;
  }
  return "";
}

}  // namespace split_invariants
