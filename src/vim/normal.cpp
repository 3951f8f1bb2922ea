/*
 * Turns keys into Vim commands and runs them on the editor's selections. `dispatch` takes a key
 * and goes by the mode: prompts and Insert mode consume it directly, while Normal and Visual modes
 * gather keys in `pending` until they parse as a command. `run_normal` wraps a Normal command with
 * the undo mark, the record for "." and the return to Insert mode after a one-command excursion.
 * Operators gather their ranges in `exec_op` before `apply_op` touches the text. "." and "@" feed
 * keys back through `dispatch`, so `failed`, `replaying` and `macro_depth` are shared by a replay
 * and the commands it runs.
 */
#include "vim/normal.h"

#include "base/utf8.h"
#include "editor/columns.h"
#include "editor/line_commands.h"
#include "editor/selection.h"
#include "vim/buffer.h"
#include "vim/ex.h"
#include "vim/find.h"
#include "vim/insert.h"
#include "vim/motion.h"
#include "vim/register.h"
#include "vim/textobj.h"
#include "vim/visual.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vim {

namespace {

bool is_escape(Key k) { return k == special(Special::Esc) || k == control('c'); }

// Needs at least one selection: with none, the clamp's upper bound would be -1. An out-of-range
// `primary` falls back to the nearest valid index.
editor::Selection primary_selection(const editor::Editor &ed) {
  return ed.selections[size_t(std::clamp<int64_t>(ed.primary, 0, int64_t(ed.selections.size()) - 1))];
}

// Expects the closing "q" in `macro_keys`, because `dispatch` records a typed key before it looks
// at what the key does.
void stop_recording(Ctx &ctx) {
  State &st = *ctx.state;
  if (!st.macro_keys.empty())
    st.macro_keys.pop_back();  // the "q" that stops it
  std::string text = keys_to_string(st.macro_keys);
  int64_t slot = register_slot(st.recording);
  // A name without a slot drops the recorded keys, but the recording still ends below.
  if (slot >= 0) {
    // An uppercase name appends: with "dw" in the register, recording "x" into its capital leaves
    // "dwx". The old text is copied before `register_set` replaces it.
    if (st.recording >= 'A' && st.recording <= 'Z')
      text = std::string(ctx.shared->registers[size_t(slot)].text) + text;
    register_set(*ctx.shared, size_t(slot), text, Range_Kind::Charwise);
  }
  st.recording = 0;
  st.macro_keys.clear();
}

// Parses `pending` again and runs it when complete.
void parse_pending(Ctx &ctx, bool visual) {
  State &st = *ctx.state;
  Command cmd;
  // The keys are parsed from the first one again with each new key, so no parser state is kept
  // between keys. On `Needs_More` they stay in `pending` for the next call.
  Parse_Status s = parse(st.pending, visual, cmd);
  if (s == Needs_More)
    return;
  if (s == Invalid) {
    // A lone key without meaning is passed back as unhandled. In a longer sequence the earlier
    // keys were already taken, so the whole sequence is reported as unmapped text instead.
    if (st.pending.size() == 1)
      st.out.handled = false;
    else
      set_unmapped(st);
    st.pending.clear();
    return;
  }
  if (visual)
    run_visual(ctx, cmd);
  else
    run_normal(ctx, cmd);
}

// Handles one key of the ":", "/" or "?" prompt. Until Enter or a cancel, it changes just the
// prompt's own state; the command that opened a search keeps waiting in `pending`.
void edit_prompt(Ctx &ctx, Key key) {
  State &st = *ctx.state;
  // Editing keys and the final Enter are kept too: `run_normal` appends these keys to a change
  // such as "d/foo", so that "." can type the prompt again.
  st.prompt_keys.push_back(key);
  auto &history = st.prompt_char == ':' ? ctx.shared->command_history : ctx.shared->search_history;
  // The key after Ctrl-R names a register. The flag is cleared first, so a key that names none
  // simply ends the request.
  if (st.insert_register) {
    st.insert_register = false;
    if (is_plain(key)) {
      Got_Register got = reg_get(ctx, uint32_t(key.rune));
      if (got.ok) {
        // Trailing newlines are dropped, so a linewise register adds its text without a line break
        // at the end.
        std::string_view text = got.reg.text;
        while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        st.prompt_text += text;
      }
    }
    return;
  }
  // Cancels the prompt. Clearing `pending` also drops an operator that was waiting for the search,
  // so after "d/" and Esc nothing is deleted.
  auto close = [&] {
    st.pending.clear();
    st.mode = st.prompt_return_mode;
    if (st.mode == Mode::Normal)
      clamp_cursors(*ctx.editor);
  };
  if (is_escape(key)) {
    close();
  } else if (key == special(Special::CR)) {
    std::string line(st.prompt_text);
    // The mode is restored before anything runs: the search branch reads it to choose the Visual
    // or Normal parser, and a mode set by the command itself must not be overwritten afterwards.
    st.mode = st.prompt_return_mode;
    if (st.prompt_char == ':') {
      st.pending.clear();
      run_ex(ctx, line);
    } else {
      st.search_text = line;
      // The search keys left in `pending`, such as "d/", are parsed a second time. This flag takes
      // `run_normal` past the branch that would open the prompt again, on to running the motion
      // with `search_text`.
      st.search_accepted = true;
      if (!st.pending.empty())
        parse_pending(ctx, is_visual(st.mode));
      else
        st.pending.clear();
      // Reset here as well, since the parse may end without reaching `run_normal`; a flag left set
      // would make the next "/" run without asking for text.
      st.search_accepted = false;
    }
  } else if (key == special(Special::BS)) {
    if (st.prompt_text.empty())
      close();
    else
      st.prompt_text.resize(size_t(str_prev(st.prompt_text, int64_t(st.prompt_text.size()))));
  } else if (key == control('u')) {
    st.prompt_text.clear();
  } else if (key == control('w')) {
    // Removes trailing spaces first, then the word before them: "s/a foo  " becomes "s/a ". Just
    // the space character separates words here.
    size_t end = st.prompt_text.size();
    while (end > 0 && st.prompt_text[end - 1] == ' ') --end;
    while (end > 0 && st.prompt_text[end - 1] != ' ') --end;
    st.prompt_text.resize(end);
  } else if (key == control('r')) {
    st.insert_register = true;
  } else if (key == special(Special::Up) || key == special(Special::Down)) {
    // `history_index` ranges from 0 to n, where n stands for the empty line after the last entry.
    // With three entries, Up from 3 shows entry 2, and Down from 2 goes to 3 and empties the
    // prompt. At either end the key changes nothing.
    int64_t n = int64_t(history.size());
    bool up = key == special(Special::Up);
    if (up ? st.history_index <= 0 : st.history_index >= n)
      return;
    st.history_index += up ? -1 : 1;
    st.prompt_text.clear();
    if (st.history_index < n)
      st.prompt_text = history[size_t(st.history_index)];
  } else if (is_plain(key)) {
    std::string c;
    base::append_utf8(c, char32_t(key.rune));
    st.prompt_text += c;
  } else if (key == special(Special::Tab)) {
    st.prompt_text += '\t';
  }
}

// Tells whether "." may repeat the command. Operators count unless they yank, and actions count
// when listed here; motions, undo, scrolling and macro playback leave the last change as it was. A
// new action that changes text has to be added to the list to be repeatable.
bool recorded(const Command &cmd) {
  if (cmd.kind == Command_Kind::Operator_Motion || cmd.kind == Command_Kind::Operator_Object ||
      cmd.kind == Command_Kind::Operator_Line)
    return cmd.op != Operator::Yank;
  if (cmd.kind != Command_Kind::Action)
    return false;
  switch (cmd.action) {
  case Action::Insert:
  case Action::Append:
  case Action::Insert_Line_Start:
  case Action::Append_Line_End:
  case Action::Insert_Column_One:
  case Action::Insert_At_Last:
  case Action::Open_Below:
  case Action::Open_Above:
  case Action::Replace_Mode:
  case Action::Delete_Char:
  case Action::Delete_Char_Back:
  case Action::Delete_To_End:
  case Action::Change_To_End:
  case Action::Substitute_Char:
  case Action::Substitute_Line:
  case Action::Replace_Char:
  case Action::Join:
  case Action::Join_Raw:
  case Action::Put_After:
  case Action::Put_Before:
  case Action::Put_After_Move:
  case Action::Put_Before_Move:
  case Action::Tilde:
  case Action::Increment:
  case Action::Decrement:
  case Action::Repeat_Substitute: return true;
  default: return false;
  }
}

// Sets `numbered` on the ranges of `exec_op`. In Vim, a delete over one of these motions goes to
// register 1 even when it stays within a line.
bool numbered_motion(Motion m) {
  switch (m) {
  case Motion::Match_Pair:
  case Motion::Paragraph_Forward:
  case Motion::Paragraph_Back:
  case Motion::Sentence_Forward:
  case Motion::Sentence_Back:
  case Motion::Search_Next:
  case Motion::Search_Prev:
  case Motion::Mark_Exact:
  case Motion::Search_Forward:
  case Motion::Search_Backward: return true;
  default: return false;
  }
}

// This and the next two have the form `move_cursors` expects, so that an insert command can place
// the cursors before Insert mode starts.
int64_t content_end_of(const editor::Editor &ed, int64_t head) {
  return editor::content_end(ed, vim::line_of(ed, head));
}
int64_t first_nonblank_of(const editor::Editor &ed, int64_t head) { return first_nonblank(ed, vim::line_of(ed, head)); }
int64_t line_start_of(const editor::Editor &ed, int64_t head) { return editor::line_start(ed, vim::line_of(ed, head)); }

// Runs a bare motion for each selection and leaves a cursor without extent at each result. `one`
// is true for a single command run from Insert mode.
void run_motion(Ctx &ctx, const Command &cmd, bool one) {
  editor::Editor &ed = *ctx.editor;
  std::vector<editor::Selection> next;
  next.reserve(ed.selections.size());
  // The loop works on a copy, so whatever `motion` does through `ctx` cannot disturb the
  // iteration, and `sels[i].head` stays the place before the move.
  std::vector<editor::Selection> sels(ed.selections.begin(), ed.selections.end());
  for (size_t i = 0; i < sels.size(); ++i) {
    Motion_Result r = motion(ctx, cmd.motion, sels[i], cmd.count, cmd.character, Operator::None, false);
    // A failure is noted but `r.pos` is still used, so one stuck cursor does not hold back the
    // others.
    if (!r.ok)
      ctx.state->failed = true;
    // One entry per command goes on the jump list, the primary cursor's old place, however many
    // cursors move.
    if (r.jump && int64_t(i) == ed.primary)
      push_jump(ctx, sels[i].head);
    // On the way back to Insert mode the cursor may stay at any offset up to the text's end; in
    // plain Normal mode `clamp_normal` restricts it.
    int64_t at = one ? std::clamp<int64_t>(r.pos, 0, editor::text_length(ed)) : clamp_normal(ed, r.pos);
    next.push_back({at, at, base::Visual_Column(r.goal)});
  }
  int64_t primary = std::min(ed.primary, int64_t(next.size()) - 1);
  // `set_selections` is skipped when neither the cursors nor their goal columns nor the primary
  // index changed.
  if (primary != ed.primary || !std::equal(next.begin(), next.end(), ed.selections.begin(), ed.selections.end()))
    editor::set_selections(ed, next, std::max<int64_t>(primary, 0));
}

void undo_redo(Ctx &ctx, bool redo, int64_t count) {
  editor::Editor &ed = *ctx.editor;
  // Taken before the first step, because history may bring back a different number of selections
  // and `after_history` needs the old one.
  int64_t before = int64_t(ed.selections.size());
  bool any = false;
  for (int64_t i = 0; i < count; ++i) {
    // Steps already made stay: with three changes to undo, "5u" undoes the three, shows the
    // message and still settles the cursors.
    if (!(redo ? editor::redo(ed) : editor::undo(ed))) {
      set_message(ctx, redo ? "Already at newest change" : "Already at oldest change", true);
      break;
    }
    any = true;
  }
  if (any)
    after_history(ctx, before);
}

void join(Ctx &ctx, const Command &cmd, bool raw) {
  editor::Editor &ed = *ctx.editor;
  // The count is a number of lines and n the number of lines added to the first: no count, 1 and 2
  // give n = 1, and 3 gives n = 2.
  int64_t last = nlines(ed) - 1, n = std::max<int64_t>(cmd.count, 2) - 1;
  std::vector<Join_Span> spans;
  int64_t done = -1;
  for (const editor::Selection &s : ed.selections) {
    int64_t line = vim::line_of(ed, s.head);
    if (line >= last || line <= done)
      continue;
    spans.push_back({line, std::min(line + n, last)});
    done = spans.back().last;
  }
  if (spans.empty() || !join_lines(ctx, spans, raw))
    ctx.state->failed = true;
}

void resume_insert(Ctx &ctx) {
  State &st = *ctx.state;
  // `run_normal` has already merged the edits of the single command, so the insertion that follows
  // gets a mark of its own.
  st.command_undo_index = text::history_mark(ctx.editor->buffer);
  start_insert(ctx, Insert_Kind::Plain, 1, false);
}

// Runs the commands that are neither a bare motion nor a typed operator. Failure is reported
// through `st.failed`, which stops a replay and keeps the change out of ".".
void run_action(Ctx &ctx, const Command &cmd) {
  State &st = *ctx.state;
  editor::Editor &ed = *ctx.editor;
  // For actions where no count means one. Those that tell "none" from 1, such as scrolling and
  // ".", are given `cmd.count` itself.
  int64_t count1 = std::max<int64_t>(cmd.count, 1);
  auto insert = [&](Insert_Kind kind, bool replace) { start_insert(ctx, kind, count1, replace); };
  auto fail_unless = [&](bool ok) {
    if (!ok)
      st.failed = true;
  };
  switch (cmd.action) {
  case Action::Insert: insert(Insert_Kind::Plain, false); break;
  case Action::Append:
    move_cursors(ctx, next_char);
    insert(Insert_Kind::Plain, false);
    break;
  case Action::Insert_Line_Start:
    move_cursors(ctx, first_nonblank_of);
    insert(Insert_Kind::Plain, false);
    break;
  case Action::Append_Line_End:
    move_cursors(ctx, content_end_of);
    insert(Insert_Kind::Plain, false);
    break;
  case Action::Insert_Column_One:
    move_cursors(ctx, line_start_of);
    insert(Insert_Kind::Plain, false);
    break;
  case Action::Insert_At_Last: {
    Got_Mark m = get_mark(st, '^');
    if (m.ok) {
      // The mark may lie past the end if the text has shrunk. Without a mark the insertion starts
      // at the present cursors.
      int64_t at = std::min(m.offset, editor::text_length(ed));
      std::vector<editor::Selection> one = {{at, at, editor::NO_GOAL}};
      set_cursors(ed, one, 0);
    }
    insert(Insert_Kind::Plain, false);
    break;
  }
  case Action::Open_Below:
  case Action::Open_Above: {
    bool above = cmd.action == Action::Open_Above;
    // The new line exists before Insert mode starts; the kind passed on tells `start_insert` that
    // the insertion belongs to an opened line.
    editor::insert_line(ed, above);
    insert(above ? Insert_Kind::Open_Above : Insert_Kind::Open_Below, false);
    break;
  }
  case Action::Replace_Mode: insert(Insert_Kind::Plain, true); break;
  // Like the cases below, a short form of an operator with a motion: "x" is "dl", "X" is "dh" and
  // "D" is "d$". Count and register carry over with `cmd`.
  case Action::Delete_Char: as_op(ctx, cmd, Operator::Delete, Motion::Right, false); break;
  case Action::Delete_Char_Back: as_op(ctx, cmd, Operator::Delete, Motion::Left, false); break;
  case Action::Delete_To_End: as_op(ctx, cmd, Operator::Delete, Motion::Line_End, false); break;
  case Action::Change_To_End:
  case Action::Substitute_Char:
    as_op(ctx, cmd, Operator::Change, cmd.action == Action::Change_To_End ? Motion::Line_End : Motion::Right, false);
    // On an empty line there may be nothing to delete, and `exec_op` then reports failure without
    // entering Insert mode. These commands must still let the user type, so the failure is cleared
    // and the insertion started here.
    if (st.mode != Mode::Insert) {
      st.failed = false;
      start_insert(ctx, Insert_Kind::Plain, 1, false);
    }
    break;
  case Action::Substitute_Line: as_op(ctx, cmd, Operator::Change, Motion::None, true); break;
  case Action::Yank_Line: as_op(ctx, cmd, Operator::Yank, Motion::None, true); break;
  case Action::Replace_Char: fail_unless(replace_chars(ctx, cmd.character, count1)); break;
  case Action::Join:
  case Action::Join_Raw: join(ctx, cmd, cmd.action == Action::Join_Raw); break;
  case Action::Put_After: put(ctx, cmd.register_name, true, false, count1); break;
  case Action::Put_Before: put(ctx, cmd.register_name, false, false, count1); break;
  case Action::Put_After_Move: put(ctx, cmd.register_name, true, true, count1); break;
  case Action::Put_Before_Move: put(ctx, cmd.register_name, false, true, count1); break;
  case Action::Repeat_Last: repeat_dot(ctx, cmd.count); break;
  case Action::Undo: undo_redo(ctx, false, count1); break;
  case Action::Redo: undo_redo(ctx, true, count1); break;
  case Action::Tilde: fail_unless(tilde(ctx, count1)); break;
  case Action::Record_Macro: {
    uint32_t c = cmd.character;
    if (c == '"' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      // From the next typed key on, `dispatch` records. The keys of this command came before
      // `recording` was set, so they are not part of the macro.
      st.recording = c;
      st.macro_keys.clear();
    } else {
      st.failed = true;
    }
    break;
  }
  case Action::Play_Macro: play_macro(ctx, cmd.character, count1); break;
  case Action::Set_Mark: fail_unless(set_mark(st, cmd.character, primary_selection(ed).head)); break;
  case Action::Increment: fail_unless(increment(ctx, count1)); break;
  case Action::Decrement: fail_unless(increment(ctx, -count1)); break;
  case Action::Scroll_Center:
  case Action::Scroll_Top:
  case Action::Scroll_Bottom:
  case Action::Scroll_Top_First:
  case Action::Scroll_Center_First:
  case Action::Scroll_Bottom_First:
  case Action::Scroll_Line_Down:
  case Action::Scroll_Line_Up:
  case Action::Half_Page_Down:
  case Action::Half_Page_Up:
  case Action::Page_Down:
  case Action::Page_Up: scroll(ctx, cmd.action, cmd.count); break;
  case Action::Ex_Command:
    // A count becomes a range from the current line: "3:" opens the prompt with ".,.+2". A count
    // of 1 or none gives an empty prompt.
    open_prompt(ctx, ':', cmd.count >= 2 ? ".,.+" + std::to_string(cmd.count - 1) : std::string());
    break;
  case Action::Write_Quit:
    // Quitting is left to the caller, which finds the request in `st.out`. Starting from an empty
    // request keeps fields of an earlier one from leaking in.
    st.out.request = Ex_Request{};
    st.out.request.name = "x";
    st.out.request.text = "x";
    st.out.request_kind = 1;
    break;
  case Action::Quit_Discard:
    st.out.request = Ex_Request{};
    st.out.request.name = "q";
    st.out.request.bang = true;
    st.out.request.text = "q!";
    st.out.request_kind = 1;
    break;
  case Action::Jump_Older:
  case Action::Jump_Newer: jump(ctx, cmd.action == Action::Jump_Older, count1); break;
  case Action::Repeat_Substitute: repeat_substitute(ctx); break;
  case Action::Start_Visual:
    enter_visual(ctx, Mode::Visual);
    if (cmd.count >= 2) {
      // "3v" selects three characters.
      for (editor::Selection &s : st.visual_selections)
        s.head = motion(ctx, Motion::Right, s, cmd.count - 1, 0, Operator::None, false).pos;
      // The heads were changed in `visual_selections` directly, so they have to be shown again.
      show_visual(ctx);
    }
    break;
  case Action::Start_Visual_Line: enter_visual(ctx, Mode::Visual_Line); break;
  case Action::Start_Visual_Block: enter_visual(ctx, Mode::Visual_Block); break;
  case Action::Reselect: reselect(ctx); break;
  // The Visual-only actions belong to the Visual dispatcher.
  default: break;
  }
}

// Feeds keys through `dispatch` one level deeper; false when the replay stopped (a key failed, or
// the key budget or depth ran out).
bool feed(Ctx &ctx, std::span<const Key> keys, bool stop_on_failure) {
  State &st = *ctx.state;
  for (Key k : keys) {
    // The counter also runs on through nested replays, so macros that call each other share one
    // budget.
    if (++st.replay_keys > REPLAY_KEYS_MAX) {
      set_message(ctx, "E1240: Resulting text too long", true);
      st.pending.clear();
      return false;
    }
    // Cleared before each key, so that the test below sees the failure of this key and not an
    // older one.
    if (stop_on_failure)
      st.failed = false;
    dispatch(ctx, k);
    if (stop_on_failure && st.failed) {
      // Half a command left from a stopped replay would otherwise combine with the next typed key.
      st.pending.clear();
      return false;
    }
  }
  return true;
}

// Runs a replay one level deeper: the key budget is counted from the outermost one.
template <class F> void replay(Ctx &ctx, F &&f) {
  // Callers check `too_deep` first, as nothing here limits the depth. While the depth is above 0,
  // `dispatch` does not record keys, so a macro being recorded holds the "@a" that was typed and
  // not the keys it played.
  State &st = *ctx.state;
  if (st.macro_depth == 0)
    st.replay_keys = 0;
  ++st.macro_depth;
  f();
  --st.macro_depth;
}

}

