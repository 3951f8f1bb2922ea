// The drawing fonts by font id (0 to 10): the families to try, their vertical metrics and default
// line heights, and the characters the default hand-drawn font covers.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace excalidraw {

constexpr int FONT_COUNT = 11;

// For each id the family names to try, in order of preference, separated by ", " (ids 0 and 4 are
// never used: a scene's font id reads as 5 there).
constexpr std::string_view FONT_CANDIDATES[FONT_COUNT] = {
    "",
    "Virgil",
    "Helvetica",
    "Cascadia Code, Cascadia Mono, Menlo",
    "",
    "Excalifont",
    "Nunito, Helvetica Neue",
    "Lilita One, Arial Rounded MT Bold",
    "Comic Shanns, Comic Sans MS",
    "Liberation Sans, Arial",
    "Assistant, Helvetica Neue",
};

// The class of each id's families, as fontconfig names it, for when none of them is installed:
// hand-drawn, sans-serif or monospace.
constexpr std::string_view FONT_CLASSES[FONT_COUNT] = {
    "",           "cursive",    "sans-serif", "monospace",  "",           "cursive",
    "sans-serif", "sans-serif", "cursive",    "sans-serif", "sans-serif",
};

// The first family of each row, as named (not looked up on this machine).
inline std::array<std::string, FONT_COUNT> first_font_families() {
  std::array<std::string, FONT_COUNT> fonts;
  for (int id = 0; id < FONT_COUNT; id++) {
    const std::string_view row = FONT_CANDIDATES[id];
    fonts[size_t(id)] = std::string(row.substr(0, row.find(", ")));
  }
  return fonts;
}

struct Font_Metrics {
  double units_per_em, ascender, descender;
};

constexpr Font_Metrics FONT_METRICS[FONT_COUNT] = {
    {0, 0, 0},         {1000, 886, -374},  {2048, 1577, -471}, {2048, 1900, -480},
    {0, 0, 0},         {1000, 886, -374},  {1000, 1011, -353}, {1000, 923, -220},
    {1000, 750, -250}, {2048, 1854, -434}, {2048, 1577, -471},
};

// The default line height of each font, a multiple of the font size.
constexpr double LINE_HEIGHTS[FONT_COUNT] = {0, 1.25, 1.15, 1.2, 0, 1.25, 1.35, 1.15, 1.25, 1.15, 1.25};

struct Code_Range {
  uint32_t first, last;
};

// What the font of id 5 covers; a line with anything else is drawn in the font of id 1.
constexpr Code_Range EXCALIFONT_RANGES[] = {
    {0x20, 0x7E},     {0xA0, 0xA3},     {0xA5, 0xA6},     {0xA8, 0xAB},     {0xAD, 0xB1},     {0xB4, 0xB4},
    {0xB6, 0xB8},     {0xBA, 0xFF},     {0x131, 0x131},   {0x152, 0x153},   {0x2BC, 0x2BC},   {0x2C6, 0x2C6},
    {0x2DA, 0x2DA},   {0x2DC, 0x2DC},   {0x304, 0x304},   {0x308, 0x308},   {0x2010, 0x2011}, {0x2013, 0x2014},
    {0x2018, 0x201A}, {0x201C, 0x201E}, {0x2020, 0x2020}, {0x2022, 0x2022}, {0x2024, 0x2026}, {0x2030, 0x2030},
    {0x2039, 0x203A}, {0x20AC, 0x20AC}, {0x2122, 0x2122}, {0x2212, 0x2212},
};

}
