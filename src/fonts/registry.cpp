// The font registry: atlas fonts and their sources, families in four styles, sized fonts, the
// loader's source and baked-size callbacks, and the two family queries.
#include "fonts/faces.h"
#include "fonts/glyphs.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace fonts {

void start_rasterisers();
bool load_glyph(ImFontAtlas *atlas, ImFontConfig *src, ImFontBaked *baked, void *loader_data, ImWchar codepoint,
                ImFontGlyph *out, float *out_advance);

// Called on a rasteriser thread after every key it takes off the queue; null means nobody is told.
// The threads read it without a lock, so set it before init starts them.
void (*on_glyphs_ready)() = nullptr;

namespace {

// Indexed by int(Font_Style). Once add_font has stored a family no entry is null: a missing style
// points to another face of the family.
struct Family {
  ImFont *faces[4];  // regular, italic, bold, bold italic
};

struct Registry {
  ImFontLoader loader;
  ImFontAtlas *atlas = nullptr;
  std::mutex sources_lock;
  // A source's id is its index here, so entries are only ever appended.
  std::vector<Font_Source *> sources;
  std::unordered_map<ImFont *, Family> families;  // main thread only
  std::mutex sized_lock;
  std::map<std::pair<uint32_t, float>, Sized_Font *> sized;
};
// Never destroyed: the rasteriser threads read the sources until the process is gone.
Registry &registry = *new Registry;

// The face a request names, whatever its style.
const Face *request_font(const Font_Request &r) {
  const std::string_view name(r.name, r.name_len);
  switch (r.kind) {
  case Font_Kind::System_Mono: return generic_face("monospace", false, false);
  case Font_Kind::System_UI: return generic_face("sans-serif", false, false);
  case Font_Kind::System_UI_Italic: return generic_face("sans-serif", false, true);
  case Font_Kind::System_UI_Bold: return generic_face("sans-serif", true, false);
  case Font_Kind::Named: return find_face(name, false, false, false);
  }
  return nullptr;
}

// The request's family in another style, or null when the family has no such face.
const Face *style_copy(const Font_Request &r, Font_Style style) {
  const bool italic = style == Font_Style::Italic || style == Font_Style::Bold_Italic;
  const bool bold = style == Font_Style::Bold || style == Font_Style::Bold_Italic;
  switch (r.kind) {
  case Font_Kind::System_Mono: {
    const Face *f = generic_face("monospace", bold, italic);
    // A face that comes back in another style does not count as a copy.
    return f && f->bold == bold && f->italic == italic ? f : nullptr;
  }
  case Font_Kind::Named: return find_face(std::string_view(r.name, r.name_len), bold, italic, true);
  default: return nullptr;
  }
}

// Makes the Font_Source that the rest of the loader works from. On every failure FontLoaderData
// stays null, which baked_init and load_glyph test for.
bool src_init(ImFontAtlas *, ImFontConfig *src) {
  src->FontLoaderData = nullptr;
  if (!src->FontData || src->FontDataSize != int(sizeof(Font_Request)))
    return false;
  const auto &r = *static_cast<const Font_Request *>(src->FontData);
  const Face *base = request_font(r);
  if (!base)
    return false;
  const Face *face = base;
  if (r.style != Font_Style::Regular && !(face = style_copy(r, r.style)))
    return false;
  auto *source = new Font_Source{};
  source->font = face;
  // This and the advance below come from the regular face even for a styled source, so that all
  // styles of a family share one cell width.
  source->monospaced = base->monospaced || fontconfig_says_mono(base->family);
  // The advance of the digit zero per point of size: 9.6 at 16 points gives 0.6.
  source->unit_advance = float(glyph_advance(base, glyph_index(base, U'0'), 16) * 0.0625);
  {
    std::lock_guard lock(registry.sources_lock);
    // The other fields are set before this, as a rasteriser thread may read the source once it is
    // listed.
    source->id = uint32_t(registry.sources.size());
    registry.sources.push_back(source);
  }
  src->FontLoaderData = source;
  return true;
}

// A source never declines a code point: what its face lacks comes from the fallback fonts.
bool src_contains(ImFontAtlas *, ImFontConfig *, ImWchar) { return true; }

bool baked_init(ImFontAtlas *, ImFontConfig *src, ImFontBaked *baked, void *loader_data) {
  auto *source = static_cast<const Font_Source *>(src->FontLoaderData);
  if (!source)
    return false;
  const Sized_Font *sized = sized_font(*source, baked->Size);
  *static_cast<const Sized_Font **>(loader_data) = sized;
  // Both are rounded away from the baseline to whole points: an ascent of 12.1 becomes 13, a
  // descent of 3.2 becomes -4.
  baked->Ascent = std::ceil(sized->face->ascent * baked->Size);
  baked->Descent = std::floor(-sized->face->descent * baked->Size);
  return true;
}

}

