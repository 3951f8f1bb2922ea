/*
 * Runs Visual mode: it keeps selections in `State::visual_selections` with both ends on
 * characters, and turns them into what the editor shows and what operators change. `run_visual`
 * takes one parsed command; motions, objects and scrolls edit the stored selections, then
 * `show_visual` writes them to the editor as half-open ones. Commands that act on text call
 * `visual_ranges` first and `exit_visual` next, because leaving clears the stored selections and
 * the mode that the ranges are made from. `sync_external` goes the other way and takes over the
 * editor's own selections.
 */
#include "vim/visual.h"

#include "base/utf8.h"
#include "editor/columns.h"
#include "editor/selection.h"
#include "vim/buffer.h"
#include "vim/ex.h"
#include "vim/insert.h"
#include "vim/motion.h"
#include "vim/normal.h"
#include "vim/register.h"
#include "vim/textobj.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vim {

namespace {

// Where what follows the character at `pos` starts: the next character, past a line end the
// next line's start (the content end on the last line).
int64_t after_char(const editor::Editor &ed, int64_t pos) {
  int64_t line = vim::line_of(ed, pos), end = editor::content_end(ed, line);
  if (pos < end)
    return next_char(ed, pos);
  // From a line's content end the step covers the whole line break, however many bytes it has, so
  // a selection whose last position is there takes the break in.
  if (line + 1 < nlines(ed))
    return editor::line_start(ed, line + 1);
  return end;
}

int64_t clamp_text(const editor::Editor &ed, int64_t at) { return std::clamp<int64_t>(at, 0, editor::text_length(ed)); }

int64_t col_of(editor::Editor &ed, int64_t at) { return editor::visual_column(ed, clamp_text(ed, at)).value; }

// The characters from `from` up to `to` on one line.
int64_t chars_between(const editor::Editor &ed, int64_t from, int64_t to) {
  int64_t n = 0;
  for (int64_t at = from; at < to; ++n) {
    int64_t next = next_char(ed, at);
    // Without this a `next_char` that does not advance would loop forever.
    if (next <= at)
      break;
    at = next;
  }
  return n;
}

// Tells whether "." repeats the command. Yanks, both the operator and the whole-line form, fall
// through to false because they leave the text as it is.
bool recorded(const Command &cmd) {
  if (cmd.kind == Command_Kind::Visual_Operator)
    return cmd.op != Operator::Yank;
  if (cmd.kind != Command_Kind::Action)
    return false;
  switch (cmd.action) {
  case Action::Join:
  case Action::Join_Raw:
  case Action::Visual_Insert:
  case Action::Visual_Append:
  case Action::Visual_Delete_Lines:
  case Action::Visual_Change_Lines:
  case Action::Visual_Replace:
  case Action::Visual_Put:
  case Action::Visual_Put_Keep: return true;
  default: return false;
  }
}

// The keys that make the extent of the last visual selection again from its start.
Keys selection_keys(Ctx &ctx) {
  State &st = *ctx.state;
  editor::Editor &ed = *ctx.editor;
  Keys keys(st.allocator);
  // A record describes one extent, so with several selections only the last is rebuilt by a
  // replay.
  const editor::Selection &s = st.visual_selections.back();
  int64_t lo = s.start(), hi = s.end();
  int64_t lines = vim::line_of(ed, hi) - vim::line_of(ed, lo);
  switch (st.mode) {
  case Mode::Visual_Block: {
    keys.push_back(control('v'));
    visual_prefix_count(keys, lines, plain('j'));
    // `c.right` lies one past the block. A block over columns 2 to 4 has the edges 2 and 5, and 5
    // - 2 - 1 = 2 gives "2l".
    Block_Cols c = block_cols(ctx, s);
    if (c.right >= GOAL_LINE_END)
      keys.push_back(plain('$'));
    else
      visual_prefix_count(keys, c.right - c.left - 1, plain('l'));
    break;
  }
  case Mode::Visual_Line:
    keys.push_back(plain('V'));
    visual_prefix_count(keys, lines, plain('j'));
    break;
  default:
    keys.push_back(plain('v'));
    // The start character is selected by "v" itself, so three characters need two steps: "v2l".
    if (lines == 0) {
      visual_prefix_count(keys, chars_between(ed, lo, hi), plain('l'));
    } else {
      // Across lines the head's place is counted from its line's start, independent of the start
      // column. A head two lines down with four characters before it gives "v2j04l".
      visual_prefix_count(keys, lines, plain('j'));
      keys.push_back(plain('0'));
      visual_prefix_count(keys, chars_between(ed, editor::line_start(ed, vim::line_of(ed, hi)), hi), plain('l'));
    }
    break;
  }
  return keys;
}

void visual_motion(Ctx &ctx, const Command &cmd) {
  State &st = *ctx.state;
  editor::Editor &ed = *ctx.editor;
  for (editor::Selection &s : st.visual_selections) {
    Motion_Result r = motion(ctx, cmd.motion, s, cmd.count, cmd.character, Operator::None, true);
    // The loop goes on after a failure and still takes `r.pos` as the new head, so a failing
    // motion must return a usable position too.
    if (!r.ok)
      st.failed = true;
    // The jump list gets the place being left, so this has to come before the head is overwritten.
    if (r.jump)
      push_jump(ctx, s.head);
    int64_t at = clamp_text(ed, r.pos);
    editor::Line_Span span = editor::line_span(ed, vim::line_of(ed, at));
    // Only "$" (and a word motion stopping at a line end) leaves the head on a line's end.
    if (at >= span.end && span.end > span.start && r.goal < GOAL_LINE_END && cmd.motion != Motion::Word_Forward &&
        cmd.motion != Motion::Bigword_Forward)
      at = last_char(ed, span.line);
    s.head = at;
    s.goal_column = base::Visual_Column(r.goal);
  }
  // After "$" the block runs to each line's end. `Up` and `Down` keep that, so the block can grow
  // over lines of different length; other motions set a fixed right edge again.
  if (st.mode == Mode::Visual_Block && cmd.motion != Motion::Up && cmd.motion != Motion::Down)
    st.block_to_end = cmd.motion == Motion::Line_End;
  show_visual(ctx);
}

// Sets both fields together. Leaving Visual mode changes `mode` alone, so `visual_mode` still
// tells which Visual mode was used last.
void set_mode(State &st, Mode mode) {
  st.mode = mode;
  st.visual_mode = mode;
}

void visual_object(Ctx &ctx, const Command &cmd) {
  State &st = *ctx.state;
  editor::Editor &ed = *ctx.editor;
  for (editor::Selection &s : st.visual_selections) {
    Object_Result o = text_object(ctx, cmd.object, cmd.inner, s.anchor, s.head, cmd.count, true);
    // A selection without such an object stays as it was, while the others still get theirs.
    if (!o.ok) {
      st.failed = true;
      continue;
    }
    if (o.type == Motion_Type::Linewise) {
      // A linewise object turns a charwise selection into a linewise one. A block keeps its mode
      // and takes the object's two ends as its corners.
      if (st.mode == Mode::Visual)
        set_mode(st, Mode::Visual_Line);
      s.anchor = o.start;
      s.head = st.mode == Mode::Visual_Line ? editor::line_start(ed, vim::line_of(ed, o.end)) : o.end;
    } else {
      if (st.mode == Mode::Visual_Line)
        set_mode(st, Mode::Visual);
      s.anchor = o.start;
      // An exclusive end lies past the last character, but the stored head sits on it: start 5 and
      // end 8 in ASCII text on one line give head 7. An empty object puts both ends on its start.
      if (o.type == Motion_Type::Inclusive)
        s.head = o.end;
      else
        s.head = o.end > o.start ? prev_char_any(ed, o.end) : o.start;
    }
    // The old goal column belonged to the head's former place.
    s.goal_column = editor::NO_GOAL;
  }
  show_visual(ctx);
}

void visual_scroll(Ctx &ctx, const Command &cmd) {
  State &st = *ctx.state;
  editor::Editor &ed = *ctx.editor;
  // The scroll commands move a bare cursor: the heads stand in for the selections meanwhile.
  std::vector<editor::Selection> heads;
  for (const editor::Selection &s : st.visual_selections) heads.push_back({s.head, s.head, s.goal_column});
  set_cursors(ed, heads, int64_t(heads.size()) - 1);
  uint64_t version = ed.version;
  scroll(ctx, cmd.action, cmd.count);
  if (ed.version != version) {
    const editor::Selection &p =
        ed.selections[size_t(std::clamp<int64_t>(ed.primary, 0, int64_t(ed.selections.size()) - 1))];
    // Only the last selection follows the scroll. Its anchor stays, so the selection grows or
    // shrinks with the head.
    st.visual_selections.back().head = p.head;
    st.visual_selections.back().goal_column = p.goal_column;
  }
  // Also needed when nothing moved: it replaces the bare cursors with the real selections.
  show_visual(ctx);
}

void start_visual(Ctx &ctx, Mode target) {
  State &st = *ctx.state;
  // Asking for the mode already active leaves Visual mode, with the cursors on the heads.
  if (st.mode == target) {
    exit_visual(ctx, false);
    return;
  }
  set_mode(st, target);
  // A block is a single rectangle, worked out from the last selection, so the others are dropped.
  if (target == Mode::Visual_Block && st.visual_selections.size() > 1)
    st.visual_selections.erase(st.visual_selections.begin(), st.visual_selections.end() - 1);
  show_visual(ctx);
}

// "o" swaps the ends; "O" in a block moves each corner along its line to the block's other edge.
// The corners land on the characters holding the block's edge columns, so a tab there widens
// the block to all of its columns.
void other_corner(Ctx &ctx) {
  State &st = *ctx.state;
  editor::Editor &ed = *ctx.editor;
  for (editor::Selection &s : st.visual_selections) {
    if (st.mode != Mode::Visual_Block) {
      std::swap(s.anchor, s.head);
      s.goal_column = editor::NO_GOAL;
      continue;
    }
    const int64_t anchor_line = vim::line_of(ed, s.anchor), head_line = vim::line_of(ed, s.head);
    // The last column inside the block; after "$" the head stands at its line's end. The block
    // then stops at that column.
    const bool to_end = st.block_to_end;
    // Cleared before `block_cols` runs, which would otherwise return `GOAL_LINE_END` instead of
    // the right edge of the two corners.
    st.block_to_end = false;
    const Block_Cols c = block_cols(ctx, s);
    const int64_t right =
        to_end ? std::max(c.right - 1, editor::visual_column(ed, editor::content_end(ed, head_line)).value)
               : c.right - 1;
    // Past a line's last character the corner stands at its end, as the head may in vim.
    auto at = [&](int64_t line, int64_t col) { return offset_at_col(ed, line, base::Visual_Column(col), true); };
    const int64_t head = at(head_line, right);
    int64_t goal = right;
    // With the anchor at column 2 and the head on another line at column 5, `right` is 5 and the
    // head is already there, so the anchor goes to 5 and the head to 2. The next "O" finds the
    // head away from column 5 and puts both back.
    if (head != s.head) {
      s.anchor = at(anchor_line, c.left);
      s.head = head;
    } else {
      s.anchor = at(anchor_line, right);
      s.head = at(head_line, c.left);
      goal = c.left;
    }
    s.goal_column = base::Visual_Column(goal);
  }
  show_visual(ctx);
}

void join_visual(Ctx &ctx, bool raw) {
  State &st = *ctx.state;
  editor::Editor &ed = *ctx.editor;
  std::vector<Range> ranges = visual_ranges(ctx);
  exit_visual(ctx, false);
  std::vector<Join_Span> spans;
  int64_t last = nlines(ed) - 1;
  for (const Range &r : as_lines(ctx, ranges)) {
    int64_t second = r.last_line > r.first_line ? r.last_line : r.first_line + 1;
    if (second <= last)
      spans.push_back({r.first_line, second});
  }
  if (spans.empty() || !join_lines(ctx, spans, raw))
    st.failed = true;
}

void lines_op(Ctx &ctx, const Command &cmd) {
  State &st = *ctx.state;
  bool yank = cmd.action == Action::Visual_Yank_Lines;
  bool block = st.mode == Mode::Visual_Block && !yank;
  // Deleting or changing lines from a block takes the text from its left column to each line's
  // end. The flag must be set before `visual_ranges` reads it, and `exit_visual` saves it with the
  // selection.
  if (block)
    st.block_to_end = true;
  std::vector<Range> ranges = visual_ranges(ctx);
  // In the other cases whole lines are taken, even if the selection covers only part of them.
  if (!block)
    ranges = as_lines(ctx, ranges);
  exit_visual(ctx, true);
  if (ranges.empty())
    return;
  if (yank)
    op_yank(ctx, ranges, cmd.register_name, true);
  else if (cmd.action == Action::Visual_Delete_Lines)
    op_delete(ctx, ranges, cmd.register_name);
  else
    op_change(ctx, ranges, cmd.register_name);
}

void replace_visual(Ctx &ctx, const Command &cmd) {
  State &st = *ctx.state;
  editor::Editor &ed = *ctx.editor;
  std::vector<Range> ranges = visual_ranges(ctx);
  exit_visual(ctx, true);
  // Visual mode has been left by now, so a command without a character fails in Normal mode.
  if (cmd.character == 0 || ranges.empty()) {
    st.failed = true;
    return;
  }
  std::string ch;
  base::append_utf8(ch, char32_t(cmd.character));
  std::vector<text::Replacement> batch;
  // A deque does not move its elements when it grows at the end, so a view of an earlier string
  // stays valid. A vector would move short strings together with their characters.
  std::deque<std::string> store;
  std::vector<int64_t> cursors;
  for (const Range &r : ranges) {
    switch (r.kind) {
    case Range_Kind::Charwise:
      visual_replace_add(ed, batch, store, r.start, r.end, ch);
      cursors.push_back(r.start);
      break;
    case Range_Kind::Linewise:
      visual_replace_add(ed, batch, store, editor::line_start(ed, r.first_line), editor::content_end(ed, r.last_line),
                         ch);
      cursors.push_back(editor::line_start(ed, r.first_line));
      break;
    case Range_Kind::Blockwise:
      // Every column of the block takes the character, a tab's as well; what an edge leaves of a
      // tab it cuts through stays as spaces.
      for (int64_t line = r.first_line; line <= r.last_line; ++line) {
        // For "x" with `out_before` 2, `columns` 3 and `out_after` 1 the piece becomes two spaces,
        // "xxx" and one space. A line the block does not reach has an empty cut and is left alone.
        const Block_Cut b = block_cut(ed, r, line);
        if (b.from >= b.to)
          continue;
        std::string out(size_t(b.out_before), ' ');
        for (int64_t k = 0; k < b.columns; ++k) out += ch;
        out.append(size_t(b.out_after), ' ');
        store.push_back(std::move(out));
        batch.push_back({b.from, b.to, store.back()});
      }
      cursors.push_back(block_piece(ed, r, r.first_line).first);
      break;
    }
  }
  commit(ctx, batch, cursors, Cursor_Rule::Clamp);
}

void insert_visual(Ctx &ctx, bool append) {
  State &st = *ctx.state;
  editor::Editor &ed = *ctx.editor;
  Mode mode = st.mode;
  std::vector<Range> ranges = visual_ranges(ctx);
  exit_visual(ctx, false);
  if (ranges.empty())
    return;
  // Only the first range is used: it gives one cursor, or in a block up to one for each line.
  const Range &r = ranges.front();
  std::vector<editor::Selection> cursors;
  std::vector<text::Replacement> pads;
  std::deque<std::string> store;
  std::vector<int64_t> extra;  // how far past its offset each cursor lands: the padding before it
  std::vector<int64_t> at_list;
  if (mode == Mode::Visual) {
    int64_t at;
    if (append) {
      // When the selection ends with a line break, appending goes before the break: with `r.end`
      // 12 and the break at 11 the cursor goes to 11, not to the next line's start.
      at = r.end > r.start && editor::read_text(ed, r.end - 1, r.end) == "\n" ? r.end - 1 : r.end;
    } else {
      int64_t first = vim::line_of(ed, r.start);
      // `r.end` is exclusive, so `r.end - 1` gives the line of the last selected character. If
      // that is another line than the first, typing starts at the first line's start.
      at = first != vim::line_of(ed, std::max(r.start, r.end - 1)) ? editor::line_start(ed, first) : r.start;
    }
    at_list.push_back(at);
    extra.push_back(0);
  } else if (mode == Mode::Visual_Line) {
    at_list.push_back(editor::line_start(ed, append ? r.last_line : r.first_line));
    extra.push_back(0);
  } else {
    for (int64_t line = r.first_line; line <= r.last_line; ++line) {
      // Typing at a column inside a tab splits the tab into spaces and types between them.
      const Tab_Split split =
          r.right_col >= GOAL_LINE_END && append ? Tab_Split{} : tab_split(ed, line, append ? r.right_col : r.left_col);
      // The one-byte tab is replaced by spaces, and `split.before` of them stay to the left of the
      // cursor.
      if (split.found) {
        pads.push_back({split.at, split.at + 1, split.spaces});
        at_list.push_back(split.at);
        extra.push_back(split.before);
        continue;
      }
      if (!append) {
        int64_t at = offset_at_col(ed, line, base::Visual_Column(r.left_col), true);
        // The offset found on a line that ends before the block lies left of the block's column,
        // and such a line gets no text. The first line is exempt, so a block has at least one
        // cursor.
        if (line > r.first_line && col_of(ed, at) < r.left_col)
          continue;  // a short line
        at_list.push_back(at);
        extra.push_back(0);
      } else if (r.right_col >= GOAL_LINE_END) {
        at_list.push_back(editor::content_end(ed, line));
        extra.push_back(0);
      } else {
        int64_t at = offset_at_col(ed, line, base::Visual_Column(r.right_col), true);
        int64_t col = col_of(ed, at);
        // Appending pads short lines up to the right edge: a line ending at column 5 with
        // `right_col` 8 gets 3 spaces, and its cursor goes after them.
        int64_t pad = at == editor::content_end(ed, line) && col < r.right_col ? r.right_col - col : 0;
        if (pad > 0) {
          store.emplace_back(size_t(pad), ' ');
          pads.push_back({at, at, store.back()});
        }
        at_list.push_back(at);
        extra.push_back(pad);
      }
    }
  }
  // The offsets were taken before any padding, and each pad shifts those after it. With 3 spaces
  // put at 5 and 2 at 9, the cursors land at 5 + 3 = 8 and 9 + 3 + 2 = 14.
  text::Offset_Map map = text::offset_map(pads);
  for (size_t i = 0; i < at_list.size(); ++i) {
    int64_t at = map_off(map, at_list[i]) + extra[i];
    cursors.push_back({at, at, editor::NO_GOAL});
  }
  int64_t primary = int64_t(cursors.size()) - 1;
  if (pads.empty())
    set_cursors(ed, cursors, primary);
  else
    editor::replace_ranges(ed, pads, &cursors, primary);
  bool block = mode == Mode::Visual_Block;
  start_insert(ctx, block ? Insert_Kind::Block : Insert_Kind::Plain, 1, false);
  // Holds a byte offset, despite its name. It is looked up after the edit, since splitting a tab
  // on the first line changes which offset stands at the left column.
  if (block)
    st.insert_column = offset_at_col(ed, r.first_line, base::Visual_Column(r.left_col), true);
}

void put_visual(Ctx &ctx, const Command &cmd) {
  State &st = *ctx.state;
  editor::Editor &ed = *ctx.editor;
  // Read before anything is stored: the replaced text goes to the unnamed register below, and a
  // later read of that register would return this text instead of the one to put.
  Got_Register got = reg_get(ctx, cmd.register_name, st.allocator);
  int64_t n = std::max<int64_t>(cmd.count, 1), total = 0;
  if (!got.ok) {
    st.failed = true;
    exit_visual(ctx, true);
    return;
  }
  // Checks the multiplication itself as well as the limit, so a huge count is refused before any
  // memory is reserved for it.
  if (__builtin_mul_overflow(int64_t(got.reg.text.size()), n, &total) || total > PUT_MAX) {
    set_message(ctx, "E1240: Resulting text too long", true);
    exit_visual(ctx, true);
    return;
  }
  std::string text;
  text.reserve(size_t(total));
  for (int64_t i = 0; i < n; ++i) text += got.reg.text;
  bool reg_lines = got.reg.kind == Range_Kind::Linewise;
  std::vector<Range> ranges = visual_ranges(ctx);
  exit_visual(ctx, true);
  if (ranges.empty())
    return;
  std::vector<std::string> collected;
  std::vector<text::Replacement> batch;
  std::deque<std::string> store;
  std::vector<int64_t> offsets;
  int64_t length = editor::text_length(ed);
  for (const Range &r : ranges) {
    collected.push_back(range_text(ed, r));
    int64_t from, to;
    std::string t = text;
    bool break_first = false;  // the cursor goes past a line break put first
    int64_t off = 0;
    if (r.kind == Range_Kind::Linewise) {
      // Text without line semantics still has to end the lines it replaces, or the following line
      // would be pulled up onto it.
      if (!reg_lines)
        t += '\n';
      from = editor::line_start(ed, r.first_line);
      if (r.last_line + 1 < editor::line_count(ed)) {
        to = editor::line_start(ed, r.last_line + 1);
      } else {
        // The last line of a text without a final line break: the break before the lines goes.
        from = r.first_line == 0 ? 0 : editor::content_end(ed, r.first_line - 1);
        to = length;
        if (!t.empty() && t.back() == '\n')
          t.pop_back();
        // In "a\nb\nc", replacing the last line with "x\n" cuts from 3 to 5 and puts "\nx", which
        // leaves "a\nb\nx". When the whole text is replaced there is no break before it to
        // restore.
        if (r.first_line > 0) {
          t.insert(t.begin(), '\n');
          break_first = true;
        }
      }
    } else {
      if (r.kind == Range_Kind::Charwise) {
        from = r.start, to = r.end;
      } else {
        auto piece = block_piece(ed, r, r.first_line);
        from = piece.first, to = piece.second;
      }
      // Whole lines put in place of characters start on a line of their own, so a break goes
      // first.
      if (reg_lines) {
        t.insert(t.begin(), '\n');
        // Text within one line leaves the cursor on its last character: "abc" gives 2. Text with
        // line breaks keeps 0, its start.
        break_first = true;
      } else if (t.find('\n') == std::string::npos && !t.empty()) {
        off = str_prev(t, int64_t(t.size()));
      }
    }
    t = with_line_ending(std::move(t), ed.newline);
    // Uses the editor's own line ending, since with "\r\n" the first text line starts 2 bytes in,
    // not 1.
    if (break_first)
      off = int64_t(ed.newline.size());
    store.push_back(std::move(t));
    batch.push_back({from, to, store.back()});
    offsets.push_back(off);
  }
  // `Visual_Put_Keep` skips this and leaves the registers as they were. The texts in `collected`
  // were copied before the edit.
  if (cmd.action == Action::Visual_Put) {
    std::vector<std::string_view> views(collected.begin(), collected.end());
    reg_store(ctx, 0, views, ranges.front().kind, Store_Mode::Delete);
  }
  text::Offset_Map map = text::offset_map(batch);
  std::vector<editor::Selection> cursors;
  for (size_t i = 0; i < batch.size(); ++i) {
    // `batch[i].start` is an offset in the old text; the map accounts for the replacements made
    // before it, and the offset then moves the cursor inside the new text.
    int64_t at = map_off(map, batch[i].start) + offsets[i];
    cursors.push_back({at, at, editor::NO_GOAL});
  }
  editor::replace_ranges(ed, batch, &cursors, int64_t(cursors.size()) - 1);
  apply_rule(ctx, reg_lines ? Cursor_Rule::First_Nonblank : Cursor_Rule::Clamp);
}

}

