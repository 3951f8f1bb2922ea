/*
 * Checks how settings text becomes a layer and how layers combine into one settings record.
 * config::load validates the text and returns slots, per-language blocks and diagnostics, keeping
 * good settings when others are rejected. config::resolve then applies the layers in order over
 * the defaults, with matching language blocks after the plain settings. load_defaults is called
 * ahead of resolve, by the Resolve fixture in SetUp and by the corpus test itself. Colour parsing
 * is tested on its own.
 */
#include "config/layers.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "config/color.h"
#include "../json5/json5_dump.h"

namespace {

using config::Language_Names;
using config::Settings_Layer;
using json5_dump::diags;

const std::string_view GO_ALIASES[] = {"golang"};
const std::string_view PY_ALIASES[] = {"py"};
const std::string_view CPP_ALIASES[] = {"c++"};
// A language can be named by its id, display name or alias, without regard to case: [GO], golang
// and C++ are accepted below.
const Language_Names LANGUAGES[] = {
    {"go", "Go", GO_ALIASES},
    {"python", "Python", PY_ALIASES},
    {"cpp", "C++", CPP_ALIASES},
};
const Language_Names &GO = LANGUAGES[0];

struct Layer_Case {
  const char *text;
  // Diagnostics joined with '|': E for an error or W for a warning, then the byte range with its
  // end excluded, then the message. In {"editor.tabSize": 20} the value covers bytes 19 and 20,
  // giving 19..21.
  const char *diagnostics;
};

// The whole list is compared, so an extra diagnostic fails as much as a missing one. The default
// empty span turns the check of language names off.
void check_layers(const Layer_Case &c, std::span<const Language_Names> languages = {}) {
  Settings_Layer l = config::load(c.text, languages);
  EXPECT_EQ(diags(l.diagnostics), c.diagnostics) << "text: " << c.text;
}

// Limits are inclusive: 0.5 passes for a range from 0.5 to 10. Strings are not converted, so '4'
// is not an integer, and NaN fails the integer test or, for plain numbers, the range test. A value
// that is known but not supported, such as "bounded", is a warning, while "sometimes" is an error.
// For a bad array element the range points at that element. An empty colour is accepted for
// errorColor but not inside the colors list.
TEST(SettingsLoad, Validation) {
  for (Layer_Case c : {
           Layer_Case{"", ""},
           {"  // nothing yet\n", ""},
           {"[1]", "E 0..3 settings must be an object"},
           {"{\"editor.fontsize\": 12}", "W 1..18 unknown setting 'editor.fontsize'; did you mean 'editor.fontSize'?"},
           {"{fontSize: 12}", "W 1..9 unknown setting 'fontSize'; did you mean 'editor.fontSize'?"},
           {"{zzzzqqqq: 1}", "W 1..9 unknown setting 'zzzzqqqq'"},
           {"{'[]': 1}", "W 1..5 unknown setting '[]'"},
           {"{\"editor.tabSize\": 2.5}", "E 19..22 expected an integer"},
           {"{\"editor.tabSize\": 20}", "E 19..21 expected a number from 1 to 16"},
           {"{\"editor.tabSize\": NaN}", "E 19..22 expected an integer"},
           {"{\"editor.tabSize\": -Infinity}", "E 19..28 expected a number from 1 to 16"},
           {"{\"editor.tabSize\": '4'}", "E 19..22 expected an integer"},
           {"{\"terminal.integrated.scrollback\": 2000000}", "E 35..42 expected a number from 0 to 1e+06"},
           {"{\"editor.fontSize\": NaN}", "E 20..23 expected a number from 6 to 100"},
           {"{\"editor.fontSize\": '14'}", "E 20..24 expected a number"},
           {"{\"indentRainbow.lightIndicatorStyleLineWidth\": 0.4}", "E 47..50 expected a number from 0.5 to 10"},
           {"{\"indentRainbow.lightIndicatorStyleLineWidth\": 0.5, \"terminal.integrated.fontSize\": 0}", ""},
           {"{\"editor.insertSpaces\": 1}", "E 24..25 expected true or false"},
           {"{\"editor.wordWrap\": \"bounded\"}",
            "W 20..29 \"bounded\" is not supported by Orvex; expected one of \"off\", \"on\""},
           {"{\"editor.wordWrap\": \"sometimes\"}",
            "E 20..31 unknown value \"sometimes\"; expected one of \"off\", \"on\""},
           {"{\"editor.wordWrap\": \"ON\"}", "E 20..24 unknown value \"ON\"; expected one of \"off\", \"on\""},
           {"{\"editor.wordWrap\": true}", "E 20..24 expected one of \"off\", \"on\""},
           {"{\"editor.rulers\": [80, 0]}", "E 23..24 expected an integer from 1 to 1000"},
           {"{\"editor.rulers\": [80.5]}", "E 19..23 expected an integer from 1 to 1000"},
           {"{\"editor.rulers\": 80}", "E 18..20 expected an array of integers"},
           {"{\"editor.fontFamily\": 3}", "E 22..23 expected a string"},
           {"{\"indentRainbow.errorColor\": \"\"}", ""},
           {"{\"indentRainbow.errorColor\": \"red\"}",
            "E 29..34 expected a colour: #rgb, #rrggbb, #rrggbbaa, rgb(r,g,b) or rgba(r,g,b,a)"},
           {"{\"indentRainbow.colors\": [\"#fff\", \"\"]}",
            "E 34..36 expected a colour: #rgb, #rrggbb, #rrggbbaa, rgb(r,g,b) or rgba(r,g,b,a)"},
           {"{\"indentRainbow.colors\": [3, \"\"]}", "E 26..27 expected a string"},
           {"{\"indentRainbow.excludedLanguages\": 'x'}", "E 36..39 expected an array of strings"},
           {"{\"lsp\": []}", "E 8..10 expected an object"},
           {"{\"files.associations\": {\"*.x\": 3, \"*.y\": \"anything\"}}", "E 31..32 expected a language name"},
           {"{\"languages\": [1]}", "E 14..17 expected an object of language names"},
           {"{\"[go]\": 3}", "E 9..10 expected an object of settings"},
           {"{\"[go]\": {\"workbench.colorTheme\": \"x\"}}",
            "W 10..32 'workbench.colorTheme' cannot be set per language"},
           {"{languages: {go: {'vim.enabled': true, 'editor.tabSize': 0}}}",
            "W 18..31 'vim.enabled' cannot be set per language|E 57..58 expected a number from 1 to 16"},
           // A value the reader rejected is skipped without a second diagnostic.
           {"{\"editor.tabSize\": tru}", "E 19..22 unexpected 'tru'; strings need quotes"},
           // Zero bytes would cut the name short where it reaches a C interface.
           {"{\"editor.fontFamily\": \"Mono\\u0000Bold\"}", "E 22..38 expected a string without NUL bytes"},
       })
    check_layers(c);
}

TEST(SettingsLoad, LanguageNames) {
  // pyton is close enough to Python to get a suggestion, while Rust gets none. PlainText passes
  // without being in the list.
  for (Layer_Case c : {
           Layer_Case{"{\"[GO]\": {}, languages: {golang: {}, 'C++': {}}}", ""},
           {"{\"[pyton]\": {}}", "W 1..10 unknown language 'pyton'; did you mean 'Python'?"},
           {"{languages: {Rust: {}}}", "W 13..17 unknown language 'Rust'"},
           {"{\"files.associations\": {\"*.a\": \"golang\", \"*.b\": \"PlainText\", \"*.c\": \"gopher\"}}",
            "W 68..76 unknown language 'gopher'"},
       })
    check_layers(c, LANGUAGES);
  // Without a list, names are not tested.
  check_layers({"{\"[pyton]\": {}, \"files.associations\": {\"*.c\": \"gopher\"}}", ""});

  // An unknown block is still kept, and applies to nothing known.
  Settings_Layer l = config::load("{\"[rust]\": {\"editor.tabSize\": 2}}", LANGUAGES);
  ASSERT_EQ(l.blocks.size(), 1u);
  EXPECT_EQ(l.blocks[0].name, "rust");
  // Slots are addressed by position: in these tests 1 is editor.fontSize, 2 is editor.tabSize and
  // 22 is vim.enabled, so the numbers must follow any change of slot order.
  EXPECT_EQ(l.blocks[0].slots[2].number, 2);
}

TEST(SettingsLoad, ReaderErrorsKeepTheRest) {
  Settings_Layer l = config::load("{\"editor.tabSize\": 2 \"vim.enabled\": true, \"editor.fontSize\": }");
  // The missing comma is reported at the next key, which starts at byte 21, and reading goes on
  // from that key, so vim.enabled is still loaded.
  EXPECT_EQ(diags(l.diagnostics), "E 21..34 expected ',' or '}'|E 61..62 unexpected '}'");
  EXPECT_EQ(l.slots[2].number, 2);
  EXPECT_TRUE(l.slots[22].boolean);
  // A setting without a usable value stays marked as absent instead of becoming zero.
  EXPECT_EQ(l.slots[1].kind, config::Setting_Value::Kind::None);
}

// Gives the resolve tests loaded defaults and memory that lasts as long as the test, longer than
// layers built inside it.
class Resolve : public testing::Test {
 protected:
  void SetUp() override { config::load_defaults(); }
  config::Settings resolve(const Settings_Layer &user, const Settings_Layer &project, const Language_Names &lang) {
    // Order is precedence: for plain settings the later layer wins, so project overrides user.
    const Settings_Layer *layers[] = {&user, &project};
    return config::resolve(layers, lang, mem);
  }
  std::pmr::monotonic_buffer_resource mem;
};

TEST_F(Resolve, LayerOrder) {
  Settings_Layer user = config::load(R"({
    "editor.tabSize": 2, "editor.wordWrap": "on", "editor.rulers": [120],
    "[go]": { "editor.tabSize": 8, "editor.insertSpaces": false },
    "files.exclude": { "out": true },
  })");
  Settings_Layer project = config::load(R"({
    "editor.tabSize": 3, "editor.wordWrap": "bounded", "editor.rulers": [80, 0],
    languages: { golang: { "editor.formatOnSave": true } },
  })");
  // An empty language selects no block, so the tab size is the project's 3 over the user's 2, and
  // the 8 in the Go block plays no part.
  config::Settings plain = resolve(user, project, {});
  EXPECT_EQ(plain.editor_tab_size, 3);
  EXPECT_EQ(plain.editor_word_wrap, 1);  // the project's unsupported value left the user's "on"
  // The 0 in [80, 0] is out of range, which rejects the project's whole array and leaves the
  // user's.
  EXPECT_EQ(plain.editor_rulers, "[120]");
  EXPECT_TRUE(plain.editor_insert_spaces);
  EXPECT_EQ(plain.files_exclude, "{ \"out\": true }");  // replaced whole, never merged

  config::Settings go = resolve(user, project, GO);
  EXPECT_EQ(go.editor_tab_size, 8);  // the user's block comes after the project's plain settings
  EXPECT_FALSE(go.editor_insert_spaces);
  EXPECT_TRUE(go.editor_format_on_save);  // a block named by an alias applies

  Settings_Layer project_block = config::load("{\"[Go]\": {\"editor.tabSize\": 6}}");
  EXPECT_EQ(resolve(user, project_block, GO).editor_tab_size, 6);  // a project block comes last
}

