/*
 * Works out where a motion lands and leaves moving the cursors to the caller. motion() clamps the
 * start, chooses the algorithm and wraps the outcome with land or stay. Word and sentence motions
 * walk a Line_Cursor, which holds one line's text and a position in it, while brackets and
 * paragraphs are found by scanning the buffer's bytes. The walkers change the cursor they are
 * given even when they fail, so their callers decide whether that position counts. Finds and
 * searches also update the shared or per-window state that their repeats read.
 */
#include "vim/motion.h"

#include "base/utf8.h"
#include "editor/columns.h"
#include "text/piece_tree.h"
#include "vim/register.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace vim {

namespace {

// ---- moving a line cursor

int64_t cur_len(const Line_Cursor &c) { return int64_t(c.text.size()); }
// The line end is a position of its own, one past the last character; step_fwd stops there, incl
// does not.
bool cur_at_end(const Line_Cursor &c) { return c.pos >= cur_len(c); }
bool cur_on_last(const Line_Cursor &c) { return c.line + 1 >= c.line_count; }
bool cur_on_empty(const Line_Cursor &c) { return c.text.empty(); }
bool cur_at_start(const Line_Cursor &c) { return c.line == 0 && c.pos == 0; }

// Line number, start, text and position have to change together. The position is set last because
// cur_len measures the new text.
void cur_to_line(Line_Cursor &c, int64_t line, bool at_end) {
  editor::Line_Text t = editor::line_text(*c.editor, line);
  c.line = line;
  c.line_start = t.start;
  c.text = std::move(t.text);
  c.pos = at_end ? cur_len(c) : 0;
}

// To the next cluster (possibly the line end) or, from the line end, to the next line's start:
// 0 within the line, 1 onto the next line, -1 no next line.
int step_fwd(Line_Cursor &c) {
  if (c.pos < cur_len(c)) {
    c.pos = str_next(c.text, c.pos);
    return 0;
  }
  if (cur_on_last(c))
    return -1;
  cur_to_line(c, c.line + 1, false);
  return 1;
}

// To the previous cluster or, from column 0, to the previous line's end.
int step_bck(Line_Cursor &c) {
  if (c.pos > 0) {
    c.pos = str_prev(c.text, c.pos);
    return 0;
  }
  if (c.line == 0)
    return -1;
  cur_to_line(c, c.line - 1, true);
  return 1;
}

bool end_punct(char32_t c) { return c == '.' || c == '!' || c == '?'; }
bool closer(char32_t c) { return c == ')' || c == ']' || c == '"' || c == '\''; }
bool sentence_char(char32_t c) { return end_punct(c) || closer(c); }
bool blank(char32_t c) { return c == ' ' || c == '\t'; }

// 0 serves as "no character here", for a line end as well as an empty line; findsent relies on it.
char32_t char_in(std::string_view text, int64_t at) {
  if (at < 0 || at >= int64_t(text.size()))
    return 0;
  return base::decode_utf8(text, size_t(at)).c;
}

// The character one before the cursor (the previous line's last one from column 0; NUL when
// that line is empty or there is none) and whether that is on an empty line.
struct Before {
  char32_t ch = 0;
  bool empty_line = false;
};
Before before_cursor(const Line_Cursor &c) {
  if (c.pos > 0)
    return {char_in(c.text, str_prev(c.text, c.pos)), false};
  if (c.line == 0)
    return {};
  editor::Line_Text t = editor::line_text(*c.editor, c.line - 1);
  if (t.text.empty())
    return {0, true};
  return {char_in(t.text, str_prev(t.text, int64_t(t.text.size()))), false};
}

int64_t cur_offset(const Line_Cursor &c) { return c.line_start + c.pos; }

// ---- bracket scans over the document's bytes (brackets are ASCII: a byte scan meets the same
// brackets a scan by clusters does)

constexpr int64_t SCAN_BLOCK = 64 * 1024;

// Calls f(offset, byte) from `from` forward until f returns true; false at the text's end.
template <class F> bool scan_forward(const editor::Editor &ed, int64_t from, F &&f) {
  // The visitor's false ends the walk over the spans, so `hit` carries the answer out of it.
  int64_t length = editor::text_length(ed);
  bool hit = false;
  text::each_span(ed.buffer->root, from, length, [&](const text::Span &span, int64_t at) {
    std::string_view bytes = text::span_bytes(span);
    for (size_t i = 0; i < bytes.size(); ++i)
      if (f(at + int64_t(i), bytes[i])) {
        hit = true;
        return false;
      }
    return true;
  });
  return hit;
}

// Calls f(offset, byte) from `from` backward (from included) until f returns true.
template <class F> bool scan_backward(const editor::Editor &ed, int64_t from, F &&f) {
  std::string block;
  // `end` is exclusive, so the first block includes `from`, and a `from` of -1 reads nothing. From
  // 70000 the blocks are 4465 to 70001 and then 0 to 4465.
  for (int64_t end = from + 1; end > 0;) {
    int64_t start = std::max<int64_t>(0, end - SCAN_BLOCK);
    block.resize(size_t(end - start));
    text::read(ed.buffer->root, start, {block.data(), block.size()});
    for (int64_t i = end - start; i-- > 0;)
      if (f(start + i, block[size_t(i)]))
        return true;
    end = start;
  }
  return false;
}

// ---- motions

Motion_Result stay(int64_t start, bool ok = false, bool jump = false) {
  // Describes a motion that goes nowhere. ok tells a failure from a harmless standstill, and jump
  // can be set even for a failure.
  Motion_Result r;
  r.pos = start;
  r.ok = ok;
  r.jump = jump;
  return r;
}

Motion_Result land(int64_t pos, Motion_Type type, bool jump = false, int64_t goal = -1) {
  Motion_Result r;
  r.pos = pos;
  r.ok = true;
  r.type = type;
  r.goal = goal;
  r.jump = jump;
  return r;
}

int64_t display_col(editor::Editor &ed, int64_t offset) { return editor::visual_column(ed, offset).value; }

// A column kept from earlier vertical motions wins over the current one, so a walk through a short
// line comes back to the old column.
int64_t goal_of(Ctx &ctx, const editor::Selection &sel, int64_t start) {
  return sel.goal_column.value >= 0 ? sel.goal_column.value : display_col(*ctx.editor, start);
}

int64_t last_nonblank(const editor::Editor &ed, int64_t line) {
  editor::Line_Text t = editor::line_text(ed, line);
  // A line of blanks, or an empty one, gives the line's start.
  size_t last = t.text.find_last_not_of(" \t");
  if (last == std::string::npos)
    return t.start;
  // The start of the cluster holding that byte.
  int64_t at = int64_t(last) + 1;
  return t.start + str_prev(t.text, at);
}

Motion_Result word_forward(const editor::Editor &ed, int64_t start, int64_t n, bool big, Operator op, bool visual) {
  Line_Cursor cur = cur_make(ed, start);
  bool pending = op != Operator::None;
  // Changing from a non-blank goes to the word's end instead of the next word's start, so the
  // blanks behind the word survive. With `stop` set, a cursor already on the word's last character
  // takes just that character.
  if (op == Operator::Change && !cur_at_end(cur) && !blank(cur_char(cur))) {
    end_word(cur, n, big, true, false);
    return land(cur_offset(cur), Motion_Type::Inclusive);
  }
  // Under an operator a walk cut short by the text's end still counts, so the last word can be
  // deleted.
  bool ok = fwd_word(cur, n, big, pending) || pending;
  Motion_Result r = land(cur_offset(cur), Motion_Type::Exclusive);
  r.ok = ok;
  // The line end is no place for a Normal mode cursor, so the result becomes the last character,
  // inclusive. For "foo" alone in the text, position 3 exclusive turns into 2 inclusive, which
  // covers the same bytes.
  if (cur_offset(cur) > start && !visual && cur.pos >= 1 && cur.pos == cur_len(cur)) {
    r.pos = cur.line_start + str_prev(cur.text, cur.pos);
    r.type = Motion_Type::Inclusive;
  }
  return r;
}

// Calls f(start, empty) for every line after `line` (before it when backward), nearest first,
// until f returns true; false when the lines ran out. One pass over the bytes: a line is empty
// when its line break ("\n" or "\r\n") comes first.
template <class F> bool each_line(const editor::Editor &ed, int64_t line, bool forward, F &&f) {
  if (forward) {
    int64_t last = nlines(ed) - 1;
    if (line >= last)
      return false;
    int64_t ln = line + 1, start = editor::line_start(ed, ln);
    // These live outside the callback because a line can run over several spans. at_start says the
    // next byte opens a line; cr_first says the line opened with a carriage return and the next
    // byte decides whether it is empty.
    bool at_start = true, cr_first = false, stop = false;
    // A line's first byte (or its second after a carriage return) tells whether it is empty;
    // the rest of it is passed over to its line feed.
    text::each_span(ed.buffer->root, start, editor::text_length(ed), [&](const text::Span &span, int64_t at) {
      std::string_view bytes = text::span_bytes(span);
      for (size_t i = 0; i < bytes.size();) {
        if (ln > last)
          return false;
        char b = bytes[i];
        if (at_start) {
          at_start = false;
          start = at + int64_t(i++);
          if (b == '\r') {
            cr_first = true;
            continue;
          }
          if (b == '\n') {
            at_start = true, ++ln;
            if ((stop = f(start, true)))
              return false;
            continue;
          }
          if ((stop = f(start, false)))
            return false;
          --i;  // look at this byte again as part of the line
          goto rest;
        }
        if (cr_first) {
          cr_first = false;
          bool empty = b == '\n';
          if ((stop = f(start, empty)))
            return false;
          if (empty) {
            at_start = true, ++ln, ++i;
            continue;
          }
        }
      rest:
        // Without a line feed in this span the line goes on in the next one, where at_start is
        // still false and the search resumes.
        const void *nl = std::memchr(bytes.data() + i, '\n', bytes.size() - i);
        if (!nl)
          break;
        i = size_t(static_cast<const char *>(nl) - bytes.data()) + 1;
        at_start = true, ++ln;
      }
      return true;
    });
    if (!stop && cr_first && ln <= last)  // a last line of one carriage return
      stop = f(start, false);
    return stop;
  }
  if (line <= 0)
    return false;
  // From the line break ending line - 1 back to the text's start: each line break met ends the
  // line before it.
  int64_t end = editor::line_start(ed, line) - 1;  // the line break of the line being read
  bool only_cr = false, stop = false;
  int64_t seen = 0;  // bytes between the line break before and `end`
  // A line feed at `at` means the line from at + 1 is complete, and `seen` and only_cr describe
  // its content. In "a\n\r\nb", going back from the last line, the carriage return at 2 is seen
  // alone, so the line at 2 is reported as empty.
  scan_backward(ed, end - 1, [&](int64_t at, char b) {
    if (b == '\n') {
      bool empty = seen == 0 || (seen == 1 && only_cr);
      stop = f(at + 1, empty);
      end = at, seen = 0, only_cr = false;
      return stop;
    }
    only_cr = seen == 0 && b == '\r';
    ++seen;
    return false;
  });
  // No line feed stands before the first line, so it is reported once the scan is over.
  if (!stop)
    stop = f(0, seen == 0 || (seen == 1 && only_cr));
  return stop;
}

Motion_Result paragraph(const editor::Editor &ed, int64_t line, int64_t n, bool forward) {
  int64_t last = nlines(ed) - 1, left = n, target = -1;
  editor::Line_Span here = editor::line_span(ed, line);
  // Whether a non-empty line was met since the last boundary. A run of empty lines thus counts
  // once: with the lines "a", "", "", "b", "", "c", two steps forward from "a" land on the second
  // "", then skip the third and land on the fifth line.
  bool seen = here.end != here.start;
  each_line(ed, line, forward, [&](int64_t start, bool empty) {
    seen = seen || !empty;
    if (seen && empty) {
      if (--left == 0) {
        target = start;
        return true;
      }
      seen = false;  // on from this (empty) line
    }
    return false;
  });
  if (target >= 0)
    return land(target, Motion_Type::Exclusive, true);
  // The lines ran out.
  if (left > 1)
    return Motion_Result{};  // not ok: the caller fails at its start
  if (!forward)
    return land(0, Motion_Type::Exclusive, true);
  editor::Line_Span end = editor::line_span(ed, last);
  // An empty last line has no character to include, so its start is taken as an exclusive target.
  if (end.end == end.start)
    return land(end.start, Motion_Type::Exclusive, true);
  return land(last_char(ed, last), Motion_Type::Inclusive, true);
}

// "*", "#", "g*", "g#".
Motion_Result search_word(Ctx &ctx, Motion m, int64_t start, int64_t n) {
  const editor::Editor &ed = *ctx.editor;
  Line_Cursor cur = cur_make(ed, start);
  Motion_Result fail = stay(start);
  if (cur_at_end(cur)) {
    set_message(ctx, "E348: No string under cursor", true);
    return fail;
  }
  const std::string &t = cur.text;
  int64_t len = cur_len(cur), from = -1, to = -1;
  bool keyword = false;
  auto word_at = [&](int64_t at) { return char_cls(char_in(t, at), false) == Word_Char_Class; };
  // With no word character ahead, the string is a run of other non-blanks.
  auto nonblank_at = [&](int64_t at) {
    char32_t c = char_in(t, at);
    return !blank(c) && char_cls(c, false) != Word_Char_Class;
  };
  // A word ahead wins over other characters under the cursor: from the "+" of "+= foo" the pattern
  // is "foo".
  for (int64_t at = cur.pos; at < len; at = str_next(t, at))
    if (word_at(at)) {
      from = at, keyword = true;
      break;
    }
  if (from < 0)
    for (int64_t at = cur.pos; at < len; at = str_next(t, at))
      if (nonblank_at(at)) {
        from = at;
        break;
      }
  if (from < 0) {
    set_message(ctx, "E348: No string under cursor", true);
    return fail;
  }
  // The run is widened to both sides by the test that found it, so a cursor in the middle of a
  // word still gives the whole word.
  auto in_run = [&](int64_t at) { return keyword ? word_at(at) : nonblank_at(at); };
  while (from > 0 && in_run(str_prev(t, from))) from = str_prev(t, from);
  to = from;
  while (to < len && in_run(to)) to = str_next(t, to);
  std::string pattern;
  for (int64_t i = from; i < to; ++i) {
    // These characters are special in a pattern and must match literally. Going byte by byte is
    // sound, since all of them are ASCII and do not occur inside a longer UTF-8 character.
    if (std::string_view("\\/.*$^~[]").find(t[size_t(i)]) != std::string_view::npos)
      pattern += '\\';
    pattern += t[size_t(i)];
  }
  // Word boundaries fit only a run of word characters; around punctuation they would keep the
  // pattern from matching.
  if (keyword && (m == Motion::Star || m == Motion::Hash))
    pattern = "\\<" + pattern + "\\>";
  bool forward = m == Motion::Star || m == Motion::Star_Partial;
  if (!set_search(ctx, pattern, forward))
    return stay(start, false, true);
  add_history(*ctx.shared, ctx.shared->search_history, pattern);
  // Starts from the run's first byte, not the cursor. A backward search from the middle of the
  // word would otherwise find that same word.
  return search_from(ctx, cur.line_start + from, n, forward);
}

Motion_Result screen_line(Ctx &ctx, Motion m, int64_t n) {
  const editor::Editor &ed = *ctx.editor;
  // Without a host the screen is taken as 20 lines from the top of the text.
  int64_t last = nlines(ed) - 1, top = 0, span = 19;
  if (ctx.host) {
    top = std::clamp<int64_t>(ctx.host->top_line, 0, last);
    if (ctx.host->visible_rows >= 1)
      span = ctx.host->visible_rows - 1;
  }
  // The count moves inward from the edge and stops at the other one. With the top line at 100, 24
  // rows and enough text, the bottom is 123; a count of 3 gives 102 from the top and 121 from the
  // bottom, and the middle is 111.
  int64_t bottom = std::min(top + span, last), line;
  if (m == Motion::Screen_Top)
    line = std::min(top + n - 1, bottom);
  else if (m == Motion::Screen_Bottom)
    line = std::max(bottom - n + 1, top);
  else
    line = top + (bottom - top) / 2;
  return land(first_nonblank(ed, line), Motion_Type::Linewise, true);
}

// The letter's case holds the direction, so only that changes; stopping on or beside the target
// stays as it was.
uint32_t reversed_kind(uint32_t kind) {
  switch (kind) {
  case 'f': return 'F';
  case 'F': return 'f';
  case 't': return 'T';
  case 'T': return 't';
  default: return kind;
  }
}

}

