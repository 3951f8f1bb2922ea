/*
 * Builds and resets the engine's two long-lived records, `State` and `Shared`, and stores the
 * message a key reports. A reset destroys the record and constructs a fresh one at the same
 * address, so holders of that address keep a usable record.
 */
#include "vim/vim.h"

#include <memory>

namespace vim {

namespace {

// Expands to one `Register(mem)` per slot; value-initialized slots would take the default resource
// instead.
template <size_t... I>
std::array<Register, REGISTER_COUNT> make_registers(std::pmr::memory_resource *mem, std::index_sequence<I...>) {
  return {((void)I, Register(mem))...};
}

}

State::State(std::pmr::memory_resource *mem)
    : pending(mem),
      change_keys(mem),
      last_change_keys(mem),
      insert_keys(mem),
      insert_texts(mem),
      visual_selections(mem),
      jumps(mem),
      macro_keys(mem),
      prompt_text(mem),
      prompt_keys(mem),
      search_text(mem),
      message(mem),
      prompt_display(mem),
      ex_request_text(mem),
      unmapped_text(mem),
      allocator(mem) {
  // Offset 0 is a valid mark, so unset needs -1.
  marks.fill(-1);
}

void destroy(State &state) {
  if (state.buffer)
    text::remove_listener(state.buffer, &state);
  // Read before the state that holds it is destroyed, to build the new one with.
  std::pmr::memory_resource *mem = state.allocator;
  std::destroy_at(&state);
  std::construct_at(&state, mem);
}

Shared::Shared(std::pmr::memory_resource *mem)
    : registers(make_registers(mem, std::make_index_sequence<REGISTER_COUNT>())),
      last_pattern(mem),
      last_command(mem),
      last_insert(mem),
      last_sub_pattern(mem),
      last_replacement(mem),
      last_sub_flags(mem),
      command_history(mem),
      search_history(mem),
      allocator(mem) {}

void shared_init(Shared &shared, std::pmr::memory_resource *mem) {
  std::destroy_at(&shared);
  std::construct_at(&shared, mem);
}

void shared_destroy(Shared &shared) { shared_init(shared, shared.allocator); }

void set_message(Ctx &ctx, std::string_view text, bool error) {
  ctx.state->message = text;
  if (error) {
    ctx.state->out.message_error = true;
    ctx.state->failed = true;
  }
}

}