// Stops a macro that plays itself, unless the key budget runs out first. It reports the error
// itself, so callers just return.
bool too_deep(Ctx &ctx) {
  if (ctx.state->macro_depth < MACRO_DEPTH_MAX)
    return false;
  set_message(ctx, "E132: Function call depth is higher than 'maxfuncdepth'", true);
  return true;
}

// Has to run before `pending` is cleared, since the text is made from it.
void set_unmapped(State &state) {
  state.unmapped_text = keys_to_string(state.pending);
  state.out.unmapped = std::string(state.unmapped_text);
}

void dispatch(Ctx &ctx, Key key) {
  State &st = *ctx.state;
  // Done before the mode is looked at, so that text typed in Insert mode and in prompts is part of
  // the macro.
  if (st.recording && st.macro_depth == 0)
    st.macro_keys.push_back(key);
  switch (st.mode) {
  case Mode::Visual:
  case Mode::Visual_Line:
  case Mode::Visual_Block:
    // With half a command typed, Esc drops it and stays in Visual mode. With nothing pending it is
    // parsed like any other key.
    if (!st.pending.empty() && is_escape(key)) {
      st.pending.clear();
      return;
    }
    st.pending.push_back(key);
    parse_pending(ctx, true);
    return;
  case Mode::Insert:
  case Mode::Replace:
    if (!insert_key(ctx, key))
      st.out.handled = false;
    return;
  case Mode::Command_Line:
  case Mode::Search: edit_prompt(ctx, key); return;
  case Mode::Normal:
    if (!st.pending.empty() && is_escape(key)) {
      st.pending.clear();
      return;
    }
    // A "q" ends the recording when it starts a command; in "fq" or "rq" it is the argument. The
    // test comes before the push, or the key would be parsed as the start of another recording.
    if (st.pending.empty() && st.recording && key == plain('q')) {
      stop_recording(ctx);
      return;
    }
    st.pending.push_back(key);
    parse_pending(ctx, false);
    return;
  }
}