TEST_F(Resolve, BlocksNeedALanguage) {
  Settings_Layer user = config::load("{languages: {'': {\"editor.tabSize\": 7}}, \"[go]\": {\"editor.tabSize\": 5}}");
  Settings_Layer empty;
  // The block named '' must not match the empty language: 7 would show that it did, while 4 is the
  // default.
  EXPECT_EQ(resolve(user, empty, {}).editor_tab_size, 4);
  EXPECT_EQ(resolve(user, empty, GO).editor_tab_size, 5);
  // A null entry in the list stands for no layer and is passed over.
  const Settings_Layer *layers[] = {nullptr, &user};
  EXPECT_EQ(config::resolve(layers, GO, mem).editor_tab_size, 5);
}

TEST_F(Resolve, RecordOutlivesItsLayers) {
  config::Settings s;
  {
    // These layers are destroyed before the checks, so strings in the record must not point into
    // them; they may refer to mem, which the fixture keeps.
    Settings_Layer user = config::load("{\"workbench.colorTheme\": \"Solarized Light\", lsp: {a: {}}}");
    Settings_Layer empty;
    s = resolve(user, empty, {});
  }
  EXPECT_EQ(s.workbench_color_theme, "Solarized Light");
  // Object settings are kept as source text exactly as written, unquoted keys included.
  EXPECT_EQ(s.lsp, "{a: {}}");
  EXPECT_EQ(s.editor_font_family, "JetBrains Mono");
}

