#include "editor/deletion.h"

#include "editor/columns.h"
#include "editor/motions.h"
#include "editor/typing.h"

#include <algorithm>

namespace editor {

Delete_Range backspace(const Editor &ed, int64_t a) {
  Line_Span l = line_span_at(ed, a);
  if (a == l.start) {
    if (l.line == 0)
      return {a, a};
    return {content_end(ed, l.line - 1), a};
  }
  if (a < text_length(ed) && std::binary_search(ed.auto_closed.begin(), ed.auto_closed.end(), a)) {
    std::string around = read_text(ed, a - 1, a + 1);
    char closer = closer_of(around[0]);
    if (closer != 0 && around[1] == closer)
      return {a - 1, a + 1};
  }
  if (ed.settings.insert_spaces) {
    int64_t m = a - l.start;
    // Only spaces from the line start: read in small pieces, and stop at the first other byte.
    bool spaces = true;
    for (int64_t at = l.start; at < a && spaces;) {
      int64_t to = std::min(a, at + 256);
      std::string piece = read_text(ed, at, to);
      spaces = piece.find_first_not_of(' ') == std::string::npos;
      at = to;
    }
    if (spaces)
      return {l.start + ed.settings.tab_size * ((m - 1) / ed.settings.tab_size), a};
  }
  return {prev_grapheme_in(ed, a, l.start), a};
}

Delete_Range delete_forward(const Editor &ed, int64_t a) { return {a, right_of(ed, a)}; }

Delete_Range delete_word_left(const Editor &ed, int64_t a) {
  if (a == line_span_at(ed, a).start)
    return {left_of(ed, a), a};
  return {word_left(ed, a), a};
}

Delete_Range delete_word_right(const Editor &ed, int64_t a) {
  if (a < line_span_at(ed, a).end)
    return {a, word_right(ed, a)};
  return {a, right_of(ed, a)};
}

Delete_Range delete_to_line_start(const Editor &ed, int64_t a) {
  Line_Span l = line_span_at(ed, a);
  if (a == l.start)
    return {left_of(ed, a), a};
  return {l.start, a};
}

void delete_each(Editor &ed, Range_Proc range) {
  Change_List changes;
  std::vector<Target> targets;
  targets.reserve(ed.selections.size());
  for (const Selection &sel : ed.selections) {
    Delete_Range r = sel.empty() ? range(ed, sel.head) : Delete_Range{sel.start(), sel.end()};
    if (r.start >= r.end) {
      targets.push_back({Target::MAP, sel.end(), sel.end()});
      continue;
    }
    int64_t k = add_change(changes, {r.start, r.end, ""});
    targets.push_back({k, 0, 0});
  }
  commit(ed, changes, &targets, text::Edit_Kind::Deleting);
}

void delete_lines(Editor &ed) {
  std::vector<base::Visual_Column> columns;
  columns.reserve(ed.selections.size());
  for (const Selection &s : ed.selections) columns.push_back(visual_column(ed, s.head));
  std::vector<Line_Block> blocks;
  line_blocks(ed, blocks);
  int64_t lines = line_count(ed), len = text_length(ed);
  Change_List changes;
  for (const Line_Block &bl : blocks) {
    if (len == 0)
      break;
    if (bl.last + 1 < lines)
      changes.push_back({line_start(ed, bl.first), line_start(ed, bl.last + 1), ""});
    else if (bl.first == 0)
      changes.push_back({0, len, ""});
    else
      changes.push_back({content_end(ed, bl.first - 1), len, ""});
  }
  std::vector<Selection> before(ed.selections.begin(), ed.selections.end());
  edit_apply(ed, changes, nullptr, text::Edit_Kind::Other);
  for (size_t i = 0; i < ed.selections.size(); i++) {
    Selection &s = ed.selections[i];
    base::Line line(line_of(ed, std::clamp<int64_t>(s.head, 0, text_length(ed))));
    int64_t at = offset_at_visual_column(ed, line, columns[i]);
    s = {at, at};
  }
  normalize(ed);
  close_step(ed, changes, before);
}

}