// A goal of GOAL_LINE_END or more means "the end of whatever line is reached", so vertical motions
// after "$" follow the line ends. Visual mode may stand past the last character, other modes may
// not.
int64_t col_target(const editor::Editor &ed, int64_t line, int64_t goal, bool visual) {
  if (goal >= GOAL_LINE_END)
    return visual ? editor::content_end(ed, line) : last_char(ed, line);
  return offset_at_col(ed, line, base::Visual_Column(std::max<int64_t>(goal, 0)), false);
}

Motion_Result find_in_line(const editor::Editor &ed, int64_t pos, uint32_t kind, uint32_t target, int64_t count,
                           bool repeat) {
  Line_Cursor cur = cur_make(ed, pos);
  const std::string &t = cur.text;
  int64_t len = cur_len(cur), col = cur.pos;
  bool forward = kind == 'f' || kind == 't';
  Motion_Result fail = stay(pos);
  // After a "t" or "T" the cursor already touches the target, and a plain repeat would find it
  // again and not move. In "a,b,c" from 0, repeating "t" to a comma skips the one at 1, finds 3
  // and lands on 2. With a larger count the near target is counted as usual.
  if (repeat && count == 1) {
    if (kind == 't') {
      int64_t next = str_next(t, col);
      if (next < len && char_in(t, next) == target)
        col = next;
    } else if (kind == 'T' && col > 0) {
      int64_t prev = str_prev(t, col);
      if (char_in(t, prev) == target)
        col = prev;
    }
  }
  int64_t found = 0;
  if (forward) {
    // The search begins after the cursor's own character and stays within the line; too few
    // matches fail without a partial move.
    for (int64_t at = str_next(t, col); at < len; at = str_next(t, at))
      if (char_in(t, at) == target && ++found == count)
        return land(cur.line_start + (kind == 'f' ? at : str_prev(t, at)), Motion_Type::Inclusive);
  } else {
    for (int64_t at = col; at > 0;) {
      at = str_prev(t, at);
      if (char_in(t, at) == target && ++found == count)
        return land(cur.line_start + (kind == 'F' ? at : str_next(t, at)), Motion_Type::Exclusive);
    }
  }
  return fail;
}