bool is_visual(Mode mode) { return mode == Mode::Visual || mode == Mode::Visual_Line || mode == Mode::Visual_Block; }

void enter_visual(Ctx &ctx, Mode mode) {
  State &st = *ctx.state;
  editor::Editor &ed = *ctx.editor;
  set_mode(st, mode);
  st.block_to_end = false;
  st.visual_selections.clear();
  for (const editor::Selection &s : ed.selections) {
    // Both ends start on the same character, and `show_visual` widens that to a selection of one
    // character.
    int64_t at = clamp_normal(ed, s.head);
    st.visual_selections.push_back({at, at, s.goal_column});
  }
  show_visual(ctx);
}

// Writes the stored selections to the editor. It works on copies, so the stored ends stay on
// characters and the widening does not add up over repeated calls.
void show_visual(Ctx &ctx) {
  State &st = *ctx.state;
  editor::Editor &ed = *ctx.editor;
  if (st.visual_selections.empty())
    return;
  std::vector<editor::Selection> out;
  switch (st.mode) {
  case Mode::Visual:
    for (editor::Selection s : st.visual_selections) {
      // The end further back in the text moves past its character, whichever end it is. In ASCII
      // text anchor 4 and head 7 show as 4 to 8; anchor 7 and head 4 show as 8 to 4, so the
      // anchor's character stays covered.
      if (s.head >= s.anchor)
        s.head = after_char(ed, s.head);
      else
        s.anchor = after_char(ed, s.anchor);
      out.push_back(s);
    }
    break;
  case Mode::Visual_Line:
    // Covers the lines with their final break, and the direction of the stored selection decides
    // which end carries the head.
    for (editor::Selection s : st.visual_selections) {
      int64_t first = vim::line_of(ed, s.start()), last = vim::line_of(ed, s.end());
      int64_t from = editor::line_start(ed, first);
      int64_t to = last + 1 < editor::line_count(ed) ? editor::line_start(ed, last + 1) : editor::text_length(ed);
      out.push_back(s.head >= s.anchor ? editor::Selection{from, to, s.goal_column}
                                       : editor::Selection{to, from, s.goal_column});
    }
    break;
  case Mode::Visual_Block: {
    const editor::Selection s = st.visual_selections.back();
    Block_Cols c = block_cols(ctx, s);
    int64_t first = vim::line_of(ed, s.anchor), last = vim::line_of(ed, s.head);
    bool head_left = col_of(ed, s.head) < col_of(ed, s.anchor);
    // Walks from the anchor's line to the head's, up or down, so the head's line comes last and is
    // made the primary cursor below.
    int64_t step = last >= first ? 1 : -1;
    for (int64_t line = first;; line += step) {
      int64_t from = offset_at_col(ed, line, base::Visual_Column(c.left), true);
      // On a line shorter than the block both lookups can end at the same place; the maximum keeps
      // the piece from running backwards.
      int64_t to = c.right >= GOAL_LINE_END
                       ? editor::content_end(ed, line)
                       : std::max(from, offset_at_col(ed, line, base::Visual_Column(c.right), true));
      out.push_back(head_left ? editor::Selection{to, from, editor::NO_GOAL}
                              : editor::Selection{from, to, editor::NO_GOAL});
      if (line == last)
        break;
    }
    break;
  }
  default: return;
  }
  set_cursors(ed, out, int64_t(out.size()) - 1);
}

