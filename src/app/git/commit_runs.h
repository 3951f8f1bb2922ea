// The stretches of a commit tab's file section: every change with three rows of context above and
// below, shown; the unchanged rows between, folded into one row that counts them unless there is
// only one or the user has opened it. Rows are the display rows of the side-by-side layout: the
// old text's lines plus the padding rows inserted on the left, so both sides have as many.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "git/diff.h"

namespace app {

inline constexpr int64_t RUN_CONTEXT = 3;

struct Diff_Run {
  int64_t start = 0;  // display row
  int64_t count = 0;
  bool folded = false;
  friend bool operator==(const Diff_Run &, const Diff_Run &) = default;
};

// Replaces `runs` by the runs covering all display rows of a file whose old text has `old_lines`
// lines (git::line_starts' count), in order. `expanded` holds the start rows of folded stretches
// the user opened.
void diff_runs(std::span<const git::Hunk> hunks, int64_t old_lines, std::span<const int64_t> expanded,
               std::vector<Diff_Run> &runs);

// The display rows of such a file: its old lines plus the rows every hunk adds on the left.
int64_t diff_rows(std::span<const git::Hunk> hunks, int64_t old_lines);

}