// Like step_fwd but without resting on a line end: from a line's last character it goes straight
// to the next line and returns 1. On the text's last character it returns -1 yet has moved to the
// line end, so -1 does not mean the cursor stood still.
int incl(Line_Cursor &cur) {
  if (cur.pos < cur_len(cur)) {
    cur.pos = str_next(cur.text, cur.pos);
    if (cur.pos < cur_len(cur))
      return 0;
  }
  if (cur_on_last(cur))
    return -1;
  cur_to_line(cur, cur.line + 1, false);
  return 1;
}

// The mirror of incl: from column 0 it goes to the previous line's last character and returns 0,
// or returns 1 when that line is empty.
int decl(Line_Cursor &cur) {
  if (cur.pos > 0) {
    cur.pos = str_prev(cur.text, cur.pos);
    return 0;
  }
  if (cur.line == 0)
    return -1;
  cur_to_line(cur, cur.line - 1, true);
  if (cur_on_empty(cur))
    return 1;
  cur.pos = str_prev(cur.text, cur.pos);
  return 0;
}

// Leaves the cursor on the first position of another class, which for a backward skip is one
// before the run. True means that the text ran out first, so there is no such overshoot to take
// back.
bool skip_chars(Line_Cursor &cur, Word_Class c, bool big, bool forward) {
  while (cls(cur, big) == c) {
    if (forward) {
      if (cur_at_end(cur)) {
        if (cur_on_last(cur))
          return true;
        cur_to_line(cur, cur.line + 1, false);
      } else {
        cur.pos = str_next(cur.text, cur.pos);
      }
    } else {
      if (cur.pos == 0) {
        if (cur.line == 0)
          return true;
        cur_to_line(cur, cur.line - 1, true);
      } else {
        cur.pos = str_prev(cur.text, cur.pos);
      }
    }
  }
  return false;
}