// The block's columns, left inclusive and right exclusive. The right edge is where the character
// after the wider corner starts, so a tab filling columns 4 to 7 gives 8. A corner on a line's end
// counts as one column wide.
Block_Cols block_cols(Ctx &ctx, const editor::Selection &s) {
  editor::Editor &ed = *ctx.editor;
  auto end_col = [&](int64_t at) {
    at = clamp_text(ed, at);
    return at < editor::content_end(ed, vim::line_of(ed, at)) ? col_of(ed, next_char(ed, at)) : col_of(ed, at) + 1;
  };
  Block_Cols c;
  c.left = std::min(col_of(ed, s.anchor), col_of(ed, s.head));
  c.right = ctx.state->block_to_end ? GOAL_LINE_END : std::max(end_col(s.anchor), end_col(s.head));
  return c;
}

// Undoes the widening of `show_visual` for character selections: 4 to 8 in ASCII text becomes
// anchor 4 and head 7, and 8 to 4 becomes anchor 7 and head 4. Empty selections are taken as they
// are.
void vis_from_selections(Ctx &ctx) {
  State &st = *ctx.state;
  const editor::Editor &ed = *ctx.editor;
  st.visual_selections.clear();
  for (editor::Selection s : ed.selections) {
    if (s.anchor < s.head)
      s.head = prev_char_any(ed, s.head);
    else if (s.head < s.anchor)
      s.anchor = prev_char_any(ed, s.anchor);
    st.visual_selections.push_back(s);
  }
}

