#include "fuzzy/score.h"

#include <algorithm>

namespace fuzzy {

namespace {

// A cell where no alignment ends; values above it are usable.
constexpr int32_t MARKER = -1073741824;
// The widest window the exact pass scores.
constexpr int64_t MAX_WINDOW = 512;

// What one pass over a window needs: the window's bytes, the term and the bonus of every column.
struct Window {
  const Term &term;
  const uint8_t *bytes;  // the text from the window's first offset
  int64_t width;
  const int32_t *bonus;
};

void first_row(const Window &win, int32_t *h, int32_t *c) {
  const uint8_t t = uint8_t(win.term.text[0]);
  for (int64_t j = 0; j < win.width; ++j) {
    const bool equal = byte_equal(win.term, win.bytes[j], t);
    h[j] = equal ? 2 * win.bonus[j] + 16 : MARKER;
    c[j] = equal ? win.bonus[j] : 0;
  }
}

// Row i from row i - 1: H is the best score of term bytes 0..i with byte i at the column, C the
// bonus the run of consecutive matches ending there carries. A gap of k unmatched bytes costs
// 3 + (k - 1); a tie between continuing a run and jumping a gap keeps the run.
void next_row(const Window &win, size_t i, const int32_t *hp, const int32_t *cp, int32_t *h, int32_t *c) {
  const uint8_t t = uint8_t(win.term.text[i]);
  h[0] = MARKER, c[0] = 0;
  int32_t gap = MARKER;
  for (int64_t j = 1; j < win.width; ++j) {
    if (j >= 2)
      gap = std::max(gap - 1, hp[j - 2] - 3);
    if (!byte_equal(win.term, win.bytes[j], t)) {
      h[j] = MARKER, c[j] = 0;
      continue;
    }
    int32_t h1 = MARKER, carried = 0;
    if (hp[j - 1] > MARKER) {
      carried = std::max({cp[j - 1], win.bonus[j], int32_t(4)});
      h1 = hp[j - 1] + 16 + carried;
    }
    if (j >= 2 && gap > MARKER) {
      const int32_t h2 = gap + 16 + win.bonus[j];
      if (h2 > h1) {
        h[j] = h2, c[j] = win.bonus[j];
        continue;
      }
    }
    h[j] = h1, c[j] = carried;
  }
}

// The leftmost column holding the row's greatest value.
int64_t best_column(const int32_t *h, int64_t width) {
  int64_t best = 0;
  for (int64_t j = 1; j < width; ++j)
    if (h[j] > h[best])
      best = j;
  return best;
}

int32_t optimal(const Term &term, std::string_view text, int64_t first, int64_t width,
                std::vector<int64_t> *positions) {
  const size_t n = term.text.size();
  int32_t bonus[MAX_WINDOW];
  for (int64_t j = 0; j < width; ++j) bonus[j] = bonus_at(text, first + j);
  const Window win{term, reinterpret_cast<const uint8_t *>(text.data()) + first, width, bonus};

  if (!positions) {
    // Two rows of each matrix, alternating, in one fixed buffer.
    int32_t rows[4 * MAX_WINDOW];
    int32_t *h = rows, *c = rows + MAX_WINDOW, *h_next = rows + 2 * MAX_WINDOW, *c_next = rows + 3 * MAX_WINDOW;
    first_row(win, h, c);
    for (size_t i = 1; i < n; ++i) {
      next_row(win, i, h, c, h_next, c_next);
      std::swap(h, h_next);
      std::swap(c, c_next);
    }
    return h[best_column(h, width)];
  }

  std::vector<int32_t> hm(n * size_t(width)), cm(n * size_t(width));
  auto H = [&](size_t i) { return hm.data() + i * size_t(width); };
  auto C = [&](size_t i) { return cm.data() + i * size_t(width); };
  first_row(win, H(0), C(0));
  for (size_t i = 1; i < n; ++i) next_row(win, i, H(i - 1), C(i - 1), H(i), C(i));
  int64_t j = best_column(H(n - 1), width);
  const int32_t score = H(n - 1)[j];
  // Back from the last term byte to the first, preferring the run over the gap as the rows did.
  for (size_t i = n - 1;; --i) {
    positions->push_back(first + j);
    if (i == 0)
      break;
    const int32_t here = H(i)[j], b = bonus[j];
    const int32_t *up = H(i - 1), *up_c = C(i - 1);
    if (j >= 1 && up[j - 1] > MARKER && up[j - 1] + 16 + std::max({up_c[j - 1], b, int32_t(4)}) == here) {
      j -= 1;
      continue;
    }
    int64_t k = j - 2;
    while (k >= 0 && !(up[k] > MARKER && up[k] == here - b - 13 + int32_t(j - 2 - k))) --k;
    if (k < 0)
      break;  // cannot happen for a cell the rows filled; stop rather than report wrong offsets
    j = k;
  }
  return score;
}

int32_t greedy(const Term &term, std::string_view text, int64_t first, std::vector<int64_t> *positions) {
  const auto *s = reinterpret_cast<const uint8_t *>(text.data());
  const auto *t = reinterpret_cast<const uint8_t *>(term.text.data());
  const int64_t n = int64_t(term.text.size()), length = int64_t(text.size());
  int64_t end = first;
  for (int64_t p = first, i = 0; p < length; ++p)
    if (byte_equal(term, s[p], t[i]) && ++i == n) {
      end = p;
      break;
    }
  // The shortest window that ends there.
  int64_t start = end;
  for (int64_t p = end, i = n - 1; p >= 0; --p)
    if (byte_equal(term, s[p], t[i])) {
      if (i == 0) {
        start = p;
        break;
      }
      --i;
    }
  int64_t i = 0;
  bool in_run = false;
  int32_t carried = 0;
  uint32_t sum = 0;
  for (int64_t p = start; p <= end; ++p) {
    if (i < n && byte_equal(term, s[p], t[i])) {
      const int32_t b = bonus_at(text, p);
      if (i == 0) {
        sum += uint32_t(2 * b + 16);
        carried = b;
      } else if (in_run) {
        carried = std::max(carried, int32_t(4));
        sum += uint32_t(16 + std::max(b, carried));
      } else {
        sum += uint32_t(16 + b);
        carried = b;
      }
      in_run = true;
      ++i;
      if (positions)
        positions->push_back(p);
    } else {
      sum += in_run ? uint32_t(-3) : uint32_t(-1);
      in_run = false;
    }
  }
  return int32_t(sum);
}

}

Score score_term(const Term &term, std::string_view text, std::vector<int64_t> *positions) {
  const size_t n = term.text.size();
  if (n == 0)
    return {0, true};
  const auto *s = reinterpret_cast<const uint8_t *>(text.data());
  const auto *t = reinterpret_cast<const uint8_t *>(term.text.data());
  // Rejects a candidate before any matrix work.
  int64_t first = -1;
  size_t i = 0;
  for (size_t p = 0; p < text.size() && i < n; ++p)
    if (byte_equal(term, s[p], t[i])) {
      if (i == 0)
        first = int64_t(p);
      ++i;
    }
  if (i < n)
    return {0, false};
  int64_t last = int64_t(text.size()) - 1;
  while (!byte_equal(term, s[last], t[n - 1])) --last;
  const int64_t width = last - first + 1;
  if (width <= MAX_WINDOW)
    return {optimal(term, text, first, width, positions), true};
  return {greedy(term, text, first, positions), true};
}

namespace {

// The walk shared by score and positions: each term in the file name first (path mode), else in
// the whole text.
Score walk(const Pattern &pattern, std::string_view text, bool path_mode, std::vector<int64_t> *positions) {
  if (pattern.terms.empty())
    return {0, true};
  size_t base = 0;
  if (path_mode) {
    const size_t slash = text.rfind('/');
    base = slash == std::string_view::npos ? 0 : slash + 1;
  }
  const std::string_view name = text.substr(base);
  uint32_t sum = 0;
  std::vector<int64_t> found;
  for (const Term &term : pattern.terms) {
    if (path_mode && !term.has_slash) {
      found.clear();
      const Score r = score_term(term, name, positions ? &found : nullptr);
      if (r.ok) {
        sum += uint32_t(r.score) + 64;
        for (int64_t p : found) positions->push_back(p + int64_t(base));
        continue;
      }
    }
    const Score r = score_term(term, text, positions);
    if (!r.ok)
      return {0, false};
    sum += uint32_t(r.score);
  }
  return {int32_t(sum), true};
}

}

Score score(const Pattern &pattern, std::string_view text, bool path_mode) {
  return walk(pattern, text, path_mode, nullptr);
}

std::vector<int64_t> positions(const Pattern &pattern, std::string_view text, bool path_mode) {
  std::vector<int64_t> out;
  if (!walk(pattern, text, path_mode, &out).ok)
    return {};
  if (out.size() >= 2)
    std::sort(out.begin(), out.end());
  return out;
}

}
