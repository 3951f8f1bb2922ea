// Colour themes: the palette, syntax capture styles, terminal and editor colours every surface of
// the program draws with. Themes are JSON5 texts; four are built in, extensions add more to the
// process-wide registry.
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json5/json5.h"

namespace theme {

// 0xRRGGBBAA: red in the high byte, alpha in the low byte.
using Rgba = uint32_t;

// The 26 palette slots, in file order; each holds 0x00RRGGBB (palette colours have no alpha).
struct Palette {
  uint32_t rosewater, flamingo, pink, mauve, red, maroon, peach, yellow, green, teal, sky, sapphire, blue, lavender,
      text, subtext1, subtext0, overlay2, overlay1, overlay0, surface2, surface1, surface0, base, mantle, crust;
};
inline constexpr int PALETTE_COUNT = 26;
extern const std::array<std::string_view, PALETTE_COUNT> PALETTE_NAMES;
inline uint32_t *palette_slots(Palette &p) { return &p.rosewater; }
inline const uint32_t *palette_slots(const Palette &p) { return &p.rosewater; }

struct Ansi {
  Rgba black, red, green, yellow, blue, magenta, cyan, white, bright_black, bright_red, bright_green, bright_yellow,
      bright_blue, bright_magenta, bright_cyan, bright_white;
};
inline constexpr int ANSI_COUNT = 16;

struct Editor_Colors {
  Rgba cursor, selection, selection_inactive, current_line, line_number, active_line_number, bracket_match, find_match,
      find_match_current, fold, fold_background, ignored, shadow, icon_tint, git_added, git_modified, git_deleted,
      git_conflict, git_untracked;
};
inline constexpr int EDITOR_COUNT = 19;

// Name and default colour text (resolved against the file's palette) of each colour, in order.
struct Color_Default {
  std::string_view name;
  std::string_view value;
};
extern const std::array<Color_Default, ANSI_COUNT> ANSI_DEFAULTS;
extern const std::array<Color_Default, EDITOR_COUNT> EDITOR_DEFAULTS;

struct Syntax_Style {
  std::string name;  // capture name, dotted
  Rgba color = 0;
  bool italic = false;
  bool bold = false;
};

struct Theme {
  std::string name;  // registry key, compared ignoring case
  bool light = false;
  Palette palette{};
  Ansi ansi{};
  Editor_Colors editor{};
  std::vector<Syntax_Style> syntax;  // sorted by name, byte order
};

struct Color_Result {
  Rgba color = 0;
  bool ok = false;
};

// "#rrggbb", "#rrggbbaa" or a palette slot name (when a palette is given), with an optional "/N%"
// alpha of 0 to 100.
Color_Result parse_color(std::string_view text, const Palette *palette);

// One JSON5 value read the strict way theme and icon-theme files are: the first problem fails the
// whole text with "line L, column C: Error_Name" (a duplicate key included).
struct Json5_Result {
  json5::Json5_Document document;
  std::string error;  // empty on success
};
Json5_Result parse_json5(std::string_view text);

// The reader's name for an error kind ("EOF", "Unexpected_Token", ...).
std::string_view json5_error_name(json5::Json5_Error error);

struct Load_Result {
  std::unique_ptr<Theme> theme;  // null on failure
  std::string error;             // what is wrong, when theme is null
};
Load_Result load(std::string_view text);

// The style a capture takes among styles sorted by name (byte order): the longest entry equal to it
// or a dotted prefix of it ("keyword" styles "keyword.return"); null when none is.
const Syntax_Style *style_for(std::span<const Syntax_Style> sorted, std::string_view capture);
inline const Syntax_Style *style_for(const Theme &theme, std::string_view capture) {
  return style_for(theme.syntax, capture);
}

// The registry: the four built-ins first (loaded on first use), then extension themes in the order
// they were added. Look-ups ignore ASCII case. Thread-safe.
const Theme *find(std::string_view name);
std::vector<std::string> names();
// Adds an extension theme; false (and nothing added) when its name is already registered.
bool register_theme(std::unique_ptr<Theme> theme);
// Removes a registered extension theme by name; false when there is none (built-ins stay).
bool unregister_theme(std::string_view name);

// The text of built-in theme i (0 Latte, 1 Frappé, 2 Macchiato, 3 Mocha).
inline constexpr int BUILTIN_COUNT = 4;
std::string builtin_text(int i);

// A name or value quoted the way theme and icon-theme messages quote them (escapes for quotes,
// backslashes and control bytes).
std::string quote(std::string_view s);

// 0xRRGGBB → 0xRRGGBBff.
constexpr Rgba opaque(uint32_t rgb) { return (rgb << 8) | 0xffu; }

// WCAG 2's contrast ratio of two opaque 0xRRGGBB colours, from 1 (the same) to 21 (black on white).
double contrast(uint32_t a, uint32_t b);
// The ratio text keeps from its background (WCAG's AA for text), as the window's chrome does in
// every built-in theme.
inline constexpr double TEXT_CONTRAST = 4.5;
// The first of `inks` (0xRRGGBB) that stands out from `background` by TEXT_CONTRAST, else the one
// that stands out most.
uint32_t readable_ink(uint32_t background, std::initializer_list<uint32_t> inks);

}
