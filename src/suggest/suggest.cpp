/*
 * Finds the name a user most likely meant by comparing UTF-8 text without regard to case and
 * counting single-character edits. Case work takes a byte shortcut for ASCII and goes through one
 * shared ICU case map otherwise. A suggestion lowers the word and each candidate it looks at,
 * prefers a dotted-suffix match, and otherwise decodes both to code points and keeps the nearest
 * within a limit. The distance runs bit-parallel when either text has at most 64 code points, else
 * over rows.
 */
#include "suggest/suggest.h"

#include "base/utf8.h"

#include <algorithm>
#include <vector>

#include <unicode/ucasemap.h>

namespace suggest {

namespace {

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80)
      return false;
  return true;
}

// Opened on first use and kept for the life of the process; initialisation of a local static makes
// other threads wait for it.
UCaseMap *root_case_map() {
  static UCaseMap *map = [] {
    UErrorCode err = U_ZERO_ERROR;
    return ucasemap_open("", U_FOLD_CASE_DEFAULT, &err);
  }();
  return map;
}

using Utf8_Case = int32_t (*)(const UCaseMap *, char *, int32_t, const char *, int32_t, UErrorCode *);

// ASCII text (nearly every key and name) is mapped without ICU; the mappings agree with ICU's on
// it. `upper` picks the direction of the ASCII shortcut.
std::string map_case(std::string_view s, Utf8_Case convert, bool upper = false) {
  if (is_ascii(s)) {
    std::string out(s);
    const char from = upper ? 'a' : 'A', to = upper ? 'z' : 'Z';
    // Upper and lower case ASCII letters differ only in bit 32: 'A' is 65, and 65 ^ 32 is 97, 'a'.
    for (char &c : out)
      if (c >= from && c <= to)
        c = char(c ^ 32);
    return out;
  }
  std::string out(s.size() + 16, '\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = convert(root_case_map(), out.data(), int32_t(out.size()), s.data(), int32_t(s.size()), &err);
  // Mapping can lengthen the text beyond the 16 spare bytes. ICU then returns the length it needs,
  // so the second call fits exactly. The error must be reset first, because ICU does nothing when
  // handed a failure code.
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(size_t(n), '\0');
    err = U_ZERO_ERROR;
    n = convert(root_case_map(), out.data(), int32_t(out.size()), s.data(), int32_t(s.size()), &err);
  }
  if (U_FAILURE(err))
    return std::string(s);
  out.resize(size_t(n));
  return out;
}

std::string fold_case(std::string_view s) { return map_case(s, ucasemap_utf8FoldCase); }

// Code points of UTF-8 text; each byte of an invalid sequence is one U+FFFD.
std::u32string code_points(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    base::Utf8_Char ch = base::decode_utf8(s, i);
    out.push_back(ch.c);
    i += size_t(ch.len);
  }
  return out;
}

