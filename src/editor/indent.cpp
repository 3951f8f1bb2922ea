/*
 * Turns line breaks, the Tab key and re-indentation into lists of replacements over all
 * selections. The newline and tab commands queue one change per selection, together with a target
 * that places the cursor inside the inserted text. With auto-indent on, newline then lets
 * reindent_lines correct the fresh lines from the editor's indent_for_line callback, before the
 * step is closed. The replacement texts sit in deques, whose elements keep their address as more
 * are added, so a change that refers to one stays valid.
 */
#include "editor/indent.h"

#include "editor/columns.h"
#include "editor/line_commands.h"

#include <algorithm>
#include <deque>

namespace editor {

namespace {

char split_closer(char opener) {
  switch (opener) {
  case '{': return '}';
  case '[': return ']';
  case '(': return ')';
  default: return 0;
  }
}

// The colon is listed here but not in split_closer, so a trailing colon deepens the new line and
// never splits a pair.
bool deepens(char c) { return c == '(' || c == ':' || c == '[' || c == '{'; }

}

std::string indent_unit(const Doc_Settings &settings) {
  return settings.insert_spaces ? std::string(size_t(settings.tab_size), ' ') : std::string("\t");
}

// With tabs, the remainder is filled with spaces: width 10 at tab size 4 gives two tabs and two
// spaces. A negative width counts as 0.
std::string indent_string(const Doc_Settings &settings, int64_t width) {
  width = std::max<int64_t>(0, width);
  if (settings.insert_spaces)
    return std::string(size_t(width), ' ');
  return std::string(size_t(width / settings.tab_size), '\t') + std::string(size_t(width % settings.tab_size), ' ');
}

void newline(Editor &ed) {
  std::string unit = indent_unit(ed.settings);
  Change_List changes;
  std::vector<Target> targets;
  std::deque<std::string> texts;
  std::vector<bool> split;
  targets.reserve(ed.selections.size());
  split.reserve(ed.selections.size());
  for (const Selection &sel : ed.selections) {
    int64_t s = sel.start(), e = sel.end();
    std::string &text = texts.emplace_back(ed.newline);
    // Stays -1 unless a bracket pair is split; the cursor then goes to the end of the inserted
    // text.
    int64_t place = -1;
    bool is_split = false;
    if (ed.settings.auto_indent) {
      // The indentation and the last non-blank before s, read in small pieces: lines can be long.
      Line_Span ls = line_span_at(ed, s);
      // Capped at s, so a break inside the leading blanks copies only those before the cursor; the
      // rest follow the break.
      const std::string indentation = read_text(ed, ls.start, std::min(s, ls.start + indent_len(ed, ls.line)));
      const char before = last_non_blank(ed, ls.start, s);
      Line_Span le = line_span_at(ed, e);
      char after = 0;
      // The first non-blank at or after e: read in small pieces, lines can be long.
      for (int64_t at = e; at < le.end && !after;) {
        int64_t to = std::min(le.end, at + 64);
        std::string piece = read_text(ed, at, to);
        size_t i = piece.find_first_not_of(" \t");
        if (i != std::string::npos)
          after = piece[i];
        at = to;
      }
      // Both characters must match as a pair. For "{|}" with a one-byte newline and four spaces,
      // the text is newline, four spaces, newline, and place is 5; the closer itself stays behind
      // the replacement.
      if (before && split_closer(before) && after == split_closer(before)) {
        text.append(indentation).append(unit);
        place = int64_t(text.size());
        text.append(ed.newline).append(indentation);
        is_split = true;
      } else if (before && deepens(before)) {
        text.append(indentation).append(unit);
      } else {
        text.append(indentation);
      }
    }
    if (place < 0)
      place = int64_t(text.size());
    int64_t k = add_change(changes, {s, e, text});
    targets.push_back({k, place, place});
    split.push_back(is_split);
  }

  // Copied before the edit moves the selections, because close_step needs their old state.
  std::vector<Selection> before(ed.selections.begin(), ed.selections.end());
  edit_apply(ed, changes, &targets, text::Edit_Kind::Other);
  if (ed.settings.auto_indent && !ed.read_only) {
    std::vector<int64_t> lines;
    for (size_t i = 0; i < ed.selections.size(); i++) {
      // After the edit each head is on its new line; a split pair also has its closer on the line
      // below. This must run before normalize, since split is indexed by selection.
      int64_t line = line_of(ed, ed.selections[i].head);
      lines.push_back(line);
      if (split[i])
        lines.push_back(line + 1);
    }
    // Selections that landed in one change keep the order of their heads; sort for the rare rest.
    std::sort(lines.begin(), lines.end());
    reindent_lines(ed, lines, false);
  }
  normalize(ed);
  close_step(ed, changes, before);
}

// A single selection that spans lines turns the whole command into indent_lines, for every
// selection.
void tab(Editor &ed) {
  for (const Selection &sel : ed.selections) {
    if (line_of(ed, sel.anchor) != line_of(ed, sel.head)) {
      indent_lines(ed);
      return;
    }
  }
  Change_List changes;
  std::vector<Target> targets;
  std::deque<std::string> texts;
  targets.reserve(ed.selections.size());
  for (const Selection &sel : ed.selections) {
    std::string &text = texts.emplace_back();
    if (ed.settings.insert_spaces) {
      int64_t column = visual_column(ed, sel.start()).value;
      // Fills up to the next tab stop: column 6 at tab size 4 gives two spaces, column 4 a full
      // four.
      text.assign(size_t(ed.settings.tab_size - column % ed.settings.tab_size), ' ');
    } else {
      text = "\t";
    }
    int64_t k = add_change(changes, {sel.start(), sel.end(), text});
    targets.push_back({k, int64_t(text.size()), int64_t(text.size())});
  }
  commit(ed, changes, &targets, text::Edit_Kind::Typing);
}

void reindent_lines(Editor &ed, std::span<const int64_t> lines, bool only_decrease) {
  if (ed.read_only || !ed.indent_for_line || lines.empty())
    return;
  // All answers are collected before the first edit, so the callback sees the same text for each
  // line. A refused answer becomes -1, which cannot be confused with a width of 0.
  std::vector<int64_t> answers(lines.size());
  for (size_t i = 0; i < lines.size(); i++) {
    Indent_Answer a = ed.indent_for_line(ed.indent_data, lines[i]);
    answers[i] = a.ok ? std::max<int64_t>(0, a.columns) : -1;
  }
  int64_t count = line_count(ed);
  Change_List changes;
  std::deque<std::string> texts;
  for (size_t i = 0; i < lines.size(); i++) {
    int64_t line = lines[i], w = answers[i];
    // Only neighbours are compared for duplicates, which is why the lines must come in ascending
    // order.
    if (w < 0 || line < 0 || line >= count || (i > 0 && lines[i - 1] == line))
      continue;
    int64_t l = line_start(ed, line), n = indent_len(ed, line);
    if (only_decrease && w >= visual_column(ed, l + n).value)
      continue;
    std::string current = read_text(ed, l, l + n);
    std::string &wanted = texts.emplace_back(indent_string(ed.settings, w));
    if (wanted != current && (changes.empty() || changes.back().end <= l))
      changes.push_back({l, l + n, wanted});
  }
  if (changes.empty())
    return;
  apply_batch(ed, changes);
  // The batch is applied without targets, so the selections and the auto_closed offsets are
  // carried over here; otherwise they would keep pointing at offsets of the old text.
  text::Offset_Map map = text::offset_map(changes);
  for (Selection &s : ed.selections) {
    s.anchor = land_offset(map, s.anchor, text::Bias::After);
    s.head = land_offset(map, s.head, text::Bias::After);
  }
  for (int64_t &x : ed.auto_closed) x = land_offset(map, x, text::Bias::After);
}

}