void run_normal(Ctx &ctx, const Command &cmd) {
  State &st = *ctx.state;
  editor::Editor &ed = *ctx.editor;
  bool search = cmd.motion == Motion::Search_Forward || cmd.motion == Motion::Search_Backward;
  // A search without its text opens the prompt and leaves `pending` as it is. Enter makes
  // `edit_prompt` parse the same keys again, this time with `search_accepted` set.
  if (search && !st.search_accepted &&
      (cmd.kind == Command_Kind::Motion || cmd.kind == Command_Kind::Operator_Motion)) {
    open_prompt(ctx, cmd.motion == Motion::Search_Forward ? '/' : '?', {});
    return;
  }
  st.command_undo_index = text::history_mark(ed.buffer);
  st.failed = false;
  bool record = recorded(cmd);
  if (record && !st.replaying) {
    // Count digits are left out so that "." can put another count in front: "3dw" is kept as the
    // keys "dw" with a count of 3. For "d/foo" the prompt's keys follow, with the Enter that ends
    // them.
    st.change_keys.clear();
    for (size_t i = 0; i < st.pending.size(); ++i)
      if (i >= cmd.count_keys.size() || !cmd.count_keys[i])
        st.change_keys.push_back(st.pending[i]);
    if (st.search_accepted)
      st.change_keys.insert(st.change_keys.end(), st.prompt_keys.begin(), st.prompt_keys.end());
    st.change_count = cmd.count;
    st.change_no_count = false;
  }
  // Cleared before the command runs, because "." and "@" feed keys through `dispatch`, which would
  // append them to the keys of this command.
  st.pending.clear();
  bool one = st.one_command;
  switch (cmd.kind) {
  case Command_Kind::Operator_Motion:
  case Command_Kind::Operator_Object:
  case Command_Kind::Operator_Line: exec_op(ctx, cmd); break;
  case Command_Kind::Motion: run_motion(ctx, cmd, one); break;
  case Command_Kind::Action: run_action(ctx, cmd); break;
  default: break;
  }
  st.search_accepted = false;
  // The command opened a prompt and has not finished; the steps below are for completed commands.
  if (st.mode == Mode::Command_Line || st.mode == Mode::Search)
    return;
  if (st.mode == Mode::Insert || st.mode == Mode::Replace) {
    // The change goes on until Insert mode ends. `change_open` marks it as unfinished, and
    // `last_change_keys` is not replaced here.
    st.change_open = record && !st.replaying;
    return;
  }
  // A change that failed (an operator without a range, "x" on an empty line, "r" past the line's
  // end) is not what "." repeats: it keeps the change before. Ctrl-A and Ctrl-X stay, as in vim.
  bool cancelled = st.failed && !(cmd.kind == Command_Kind::Action &&
                                  (cmd.action == Action::Increment || cmd.action == Action::Decrement));
  if (record && !st.replaying && !cancelled) {
    st.last_change_keys = st.change_keys;
    st.last_change_count = st.change_count;
    st.last_change_no_count = st.change_no_count;
    st.change_open = false;
  }
  // Makes all edits since the mark one undo step. Undo and redo are left out: they move through
  // the history themselves, so there are no new edits to merge.
  if (!(cmd.kind == Command_Kind::Action && (cmd.action == Action::Undo || cmd.action == Action::Redo)))
    text::history_merge(ed.buffer, st.command_undo_index);
  if (!one) {
    if (st.mode == Mode::Normal)
      clamp_cursors(ed);
    return;
  }
  // The single command entered a Visual mode, so Insert mode is not resumed and the flag is
  // dropped.
  if (st.mode != Mode::Normal) {
    st.one_command = false;
    return;
  }
  // After a motion to the line's end, the cursors go behind the last character, so that the
  // resumed insertion appends there. The primary cursor's goal column decides for all of them.
  if (primary_selection(ed).goal_column.value >= GOAL_LINE_END)
    move_cursors(ctx, content_end_of);
  st.one_command = false;
  resume_insert(ctx);
}

