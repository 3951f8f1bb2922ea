// The four built-in theme texts. They are ordinary theme files, read by the same `load` as any
// extension's, so the built-ins cannot drift from the file format.
#include <array>
#include <string>

#include "theme/theme.h"

namespace theme {

namespace {

// One built-in theme's own data. What else differs between the texts is chosen by index in
// builtin_text. The strings go between double quotes as they are, so none may hold a quote, a
// backslash or a line break.
struct Flavour {
  const char *name;
  const char *kind;
  // Must follow the order of PALETTE_NAMES, because builtin_text pairs entry k with name k. A
  // flavour with too few entries would still compile and leave null pointers at the end, which
  // must not be appended to a string.
  std::array<const char *, PALETTE_COUNT> palette;
  std::array<const char *, 8> bright;  // bright red … bright magenta, bright cyan
};

// The four flavours of the published Catppuccin palette, version 1.8.0, and the terminal colours
// of its terminal theme definitions.
const std::array<Flavour, BUILTIN_COUNT> FLAVOURS = {{
    {"Catppuccin Latte",
     "light",
     {"#dc8a78", "#dd7878", "#ea76cb", "#8839ef", "#d20f39", "#e64553", "#fe640b", "#df8e1d", "#40a02b",
      "#179299", "#04a5e5", "#209fb5", "#1e66f5", "#7287fd", "#4c4f69", "#5c5f77", "#6c6f85", "#7c7f93",
      "#8c8fa1", "#9ca0b0", "#acb0be", "#bcc0cc", "#ccd0da", "#eff1f5", "#e6e9ef", "#dce0e8"},
     {"#de293e", "#49af3d", "#eea02d", "#456eff", "#fe85d8", "#2d9fa8"}},
    {"Catppuccin Frappé",
     "dark",
     {"#f2d5cf", "#eebebe", "#f4b8e4", "#ca9ee6", "#e78284", "#ea999c", "#ef9f76", "#e5c890", "#a6d189",
      "#81c8be", "#99d1db", "#85c1dc", "#8caaee", "#babbf1", "#c6d0f5", "#b5bfe2", "#a5adce", "#949cbb",
      "#838ba7", "#737994", "#626880", "#51576d", "#414559", "#303446", "#292c3c", "#232634"},
     {"#e67172", "#8ec772", "#d9ba73", "#7b9ef0", "#f2a4db", "#5abfb5"}},
    {"Catppuccin Macchiato",
     "dark",
     {"#f4dbd6", "#f0c6c6", "#f5bde6", "#c6a0f6", "#ed8796", "#ee99a0", "#f5a97f", "#eed49f", "#a6da95",
      "#8bd5ca", "#91d7e3", "#7dc4e4", "#8aadf4", "#b7bdf8", "#cad3f5", "#b8c0e0", "#a5adcb", "#939ab7",
      "#8087a2", "#6e738d", "#5b6078", "#494d64", "#363a4f", "#24273a", "#1e2030", "#181926"},
     {"#ec7486", "#8ccf7f", "#e1c682", "#78a1f6", "#f2a9dd", "#63cbc0"}},
    {"Catppuccin Mocha",
     "dark",
     {"#f5e0dc", "#f2cdcd", "#f5c2e7", "#cba6f7", "#f38ba8", "#eba0ac", "#fab387", "#f9e2af", "#a6e3a1",
      "#94e2d5", "#89dceb", "#74c7ec", "#89b4fa", "#b4befe", "#cdd6f4", "#bac2de", "#a6adc8", "#9399b2",
      "#7f849c", "#6c7086", "#585b70", "#45475a", "#313244", "#1e1e2e", "#181825", "#11111b"},
     {"#f37799", "#89d88b", "#ebd391", "#74a8fc", "#f2aede", "#6bd7ca"}},
}};

// Shared by all four flavours.
const char *const SYNTAX = R"(  // Capture prefix -> colour; the longest dotted prefix of a capture wins.
  syntax: {
    "attribute": "peach",
    "boolean": "peach",
    "character": "teal",
    "character.special": "pink",
    "comment": { color: "overlay2", font_style: "italic" },
    "comment.documentation": { color: "overlay2", font_style: "italic" },
    "constant": "peach",
    "constant.builtin": "peach",
    "constant.macro": "mauve",
    "constructor": "yellow",
    "diff.delta": "blue",
    "diff.minus": "red",
    "diff.plus": "green",
    "error": "red",
    "function": "blue",
    "function.builtin": "peach",
    "function.call": "blue",
    "function.macro": "pink",
    "function.method": "blue",
    "function.method.call": "blue",
    "keyword": "mauve",
    "keyword.conditional": { color: "mauve", font_style: "italic" },
    "keyword.conditional.ternary": "sky",
    "keyword.coroutine": "mauve",
    "keyword.debug": "mauve",
    "keyword.directive": "pink",
    "keyword.directive.define": "pink",
    "keyword.exception": "mauve",
    "keyword.export": "mauve",
    "keyword.function": "mauve",
    "keyword.import": "mauve",
    "keyword.modifier": "mauve",
    "keyword.operator": "mauve",
    "keyword.repeat": "mauve",
    "keyword.return": "mauve",
    "keyword.type": "mauve",
    "label": "sapphire",
    "markup": "text",
    "markup.environment": "pink",
    "markup.environment.name": "blue",
    "markup.heading": "blue",
    "markup.heading.1": "red",
    "markup.heading.2": "peach",
    "markup.heading.3": "yellow",
    "markup.heading.4": "green",
    "markup.heading.5": "sapphire",
    "markup.heading.6": "lavender",
    "markup.italic": { color: "red", font_style: "italic" },
    "markup.link": "lavender",
    "markup.link.label": "lavender",
    "markup.link.url": { color: "blue", font_style: "italic" },
    "markup.list": "teal",
    "markup.list.checked": "green",
    "markup.list.unchecked": "overlay1",
    "markup.math": "blue",
    "markup.quote": "pink",
    "markup.raw": "green",
    "markup.strikethrough": "text",
    "markup.strong": { color: "red", font_weight: "bold" },
    "module": { color: "yellow", font_style: "italic" },
    "number": "peach",
    "number.float": "peach",
    "operator": "sky",
    "property": "lavender",
    "property.toml": "blue",
    "punctuation.bracket": "overlay2",
    "punctuation.delimiter": "overlay2",
    "punctuation.special": "pink",
    "punctuation.special.toml": "red",
    "string": "green",
    "string.documentation": "teal",
    "string.escape": "pink",
    "string.regexp": "pink",
    "string.special": "pink",
    "string.special.path": "pink",
    "string.special.symbol": "flamingo",
    "string.special.url": { color: "blue", font_style: "italic" },
    "tag": "blue",
    "tag.attribute": { color: "yellow", font_style: "italic" },
    "tag.builtin": "blue",
    "tag.delimiter": "teal",
    "type": "yellow",
    "type.builtin": "mauve",
    "type.definition": "yellow",
    "variable": "text",
    "variable.builtin": "red",
    "variable.member": "lavender",
    "variable.parameter": "maroon",
  },
)";

}