bool fwd_word(Line_Cursor &cur, int64_t count, bool big, bool stop_at_eol) {
  for (int64_t i = 0; i < count; ++i) {
    // Only the last repetition may stop at a line end: an operator over two words crosses the line
    // after the first but does not take the break after the second.
    bool last = i + 1 == count;
    Word_Class c = cls(cur, big);
    int s = step_fwd(cur);
    // A first step that already reaches the text's end found no further word. Ends met later,
    // inside the skips, count as success.
    if (s < 0 || (s == 0 && cur_at_end(cur) && cur_on_last(cur)))
      return false;
    if (stop_at_eol && last && (s == 1 || cur_at_end(cur)))
      return true;
    // After a step inside the skips: true when the walk ends here.
    auto ends = [&](int step) {
      return step < 0 || (cur_at_end(cur) && cur_on_last(cur)) ||
             (stop_at_eol && last && (step == 1 || cur_at_end(cur)));
    };
    // First the rest of the current run, then the blanks: in "foo bar" from 0 the first loop stops
    // at 3 and the second at 4.
    if (c != Blank_Class)
      while (cls(cur, big) == c)
        if (ends(step_fwd(cur)))
          return true;
    // An empty line counts as a word, so the blanks end there even though more may follow.
    while (cls(cur, big) == Blank_Class && !(cur.pos == 0 && cur_on_empty(cur)))
      if (ends(step_fwd(cur)))
        return true;
  }
  return true;
}