// Turns an operator command into one range per selection. The ranges are all found before any text
// changes, since their offsets refer to the unedited text. A selection whose motion or object
// fails is passed over; the command fails when no range is left.
void exec_op(Ctx &ctx, const Command &cmd) {
  editor::Editor &ed = *ctx.editor;
  std::vector<Range> ranges;
  std::vector<editor::Selection> sels(ed.selections.begin(), ed.selections.end());
  for (const editor::Selection &s : sels) {
    int64_t head = s.head;
    switch (cmd.kind) {
    case Command_Kind::Operator_Motion: {
      Motion_Result r = motion(ctx, cmd.motion, s, cmd.count, cmd.character, cmd.op, false);
      if (!r.ok)
        break;
      Range range = to_range(ed, head, r.pos, r.type, cmd.op);
      range.numbered = numbered_motion(cmd.motion);
      ranges.push_back(range);
      break;
    }
    case Command_Kind::Operator_Line: {
      // Doubled operators such as "dd" use this fixed motion, whatever `cmd.motion` says; that is
      // why `as_op` can be given `Motion::None` for whole lines.
      Motion_Result r = motion(ctx, Motion::Line_Down_Start, s, cmd.count, 0, cmd.op, false);
      if (!r.ok)
        break;
      Range range;
      range.kind = Range_Kind::Linewise;
      range.first_line = vim::line_of(ed, std::min(head, r.pos));
      range.last_line = vim::line_of(ed, std::max(head, r.pos));
      range.origin = std::min(head, r.pos);
      ranges.push_back(range);
      break;
    }
    case Command_Kind::Operator_Object: {
      Object_Result o = text_object(ctx, cmd.object, cmd.inner, head, head, cmd.count, false);
      if (o.ok)
        ranges.push_back(to_range(ed, o.start, o.end, o.type, cmd.op));
      break;
    }
    default: break;
    }
  }
  if (ranges.empty()) {
    ctx.state->failed = true;
    return;
  }
  // The code behind `apply_op` relies on this order: reindenting, for one, skips lines up to the
  // end of the range before.
  sort_ranges(ed, ranges);
  apply_op(ctx, cmd.op, ranges, cmd.register_name, 1);
}