// Classic dynamic programming over two rows.
int64_t distance_rows(const std::u32string &a, const std::u32string &b) {
  std::vector<int64_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); j++) row[j] = int64_t(j);
  for (size_t i = 1; i <= a.size(); i++) {
    // `diag` holds the previous row's value at j - 1, which the single array has already
    // overwritten. For "ab" against "b" the row goes {0,1}, {1,1}, {2,1}, so the distance is 1.
    int64_t diag = row[0];
    row[0] = int64_t(i);
    for (size_t j = 1; j <= b.size(); j++) {
      int64_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

// Bit-parallel distance (Myers, in Hyyrö's form for the whole texts) of a pattern of at most 64
// code points against a text of any length: one pass over the text, so that a huge misspelt key
// does not stall loading.
int64_t distance_bits(const std::u32string &pattern, const std::u32string &text) {
  size_t m = pattern.size();
  if (m == 0)
    return int64_t(text.size());
  uint64_t ascii[128] = {};
  std::vector<std::pair<char32_t, uint64_t>> other;  // rarely more than a few
  for (size_t i = 0; i < m; i++) {
    char32_t c = pattern[i];
    if (c < 128) {
      ascii[c] |= uint64_t(1) << i;
      continue;
    }
    auto it = std::find_if(other.begin(), other.end(), [c](const auto &e) { return e.first == c; });
    if (it == other.end())
      other.push_back({c, uint64_t(1) << i});
    else
      it->second |= uint64_t(1) << i;
  }
  // Shifting a 64-bit value by 64 is undefined, so a full pattern gets its mask separately. `vp`
  // and `vn` mark the pattern positions where the current column rises or falls by one; the first
  // column rises everywhere.
  uint64_t vp = m == 64 ? ~uint64_t(0) : (uint64_t(1) << m) - 1, vn = 0;
  uint64_t top = uint64_t(1) << (m - 1);
  int64_t d = int64_t(m);
  for (char32_t c : text) {
    uint64_t eq = 0;
    if (c < 128)
      eq = ascii[c];
    else
      for (const auto &e : other)
        if (e.first == c)
          eq = e.second;
    uint64_t x = eq | vn;
    uint64_t d0 = (((vp & x) + vp) ^ vp) | x;
    uint64_t hn = vp & d0;
    uint64_t hp = vn | ~(vp | d0);
    // `d` follows the column's last cell, so only the pattern's top bit changes it. Bits above
    // `top` may hold leftovers, but carries and shifts move upwards and cannot reach it.
    if (hp & top)
      d++;
    else if (hn & top)
      d--;
    // The 1 shifted in makes the table's top edge grow by one per text character, which charges
    // for skipped leading text; without it this would be a substring search.
    uint64_t xs = (hp << 1) | 1;
    vn = xs & d0;
    vp = (hn << 1) | ~(xs | d0);
  }
  return d;
}

// Distance is symmetric, so whichever text fits in 64 bits can serve as the pattern.
int64_t distance(const std::u32string &a, const std::u32string &b) {
  if (b.size() <= 64)
    return distance_bits(b, a);
  if (a.size() <= 64)
    return distance_bits(a, b);
  return distance_rows(a, b);
}

}

std::string lower_case(std::string_view s) { return map_case(s, ucasemap_utf8ToLower); }

std::string upper_case(std::string_view s) { return map_case(s, ucasemap_utf8ToUpper, true); }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // Different byte lengths do not rule out equality: the Kelvin sign takes three bytes and folds
  // to the one-byte "k". Such pairs go to full folding.
  if (a.size() == b.size() && is_ascii(a) && is_ascii(b)) {
    for (size_t i = 0; i < a.size(); i++) {
      char x = a[i], y = b[i];
      if (x >= 'A' && x <= 'Z')
        x = char(x + 32);
      if (y >= 'A' && y <= 'Z')
        y = char(y + 32);
      if (x != y)
        return false;
    }
    return true;
  }
  return fold_case(a) == fold_case(b);
}

int64_t edit_distance(std::string_view a, std::string_view b) { return distance(code_points(a), code_points(b)); }

std::optional<std::string_view> suggest(std::string_view word, std::span<const std::string_view> candidates) {
  std::string low = lower_case(word);
  std::u32string word_points = code_points(low);
  // The limit counts the typed word's bytes: 8 give 2, and anything under 8 gives 1. Starting
  // `best_distance` one above it lets the strict comparison below accept the limit itself and keep
  // the earlier of two ties.
  int64_t limit = std::max<int64_t>(1, int64_t(word.size()) / 4);
  std::optional<std::string_view> best;
  int64_t best_distance = limit + 1;
  for (std::string_view candidate : candidates) {
    std::string c = lower_case(candidate);
    // The size test keeps the index from wrapping: "editor.fontsize" (15) and "fontsize" (8) look
    // at index 6, the full stop. The original candidate is returned, as `c` dies with this
    // iteration.
    if (c.size() > low.size() && c.ends_with(low) && c[c.size() - low.size() - 1] == '.')
      return candidate;
    std::u32string points = code_points(c);
    int64_t gap = int64_t(points.size()) - int64_t(word_points.size());
    if (std::abs(gap) >= best_distance)  // the distance is at least the difference in length
      continue;
    int64_t d = distance(word_points, points);
    if (d < best_distance) {
      best_distance = d;
      best = candidate;
    }
  }
  return best;
}

}
