// Registers, marks and the jump list. Registers belong to a window's `Shared`; marks and jumps to
// one editor's `State` and follow the edits of its buffer through `on_buffer_change`.
#pragma once
#include "text/edits.h"
#include "vim/vim.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace vim {

// The slot of a register name ('"' and 0 the unnamed one; "A" to "Z" that of their lower-case
// letter); -1 for a name without a slot.
int64_t register_slot(uint32_t name);

// Replaces a slot (below REGISTER_COUNT); pieces are kept only when there are two or more.
void register_set(Shared &shared, size_t slot, std::string_view text, Range_Kind kind,
                  std::span<const std::string_view> pieces = {});

enum class Store_Mode : uint8_t {
  Yank = 0,
  Delete = 1,
  Delete_Numbered = 2,  // the range's motion always fills the numbered registers
};

// Stores what an operator yanked or deleted under a register name (0: none given).
void reg_store(Ctx &ctx, uint32_t name, std::span<const std::string_view> pieces, Range_Kind kind, Store_Mode mode);

struct Got_Register {
  Register reg;
  bool ok = false;  // the text is not empty ("_" is always ok)
};
Got_Register reg_get(Ctx &ctx, uint32_t name, std::pmr::memory_resource *mem = std::pmr::get_default_resource());

// The slot of a mark name, -1 when the character names no mark.
int64_t mark_slot(uint32_t name);
bool set_mark(State &state, uint32_t name, int64_t offset);
struct Got_Mark {
  int64_t offset = -1;
  bool ok = false;
};
Got_Mark get_mark(const State &state, uint32_t name);

constexpr size_t JUMP_MAX = 100;
constexpr size_t JUMP_MARK = 32;  // "'" and "`": where the latest jump started
// Records a jump from the offset: an older entry on the same line gives way to it.
void push_jump(Ctx &ctx, int64_t offset);

// The buffer listener of a state (`data` is the `State`): marks, jumps, the insert start and the
// last Visual selection follow each committed batch; an offset inside replaced text goes to the
// start of the replacement.
void on_buffer_change(void *data, std::span<const text::Change> changes);

}
