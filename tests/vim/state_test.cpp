/*
 * Dirties a vim::State and a vim::Shared, destroys them and checks that their fields are back at
 * their starting values, that the state keeps its allocator, and that the buffer loses just that
 * state's listener.
 */
#include "vim/vim.h"

#include "text/buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Registered three times below, so only the data pointer tells the entries apart.
void noop_listener(void *, std::span<const text::Change>) {}

TEST(State, DestroyTakesOutItsListenerAndStartsAfresh) {
  // Declared before the state, so it outlives the containers that allocate from it.
  std::pmr::monotonic_buffer_resource arena;
  text::Buffer *b = text::buffer_from_string("abc");
  vim::State s(&arena);
  int other = 0, last = 0;
  text::add_listener(b, noop_listener, &other);
  text::add_listener(b, noop_listener, &s);
  text::add_listener(b, noop_listener, &last);
  s.buffer = b;
  s.mode = vim::Mode::Insert;
  s.pending = vim::parse_keys("2d", &arena);
  // An unset mark is -1, so any offset here makes the reset visible.
  s.marks[3] = 7;
  s.message = "E35: No previous regular expression";

  vim::destroy(s);
  std::vector<void *> left;
  for (const text::Listener &l : b->listeners) left.push_back(l.data);
  EXPECT_EQ(left, (std::vector<void *>{&other, &last})) << "the others keep their order";
  EXPECT_EQ(s.mode, vim::Mode::Normal);
  EXPECT_TRUE(s.pending.empty());
  EXPECT_TRUE(s.message.empty());
  EXPECT_EQ(s.marks[3], -1);
  EXPECT_EQ(s.buffer, nullptr);
  EXPECT_EQ(s.allocator, &arena) << "a later state is made with the same allocator";
  EXPECT_EQ(s.pending.get_allocator().resource(), &arena);
  // destroy only lets go of the buffer; freeing it remains the test's job.
  text::buffer_destroy(b);
}

TEST(Shared, DestroyFreesTheRegistersAndHistories) {
  std::pmr::monotonic_buffer_resource arena;
  vim::Shared sh;
  vim::shared_init(sh, &arena);
  EXPECT_TRUE(sh.search_forward);
  EXPECT_EQ(sh.registers[37].text.get_allocator().resource(), &arena);
  sh.registers[11].text = "yanked";
  sh.registers[11].kind = vim::Range_Kind::Linewise;
  sh.search_history.emplace_back("pattern");
  sh.search_forward = false;
  vim::shared_destroy(sh);
  EXPECT_TRUE(sh.registers[11].text.empty());
  EXPECT_EQ(sh.registers[11].kind, vim::Range_Kind::Charwise);
  EXPECT_TRUE(sh.search_history.empty());
  EXPECT_TRUE(sh.search_forward);
}

}
