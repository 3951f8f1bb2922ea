/*
 * Implements the line commands by one pattern: read the affected lines, queue replacements in
 * ascending order, and hand them all to a single commit. Moving and copying share edit_blocks,
 * which groups the selections into blocks of lines and works out where each one lands on its
 * block's replacement. Indenting, outdenting and line comments also work on blocks but pass no
 * targets, while tab conversion and trimming walk every line of the text. Offsets in the queued
 * changes refer to the text before the edit, so nothing may be applied until the whole list is
 * built.
 */
#include "editor/line_commands.h"

#include "editor/clusters.h"
#include "editor/columns.h"
#include "editor/indent.h"

#include <algorithm>
#include <deque>

namespace editor {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// The leading blanks of a line, read in small pieces: lines can be long.
std::string leading_blanks(const Editor &ed, const Line_Span &l) {
  std::string out;
  for (int64_t at = l.start; at < l.end;) {
    int64_t to = std::min(l.end, at + 256);
    std::string piece = read_text(ed, at, to);
    size_t i = 0;
    while (i < piece.size() && blank(piece[i])) i++;
    out.append(piece, 0, i);
    if (i < piece.size())
      break;
    at = to;
  }
  return out;
}

// Returns the break exactly as it stands in the text, not the editor's newline, and an empty view
// for the last line. The view points into `storage` and holds only until that string changes.
std::string_view line_break_after(const Editor &ed, int64_t line, std::string &storage) {
  Line_Span l = line_span(ed, line);
  int64_t next = line + 1 < line_count(ed) ? line_start(ed, line + 1) : l.end;
  storage = read_text(ed, l.end, next);
  return storage;
}

}

int64_t indent_len(const Editor &ed, int64_t line) { return int64_t(leading_blanks(ed, line_span(ed, line)).size()); }

char last_non_blank(const Editor &ed, int64_t line_start, int64_t offset) {
  // Walks back in steps of 64: from offset 100 on a line starting at 0 it reads [36, 100) and, if
  // that is all blank, [0, 36). An empty range gives 0.
  for (int64_t to = offset; to > line_start;) {
    int64_t from = std::max(line_start, to - 64);
    std::string piece = read_text(ed, from, to);
    size_t i = piece.find_last_not_of(" \t");
    if (i != std::string::npos)
      return piece[i];
    to = from;
  }
  return 0;
}

std::string next_line_indent(const Editor &ed, int64_t line) {
  Line_Span l = line_span(ed, line);
  std::string indent = leading_blanks(ed, l);
  const char last = last_non_blank(ed, l.start, l.end);
  if (last && std::string_view("{[(:").find(last) != std::string_view::npos)
    indent += indent_unit(ed.settings);
  return indent;
}

// Opens one line per cursor line, however many selections share it. Above, the indentation and a
// break go in at the line's start; below, a break and the indentation go in at its content end.
void insert_line(Editor &ed, bool above) {
  Change_List changes;
  std::vector<Target> targets;
  std::deque<std::string> texts;
  targets.reserve(ed.selections.size());
  int64_t last_line = -1;
  for (const Selection &sel : ed.selections) {
    int64_t line = line_of(ed, sel.head);
    // Selections come in text order, so those with heads on the same line are neighbours. They
    // reuse the previous target, which exists because last_line starts at -1.
    if (line == last_line) {
      targets.push_back(targets.back());
      continue;
    }
    last_line = line;
    Line_Span l = line_span(ed, line);
    std::string &text = texts.emplace_back();
    if (above) {
      std::string indent = ed.settings.auto_indent ? leading_blanks(ed, l) : std::string();
      text.append(indent).append(ed.newline);
      int64_t k = add_change(changes, {l.start, l.start, text});
      // The cursor stops after the indentation and before the break, that is, on the new line
      // rather than on the old one pushed down.
      targets.push_back({k, int64_t(indent.size()), int64_t(indent.size())});
    } else {
      text.append(ed.newline);
      if (ed.settings.auto_indent)
        text += next_line_indent(ed, line);
      int64_t k = add_change(changes, {l.end, l.end, text});
      targets.push_back({k, int64_t(text.size()), int64_t(text.size())});
    }
  }
  commit(ed, changes, &targets, text::Edit_Kind::Other);
}

