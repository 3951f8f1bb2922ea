// JSON writing: the escapes, compact values, positions, and numbers read from a peer.
#include "lsp/json.h"
#include "lsp_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <pthread.h>
#include <random>

using lsp::Json_Buffer;
using lsp_test::compact;
using lsp_test::Parsed;

namespace {

using Reader = bool (*)(rapidjson::Document &, const std::string &);
// The copying and the in-place parser behind one signature, so ParsingIsExactAndBounded can run
// the same table of cases through both.
const Reader READERS[] = {
    [](rapidjson::Document &doc, const std::string &json) { return lsp::parse_json(doc, json); },
    [](rapidjson::Document &doc, const std::string &json) {
      // The in-place parser writes into its input, and the signature hands over a const string,
      // hence the copy. It is static because a local copy would be gone before the caller looks at
      // doc. The next call overwrites it, so a document read this way must not be used after
      // another read.
      static std::string text;  // the values point into it until the next read
      text = json;
      return lsp::parse_json_in_place(doc, text);
    },
};

// The escaped bytes alone, without surrounding quotes; write_json_string is the call that adds
// those.
std::string escaped(std::string_view s) {
  Json_Buffer out;
  lsp::write_json_escaped(out, s);
  return std::string(out);
}

TEST(Json_Escape, Table) {
  struct Case {
    const char *what;
    std::string in, out;
  } cases[] = {
      {"NUL", std::string(1, '\0'), "\\u0000"},
      {"backspace takes the long form", "\x08", "\\u0008"},
      {"tab", "\t", "\\t"},
      {"form feed takes the long form", "\x0C", "\\u000c"},
      {"unit separator", "\x1F", "\\u001f"},
      {"double quote", "\"", "\\\""},
      {"backslash", "\\", "\\\\"},
      {"slash unchanged", "/", "/"},
      {"DEL unchanged", "\x7F", "\x7F"},
      {"line feed and carriage return", "a\r\nb", "a\\r\\nb"},
      {"é untouched", "\xC3\xA9", "\xC3\xA9"},
      {"ill-formed bytes untouched", "\xFF\xC3", "\xFF\xC3"},
      {"runs around escapes",
       "ab\"cd\x01"
       "ef",
       "ab\\\"cd\\u0001ef"},
      {"empty", "", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(escaped(c.in), c.out) << c.what;
  // The string form adds the quotes: é stays as its two bytes, the inner quote is escaped, and a
  // quote stands at each end.
  Json_Buffer s;
  lsp::write_json_string(s, "\xC3\xA9\"");
  EXPECT_EQ(s, "\"\xC3\xA9\\\"\"");
}

// Long runs are scanned in blocks: an escape is found at every place in and between them.
TEST(Json_Escape, EveryPlaceInALongRun) {
  // The filler 0xC3 lies above 0x7F, so a block scan comparing bytes as signed numbers would take
  // it for a control character and fail here too.
  for (char special : {'"', '\\', '\x01', '\x1F'}) {
    for (size_t at = 0; at < 40; at++) {
      std::string s(40, '\xC3');
      s[at] = special;
      // The expected text borrows the escape of the single character from escaped itself, whose
      // result the table above pins. With a quote at 5 it is five filler bytes, the two bytes of
      // the escape, and 34 more filler bytes.
      std::string want = s.substr(0, at) + escaped(std::string(1, special)) + s.substr(at + 1);
      ASSERT_EQ(escaped(s), want) << int(special) << " at " << at;
    }
  }
  EXPECT_EQ(escaped(std::string(100, ' ')), std::string(100, ' ')) << "0x20 needs no escape";
}

// Escaping looks at one byte at a time and carries nothing from one call to the next, so text may
// be handed over in pieces cut anywhere, even inside a UTF-8 sequence. The fixed seed makes a
// failing round repeat.
TEST(Json_Escape, ChunksOfRandomBytesEscapeAsTheWhole) {
  std::mt19937_64 rng(73);
  for (int round = 0; round < 200; round++) {
    std::string bytes(rng() % 300, '\0');
    // One byte in four is drawn from 0x00 to 0x23, which covers the control bytes and the double
    // quote; the rest come from the whole byte range, ill-formed UTF-8 included.
    for (char &c : bytes) c = char(rng() % 4 == 0 ? rng() % 0x24 : rng() % 256);
    Json_Buffer chunked;
    for (size_t at = 0; at < bytes.size();) {
      // Pieces are 0 to 7 bytes long, so empty ones occur and must add nothing. The minimum with
      // the bytes left keeps the last piece inside the string, and the loop ends when at reaches
      // its size.
      size_t n = std::min<size_t>(rng() % 8, bytes.size() - at);
      lsp::write_json_escaped(chunked, std::string_view(bytes).substr(at, n));
      at += n;
    }
    ASSERT_EQ(std::string(chunked), escaped(bytes)) << "round " << round;
  }
}

// python3's json.loads of each escaped string gives the valid UTF-8 text back.
TEST(Json_Escape, PythonReadsValidTextBack) {
  std::mt19937_64 rng(7301);
  // Whole characters only, of one to four bytes, so any sequence of them is valid UTF-8 and Python
  // can decode the file. The NUL piece is built with a count because a C string would end before
  // it.
  const std::string pieces[] = {"a",  "\"", "\\", "/",    "\x7F", "\xC3\xA9", "\xE2\x82\xAC",      "\xF0\x9F\x98\x80",
                                "\n", "\r", "\t", "\x08", "\x0C", "\x1F",     std::string(1, '\0')};
  test_support::Temp_Dir dir;
  std::string inputs, expected;
  for (int round = 0; round < 300; round++) {
    std::string s;
    for (int k = int(rng() % 40); k > 0; k--) {
      s += pieces[rng() % std::size(pieces)];
    }
    // One JSON string per line works as a file format only because line feeds and carriage returns
    // inside the text are escaped; a raw one would split the line for Python.
    Json_Buffer line;
    lsp::write_json_string(line, s);
    inputs += line;
    inputs += '\n';
    // Both sides are compared as hexadecimal digits, so NULs and line breaks in the text cannot
    // disturb the line structure of the output. An empty string gives an empty line on both sides.
    expected += lsp_test::hex(s);
    expected += '\n';
  }
  std::string path = dir.write("escaped.txt", inputs);
  // The Python program uses double quotes throughout, since lsp_test::python puts it between
  // single quotes for the shell.
  std::string got = lsp_test::python(
      "import json,sys\nfor l in open(sys.argv[1], encoding=\"utf-8\"):\n"
      "  print(json.loads(l).encode(\"utf-8\").hex())",
      path);
  EXPECT_EQ(got, expected);
}

// Each text is parsed and written again, so the rows show what a round trip keeps and what it
// changes. A float without a fraction loses its point: 1.0 is written as 1, which the next read
// takes for an integer. An escape that is not needed, such as \/, is not restored.
TEST(Json_Value, WritesCompactText) {
  struct Case {
    const char *what, *in, *out;
  } cases[] = {
      {"blanks dropped, order kept", "{ \"b\" : [ 1 , 2 , 3 ] , \"a\" : { } }", "{\"b\":[1,2,3],\"a\":{}}"},
      {"scalars", "[null, true, false, -7, \"x\\u0001\"]", "[null,true,false,-7,\"x\\u0001\"]"},
      {"floats in their shortest form", "[0.5, 1e300, -2.5e-8, 1.0]", "[0.5,1e300,-2.5e-08,1]"},
      {"a number past int64 is a float", "[9223372036854775808]", "[9.223372036854776e18]"},
      {"int64 limits stay integers", "[-9223372036854775808, 9223372036854775807]",
       "[-9223372036854775808,9223372036854775807]"},
      {"escaped key", "{\"a\\\"b\":\"\\/\"}", "{\"a\\\"b\":\"/\"}"},
      {"empty array", "[ ]", "[]"},
  };
  for (const Case &c : cases) EXPECT_EQ(compact(Parsed(c.in).value()), c.out) << c.what;
  EXPECT_EQ(compact(nullptr), "null") << "absent";
}

// Values made by other means than the reader (deeper than it accepts) are cut at its bound.
TEST(Json_Value, NoDeeperThanTheReaderBound) {
  rapidjson::Document doc;
  doc.SetArray();
  rapidjson::Value *inner = &doc;
  // The document is the first array and each pass nests one more, which makes JSON_DEPTH_MAX + 1
  // arrays in all. The writer emits the first JSON_DEPTH_MAX of them and puts null in place of the
  // last.
  for (int depth = 1; depth <= lsp::JSON_DEPTH_MAX; depth++) {
    inner->PushBack(rapidjson::Value(rapidjson::kArrayType), doc.GetAllocator());
    // The pointer is taken after the push, because PushBack may move the elements of the array it
    // grows. The parent gets no further elements, so the pointer stays good.
    inner = &(*inner)[0];
  }
  std::string want = std::string(lsp::JSON_DEPTH_MAX, '[') + "null" + std::string(lsp::JSON_DEPTH_MAX, ']');
  EXPECT_EQ(compact(&doc), want);
  // One array fewer than above: the innermost one is at the bound and written as [], not as null.
  // What the reader accepts at its limit is therefore written back whole.
  std::string at_bound = std::string(lsp::JSON_DEPTH_MAX, '[') + std::string(lsp::JSON_DEPTH_MAX, ']');
  EXPECT_EQ(compact(Parsed(at_bound).value()), at_bound);
}

// Random values written back read equal (and write back the same text again).
TEST(Json_Value, RandomValuesReadBackEqual) {
  std::mt19937_64 rng(17);
  // A std::function, since a lambda has no name by which to call itself. It appends one random
  // JSON value to s, with blanks around brackets and commas for the writer to drop.
  std::function<void(std::string &, int)> gen = [&](std::string &s, int depth) {
    // From depth 5 on only the five scalar cases can be drawn, which ends the recursion: at most
    // five containers lie inside one another.
    switch (depth > 4 ? rng() % 5 : rng() % 7) {
    case 0: s += "null"; break;
    case 1: s += rng() % 2 ? "true" : "false"; break;
    case 2: s += std::to_string(int64_t(rng())); break;
    case 3: {
      double d;
      // Random bits reach every exponent, very small and very large numbers alike. NaN and the
      // infinities have no JSON form and are replaced.
      uint64_t bits = rng();
      std::memcpy(&d, &bits, 8);
      if (!std::isfinite(d))
        d = 0.25;
      char buf[40];
      // Seventeen significant digits are enough to name any double exactly, so the text stands for
      // d itself and not for a neighbour.
      snprintf(buf, sizeof buf, "%.17g", d);
      s += buf;
      break;
    }
    case 4: {
      std::string t;
      for (int k = int(rng() % 6); k > 0; k--)
        t += rng() % 2 ? char('a' + rng() % 26)
                       : "\\\"\x01\n\x7F"[rng() % 5];  // no blank, so any blank written lies outside strings
      Json_Buffer q;
      lsp::write_json_string(q, t);
      s += q;
      break;
    }
    case 5:
      s += "[ ";
      // k counts down, so a comma follows every element but the last, for which k is 1; with no
      // elements the loop does not run.
      for (int k = int(rng() % 4); k > 0; k--) gen(s, depth + 1), s += k > 1 ? " , " : "";
      s += " ]";
      break;
    default:
      s += "{ ";
      for (int k = int(rng() % 4); k > 0; k--) {
        s += "\"k" + std::to_string(k) + "\" : ";  // unique keys: equality looks members up by name
        gen(s, depth + 1);
        s += k > 1 ? " , " : "";
      }
      s += " }";
    }
  };
  for (int round = 0; round < 500; round++) {
    std::string text;
    gen(text, 0);
    Parsed a(text);
    std::string written = compact(a.value());
    // The generated strings hold no blank, so one found here would be spacing copied from the
    // input.
    EXPECT_EQ(written.find(' '), std::string::npos) << written;
    Parsed b(written);
    // rapidjson compares two numbers as doubles when either is one, so a float that was written
    // without its point still equals the original.
    ASSERT_TRUE(a.doc == b.doc) << text << "\n" << written;
    // Writing the reread value must give the same text, which also fixes what equality does not
    // look at, such as the order of members.
    EXPECT_EQ(compact(b.value()), written);
  }
}

// The numbers are written as given, and a negative one is not raised to 0. Both writers append to
// the buffer, hence the clear between them.
TEST(Json_Value, PositionsAndRanges) {
  Json_Buffer out;
  lsp::write_position(out, 3, -1);
  EXPECT_EQ(out, "{\"line\":3,\"character\":-1}");
  out.clear();
  lsp::write_range(out, {{1, 2}, {3, 4}});
  EXPECT_EQ(out, "{\"start\":{\"line\":1,\"character\":2},\"end\":{\"line\":3,\"character\":4}}");
}

TEST(Json_Read, KindsAndMembers) {
  // big is the largest uint64. It is a Float here because Integer stands for what an int64 holds.
  Parsed p(R"({"i":5,"f":5.5,"big":18446744073709551615,"s":"x","n":null,"b":true,"a":[],"o":{}})");
  struct Case {
    const char *key;
    lsp::Json_Kind kind;
  } cases[] = {{"i", lsp::Json_Kind::Integer}, {"f", lsp::Json_Kind::Float},  {"big", lsp::Json_Kind::Float},
               {"s", lsp::Json_Kind::String},  {"n", lsp::Json_Kind::Null},   {"b", lsp::Json_Kind::Boolean},
               {"a", lsp::Json_Kind::Array},   {"o", lsp::Json_Kind::Object}, {"missing", lsp::Json_Kind::Absent}};
  // The last row has no such member: get returns a null pointer, and json_kind reports that as
  // Absent, apart from the Null of a member sent as null.
  for (const Case &c : cases) EXPECT_EQ(lsp::json_kind(lsp::get(p.value(), c.key)), c.kind) << c.key;
  EXPECT_EQ(lsp::get(lsp::get(p.value(), "s"), "x"), nullptr) << "a member of a non-object is absent";
  // A member sent as null has a kind of its own, yet counts as not present, like a missing one.
  EXPECT_FALSE(lsp::present(lsp::get(p.value(), "n")));
}

TEST(Json_Read, ParsingIsExactAndBounded) {
  struct Case {
    const char *what, *json;
    bool ok;
    lsp::Json_Kind kind;
    double value;
  } cases[] = {
      {"zero with a large exponent is zero", "0e300", true, lsp::Json_Kind::Float, 0.0},
      {"and with a fraction", "[0.0e300]", true, lsp::Json_Kind::Array, 0},
      {"below the smallest double is zero", "1e-400", true, lsp::Json_Kind::Float, 0.0},
      {"above the largest double is not JSON", "1e400", false, lsp::Json_Kind::Null, 0},
      {"the nearest double", "0.1", true, lsp::Json_Kind::Float, 0.1},
      {"the largest double", "1.7976931348623157e308", true, lsp::Json_Kind::Float, 1.7976931348623157e308},
      {"an integer", "-42", true, lsp::Json_Kind::Integer, -42},
      {"past int64, a float", "18446744073709551616", true, lsp::Json_Kind::Float, 18446744073709551616.0},
      {"minus zero is the integer zero", "-0", true, lsp::Json_Kind::Integer, 0},
      {"a second value after the first", "1 2", false, lsp::Json_Kind::Null, 0},
      {"not JSON", "{\"a\":}", false, lsp::Json_Kind::Null, 0},
      {"nesting at the bound", nullptr, true, lsp::Json_Kind::Array, 0},
      {"nesting past the bound", nullptr, false, lsp::Json_Kind::Null, 0},
  };
  for (Reader read : READERS) {
    // The two rows without text stand for nested arrays. The first uses JSON_DEPTH_MAX brackets,
    // then deep grows by one and the second goes one past the bound, so their order in the table
    // matters. deep starts afresh for each reader.
    int deep = lsp::JSON_DEPTH_MAX;
    for (const Case &c : cases) {
      std::string json = c.json ? c.json : std::string(size_t(deep), '[') + std::string(size_t(deep), ']');
      if (!c.json)
        deep++;
      rapidjson::Document doc;
      ASSERT_EQ(read(doc, json), c.ok) << c.what;
      // A refused text must leave the document null, which is why the failing rows expect the kind
      // Null.
      EXPECT_EQ(lsp::json_kind(&doc), c.kind) << c.what;
      // GetDouble is only valid on numbers. The comparison is exact, so a result one step away
      // from the nearest double fails.
      if (c.kind == lsp::Json_Kind::Float || c.kind == lsp::Json_Kind::Integer) {
        EXPECT_EQ(doc.GetDouble(), c.value) << c.what;
      }
    }
    // Every double written in its shortest form reads back as itself.
    std::mt19937_64 rng(7305);
    // to_chars without a precision gives the shortest digits that still identify the double, so a
    // reader that rounds to the nearest must return the same value. About one draw in 2048 is NaN
    // or infinite and is skipped.
    for (int i = 0; i < 20000; i++) {
      uint64_t bits = rng();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      if (!std::isfinite(d))
        continue;
      char text[40];
      auto r = std::to_chars(text, text + sizeof text, d);
      // to_chars writes no terminating NUL, so the length comes from the end pointer it returns.
      std::string json(text, size_t(r.ptr - text));
      rapidjson::Document doc;
      ASSERT_TRUE(read(doc, json)) << json;
      ASSERT_EQ(doc.GetDouble(), d) << json;
    }
  }
}

// Strings unescaped where they lie: each value is the one the copying reader makes, also where an
// escape shortens the text before a number or a key, and a NUL ends the text for both.
TEST(Json_Read, InPlaceReadsWhatTheCopyReads) {
  // The rows holding a raw NUL give their length, since a C string would end there: "[1]" plus NUL
  // plus " garbage" is 12 bytes, and the string row is 7.
  struct Case {
    const char *what;
    std::string json;
    bool ok;
  } cases[] = {
      {"escapes before a number", R"(["\u00e9\n\"",12,"\\",-3.5e2])", true},
      {"escaped keys", R"({"a\tb":{"\u0041":[true,null]},"c":"\ud83d\ude00"})", true},
      {"an escaped NUL inside a string", R"(["a\u0000b"])", true},
      {"a NUL after the value ends the text", std::string("[1]\0 garbage", 12), true},
      {"a raw NUL inside a string", std::string("[\"a\0b\"]", 7), false},
      {"cut short inside an escape", R"(["\u00)", false},
      {"numbers of every kind", "[0,-0,1e2,9223372036854775807,9223372036854775808,-9223372036854775809,0.1]", true},
  };
  for (const Case &c : cases) {
    rapidjson::Document copied, in_place;
    // The in-place parser gets its own copy to write into. The copy must live until the
    // comparisons below, as the values of in_place point into it.
    std::string text = c.json;
    ASSERT_EQ(lsp::parse_json(copied, c.json), c.ok) << c.what;
    ASSERT_EQ(lsp::parse_json_in_place(in_place, text), c.ok) << c.what;
    // This holds for refused texts as well: both readers must leave equal documents behind.
    EXPECT_TRUE(copied == in_place) << c.what;
    // Equality finds members by name, so the written text is compared too and would show a
    // difference in their order.
    EXPECT_EQ(compact(&in_place), compact(&copied)) << c.what;
  }
}

// The reader descends by recursion: nesting at the bound, and refused past it, fits the stack of a
// thread far smaller than any the program makes.
TEST(Json_Read, DeepNestingFitsASmallStack) {
  // Half the levels are arrays and half are objects, so both recursive paths of the reader are on
  // the stack, and together they come to the bound. For a bound of 4 the text would be
  // [[{"k":{"k":1}}]].
  const size_t half = size_t(lsp::JSON_DEPTH_MAX) / 2;
  std::string deep(half, '[');
  for (size_t i = 0; i < half; i++) deep += "{\"k\":";
  deep += "1" + std::string(half, '}') + std::string(half, ']');
  // 65536 opening brackets and nothing else. Without a limit the reader would go one call deeper
  // for each of them.
  const std::string too_deep = std::string(1 << 16, '[');
  // Each flag starts as the opposite of what is expected, so a parse that never stored its result
  // fails the test.
  struct Outcome {
    bool copied_deep = false, in_place_deep = false, copied_too_deep = true, in_place_too_deep = true;
  } out;
  // Runs on the small thread and only stores results; the checks are made on the test's own thread
  // after the join.
  auto run = [&] {
    rapidjson::Document doc;
    out.copied_deep = lsp::parse_json(doc, deep);
    std::string text = deep;
    out.in_place_deep = lsp::parse_json_in_place(doc, text);
    out.copied_too_deep = lsp::parse_json(doc, too_deep);
    text = too_deep;
    out.in_place_too_deep = lsp::parse_json_in_place(doc, text);
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Instrumented builds take several times the stack per call.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  pthread_attr_setstacksize(&attr, size_t(4) << 20);
#else
  // 256 KiB. The thread is made through pthread because std::thread has no way to set a stack
  // size.
  pthread_attr_setstacksize(&attr, size_t(256) << 10);
#endif
  pthread_t thread;
  // pthread_create takes a plain function, so a lambda without captures receives run through the
  // void pointer and calls it; the comma then yields the null result. run and what it refers to
  // lie in this frame, which is why the thread must be joined before the test returns.
  ASSERT_EQ(pthread_create(
                &thread, &attr, [](void *f) -> void * { return (*static_cast<decltype(run) *>(f))(), nullptr; }, &run),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(out.copied_deep);
  EXPECT_TRUE(out.in_place_deep);
  EXPECT_FALSE(out.copied_too_deep);
  EXPECT_FALSE(out.in_place_too_deep);
}

// Peer numbers: truncated toward zero, and missing when no int64 holds them.
TEST(Json_Read, NumbersFromThePeer) {
  // The edges are those of int64. 2^63 does not fit, written as an integer or as a float, while
  // -2^63 is exactly INT64_MIN and does. 9223372036854774784 is 2^63 - 1024, the largest double
  // below 2^63. A number inside a string is not converted.
  struct Case {
    const char *json;
    std::optional<int64_t> want;
  } cases[] = {
      {"3", 3},
      {"3.9", 3},
      {"-3.9", -3},
      {"-0.5", 0},
      {"1e300", std::nullopt},
      {"-1e300", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"9223372036854775808.0", std::nullopt},
      {"-9223372036854775808.0", INT64_MIN},
      {"9223372036854774784.0", 9223372036854774784},
      {"\"3\"", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
  };
  for (const Case &c : cases) EXPECT_EQ(lsp::json_integer(Parsed(c.json).value()), c.want) << c.json;
  EXPECT_EQ(lsp::json_integer(nullptr), std::nullopt);
}

}