// Builds the JSON5 text by plain concatenation, in the shape load accepts. The index is not
// checked, so i must lie in 0 to BUILTIN_COUNT - 1. Index 0 is the one light flavour, and the `i
// == 0` choices below rest on that position in FLAVOURS, not on `kind`. registry() treats a text
// that load refuses as an internal error, so a mistake here surfaces at the first use of the
// registry.
std::string builtin_text(int i) {
  const Flavour &f = FLAVOURS[size_t(i)];
  const char *const *p = f.palette.data();
  std::string s = "// Generated from the Catppuccin palette 1.8.0 and its editor and terminal theme definitions.\n{\n";
  s += std::string("  name: \"") + f.name + "\",\n  kind: \"" + f.kind + "\",\n  palette: {\n";
  // For i = 0 and k = 0 this writes `rosewater: "#dc8a78",`. The comma after the last slot is
  // fine, as JSON5 allows trailing commas.
  for (int k = 0; k < PALETTE_COUNT; k++)
    s += std::string("    ") + std::string(PALETTE_NAMES[size_t(k)]) + ": \"" + p[k] + "\",\n";
  s += "  },\n";
  // SYNTAX brings its own indentation, closing brace and comma, so it fits between two sections
  // without a separator.
  s += SYNTAX;
  // Terminal colours: the normal eight are palette slots; the bright ones are the terminal
  // theme's own lighter shades.
  s += "  ansi: {\n";
  // In the light flavour the subtext slots are the dark ones: subtext1 is #5c5f77 there while
  // surface1 is #bcc0cc, so black has to come from the other end of the palette.
  s += "    black: \"" + std::string(i == 0 ? "subtext1" : "surface1") + "\",\n";
  s += "    red: \"red\",\n    green: \"green\",\n    yellow: \"yellow\",\n    blue: \"blue\",\n";
  s += "    magenta: \"pink\",\n    cyan: \"teal\",\n";
  // The dark flavours use subtext0 here and subtext1 for bright_white, the reverse of
  // ANSI_DEFAULTS, so leaving these keys out would change their colours.
  s += "    white: \"" + std::string(i == 0 ? "surface2" : "subtext0") + "\",\n";
  s += "    bright_black: \"" + std::string(i == 0 ? "subtext0" : "surface2") + "\",\n";
  // Same order as the entries of Flavour::bright, which the loop below pairs by index.
  const char *bright_names[] = {"bright_red",  "bright_green",   "bright_yellow",
                                "bright_blue", "bright_magenta", "bright_cyan"};
  // The bound is 6 rather than bright.size(): the array has eight entries, each flavour sets six,
  // and the other two are null pointers.
  for (int k = 0; k < 6; k++) s += std::string("    ") + bright_names[k] + ": \"" + f.bright[size_t(k)] + "\",\n";
  // In the light flavour surface1 (#bcc0cc) is a step lighter than the surface2 (#acb0be) used for
  // white, so bright white stays the brighter of the two.
  s += "    bright_white: \"" + std::string(i == 0 ? "surface1" : "subtext1") + "\",\n";
  s += "  },\n";
  // The git colours are not written, so read_colors fills them from EDITOR_DEFAULTS against this
  // flavour's palette. A percentage replaces the alpha: 63% becomes (63 * 255 + 50) / 100 = 161.
  s += "  editor: {\n"
       "    cursor: \"rosewater\",\n"
       "    selection: \"surface2/63%\",\n"
       "    selection_inactive: \"surface2/44%\",\n"
       "    current_line: \"surface0/38%\",\n"
       "    line_number: \"overlay1\",\n"
       "    active_line_number: \"lavender\",\n"
       "    find_match: \"yellow/22%\",\n"
       "    find_match_current: \"peach/44%\",\n"
       "    bracket_match: \"overlay1\",\n"
       "    fold: \"overlay2\",\n"
       "    fold_background: \"surface1\",\n"
       "    ignored: \"overlay0\",\n";
  // The light flavour's crust is the pale #dce0e8, which would not darken anything as a shadow, so
  // it takes black at 12%, an alpha of 31. The dark values equal the defaults in EDITOR_DEFAULTS.
  s += i == 0 ? "    shadow: \"#000000/12%\",\n    icon_tint: \"#a0a0a0\",\n"
              : "    shadow: \"crust/56%\",\n    icon_tint: \"#ffffff\",\n";
  s += "  },\n}\n";
  return s;
}

}