namespace {

// One replacement per block of lines (or none, for a block that stays), and where the block's
// selections land on it: at their distance from the block's first line start, plus a shift.
struct Block_Changes {
  Change_List changes;
  // A deque, so that texts already queued keep their address while later blocks add theirs.
  std::deque<std::string> texts;
  std::vector<int64_t> change_of;  // -1: the block stays and its selections follow the edits
  std::vector<int64_t> base;       // the start of the block's first line
  std::vector<int64_t> shift;

  explicit Block_Changes(size_t blocks) : change_of(blocks, -1), base(blocks, 0), shift(blocks, 0) {}
};

// Lets `fill` queue each block's replacement (given the start of its first line and the content
// end of its last), then commits with the blocks' targets.
template <class Fill> void edit_blocks(Editor &ed, Fill fill) {
  std::vector<Line_Block> blocks;
  // Gives the index of the block for each selection, in the order of ed.selections.
  std::vector<int64_t> block_of = line_blocks(ed, blocks);
  Block_Changes bc(blocks.size());
  for (size_t b = 0; b < blocks.size(); b++) {
    bc.base[b] = line_start(ed, blocks[b].first);
    fill(bc, b, blocks[b], bc.base[b], content_end(ed, blocks[b].last));
  }
  std::vector<Target> targets;
  targets.reserve(ed.selections.size());
  for (size_t i = 0; i < ed.selections.size(); i++) {
    const Selection &s = ed.selections[i];
    // Turns an absolute offset into one inside the replacement: with the block at 100, an anchor
    // at 103 and a shift of 6, the target is 9.
    int64_t b = block_of[i], k = bc.change_of[b], d = bc.shift[b] - bc.base[b];
    targets.push_back(k < 0 ? Target{Target::MAP, s.anchor, s.head} : Target{k, s.anchor + d, s.head + d});
  }
  commit(ed, bc.changes, &targets, text::Edit_Kind::Other);
}

}

// Swaps a block with the neighbouring line through one replacement that covers both. A block
// already at the first or last line queues nothing, so its change_of stays -1 and its selections
// are merely mapped.
void move_lines(Editor &ed, bool up) {
  int64_t lines = line_count(ed);
  std::string brk;
  edit_blocks(ed, [&](Block_Changes &bc, size_t b, const Line_Block &bl, int64_t first, int64_t last_end) {
    if (up && bl.first > 0) {
      Line_Span pl = line_span(ed, bl.first - 1);
      std::string &text = bc.texts.emplace_back(read_text(ed, first, last_end));
      // The break between the two lines stays between them, so a last line without a break can
      // move: "a", newline, "b" becomes "b", newline, "a", still with no break at the end. The
      // block opens the replacement, so its shift stays 0.
      text += line_break_after(ed, bl.first - 1, brk);
      text += read_text(ed, pl.start, pl.end);
      bc.change_of[b] = add_change(bc.changes, {pl.start, last_end, text});
    } else if (!up && bl.last + 1 < lines) {
      Line_Span nl = line_span(ed, bl.last + 1);
      std::string &text = bc.texts.emplace_back(read_text(ed, nl.start, nl.end));
      std::string_view between = line_break_after(ed, bl.last, brk);
      text += between;
      text += read_text(ed, first, last_end);
      bc.change_of[b] = add_change(bc.changes, {first, nl.end, text});
      // The block now follows the neighbour's content and the break: a neighbour of 3 bytes and a
      // break of 1 give a shift of 4.
      bc.shift[b] = (nl.end - nl.start) + int64_t(between.size());
    }
  });
}

