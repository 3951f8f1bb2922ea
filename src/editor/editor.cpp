#include "editor/editor.h"

#include "base/assert.h"
#include "editor/columns.h"

#include <algorithm>

namespace editor {

int64_t text_length(const Editor &ed) { return text::length(ed.buffer); }
int64_t line_count(const Editor &ed) { return int64_t(text::tree_metrics(ed.buffer->root).newlines) + 1; }
int64_t line_start(const Editor &ed, int64_t line) { return text::line_start(ed.buffer->root, line); }
int64_t line_of(const Editor &ed, int64_t offset) { return text::line_of(ed.buffer->root, offset); }
std::string read_text(const Editor &ed, int64_t start, int64_t end) {
  return text::slice_string(ed.buffer->root, start, end);
}

void editor_init(Editor &ed, const Editor_Source &doc) {
  ed.buffer = doc.buffer;
  ed.selections.clear();
  ed.primary = 0;
  ed.settings = doc.settings;
  if (ed.settings.tab_size < 1)
    ed.settings.tab_size = 4;
  ed.newline = "\n";
  if (line_count(ed) > 1) {
    int64_t lf = line_start(ed, 1) - 1;
    if (lf > 0 && read_text(ed, lf - 1, lf) == "\r")
      ed.newline = "\r\n";
  }
  ed.cursor_history.clear();
  ed.auto_closed.clear();
  ed.whole_word = false;
  ed.copied_line.clear();
  ed.version = 0;
  ed.marks.lines.clear();
  ed.wraps.lines.clear();
  ed.selections.push_back({0, 0});
  ed.read_only = doc.read_only;
  ed.indent_for_line = doc.indent_for_line;
  ed.indent_data = doc.indent_data;
}

void editor_destroy(Editor &ed) {
  ed.selections.clear();
  ed.selections.shrink_to_fit();
  clear_cursor_history(ed);
  ed.cursor_history.shrink_to_fit();
  ed.auto_closed.clear();
  ed.auto_closed.shrink_to_fit();
  ed.copied_line.clear();
  ed.copied_line.shrink_to_fit();
  ed.marks.lines.clear();
  ed.wraps.lines.clear();
}

void set_single(Editor &ed, int64_t anchor, int64_t head) {
  ed.selections.clear();
  ed.selections.push_back({anchor, head});
  ed.primary = 0;
}

Cursor_State cursor_begin(const Editor &ed) {
  Cursor_State s{std::pmr::vector<Selection>(ed.selections, ed.allocator), ed.primary};
  return s;
}

void cursor_end(Editor &ed, Cursor_State before) {
  normalize(ed);
  ed.whole_word = false;
  if (before.primary == ed.primary &&
      std::equal(before.selections.begin(), before.selections.end(), ed.selections.begin(), ed.selections.end()))
    return;
  ed.auto_closed.clear();
  ed.version++;
  if (ed.cursor_history.size() >= CURSOR_HISTORY_MAX)
    ed.cursor_history.erase(ed.cursor_history.begin());
  ed.cursor_history.push_back(std::move(before));
}

void clear_cursor_history(Editor &ed) { ed.cursor_history.clear(); }

void normalize(Editor &ed) {
  struct Tagged {
    Selection s;
    bool primary;
  };
  int64_t len = text_length(ed);
  std::vector<Tagged> tagged;
  tagged.reserve(ed.selections.size());
  for (size_t i = 0; i < ed.selections.size(); i++) {
    Selection s = ed.selections[i];
    s.anchor = std::clamp<int64_t>(s.anchor, 0, len);
    s.head = std::clamp<int64_t>(s.head, 0, len);
    tagged.push_back({s, int64_t(i) == ed.primary});
  }
  if (tagged.size() >= 2)
    std::sort(tagged.begin(), tagged.end(), [](const Tagged &a, const Tagged &b) {
      if (a.s.start() != b.s.start())
        return a.s.start() < b.s.start();
      return a.s.end() < b.s.end();
    });

  ed.selections.clear();
  ed.primary = 0;
  for (const Tagged &e : tagged) {
    if (!ed.selections.empty()) {
      Selection &last = ed.selections.back();
      bool merge = (last.empty() || e.s.empty()) ? last.end() >= e.s.start() : e.s.start() < last.end();
      if (merge) {
        int64_t start = last.start(), end = std::max(last.end(), e.s.end());
        // Direction and goal: the primary's, else a selection's over a cursor's, else the earlier.
        const Selection &from = e.primary || (last.empty() && !e.s.empty()) ? e.s : last;
        bool backward = from.backward();
        base::Visual_Column goal = from.goal_column;
        last = backward ? Selection{end, start, goal} : Selection{start, end, goal};
        if (e.primary)
          ed.primary = int64_t(ed.selections.size()) - 1;
        continue;
      }
    }
    ed.selections.push_back(e.s);
    if (e.primary)
      ed.primary = int64_t(ed.selections.size()) - 1;
  }
  if (ed.selections.empty())
    ed.selections.push_back({0, 0});
}

int64_t add_change(Change_List &changes, text::Replacement c) {
  if (!changes.empty()) {
    text::Replacement &last = changes.back();
    if (c.start < last.end || (c.start == last.start && c.end == last.end)) {
      bool same = c.start == last.start && c.end == last.end && c.text == last.text;
      ORVEX_ASSERT((c.text.empty() && last.text.empty()) || same, "(c.text.empty() && last.text.empty()) || c == last");
      last.end = std::max(last.end, c.end);
      return int64_t(changes.size()) - 1;
    }
  }
  changes.push_back(c);
  return int64_t(changes.size()) - 1;
}

std::vector<text::Marker> markers(const Editor &ed) {
  std::vector<text::Marker> out;
  out.reserve(ed.selections.size());
  for (const Selection &s : ed.selections) out.push_back({s.anchor, s.head});
  return out;
}

int64_t land_offset(const text::Offset_Map &map, int64_t x, text::Bias bias) {
  text::Placed p = text::map_offset(map, x, bias);
  return p.index >= 0 ? text::new_end(map, p.index) : p.offset;
}

namespace {

void on_batch(void *data, std::span<const text::Change> changes) {
  Editor &ed = *static_cast<Editor *>(data);
  line_cache_follow(ed.marks, changes.data(), changes.size(), ed.buffer->version);
  line_cache_follow(ed.wraps, changes.data(), changes.size(), ed.buffer->version);
  if (!ed.making_edit)
    follow_changes(ed, changes);
}

// Marks the editor as the one changing its buffer for the life of the scope.
struct Making_Edit {
  Editor &ed;
  bool was;
  explicit Making_Edit(Editor &e) : ed(e), was(e.making_edit) { ed.making_edit = true; }
  ~Making_Edit() { ed.making_edit = was; }
};

}

void attach(Editor &ed) { text::add_listener(ed.buffer, on_batch, &ed); }
void detach(Editor &ed) { text::remove_listener(ed.buffer, &ed); }

void apply_batch(Editor &ed, std::span<const text::Replacement> changes) {
  Making_Edit making(ed);
  text::replace_batch(ed.buffer, changes);
}

namespace {

bool same_selections(const std::vector<Selection> &a, const std::pmr::vector<Selection> &b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}

// The step closing a commit: one version step for an edit, or for a selection change alone.
void close_step(Editor &ed, const Change_List &changes, const std::vector<Selection> &before) {
  if (!changes.empty()) {
    ed.version++;
    if (!ed.read_only) {
      std::vector<text::Marker> after = markers(ed);
      text::transaction_end(ed.buffer, after);
    }
  } else if (!same_selections(before, ed.selections)) {
    ed.version++;
  }
}

void edit_apply(Editor &ed, const Change_List &changes, const std::vector<Target> *targets, text::Edit_Kind kind) {
  if (ed.read_only)
    return;
  text::Offset_Map map = text::offset_map(changes);
  if (!changes.empty()) {
    std::vector<text::Marker> before = markers(ed);
    text::transaction_begin(ed.buffer, kind, before);
    apply_batch(ed, changes);
    clear_cursor_history(ed);
  }
  ed.whole_word = false;

  if (targets) {
    ORVEX_ASSERT(targets->size() == ed.selections.size(), "targets->size() == ed.selections.size()");
    for (size_t i = 0; i < targets->size(); i++) {
      const Target &t = (*targets)[i];
      Selection &s = ed.selections[i];
      if (t.change >= 0) {
        int64_t start = text::new_start(map, t.change);
        s.anchor = start + t.anchor;
        s.head = start + t.head;
      } else if (t.change == Target::MAP) {
        s.anchor = land_offset(map, t.anchor, text::Bias::After);
        s.head = land_offset(map, t.head, text::Bias::After);
      } else {
        s.anchor = t.anchor;
        s.head = t.head;
      }
      s.goal_column = NO_GOAL;
    }
  } else {
    // Text inserted at an edge of a selection goes inside it; a cursor moves past text inserted at it.
    for (Selection &s : ed.selections) {
      bool forward = s.anchor < s.head, backward = s.head < s.anchor;
      s.anchor = land_offset(map, s.anchor, forward ? text::Bias::Before : text::Bias::After);
      s.head = land_offset(map, s.head, backward ? text::Bias::Before : text::Bias::After);
      s.goal_column = NO_GOAL;
    }
  }

  size_t kept = 0;
  for (int64_t x : ed.auto_closed) {
    int64_t j =
        std::partition_point(changes.begin(), changes.end(), [&](const text::Replacement &r) { return r.start <= x; }) -
        changes.begin() - 1;
    if (j >= 0 && x < changes[j].end)
      continue;  // the closer was replaced
    ed.auto_closed[kept++] = land_offset(map, x, text::Bias::After);
  }
  ed.auto_closed.resize(kept);
}

void commit(Editor &ed, const Change_List &changes, const std::vector<Target> *targets, text::Edit_Kind kind) {
  std::vector<Selection> before(ed.selections.begin(), ed.selections.end());
  edit_apply(ed, changes, targets, kind);
  normalize(ed);
  close_step(ed, changes, before);
}

void replace_ranges(Editor &ed, const Change_List &changes, const std::vector<Selection> *selections, int64_t primary) {
  if (ed.read_only)
    return;
  std::vector<Selection> before(ed.selections.begin(), ed.selections.end());
  edit_apply(ed, changes, nullptr, text::Edit_Kind::Other);
  if (selections) {
    ed.selections.assign(selections->begin(), selections->end());
    ed.primary = std::clamp<int64_t>(primary, 0, std::max<int64_t>(0, int64_t(ed.selections.size()) - 1));
  }
  normalize(ed);
  close_step(ed, changes, before);
}

bool undo(Editor &ed) {
  if (ed.read_only)
    return false;
  text::Undo_Result r;
  {
    Making_Edit making(ed);
    r = text::undo_with_markers(ed.buffer);
  }
  return restore_after_history(ed, r.edits, r.markers);
}

bool redo(Editor &ed) {
  if (ed.read_only)
    return false;
  text::Undo_Result r;
  {
    Making_Edit making(ed);
    r = text::redo_with_markers(ed.buffer);
  }
  return restore_after_history(ed, r.edits, r.markers);
}

bool restore_after_history(Editor &ed, std::span<const text::Edit> edits, std::span<const text::Marker> marks) {
  if (edits.empty())
    return false;
  ed.selections.clear();
  for (const text::Marker &m : marks) ed.selections.push_back({m.anchor, m.head});
  if (marks.empty())
    ed.selections.push_back({edits[0].new_end, edits[0].new_end});
  ed.primary = std::clamp<int64_t>(ed.primary, 0, int64_t(ed.selections.size()) - 1);
  ed.auto_closed.clear();
  clear_cursor_history(ed);
  ed.whole_word = false;
  normalize(ed);
  ed.version++;
  return true;
}

std::pair<int64_t, int64_t> selection_lines(const Editor &ed, const Selection &s) {
  int64_t first = line_of(ed, s.start());
  int64_t last = line_of(ed, s.end());
  // A selection that ends at column 0 does not take that line.
  if (last > first && s.end() == line_start(ed, last))
    last--;
  return {first, last};
}

std::vector<int64_t> line_blocks(const Editor &ed, std::vector<Line_Block> &blocks) {
  blocks.clear();
  std::vector<int64_t> of;
  of.reserve(ed.selections.size());
  for (const Selection &s : ed.selections) {
    auto [first, last] = selection_lines(ed, s);
    if (!blocks.empty() && blocks.back().last + 1 >= first) {
      blocks.back().last = std::max(blocks.back().last, last);
    } else {
      blocks.push_back({first, last});
    }
    of.push_back(int64_t(blocks.size()) - 1);
  }
  return of;
}

Line_Text line_text(const Editor &ed, int64_t line) {
  Line_Span l = line_span(ed, line);
  return {l.start, read_text(ed, l.start, l.end)};
}

void each_line_text(const Editor &ed, int64_t first, int64_t last,
                    const std::function<bool(int64_t start, std::string_view text)> &f) {
  first = std::max<int64_t>(first, 0);
  last = std::min(last, line_count(ed) - 1);
  if (first > last)
    return;
  constexpr int64_t BLOCK = 1 << 20;
  const int64_t end = line_span(ed, last).end;
  int64_t buf_start = line_start(ed, first), read_to = buf_start;
  std::string buf;
  size_t at = 0;  // where the current line starts in buf
  for (int64_t line = first; line <= last; ++line) {
    size_t nl;
    for (;;) {
      nl = buf.find('\n', at);
      if (nl != std::string::npos || read_to >= end)
        break;
      buf.erase(0, at);
      buf_start += int64_t(at);
      at = 0;
      int64_t to = std::min(end, read_to + BLOCK);
      buf += read_text(ed, read_to, to);
      read_to = to;
    }
    if (line < last && nl == std::string::npos) {
      // The bytes hold fewer line feeds than the index counts (a mapped file truncated by another
      // program): the rest is read line by line, as line_text reads it.
      for (; line <= last; ++line) {
        Line_Text lt = line_text(ed, line);
        if (!f(lt.start, lt.text))
          return;
      }
      return;
    }
    std::string_view text(buf.data() + at, (line < last ? nl : buf.size()) - at);
    if (line < last && !text.empty() && text.back() == '\r')
      text.remove_suffix(1);
    if (!f(buf_start + int64_t(at), text))
      return;
    at = line < last ? nl + 1 : buf.size();
  }
}

void follow_changes(Editor &ed, std::span<const text::Change> changes) {
  text::Offset_Map map = text::offset_map(changes);
  auto place = [&](int64_t x) {
    text::Placed p = text::map_offset(map, x, text::Bias::Before);
    // Strictly inside a replaced range: keep the distance from its start, within the new text.
    if (p.index >= 0)
      return std::min(p.offset, text::new_end(map, p.index));
    return p.offset;
  };
  for (Selection &s : ed.selections) {
    s.anchor = place(s.anchor);
    s.head = place(s.head);
  }
  ed.auto_closed.clear();
  normalize(ed);
  ed.version++;
}

}