// Takes the first atlas and ignores later calls, so the threads start once. Must come before
// add_font, which returns null until then.
void init(ImFontAtlas *atlas) {
  if (registry.atlas)
    return;
  registry.atlas = atlas;
  ImFontLoader &l = registry.loader;
  l.Name = "fontconfig";
  l.FontSrcInit = src_init;
  l.FontSrcContainsGlyph = src_contains;
  l.FontBakedInit = baked_init;
  l.FontBakedLoadGlyph = load_glyph;
  l.FontBakedSrcLoaderDataSize = sizeof(void *);
  builtin_faces();
  start_rasterisers();
}

// For a regular monospaced or named font this also adds the italic, bold and bold italic the
// family has, by calling itself. Those calls return before the family step, so the recursion is
// one level deep.
ImFont *add_font(Font_Kind kind, std::string_view name, Font_Style style, float size) {
  if (!registry.atlas)
    return nullptr;
  // Requests are handed to the atlas as font data and live as long as the process: the list keeps
  // them reachable.
  static auto *requests = new std::vector<std::unique_ptr<Font_Request>>;
  // Each request is allocated on its own, so the pointer given to the atlas holds while the list
  // grows.
  auto *r = requests->emplace_back(std::make_unique<Font_Request>()).get();
  r->kind = kind;
  r->style = style;
  // A longer name is cut to fit the buffer.
  r->name_len = uint8_t(std::min<size_t>(name.size(), sizeof r->name));
  std::memcpy(r->name, name.data(), r->name_len);
  ImFontConfig config;
  config.FontData = r;
  config.FontDataSize = int(sizeof *r);
  config.FontDataOwnedByAtlas = false;
  config.SizePixels = size;
  config.FontLoader = &registry.loader;
  config.GlyphMaxAdvanceX = FLT_MAX;
  config.RasterizerMultiply = 1;
  // load_glyph multiplies this into its cache key while prepare_text and prewarm leave it out, so
  // any value but 1 would make their keys differ.
  config.RasterizerDensity = 1;
  std::snprintf(config.Name, sizeof config.Name, "%.*s", int(r->name_len), r->name);
  ImFont *font = registry.atlas->AddFont(&config);
  if (!font)
    return nullptr;
  if (style != Font_Style::Regular || (kind != Font_Kind::System_Mono && kind != Font_Kind::Named))
    return font;
  Family family{{font, nullptr, nullptr, nullptr}};
  for (Font_Style s : {Font_Style::Italic, Font_Style::Bold, Font_Style::Bold_Italic})
    if (style_copy(*r, s))
      family.faces[int(s)] = add_font(kind, name, s, size);
  ImFont **f = family.faces;
  if (!f[1])
    f[1] = font;
  if (!f[2])
    f[2] = font;
  // Bold italic falls back to bold, then italic, then regular. A family with only an italic ends
  // up as regular, italic, regular, italic.
  if (!f[3])
    f[3] = f[2] != font ? f[2] : f[1];
  registry.families[font] = family;
  return font;
}

ImFont *styled(ImFont *font, Font_Style style) {
  auto it = registry.families.find(font);
  return it == registry.families.end() ? font : it->second.faces[int(style)];
}

// Gives the font itself, then each other face once: entries of regular, regular, bold, bold yield
// two fonts. A font without a family entry, such as a styled copy, yields just itself.
int faces_of(ImFont *font, ImFont *out[4]) {
  int n = 0;
  out[n++] = font;
  auto it = registry.families.find(font);
  if (it == registry.families.end())
    return n;
  for (int s = 1; s < 4; s++) {
    ImFont *f = it->second.faces[s];
    if (f && std::find(out, out + n, f) == out + n)
      out[n++] = f;
  }
  return n;
}

