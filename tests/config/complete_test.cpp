// Completing a user's settings file: the missing documented members are added inside its object
// with their comments, nothing the user wrote moves or changes, and a complete file is left alone.
#include "config/complete.h"

#include "config/edit.h"
#include "json5/json5.h"
#include "config/schema.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Small defaults text whose members have a one-line comment, a two-line comment and none. The
// header and the note after b must not reach the completed text, and c, which has no comma here,
// gains one when it is copied.
constexpr std::string_view DEFAULTS = R"(// header
{
	// The first.
	"a": 1,

	// The second,
	// in two lines.
	"b": [1, 2], // trailing note

	"c": "x"
}
)";

struct Complete_Case {
  const char *what;
  std::string_view user;
  bool changed;
  // Compared only when changed is true, so the unchanged cases leave it empty.
  std::string_view expected;
};

// For the user text holding only a, a comma goes right after 5, then b and c follow in the
// defaults' order, each after a blank line and with a comma of its own. When the closing brace
// shares the last member's line, the additions start below that line and the brace ends up on a
// new one. Inserted line breaks follow the user's, so CRLF stays CRLF, and unquoted keys count as
// present.
TEST(Add_Missing_Settings, GoldenTexts) {
  const Complete_Case cases[] = {
      {"missing members after the last one, closing brace on its own line", "{\n\t\"a\": 5\n}\n", true,
       "{\n\t\"a\": 5,\n\n\t// The second,\n\t// in two lines.\n\t\"b\": [1, 2],\n\n\t\"c\": \"x\",\n}\n"},
      {"a trailing comma gets no second one", "{\n\t\"a\": 5, // mine\n}\n", true,
       "{\n\t\"a\": 5, // mine\n\n\t// The second,\n\t// in two lines.\n\t\"b\": [1, 2],\n\n\t\"c\": \"x\",\n}\n"},
      {"the closing brace on the last member's line", "{ \"b\": 0, \"c\": 0 }", true,
       "{ \"b\": 0, \"c\": 0, \n\n\t// The first.\n\t\"a\": 1,\n}"},
      {"an empty object", "// mine\n{\n}\n", true,
       "// mine\n{\n\n\t// The first.\n\t\"a\": 1,\n\n\t// The second,\n\t// in two lines.\n\t\"b\": [1, "
       "2],\n\n\t\"c\": "
       "\"x\",\n}\n"},
      {"line ends of the user's file are kept", "{\r\n\t\"a\": 5,\r\n\t\"b\": 6\r\n}\r\n", true,
       "{\r\n\t\"a\": 5,\r\n\t\"b\": 6,\r\n\r\n\t\"c\": \"x\",\r\n}\r\n"},
      {"every key present: not rewritten", "{ c: 1, b: 2, a: 3 }", false, ""},
      {"a value that is not an object", "[1, 2]", false, ""},
      {"a key inside a nested object does not count", "{ \"x\": { \"a\": 1, \"b\": 1, \"c\": 1 }, a: 1, b: 1, c: 1 }",
       false, ""},
  };
  for (const Complete_Case &c : cases) {
    std::pmr::monotonic_buffer_resource mem;
    config::Completed_Text r = config::add_missing_settings(c.user, DEFAULTS, mem);
    EXPECT_EQ(r.changed, c.changed) << c.what;
    if (c.changed) {
      EXPECT_EQ(r.text, c.expected) << c.what;
    }
  }
}

TEST(Add_Missing_Settings, AnEmptyOrCommentOnlyFileBecomesTheNewUserText) {
  // Comments in a file without an object are not carried over: the result must equal the new user
  // text exactly.
  for (std::string_view user : {"", "  \n", "// nothing yet\n/* at all */\n"}) {
    std::pmr::monotonic_buffer_resource mem;
    config::Completed_Text r = config::add_missing_settings(user, config::DEFAULT_SETTINGS_TEXT, mem);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.text, config::new_user_settings(mem));
  }
}