// Brings the mode in line with the editor's selections when those are what counts. One non-empty
// selection is enough for Visual mode; Insert, Replace and the prompt modes are left alone.
void sync_external(Ctx &ctx) {
  State &st = *ctx.state;
  editor::Editor &ed = *ctx.editor;
  bool any =
      std::any_of(ed.selections.begin(), ed.selections.end(), [](const editor::Selection &s) { return !s.empty(); });
  if (is_visual(st.mode)) {
    if (any) {
      set_mode(st, Mode::Visual);
      st.block_to_end = false;
      vis_from_selections(ctx);
    } else {
      // Does not go through `exit_visual`, which would move the cursors to the old selection and
      // overwrite the "<" and ">" marks.
      st.mode = Mode::Normal;
      st.visual_selections.clear();
      st.pending.clear();
      clamp_cursors(ed);
    }
  } else if (st.mode == Mode::Normal) {
    if (any) {
      set_mode(st, Mode::Visual);
      st.block_to_end = false;
      vis_from_selections(ctx);
      st.pending.clear();
    } else if (!st.one_command) {
      clamp_cursors(ed);
    }
  }
}

// Ends Visual mode and leaves a cursor at each selection's start or, without `to_start`, at its
// head. Saves what `reselect` needs. Callers that still need ranges must get them first.
void exit_visual(Ctx &ctx, bool to_start) {
  State &st = *ctx.state;
  editor::Editor &ed = *ctx.editor;
  if (st.visual_selections.empty()) {
    st.mode = Mode::Normal;
    return;
  }
  const editor::Selection last = st.visual_selections.back();
  st.last_visual = Last_Visual{st.mode, last, st.block_to_end};
  int64_t lo = last.start(), hi = last.end();
  // Linewise marks span from the first line's start to the last line's last character, wherever
  // the ends stood within their lines.
  if (st.mode == Mode::Visual_Line) {
    lo = editor::line_start(ed, vim::line_of(ed, lo));
    hi = last_char(ed, vim::line_of(ed, hi));
  }
  set_mark(st, '<', lo);
  set_mark(st, '>', hi);
  std::vector<editor::Selection> next;
  next.reserve(st.visual_selections.size());
  for (const editor::Selection &s : st.visual_selections) {
    int64_t at = clamp_normal(ed, to_start ? s.start() : s.head);
    next.push_back({at, at, s.goal_column});
  }
  st.mode = Mode::Normal;
  st.visual_selections.clear();
  set_cursors(ed, next, -1);
}