TEST_F(Resolve, EnumIndexes) {
  Settings_Layer user = config::load(
      "{\"editor.inlayHints.enabled\": \"off\", \"editor.autoIndent\": \"none\", \"indentRainbow.indicatorStyle\": "
      "\"light\", \"terminal.integrated.cursorStyle\": \"underline\"}");
  Settings_Layer empty;
  config::Settings s = resolve(user, empty, {});
  // The record holds the zero-based position in the setting's list of values. editor.wordWrap
  // shows the pattern: its list is "off", "on", and the layer test above expects 1 for "on".
  EXPECT_EQ(s.editor_inlay_hints_enabled, 1);
  EXPECT_EQ(s.editor_auto_indent, 0);
  EXPECT_EQ(s.indent_rainbow_indicator_style, 1);
  EXPECT_EQ(s.terminal_integrated_cursor_style, 2);
}

TEST(Color, Forms) {
  struct C {
    const char *text;
    bool ok;
    uint8_t r, g, b, a;
  };
  // A short hex digit is doubled, so the 8 in #0008 becomes 0x88, or 136. Alpha in rgba runs from
  // 0 to 1 and is scaled: 0.07 * 255 = 17.85, rounded to 18. Channels are rounded too, 2.5 to 3
  // and 0.49 to 0, and must be decimal numbers from 0 to 255. Outer blanks are ignored, but rgb
  // must be lower case and the number of arguments must match the form.
  for (C c : {
           C{"#fff", true, 255, 255, 255, 255},
           {"#0008", true, 0, 0, 0, 136},
           {"  #12345678\t", true, 0x12, 0x34, 0x56, 0x78},
           {"#A0b1C2", true, 0xA0, 0xB1, 0xC2, 255},
           {"rgba(255,255,64,0.07)", true, 255, 255, 64, 18},
           {"rgb(1, 2, 3)", true, 1, 2, 3, 255},
           {"rgb( 1 , 2.5 , 0.49 )", true, 1, 3, 0, 255},
           {"rgba(0,0,0,1)", true, 0, 0, 0, 255},
           {"rgb(256,0,0)", false},
           {"rgb(-1,0,0)", false},
           {"RGB(1,2,3)", false},
           {"#ff", false},
           {"#fffff", false},
           {"#ggg", false},
           {"rgba(1,2,3)", false},
           {"rgb(1,2,3,4)", false},
           {"rgb(1,2)", false},
           {"rgb(,2,3)", false},
           {"rgb(1,2,3", false},
           {"rgba(0,0,0,1.5)", false},
           {"rgb(inf,0,0)", false},
           {"rgb(0x10,0,0)", false},
           {"", false},
           {"   ", false},
           {"red", false},
       }) {
    config::Color got = config::parse_color(c.text);
    EXPECT_EQ(got.ok, c.ok) << c.text;
    if (c.ok) {
      // fmt prints uint8_t as a number, where a stream would print a character.
      EXPECT_EQ(fmt::format("{} {} {} {}", got.r, got.g, got.b, got.a), fmt::format("{} {} {} {}", c.r, c.g, c.b, c.a))
          << c.text;
    }
  }
}