// With the real defaults: the user's bytes are all still there in order, the result reads without
// errors and holds every documented key once, and completing it again changes nothing.
TEST(Add_Missing_Settings, TheRealDefaultsCompleteAUserFileWithoutLosingAByte) {
  // Two settings without a trailing comma, plus comments between the members, before the brace and
  // after it: the places where an insertion could drop or move bytes.
  const std::string user =
      "// my settings\n{\n  \"editor.fontSize\": 18, /* big */\n  \"workbench.colorTheme\": \"Catppuccin Latte\"\n  // "
      "end\n}\n// after\n";
  std::pmr::monotonic_buffer_resource mem;
  config::Completed_Text r = config::add_missing_settings(user, config::DEFAULT_SETTINGS_TEXT, mem);
  ASSERT_TRUE(r.changed);
  std::string_view out = r.text;
  // The quoted value is 18 bytes long, so this is the offset just past it, where the missing comma
  // has to go.
  size_t last_value = user.find("\"Catppuccin Latte\"") + 18;
  EXPECT_EQ(out.substr(0, last_value), std::string_view(user).substr(0, last_value));
  EXPECT_EQ(out[last_value], ',');
  // The closing brace and what follows it must end the output unchanged, with the new members
  // placed before them.
  std::string_view tail = std::string_view(user).substr(user.find("}\n// after"));
  EXPECT_TRUE(out.ends_with(tail));
  EXPECT_NE(out.find("  // end\n"), std::string_view::npos);

  json5::Json5_Document doc = json5::parse(out);
  EXPECT_FALSE(doc.has_errors());
  for (const config::Setting_Def &def : config::SCHEMA) {
    int count = 0;
    // Adding the comparison result counts matches; the two settings the user already had must be
    // found here as well as the added ones.
    for (const json5::Json5_Member &m : doc.root.members()) count += m.key == def.key;
    EXPECT_EQ(count, 1) << def.key;
  }
  EXPECT_EQ(json5::find_member(doc.root, "editor.fontSize")->value.number(), 18);

  std::pmr::monotonic_buffer_resource again;
  EXPECT_FALSE(config::add_missing_settings(out, config::DEFAULT_SETTINGS_TEXT, again).changed);
}

// Whatever shape the user's object has, the completed text reads without errors, keeps the user's
// values, and needs no second completion.
TEST(Add_Missing_Settings, UserTextsOfEveryShapeStayValid) {
  // The last text nests fontSize inside editor beside the dotted key. The nested name is not the
  // dotted setting, so looking up editor.fontSize must still give 18.
  const char *texts[] = {
      "{}",
      "{ }",
      "\n\n  {  }  \n",
      "{ \"editor.fontSize\": 18 }",
      "{ \"editor.fontSize\": 18, }",
      "{ \"editor.fontSize\": 18 /* c */ , // d\n}",
      "{\r\n  \"editor.fontSize\": 18\r\n  }",
      "{ \"editor.fontSize\": 18, \"languages\": { \"Go\": { \"editor.tabSize\": 8 } } }",
      "{ \"editor.fontSize\": 18, \"[go]\": { \"editor.tabSize\": 8, }, }\n// tail",
      "{ editor: { fontSize: 1 }, 'editor.fontSize': 18 }",
  };
  for (const char *text : texts) {
    std::pmr::monotonic_buffer_resource mem;
    config::Completed_Text r = config::add_missing_settings(text, config::DEFAULT_SETTINGS_TEXT, mem);
    ASSERT_TRUE(r.changed) << text;
    json5::Json5_Document doc = json5::parse(r.text);
    EXPECT_FALSE(doc.has_errors()) << r.text;
    // The first three texts hold no 18, so there the member comes from the defaults and its value
    // is not compared.
    if (const json5::Json5_Member *m = json5::find_member(doc.root, "editor.fontSize"))
      if (std::string_view(text).find("18") != std::string_view::npos) {
        EXPECT_EQ(m->value.number(), 18) << text;
      }
    std::pmr::monotonic_buffer_resource again;
    EXPECT_FALSE(config::add_missing_settings(r.text, config::DEFAULT_SETTINGS_TEXT, again).changed) << text;
  }
}

}