bool bck_word(Line_Cursor &cur, int64_t count, bool big, bool stop) {
  for (int64_t i = 0; i < count; ++i) {
    Word_Class c = cls(cur, big);
    if (step_bck(cur) < 0)
      return false;
    // The step left the word at once, so the cursor was on its first character. With `stop` that
    // word is the one wanted: go back onto it and count it.
    if (i == 0 && stop && c != Blank_Class && cls(cur, big) != c) {
      step_fwd(cur);
      continue;
    }
    bool on_empty = false;
    while (cls(cur, big) == Blank_Class) {
      if (cur.pos == 0 && cur_on_empty(cur)) {
        on_empty = true;
        break;
      }
      if (step_bck(cur) < 0)
        return true;
    }
    if (on_empty)
      continue;
    // The skip ends one before the word and the step after it corrects that. In "x foo bar" from 6
    // the walk passes 5, skips from 4 back to 1 and steps to 2. At the text's start there is
    // nothing to correct.
    if (skip_chars(cur, cls(cur, big), big, false))
      return true;
    step_fwd(cur);
  }
  return true;
}

bool end_word(Line_Cursor &cur, int64_t count, bool big, bool stop, bool empty) {
  for (int64_t i = 0; i < count; ++i) {
    Word_Class c = cls(cur, big);
    int s = step_fwd(cur);
    // At the last line's end only a first step that stops at the word's end succeeds: "cw" and
    // "iw" on a one-character word that ends the text take that word.
    if (s < 0 || (cur_at_end(cur) && cur_on_last(cur) && !(stop && i == 0 && c != Blank_Class)))
      return false;
    // Three cases: inside a run, go past its end; on blanks or at a run's end, go past the next
    // run; on a run's last character in the first round with `stop`, do nothing more.
    if (c != Blank_Class && cls(cur, big) == c) {
      if (skip_chars(cur, c, big, true))
        return false;
    } else if (c == Blank_Class || i > 0 || !stop) {
      bool on_empty = false;
      while (cls(cur, big) == Blank_Class) {
        if (empty && cur.pos == 0 && cur_on_empty(cur)) {
          on_empty = true;
          break;
        }
        if (step_fwd(cur) < 0)
          return false;
      }
      if (on_empty)
        continue;
      if (skip_chars(cur, cls(cur, big), big, true))
        return false;
    }
    // Every path here is one step past the wanted end. From 0 in "foo bar" the skip stops at 3 and
    // this returns to 2.
    step_bck(cur);
  }
  return true;
}

bool bckend_word(Line_Cursor &cur, int64_t count, bool big, bool eol) {
  for (int64_t i = 0; i < count; ++i) {
    Word_Class c = cls(cur, big);
    int s = step_bck(cur);
    if (s < 0)
      return false;
    if (eol && s == 1)
      return true;
    // Leaves the current run backward and then the blanks before it; where that stops is the end
    // of the previous word. In "foo bar" from 5 the first loop stops at 3 and the second at 2.
    if (c != Blank_Class)
      while (cls(cur, big) == c) {
        s = step_bck(cur);
        if (s < 0 || (eol && s == 1))
          return true;
      }
    // An empty line stops the walk as a word would.
    while (cls(cur, big) == Blank_Class && !(cur.pos == 0 && cur_on_empty(cur))) {
      s = step_bck(cur);
      if (s < 0 || (eol && s == 1))
        return true;
    }
  }
  return true;
}

// Each repetition first backs off from punctuation the cursor may stand in, then looks for a
// sentence end in the motion's direction, then skips blanks to the sentence's first character. In
// "Hi. Yo." from 0 the full stop at 2 is followed by a blank at 3, and the skip lands on 4. False
// means the text ran out with repetitions left.
bool findsent(Line_Cursor &cur, bool forward, int64_t count) {
  auto step = [forward](Line_Cursor &c) { return forward ? incl(c) : decl(c); };
  for (int64_t left = count; left > 0; --left) {
    bool last = left == 1;
    for (;;) {
      // Where this try begins: one that ends here again moves on a character and tries anew.
      int64_t p_line = cur.line, p_pos = cur.pos;
      bool skip_blanks = true, scan = true;
      if (cur_char(cur) != 0) {
        // From the start of a sentence, going back has to leave that sentence first, or the scan
        // would end where it began.
        if (!forward)
          decl(cur);
      } else {
        // From a line end or an empty line, go on to the nearest character. Forward, that
        // character already opens a sentence and no scan is needed.
        while (cur_char(cur) == 0)
          if (step(cur) < 0)
            break;
        scan = !forward;
      }
      if (scan) {
        // Back over blanks and the punctuation that may end the previous sentence.
        bool passed = false;
        for (;;) {
          char32_t c = cur_char(cur);
          if (!blank(c) && !sentence_char(c))
            break;
          if (cur_at_start(cur) || passed)
            break;
          Before t = before_cursor(cur);
          if (forward && t.empty_line)
            break;
          // A bracket or quote belongs to a sentence end only when such a character stands before
          // it as well.
          if (closer(c) && (t.ch == 0 || !sentence_char(t.ch)))
            break;
          decl(cur);
          // One end mark is enough: the next round stops, so the walk does not run on through
          // earlier sentences.
          passed = end_punct(c);
        }
        // The end of a sentence.
        int64_t first_line = cur.line;
        for (;;) {
          char32_t c = cur_char(cur);
          if (c == 0) {
            // Going back, the walk has passed the start of the text below the empty line, so the
            // sentence begins on the next line.
            if (!forward && cur.line != first_line && !cur_on_last(cur))
              cur_to_line(cur, cur.line + 1, false);
            break;
          }
          if (end_punct(c)) {
            // An end mark counts only when blanks or the line end follow it, with closing brackets
            // and quotes allowed between: "3.14" holds no sentence end, "(Yes.) No" does.
            int64_t q = str_next(cur.text, cur.pos);
            while (q < cur_len(cur) && closer(char_in(cur.text, q))) q = str_next(cur.text, q);
            if (q >= cur_len(cur)) {
              if (cur_on_last(cur))
                cur.pos = cur_len(cur);
              else
                cur_to_line(cur, cur.line + 1, false);
              break;
            }
            if (blank(char_in(cur.text, q))) {
              cur.pos = q;
              break;
            }
          }
          if (step(cur) < 0) {
            // Running out of text is accepted for the last repetition only, which then stays at
            // the text's edge.
            if (!last)
              return false;
            skip_blanks = false;
            break;
          }
        }
      }
      if (skip_blanks)
        while (blank(cur_char(cur)))
          if (incl(cur) < 0)
            break;
      // No progress was made, for instance when a backward scan returned to its own start. Moving
      // one character makes the next try different and keeps the loop from repeating itself.
      if (cur.line == p_line && cur.pos == p_pos) {
        if (step(cur) < 0)
          return last;
        continue;  // this repetition again, not counted
      }
      break;
    }
  }
  return true;
}

