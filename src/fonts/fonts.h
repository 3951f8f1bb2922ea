// The font layer: the families the program draws with, added to the shared GUI font atlas in
// their four styles, and Orvex's own atlas font loader, which looks fonts up, measures and
// rasterises them through fontconfig and FreeType instead of the GUI library's rasteriser.
//
// What callers need: `init` once (before any window), `add_font` for a family at a nominal size,
// `styled` for its other styles, and ImGui's text calls draw with the returned font at any size;
// grid text passes through `prepare_text` first so that a frame never stalls on new glyphs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ImFont;
struct ImFontAtlas;
struct ImFontBaked;

namespace fonts {

struct Face;

enum class Font_Style : uint8_t { Regular = 0, Italic = 1, Bold = 2, Bold_Italic = 3 };

// Where a font comes from. The system's fonts are fontconfig's generic families.
enum class Font_Kind : uint8_t {
  System_Mono = 0,  // "monospace", shown to users as "SF Mono (System)"
  System_UI = 1,    // "sans-serif"
  System_UI_Italic = 2,
  System_UI_Bold = 3,
  Named = 4,  // a family by name: the built-in ones, else fontconfig's
};

// The family built into the program (the editor's default and the fallback of family lists),
// known by the name its own files give it.
inline constexpr const char *BUILTIN_FAMILY = "JetBrains Mono";
// The name early settings files store for the built-in family; it still means that family.
inline constexpr const char *FORMER_BUILTIN_FAMILY = "zivudAzuz Ezud Aduz";
inline constexpr const char *SYMBOLS_FAMILY = "Symbols Nerd Font Mono";
// The icon font whose private-use code points (U+EA60 … U+EC6F) the views draw as icons.
inline constexpr const char *ICON_FAMILY = "codicon";
inline constexpr const char *SYSTEM_MONO_NAME = "SF Mono (System)";

// One atlas font source as handed to the atlas (its font data): exactly 67 bytes.
struct Font_Request {
  Font_Kind kind;
  Font_Style style;
  uint8_t name_len;  // 0-64
  char name[64];
};
static_assert(sizeof(Font_Request) == 67);

// The loader's record of one atlas font source.
struct Font_Source {
  uint32_t id;         // index in the registry's source list
  const Face *font;    // the face of the requested style
  bool monospaced;     // of the family's regular face
  float unit_advance;  // advance of "0" per point of size, in the regular face
};

// Installs the loader, starts the two rasteriser threads and registers the built-in faces. The
// shell then adds its fonts with `add_font`. Idempotent.
void init(ImFontAtlas *atlas);
// Called from the rasteriser threads and the shaping worker after new pixels are ready: the shell
// sets it to wake every window.
extern void (*on_glyphs_ready)();

// Adds an atlas font (and for a regular System_Mono or Named font its style variants); returns the
// regular atlas font, or null when the atlas refused it. `size` is the nominal pixel size.
ImFont *add_font(Font_Kind kind, std::string_view name, Font_Style style, float size);
ImFont *styled(ImFont *font, Font_Style style);
// The distinct faces of a regular font's family, the font itself first; returns the count.
int faces_of(ImFont *font, ImFont *out[4]);
// The source behind an atlas font (its first source), or null.
const Font_Source *source_of(ImFont *font);
// The nominal cell width of a source at a size and density: whole device pixels, in points.
float cell_width(const Font_Source &source, float size, float density);

// The family a stored name stands for: the built-in family for its former name, else the name.
std::string_view canonical_family(std::string_view name);

// The first usable family of a comma-separated, CSS-like list (quotes and blanks trimmed); empty
// when none is installed. Built-in families are accepted without asking fontconfig (the built-in
// monospaced family under its former name too, answered by its name); installed families must
// match byte for byte.
std::string_view first_installed_family(std::string_view list);
// The installed family fontconfig chooses for a comma-separated list of families that ends with a
// generic one ("Helvetica, sans-serif"): one it substitutes for a family of the list (Nimbus Sans
// for Helvetica), else its family for the generic one; empty when it finds none.
std::string matched_family(std::string_view list);
// The sorted monospaced families, the built-in family always among them, the symbols font never.
std::vector<std::string> monospaced_families();

// Queues the common characters of each face of the family at a size and density for the
// rasteriser threads.
void prewarm(ImFont *font, float size, float density);
// Returns the text to draw with `baked` this frame: the input itself when every glyph is loaded,
// else `out` (at least four bytes per input byte) with characters past this frame's budgets as
// blanks, which the rasteriser threads fill in for a later frame.
std::string_view prepare_text(ImFont *font, ImFontBaked *baked, std::string_view text, char *out);

// Per-window-frame statistics; the shell resets them before each frame.
struct Frame_Stats {
  int64_t raster_ns = 0;  // synchronous rasterising on the main thread
  int64_t rasterized = 0;
  int64_t let_in = 0;    // glyphs let into the atlas by prepare_text
  int64_t deferred = 0;  // characters prepare_text drew as blanks
};
Frame_Stats &frame_stats();
void reset_frame_stats();

}
