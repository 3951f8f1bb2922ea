// The Visual modes: charwise, linewise and block selections grown by motions and text objects and
// then handed to an operator or one of Visual mode's own commands. The engine keeps its inclusive
// selections in `State::visual_selections` and shows them as the editor's (exclusive) selections
// after every change; every cursor has its own selection except in a block, which is one. A
// selection made outside the engine (the mouse, an editor command) brings the mode in line.
#pragma once
#include "editor/editor.h"
#include "vim/ops.h"
#include "vim/parse.h"
#include "vim/vim.h"

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vim {

bool is_visual(Mode mode);

// Enters a Visual mode from Normal mode, each selection starting on its cursor's character.
void enter_visual(Ctx &ctx, Mode mode);
// Shows the visual selections as the editor's selections (the last one primary).
void show_visual(Ctx &ctx);

// A block's display columns: the left one and the one after the right edge (GOAL_LINE_END when
// the block reaches every line's end).
struct Block_Cols {
  int64_t left = 0;
  int64_t right = 0;
};
Block_Cols block_cols(Ctx &ctx, const editor::Selection &selection);

// The visual selections from the editor's: each exclusive end made inclusive.
void vis_from_selections(Ctx &ctx);
// Brings the mode in line with selections another part of the application changed: a non-empty
// selection is charwise Visual, none is Normal mode.
void sync_external(Ctx &ctx);
// Leaves the Visual mode: each cursor at its selection's head, or with `to_start` at its start.
// The selection is kept for "gv" and in the marks "<" and ">".
void exit_visual(Ctx &ctx, bool to_start);
// "gv": back to the last visual selection, or in a Visual mode exchanged with it.
void reselect(Ctx &ctx);

// One complete command typed in a Visual mode.
void run_visual(Ctx &ctx, const Command &command);
// The operator ranges of the visual selections, sorted and without overlaps.
std::vector<Range> visual_ranges(Ctx &ctx);
// Every range made linewise over the lines it touches.
std::vector<Range> as_lines(Ctx &ctx, std::span<const Range> ranges);
void visual_action(Ctx &ctx, const Command &command);

// Appends n and the key to a key list as a count would be typed: nothing for n < 1, the key alone
// for 1.
void visual_prefix_count(Keys &keys, int64_t n, Key key);
// Appends the replacement of [start, end) in which every character becomes `text` and every line
// break stays; nothing when the span is empty. `store` keeps the replacement texts alive.
void visual_replace_add(const editor::Editor &ed, std::vector<text::Replacement> &replacements,
                        std::deque<std::string> &store, int64_t start, int64_t end, std::string_view text);

}