// `pos` must be on the bracket itself: the scan includes it and so begins by raising depth to 1,
// and the partner met at depth 1 is the match. In "(a(b))" from 0 the bracket at 2 raises depth to
// 2, the one at 4 lowers it to 1, and the one at 5 matches.
Found scan_balanced(const editor::Editor &ed, int64_t pos, char open, char close, bool forward) {
  char self = forward ? open : close, partner = forward ? close : open;
  int64_t depth = 0;
  Found f{pos, false};
  auto visit = [&](int64_t at, char b) {
    if (b == self) {
      ++depth;
    } else if (b == partner) {
      if (depth == 1) {
        f = {at, true};
        return true;
      }
      --depth;
    }
    return false;
  };
  if (forward)
    scan_forward(ed, pos, visit);
  else
    scan_backward(ed, pos, visit);
  return f;
}

Found match_pair(const editor::Editor &ed, int64_t pos) {
  Line_Cursor cur = cur_make(ed, pos);
  static constexpr std::string_view BRACKETS = "()[]{}";
  // The first bracket at or after the cursor on this line decides; when it has no partner, later
  // brackets are not tried.
  for (int64_t at = cur.pos; at < cur_len(cur); ++at) {
    size_t k = BRACKETS.find(cur.text[size_t(at)]);
    if (k == std::string_view::npos)
      continue;
    // Each pair sits at an even index and the odd one after it. For "]", k is 3, so clearing the
    // low bit gives "[" at 2, and the odd index makes the scan run backward.
    char open = BRACKETS[k & ~size_t(1)], close = BRACKETS[k | 1];
    Found f = scan_balanced(ed, cur.line_start + at, open, close, (k & 1) == 0);
    if (!f.found)
      return {pos, false};
    return f;
  }
  return {pos, false};
}

Found find_unmatched(const editor::Editor &ed, int64_t pos, char open, char close, bool forward, int64_t count) {
  Found f{pos, false};
  int64_t from = pos;
  // Each round goes out by one enclosing level, starting just beyond the bracket found last. In
  // "((x))" from 2, going back twice meets 1 and then 0. If one level is missing the whole motion
  // fails.
  for (int64_t i = 0; i < count; ++i) {
    int64_t depth = 0;
    char deeper = forward ? open : close, target = forward ? close : open;
    bool hit = false;
    auto visit = [&](int64_t at, char b) {
      if (b == deeper) {
        ++depth;
      } else if (b == target) {
        if (depth == 0) {
          from = at;
          return true;
        }
        --depth;
      }
      return false;
    };
    if (forward)
      hit = from + 1 <= editor::text_length(ed) && scan_forward(ed, from + 1, visit);
    else
      hit = from > 0 && scan_backward(ed, from - 1, visit);
    if (!hit)
      return {pos, false};
  }
  f = {from, true};
  return f;
}

