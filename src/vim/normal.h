// The modal engine's entry: every key of an editor with modal editing goes through `dispatch`,
// which records macros, sends typing keys to Insert and Replace mode, edits the command-line and
// search prompts, and collects Normal-mode keys until they form a command for `run_normal`. Also
// the "." record and its replay, macro replay, one undo step per command, scrolling, jumps and
// the cursors after undo and redo.
#pragma once
#include "vim/keys.h"
#include "vim/ops.h"
#include "vim/parse.h"
#include "vim/vim.h"

#include <cstdint>
#include <span>

namespace vim {

// Nested replays ("@a" playing "@a", ".", ":normal") stop at this depth with E132.
constexpr int64_t MACRO_DEPTH_MAX = 40;
// The most keys one replay (with everything it plays in turn) may feed; past it the replay stops
// with E1240 and the keys after are not fed.
constexpr int64_t REPLAY_KEYS_MAX = int64_t(1) << 22;

// A replay (a macro, ".", ":normal") may go one level deeper: false, with E132, at the limit.
bool too_deep(Ctx &ctx);

void dispatch(Ctx &ctx, Key key);
void run_normal(Ctx &ctx, const Command &command);
void exec_op(Ctx &ctx, const Command &command);
// An action run as the operator command it stands for ("x" as "dl", "C" as "c$", "S" as "cc").
void as_op(Ctx &ctx, const Command &command, Operator op, Motion motion, bool linewise);
void apply_op(Ctx &ctx, Operator op, std::span<const Range> ranges, uint32_t reg, int64_t amount);

using Position_Proc = int64_t (*)(const editor::Editor &ed, int64_t head);
// Every cursor a bare cursor at the position the procedure gives for its head.
void move_cursors(Ctx &ctx, Position_Proc position);

// The cursors after undo or redo: one when there was one before, else every restored one.
void after_history(Ctx &ctx, int64_t cursors_before);
// Ctrl-O (older) and Ctrl-I.
void jump(Ctx &ctx, bool older, int64_t count);
void scroll(Ctx &ctx, Action action, int64_t count);
void repeat_dot(Ctx &ctx, int64_t count);
void play_macro(Ctx &ctx, uint32_t reg, int64_t count);
void set_unmapped(State &state);

}