// Only the copy is inserted and the original is left untouched; the selections land on the copy,
// so `up` decides whether they end in the upper or the lower of the two.
void copy_lines(Editor &ed, bool up) {
  int64_t lines = line_count(ed);
  std::string brk;
  edit_blocks(ed, [&](Block_Changes &bc, size_t b, const Line_Block &bl, int64_t first, int64_t last_end) {
    std::string copy = read_text(ed, first, last_end);
    // The last line has no break to repeat, so the editor's newline is used there.
    std::string separator =
        bl.last + 1 < lines ? std::string(line_break_after(ed, bl.last, brk)) : std::string(ed.newline);
    if (up) {
      std::string &text = bc.texts.emplace_back(copy + separator);
      bc.change_of[b] = add_change(bc.changes, {first, first, text});
    } else {
      std::string &text = bc.texts.emplace_back(separator + copy);
      bc.change_of[b] = add_change(bc.changes, {last_end, last_end, text});
      // The inserted text opens with the separator, which the selections have to skip to reach the
      // copy.
      bc.shift[b] = int64_t(separator.size());
    }
  });
}

void indent_lines(Editor &ed) {
  std::vector<Line_Block> blocks;
  line_blocks(ed, blocks);
  std::string unit = indent_unit(ed.settings);
  Change_List changes;
  for (const Line_Block &bl : blocks) {
    for (int64_t line = bl.first; line <= bl.last; line++) {
      Line_Span l = line_span(ed, line);
      // Empty lines inside a larger block gain no trailing blanks, but a block of one empty line
      // is still indented.
      if (l.start == l.end && bl.first != bl.last)
        continue;
      changes.push_back({l.start, l.start, unit});
    }
  }
  commit(ed, changes, nullptr, text::Edit_Kind::Other);
}

// Removes the end of the indentation, back to the previous tab stop, and keeps the blanks before
// it as they are, mixed or not.
void outdent_lines(Editor &ed) {
  std::vector<Line_Block> blocks;
  line_blocks(ed, blocks);
  int64_t t = ed.settings.tab_size;
  Change_List changes;
  for (const Line_Block &bl : blocks) {
    for (int64_t line = bl.first; line <= bl.last; line++) {
      Line_Span l = line_span(ed, line);
      std::string lead = leading_blanks(ed, l);
      if (lead.empty())
        continue;
      int64_t w = columns_of(lead, t, base::Visual_Column(0)).value;
      // The nearest stop strictly below the width: at tab size 4, width 6 goes to 4, 8 to 4 and 3
      // to 0. The width is at least 1 here because lines without leading blanks were skipped.
      int64_t target = t * ((w - 1) / t);
      int64_t column = 0;
      size_t cut = lead.size();
      for (size_t i = 0; i < lead.size(); i++) {
        int64_t next = lead[i] == '\t' ? column + (t - column % t) : column + 1;
        // Finds the first blank that reaches past the target. For a tab and two spaces at tab size
        // 4, the tab ends at column 4 and is kept, and the cut falls before the first space.
        if ((lead[i] == ' ' && column >= target) || (lead[i] == '\t' && next > target)) {
          cut = i;
          break;
        }
        column = next;
      }
      if (cut < lead.size())
        changes.push_back({l.start + int64_t(cut), l.start + int64_t(lead.size()), ""});
    }
  }
  commit(ed, changes, nullptr, text::Edit_Kind::Other);
}

