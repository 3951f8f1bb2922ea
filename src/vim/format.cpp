// "gq" and "gw": paragraphs re-wrapped to the text width. Only the blanks between words change,
// so the edit is made of the gaps that differ: a cursor on a word stays on it.
#include "vim/buffer.h"
#include "vim/ops.h"

#include "editor/columns.h"

#include <algorithm>

namespace vim {

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool blank_line(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return space(c); });
}

struct Gap {
  int64_t from, to;
  std::string text;
};

struct Formatter {
  const editor::Editor &ed;
  int64_t width, tab;
  std::vector<Gap> gaps;

  // A gap whose old bytes are already `text` is no edit.
  void add(int64_t from, int64_t to, std::string text) {
    if (to - from == int64_t(text.size()) && editor::read_text(ed, from, to) == text)
      return;
    gaps.push_back({from, to, std::move(text)});
  }

  // Lines t..u; the number of lines they make.
  int64_t lines(int64_t t, int64_t u) {
    int64_t made = 0;
    for (int64_t line = t; line <= u;) {
      editor::Line_Text lt = editor::line_text(ed, line);
      if (blank_line(lt.text)) {
        ++line, ++made;
        continue;
      }
      size_t lead = std::min(lt.text.find_first_not_of(" \t"), lt.text.size());
      std::string indent = lt.text.substr(0, lead);
      int64_t h = indent_width(indent, tab), col = -1, prev_end = -1;
      std::string breaking = std::string(ed.newline) + indent;
      for (; line <= u; ++line) {
        if (col >= 0) {
          lt = editor::line_text(ed, line);
          if (blank_line(lt.text))
            break;
        }
        for (size_t i = 0; i < lt.text.size();) {
          if (space(lt.text[i])) {
            ++i;
            continue;
          }
          size_t j = i;
          while (j < lt.text.size() && !space(lt.text[j])) ++j;
          int64_t n = code_points(std::string_view(lt.text).substr(i, j - i)), at = lt.start + int64_t(i);
          if (col < 0) {
            col = h + n;
          } else if (col + 1 + n <= width) {
            add(prev_end, at, " ");
            col += 1 + n;
          } else {
            add(prev_end, at, breaking);
            col = h + n;
            ++made;
          }
          prev_end = lt.start + int64_t(j);
          i = j;
        }
      }
      // Blanks after the paragraph's last word go.
      add(prev_end, editor::content_end(ed, line - 1), "");
      ++made;
    }
    return made;
  }
};

}

void op_format(Ctx &ctx, std::span<const Range> ranges, bool keep_cursors) {
  editor::Editor &ed = *ctx.editor;
  int64_t width = ctx.host && ctx.host->text_width > 0 ? ctx.host->text_width : 80;
  Formatter f{ed, width, std::max<int64_t>(ed.settings.tab_size, 1), {}};
  struct Made {
    int64_t first, made, old;
  };
  std::vector<Made> made;
  int64_t done = -1;  // the last line formatted: ranges of one cursor's lines format once
  for (const Range &r : ranges) {
    int64_t first = r.first_line, last = r.last_line;
    if (r.kind == Range_Kind::Charwise) {
      first = vim::line_of(ed, r.start);
      last = vim::line_of(ed, std::max(r.start, r.end - 1));
    }
    first = std::max(first, done + 1);
    if (first > last)
      continue;
    made.push_back({first, f.lines(first, last), last - first + 1});
    done = last;
  }
  std::vector<text::Replacement> batch;
  batch.reserve(f.gaps.size());
  for (const Gap &g : f.gaps) batch.push_back({g.from, g.to, g.text});
  set_change_marks(ctx, ranges);
  if (keep_cursors) {
    std::vector<int64_t> heads;
    for (const editor::Selection &s : ed.selections) heads.push_back(s.head);
    commit(ctx, batch, heads, Cursor_Rule::Clamp);
    return;
  }
  if (!batch.empty())
    editor::replace_ranges(ed, batch, nullptr, 0);
  // Each range's cursor on the first non-blank of its last formatted line.
  std::vector<editor::Selection> next;
  int64_t shift = 0, last_line = nlines(ed) - 1;
  for (const Made &m : made) {
    int64_t line = std::clamp<int64_t>(m.first + shift + m.made - 1, 0, last_line);
    int64_t at = first_nonblank(ed, line);
    next.push_back({at, at, editor::NO_GOAL});
    shift += m.made - m.old;
  }
  if (!next.empty())
    set_cursors(ed, next, int64_t(next.size()) - 1);
  apply_rule(ctx, Cursor_Rule::Clamp);
}

}