Motion_Result motion(Ctx &ctx, Motion m, const editor::Selection &selection, int64_t count, uint32_t ch, Operator op,
                     bool visual) {
  editor::Editor &ed = *ctx.editor;
  int64_t length = editor::text_length(ed);
  // The saved head may lie past the text, or between the two bytes of a line break; this and the
  // limit by span.end bring it back to a position within the line's content.
  int64_t start = std::clamp<int64_t>(selection.head, 0, length);
  int64_t line = vim::line_of(ed, start), last = nlines(ed) - 1;
  editor::Line_Span span = editor::line_span(ed, line);
  start = std::min(start, span.end);
  // `n` is for motions where no count means one. `count` itself stays 0 when none was given, which
  // Document_End and Match_Pair need to know.
  int64_t n = std::max<int64_t>(count, 1);
  bool pending = op != Operator::None;
  Motion_Result fail = stay(start);

  // Values beyond the last motion handled here succeed without moving.
  if (uint8_t(m) > uint8_t(Motion::Unmatched_Brace_Forward))
    return stay(start, true);
  switch (m) {
  case Motion::None: return fail;
  case Motion::Left: {
    if (start <= span.start)
      return fail;
    int64_t pos = start;
    for (int64_t i = 0; i < n && pos > span.start; ++i) pos = prev_char(ed, pos);
    return land(pos, Motion_Type::Exclusive);
  }
  case Motion::Right: {
    int64_t pos = start;
    bool moved = false;
    for (int64_t i = 0; i < n; ++i) {
      int64_t next = next_char(ed, pos);
      if (next < span.end) {
        pos = next, moved = true;
        continue;
      }
      // Only an operator may reach the line end, so that it can take the line's last character; a
      // bare motion stops on that character.
      if (pending && pos < span.end)
        pos = span.end, moved = true;
      break;
    }
    return moved ? land(pos, Motion_Type::Exclusive) : fail;
  }
  case Motion::Back_Char: {
    if (start == 0)
      return fail;
    int64_t pos = start;
    for (int64_t i = 0; i < n && pos > 0; ++i) {
      int64_t ls = editor::line_start(ed, vim::line_of(ed, pos));
      // From a line's start it goes to the last character of the line before, passing over the
      // line break.
      pos = pos > ls ? prev_char(ed, pos) : last_char(ed, vim::line_of(ed, pos) - 1);
    }
    return land(pos, Motion_Type::Exclusive);
  }
  case Motion::Forward_Char: {
    int64_t pos = start, l = line;
    bool moved = false;
    for (int64_t i = 0; i < n; ++i) {
      int64_t end = editor::content_end(ed, l), next = next_char(ed, pos);
      if (next < end) {
        pos = next, moved = true;
      } else if (l < last) {
        // Past the last character it goes to the next line's start, so the line end is no stop on
        // the way.
        pos = editor::line_start(ed, ++l), moved = true;
      } else {
        if (pending && pos < end)
          pos = end, moved = true;
        break;
      }
    }
    return moved ? land(pos, Motion_Type::Exclusive) : fail;
  }
  case Motion::Up:
  case Motion::Down: {
    bool up = m == Motion::Up;
    // Fails only when there is no line to go to; a count that is too large is cut to the first or
    // last line.
    if (up ? line == 0 : line == last)
      return fail;
    int64_t target = std::clamp<int64_t>(up ? line - n : line + n, 0, last);
    int64_t goal = goal_of(ctx, selection, start);
    // The goal goes back with the result, so that the next vertical motion aims at the same
    // column.
    return land(col_target(ed, target, goal, visual), Motion_Type::Linewise, false, goal);
  }
  case Motion::Word_Forward:
  case Motion::Bigword_Forward: return word_forward(ed, start, n, m == Motion::Bigword_Forward, op, visual);
  case Motion::Word_Back:
  case Motion::Bigword_Back: {
    Line_Cursor cur = cur_make(ed, start);
    bool ok = bck_word(cur, n, m == Motion::Bigword_Back, false);
    Motion_Result r = land(cur_offset(cur), Motion_Type::Exclusive);
    r.ok = ok;
    return r;
  }
  case Motion::Word_End:
  case Motion::Bigword_End: {
    Line_Cursor cur = cur_make(ed, start);
    bool ok = end_word(cur, n, m == Motion::Bigword_End, false, false) || pending;
    Motion_Result r = land(cur_offset(cur), Motion_Type::Inclusive);
    r.ok = ok;
    return r;
  }
  case Motion::Word_End_Back:
  case Motion::Bigword_End_Back: {
    Line_Cursor cur = cur_make(ed, start);
    bool ok = bckend_word(cur, n, m == Motion::Bigword_End_Back, false);
    Motion_Result r = land(cur_offset(cur), Motion_Type::Inclusive);
    r.ok = ok;
    return r;
  }
  case Motion::Line_Start: return land(span.start, Motion_Type::Exclusive);
  case Motion::First_Nonblank: return land(first_nonblank(ed, line), Motion_Type::Exclusive);
  case Motion::Line_End: {
    int64_t target = line + n - 1;
    // A count reaching past the last line fails here, whereas Last_Nonblank below settles for the
    // last line.
    if (target > last)
      return fail;
    int64_t pos = visual ? editor::content_end(ed, target) : last_char(ed, target);
    return land(pos, Motion_Type::Inclusive, false, GOAL_LINE_END);
  }
  case Motion::Last_Nonblank: return land(last_nonblank(ed, std::min(line + n - 1, last)), Motion_Type::Inclusive);
  case Motion::Find_Char:
  case Motion::Till_Char:
  case Motion::Find_Char_Back:
  case Motion::Till_Char_Back: {
    static constexpr std::array<uint32_t, 4> KINDS = {'f', 't', 'F', 'T'};
    // The index relies on the four enumerators following each other in the order of KINDS.
    uint32_t kind = KINDS[size_t(uint8_t(m) - uint8_t(Motion::Find_Char))];
    // Stored before the search, so a find that fails can still be repeated elsewhere.
    ctx.state->find_kind = kind;
    ctx.state->find_char = ch;
    return find_in_line(ed, start, kind, ch, n, false);
  }
  case Motion::Repeat_Find:
  case Motion::Repeat_Find_Reverse: {
    uint32_t kind = ctx.state->find_kind;
    if (kind == 0)
      return fail;
    // Only the local kind is reversed; the stored one stays, so a later plain repeat keeps the
    // original direction.
    if (m == Motion::Repeat_Find_Reverse)
      kind = reversed_kind(kind);
    return find_in_line(ed, start, kind, ctx.state->find_char, n, true);
  }
  case Motion::Document_Start:
  case Motion::Document_End: {
    int64_t target = count > 0 ? std::min(count - 1, last) : (m == Motion::Document_Start ? 0 : last);
    return land(first_nonblank(ed, target), Motion_Type::Linewise, true);
  }
  case Motion::Screen_Top:
  case Motion::Screen_Middle:
  case Motion::Screen_Bottom: return screen_line(ctx, m, n);
  case Motion::Match_Pair: {
    if (count == 0) {
      Found f = match_pair(ed, start);
      if (!f.found)
        return stay(start, false, true);
      return land(f.pos, Motion_Type::Inclusive, true);
    }
    // Checked before the multiplication below, which a huge count could overflow.
    if (count > 100)
      return stay(start, false, true);
    int64_t lines = last + 1;
    // The percentage of the lines is rounded up and made an index: 50 of 7 lines is (350 + 99) /
    // 100 = 4, so line index 3.
    int64_t target = std::clamp<int64_t>((count * lines + 99) / 100 - 1, 0, last);
    return land(first_nonblank(ed, target), Motion_Type::Linewise, true);
  }
  case Motion::Paragraph_Forward:
  case Motion::Paragraph_Back: {
    Motion_Result r = paragraph(ed, line, n, m == Motion::Paragraph_Forward);
    return r.ok ? r : stay(start, false, true);
  }
  case Motion::Sentence_Forward:
  case Motion::Sentence_Back: {
    Line_Cursor cur = cur_make(ed, start);
    if (!findsent(cur, m == Motion::Sentence_Forward, n))
      return stay(start, false, true);
    // A sentence motion can stop at the text's end, where the last character is taken, inclusive.
    if (cur.pos >= 1 && cur_at_end(cur))
      return land(cur.line_start + str_prev(cur.text, cur.pos), Motion_Type::Inclusive, true);
    return land(cur_offset(cur), Motion_Type::Exclusive, true);
  }
  case Motion::Star:
  case Motion::Hash:
  case Motion::Star_Partial:
  case Motion::Hash_Partial: return search_word(ctx, m, start, n);
  case Motion::Search_Next:
  case Motion::Search_Prev: {
    Shared &sh = *ctx.shared;
    if (sh.last_pattern.empty()) {
      set_message(ctx, "E35: No previous regular expression", true);
      return fail;
    }
    // The pattern can be known without a compiled query, which is then made here. It is passed as
    // a copy because set_search may replace last_pattern while reading its argument.
    if (!sh.search_query && !set_search(ctx, std::string(sh.last_pattern), sh.search_forward))
      return stay(start, false, true);
    sh.hlsearch = true;
    bool forward = m == Motion::Search_Next ? sh.search_forward : !sh.search_forward;
    return search_from(ctx, start, n, forward);
  }
  case Motion::Search_Forward:
  case Motion::Search_Backward: {
    // An empty prompt means the last pattern again, now in the direction of this prompt.
    std::string pattern(ctx.state->search_text.empty() ? ctx.shared->last_pattern : ctx.state->search_text);
    if (pattern.empty()) {
      set_message(ctx, "E35: No previous regular expression", true);
      return fail;
    }
    bool forward = m == Motion::Search_Forward;
    if (!set_search(ctx, pattern, forward))
      return stay(start, false, true);
    add_history(*ctx.shared, ctx.shared->search_history, pattern);
    return search_from(ctx, start, n, forward);
  }
  case Motion::Mark_Exact:
  case Motion::Mark_Line: {
    Got_Mark mark = get_mark(*ctx.state, ch);
    if (!mark.ok) {
      set_message(ctx, "E20: Mark not set", true);
      return fail;
    }
    // The mark may lie past the end of a text that has become shorter.
    int64_t at = std::clamp<int64_t>(mark.offset, 0, length);
    if (m == Motion::Mark_Exact)
      return land(at, Motion_Type::Exclusive, true);
    return land(first_nonblank(ed, vim::line_of(ed, at)), Motion_Type::Linewise, true);
  }
  case Motion::Next_Line_Start:
    if (line == last)
      return fail;
    return land(first_nonblank(ed, std::min(line + n, last)), Motion_Type::Linewise);
  case Motion::Prev_Line_Start:
    if (line == 0)
      return fail;
    return land(first_nonblank(ed, std::max<int64_t>(line - n, 0)), Motion_Type::Linewise);
  case Motion::Line_Down_Start: {
    // On the last line a count of two or more has no second line to reach and fails; from any
    // other line it is cut to the last one.
    if (count >= 2 && line == last)
      return fail;
    int64_t target = std::min(line + n - 1, last);
    // A yank leaves the cursor's column alone, so this case aims at the goal column instead of the
    // first non-blank.
    if (op == Operator::Yank) {
      int64_t goal = goal_of(ctx, selection, start);
      return land(col_target(ed, target, goal, false), Motion_Type::Linewise, false, goal);
    }
    return land(first_nonblank(ed, target), Motion_Type::Linewise);
  }
  case Motion::Column:
    // The count is a column from 1 and the goal one from 0: a count of 5 aims at column 4 and
    // keeps it for vertical motions.
    return land(offset_at_col(ed, line, base::Visual_Column(n - 1), false), Motion_Type::Exclusive, false, n - 1);
  case Motion::Unmatched_Paren_Back:
  case Motion::Unmatched_Brace_Back:
  case Motion::Unmatched_Paren_Forward:
  case Motion::Unmatched_Brace_Forward: {
    bool paren = m == Motion::Unmatched_Paren_Back || m == Motion::Unmatched_Paren_Forward;
    bool forward = m == Motion::Unmatched_Paren_Forward || m == Motion::Unmatched_Brace_Forward;
    Found f = find_unmatched(ed, start, paren ? '(' : '{', paren ? ')' : '}', forward, n);
    if (!f.found)
      return fail;
    // Forward the bracket found belongs to the range; backward it is the exclusive target, where
    // the range begins.
    return land(f.pos, forward ? Motion_Type::Inclusive : Motion_Type::Exclusive);
  }
  }
  return fail;
}

}