// Works on a copy of the command, which keeps the count and register the user typed.
void as_op(Ctx &ctx, const Command &cmd, Operator op, Motion m, bool linewise) {
  Command c = cmd;
  c.op = op;
  c.motion = m;
  c.kind = linewise ? Command_Kind::Operator_Line : Command_Kind::Operator_Motion;
  exec_op(ctx, c);
}

// Applies the operator to sorted ranges. `amount` matters for the shifts alone. The other
// operators return from the switch; reindenting is done in the code after it.
void apply_op(Ctx &ctx, Operator op, std::span<const Range> ranges, uint32_t reg, int64_t amount) {
  editor::Editor &ed = *ctx.editor;
  switch (op) {
  case Operator::Delete: op_delete(ctx, ranges, reg); return;
  case Operator::Change: op_change(ctx, ranges, reg); return;
  case Operator::Yank: op_yank(ctx, ranges, reg, true); return;
  case Operator::Shift_Right:
  case Operator::Shift_Left: op_shift(ctx, ranges, op == Operator::Shift_Left, amount); return;
  case Operator::Format:
  case Operator::Format_Keep: op_format(ctx, ranges, op == Operator::Format_Keep); return;
  case Operator::Lowercase:
  case Operator::Uppercase:
  case Operator::Toggle_Case:
  case Operator::Rot13: op_case(ctx, ranges, op); return;
  case Operator::Reindent: break;
  default: return;
  }
  // "=": the indentation the editor's provider (the syntax engine) wants, else the width carried
  // down from the lines above.
  int64_t tab = std::max<int64_t>(ed.settings.tab_size, 1);
  // `texts[i]` belongs to `batch[i]`. They are joined after the loops, because a growing vector
  // moves its strings and a view taken earlier could be left dangling.
  std::vector<std::string> texts;
  std::vector<text::Replacement> batch;
  std::vector<int64_t> cursors;
  int64_t done = -1;
  for (const Range &r : ranges) {
    int64_t first = r.first_line, last = r.last_line;
    if (r.kind == Range_Kind::Charwise) {
      first = vim::line_of(ed, r.start);
      // `end` is exclusive, so a range from 10 to 20 does not touch a line that starts at 20. The
      // maximum keeps an empty range on the line of its start.
      last = vim::line_of(ed, std::max(r.start, r.end - 1));
    }
    cursors.push_back(editor::line_start(ed, first));
    // Starts from the indentation of the nearest line above that is not blank; -1 means there is
    // none.
    int64_t carried = -1;
    for (int64_t above = first - 1; above >= 0; --above) {
      editor::Line_Text lt = editor::line_text(ed, above);
      size_t lead = lt.text.find_first_not_of(" \t");
      if (lead != std::string::npos) {
        carried = indent_width(std::string_view(lt.text).substr(0, lead), tab);
        break;
      }
    }
    // A line shared with the range before was handled there; taking it again would put two
    // replacements of the same text in the batch.
    for (int64_t line = std::max(first, done + 1); line <= last; ++line) {
      editor::Line_Text lt = editor::line_text(ed, line);
      size_t lead = lt.text.find_first_not_of(" \t");
      if (lead == std::string::npos)
        continue;  // blank lines stay
      std::string_view old = std::string_view(lt.text).substr(0, lead);
      editor::Indent_Answer answer =
          ed.indent_for_line ? ed.indent_for_line(ed.indent_data, line) : editor::Indent_Answer{};
      // The order is the provider's answer, the carried width, then the line's own. Without a
      // provider, and with 4 columns above, lines indented by 8 and 0 both become 4, because the
      // width chosen for one line is carried to the next.
      int64_t width = answer.ok ? answer.columns : carried;
      if (width < 0)
        width = indent_width(old, tab);
      carried = width;
      std::string indent = indent_string(ed, width);
      // Compares the characters and not the width, so tabs and spaces of equal width are still
      // rewritten to the form `indent_string` gives.
      if (indent != old) {
        texts.push_back(std::move(indent));
        batch.push_back({lt.start, lt.start + int64_t(old.size()), {}});
      }
    }
    done = std::max(done, last);
  }
  for (size_t i = 0; i < batch.size(); ++i) batch[i].text = texts[i];
  set_change_marks(ctx, ranges);
  commit(ctx, batch, cursors, Cursor_Rule::First_Nonblank);
}