void reselect(Ctx &ctx) {
  State &st = *ctx.state;
  editor::Editor &ed = *ctx.editor;
  // Normal is the initial value and means that no selection has been saved yet.
  if (st.last_visual.mode == Mode::Normal) {
    st.failed = true;
    return;
  }
  // Copied first, because during Visual mode the current selection takes its place. Repeating the
  // command then switches between the two.
  Last_Visual saved = st.last_visual;
  if (is_visual(st.mode) && !st.visual_selections.empty())
    st.last_visual = Last_Visual{st.mode, st.visual_selections.back(), st.block_to_end};
  st.block_to_end = saved.to_end;
  set_mode(st, saved.mode);
  editor::Selection s = saved.selection;
  // The text may have become shorter since the selection was saved.
  s.anchor = clamp_text(ed, s.anchor);
  s.head = clamp_text(ed, s.head);
  st.visual_selections.assign(1, s);
  show_visual(ctx);
}

void run_visual(Ctx &ctx, const Command &cmd) {
  State &st = *ctx.state;
  editor::Editor &ed = *ctx.editor;
  bool search = cmd.motion == Motion::Search_Forward || cmd.motion == Motion::Search_Backward;
  // A search needs its pattern first. Returning here keeps the pending keys, and the motion runs
  // once `search_accepted` is set.
  if (cmd.kind == Command_Kind::Motion && search && !st.search_accepted) {
    open_prompt(ctx, cmd.motion == Motion::Search_Forward ? '/' : '?', {});
    return;
  }
  // The mark lets `history_merge` below treat all edits made from here on as one command.
  st.command_undo_index = text::history_mark(ed.buffer);
  st.failed = false;
  bool record = recorded(cmd);
  // The record is the keys for the extent followed by the command's own keys: "d" on three
  // characters gives "v2ld". It is built now because running the command clears the selections and
  // `pending` is cleared next.
  if (record && !st.replaying && !st.visual_selections.empty()) {
    st.change_keys = selection_keys(ctx);
    st.change_keys.insert(st.change_keys.end(), st.pending.begin(), st.pending.end());
    st.change_count = 0;
    st.change_no_count = true;
  }
  st.pending.clear();
  switch (cmd.kind) {
  case Command_Kind::Motion: visual_motion(ctx, cmd); break;
  case Command_Kind::Action: visual_action(ctx, cmd); break;
  case Command_Kind::Visual_Operator: {
    std::vector<Range> ranges = visual_ranges(ctx);
    exit_visual(ctx, true);
    if (ranges.empty())
      st.failed = true;
    else
      apply_op(ctx, cmd.op, ranges, cmd.register_name, std::max<int64_t>(cmd.count, 1));
    break;
  }
  case Command_Kind::Visual_Object: visual_object(ctx, cmd); break;
  default: break;
  }
  st.search_accepted = false;
  // The command has started an insert, so the change is not complete: it stays open for the keys
  // still to come, and the history is not merged here.
  if (st.mode == Mode::Insert || st.mode == Mode::Replace) {
    st.change_open = record && !st.replaying;
    return;
  }
  // As in Normal mode, a change that failed is not what "." repeats.
  if (record && !st.replaying && !st.failed) {
    st.last_change_keys = st.change_keys;
    st.last_change_count = st.change_count;
    st.last_change_no_count = st.change_no_count;
    st.change_open = false;
  }
  text::history_merge(ed.buffer, st.command_undo_index);
  if (st.mode == Mode::Normal)
    clamp_cursors(ed);
}

