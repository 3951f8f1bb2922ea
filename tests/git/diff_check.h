// Checks a line diff's hunks against the two texts: hunks in order, never touching, unchanged
// stretches of equal length on both sides, and the old text with the hunks applied giving the new
// text byte for byte.
#pragma once
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "git/diff.h"

namespace diff_check {

// Walks the hunks once, copying the unchanged stretch before each from the old text and the hunk's
// lines from the new one. The first broken rule returns a failure, so lines are only cut out with
// bounds already checked.
inline testing::AssertionResult rebuilds(std::string_view old_text, std::string_view new_text,
                                         std::span<const git::Hunk> hunks) {
  std::pmr::vector<int64_t> a = git::line_starts(old_text), b = git::line_starts(new_text);
  // line_starts ends with the text's end, so it has one entry more than there are lines: "a\nb"
  // gives {0, 2, 3}, two lines.
  const int64_t na = int64_t(a.size()) - 1, nb = int64_t(b.size()) - 1;
  auto old_lines = [&](int64_t from, int64_t to) { return old_text.substr(size_t(a[from]), size_t(a[to] - a[from])); };
  auto new_lines = [&](int64_t from, int64_t to) { return new_text.substr(size_t(b[from]), size_t(b[to] - b[from])); };
  std::string rebuilt;
  int64_t i = 0, j = 0;  // the ends of the previous hunk
  for (size_t k = 0; k < hunks.size(); k++) {
    const git::Hunk &h = hunks[k];
    if (h.old_count < 0 || h.new_count < 0 || h.old_count + h.new_count == 0)
      return testing::AssertionFailure() << "hunk " << k << " changes nothing";
    if (h.old_start - i != h.new_start - j)
      return testing::AssertionFailure() << "hunk " << k << ": unchanged stretches before it differ in length";
    // From the second hunk on, one unchanged line must lie between, hence the k > 0. The new start
    // needs no lower bound of its own: the stretches are equal by now, so it cannot lie before j.
    if (h.old_start < i + (k > 0) || h.old_start + h.old_count > na || h.new_start + h.new_count > nb)
      return testing::AssertionFailure() << "hunk " << k << " {" << h.old_start << ", " << h.old_count << ", "
                                         << h.new_start << ", " << h.new_count << "} is out of order or bounds";
    rebuilt += old_lines(i, h.old_start);
    rebuilt += new_lines(h.new_start, h.new_start + h.new_count);
    i = h.old_start + h.old_count;
    j = h.new_start + h.new_count;
  }
  if (na - i != nb - j)
    return testing::AssertionFailure() << "the unchanged ends differ in length";
  rebuilt += old_lines(i, na);
  // The stretches came from the old text, so this also shows that the lines called unchanged are
  // equal on both sides.
  if (rebuilt != new_text)
    return testing::AssertionFailure() << "the hunks applied to the old text do not give the new text";
  return testing::AssertionSuccess();
}

inline int64_t removed(std::span<const git::Hunk> hunks) {
  int64_t n = 0;
  for (const git::Hunk &h : hunks) n += h.old_count;
  return n;
}

inline int64_t added(std::span<const git::Hunk> hunks) {
  int64_t n = 0;
  for (const git::Hunk &h : hunks) n += h.new_count;
  return n;
}

}