// Puts each head through `position` and leaves a bare cursor there. The goal column is dropped, so
// a later vertical move starts from the new column.
void move_cursors(Ctx &ctx, Position_Proc position) {
  editor::Editor &ed = *ctx.editor;
  std::vector<editor::Selection> next;
  next.reserve(ed.selections.size());
  for (const editor::Selection &s : ed.selections) {
    int64_t at = position(ed, s.head);
    next.push_back({at, at, editor::NO_GOAL});
  }
  set_cursors(ed, next, -1);
}

void after_history(Ctx &ctx, int64_t cursors_before) {
  editor::Editor &ed = *ctx.editor;
  if (ed.selections.empty())
    return;
  // Where one cursor was active before, one remains, even if history restored several selections;
  // otherwise all restored ones stay, each reduced to its start.
  size_t keep = cursors_before == 1 ? 1 : ed.selections.size();
  std::vector<editor::Selection> next;
  for (size_t i = 0; i < keep; ++i) {
    int64_t at = clamp_normal(ed, ed.selections[i].start());
    next.push_back({at, at, editor::NO_GOAL});
  }
  set_cursors(ed, next, int64_t(next.size()) - 1);
}

// Walks the jump list one entry per count. If the list ends early the command fails, but the
// cursor stays where the steps already made have put it.
void jump(Ctx &ctx, bool older, int64_t count) {
  State &st = *ctx.state;
  editor::Editor &ed = *ctx.editor;
  for (int64_t i = 0; i < count; ++i) {
    int64_t n = int64_t(st.jumps.size());
    if (older) {
      // An index past the end means the walk starts now. The current place is pushed first so that
      // a newer jump can come back to it; n is read again because the push may change the list's
      // size. The index then names the last entry, and the decrement below goes to the one before.
      if (st.jump_index >= n) {
        push_jump(ctx, primary_selection(ed).head);
        n = int64_t(st.jumps.size());
        st.jump_index = n - 1;
      }
      if (st.jump_index <= 0) {
        st.failed = true;
        return;
      }
      --st.jump_index;
    } else {
      if (st.jump_index + 1 >= n) {
        st.failed = true;
        return;
      }
      ++st.jump_index;
    }
    // Stored offsets may lie beyond a text that has since shrunk, so they are limited to its
    // length first.
    int64_t at = clamp_normal(ed, std::min(st.jumps[size_t(st.jump_index)], editor::text_length(ed)));
    std::vector<editor::Selection> one = {{at, at, editor::NO_GOAL}};
    set_cursors(ed, one, 0);
  }
}

