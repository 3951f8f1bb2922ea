// Every setting the program knows: one row of SCHEMA each, deciding which keys a settings file may
// hold, what each takes, which may be set per language, and which field of the resolved Settings
// record each fills. Beside it, the built-in defaults text that gives and documents every value.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

namespace config {

enum class Setting_Kind : uint8_t {
  Bool = 0,
  Int = 1,
  Number = 2,
  String = 3,
  Enum = 4,
  Object = 5,
  String_List = 6,
  Int_List = 7
};

// The resolved settings of one window and language: one field per row of SCHEMA, in table order.
// An Enum field holds the index of its value among the row's accepted values; Object and list
// fields hold the JSON5 text of the value as written in the winning file (read it again with
// json5::parse or json5::string_list). Strings live in the allocator given to config::resolve.
struct Settings {
  std::string_view editor_font_family;
  float editor_font_size;
  int64_t editor_tab_size;
  bool editor_insert_spaces;
  uint8_t editor_word_wrap;              // "off", "on"
  uint8_t editor_auto_closing_brackets;  // "always", "languageDefined", "beforeWhitespace", "never"
  uint8_t editor_auto_indent;            // "none", "keep", "brackets", "advanced", "full"
  bool files_trim_trailing_whitespace;
  bool files_insert_final_newline;
  std::string_view workbench_color_theme;
  std::string_view workbench_icon_theme;
  bool editor_format_on_save;
  uint8_t editor_inlay_hints_enabled;  // "on", "off"
  std::string_view lsp;
  std::string_view terminal_integrated_font_family;
  float terminal_integrated_font_size;
  int64_t terminal_integrated_scrollback;
  bool terminal_integrated_mac_option_is_meta;
  uint8_t terminal_integrated_cursor_style;  // "block", "line", "underline"
  bool terminal_integrated_cursor_blinking;
  bool terminal_integrated_draw_bold_text_in_bright_colors;
  bool terminal_integrated_copy_on_selection;
  bool vim_enabled;
  std::string_view workbench_editor_associations;
  std::string_view files_associations;
  std::string_view files_exclude;
  std::string_view search_exclude;
  int64_t hexeditor_column_width;
  bool hexeditor_show_decoded_text;
  bool editor_indent_rainbow;
  bool editor_guides_indentation;
  bool editor_detect_indentation;
  std::string_view editor_rulers;
  std::string_view indent_rainbow_colors;
  std::string_view indent_rainbow_error_color;
  std::string_view indent_rainbow_tabmix_color;
  std::string_view indent_rainbow_excluded_languages;
  std::string_view indent_rainbow_included_languages;
  std::string_view indent_rainbow_ignore_error_languages;
  std::string_view indent_rainbow_ignore_line_patterns;
  uint8_t indent_rainbow_indicator_style;  // "classic", "light"
  float indent_rainbow_light_indicator_style_line_width;
  bool indent_rainbow_color_on_white_space_only;
  float markdown_preview_font_size;
  std::string_view markdown_preview_font_family;
  float markdown_preview_line_height;
  bool markdown_preview_breaks;
  bool markdown_preview_linkify;
  bool editor_selection_clipboard;
  uint8_t editor_cursor_blinking;  // "blink", "smooth", "phase", "expand", "solid"
  bool explorer_exclude_git_ignore;
};

// The field a row fills, typed by its kind: Bool bool, Int int64_t, Number float, Enum uint8_t,
// String, Object and the lists std::string_view.
using Setting_Field = std::variant<bool Settings::*, int64_t Settings::*, float Settings::*, uint8_t Settings::*,
                                   std::string_view Settings::*>;

struct Setting_Def {
  std::string_view key;
  Setting_Kind kind;
  double min = 0;  // inclusive bounds of an Int or Number value and of every Int_List element
  double max = 0;
  std::span<const std::string_view> values;       // accepted values of an Enum; the order gives the index
  std::span<const std::string_view> unsupported;  // recognised Enum values that warn and are not stored
  bool colour = false;                            // the string, or every string of the list, is a colour
  bool additive = false;                          // an object of patterns to language names that the project adds to
  bool per_language = false;                      // may appear inside a per-language block
  Setting_Field field;
};

inline constexpr int SETTING_COUNT = 51;

extern const std::array<Setting_Def, SETTING_COUNT> SCHEMA;

// The row number of a key (exact bytes), or -1.
int find_setting(std::string_view key);

// Whether a number lies within the row's inclusive bounds (NaN does not).
bool in_bounds(double v, const Setting_Def &row);

// The commented JSON5 text that gives every setting its default and documents it.
extern const std::string_view DEFAULT_SETTINGS_TEXT;

// The comment header that stands before the defaults object in a new user settings file.
extern const std::string_view USER_SETTINGS_HEADER;

}
