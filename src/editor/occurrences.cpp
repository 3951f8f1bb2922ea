/*
 * Finds further copies of the selected text and turns them into selections. The commands share one
 * search, find_literal: the single-step ones reach it through next_unselected, which passes the
 * sorted current selections as the ones to skip, while selecting every occurrence calls it
 * directly with nothing to skip. A cursor without a selection is first resolved to the word it
 * touches through run_at. The whole_word flag is written after cursor_end, so it carries over to
 * the next command.
 */
#include "editor/occurrences.h"

#include "editor/motions.h"
#include "editor/typing.h"
#include "editor/unicode.h"
#include "editor/words.h"
#include "search/literal.h"

#include "base/utf8.h"

#include <algorithm>

namespace editor {

namespace {

bool selection_order(const Selection &a, const Selection &b) {
  if (a.start() != b.start())
    return a.start() < b.start();
  return a.end() < b.end();
}

// Relies on `skip` being sorted by start: the binary search lands on the first selection with this
// start and the loop walks those sharing it. Both ends must match, so a selection of 4..9 does not
// cover an occurrence at 4..7.
bool covered(std::span<const Selection> skip, int64_t start, int64_t end) {
  auto it = std::partition_point(skip.begin(), skip.end(), [&](const Selection &s) { return s.start() < start; });
  for (; it != skip.end() && it->start() == start; ++it)
    if (it->end() == end)
      return true;
  return false;
}

std::vector<Selection> sorted_selections(const Editor &ed) {
  std::vector<Selection> skip(ed.selections.begin(), ed.selections.end());
  std::sort(skip.begin(), skip.end(), selection_order);
  return skip;
}

// The word a cursor touches, when there is one.
Run word_at(const Editor &ed, int64_t offset) { return run_at(ed, offset, true); }

}

int64_t find_literal(const Editor &ed, std::string_view needle, int64_t from, int64_t to, bool whole_word,
                     std::vector<int64_t> *results, std::span<const Selection> skip) {
  int64_t n = int64_t(needle.size());
  from = std::max<int64_t>(from, 0);
  to = std::min(to, text_length(ed));
  if (n == 0 || to - from < n)
    return -1;
  search::Literal lit = search::literal_init(needle, false);
  // One window's bytes, reused: the search never holds more than a window of the text.
  thread_local std::string window;
  // Neighbouring windows share n - 1 bytes, so an occurrence across the border is seen whole. With
  // a 3-byte needle and from = 0 the first window holds up to 65538 bytes: a start at 65535 still
  // fits in it, and one at 65536 is left to the second window.
  window.resize(size_t(FIND_WINDOW + n - 1));
  // Where the search goes on, across windows too: an occurrence accepted at the end of one window
  // is not found again, overlapping, at the start of the next.
  int64_t resume = from;
  for (int64_t w = from; w + n <= to; w += FIND_WINDOW) {
    int64_t size = std::min<int64_t>(FIND_WINDOW + n - 1, to - w);
    int64_t got = text::read(ed.buffer->root, w, std::span<char>(window.data(), size_t(size)));
    search::Bytes bytes(reinterpret_cast<const uint8_t *>(window.data()), size_t(got));
    for (int64_t at = resume - w; at < got;) {
      int64_t hit = search::literal_find(lit, bytes, at);
      if (hit < 0)
        break;
      int64_t start = w + hit, end = start + n;
      if (whole_word) {
        // A UTF-8 code point takes at most four bytes, so with four bytes to spare on a side the
        // neighbour is decoded from the window. Nearer the edge it is read from the document,
        // since the window may hold only part of it.
        char32_t before = hit >= 4 ? base::decode_utf8_before(window, size_t(hit)) : rune_before(ed, start);
        char32_t after = hit + n + 4 <= got
                             ? base::decode_utf8(std::string_view(window.data(), size_t(got)), size_t(hit + n)).c
                             : rune_at(ed, end);
        if (char_class(before) == Char_Class::Word || char_class(after) == Char_Class::Word) {
          // A rejected hit advances by one byte only, because a good one may overlap it: "a a" in
          // "ba a a" fails at 1, after the "b", but is accepted at 3.
          at = hit + 1;
          resume = start + 1;
          continue;
        }
      }
      // An accepted occurrence is stepped over whole, even one already selected: "aa" in "aaaa" is
      // found at 0 and 2, not at 1.
      at = hit + n;
      resume = end;
      if (covered(skip, start, end))
        continue;
      if (!results)
        return start;
      results->push_back(start);
    }
  }
  return -1;
}

Next_Occurrence next_unselected(const Editor &ed) {
  const Selection &p = ed.selections[ed.primary];
  std::string needle = read_text(ed, p.start(), p.end());
  if (needle.empty())
    return {-1, false};
  std::vector<Selection> skip = sorted_selections(ed);
  int64_t len = text_length(ed), n = int64_t(needle.size());
  int64_t at = find_literal(ed, needle, p.end(), len, ed.whole_word, nullptr, skip);
  // The wrapped search stops where an occurrence starting just before p.end() would end. With the
  // primary at 10..13 the limit is 15, so the last start tried is 12 and the first search has
  // already covered 13 onwards.
  if (at < 0)
    at = find_literal(ed, needle, 0, std::min(len, p.end() + n - 1), ed.whole_word, nullptr, skip);
  return {at, at >= 0};
}

namespace {

// Widens every cursor to the word it touches; true when the primary cursor was widened.
bool widen_cursors(Editor &ed) {
  bool primary = false;
  for (size_t i = 0; i < ed.selections.size(); i++) {
    Selection &s = ed.selections[i];
    if (!s.empty())
      continue;
    Run r = word_at(ed, s.head);
    if (!r.ok)
      continue;
    s = {r.start, r.end};
    if (int64_t(i) == ed.primary)
      primary = true;
  }
  return primary;
}

}

void add_next_occurrence(Editor &ed) {
  bool whole = ed.whole_word;
  Cursor_State before = cursor_begin(ed);
  if (ed.selections[ed.primary].empty()) {
    // The first use on a bare cursor only selects words. If the primary was widened, later
    // searches match whole words only; a selection made by other means keeps the flag it had.
    whole = widen_cursors(ed);
  } else {
    Next_Occurrence next = next_unselected(ed);
    if (next.ok) {
      const Selection &p = ed.selections[ed.primary];
      // The length is taken before push_back, which may move the list and leave `p` dangling. The
      // new selection becomes the primary, so the next call searches on from there.
      int64_t n = p.end() - p.start();
      ed.selections.push_back({next.start, next.start + n});
      ed.primary = int64_t(ed.selections.size()) - 1;
    }
  }
  cursor_end(ed, std::move(before));
  ed.whole_word = whole;
}

void skip_occurrence(Editor &ed) {
  if (ed.selections[ed.primary].empty()) {
    add_next_occurrence(ed);
    return;
  }
  bool whole = ed.whole_word;
  Cursor_State before = cursor_begin(ed);
  Next_Occurrence next = next_unselected(ed);
  if (next.ok) {
    Selection &p = ed.selections[ed.primary];
    int64_t n = p.end() - p.start();
    // The primary's old place is given up and the other selections stay as they are.
    p = {next.start, next.start + n};
  }
  cursor_end(ed, std::move(before));
  ed.whole_word = whole;
}

void select_all_occurrences(Editor &ed) {
  const Selection &p = ed.selections[ed.primary];
  bool whole = ed.whole_word;
  // Copied out because `p` points into the list that is cleared below.
  int64_t from = p.start(), to = p.end();
  if (p.empty()) {
    Run r = word_at(ed, p.head);
    if (!r.ok)
      return;
    from = r.start, to = r.end, whole = true;
  }
  std::string needle = read_text(ed, from, to);
  std::vector<int64_t> found;
  find_literal(ed, needle, 0, text_length(ed), whole, &found, {});
  if (found.empty())
    return;
  Cursor_State before = cursor_begin(ed);
  int64_t n = int64_t(needle.size());
  ed.selections.clear();
  ed.selections.reserve(found.size());
  ed.primary = 0;
  for (int64_t at : found) {
    // The primary stays on the occurrence it came from. If the scan stepped over that one, as with
    // 1..3 selected in "aaa", where only 0 is found, the first occurrence is the primary.
    if (at == from)
      ed.primary = int64_t(ed.selections.size());
    ed.selections.push_back({at, at + n});
  }
  cursor_end(ed, std::move(before));
  ed.whole_word = whole;
}

}