void scroll(Ctx &ctx, Action action, int64_t count) {
  State &st = *ctx.state;
  editor::Editor &ed = *ctx.editor;
  int64_t last = nlines(ed) - 1, count1 = std::max<int64_t>(count, 1);
  int64_t top = std::clamp<int64_t>(ctx.host ? ctx.host->top_line : 0, 0, last);
  int64_t rows = ctx.host && ctx.host->visible_rows > 0 ? ctx.host->visible_rows : 20;
  editor::Selection primary = primary_selection(ed);
  int64_t line = vim::line_of(ed, primary.head);
  // One bare cursor on the line, at its first non-blank or at the primary cursor's column.
  auto move_to = [&](int64_t target, bool nonblank) {
    target = std::clamp<int64_t>(target, 0, last);
    int64_t at;
    if (nonblank) {
      at = first_nonblank(ed, target);
    } else {
      // A negative goal means none is set, and the cursor's own display column serves. The stored
      // goal is kept in the new selection, so passing a short line does not lose the column.
      int64_t goal = primary.goal_column.value;
      if (goal < 0)
        goal = editor::visual_column(ed, primary.head).value;
      at = col_target(ed, target, goal, false);
    }
    at = clamp_normal(ed, at);
    std::vector<editor::Selection> one = {{at, at, nonblank ? editor::NO_GOAL : primary.goal_column}};
    set_cursors(ed, one, 0);
  };
  // The view itself is moved by the caller: 2, 3 and 4 in `out.scroll` ask for the line at the
  // top, centre or bottom, and 1 asks for a move by `scroll_lines`.
  auto place = [&](uint8_t where, bool nonblank) {
    if (nonblank)
      move_to(line, true);
    st.out.scroll = where;
  };
  auto by = [&](int64_t lines) {
    st.out.scroll = 1;
    st.out.scroll_lines = lines;
  };
  switch (action) {
  case Action::Scroll_Center: place(3, false); break;
  case Action::Scroll_Top: place(2, false); break;
  case Action::Scroll_Bottom: place(4, false); break;
  case Action::Scroll_Top_First: place(2, true); break;
  case Action::Scroll_Center_First: place(3, true); break;
  case Action::Scroll_Bottom_First: place(4, true); break;
  case Action::Scroll_Line_Down:
    by(count1);
    if (line < top + count1)
      move_to(std::min(top + count1, last), false);
    break;
  case Action::Scroll_Line_Up: {
    by(-count1);
    // The cursor moves only when it would leave the view: past the view's last row, which may lie
    // below the text's last line.
    int64_t view_bottom = std::max<int64_t>(top - count1, 0) + rows - 1;
    if (line > view_bottom && top > 0)
      move_to(view_bottom, false);
    break;
  }
  case Action::Half_Page_Down:
  case Action::Half_Page_Up:
  case Action::Page_Down:
  case Action::Page_Up: {
    bool down = action == Action::Half_Page_Down || action == Action::Page_Down;
    bool half = action == Action::Half_Page_Down || action == Action::Half_Page_Up;
    // For half pages a count is the number of lines; for full pages it multiplies the page, which
    // is two rows short so that some lines stay in view. With 20 rows and no count this gives 10
    // and 18.
    int64_t amount =
        half ? (count > 0 ? count : std::max<int64_t>(1, rows / 2)) : count1 * std::max<int64_t>(rows - 2, 1);
    // At the text's edge the command fails without scrolling, which also ends a macro that pages
    // through the text.
    if (down ? line >= last : line <= 0) {
      st.failed = true;
      break;
    }
    by(down ? amount : -amount);
    move_to(down ? line + amount : line - amount, true);
    break;
  }
  default: break;
  }
}