// Takes the font's first source to be one set up by src_init.
const Font_Source *source_of(ImFont *font) {
  return font && !font->Sources.empty() ? static_cast<const Font_Source *>(font->Sources[0]->FontLoaderData) : nullptr;
}

const Font_Source *source_by_id(uint32_t id) {
  std::lock_guard lock(registry.sources_lock);
  return id < registry.sources.size() ? registry.sources[id] : nullptr;
}

// Lookup and creation share one lock, so two threads asking for the same source and size get the
// same object.
const Sized_Font *sized_font(const Font_Source &source, float size) {
  std::lock_guard lock(registry.sized_lock);
  Sized_Font *&f = registry.sized[{source.id, size}];
  if (!f)
    f = new Sized_Font{source.font, size};
  return f;
}

// Rounded to whole device pixels: 13 points at 0.6 per point and density 2 is 15.6 pixels, so 16,
// or 8 points.
float cell_width(const Font_Source &source, float size, float density) {
  return float(std::round(double(density) * size * source.unit_advance) / density);
}

std::string_view canonical_family(std::string_view name) {
  return name == FORMER_BUILTIN_FAMILY ? std::string_view(BUILTIN_FAMILY) : name;
}

// Returns the first available family of a comma-separated list, or an empty view. The result
// points into list or at a constant, never into the local vector, so list must outlive it.
std::string_view first_installed_family(std::string_view list) {
  std::vector<std::string> installed;
  bool fetched = false;
  size_t at = 0;
  // The last item leaves at one past the size, which ends the loop. An empty list or a trailing
  // comma yields an empty item, skipped below.
  while (at <= list.size()) {
    size_t comma = list.find(',', at);
    if (comma == std::string_view::npos)
      comma = list.size();
    std::string_view item = list.substr(at, comma - at);
    at = comma + 1;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!item.empty() && blank(item.front())) item.remove_prefix(1);
    while (!item.empty() && blank(item.back())) item.remove_suffix(1);
    while (!item.empty() && (item.front() == '"' || item.front() == '\'')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == '"' || item.back() == '\'')) item.remove_suffix(1);
    if (item.empty())
      continue;
    if (is_builtin_family(item))
      return canonical_family(item);
    if (!fetched) {
      installed = installed_families();
      fetched = true;
    }
    // Relies on installed_families being sorted in plain string order; the match is
    // case-sensitive.
    if (std::binary_search(installed.begin(), installed.end(), item))
      return item;
  }
  return {};
}

// Takes fontconfig's word first and measures only the families it does not call monospaced.
std::vector<std::string> monospaced_families() {
  std::vector<std::string> list;
  for (const std::string &name : installed_families()) {
    if (name.starts_with(".") || name == SYMBOLS_FAMILY)
      continue;
    bool mono = fontconfig_says_mono(name);
    if (!mono) {
      // Like a monospaced font: every one of these characters present and as wide as the first.
      const Face *face = find_face(name, false, false, false);
      // find_face may answer with another family, whose widths would say nothing about this one.
      if (face && face->family == name) {
        mono = true;
        double first = -1;
        for (char32_t c : U"iWm.0lM ") {
          // The loop over the literal also meets its closing zero, which is not a character to
          // test.
          if (!c)
            break;
          uint32_t g = glyph_index(face, c);
          double a = g ? glyph_advance(face, g, 12) : -1;
          // first is negative until a width is known, so the first character is compared with
          // nothing.
          if (!g || (first >= 0 && std::fabs(a - first) > 0.01)) {
            mono = false;
            break;
          }
          if (first < 0)
            first = a;
        }
      }
    }
    if (mono)
      list.push_back(name);
  }
  if (std::find(list.begin(), list.end(), BUILTIN_FAMILY) == list.end())
    list.push_back(BUILTIN_FAMILY);
  // Folds ASCII letters only; other bytes compare as unsigned values and so sort after ASCII.
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  std::sort(list.begin(), list.end(), [&](const std::string &a, const std::string &b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return lower(x) < lower(y); });
  });
  return list;
}

}
