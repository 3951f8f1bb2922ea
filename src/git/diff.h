// The program's own line diff of two texts: a pure function of the two texts, no I/O.
//
// Myers' O(ND) algorithm in its bidirectional form (the middle snake), run with an explicit work
// stack, after three reductions: common leading and trailing lines are cut off, lines become
// 32-bit identities through an XXH3-64 hash table, and lines whose content never occurs on the
// other side are changed at once and left out of the search. Each middle-snake search has a cost
// limit; when it is reached the best partial split is taken, so pathological pairs give a coarser
// diff in bounded time instead of quadratic time.
#pragma once
#include <cstdint>
#include <memory_resource>
#include <string_view>
#include <vector>

namespace git {

// One changed region over zero-based line numbers. A count of 0 marks a pure insertion or
// deletion, and its start is the number of that side's lines before it. Hunks come in ascending
// order and never touch: between two hunks lies at least one unchanged line on both sides.
struct Hunk {
  int64_t old_start = 0;
  int64_t old_count = 0;
  int64_t new_start = 0;
  int64_t new_count = 0;
  bool operator==(const Hunk &) const = default;
};

// A line runs up to and including its line feed; the last line of a text without a final line
// feed runs to the end. Lines compare byte for byte, so "x" and "x\n" differ.
//
// Identical texts give no hunks. Never fails. Working memory is the call's own, given back before
// the return; only the hunks are made in `allocator`.
std::pmr::vector<Hunk> diff_lines(std::string_view old_text, std::string_view new_text,
                                  std::pmr::memory_resource *allocator = std::pmr::get_default_resource());

// Byte offsets of the line starts: 0, the offset after every line feed, then the text's length
// when the text is not empty and does not end in a line feed. Lines = size() - 1.
std::pmr::vector<int64_t> line_starts(std::string_view text,
                                      std::pmr::memory_resource *allocator = std::pmr::get_default_resource());

// The cost limit of one middle-snake search over `kept` lines (both sides, after discarding): 256,
// raised to L + L/2 + 1 while L * L < kept + 3.
int64_t diff_cost_limit(int64_t kept);

// How git tells a binary file from a text one when no attribute says: a NUL byte among its first
// 8,000 bytes. Such a file gets no line diff (git's `--numstat` prints "-" for it).
inline constexpr int64_t BINARY_SNIFF_BYTES = 8000;
bool binary_bytes(std::string_view bytes);

// For tests: the line hash (null: XXH3-64, default secret, seed 0); the number of middle lines
// (both sides) above which the two middles are one changed hunk, because identities are 32-bit;
// counts of middle-snake searches and of those that ran out of budget (null: not counted).
struct Diff_Counts {
  int64_t searches = 0;
  int64_t out_of_budget = 0;
};
struct Diff_Hooks {
  uint64_t (*hash)(std::string_view line) = nullptr;
  int64_t max_middle_lines = INT32_MAX;
  Diff_Counts *counts = nullptr;
};
extern Diff_Hooks diff_hooks;

}
