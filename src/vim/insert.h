// Insert and Replace mode: starting an insert, every key typed while one runs (through the
// editor's own typing commands, at every cursor), Replace mode's overwriting and its Backspace,
// and ending the insert with its count, its one undo step, the "." register text and the keys
// kept for dot repeat.
#pragma once
#include "vim/keys.h"
#include "vim/vim.h"

#include <cstdint>
#include <string_view>

namespace vim {

// Begins an insert at the current cursors (Replace mode with `replace`).
void start_insert(Ctx &ctx, Insert_Kind kind, int64_t count, bool replace);
// One key in Insert or Replace mode; false when the key means nothing there.
bool insert_key(Ctx &ctx, Key key);
// One character at every cursor: typed in Insert mode, overwriting in Replace mode.
void type_rune(Ctx &ctx, char32_t c);
// Backspace in Replace mode: the characters the last typed one overwrote come back.
void replace_backspace(Ctx &ctx);
// Ctrl-W (`word`) and Ctrl-U before every cursor.
void delete_before(Ctx &ctx, bool word);
// After a cursor motion: the insert so far is one undo step and a fresh one begins here.
void restart_insert(Ctx &ctx);
// Ends the insert; `leave` for Esc and Ctrl-C, not for Ctrl-O.
void finish_insert(Ctx &ctx, bool leave);
// A change another part made at the cursor while Insert mode runs (an accepted completion put
// `text` in place of `before` characters before the cursor and `after` after it): kept as the keys
// that make it, Backspace, Delete and the characters, so that "." and the "." register repeat what
// was inserted, as vim keeps a completed word. Nothing outside Insert mode.
void insert_made_elsewhere(State &st, int64_t before, int64_t after, std::string_view text);

// The most the repetitions of one insert's count may type, in bytes over all cursors and in keys
// replayed: a count that would ask for more fails with E1240 and repeats nothing.
constexpr int64_t INSERT_MAX = int64_t(64) << 20;
constexpr int64_t INSERT_KEYS_MAX = int64_t(1) << 22;

}
