/*
 * Compares three things that must agree: the SCHEMA table, the commented JSON5 text of defaults,
 * and the struct that resolving gives. The common measure is a setting's table index: find_setting
 * turns a key into it, and it is checked against the order of the text and the slots of a loaded
 * layer. Moving a table row or a member of the text therefore means changing the expected numbers
 * here. The layout tests cut the raw text by offsets, while the others look at parsed or resolved
 * values.
 */
#include "config/schema.h"

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "json5/json5.h"
#include "config/layers.h"

namespace {

using config::DEFAULT_SETTINGS_TEXT;
using config::SCHEMA;

// The views point into the text behind t, which must outlive them. A final line end adds no empty
// line: "a\n" gives one line, "a\n\n" gives two, the second empty.
std::vector<std::string_view> lines_of(std::string_view t) {
  std::vector<std::string_view> out;
  while (!t.empty()) {
    size_t lf = t.find('\n');
    out.push_back(t.substr(0, lf));
    if (lf == std::string_view::npos)
      break;
    t.remove_prefix(lf + 1);
  }
  return out;
}

TEST(Schema, TableShape) {
  EXPECT_EQ(SCHEMA.size(), 51u);
  std::set<std::string_view> keys;
  for (const config::Setting_Def &d : SCHEMA) {
    // insert reports false for a key already in the set, so a repeated key fails here by name.
    EXPECT_TRUE(keys.insert(d.key).second) << d.key;
    // Holds both ways: an Enum row must list its values, and a row of another kind must list none.
    EXPECT_EQ(d.kind == config::Setting_Kind::Enum, !d.values.empty()) << d.key;
    // d has to be a reference into the table, as its distance from the first row is the expected
    // index.
    EXPECT_EQ(config::find_setting(d.key), int(&d - SCHEMA.data()));
  }
  EXPECT_EQ(config::find_setting("editor.fontsize"), -1);  // exact, case-sensitive
  EXPECT_EQ(SCHEMA[24].key, "files.associations");
  EXPECT_TRUE(SCHEMA[24].additive);
  EXPECT_EQ(SCHEMA[32].key, "editor.rulers");
  EXPECT_EQ(SCHEMA[47].key, "markdown.preview.linkify");
  EXPECT_EQ(SCHEMA[48].key, "editor.selectionClipboard");
  EXPECT_EQ(SCHEMA[49].key, "editor.cursorBlinking");
  EXPECT_EQ(SCHEMA[49].values.size(), 5u);
  EXPECT_EQ(SCHEMA[50].key, "explorer.excludeGitIgnore");
}

TEST(Schema, DefaultsTextReadsCleanlyAndDocumentsEveryKeyOnce) {
  json5::Json5_Document d = json5::parse(DEFAULT_SETTINGS_TEXT);
  EXPECT_TRUE(d.diagnostics.empty());
  ASSERT_EQ(d.root.kind, json5::Json5_Kind::Object);
  // Table indices in the order of the text. A key the table lacks would add -1 and fail the
  // comparison.
  std::vector<int> order;
  for (const json5::Json5_Member &m : d.root.members()) order.push_back(config::find_setting(m.key));
  // The text groups settings differently from the table: row 31 comes third, and rows 43 to 47
  // come before 29. The pieces add up to 51 indices, each once, so equality also shows that no key
  // is left out or repeated.
  std::vector<int> expected = {0, 1, 31};
  for (int i = 2; i <= 26; i++) expected.push_back(i);
  expected.push_back(50);  // beside the other exclusions
  for (int i = 27; i <= 28; i++) expected.push_back(i);
  for (int i = 43; i <= 47; i++) expected.push_back(i);
  for (int i : {29, 30}) expected.push_back(i);
  for (int i = 32; i <= 42; i++) expected.push_back(i);
  expected.push_back(48);
  expected.push_back(49);
  EXPECT_EQ(order, expected);

  config::Settings_Layer layer = config::load(DEFAULT_SETTINGS_TEXT);
  EXPECT_TRUE(layer.diagnostics.empty());
  for (size_t i = 0; i < SCHEMA.size(); i++)
    EXPECT_NE(layer.slots[i].kind, config::Setting_Value::Kind::None) << SCHEMA[i].key;
}

TEST(Schema, DefaultsTextLayout) {
  std::vector<std::string_view> lines = lines_of(DEFAULT_SETTINGS_TEXT);
  // Has to stop the test on failure, since lines up to index 13 are read below.
  ASSERT_GT(lines.size(), 14u);
  EXPECT_EQ(lines[0], "// Default Settings");
  for (int i = 0; i < 13; i++) EXPECT_TRUE(lines[i] == "//" || lines[i].starts_with("// ")) << lines[i];
  EXPECT_EQ(lines[13], "{");
  EXPECT_TRUE(DEFAULT_SETTINGS_TEXT.ends_with("\n}\n"));

  // Every member: its comment (1 to 7 lines), then one line, then an empty line before the next.
  json5::Json5_Document d = json5::parse(DEFAULT_SETTINGS_TEXT);
  for (const json5::Json5_Member &m : d.root.members()) {
    // key_start is an offset into the parsed text, so d must come from the very text that is cut
    // here.
    size_t line_start = DEFAULT_SETTINGS_TEXT.rfind('\n', size_t(m.key_start)) + 1;
    size_t line_end = DEFAULT_SETTINGS_TEXT.find('\n', size_t(m.key_start));
    std::string_view line = DEFAULT_SETTINGS_TEXT.substr(line_start, line_end - line_start);
    const config::Setting_Def &row = SCHEMA[size_t(config::find_setting(m.key))];
    EXPECT_TRUE(line.starts_with(fmt::format("\t\"{}\": ", m.key))) << line;
    // These three values run over several lines, so their first line must not end in a comma. The
    // others fit on one line and need the comma, the last member included.
    bool spread = m.key == "files.exclude" || m.key == "search.exclude" || m.key == "indentRainbow.colors";
    EXPECT_EQ(line.ends_with(","), !spread) << line;
    // Walk back over the comment lines.
    std::string comment;
    int count = 0;
    size_t at = line_start;
    // `at` is the first character of a line, so at - 1 is the line end before it and the search
    // for the one before that starts at at - 2. In "{\n\t// a\n\t..." at is 8, prev is 1 and l is
    // the five characters from offset 2. Next at is 2, prev is npos, prev + 1 wraps to 0 and l is
    // "{", which ends the walk.
    while (at > 0) {
      size_t prev = DEFAULT_SETTINGS_TEXT.rfind('\n', at - 2);
      std::string_view l = DEFAULT_SETTINGS_TEXT.substr(prev + 1, at - 1 - (prev + 1));
      if (!l.starts_with("\t//"))
        break;
      // Added in front, because the walk goes upwards and the comment should read downwards.
      comment = std::string(l) + "\n" + comment;
      count++;
      at = prev + 1;
    }
    EXPECT_GE(count, 1) << m.key;
    EXPECT_LE(count, 7) << m.key;
    // The sentence must be there exactly when the row is per_language. It has to stand on one
    // line, as a line break inside it would hide it from find.
    EXPECT_EQ(comment.find("Can be set per language.") != std::string::npos, row.per_language) << m.key;
  }
}

TEST(Schema, UserSettingsHeader) {
  std::vector<std::string_view> lines = lines_of(config::USER_SETTINGS_HEADER);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "// User Settings");
  for (std::string_view l : lines) EXPECT_TRUE(l == "//" || l.starts_with("// ")) << l;
  EXPECT_TRUE(config::USER_SETTINGS_HEADER.ends_with("\n"));
}