void repeat_dot(Ctx &ctx, int64_t count) {
  State &st = *ctx.state;
  if (st.last_change_keys.empty()) {
    st.failed = true;
    return;
  }
  if (too_deep(ctx))
    return;
  Keys keys(st.allocator);
  int64_t n = 0;
  // A count typed before "." replaces the stored one and is remembered: after "3dw", "5." runs
  // "5dw", and a plain "." then runs "5dw" again. With `last_change_no_count` set the typed count
  // is ignored.
  if (!st.last_change_no_count && count > 0) {
    st.last_change_count = count;
    n = count;
  } else if (st.last_change_count >= 1) {
    n = st.last_change_count;
  }
  if (n > 0)
    for (char c : std::to_string(n)) keys.push_back(plain(char32_t(c)));
  keys.insert(keys.end(), st.last_change_keys.begin(), st.last_change_keys.end());
  // The old value is put back at the end because "." may run inside another replay. While it is
  // set, `run_normal` does not record the replayed keys as a new change.
  bool replaying = st.replaying;
  st.replaying = true;
  replay(ctx, [&] {
    // A key that fails ends the replay: the typed text of a change that could not be made must
    // not run as commands.
    bool done = feed(ctx, keys, true);
    // A Visual mode stays open only where a key of the replay failed; closing it keeps the failure.
    if (st.mode == Mode::Insert || st.mode == Mode::Replace || is_visual(st.mode))
      dispatch(ctx, special(Special::Esc));
    if (!done)
      st.failed = true;
  });
  st.replaying = replaying;
}

// Plays a register's text as keys, or the last command line for ":". The register is remembered
// before the depth check, so "@@" can repeat it even when this play is refused.
void play_macro(Ctx &ctx, uint32_t reg, int64_t count) {
  State &st = *ctx.state;
  Shared &sh = *ctx.shared;
  int64_t count1 = std::max<int64_t>(count, 1);
  if (reg == '@') {
    if (sh.last_macro == 0) {
      set_message(ctx, "E748: No previously used register", true);
      return;
    }
    reg = sh.last_macro;
  }
  if (reg == ':') {
    if (sh.last_command.empty()) {
      set_message(ctx, "E30: No previous command line", true);
      return;
    }
    sh.last_macro = ':';
    if (too_deep(ctx))
      return;
    // Copied because `run_ex` may change `last_command` while the loop still needs the line.
    std::string line(sh.last_command);
    replay(ctx, [&] {
      for (int64_t i = 0; i < count1 && !st.failed; ++i) run_ex(ctx, line);
    });
    return;
  }
  Got_Register got = reg_get(ctx, reg);
  if (!got.ok) {
    st.failed = true;
    return;
  }
  sh.last_macro = reg;
  if (too_deep(ctx))
    return;
  // The keys are parsed once up front, so a macro that writes to its own register does not alter
  // the play in progress.
  Keys keys = parse_keys(got.reg.text, st.allocator);
  int64_t total = 0;
  // The full length is checked before the first key, so a play that is too long changes nothing.
  // Inside another replay the keys already used are subtracted; at depth 0 the counter still holds
  // an earlier replay's total and is ignored.
  if (__builtin_mul_overflow(int64_t(keys.size()), count1, &total) ||
      total > REPLAY_KEYS_MAX - (st.macro_depth > 0 ? st.replay_keys : 0)) {
    set_message(ctx, "E1240: Resulting text too long", true);
    return;
  }
  replay(ctx, [&] {
    // A failing key ends the remaining rounds too, so a large count can mean "until it fails", for
    // instance when a search finds no further match.
    for (int64_t i = 0; i < count1; ++i)
      if (!feed(ctx, keys, true))
        break;
  });
}

}
