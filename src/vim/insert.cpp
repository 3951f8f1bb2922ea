/*
 * Runs one insert from start to end. start_insert resets the per-insert fields of State,
 * insert_key edits at the cursors and appends each accepted key to insert_keys, and finish_insert
 * replays those keys for the count, stores the marks and last_insert, merges the undo steps and
 * returns to Normal mode. change_keys grows beside insert_keys, but only while change_open is set
 * and no replay runs. insert_texts is a stack of what Replace mode overwrote: type_rune pushes one
 * entry per character and replace_backspace pops it.
 */
#include "vim/insert.h"

#include "base/utf8.h"
#include "editor/columns.h"
#include "editor/deletion.h"
#include "editor/indent.h"
#include "editor/line_commands.h"
#include "editor/motions.h"
#include "editor/selection.h"
#include "editor/typing.h"
#include "vim/buffer.h"
#include "vim/ops.h"
#include "vim/register.h"

#include <algorithm>

namespace vim {

namespace {

// The swap hands the old storage to `none`, which frees it on return, where clear() would keep the
// capacity. `none` is built on st.allocator because pmr vectors may only be swapped when their
// allocators are equal.
void free_insert_texts(State &st) {
  std::pmr::vector<std::pmr::string> none(st.allocator);
  st.insert_texts.swap(none);
}

// A key typed while the command that started the insert is being recorded for ".".
void record(State &st, Key key) {
  // Replayed keys come from a list that is already kept. Recording them again would make
  // change_keys grow by one more pass for each repetition.
  if (st.change_open && !st.replaying)
    st.change_keys.push_back(key);
}

// The register a key names after Ctrl-R: a character itself, Enter a line break, Tab a tab.
uint32_t register_of(Key key) {
  if (is_plain(key))
    return uint32_t(key.rune);
  if (key == special(Special::CR))
    return '\n';
  if (key == special(Special::Tab))
    return '\t';
  // 0 stands for no register; insert_register does nothing for it.
  return 0;
}

void insert_register(Ctx &ctx, uint32_t name) {
  editor::Editor &ed = *ctx.editor;
  if (name == 0)
    return;
  Got_Register got = reg_get(ctx, name);
  if (!got.ok || got.reg.text.empty())
    return;
  // The conversion comes before the arithmetic below, which counts the bytes that really go into
  // the text.
  std::string text = with_line_ending(std::string(got.reg.text), ed.newline);
  std::vector<text::Replacement> batch;
  for (const editor::Selection &s : ed.selections) batch.push_back({s.start(), s.end(), text});
  // `next` is built from the sorted batch, so the new cursors are in text order too and the last
  // of them becomes the primary one.
  std::sort(batch.begin(), batch.end(),
            [](const text::Replacement &a, const text::Replacement &b) { return a.start < b.start; });
  text::Offset_Map map = text::offset_map(batch);
  std::vector<editor::Selection> next;
  for (const text::Replacement &r : batch) {
    // The mapped start plus the text's length is the place just after the inserted copy. With "ab"
    // put at 3 and 10, the starts map to 3 and 12 and the cursors land on 5 and 14.
    int64_t at = map_off(map, r.start) + int64_t(text.size());
    next.push_back({at, at, editor::NO_GOAL});
  }
  editor::replace_ranges(ed, batch, &next, int64_t(next.size()) - 1);
}

// The text one pass of the insert's keys types, as "." keeps it.
std::string typed_text(Ctx &ctx, std::span<const Key> keys) {
  std::string out;
  for (size_t i = 0; i < keys.size(); ++i) {
    Key k = keys[i];
    // Ctrl-R and the key after it are one unit, so the index moves past the register's name. The
    // register is read now, not as it was when the key was typed. A Ctrl-R that ends the list adds
    // nothing.
    if (k == control('r') && i + 1 < keys.size()) {
      Got_Register got = reg_get(ctx, register_of(keys[++i]));
      if (got.ok)
        out += got.reg.text;
    } else if (is_plain(k)) {
      base::append_utf8(out, char32_t(k.rune));
    } else if (k == special(Special::CR) || k == control('j')) {
      out += '\n';
    } else if (k == special(Special::Tab)) {
      // Backspace takes back text typed in this pass only; on an empty `out` it is ignored, as it
      // then removed something older than the insert.
      out += '\t';
    } else if (k == special(Special::BS) && !out.empty()) {
      // Continuation bytes are passed over to the lead byte, so a two-byte character goes as a
      // whole.
      size_t at = out.size() - 1;
      while (at > 0 && base::is_utf8_continuation(static_cast<unsigned char>(out[at]))) --at;
      out.resize(at);
    }
  }
  return out;
}

// One character back within the line, never past its start.
int64_t step_back(const editor::Editor &ed, int64_t offset) {
  // prev_char stays at the start of the offset's line.
  return prev_char(ed, std::clamp<int64_t>(offset, 0, editor::text_length(ed)));
}

}

void start_insert(Ctx &ctx, Insert_Kind kind, int64_t count, bool replace) {
  State &st = *ctx.state;
  st.mode = replace ? Mode::Replace : Mode::Insert;
  st.insert_kind = kind;
  st.insert_count = std::max<int64_t>(count, 1);
  // The merge in finish_insert starts at the command's own undo index, so edits the command made
  // before the insert belong to the same undo step.
  st.insert_undo_index = st.command_undo_index;
  // -1 means no column was set; finish_insert then takes a Block insert's final cursor from the
  // first selection.
  st.insert_column = -1;
  st.insert_flag = false;
  // Only the first selection's head is kept. It bounds Ctrl-U in delete_before and becomes the "."
  // mark.
  st.insert_start = ctx.editor->selections.empty() ? 0 : ctx.editor->selections.front().head;
  st.insert_keys.clear();
  free_insert_texts(st);
}

// Keys that edit fall through to the end, where they are recorded and kept. Branches that return
// early do their own bookkeeping, and an unknown key leaves no trace.
bool insert_key(Ctx &ctx, Key key) {
  State &st = *ctx.state;
  editor::Editor &ed = *ctx.editor;
  // Ctrl-R was the key before, so this one names a register whatever it is, even Esc. The test
  // must therefore come first.
  if (st.insert_flag) {
    st.insert_flag = false;
    record(st, key);
    st.insert_keys.push_back(key);
    insert_register(ctx, register_of(key));
    return true;
  }
  if (key == special(Special::Esc) || key == control('c')) {
    // Recorded before finish_insert, which copies change_keys and closes the recording. Esc stays
    // out of insert_keys, or a repetition would end the insert halfway.
    record(st, key);
    finish_insert(ctx, true);
    return true;
  }
  bool replace = st.mode == Mode::Replace;
  if (is_plain(key)) {
    type_rune(ctx, char32_t(key.rune));
  } else if (key == special(Special::CR) || key == control('j')) {
    editor::newline(ed);
  } else if (key == special(Special::BS)) {
    if (replace)
      replace_backspace(ctx);
    else
      editor::delete_each(ed, editor::backspace);
  } else if (key == special(Special::Del)) {
    editor::delete_each(ed, editor::delete_forward);
  } else if (key == special(Special::Tab)) {
    if (replace)
      type_rune(ctx, '\t');
    else
      editor::tab(ed);
  } else if (key == control('w') || key == control('u')) {
    delete_before(ctx, key == control('w'));
  } else if (key == control('t')) {
    editor::indent_lines(ed);
  } else if (key == control('d')) {
    editor::outdent_lines(ed);
  } else if (key == control('r')) {
    // The Ctrl-R itself is still kept below, so that typed_text and a replay see it together with
    // its register key.
    st.insert_flag = true;
  } else if (key == control('o')) {
    record(st, key);
    finish_insert(ctx, false);
    st.one_command = true;
    return true;
  } else {
    static constexpr struct {
      Special key;
      editor::Motion motion;
    } MOVES[] = {{Special::Up, editor::Motion::Up},           {Special::Down, editor::Motion::Down},
                 {Special::Left, editor::Motion::Left},       {Special::Right, editor::Motion::Right},
                 {Special::Home, editor::Motion::Line_Start}, {Special::End, editor::Motion::Line_End}};
    for (const auto &m : MOVES)
      if (key == special(m.key)) {
        editor::move(ed, m.motion, false, editor::Viewport{});
        // The movement key is not kept: restart_insert empties insert_keys, and the keys typed
        // from here on form a new insert.
        restart_insert(ctx);
        return true;
      }
    return false;
  }
  record(st, key);
  st.insert_keys.push_back(key);
  return true;
}

void type_rune(Ctx &ctx, char32_t c) {
  editor::Editor &ed = *ctx.editor;
  std::string typed = base::utf8_of(c);
  if (ctx.state->mode != Mode::Replace) {
    editor::type_text(ed, typed);
    return;
  }
  std::vector<text::Replacement> batch;
  std::string overwritten;
  for (size_t i = 0; i < ed.selections.size(); ++i) {
    int64_t head = ed.selections[i].head, end = editor::content_end(ed, vim::line_of(ed, head));
    // At the line's end nothing is overwritten and the character is inserted, so Replace mode
    // never eats a line break.
    int64_t to = head < end ? next_char(ed, head) : head;
    // One entry holds a piece per cursor, parted by NULs. With one cursor on "a" and one at a
    // line's end it is "a", NUL and nothing, which replace_backspace splits into "a" and an empty
    // piece.
    if (i > 0)
      overwritten += '\0';
    overwritten += editor::read_text(ed, head, to);
    batch.push_back({head, to, typed});
  }
  text::Offset_Map map = text::offset_map(batch);
  std::vector<editor::Selection> next;
  for (const text::Replacement &r : batch) {
    int64_t at = map_off(map, r.start) + int64_t(typed.size());
    next.push_back({at, at, editor::NO_GOAL});
  }
  // Leaves before the push, since an entry without an edit would make a later Backspace restore
  // text that was not overwritten.
  if (ed.read_only)
    return;
  editor::replace_ranges(ed, batch, &next, ed.primary);
  ctx.state->insert_texts.emplace_back(overwritten);
}

void replace_backspace(Ctx &ctx) {
  State &st = *ctx.state;
  editor::Editor &ed = *ctx.editor;
  // Nothing typed is left to undo: the cursors only step back and the text stays.
  if (st.insert_texts.empty()) {
    std::vector<editor::Selection> next;
    for (const editor::Selection &s : ed.selections) {
      int64_t at = step_back(ed, s.head);
      next.push_back({at, at, editor::NO_GOAL});
    }
    set_cursors(ed, next, -1);
    return;
  }
  // The pieces are views into `top`, so it is moved out of the stack and has to live until the
  // edit is made.
  std::pmr::string top = std::move(st.insert_texts.back());
  st.insert_texts.pop_back();
  std::vector<std::string_view> pieces;
  for (size_t from = 0;;) {
    size_t nul = top.find('\0', from);
    pieces.emplace_back(std::string_view(top).substr(from, nul == std::string::npos ? std::string::npos : nul - from));
    if (nul == std::string::npos)
      break;
    from = nul + 1;
  }
  if (pieces.size() != ed.selections.size())
    return;  // cursors came or went since: the entry no longer fits
  std::vector<text::Replacement> batch;
  for (size_t i = 0; i < pieces.size(); ++i) {
    int64_t head = ed.selections[i].head;
    // The typed character before the cursor gives way to the piece; an empty piece just deletes
    // it.
    batch.push_back({step_back(ed, head), head, pieces[i]});
  }
  text::Offset_Map map = text::offset_map(batch);
  std::vector<editor::Selection> next;
  for (const text::Replacement &r : batch) {
    int64_t at = map_off(map, r.start);
    next.push_back({at, at, editor::NO_GOAL});
  }
  editor::replace_ranges(ed, batch, &next, ed.primary);
}

void delete_before(Ctx &ctx, bool word) {
  State &st = *ctx.state;
  editor::Editor &ed = *ctx.editor;
  struct Deletion {
    int64_t from, to;
  };
  std::vector<Deletion> dels;
  bool any = false;
  // The end of the range before. Ranges of one batch must not overlap: Ctrl-U with cursors at 5
  // and 9 of the first line gives 0 to 5, and the second start is raised from 0 to 5.
  int64_t done = 0;
  for (const editor::Selection &s : ed.selections) {
    int64_t head = s.head, line = vim::line_of(ed, head), start = editor::line_start(ed, line), from = head;
    if (head == start) {
      // At a line's start both keys delete the line break before it, however many bytes it has.
      if (line > 0)
        from = editor::content_end(ed, line - 1);
    } else if (word) {
      from = head;
      while (from > start && (char_at(ed, prev_char(ed, from)) == ' ' || char_at(ed, prev_char(ed, from)) == '\t'))
        from = prev_char(ed, from);
      if (from == start) {
        from = start;
      } else {
        // After the blanks one run of a single class goes: Ctrl-W after "a.b  " removes "b  " and
        // stops at the full stop.
        Word_Class cls = char_cls(char_at(ed, prev_char(ed, from)), false);
        while (from > start && char_cls(char_at(ed, prev_char(ed, from)), false) == cls) from = prev_char(ed, from);
      }
    } else {
      int64_t nonblank = first_nonblank(ed, line);
      // The first Ctrl-U removes what was typed on this line. The cursor then stands on
      // insert_start, so the next one goes back to the first non-blank and a third to the line's
      // start.
      if (st.insert_start > start && st.insert_start < head && vim::line_of(ed, st.insert_start) == line)
        from = st.insert_start;
      else
        from = nonblank < head ? nonblank : start;
    }
    from = std::max(from, done);
    any = any || from < head;
    dels.push_back({from, head});
    done = std::max(done, head);
  }
  if (!any)
    return;
  std::vector<text::Replacement> batch;
  std::vector<int64_t> starts;
  for (const Deletion &d : dels) {
    if (d.from >= d.to)
      continue;  // nothing deleted here: the cursor goes
    batch.push_back({d.from, d.to, {}});
    starts.push_back(d.from);
  }
  text::Offset_Map map = text::offset_map(batch);
  std::vector<editor::Selection> next;
  for (int64_t s : starts) {
    int64_t at = map_off(map, s);
    next.push_back({at, at, editor::NO_GOAL});
  }
  editor::replace_ranges(ed, batch, &next, int64_t(next.size()) - 1);
}

void restart_insert(Ctx &ctx) {
  State &st = *ctx.state;
  text::Buffer *b = ctx.editor->buffer;
  // The merge must precede the new mark: it closes the typing so far as one step, and later merges
  // begin at the mark.
  text::history_merge(b, st.insert_undo_index);
  int64_t mark = text::history_mark(b);  // the next typing does not coalesce with what came before
  st.insert_undo_index = st.command_undo_index = mark;
  st.insert_keys.clear();
  // A count does not outlive a cursor motion: the text typed after it is entered once.
  st.insert_count = 1;
  st.insert_kind = Insert_Kind::Plain;
  st.insert_start = ctx.editor->selections.empty() ? 0 : ctx.editor->selections.front().head;
  free_insert_texts(st);
  if (st.change_open && !st.replaying) {
    // Dot repeat now replays a plain "i" and the keys typed after the motion, not the command that
    // began the insert.
    st.change_keys.assign(1, plain('i'));
    st.change_count = 0;
    st.change_no_count = false;
  }
}

void finish_insert(Ctx &ctx, bool leave) {
  State &st = *ctx.state;
  editor::Editor &ed = *ctx.editor;
  if (leave && st.insert_count > 1) {
    // The repetitions are bounded: by the text they would type and by the keys they replay.
    Keys keys(st.insert_keys, st.allocator);
    // The loop below walks `keys`, a copy, because insert_key appends to insert_keys. For the
    // bound, 10 bytes at 2 cursors with a count of 5 give 20 times 4, 80 bytes still to come.
    int64_t once = int64_t(typed_text(ctx, keys).size()) * int64_t(std::max<size_t>(ed.selections.size(), 1));
    int64_t reps = st.insert_count - 1, text_total = 0, key_total = 0;
    // The products are tested for overflow first, so a huge count cannot wrap round to a small
    // total.
    if (__builtin_mul_overflow(once, reps, &text_total) || text_total > INSERT_MAX ||
        __builtin_mul_overflow(int64_t(keys.size()), reps, &key_total) || key_total > INSERT_KEYS_MAX) {
      set_message(ctx, "E1240: Resulting text too long", true);
    } else {
      // The old value is put back afterwards, as this insert may itself be part of a replay.
      bool replaying = st.replaying;
      st.replaying = true;
      for (int64_t i = 0; i < reps; ++i) {
        // A count on an open-line command gives each repetition a line of its own.
        if (st.insert_kind == Insert_Kind::Open_Below || st.insert_kind == Insert_Kind::Open_Above)
          editor::insert_line(ed, false);
        for (Key k : keys) insert_key(ctx, k);
      }
      st.replaying = replaying;
    }
    // Back to a single pass, so that last_insert holds the text once.
    st.insert_keys.assign(keys.begin(), keys.end());
  }
  ctx.shared->last_insert = typed_text(ctx, st.insert_keys);
  set_mark(st, '.', st.insert_start);
  if (!ed.selections.empty())
    set_mark(st, '^',
             ed.selections[size_t(std::clamp<int64_t>(ed.primary, 0, int64_t(ed.selections.size()) - 1))].head);
  if (leave) {
    std::vector<editor::Selection> next;
    if (st.insert_kind == Insert_Kind::Block) {
      // A Block insert ends with one cursor, whatever number it typed at.
      int64_t at = st.insert_column >= 0 ? std::min(st.insert_column, editor::text_length(ed))
                                         : step_back(ed, ed.selections.front().head);
      next.push_back({at, at, editor::NO_GOAL});
    } else {
      for (const editor::Selection &s : ed.selections) {
        int64_t at = step_back(ed, s.head);
        next.push_back({at, at, editor::NO_GOAL});
      }
    }
    set_cursors(ed, next, -1);
  }
  text::history_merge(ed.buffer, st.insert_undo_index);
  st.mode = Mode::Normal;
  free_insert_texts(st);
  // A replay must not replace the change it is repeating.
  if (st.change_open && !st.replaying) {
    st.last_change_keys = st.change_keys;
    st.last_change_count = st.change_count;
    st.last_change_no_count = st.change_no_count;
    st.change_open = false;
  }
  if (leave)
    clamp_cursors(ed);
}

void insert_made_elsewhere(State &st, int64_t before, int64_t after, std::string_view text) {
  if (st.mode != Mode::Insert)
    return;
  auto add = [&](Key key) {
    record(st, key);
    st.insert_keys.push_back(key);
  };
  for (int64_t i = 0; i < before; ++i) add(special(Special::BS));
  for (int64_t i = 0; i < after; ++i) add(special(Special::Del));
  for (size_t i = 0; i < text.size();) {
    const base::Utf8_Char c = base::decode_utf8(text, i);
    add(c.c == '\n' ? special(Special::CR) : plain(c.c));
    // At least one byte is passed, so the loop ends even on a decoded length of 0.
    i += size_t(std::max(c.len, 1));
  }
}

}
