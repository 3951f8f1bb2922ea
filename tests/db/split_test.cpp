/*
 * Checks where db::split cuts a script into statements. Exact offsets are checked on one small
 * script, then a table of tricky texts is compared through cuts(), which turns each span into a
 * Cut holding its text and its `next`, so a failure shows readable statements. The last two tests
 * cover the allocator and random texts, the latter judged by split_invariants::check instead of by
 * fixed answers.
 */
#include "db/split.h"

#include <gtest/gtest.h>

#include <random>

#include "fuzz/split_invariants.h"

#include <string>
#include <vector>

namespace {

// The statements' texts, start to end, and each one's `next`.
struct Cut {
  std::string text;
  // Byte offset just past the semicolon that ends the statement, or the size of the text when none
  // follows: 9 and then 18 for "select 1; select 2".
  int64_t next;
  bool operator==(const Cut &) const = default;
};

// Offsets count bytes, not characters: in "select é$b$ ; select 2" the é takes two, so the first
// `next` is 14. The texts are copied out, so the result does not depend on sql.
std::vector<Cut> cuts(std::string_view sql) {
  std::vector<Cut> out;
  for (const db::Span &s : db::split(sql))
    out.push_back({std::string(sql.substr(size_t(s.start), size_t(s.end - s.start))), s.next});
  return out;
}

// Stands in Cut's own namespace, where GoogleTest finds it by argument-dependent lookup; without
// it a failed comparison prints raw bytes.
std::ostream &operator<<(std::ostream &os, const Cut &c) { return os << "{\"" << c.text << "\", " << c.next << "}"; }

TEST(Split, SpansOfTwoStatements) {
  auto spans = db::split("select 1; select 2");
  // Stops the test here on a wrong count, since the lines below index both spans.
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].start, 0);
  EXPECT_EQ(spans[0].end, 8);
  EXPECT_EQ(spans[0].next, 9);
  // The blank at offset 9 belongs to neither statement: the first one's `next` points at it and
  // the second one's start lies after it.
  EXPECT_EQ(spans[1].start, 10);
  EXPECT_EQ(spans[1].end, 18);
  EXPECT_EQ(spans[1].next, 18);
}