// Turns the stored selections into sorted ranges for the operators. Depends on the current mode
// and returns nothing once the selections are cleared.
std::vector<Range> visual_ranges(Ctx &ctx) {
  State &st = *ctx.state;
  editor::Editor &ed = *ctx.editor;
  std::vector<Range> ranges;
  if (st.visual_selections.empty())
    return ranges;
  switch (st.mode) {
  case Mode::Visual_Line:
    for (const editor::Selection &s : st.visual_selections) {
      Range r;
      r.kind = Range_Kind::Linewise;
      r.first_line = vim::line_of(ed, s.start());
      r.last_line = vim::line_of(ed, s.end());
      r.origin = editor::line_start(ed, r.first_line);
      ranges.push_back(r);
    }
    break;
  case Mode::Visual_Block: {
    const editor::Selection &s = st.visual_selections.back();
    Block_Cols c = block_cols(ctx, s);
    Range r;
    r.kind = Range_Kind::Blockwise;
    r.first_line = vim::line_of(ed, s.start());
    r.last_line = vim::line_of(ed, s.end());
    r.left_col = c.left;
    r.right_col = c.right;
    r.origin = s.start();
    ranges.push_back(r);
    break;
  }
  default:
    for (const editor::Selection &s : st.visual_selections) {
      Range r;
      r.start = clamp_text(ed, s.start());
      // The selection includes its last character, so the exclusive end lies after it: ends 4 and
      // 7 in ASCII text give 4 to 8.
      r.end = after_char(ed, clamp_text(ed, s.end()));
      r.origin = r.start;
      ranges.push_back(r);
    }
    break;
  }
  sort_ranges(ed, ranges);
  return ranges;
}

