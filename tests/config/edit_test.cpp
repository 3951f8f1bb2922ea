/*
 * Checks single-value edits of JSON5 settings text by comparing whole output strings, so a moved
 * comment, a changed line end or an extra comma fails. The tables feed check_edit, which runs
 * config::set_value and then passes input and output to a check shared with the fuzz code; the
 * corpus test relies on that check alone. Edits one level deeper, the text for a new file and the
 * offset helpers are tested separately. The caller supplies the memory for an edit, so the tests
 * declare it ahead of the result.
 */
#include "config/edit.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "../fuzz/set_value_check.h"
#include "json5/json5.h"
#include "config/schema.h"

namespace {

using config::Set_Result;

struct Edit_Case {
  const char *text;
  const char *key;
  const char *value;
  const char *expected;
};

// The ASSERT leaves this helper only, not the calling test, so the remaining cases still run. An
// empty string from the shared check means it found nothing to object to.
void check_edit(const Edit_Case &c) {
  std::pmr::monotonic_buffer_resource mem;
  config::Edited_Text e = config::set_value(c.text, c.key, c.value, mem);
  ASSERT_EQ(e.result, Set_Result::Ok) << c.text;
  EXPECT_EQ(e.text, c.expected) << "text: " << c.text;
  EXPECT_EQ(set_value_check::check(c.text, c.key, c.value, e), "") << c.text;
}

// The object goes after the user's comments, on a new line even when the last line comment had no
// line break. Text of white space alone is dropped. Inserted line breaks follow the file, so CRLF
// input gives a CRLF object.
TEST(SetValue, NoObjectYet) {
  for (Edit_Case c : {
           Edit_Case{"", "editor.fontSize", "16", "{\n\t\"editor.fontSize\": 16,\n}\n"},
           {"  \n\t", "k", "1", "{\n\t\"k\": 1,\n}\n"},
           {"// my settings", "k", "1", "// my settings\n{\n\t\"k\": 1,\n}\n"},
           {"// my settings\n", "k", "1", "// my settings\n{\n\t\"k\": 1,\n}\n"},
           {"/* a */\r\n// b\r\n", "k", "true", "/* a */\r\n// b\r\n{\r\n\t\"k\": true,\r\n}\r\n"},
       })
    check_edit(c);
}

// Blanks between the braces are dropped but comments stay. The member takes the indent of a
// comment line, four spaces in the fifth case, and a tab otherwise, while the brace keeps its own
// indent of two. No line break is added after the brace if the text had none.
TEST(SetValue, EmptyObject) {
  for (Edit_Case c : {
           Edit_Case{"{}", "k", "1", "{\n\t\"k\": 1,\n}"},
           {"{  }\n", "k", "1", "{\n\t\"k\": 1,\n}\n"},
           {"{ /* none */ }", "k", "1", "{ /* none */\n\t\"k\": 1,\n}"},
           {"{\n}\n", "k", "1", "{\n\t\"k\": 1,\n}\n"},
           {"{\n    // later\n  }\n", "k", "1", "{\n    // later\n    \"k\": 1,\n  }\n"},
           {"{\r\n}\r\n", "k", "1", "{\r\n\t\"k\": 1,\r\n}\r\n"},
       })
    check_edit(c);
}

// Only the bytes from the old value's start to its end are exchanged, so an array spread over two
// lines becomes {} and the spacing around it stays.
TEST(SetValue, ReplaceKeepsEverythingElse) {
  for (Edit_Case c : {
           Edit_Case{"{\n\t\"a\": 1, // one\n\tb: 2\n}", "a", "5", "{\n\t\"a\": 5, // one\n\tb: 2\n}"},
           {"{\n\t\"a\": 1, // one\n\tb: 2\n}", "b", "'x'", "{\n\t\"a\": 1, // one\n\tb: 'x'\n}"},
           {"{ \"o\": { \"x\": [1,\n 2] } }", "o", "{}", "{ \"o\": {} }"},
           // The reader keeps the later of two equal keys; that one is replaced.
           {"{a: 1, a: 2}", "a", "3", "{a: 1, a: 3}"},
           // Only the value itself is inserted, not comments around it.
           {"{a: 1}", "a", " 16 // sixteen", "{a: 16}"},
       })
    check_edit(c);
}

// The new member copies the last one's habit: it gets a trailing comma if that one had it. A
// missing comma goes straight after the old value, since behind "1 // one" it would be comment
// text. A closing brace on the last member's line keeps the addition on that line; otherwise it
// gets its own. When the first member sits beside the opening brace the indent is a tab, even if
// the last line starts with two spaces.
TEST(SetValue, Append) {
  for (Edit_Case c : {
           Edit_Case{"{\n\t\"a\": 1,\n}\n", "k", "2", "{\n\t\"a\": 1,\n\t\"k\": 2,\n}\n"},
           {"{\n  \"a\": 1 // one\n}\n", "k", "2", "{\n  \"a\": 1, // one\n  \"k\": 2\n}\n"},
           {"{\n  \"a\": 1, // one\n}\n", "k", "2", "{\n  \"a\": 1, // one\n  \"k\": 2,\n}\n"},
           {"{ \"a\": 1 }", "k", "2", "{ \"a\": 1, \"k\": 2 }"},
           {"{ \"a\": 1, }", "k", "2", "{ \"a\": 1, \"k\": 2, }"},
           {"{\"a\": 1,\n  \"b\": [1,\n 2]}", "k", "2", "{\"a\": 1,\n  \"b\": [1,\n 2], \"k\": 2}"},
           {"{\n\ta: 1 /* x\n y */\n}", "k", "2", "{\n\ta: 1, /* x\n y */\n\t\"k\": 2\n}"},
           {"{ x: 0,\n  /* c */ a: 1\n}", "k", "2", "{ x: 0,\n  /* c */ a: 1,\n\t\"k\": 2\n}"},
           {"{\r\n\t\"a\": 1,\r\n}\r\n", "k", "2", "{\r\n\t\"a\": 1,\r\n\t\"k\": 2,\r\n}\r\n"},
           {"{\r\n\t\"a\": 1 // c\r\n}\r\n", "k", "2", "{\r\n\t\"a\": 1, // c\r\n\t\"k\": 2\r\n}\r\n"},
           // Keys in language blocks and nested objects are not the root's.
           {"{\"[go]\": {\"editor.tabSize\": 2}}", "editor.tabSize", "4",
            "{\"[go]\": {\"editor.tabSize\": 2}, \"editor.tabSize\": 4}"},
           {"{}", "a\"b\\c", "1", "{\n\t\"a\\\"b\\\\c\": 1,\n}"},
       })
    check_edit(c);
}

// These inputs put unusual white space or line breaks where the insertion point is chosen. In the
// one-line texts the member goes directly after the old value, so U+00A0 ends up behind the new
// 16. In the text with the lone carriage return, the new line starts after the line feed that
// follows @.
TEST(SetValue, OutputStaysReadable) {
  for (Edit_Case c : {
           // A comma after white space the reader accepts (U+00A0, a vertical tab) is found.
           Edit_Case{"{\n\t\"a\": \"x\"\xC2\xA0,\n}", "k", "2", "{\n\t\"a\": \"x\"\xC2\xA0,\n\t\"k\": 2,\n}"},
           {"{\n\t\"a\": 1\v,\n}", "k", "2", "{\n\t\"a\": 1\v,\n\t\"k\": 2,\n}"},
           // A comment holding the only line break ends on the brace's line: insert before the brace.
           {"{\n\t\"a\": 1, /* x\n */ }", "k", "2", "{\n\t\"a\": 1, /* x\n */ \n\t\"k\": 2,}"},
           // Found by the fuzzer: a lone carriage return inside a line comment is comment text.
           {"{\r\n\t\"a\": 1 // c\r@\n}\r\n", "[go]", "true", "{\r\n\t\"a\": 1, // c\r@\r\n\t\"[go]\": true\n}\r\n"},
           // Found by the fuzzer: a Unicode space after the last value stays white space once a
           // member is written before it, rather than joining the new number.
           {"{\"q\": \"x\"\xC2\xA0}", "a", "16", "{\"q\": \"x\", \"a\": 16\xC2\xA0}"},
           {"{\"q\": \"x\"\xE2\x80\xA8}", "a", "16", "{\"q\": \"x\", \"a\": 16\xE2\x80\xA8}"},
           {"{\"q\": \"x\"\xEF\xBB\xBF}", "a", "true", "{\"q\": \"x\", \"a\": true\xEF\xBB\xBF}"},
           {"{\"q\": 1\xC2\xA0}", "q", "2", "{\"q\": 2\xC2\xA0}"},
           // A line break in a key would leave the string open.
           {"{}", "a\nb", "1", "{\n\t\"a\\u000ab\": 1,\n}"},
       })
    check_edit(c);
}

// A refused edit returns a reason and an empty text rather than a copy of the input. The new value
// has to be exactly one complete JSON5 value, so an empty string and "1 2" fail alike.
TEST(SetValue, Refusals) {
  struct Refusal {
    const char *text;
    const char *value;
    Set_Result result;
  };
  for (Refusal r : {
           Refusal{"{a: 1", "2", Set_Result::File_Has_Errors},
           {"{a: 1 b: 2}", "2", Set_Result::File_Has_Errors},
           {"/* open", "2", Set_Result::File_Has_Errors},
           {"[1]", "2", Set_Result::Not_An_Object},
           {"'text'", "2", Set_Result::Not_An_Object},
           {"{}", "'abc", Set_Result::Bad_Value},
           {"{}", "", Set_Result::Bad_Value},
           {"{}", "1 2", Set_Result::Bad_Value},
           {"{}", "tru", Set_Result::Bad_Value},
           {"{a: 1", "'abc", Set_Result::Bad_Value},  // the value is checked first
       }) {
    std::pmr::monotonic_buffer_resource mem;
    config::Edited_Text e = config::set_value(r.text, "a", r.value, mem);
    EXPECT_EQ(e.result, r.result) << r.text << " / " << r.value;
    EXPECT_TRUE(e.text.empty());
  }
  // Found by the fuzzer: an empty text without any storage behind it.
  {
    std::pmr::monotonic_buffer_resource mem;
    // A default string_view has a null data pointer and length 0, and must give the same object as
    // "".
    config::Edited_Text e = config::set_value(std::string_view(), "a", "1", mem);
    EXPECT_EQ(e.result, Set_Result::Ok);
    EXPECT_EQ(e.text, "{\n\t\"a\": 1,\n}\n");
  }
  // A duplicate key is only a warning: the file is still edited.
  std::pmr::monotonic_buffer_resource mem;
  EXPECT_EQ(config::set_value("{a: 1, a: 2}", "b", "3", mem).result, Set_Result::Ok);
}

TEST(SetValue, EveryCorpusFile) {
  std::filesystem::path dir = std::string(ORVEX_SOURCE_DIR) + "/tests/fuzz/corpus/json5";
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    // Binary mode keeps CRLF and odd bytes as they are stored.
    std::ifstream f(entry.path(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    std::string text = s.str();
    for (const char *key : {"editor.fontSize", "editor.tabSize", "new.key", "[go]"})
      for (const char *value : {"16", "\"Name\"", "{ \"a\": [1, 2] }", "[]"}) {
        std::pmr::monotonic_buffer_resource mem;
        // Sixteen edits per file, four keys by four values. No particular result is demanded,
        // since a refusal can be right; the shared check judges whatever comes back.
        config::Edited_Text e = config::set_value(text, key, value, mem);
        EXPECT_EQ(set_value_check::check(text, key, value, e), "") << entry.path().filename() << " " << key;
      }
  }
}

// One member of a root member's object ("files.associations"): the user's comments, layout and
// other members (strings or not) stay byte for byte; keys are written as JSON strings.
TEST(SetMemberValue, OneMemberOfANestedObject) {
  // Where the root member is missing, or holds 4 instead of an object, a complete { "*.h": "c" }
  // is written as its value on one line. An existing object is edited in place by the rules used
  // for the root, including the comma habit and the tab layout for an empty one.
  struct Case {
    const char *text, *key, *value, *expected;
  } cases[] = {
      {"{\n  // mine\n  \"files.associations\": {\n    \"*.x\": \"c\", // old\n    \"n\": 3,\n  },\n}\n", "*.h",
       "\"cpp\"",
       "{\n  // mine\n  \"files.associations\": {\n    \"*.x\": \"c\", // old\n    \"n\": 3,\n    \"*.h\": \"cpp\",\n  "
       "},\n}\n"},
      {"{ \"files.associations\": { \"*.h\": \"c\" /* keep */ } }", "*.h", "\"cpp\"",
       "{ \"files.associations\": { \"*.h\": \"cpp\" /* keep */ } }"},
      {"{\n\t\"a\": 1,\n}\n", "*.h", "\"c\"", "{\n\t\"a\": 1,\n\t\"files.associations\": { \"*.h\": \"c\" },\n}\n"},
      {"{ \"files.associations\": 4 }", "*.h", "\"c\"", "{ \"files.associations\": { \"*.h\": \"c\" } }"},
      {"{ \"files.associations\": {} }", "a\"b\\c", "\"c\"",
       "{ \"files.associations\": {\n\t\"a\\\"b\\\\c\": \"c\",\n} }"},
  };
  for (const Case &c : cases) {
    std::pmr::monotonic_buffer_resource mem;
    config::Edited_Text e = config::set_member_value(c.text, "files.associations", c.key, c.value, mem);
    ASSERT_EQ(e.result, Set_Result::Ok) << c.text;
    EXPECT_EQ(e.text, c.expected) << c.text;
    json5::Json5_Document doc = json5::parse(e.text);
    ASSERT_FALSE(doc.has_errors()) << e.text;
    const json5::Json5_Member *object = json5::find_member(doc.root, "files.associations");
    ASSERT_NE(object, nullptr);
    // Lookup uses the plain key: a"b\c is written with the quote and the backslash escaped, and
    // parsing has to give the original back.
    const json5::Json5_Member *m = json5::find_member(object->value, c.key);
    ASSERT_NE(m, nullptr) << "the key reads back as itself: " << c.key;
  }
  std::pmr::monotonic_buffer_resource mem;
  EXPECT_EQ(config::set_member_value("{ oops", "files.associations", "k", "\"v\"", mem).result,
            Set_Result::File_Has_Errors);
  EXPECT_EQ(config::set_member_value("[]", "files.associations", "k", "\"v\"", mem).result, Set_Result::Not_An_Object);
}

TEST(NewUserSettings, HeaderThenDefaultsObject) {
  std::pmr::monotonic_buffer_resource mem;
  std::string_view t = config::new_user_settings(mem);
  EXPECT_TRUE(t.starts_with("// User Settings\n"));
  EXPECT_TRUE(t.starts_with(config::USER_SETTINGS_HEADER));
  // The header must end right where the object starts; from there the text is the tail of the
  // defaults, byte for byte.
  EXPECT_EQ(t.substr(config::USER_SETTINGS_HEADER.size(), 2), "{\n");
  json5::Json5_Document d = json5::parse(t);
  EXPECT_TRUE(d.diagnostics.empty());
  EXPECT_EQ(d.root.members().size(), config::SCHEMA.size());
  EXPECT_TRUE(config::DEFAULT_SETTINGS_TEXT.ends_with(t.substr(config::USER_SETTINGS_HEADER.size())));
}

TEST(TextOffsets, Helpers) {
  // Offsets in this text: line comment from 2 to 5, line feed at 6, tab at 7, block comment from 8
  // to 14, the key's quote at 16, the 1 at 21, carriage return at 22, closing brace at 24.
  std::string_view t = "{ // c\n\t/* b */ \"a\": 1\r\n}";
  EXPECT_EQ(config::skip_trivia_at(t, 1), 16);
  EXPECT_EQ(config::skip_trivia_at("/* open", 0), 7);
  EXPECT_EQ(config::line_start(t, 10), 7);
  EXPECT_EQ(config::line_start(t, 3), 0);
  EXPECT_EQ(config::line_start(t, 7), 7);
  EXPECT_EQ(config::line_end(t, 1), 6);  // a line comment runs to its line break
  EXPECT_EQ(config::line_end("x // c\r\n", 1), 6);
  EXPECT_EQ(config::line_end(t, 22), 22);  // stops at the carriage return
  // The line feed at 6 is inside the block comment and does not end the line; the one at 13 does.
  EXPECT_EQ(config::line_end("a /* x\ny */ b\nc", 1), 13);
  EXPECT_EQ(config::line_end("abc", 0), 3);
  EXPECT_EQ(config::inner_indent(t, 0, 24), "\t");
  // The second argument is the offset of the opening brace, the third that of the closing one. The
  // line holding just two spaces is skipped, and the three spaces before x count.
  EXPECT_EQ(config::inner_indent("{\n\n  \n   x\n}", 0, 11), "   ");
  // A tab is the fallback when the first member shares the brace's line.
  EXPECT_EQ(config::inner_indent("{ a: 1 }", 0, 7), "\t");
}

}
