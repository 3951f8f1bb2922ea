// Oracles for scanning tests: piece layouts of a text, PCRE2's own iteration over the flat text,
// and the answer find_prev owes from the matches find_all lists.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pieces.h"
#include "search/find.h"

namespace search_test {

// Piece layouts of a text: one piece, a cut at every single offset (`every_cut`), and pieces of 1,
// 2 and 3 bytes. Each comes with its name for traces.
struct Layout {
  std::string name;
  Buffer_Ptr buffer;
};

inline std::vector<Layout> layouts(std::string_view s, bool every_cut = true) {
  std::vector<Layout> out;
  out.push_back({"one piece", one_piece(s)});
  if (every_cut)
    for (int64_t k = 1; k < int64_t(s.size()); ++k) out.push_back({"cut at " + std::to_string(k), cut_text(s, {k})});
  for (int64_t size = 1; size <= 3; ++size) {
    std::vector<int64_t> cuts;
    for (int64_t k = size; k < int64_t(s.size()); k += size) cuts.push_back(k);
    out.push_back({std::to_string(size) + "-byte pieces", cut_text(s, cuts)});
  }
  return out;
}

// The first difference, readable.
inline ::testing::AssertionResult same(const std::vector<search::Match_Range> &a,
                                       const std::vector<search::Match_Range> &b) {
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (i < a.size() && i < b.size() && a[i] == b[i])
      continue;
    auto show = [&](const std::vector<search::Match_Range> &v) {
      return i < v.size() ? "(" + std::to_string(v[i].start) + ", " + std::to_string(v[i].end) + ")" : "none";
    };
    return ::testing::AssertionFailure() << "match " << i << ": " << show(a) << " against " << show(b);
  }
  return ::testing::AssertionSuccess();
}

// Offset after the character at e, as the scanner steps past an empty match.
inline int64_t step(std::string_view text, int64_t e) {
  if (e >= int64_t(text.size()))
    return e + 1;
  int64_t k = 1;
  if (uint8_t(text[e]) >= 0xC0)
    while (k < 4 && e + k < int64_t(text.size()) && (uint8_t(text[e + k]) & 0xC0) == 0x80) ++k;
  return e + k;
}

// PCRE2's own iteration over the flat text: each attempt starts at the end of the previous match.
inline std::vector<search::Match_Range> pcre2_matches(const search::Regex &re, std::string_view text) {
  std::vector<search::Match_Range> out;
  pcre2_match_data *md = pcre2_match_data_create_from_pattern(re.code, nullptr);
  for (int64_t pos = 0; pos <= int64_t(text.size());) {
    if (search::regex_exec(re, text, size_t(pos), 0, md, nullptr) < 0)
      break;
    const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(md);
    out.push_back({int64_t(ov[0]), int64_t(ov[1])});
    pos = ov[1] > ov[0] ? int64_t(ov[1]) : step(text, int64_t(ov[1]));
  }
  pcre2_match_data_free(md);
  return out;
}

// find_all over the whole text.
inline std::vector<search::Match_Range> all_matches(const search::Search_Query *q, const text::Node *root) {
  std::vector<search::Match_Range> out;
  EXPECT_TRUE(search::find_all(q, root, 0, INT64_MAX, &out, 0, nullptr));
  return out;
}

// What find_prev must answer at `position` without wrapping: the last of the matches that end at or
// before it, an empty match at the position itself excluded.
inline search::Find_Result previous_in(const std::vector<search::Match_Range> &all, int64_t position) {
  search::Find_Result r;
  for (const search::Match_Range &m : all)
    if (m.end <= position && !(m.start == position && m.end == position))
      r = {true, m.start, m.end};
  return r;
}

}