std::vector<Range> as_lines(Ctx &ctx, std::span<const Range> ranges) {
  const editor::Editor &ed = *ctx.editor;
  std::vector<Range> out;
  for (Range r : ranges) {
    if (r.kind == Range_Kind::Charwise) {
      r.first_line = vim::line_of(ed, r.start);
      // An exclusive end may be the next line's start. With a line from 10 and its break at 15,
      // the range 10 to 16 looks up 15 and stays on that line. The maximum handles an empty range.
      r.last_line = vim::line_of(ed, std::max(r.start, r.end - 1));
    }
    r.kind = Range_Kind::Linewise;
    r.origin = editor::line_start(ed, r.first_line);
    out.push_back(r);
  }
  sort_ranges(ed, out);
  return out;
}

void visual_action(Ctx &ctx, const Command &cmd) {
  switch (cmd.action) {
  case Action::Scroll_Center:
  case Action::Scroll_Top:
  case Action::Scroll_Bottom:
  case Action::Scroll_Line_Down:
  case Action::Scroll_Line_Up:
  case Action::Half_Page_Down:
  case Action::Half_Page_Up:
  case Action::Page_Down:
  case Action::Page_Up: visual_scroll(ctx, cmd); break;
  case Action::Start_Visual: start_visual(ctx, Mode::Visual); break;
  case Action::Start_Visual_Line: start_visual(ctx, Mode::Visual_Line); break;
  case Action::Start_Visual_Block: start_visual(ctx, Mode::Visual_Block); break;
  case Action::Escape: exit_visual(ctx, false); break;
  case Action::Reselect: reselect(ctx); break;
  case Action::Visual_Other_End:
    for (editor::Selection &s : ctx.state->visual_selections) std::swap(s.anchor, s.head);
    show_visual(ctx);
    break;
  case Action::Visual_Other_Corner: other_corner(ctx); break;
  case Action::Ex_Command:
    // Leaving first sets the two marks that the prompt's prefilled range refers to.
    exit_visual(ctx, true);
    open_prompt(ctx, ':', "'<,'>");
    break;
  case Action::Join:
  case Action::Join_Raw: join_visual(ctx, cmd.action == Action::Join_Raw); break;
  case Action::Visual_Delete_Lines:
  case Action::Visual_Change_Lines:
  case Action::Visual_Yank_Lines: lines_op(ctx, cmd); break;
  case Action::Visual_Replace: replace_visual(ctx, cmd); break;
  case Action::Visual_Insert:
  case Action::Visual_Append: insert_visual(ctx, cmd.action == Action::Visual_Append); break;
  case Action::Visual_Put:
  case Action::Visual_Put_Keep: put_visual(ctx, cmd); break;
  default: break;
  }
}