// Works in two passes: the first records every line and decides whether to add or remove, the
// second queues the changes. A single uncommented line makes all non-blank lines gain a marker,
// even those that have one, so the next toggle takes off just that layer.
void toggle_line_comment(Editor &ed) {
  const std::string &tok = ed.settings.line_comment;
  if (tok.empty()) {
    toggle_block_comment(ed);
    return;
  }
  struct Row {
    Line_Span l;
    int64_t indent;
    bool is_blank;
    bool commented;
    bool space_after;
  };
  std::vector<Line_Block> blocks;
  line_blocks(ed, blocks);
  std::vector<Row> rows;
  // The smallest indentation in bytes among the non-blank lines; -1 until one is seen.
  int64_t m = -1;
  bool all_commented = true, any = false;
  for (const Line_Block &bl : blocks) {
    for (int64_t line = bl.first; line <= bl.last; line++) {
      Line_Span l = line_span(ed, line);
      int64_t indent = int64_t(leading_blanks(ed, l).size());
      Row r{l, indent, l.start + indent == l.end, false, false};
      if (!r.is_blank) {
        int64_t at = l.start + indent;
        // One byte more than the marker is read, to see whether a space follows it.
        std::string head = read_text(ed, at, std::min(l.end, at + int64_t(tok.size()) + 1));
        r.commented = head.compare(0, tok.size(), tok) == 0 && head.size() >= tok.size();
        r.space_after = r.commented && head.size() > tok.size() && head[tok.size()] == ' ';
        all_commented = all_commented && r.commented;
        m = m < 0 ? indent : std::min(m, indent);
        any = true;
      }
      rows.push_back(r);
    }
  }
  Change_List changes;
  std::string marker = tok + " ";
  for (const Row &r : rows) {
    if (any && all_commented) {
      if (r.is_blank)
        continue;
      int64_t at = r.l.start + r.indent;
      // Removes the marker and at most one space, so further spaces after it survive as part of
      // the line.
      changes.push_back({at, at + int64_t(tok.size()) + (r.space_after ? 1 : 0), ""});
    } else if (any) {
      // Markers line up at the shallowest indentation: lines indented by 4 and 8 bytes both get
      // theirs at byte 4. Blank lines are passed over.
      if (!r.is_blank)
        changes.push_back({r.l.start + m, r.l.start + m, marker});
    } else {
      // Reached when every line is blank: the marker then goes at the end of each line's content.
      changes.push_back({r.l.end, r.l.end, marker});
    }
  }
  commit(ed, changes, nullptr, text::Edit_Kind::Other);
}

// Handles each selection by the first case that fits: an empty one gets an empty comment, one that
// includes its markers loses them, one with markers just outside loses those, and the others are
// wrapped. It does nothing unless both markers are set.
void toggle_block_comment(Editor &ed) {
  const std::string &open = ed.settings.block_comment_start, &close = ed.settings.block_comment_end;
  if (open.empty() || close.empty())
    return;
  int64_t lo = int64_t(open.size()), lc = int64_t(close.size()), len = text_length(ed);
  Change_List changes;
  std::vector<Target> targets;
  std::deque<std::string> texts;
  targets.reserve(ed.selections.size());
  // Queues one selection's replacement unless it reaches back into the one queued before it (a
  // neighbour's markers removed from just outside it): then this selection is left as it is.
  auto queue = [&](const Selection &sel, text::Replacement r, int64_t anchor, int64_t head) {
    if (!changes.empty()) {
      const text::Replacement &last = changes.back();
      // Two insertions at the same offset do not overlap by the range test, so they are caught
      // separately.
      bool both_insert = r.start == r.end && last.start == last.end && r.start == last.start;
      if (r.start < last.end || both_insert) {
        targets.push_back({Target::MAP, sel.anchor, sel.head});
        return;
      }
    }
    changes.push_back(r);
    int64_t k = int64_t(changes.size()) - 1;
    // Callers pass the lower and upper end of the result; a backward selection has them swapped so
    // that its direction is kept.
    targets.push_back(sel.backward() ? Target{k, head, anchor} : Target{k, anchor, head});
  };
  for (const Selection &sel : ed.selections) {
    int64_t s = sel.start(), e = sel.end();
    if (s == e) {
      std::string &text = texts.emplace_back(open + "  " + close);
      // Places the cursor between the two spaces: with a two-byte opener that is offset 3.
      queue(sel, {s, s, text}, lo + 1, lo + 1);
      continue;
    }
    std::string inner = read_text(ed, s, e);
    if (int64_t(inner.size()) >= lo + lc && inner.compare(0, open.size(), open) == 0 &&
        inner.compare(inner.size() - close.size(), close.size(), close) == 0) {
      size_t from = open.size(), to = inner.size() - close.size();
      // At most one space goes on each side. Testing from < to again before the second removal
      // keeps a lone space between the markers from being taken twice.
      if (from < to && inner[from] == ' ')
        from++;
      if (from < to && inner[to - 1] == ' ')
        to--;
      std::string &text = texts.emplace_back(inner.substr(from, to - from));
      queue(sel, {s, e, text}, 0, int64_t(text.size()));
      continue;
    }
    // Reads the marker's length plus one byte for a space on each side, clamped to the ends of the
    // text.
    std::string before = read_text(ed, std::max<int64_t>(0, s - lo - 1), s);
    std::string after = read_text(ed, e, std::min(len, e + lc + 1));
    auto ends_with = [](const std::string &a, const std::string &b) {
      return a.size() >= b.size() && a.compare(a.size() - b.size(), b.size(), b) == 0;
    };
    auto starts_with = [](const std::string &a, const std::string &b) {
      return a.compare(0, b.size(), b) == 0 && a.size() >= b.size();
    };
    int64_t cut_before = ends_with(before, open + " ") ? lo + 1 : ends_with(before, open) ? lo : 0;
    int64_t cut_after = starts_with(after, " " + close) ? lc + 1 : starts_with(after, close) ? lc : 0;
    if (cut_before && cut_after) {
      std::string &text = texts.emplace_back(std::move(inner));
      queue(sel, {s - cut_before, e + cut_after, text}, 0, e - s);
      continue;
    }
    std::string &text = texts.emplace_back(open + " " + inner + " " + close);
    queue(sel, {s, e, text}, lo + 1, lo + 1 + (e - s));
  }
  commit(ed, changes, &targets, text::Edit_Kind::Other);
}

