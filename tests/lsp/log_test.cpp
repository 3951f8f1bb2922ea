/*
 * Checks the log as a ring of bounded size: entries added to it are numbered from 1, the oldest
 * give way when it is full, and a read returns those numbered above a given value, oldest first.
 * The tests write through log_add and read through log_entries, mostly by way of two helpers that
 * reduce entries to their texts. log_init has to come before either call. The list a read returns
 * is handed back with log_entries_destroy and the same memory resource. The last test runs writers
 * and a reader at once on one log.
 */
#include "lsp/log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

std::pmr::memory_resource *heap() { return std::pmr::get_default_resource(); }

void add_text(lsp::Log &log, std::string_view text) {
  lsp::Log_Entry e;
  e.kind = lsp::Log_Kind::Info;
  e.text = text;
  lsp::log_add(log, e);
}

// The texts are copied into strings first, because the entries are destroyed before the function
// returns.
std::vector<std::string> texts_since(lsp::Log &log, int64_t since) {
  auto entries = lsp::log_entries(log, since, heap());
  std::vector<std::string> out;
  for (const lsp::Log_Entry &e : entries) out.emplace_back(e.text);
  lsp::log_entries_destroy(entries, heap());
  return out;
}

// With room for 3, adding 1 to 5 drops 1 and 2. The since argument is exclusive: 3 yields entries
// 4 and 5, and 5 yields nothing.
TEST(Log, RingKeepsTheNewestInOrder) {
  lsp::Log log;
  lsp::log_init(log, 3, heap());
  for (int i = 1; i <= 5; i++) add_text(log, std::to_string(i));
  EXPECT_EQ(texts_since(log, 0), (std::vector<std::string>{"3", "4", "5"}));
  EXPECT_EQ(texts_since(log, 3), (std::vector<std::string>{"4", "5"}));
  EXPECT_EQ(lsp::log_seq(log), 5);
  EXPECT_TRUE(texts_since(log, 5).empty());
  auto entries = lsp::log_entries(log, 0, heap());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].seq, 3);
  // The cast makes the product 64 bits wide. A time counted in seconds or milliseconds since the
  // Unix epoch would fall far short of this bound.
  EXPECT_GT(entries[0].time, int64_t(1'600'000'000) * 1'000'000'000);
  lsp::log_entries_destroy(entries, heap());
}

TEST(Log, CapacityOfNothingIsTheDefault) {
  for (int64_t capacity : {0, -5}) {
    lsp::Log log;
    lsp::log_init(log, capacity, heap());
    EXPECT_EQ(log.capacity, 1000) << capacity;
    // Five more than the default capacity, so the ring has to wrap.
    for (int i = 0; i < 1005; i++) add_text(log, "x");
    EXPECT_EQ(texts_since(log, 0).size(), 1000u);
  }
}

// kept is the longest prefix of at most 4096 bytes that does not split a UTF-8 character.
TEST(Log, TextsAreCutAtCharacterBoundaries) {
  const std::string two = "\xC3\xA9";  // é
  struct Case {
    std::string text;
    size_t kept;
  } cases[] = {
      {std::string(5000, 'a'), 4096},
      {std::string(4096, 'a'), 4096},
      // Byte 4096 is the second byte of é: the character goes whole.
      {std::string(4095, 'a') + two + "bb", 4095},
      // Byte 4096 starts é: the cut falls before it.
      {std::string(4096, 'a') + two, 4096},
      // Nothing but continuation bytes after the first: nothing is kept.
      {"a" + std::string(5000, '\x80'), 0},
  };
  for (const Case &c : cases) {
    lsp::Log log;
    lsp::log_init(log, 0, heap());
    add_text(log, c.text);
    auto t = texts_since(log, 0);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0], c.text.substr(0, c.kept)) << c.text.size();
  }
}

TEST(Log, ConcurrentWritersAndAReader) {
  lsp::Log log;
  lsp::log_init(log, 50, heap());
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; w++)
    writers.emplace_back([&log, w] {
      for (int i = 0; i < 500; i++) {
        lsp::Log_Entry e;
        e.kind = lsp::Log_Kind::Stderr;
        e.method = "m";
        e.note = "note";
        // Thread number times 1000 plus the index keeps the texts of the four writers distinct.
        const std::string text = std::to_string(w * 1000 + i);
        e.text = text;
        lsp::log_add(log, e);
      }
    });
  int64_t seen = 0;
  // Four writers of 500 entries end at number 2000, which is what stops the loop.
  while (seen < 2000) {
    const int64_t now = lsp::log_seq(log);
    if (now == seen)
      continue;
    auto entries = lsp::log_entries(log, seen, heap());
    // The ring may drop entries between two reads, but the entries of one read must follow each
    // other without a gap.
    for (size_t i = 1; i < entries.size(); i++) ASSERT_EQ(entries[i].seq, entries[i - 1].seq + 1);
    // Advances to the last entry received and not to now, since writers may have added more after
    // log_seq was read.
    if (!entries.empty())
      seen = entries.back().seq;
    lsp::log_entries_destroy(entries, heap());
  }
  for (std::thread &t : writers) t.join();
  EXPECT_EQ(texts_since(log, 0).size(), 50u);
}

}