// Appends a key with its count as typed: 3 gives "3l" and 1 just "l". Below 1 nothing is added, as
// a bare key would still move by one.
void visual_prefix_count(Keys &keys, int64_t n, Key key) {
  if (n < 1)
    return;
  if (n > 1)
    for (char c : std::to_string(n)) keys.push_back(plain(char32_t(c)));
  keys.push_back(key);
}

// Queues a replacement that puts `text` in place of each character from `start` to `end` and keeps
// line breaks, so the number of lines stays the same. The new string lives in `store`, which must
// outlast the batch.
void visual_replace_add(const editor::Editor &ed, std::vector<text::Replacement> &replacements,
                        std::deque<std::string> &store, int64_t start, int64_t end, std::string_view text) {
  if (start >= end)
    return;
  std::string old = editor::read_text(ed, start, end), out;
  for (int64_t i = 0, n = int64_t(old.size()); i < n;) {
    if (old[size_t(i)] == '\r' || old[size_t(i)] == '\n') {
      out += old[size_t(i++)];
      continue;
    }
    out += text;
    // Steps over a whole character, so one of several bytes is replaced once: "aé\nb" with "x"
    // becomes "xx\nx".
    i = str_next(old, i);
  }
  store.push_back(std::move(out));
  replacements.push_back({start, end, store.back()});
}

}