// Covers the whole text, not just the selected lines, and keeps each indentation's visual width:
// at tab size 4, a tab and two spaces become six spaces. The editor's own settings are not
// changed; only the local copy has insert_spaces replaced.
void convert_indentation(Editor &ed, bool to_spaces) {
  int64_t t = ed.settings.tab_size, lines = line_count(ed);
  Doc_Settings to = ed.settings;
  to.insert_spaces = to_spaces;
  Change_List changes;
  std::deque<std::string> texts;
  for (int64_t line = 0; line < lines; line++) {
    Line_Span l = line_span(ed, line);
    std::string lead = leading_blanks(ed, l);
    if (lead.empty())
      continue;
    int64_t w = columns_of(lead, t, base::Visual_Column(0)).value;
    std::string wanted = indent_string(to, w);
    if (wanted == lead)
      continue;
    std::string &text = texts.emplace_back(std::move(wanted));
    changes.push_back({l.start, l.start + int64_t(lead.size()), text});
  }
  commit(ed, changes, nullptr, text::Edit_Kind::Other);
}

void trim_trailing_whitespace(Editor &ed) {
  int64_t lines = line_count(ed);
  Change_List changes;
  char piece[64];
  for (int64_t line = 0; line < lines; line++) {
    Line_Span l = line_span(ed, line);
    int64_t run = l.end;
    // Moves `run` back to where the trailing blanks begin, up to 64 bytes at a time. A piece that
    // is all blank leads on to the one before it, so a line of nothing but blanks is emptied. The
    // line break lies beyond l.end and is not touched.
    while (run > l.start) {
      int64_t from = std::max(l.start, run - 64);
      int64_t n = text::read(ed.buffer->root, from, std::span<char>(piece, size_t(run - from)));
      int64_t i = n;
      while (i > 0 && blank(piece[i - 1])) i--;
      run = from + i;
      if (i > 0)
        break;
    }
    if (run < l.end)
      changes.push_back({run, l.end, ""});
  }
  commit(ed, changes, nullptr, text::Edit_Kind::Other);
}

}

namespace editor {

void ensure_final_newline(Editor &ed) {
  int64_t length = text_length(ed);
  if (length == 0)
    return;
  char last = 0;
  text::read(ed.buffer->root, length - 1, {&last, 1});
  if (last == '\n')
    return;
  Change_List changes = {{length, length, ed.newline}};
  // Every selection stays exactly where it was, one at the very end included.
  std::vector<Target> targets;
  targets.reserve(ed.selections.size());
  for (const Selection &s : ed.selections) targets.push_back({Target::AFTER, s.anchor, s.head});
  commit(ed, changes, &targets, text::Edit_Kind::Other);
}

}