TEST(Split, Lexis) {
  struct Row {
    const char *what;
    std::string sql;
    std::vector<Cut> want;
  };
  // A hex escape takes in every hex digit that follows, so the literals with é before an e are
  // split in two; joined, \xa9e would be read as one escape.
  const Row rows[] = {
      {"empty text", "", {}},
      {"only semicolons, blanks and a comment", ";;  ; -- note\n", {}},
      {"semicolon in a line comment", "select 1 -- a; comment\n", {{"select 1", 23}}},
      {"line comment without a line feed ends the scan", "select 1 -- a; b", {{"select 1", 16}}},
      {"comment between statements", "select 1; -- x;\nselect 2;", {{"select 1", 9}, {"select 2", 25}}},
      {"string with a semicolon and a doubled quote",
       "select '; ' || 'it''s'; select 2",
       {{"select '; ' || 'it''s'", 23}, {"select 2", 32}}},
      {"escape string: the backslash escapes the quote",
       "select E'\\'; ' ; select 2",
       {{"select E'\\'; '", 16}, {"select 2", 25}}},
      {"lower-case e escape string", "select e'a\\'b'; select 2", {{"select e'a\\'b'", 15}, {"select 2", 24}}},
      {"a word ending in e before a quote is no escape string",
       "SELECT 'a' LIKE'a\\'; SELECT 2",
       {{"SELECT 'a' LIKE'a\\'", 20}, {"SELECT 2", 29}}},
      {"non-ASCII byte before e",
       "select \xc3\xa9"
       "e'\\'; select 2",
       {{"select \xc3\xa9"
         "e'\\'",
         14},
        {"select 2", 23}}},
      {"quoted identifier",
       "select \"a;\"\"b\" from t; select 2",
       {{"select \"a;\"\"b\" from t", 22}, {"select 2", 31}}},
      {"double quote after E is no escape", "select E\"a\\\"; select 2", {{"select E\"a\\\"", 13}, {"select 2", 22}}},
      {"named dollar body",
       "create function f() as $body$ select 1; $body$; select 2",
       {{"create function f() as $body$ select 1; $body$", 47}, {"select 2", 56}}},
      {"plain dollar body", "select $$a;b$$; select 2", {{"select $$a;b$$", 15}, {"select 2", 24}}},
      {"non-ASCII tag",
       "select $\xc3\xa9t$;$\xc3\xa9t$; select 2",
       {{"select $\xc3\xa9t$;$\xc3\xa9t$", 19}, {"select 2", 28}}},
      {"a different tag does not close",
       "select $a$ $b$; $a$; select 2",
       {{"select $a$ $b$; $a$", 20}, {"select 2", 29}}},
      {"parameter", "select $1; select 2", {{"select $1", 10}, {"select 2", 19}}},
      {"dollar at the end", "select $", {{"select $", 8}}},
      {"tag not closed by a dollar", "select $a; select 2", {{"select $a", 10}, {"select 2", 19}}},
      {"dollar inside a word is part of the identifier",
       "select a$b$; select 2",
       {{"select a$b$", 12}, {"select 2", 21}}},
      {"dollar after a non-ASCII byte",
       "select \xc3\xa9$b$ ; select 2",
       {{"select \xc3\xa9$b$", 14}, {"select 2", 23}}},
      {"nested block comment", "/* a /* b */ ; */ select 1", {{"select 1", 26}}},
      {"block comment inside a statement", "select /* ; */ 1; select 2", {{"select /* ; */ 1", 17}, {"select 2", 26}}},
      {"unterminated string swallows the rest", "select 'abc; select 2", {{"select 'abc; select 2", 21}}},
      {"open string ending in blanks ends on its last other byte", "select 'abc  \n", {{"select 'abc", 14}}},
      {"unterminated comment before any token", "/* select 1; select 2", {}},
      {"unterminated comment after a token", "select 1 /* ; select 2", {{"select 1", 22}}},
      {"unterminated dollar body", "select $$ a; b", {{"select $$ a; b", 14}}},
      {"vertical tab alone between semicolons",
       "select 1;\v;select 2",
       {{"select 1", 9}, {"\v", 11}, {"select 2", 19}}},
      {"CRLF line ends", "select 1;\r\n-- c\r\nselect 2;\r\n", {{"select 1", 9}, {"select 2", 26}}},
      {"trailing blanks and comment not part of the statement", "  select 1  /* c */  ;", {{"select 1", 22}}},
      {"other bytes are tokens", "#%&!", {{"#%&!", 4}}},
  };
  for (const Row &r : rows) EXPECT_EQ(cuts(r.sql), r.want) << r.what;
}

TEST(Split, SpansComeFromTheGivenMemory) {
  // Declared before the spans so that it is destroyed after them, as their storage lies in it.
  std::pmr::monotonic_buffer_resource arena;
  auto spans = db::split("select 1; select 2; select 3", &arena);
  EXPECT_EQ(spans.get_allocator().resource(), &arena);
  EXPECT_EQ(spans.size(), 3u);
}

// The fuzz harness's invariants over seeded random texts made of the bytes the scan treats apart.
TEST(Split, RandomTextsKeepTheInvariants) {
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 rng(102);
  // The two bytes of é are drawn separately, so the texts also hold broken UTF-8.
  const char bytes[] = ";'\"\\$-/*\n\r\t\v eEa_9\xc3\xa9";
  for (int i = 0; i < 20000; i++) {
    std::string text;
    // Lengths run from 0 to 39, the empty text included; the - 1 keeps the array's terminating NUL
    // from being drawn.
    for (int n = int(rng() % 40); n > 0; n--) text += bytes[rng() % (sizeof bytes - 1)];
    EXPECT_EQ(split_invariants::check(text), "") << text;
  }
}

}  // namespace
