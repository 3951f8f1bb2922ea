// File-icon themes: the small picture every file and folder gets by its name. One set is built in
// ("Catppuccin Mocha"); extensions register more from a JSON5 manifest and a PNG atlas.
//
// Ids: 0 default file, 1 and 2 the default folder closed and open, 3–402 file kinds, 403–628
// folder pairs (closed, open = closed + 1), 629–692 interface glyphs; 693 and up are cells of the
// active icon theme.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ImDrawList;

namespace icons {

inline constexpr uint16_t FIRST_THEME_ICON = 693;
inline constexpr uint16_t CHEVRON_DOWN = 633;
inline constexpr uint16_t CHEVRON_RIGHT = 634;
inline constexpr uint16_t ERROR_MARK = 647;
inline constexpr uint16_t WARNING_MARK = 648;
inline constexpr int CELL = 32;
inline constexpr int SMALL_CELL = 16;
inline constexpr int ATLAS_W = 1024, ATLAS_H = 704;
inline constexpr int SMALL_W = 288, SMALL_H = 16;
inline constexpr int MAX_THEME_ICONS = 64842;  // so that the largest id, 692 + count, stays within 65534

// Ids that have a sharper 16 × 16 version, in the order of the small strip.
inline constexpr uint16_t SMALL_IDS[18] = {629, 630, 631, 643, 644, 665, 668, 645, 637,
                                           638, 646, 687, 688, 689, 690, 691, 639, 640};

// Table rows; keys are lower case and every table is sorted in byte order.
struct Entry {
  std::string_view name;
  uint16_t icon;
};
struct Folder_Entry {
  std::string_view name;
  uint16_t closed;
  uint16_t open;
};

extern const std::span<const Entry> file_names;
extern const std::span<const Entry> file_extensions;
extern const std::span<const Entry> language_file_names;
extern const std::span<const Entry> language_extensions;
extern const std::span<const Folder_Entry> folder_names;

// The row's icon with bit 16 set (0x10000 + id) when `name` (ASCII letters folded to lower case)
// is in the table, else 0; so a found icon 0 differs from no match.
uint32_t find(std::span<const Entry> table, std::string_view name);
struct Folder_Found {
  const Folder_Entry *row = nullptr;
  bool found = false;
};
Folder_Found find_folder(std::span<const Folder_Entry> table, std::string_view name);

// The icon of a file by the last element of its path: the low 16 bits are the id; bit 16 is set
// when a table (or, with the built-in set, the empty-name rule) chose it.
uint32_t for_file(std::string_view name);
// The closed or open icon of a folder.
uint16_t for_folder(std::string_view name, bool open);

// A decoded picture: rows of width × 4 bytes, 8-bit RGBA.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// Decodes a PNG into 8-bit RGBA. `error` is the decoder's text on failure; `rgba8` says whether the
// file itself holds four 8-bit channels.
struct Decoded {
  bool ok = false;
  bool rgba8 = false;
  Image image;
  std::string error;
};
Decoded decode_png(std::span<const uint8_t> bytes);

struct Cell {
  int32_t x = 0;
  int32_t y = 0;
};

struct Icon_Theme {
  std::string name;  // compared ignoring case
  Image image;
  std::vector<Cell> cells;  // icon i has id 693 + i
  uint16_t default_file = 0;
  uint16_t default_folder = 1;
  uint16_t default_folder_open = 2;
  std::vector<Entry> file_table;  // keys point into `keys`
  std::vector<Entry> extension_table;
  std::vector<Folder_Entry> folder_table;
  std::vector<std::unique_ptr<std::string>> keys;
  uintptr_t texture = 0;  // the image's GUI texture, made on first draw
};

// Builds a theme from its manifest text and atlas PNG; on failure the theme is null and `error` is
// the first problem found.
struct Read_Result {
  std::unique_ptr<Icon_Theme> theme;
  std::string error;
  bool atlas_reached = false;  // the manifest was read whole and the atlas was being read
};
Read_Result read_tables(std::string_view name, std::string_view manifest, std::span<const uint8_t> atlas_png);

// Selects the active theme by name (ignoring case): "Catppuccin Mocha" is the built-in set; false,
// and nothing changes, when no theme has that name.
bool set_theme(std::string_view name);
// Whether a theme has that name (ignoring case): the built-in set or a registered one.
bool has_theme(std::string_view name);
// The active theme; null for the built-in set.
const Icon_Theme *active_theme();
// "Catppuccin Mocha" first, then the registered themes in order.
std::vector<std::string> theme_names();
// Appends a theme unless its name is "Catppuccin Mocha" or already registered (ignoring case);
// false when refused.
bool register_theme(std::unique_ptr<Icon_Theme> theme);
// Removes a registered theme (the built-in set becomes active first when it was active) and frees
// it with its texture; false when no theme has that name.
bool remove_theme(std::string_view name);

// The colour of icons drawn without a tint of their own, in the GUI library's colour layout.
extern uint32_t file_tint;
// Called by the decode thread once the built-in images are ready (null: none).
extern void (*on_ready)();

// Start-up: starts decoding the built-in images on a thread of their own (once).
void init();
// The body of the decode thread; true when both images decoded.
bool decode();
// Whether the built-in images are ready (acquire order).
bool decoded();
// The decoded built-in images (valid once `decoded()` is true).
const Image &builtin_atlas();
const Image &builtin_small();

// Makes a GUI texture of an image (0 when the driver refuses one), and lets one go.
uintptr_t upload_texture(const Image &image);
void free_texture(uintptr_t texture);

// While held, `draw` makes no texture (an icon whose image has none yet is left out): the first
// frame of the first window is not kept waiting for the driver to take the atlas. Releasing calls
// `on_ready` when an icon was left out, so the windows draw again with it. Main thread.
void hold_uploads();
void release_uploads();

// The icon font's code point that an interface glyph (629–692) stands for, 0 for none: those ids
// are drawn as that glyph of the font (the atlas font named `ICON_FONT_NAME`) while the font is
// there, and from the atlas's own cells otherwise and for the marks the font has no glyph for.
uint32_t interface_code_point(uint16_t id);
inline constexpr const char *ICON_FONT_NAME = "codicon";
// Draws the icon font's glyph of a code point centred in the size × size box at (x, y); false
// (nothing drawn) without the font or the glyph.
bool draw_code_point(ImDrawList *list, uint32_t code, uint32_t tint, float x, float y, float size);

// Draws one icon, size × size pixels with its top-left corner at (x, y); a tint of 0 means
// `file_tint`. `density` is the display's framebuffer scale: at most 1 uses the small cells.
void draw(ImDrawList *list, uint16_t id, uint32_t tint, float x, float y, float size, float density = 1);

// Where an icon's picture lies: the image and the cell's top-left pixel and side; false when the id
// has no picture now (not decoded yet, no such theme cell).
struct Source {
  const Image *image = nullptr;
  int x = 0, y = 0, side = 0;
  uintptr_t *texture = nullptr;
};
bool source(uint16_t id, float density, Source &out);

}
