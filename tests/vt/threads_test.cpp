// The emulator as the session uses it: a parser thread feeds output under the terminal lock while
// the UI thread reads rows, the scroll bar and events under the same lock; and terminals of
// different sessions run on threads of their own at once (nothing is shared between them).
#include "vt/terminal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

std::string output_block(int n) {
  std::string s;
  for (int i = 0; i < 200; i++)
    s += "\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(n) + " " + std::to_string(i) +
         "\x1b[m \x1b]8;;http://x/" + std::to_string(i % 5) + "\x1b\\l\x1b]8;;\x1b\\\x07\r\n";
  return s;
}

TEST(Terminal_Threads, ParserAndViewUnderTheLock) {
  auto t = vt::create(1000);
  std::mutex lock;
  std::atomic<bool> done{false};
  std::thread parser([&] {
    for (int n = 0; n < 50; n++) {
      const std::string block = output_block(n);
      for (size_t at = 0; at < block.size(); at += 777) {
        std::lock_guard<std::mutex> g(lock);
        vt::write(*t, std::string_view(block).substr(at, 777));
      }
    }
    done = true;
  });
  size_t bells = 0;
  std::vector<vt::Cell> cells;
  while (!done) {
    std::lock_guard<std::mutex> g(lock);
    for (int r = 0; r < t->rows; r++) vt::row_cells(*t, r, cells);
    (void)vt::take_dirty_rows(*t);
    (void)vt::scrollbar(*t);
    for (vt::Event &e : t->events) {
      bells += e.kind == vt::Event_Kind::Bell;
      vt::event_destroy(e);
    }
    t->events.clear();
  }
  parser.join();
  EXPECT_GT(bells, 0u);
  EXPECT_EQ(vt::scrollback_size(*t), 1000u);
}

TEST(Terminal_Threads, TerminalsOfDifferentSessionsAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  for (int k = 0; k < 4; k++)
    threads.emplace_back([k, &right] {
      auto t = vt::create(100);
      for (int n = 0; n < 10; n++) vt::write(*t, output_block(k * 100 + n));
      vt::scroll_viewport_to_top(*t);
      if (vt::row_text(*t, 0).starts_with("line " + std::to_string(k * 100 + 9)))
        right++;
    });
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(right.load(), 4);
}

}
