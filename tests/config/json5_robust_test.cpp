// Hostile and huge inputs: the reader must finish, keep its invariants and stay linear.
#include <filesystem>
#include <fstream>
#include <memory_resource>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../fuzz/json5_invariants.h"
#include "config/edit.h"
#include "json5/json5.h"

namespace {

// Binary mode keeps the bytes as stored; an entry that cannot be read gives an empty string.
std::string read_file(const std::filesystem::path &p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Asks nothing about whether the text is valid, only that the parsed document keeps the
// invariants; an empty string means they hold.
void expect_sound(std::string_view text) {
  json5::Json5_Document d = json5::parse(text);
  EXPECT_EQ(json5_invariants::check(d, text), "");
}

TEST(Json5Robust, SeedCorpusReplays) {
  std::filesystem::path dir = std::string(ORVEX_SOURCE_DIR) + "/tests/fuzz/corpus/json5";
  int files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    expect_sound(read_file(entry.path()));
    files++;
  }
  // Without a minimum, an empty corpus folder would pass.
  EXPECT_GE(files, 10);
}

TEST(Json5Robust, OddBytes) {
  using namespace std::string_literals;
  // The s suffix keeps embedded zero bytes, which a conversion from a plain char pointer would cut
  // off.
  for (const std::string &t : {
           "\0"s,
           "[\0]"s,
           "{\"a\0b\": \"\0\"}"s,
           "\xFF\xFE\xFD"s,
           "[\xC3]"s,
           "{\xE2\x80: 1}"s,
           "'\xF0\x9F\x98"s,
           "\xEF\xBB"s,
           "[1,\xC2]"s,
           "\"\\"s,
           "/*"s,
           "/"s,
           "'"s,
           "{'"s,
           "[\"\\u\"]"s,
           "-"s,
           "0x"s,
           "{a:"s,
           "{a"s,
           "[,"s,
           "\r"s,
           "[\r1\r]"s,
           "\\"s,
       }) {
    SCOPED_TRACE(fmt::format("{:?}", t));
    expect_sound(t);
  }
}

TEST(Json5Robust, DeepNestingStopsAtTheLimit) {
  for (std::string open : {"[", "{a:", "[{\"k\":"}) {
    std::string t;
    for (int i = 0; i < 100000; i++) t += open;
    json5::Json5_Document d = json5::parse(t);
    EXPECT_EQ(json5_invariants::check(d, t), "");
    ASSERT_FALSE(d.diagnostics.empty());
    int too_deep = 0;
    for (const json5::Config_Diagnostic &g : d.diagnostics) too_deep += g.message == "nesting is too deep";
    EXPECT_EQ(too_deep, 1);
    // One too-deep message plus 256 others, the same for the three openers although the third
    // nests two levels per round: the count does not grow with the 100000 repetitions.
    EXPECT_EQ(d.diagnostics.size(), 257u);
  }
}

TEST(Json5Robust, RepeatedErrorsStayLinear) {
  // Each of these would take a step per byte per byte without care; they must read at once.
  const int64_t N = 2 << 20;  // quadratic work here would take hours
  for (std::string t : {"[tru" + std::string(N, '\n'), "{a: 1 2" + std::string(N, ' '), "[#" + std::string(N, '#'),
                        "{a: 'x\n" + std::string(N, '\n') + "b: 1}"}) {
    json5::Json5_Document d = json5::parse(t);
    EXPECT_EQ(json5_invariants::check(d, t), "");
    // A run of two million bytes must not yield a diagnostic per byte.
    EXPECT_LE(d.diagnostics.size(), 3u);
  }
}

TEST(Json5Robust, RepeatedKeyStaysLinear) {
  // One key a million times over: every member replaces the one before. Searching the replaced
  // members again each time would take hours.
  std::string t = "{";
  for (int i = 0; i < (1 << 20); i++) t += "a:1,";
  t += "}";
  json5::Json5_Document d = json5::parse(t);
  ASSERT_EQ(d.root.members().size(), 1u);
  // The surviving member is the last one written: the text ends in "a:1,}", so its key starts 5
  // bytes before the end.
  EXPECT_EQ(d.root.members()[0].key_start, int64_t(t.size()) - 5);
  // One warning per replaced member: 1048576 are written and 1048575 of them replaced.
  EXPECT_EQ(d.diagnostics.size(), size_t(1 << 20) - 1);
  EXPECT_EQ(d.diagnostics.back().severity, json5::Severity::Warning);
  std::pmr::monotonic_buffer_resource mem;
  config::Edited_Text e = config::set_value(t, "a", "2", mem);
  ASSERT_EQ(e.result, config::Set_Result::Ok);
  // The edit has to hit the surviving member, so the final 1 turns into 2 and the ending keeps its
  // length.
  EXPECT_EQ(e.text.substr(e.text.size() - 5), "a:2,}");
}

TEST(Json5Robust, TenMegabytes) {
  std::string t = "{\n";
  int i = 0;
  while (t.size() < (10u << 20)) {
    // Entries mix comments, unquoted keys, both quote styles, an escape, hexadecimal and exponent
    // numbers and trailing commas, so the volume is not spent on one simple token type.
    t += fmt::format(
        "  // entry {}\n  key{}: {{ name: 'item \\u00e9 {}', size: {}, tags: [\"a\", \"b\", 0x{:x}], "
        "on: true, ratio: {}.5e-2 }},\n",
        i, i, i, i * 7, i, i);
    i++;
  }
  t += "}\n";
  json5::Json5_Document d = json5::parse(t);
  EXPECT_TRUE(d.diagnostics.empty());
  ASSERT_EQ(d.root.members().size(), i);
  const json5::Json5_Member &last = d.root.members()[i - 1];
  EXPECT_EQ(last.key, fmt::format("key{}", i - 1));
  EXPECT_EQ(last.value.members()[0].value.string(), fmt::format("item \xC3\xA9 {}", i - 1));
  // Member 2 is tags, and its third element is the entry's index written in hexadecimal, which
  // must read back as the same number.
  EXPECT_EQ(last.value.members()[2].value.elements()[2].number(), double(i - 1));
}

}
