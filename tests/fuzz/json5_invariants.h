// What every parse must satisfy, whatever the input: spans inside the text and nested inside their
// parents, elements and members in text order, no duplicate keys, every diagnostic a non-empty
// message over a span of the text. Answers the first broken rule, or an empty text.
#pragma once
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

#include "json5/json5.h"

namespace json5_invariants {

inline std::string check_value(const json5::Json5_Value &v, int64_t lo, int64_t hi, int64_t n) {
  // A stray closing bracket is an Invalid value over that bracket, which the unclosed list around
  // it leaves unread, so an Invalid value may reach one byte past its parent.
  int64_t limit = v.kind == json5::Json5_Kind::Invalid ? std::min(hi + 1, n) : hi;
  if (v.start < lo || v.end > limit || v.start > v.end)
    return "value span outside its parent";
  int64_t at = v.start;
  for (const json5::Json5_Value &e : v.elements()) {
    if (e.start < at)
      return "elements out of order";
    if (std::string r = check_value(e, v.start, v.end, n); !r.empty())
      return r;
    at = e.end;
  }
  std::unordered_set<std::string_view> keys;
  for (const json5::Json5_Member &m : v.members()) {
    if (m.key_start < at || m.key_end < m.key_start || m.key_end > m.value.start)
      return "member key span out of order";
    if (!keys.insert(m.key).second)
      return "duplicate key kept";
    if (std::string r = check_value(m.value, m.key_end, v.end, n); !r.empty())
      return r;
    at = m.value.end;
  }
  return {};
}

inline std::string check(const json5::Json5_Document &d, std::string_view text) {
  int64_t n = int64_t(text.size());
  if (std::string r = check_value(d.root, 0, n, n); !r.empty())
    return r;
  for (const json5::Config_Diagnostic &g : d.diagnostics)
    if (g.start < 0 || g.end > n || g.start > g.end || g.message.empty())
      return "bad diagnostic span or message";
  if (d.root.kind == json5::Json5_Kind::Invalid && d.root.start == 0 && d.root.end == 0 && n > 0) {
    // An empty root comes only from a text of trivia, which reports at most an open comment.
    for (const json5::Config_Diagnostic &g : d.diagnostics)
      if (g.message != "unterminated comment")
        return "empty root with diagnostics";
  }
  return {};
}

}
