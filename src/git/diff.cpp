/*
 * Turns two texts into a list of changed line ranges. diff_in splits both into lines, trims the
 * equal ends and hands the middles to compare_middle, which numbers the lines by content and lets
 * myers search the ones that could match. The steps share two arrays of per-line flags: they only
 * set flags, and collect_hunks reads them at the end and adds back the trimmed prefix. A line left
 * unflagged must have an equal partner at the same rank among the other side's unflagged lines.
 */
#include "git/diff.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace git {

// Read without a lock wherever a diff runs, so it has to be set while no diff is running.
Diff_Hooks diff_hooks;

namespace {

// One side's lines; `starts` from line_starts.
struct Lines {
  const char *data;
  const int64_t *starts;
  int64_t count;

  // Reading starts[i + 1] works for the last line too, because `starts` holds one more entry than
  // there are lines.
  std::string_view line(int64_t i) const { return {data + starts[i], size_t(starts[i + 1] - starts[i])}; }
};

bool same_line(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// The hash only narrows the search for a line; classify still compares the bytes, so colliding
// hashes cost time but do not change the result.
uint64_t line_hash(std::string_view line) {
  if (diff_hooks.hash)
    return diff_hooks.hash(line);
  return XXH3_64bits(line.data(), line.size());
}

// The middle of each side: lines [0, n) of `old_lines` and [0, m) of `new_lines` are the lines
// p.. of the texts. Flags are per middle line; everything below indexes the middles.
struct Middle {
  Lines old_lines, new_lines;
  int64_t n, m;
  std::pmr::vector<uint8_t> &old_changed, &new_changed;
  std::pmr::memory_resource *scratch;  // the call's working memory
};

struct Line_Slot {
  uint64_t hash;
  int32_t identity;  // 0: empty
  int32_t line;      // first line with this content: an old line as itself, a new line i as ~i
};

struct Middle_Range {
  int64_t old_low, old_high, new_low, new_high;
};

// The kept lines of both sides after discarding: identities and middle line numbers.
struct Kept {
  std::pmr::vector<int32_t> old_ids, old_lines, new_ids, new_lines;
};

// A point in the kept lists: x old lines and y new lines lie before it.
struct Split {
  int64_t x, y;
};

// The middle-snake search over kept [xoff, xlim) × [yoff, ylim); `fd` and `bd` point at
// diagonal 0 of the forward and backward arrays.
Split middle_snake(const int32_t *a, const int32_t *b, int64_t xoff, int64_t xlim, int64_t yoff, int64_t ylim,
                   int64_t *fd, int64_t *bd, int64_t limit) {
  // A diagonal is d = x - y, so these are the lowest and highest ones that cross the box. The
  // forward search starts on fmid at the top left corner, the backward one on bmid at the bottom
  // right.
  const int64_t dmin = xoff - ylim, dmax = xlim - yoff;
  const int64_t fmid = xoff - yoff, bmid = xlim - ylim;
  // The parity of the shortest edit count equals that of the distance between the two start
  // diagonals. When it is odd the searches can first meet in a forward step, when even in a
  // backward one, so each loop tests for a meeting in its own case only.
  const bool odd = ((fmid - bmid) & 1) != 0;
  int64_t fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
  fd[fmid] = xoff;
  bd[bmid] = xlim;
  for (int64_t c = 1; c <= limit; c++) {
    // Each round adds a diagonal at either end, with a sentinel beyond it that loses the
    // comparison below. At the box's edge the range shrinks instead, which keeps the alternation
    // of odd and even diagonals that lets one array hold both the last round and this one.
    if (fmin > dmin)
      fd[--fmin - 1] = -1;
    else
      ++fmin;
    if (fmax < dmax)
      fd[++fmax + 1] = -1;
    else
      --fmax;
    for (int64_t d = fmax; d >= fmin; d -= 2) {
      // Takes the further of two moves: an insertion from d + 1 keeps x, a deletion from d - 1
      // adds one. With 4 on d - 1 and 6 on d + 1, x becomes 6; with 4 on both it becomes 5.
      int64_t x = fd[d - 1] < fd[d + 1] ? fd[d + 1] : fd[d - 1] + 1;
      int64_t y = x - d;
      while (x < xlim && y < ylim && a[x] == b[y]) x++, y++;
      fd[d] = x;
      if (odd && bmin <= d && d <= bmax && bd[d] <= x)
        return {x, y};
    }
    if (bmin > dmin)
      bd[--bmin - 1] = INT64_MAX;
    else
      ++bmin;
    if (bmax < dmax)
      bd[++bmax + 1] = INT64_MAX;
    else
      --bmax;
    for (int64_t d = bmax; d >= bmin; d -= 2) {
      // The mirror of the forward step: the smaller x is the further one here, hence INT64_MAX as
      // the sentinel.
      int64_t x = bd[d - 1] < bd[d + 1] ? bd[d - 1] : bd[d + 1] - 1;
      int64_t y = x - d;
      while (x > xoff && y > yoff && a[x - 1] == b[y - 1]) x--, y--;
      bd[d] = x;
      if (!odd && fmin <= d && d <= fmax && x <= fd[d])
        return {x, y};
    }
  }
  // Out of budget: the furthest point either search reached.
  if (diff_hooks.counts)
    diff_hooks.counts->out_of_budget++;
  // Progress is measured as x + y. An entry may lie outside the box, so it is first pulled back
  // along its diagonal to the edge.
  int64_t fbest = -1, fbest_x = xoff;
  for (int64_t d = fmax; d >= fmin; d -= 2) {
    int64_t x = std::min(fd[d], xlim), y = x - d;
    if (y > ylim)
      x = ylim + d, y = ylim;
    if (x + y > fbest)
      fbest = x + y, fbest_x = x;
  }
  int64_t bbest = INT64_MAX, bbest_x = xlim;
  for (int64_t d = bmax; d >= bmin; d -= 2) {
    int64_t x = std::max(bd[d], xoff), y = x - d;
    if (y < yoff)
      x = yoff + d, y = yoff;
    if (x + y < bbest)
      bbest = x + y, bbest_x = x;
  }
  // The search that got further from its own corner wins. In a box of 100 by 100 with fbest 90 and
  // bbest 120, the backward search covered 80, so the forward point is returned.
  if ((xlim + ylim) - bbest < fbest - (xoff + yoff))
    return {fbest_x, fbest - fbest_x};
  return {bbest_x, bbest - bbest_x};
}

void myers(const Kept &k, Middle &mid) {
  const int64_t N = int64_t(k.old_ids.size()), M = int64_t(k.new_ids.size());
  const int32_t *a = k.old_ids.data(), *b = k.new_ids.data();
  std::pmr::memory_resource *temp = mid.scratch;
  // Diagonals run from -M to N, plus one sentinel at each end, which makes N + M + 3 entries. The
  // offset M + 1 below puts diagonal -M - 1 at index 0.
  std::pmr::vector<int64_t> forward(size_t(N + M + 3), temp), backward(size_t(N + M + 3), temp);
  int64_t *fd = forward.data() + M + 1, *bd = backward.data() + M + 1;
  const int64_t limit = diff_cost_limit(N + M);
  auto mark_old = [&](int64_t from, int64_t to) {
    for (int64_t x = from; x < to; x++) mid.old_changed[size_t(k.old_lines[size_t(x)])] = 1;
  };
  auto mark_new = [&](int64_t from, int64_t to) {
    for (int64_t y = from; y < to; y++) mid.new_changed[size_t(k.new_lines[size_t(y)])] = 1;
  };
  std::pmr::vector<Middle_Range> stack(temp);
  stack.reserve(8);
  stack.push_back({0, N, 0, M});
  while (!stack.empty()) {
    auto [xoff, xlim, yoff, ylim] = stack.back();
    stack.pop_back();
    while (xoff < xlim && yoff < ylim && a[xoff] == b[yoff]) xoff++, yoff++;
    while (xoff < xlim && yoff < ylim && a[xlim - 1] == b[ylim - 1]) xlim--, ylim--;
    // With one side used up nothing is left to match, so the rest of the other side is all deleted
    // or all inserted.
    if (xoff == xlim || yoff == ylim) {
      mark_old(xoff, xlim);
      mark_new(yoff, ylim);
      continue;
    }
    if (diff_hooks.counts)
      diff_hooks.counts->searches++;
    Split s = middle_snake(a, b, xoff, xlim, yoff, ylim, fd, bd, limit);
    // A split on a corner would push the same box again and never end, so the box is flagged as
    // changed in full.
    if (s.x + s.y <= xoff + yoff || s.x + s.y >= xlim + ylim) {
      mark_old(xoff, xlim);
      mark_new(yoff, ylim);
      continue;
    }
    // The order of the two parts does not matter, since they cover separate lines and only set
    // flags.
    stack.push_back({xoff, s.x, yoff, s.y});
    stack.push_back({s.x, xlim, s.y, ylim});
  }
}

void compare_middle(Middle &mid) {
  const int64_t n = mid.n, m = mid.m;
  std::pmr::memory_resource *temp = mid.scratch;
  // At least 3/2 slots per line, rounded up to a power of two so that a mask can replace the
  // modulo: 100 lines give 150, then 256. Some slot thus stays empty, which ends every probe.
  size_t capacity = std::bit_ceil(std::max<size_t>(1, size_t(3 * (n + m) / 2)));
  std::pmr::vector<Line_Slot> table(capacity, Line_Slot{0, 0, 0}, temp);
  std::pmr::vector<std::array<int32_t, 2>> counts(temp);
  counts.reserve(size_t(n + m + 1));
  // Entry 0 is a filler, because identity 0 marks an empty slot; real identities start at 1.
  counts.push_back({0, 0});
  const size_t mask = capacity - 1;

  auto classify = [&](std::string_view line, int32_t reference, int side) -> int32_t {
    uint64_t h = line_hash(line);
    for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
      Line_Slot &slot = table[i];
      if (slot.identity == 0) {
        slot = {h, int32_t(counts.size()), reference};
        counts.push_back({0, 0});
        counts.back()[size_t(side)]++;
        return slot.identity;
      }
      if (slot.hash != h)
        continue;
      std::string_view first = slot.line >= 0 ? mid.old_lines.line(slot.line) : mid.new_lines.line(~int64_t(slot.line));
      if (same_line(first, line)) {
        counts[size_t(slot.identity)][size_t(side)]++;
        return slot.identity;
      }
    }
  };

  std::pmr::vector<int32_t> old_ids(size_t(n), temp), new_ids(size_t(m), temp);
  for (int64_t i = 0; i < n; i++) old_ids[size_t(i)] = classify(mid.old_lines.line(i), int32_t(i), 0);
  for (int64_t j = 0; j < m; j++) new_ids[size_t(j)] = classify(mid.new_lines.line(j), ~int32_t(j), 1);

  Kept k{std::pmr::vector<int32_t>(temp), std::pmr::vector<int32_t>(temp), std::pmr::vector<int32_t>(temp),
         std::pmr::vector<int32_t>(temp)};
  // A line whose content the other side lacks is changed at once and left out of the search.
  auto discard = [&](const std::pmr::vector<int32_t> &ids, int other_side, std::pmr::vector<uint8_t> &changed,
                     std::pmr::vector<int32_t> &kept_ids, std::pmr::vector<int32_t> &kept_lines) {
    kept_ids.reserve(ids.size());
    kept_lines.reserve(ids.size());
    for (size_t i = 0; i < ids.size(); i++) {
      if (counts[size_t(ids[i])][size_t(other_side)] == 0) {
        changed[i] = 1;
      } else {
        kept_ids.push_back(ids[i]);
        kept_lines.push_back(int32_t(i));
      }
    }
  };
  // Both sides must have been classified by now, as a zero count means "absent" only once the
  // other side is fully counted.
  discard(old_ids, 1, mid.old_changed, k.old_ids, k.old_lines);
  discard(new_ids, 0, mid.new_changed, k.new_ids, k.new_lines);
  if (!k.old_ids.empty() || !k.new_ids.empty())
    myers(k, mid);
}

void push_hunk(std::pmr::vector<Hunk> &hunks, const Hunk &h) {
  if (hunks.size() == hunks.capacity())
    hunks.reserve(std::max<size_t>(8, 2 * hunks.capacity()));
  hunks.push_back(h);
}

// Runs of changed lines to hunks; `p` lines of common prefix come before the middles.
void collect_hunks(const Middle &mid, int64_t p, std::pmr::vector<Hunk> &hunks) {
  int64_t i = 0, j = 0;
  while (i < mid.n || j < mid.m) {
    // Unflagged lines pair up in order, so both indices can step together.
    if (i < mid.n && j < mid.m && !mid.old_changed[size_t(i)] && !mid.new_changed[size_t(j)]) {
      i++, j++;
      continue;
    }
    int64_t i2 = i, j2 = j;
    while (i2 < mid.n && mid.old_changed[size_t(i2)]) i2++;
    while (j2 < mid.m && mid.new_changed[size_t(j2)]) j2++;
    // Without progress on either side the loop would never end.
    if (i2 == i && j2 == j)
      break;
    push_hunk(hunks, {p + i, i2 - i, p + j, j2 - j});
    i = i2, j = j2;
  }
}

std::pmr::vector<Hunk> diff_in(std::string_view old_text, std::string_view new_text,
                               std::pmr::memory_resource *allocator, std::pmr::memory_resource *temp) {
  std::pmr::vector<int64_t> old_starts = line_starts(old_text, temp), new_starts = line_starts(new_text, temp);
  const int64_t na = int64_t(old_starts.size()) - 1, nb = int64_t(new_starts.size()) - 1;
  Lines a{old_text.data(), old_starts.data(), na}, b{new_text.data(), new_starts.data(), nb};
  int64_t p = 0;
  while (p < std::min(na, nb) && same_line(a.line(p), b.line(p))) p++;
  // The suffix may only use lines the prefix left over. For "a\n" against "a\na\n", p is 1 and s
  // stays 0, giving the insertion {1, 0, 1, 1} and not a negative count.
  int64_t s = 0;
  while (s < std::min(na - p, nb - p) && same_line(a.line(na - 1 - s), b.line(nb - 1 - s))) s++;
  const int64_t n = na - p - s, m = nb - p - s;
  std::pmr::vector<Hunk> hunks(allocator);
  if (n == 0 && m == 0)
    return hunks;
  std::pmr::vector<uint8_t> old_changed(size_t(n), 0, temp), new_changed(size_t(m), 0, temp);
  // Only `starts` is shifted by p; its entries are offsets into the whole text, so `data` stays as
  // it is.
  Middle mid{{a.data, a.starts + p, n}, {b.data, b.starts + p, m}, n, m, old_changed, new_changed, temp};
  if (n == 0 || m == 0 || n + m > diff_hooks.max_middle_lines) {
    // Beyond 32-bit identities the whole middle is one change rather than an overflow.
    std::fill(old_changed.begin(), old_changed.end(), 1);
    std::fill(new_changed.begin(), new_changed.end(), 1);
  } else {
    compare_middle(mid);
  }
  collect_hunks(mid, p, hunks);
  return hunks;
}

#if defined(__x86_64__)
// Bit i is set when p[i] is a line feed. The caller must have 32 readable bytes at p, with no
// alignment needed.
uint32_t newline_mask32(const char *p) {
  const __m128i lf = _mm_set1_epi8('\n');
  __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
  return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(lo, lf))) | uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(hi, lf)))
                                                                   << 16;
}
#else
uint32_t newline_mask32(const char *p) {
  uint32_t mask = 0;
  for (int i = 0; i < 32; i++) mask |= uint32_t(p[i] == '\n') << i;
  return mask;
}
#endif

}

