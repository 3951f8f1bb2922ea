/*
 * Builds the table that ties a settings key to its kind, its limits and the Settings field it
 * fills, and answers lookups against it. The helpers bounded and choice extend what row returns,
 * and SCHEMA collects the results. find_setting turns a key into a row number, and in_bounds tests
 * a number against a row's limits. Enum rows hold spans into the word lists, whose static storage
 * keeps them valid for the whole run.
 */
#include "config/schema.h"

namespace config {

namespace {

using K = Setting_Kind;
using S = Settings;

// A word's position is the number stored in the Settings field, so "off" is 0 and "on" is 1.
// Reordering a list changes the meaning of those numbers.
constexpr std::string_view WORD_WRAP[] = {"off", "on"};
// Kept apart from the accepted words so that these get no index: appended to WORD_WRAP,
// "wordWrapColumn" would become value 2.
constexpr std::string_view WORD_WRAP_UNSUPPORTED[] = {"wordWrapColumn", "bounded"};
constexpr std::string_view AUTO_CLOSING[] = {"always", "languageDefined", "beforeWhitespace", "never"};
constexpr std::string_view AUTO_INDENT[] = {"none", "keep", "brackets", "advanced", "full"};
// Here "on" comes first, so 0 means on, the reverse of WORD_WRAP.
constexpr std::string_view INLAY_HINTS[] = {"on", "off"};
constexpr std::string_view INLAY_HINTS_UNSUPPORTED[] = {"onUnlessPressed", "offUnlessPressed"};
constexpr std::string_view CURSOR_STYLE[] = {"block", "line", "underline"};
constexpr std::string_view INDICATOR_STYLE[] = {"classic", "light"};
constexpr std::string_view CURSOR_BLINKING[] = {"blink", "smooth", "phase", "expand", "solid"};

// A row takes one Flags value, so a row that needs two marks needs a value with both members set.
struct Flags {
  bool colour = false, additive = false, per_language = false;
};
constexpr Flags PER_LANGUAGE{.per_language = true};
constexpr Flags COLOUR{.colour = true};
constexpr Flags ADDITIVE{.additive = true};

// min and max stay 0 here, so a numeric kind has to go through bounded, or in_bounds would accept
// nothing but 0. The member pointer's type picks the variant alternative, but nothing compares it
// with kind: K::Int must be paired with an int64_t field by hand.
constexpr Setting_Def row(std::string_view key, K kind, Setting_Field field, Flags f = {}) {
  Setting_Def d{.key = key, .kind = kind, .field = field};
  d.colour = f.colour;
  d.additive = f.additive;
  d.per_language = f.per_language;
  return d;
}
constexpr Setting_Def bounded(std::string_view key, K kind, double min, double max, Setting_Field field, Flags f = {}) {
  Setting_Def d = row(key, kind, field, f);
  d.min = min;
  d.max = max;
  return d;
}
// Takes a uint8_t member pointer instead of a Setting_Field, so a field of another type fails to
// compile.
constexpr Setting_Def choice(std::string_view key, std::span<const std::string_view> values,
                             std::span<const std::string_view> unsupported, uint8_t Settings::*field, Flags f = {}) {
  Setting_Def d = row(key, K::Enum, field, f);
  d.values = values;
  d.unsupported = unsupported;
  return d;
}

}

// The member pointer, not the position, ties a row to its field. If SETTING_COUNT exceeded the
// number of rows, this would still compile and leave rows with empty keys at the end, so change
// the count together with the rows.
const std::array<Setting_Def, SETTING_COUNT> SCHEMA = {{
    row("editor.fontFamily", K::String, &S::editor_font_family),
    bounded("editor.fontSize", K::Number, 6, 100, &S::editor_font_size),
    bounded("editor.tabSize", K::Int, 1, 16, &S::editor_tab_size, PER_LANGUAGE),
    row("editor.insertSpaces", K::Bool, &S::editor_insert_spaces, PER_LANGUAGE),
    choice("editor.wordWrap", WORD_WRAP, WORD_WRAP_UNSUPPORTED, &S::editor_word_wrap, PER_LANGUAGE),
    choice("editor.autoClosingBrackets", AUTO_CLOSING, {}, &S::editor_auto_closing_brackets, PER_LANGUAGE),
    choice("editor.autoIndent", AUTO_INDENT, {}, &S::editor_auto_indent, PER_LANGUAGE),
    row("files.trimTrailingWhitespace", K::Bool, &S::files_trim_trailing_whitespace, PER_LANGUAGE),
    row("files.insertFinalNewline", K::Bool, &S::files_insert_final_newline, PER_LANGUAGE),
    row("workbench.colorTheme", K::String, &S::workbench_color_theme),
    row("workbench.iconTheme", K::String, &S::workbench_icon_theme),
    row("editor.formatOnSave", K::Bool, &S::editor_format_on_save, PER_LANGUAGE),
    choice("editor.inlayHints.enabled", INLAY_HINTS, INLAY_HINTS_UNSUPPORTED, &S::editor_inlay_hints_enabled,
           PER_LANGUAGE),
    row("lsp", K::Object, &S::lsp),
    row("terminal.integrated.fontFamily", K::String, &S::terminal_integrated_font_family),
    bounded("terminal.integrated.fontSize", K::Number, 0, 100, &S::terminal_integrated_font_size),
    bounded("terminal.integrated.scrollback", K::Int, 0, 1000000, &S::terminal_integrated_scrollback),
    row("terminal.integrated.macOptionIsMeta", K::Bool, &S::terminal_integrated_mac_option_is_meta),
    choice("terminal.integrated.cursorStyle", CURSOR_STYLE, {}, &S::terminal_integrated_cursor_style),
    row("terminal.integrated.cursorBlinking", K::Bool, &S::terminal_integrated_cursor_blinking),
    row("terminal.integrated.drawBoldTextInBrightColors", K::Bool,
        &S::terminal_integrated_draw_bold_text_in_bright_colors),
    row("terminal.integrated.copyOnSelection", K::Bool, &S::terminal_integrated_copy_on_selection),
    row("vim.enabled", K::Bool, &S::vim_enabled),
    row("workbench.editorAssociations", K::Object, &S::workbench_editor_associations),
    row("files.associations", K::Object, &S::files_associations, ADDITIVE),
    row("files.exclude", K::Object, &S::files_exclude),
    row("search.exclude", K::Object, &S::search_exclude),
    bounded("hexeditor.columnWidth", K::Int, 1, 64, &S::hexeditor_column_width),
    row("hexeditor.showDecodedText", K::Bool, &S::hexeditor_show_decoded_text),
    row("editor.indentRainbow", K::Bool, &S::editor_indent_rainbow, PER_LANGUAGE),
    row("editor.guides.indentation", K::Bool, &S::editor_guides_indentation, PER_LANGUAGE),
    row("editor.detectIndentation", K::Bool, &S::editor_detect_indentation, PER_LANGUAGE),
    bounded("editor.rulers", K::Int_List, 1, 1000, &S::editor_rulers, PER_LANGUAGE),
    row("indentRainbow.colors", K::String_List, &S::indent_rainbow_colors, COLOUR),
    row("indentRainbow.errorColor", K::String, &S::indent_rainbow_error_color, COLOUR),
    row("indentRainbow.tabmixColor", K::String, &S::indent_rainbow_tabmix_color, COLOUR),
    row("indentRainbow.excludedLanguages", K::String_List, &S::indent_rainbow_excluded_languages),
    row("indentRainbow.includedLanguages", K::String_List, &S::indent_rainbow_included_languages),
    row("indentRainbow.ignoreErrorLanguages", K::String_List, &S::indent_rainbow_ignore_error_languages),
    row("indentRainbow.ignoreLinePatterns", K::String_List, &S::indent_rainbow_ignore_line_patterns),
    choice("indentRainbow.indicatorStyle", INDICATOR_STYLE, {}, &S::indent_rainbow_indicator_style),
    bounded("indentRainbow.lightIndicatorStyleLineWidth", K::Number, 0.5, 10,
            &S::indent_rainbow_light_indicator_style_line_width),
    row("indentRainbow.colorOnWhiteSpaceOnly", K::Bool, &S::indent_rainbow_color_on_white_space_only),
    bounded("markdown.preview.fontSize", K::Number, 6, 100, &S::markdown_preview_font_size),
    row("markdown.preview.fontFamily", K::String, &S::markdown_preview_font_family),
    bounded("markdown.preview.lineHeight", K::Number, 1, 4, &S::markdown_preview_line_height),
    row("markdown.preview.breaks", K::Bool, &S::markdown_preview_breaks),
    row("markdown.preview.linkify", K::Bool, &S::markdown_preview_linkify),
    row("editor.selectionClipboard", K::Bool, &S::editor_selection_clipboard),
    choice("editor.cursorBlinking", CURSOR_BLINKING, {}, &S::editor_cursor_blinking),
    row("explorer.excludeGitIgnore", K::Bool, &S::explorer_exclude_git_ignore),
}};

// Compares exact bytes in table order: "editor.tabSize" gives 2, "editor.tabsize" gives -1.
// Callers must rule out -1 before indexing SCHEMA.
int find_setting(std::string_view key) {
  for (int i = 0; i < SETTING_COUNT; i++)
    if (SCHEMA[i].key == key)
      return i;
  return -1;
}

// Tests the range only: for editor.tabSize (1 to 16), 16 passes and 17 fails, but 2.5 passes too,
// so whole numbers are not checked here.
bool in_bounds(double v, const Setting_Def &row) { return v >= row.min && v <= row.max; }

}