TEST(SettingsLoad, SeedCorpusLoadsAndResolves) {
  config::load_defaults();
  std::filesystem::path dir = std::string(ORVEX_SOURCE_DIR) + "/tests/fuzz/corpus/json5";
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream f(entry.path(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    std::string text = s.str();
    Settings_Layer l = config::load(text, LANGUAGES);
    for (const json5::Config_Diagnostic &d : l.diagnostics) {
      // Ranges are byte offsets into the text, and an end equal to its size is allowed because the
      // end is excluded.
      EXPECT_TRUE(d.start >= 0 && d.start <= d.end && d.end <= int64_t(text.size()));
      EXPECT_FALSE(d.message.empty());
    }
    std::pmr::monotonic_buffer_resource mem;
    const Settings_Layer *layers[] = {&l};
    config::Settings s_go = config::resolve(layers, GO, mem);
    // Whatever the file holds, the tab size must stay within the limits that validation sets,
    // since a rejected value leaves the default of 4.
    EXPECT_GE(s_go.editor_tab_size, 1);
    EXPECT_LE(s_go.editor_tab_size, 16);
  }
}

TEST(Suggest, HugeKeyLoadsQuickly) {
  std::string key;
  // Builds a key of one million bytes from 250000 four-byte characters, a size at which comparing
  // it in full with the known names for a suggestion would be costly.
  for (int i = 0; i < 250000; i++) key += "\xF0\x9F\x98\x80";
  Settings_Layer l = config::load("{\"" + key + "\": 1}");
  ASSERT_EQ(l.diagnostics.size(), 1u);
  EXPECT_TRUE(l.diagnostics[0].message.starts_with("unknown setting"));
}

}