bool binary_bytes(std::string_view bytes) {
  const size_t n = std::min(bytes.size(), size_t(BINARY_SNIFF_BYTES));
  return n > 0 && std::memchr(bytes.data(), 0, n) != nullptr;
}

std::pmr::vector<int64_t> line_starts(std::string_view text, std::pmr::memory_resource *allocator) {
  std::pmr::vector<int64_t> starts(allocator);
  const int64_t n = int64_t(text.size());
  starts.reserve(size_t(n / 32 + 2));
  starts.push_back(0);
  const char *p = text.data();
  int64_t i = 0;
  // Each turn of the inner loop takes the lowest set bit and clears it: line feeds at 3 and 10 of
  // the first block add the starts 4 and 11. The last bytes, fewer than 32, are left to the plain
  // loop below.
  for (; i + 32 <= n; i += 32)
    for (uint32_t mask = newline_mask32(p + i); mask; mask &= mask - 1)
      starts.push_back(i + std::countr_zero(mask) + 1);
  for (; i < n; i++)
    if (p[i] == '\n')
      starts.push_back(i + 1);
  // This closing entry bounds an unfinished last line: "a\nb" gives 0, 2, 3 and so two lines,
  // "a\n" gives 0, 2 and one line, and an empty text just 0 and none.
  if (n > 0 && p[n - 1] != '\n')
    starts.push_back(n);
  return starts;
}

// Grows roughly with the square root of the input: up to 65,533 lines it stays 256, and at 65,534
// it becomes 256 + 128 + 1 = 385.
int64_t diff_cost_limit(int64_t kept) {
  int64_t limit = 256;
  while (limit * limit < kept + 3) limit += limit / 2 + 1;
  return limit;
}

std::pmr::vector<Hunk> diff_lines(std::string_view old_text, std::string_view new_text,
                                  std::pmr::memory_resource *allocator) {
  // Working memory of the call's own, given back on return; the hunks are made in `allocator`.
  std::pmr::monotonic_buffer_resource scratch(std::pmr::new_delete_resource());
  return diff_in(old_text, new_text, allocator, &scratch);
}

}