TEST(Schema, DefaultsResolveToTheTable) {
  config::load_defaults();
  std::pmr::monotonic_buffer_resource mem;
  // Both layer arguments are empty, so the values below are the defaults. mem is declared before s
  // and thus outlives it.
  config::Settings s = config::resolve({}, {}, mem);
  EXPECT_EQ(s.editor_font_family, "JetBrains Mono");
  EXPECT_EQ(s.editor_font_size, 14.0f);
  EXPECT_EQ(s.editor_tab_size, 4);
  EXPECT_TRUE(s.editor_insert_spaces);
  EXPECT_EQ(s.editor_word_wrap, 0);              // "off"
  EXPECT_EQ(s.editor_auto_closing_brackets, 1);  // "languageDefined"
  EXPECT_EQ(s.editor_auto_indent, 4);            // "full"
  EXPECT_FALSE(s.files_trim_trailing_whitespace);
  EXPECT_EQ(s.workbench_color_theme, "Catppuccin Mocha");
  EXPECT_EQ(s.workbench_icon_theme, "Catppuccin Mocha");
  EXPECT_EQ(s.editor_inlay_hints_enabled, 0);  // "on"
  // Object and list settings are held as JSON text and compared as such. The lists and exclusions
  // are parsed further down, where their elements matter.
  EXPECT_EQ(s.lsp, "{}");
  EXPECT_EQ(s.terminal_integrated_font_family, "");
  EXPECT_EQ(s.terminal_integrated_font_size, 0.0f);
  EXPECT_EQ(s.terminal_integrated_scrollback, 10000);
  EXPECT_EQ(s.terminal_integrated_cursor_style, 0);
  EXPECT_TRUE(s.terminal_integrated_draw_bold_text_in_bright_colors);
  EXPECT_FALSE(s.vim_enabled);
  EXPECT_FALSE(s.explorer_exclude_git_ignore);
  EXPECT_EQ(s.hexeditor_column_width, 16);
  EXPECT_TRUE(s.hexeditor_show_decoded_text);
  EXPECT_TRUE(s.editor_detect_indentation);
  EXPECT_EQ(s.editor_rulers, "[100]");
  EXPECT_EQ(s.indent_rainbow_error_color, "rgba(128,32,32,0.6)");
  EXPECT_EQ(s.indent_rainbow_tabmix_color, "rgba(128,32,96,0.6)");
  EXPECT_EQ(s.indent_rainbow_indicator_style, 0);
  EXPECT_EQ(s.indent_rainbow_light_indicator_style_line_width, 1.0f);
  EXPECT_EQ(s.markdown_preview_font_size, 14.0f);
  // The f matters: 1.6 has no exact binary form, so a float would not equal the double 1.6.
  EXPECT_EQ(s.markdown_preview_line_height, 1.6f);
  EXPECT_TRUE(s.markdown_preview_linkify);

  std::pmr::monotonic_buffer_resource lists;
  auto excluded = json5::string_list(s.indent_rainbow_excluded_languages, lists);
  ASSERT_EQ(excluded.size(), 1u);
  EXPECT_EQ(excluded[0], "plaintext");
  auto colours = json5::string_list(s.indent_rainbow_colors, lists);
  ASSERT_EQ(colours.size(), 4u);
  EXPECT_EQ(colours[3], "rgba(79,236,236,0.07)");
  auto patterns = json5::string_list(s.indent_rainbow_ignore_line_patterns, lists);
  ASSERT_EQ(patterns.size(), 2u);
  // The doubled backslash is C++ escaping: the setting holds a backslash and a t, not a tab
  // character.
  EXPECT_EQ(patterns[0], "/[ \\t]* [*]/g");
  EXPECT_EQ(patterns[1], "/[ \\t]+[/]{2}/g");
  json5::Json5_Document exclude = json5::parse(s.files_exclude);
  EXPECT_EQ(exclude.root.members().size(), 6);
  EXPECT_EQ(json5::parse(s.search_exclude).root.members().size(), 3);
}

}
