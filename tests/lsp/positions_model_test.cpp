// Positions on piece trees cut at random points by seeded random edits, against a plain string
// that the same rules read byte by byte; on valid UTF-8 the UTF-16 columns are also checked
// against python3's count of the line's text before the offset.
#include "base/utf8.h"
#include "lsp/edits.h"
#include "lsp_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <random>

using base::Byte_Offset;
using lsp::Encoding;

namespace {

// Random edits go to a piece tree and to a plain string alike, then both answer the same queries
// in both directions between offset and position. The model functions rescan the string for each
// query and keep no state. On valid text check_round also collects hex prefixes and UTF-16
// columns, which the last test compares in one python3 run. Units go by lead byte: a continuation
// byte counts 0, 0xF0 and above 2, other bytes 1, so a stray 0xFF counts 2.
int model_units(unsigned char b) { return base::is_utf8_continuation(b) ? 0 : b >= 0xF0 ? 2 : 1; }

struct Line_Span {
  int64_t start, end;  // end: the line feed, or the text's end
};

Line_Span model_line(const std::string &s, int64_t line) {
  int64_t start = 0;
  for (int64_t l = 0; l < line; l++) {
    size_t nl = s.find('\n', size_t(start));
    if (nl == std::string::npos)
      return {int64_t(s.size()), int64_t(s.size())};
    start = int64_t(nl) + 1;
  }
  size_t nl = s.find('\n', size_t(start));
  return {start, nl == std::string::npos ? int64_t(s.size()) : int64_t(nl)};
}

lsp::Position model_position(const std::string &s, int64_t offset, Encoding encoding) {
  offset = std::clamp<int64_t>(offset, 0, int64_t(s.size()));
  int64_t line = 0, start = 0;
  for (int64_t i = 0; i < offset; i++) {
    if (s[size_t(i)] == '\n')
      line++, start = i + 1;
  }
  if (encoding == Encoding::UTF8)
    return {line, offset - start};
  int64_t units = 0;
  // An offset inside a four-byte character already counts both its units, because the lead byte
  // carries them.
  for (int64_t i = start; i < offset; i++) units += model_units(static_cast<unsigned char>(s[size_t(i)]));
  return {line, units};
}

int64_t model_offset(const std::string &s, int64_t line, int64_t character, Encoding encoding) {
  if (line < 0)
    return 0;
  character = std::max<int64_t>(character, 0);
  Line_Span l = model_line(s, line);
  if (encoding == Encoding::UTF8) {
    int64_t at = l.start + std::min(character, l.end - l.start);
    // Backs out of the middle of a character: in a line holding only "\xE2\x82\xAC", character 2
    // goes from byte 2 to byte 0. Three steps cover the longest valid character; in a longer run
    // of stray continuation bytes the result may still be one of them.
    for (int k = 0; k < 3 && at > l.start && at < int64_t(s.size()) &&
                    base::is_utf8_continuation(static_cast<unsigned char>(s[size_t(at)]));
         k++)
      at--;
    return at;
  }
  // The first byte after which more than `character` units of the line lie before it.
  int64_t units = 0;
  // Continuation bytes add nothing, so the result comes after the whole character: for "\xC3\xA9x"
  // character 1 gives byte 2. A column between the two units of a four-byte character gives that
  // character's start. The scan may run into later lines, hence the cap at l.end.
  for (int64_t i = l.start; i < int64_t(s.size()); i++) {
    units += model_units(static_cast<unsigned char>(s[size_t(i)]));
    if (units > character)
      return std::min(i, l.end);
  }
  return l.end;
}

// The order matters: valid rounds draw only from the first VALID_FRAGMENTS entries, so a new valid
// fragment goes before "\xFF" and raises that count.
const char *const FRAGMENTS[] = {"a",
                                 "word ",
                                 "\n",
                                 "\r\n",
                                 "e\xCC\x81",
                                 "\xC3\xA9",
                                 "\xE2\x82\xAC",
                                 "\xF0\x9F\x98\x80",
                                 "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
                                 "\xFF",
                                 "\x80",
                                 "\xF0\x9F",
                                 "\t"};
constexpr int VALID_FRAGMENTS = 9;  // the ones before "\xFF"

// The text can pass n by up to 7 bytes, as the longest fragment has 8; n of 0 gives an empty
// string.
std::string random_text(std::mt19937_64 &rng, size_t n, bool valid) {
  std::string s;
  while (s.size() < n) s += FRAGMENTS[rng() % (valid ? VALID_FRAGMENTS : std::size(FRAGMENTS))];
  return s;
}

// Offsets of character starts (valid text only), where python3 can cut the text.
bool at_boundary(const std::string &s, int64_t at) {
  return at == int64_t(s.size()) || !base::is_utf8_continuation(static_cast<unsigned char>(s[size_t(at)]));
}

// A failed ASSERT leaves only this function, so the calling test goes on with its next round.
void check_round(std::mt19937_64 &rng, bool valid, std::string *python_lines, std::string *python_want) {
  std::string model = random_text(rng, 20000 + rng() % 30000, valid);
  lsp_test::Doc d(model);
  for (int e = 0; e < 300; e++) {
    int64_t len = int64_t(model.size());
    int64_t start = len ? int64_t(rng() % uint64_t(len + 1)) : 0;
    int64_t end = std::min<int64_t>(len, start + int64_t(rng() % 40));
    // The range only widens, so a multi-byte character is removed whole or not at all and the text
    // stays valid.
    if (valid) {
      while (!at_boundary(model, start)) start--;
      while (!at_boundary(model, end)) end++;
    }
    std::string insert = rng() % 4 ? random_text(rng, rng() % 30, valid) : std::string();
    text::replace(d.b, start, end, insert);
    model.replace(size_t(start), size_t(end - start), insert);
  }
  // Compared before the queries, so that a later mismatch points at the position code and not at
  // the edits.
  ASSERT_EQ(text::to_string(d.root()), model);
  const int64_t len = int64_t(model.size());
  int64_t lines = std::count(model.begin(), model.end(), '\n') + 1;
  for (int q = 0; q < 1500; q++) {
    const Encoding encoding = rng() % 2 ? Encoding::UTF16 : Encoding::UTF8;
    // Runs from -1 to len + 1, one step outside the text on both sides, to reach the clamping.
    int64_t offset = int64_t(rng() % uint64_t(len + 3)) - 1;
    lsp::Position p = lsp::offset_to_position(d.root(), Byte_Offset(offset), encoding);
    ASSERT_EQ(p, model_position(model, offset, encoding)) << "offset " << offset;
    // Runs from -1 to lines, which is one past the last line.
    int64_t line = int64_t(rng() % uint64_t(lines + 2)) - 1;
    int64_t character = int64_t(rng() % 200) - 2;
    ASSERT_EQ(lsp::position_to_offset(d.root(), line, character, encoding).value,
              model_offset(model, line, character, encoding))
        << "line " << line << " character " << character << (encoding == Encoding::UTF8 ? " UTF-8" : " UTF-16");
    // A position made from an offset leads back to it at character starts.
    if (valid && offset >= 0 && offset <= len && at_boundary(model, offset)) {
      ASSERT_EQ(lsp::position_to_offset(d.root(), p, encoding).value, offset);
    }
    if (valid && python_lines && q % 10 == 0 && offset >= 0 && offset <= len && at_boundary(model, offset)) {
      lsp::Position u = lsp::offset_to_position(d.root(), Byte_Offset(offset), Encoding::UTF16);
      // A UTF-8 column is a byte distance, so taking it from the offset gives the line's start.
      int64_t start = offset - lsp::offset_to_position(d.root(), Byte_Offset(offset), Encoding::UTF8).character;
      *python_lines += lsp_test::hex(std::string_view(model).substr(size_t(start), size_t(offset - start))) + "\n";
      *python_want += std::to_string(u.character) + "\n";
    }
  }
}

// The seed is fixed and the numbers are used without a standard distribution, so a failing round
// comes back the same.
TEST(Positions_Model, RandomEditsWithInvalidBytes) {
  std::mt19937_64 rng(7303);
  for (int round = 0; round < 6; round++) check_round(rng, false, nullptr, nullptr);
}

TEST(Positions_Model, RandomEditsOfValidTextCountedAsPythonCounts) {
  std::mt19937_64 rng(7304);
  std::string lines, want;
  for (int round = 0; round < 6; round++) check_round(rng, true, &lines, &want);
  test_support::Temp_Dir dir;
  std::string file = dir.write("prefixes.txt", lines);
  std::string got = lsp_test::python(
      "import sys\nfor l in open(sys.argv[1]):\n  "
      "print(len(bytes.fromhex(l.strip()).decode(\"utf-8\").encode(\"utf-16-le\")) // 2)",
      file);
  // Keeps the comparison below from passing on empty or very few samples.
  EXPECT_GT(want.size(), 100u);
  EXPECT_EQ(got, want);
}

}
