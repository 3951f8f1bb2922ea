/*
 * Maps file and folder names to 16-bit icon ids, and ids to the pixels they are drawn from.
 * Lookups run a binary search over sorted tables, either the built-in ones or those of the active
 * theme, and source then turns the resulting id into an image and a cell. read_tables builds a
 * theme from a manifest and a PNG, register_theme takes ownership of it, and set_theme points the
 * registry at it. The built-in pictures come from a detached thread started by init and are
 * published through an atomic flag. The registry has no lock, so callers must keep their calls on
 * it from overlapping.
 */
#include "icons/icons.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <png.h>

#include "suggest/suggest.h"
#include "theme/theme.h"

namespace icons {

extern const unsigned char BUILTIN_ATLAS_PNG[];
extern const size_t BUILTIN_ATLAS_PNG_SIZE;
extern const unsigned char BUILTIN_SMALL_PNG[];
extern const size_t BUILTIN_SMALL_PNG_SIZE;

uint32_t file_tint = 0xffffffffu;
void (*on_ready)() = nullptr;

namespace {

constexpr std::string_view BUILTIN_NAME = "Catppuccin Mocha";

// Folds ASCII letters only and ignores the locale: 'A' (65) becomes 97, while the bytes of a UTF-8
// sequence pass unchanged.
unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// Byte order with the queried name folded as it is compared; a prefix sorts first.
bool key_before(std::string_view key, std::string_view name) {
  size_t n = std::min(key.size(), name.size());
  for (size_t i = 0; i < n; i++) {
    // Only the name is folded, so a key holding a capital could never match. The comparison is on
    // unsigned bytes, the order in which string_view sorts, so bytes from 0x80 up come after ASCII
    // in both places.
    unsigned char a = static_cast<unsigned char>(key[i]), b = fold(static_cast<unsigned char>(name[i]));
    if (a != b)
      return a < b;
  }
  return key.size() < name.size();
}

bool key_matches(std::string_view key, std::string_view name) {
  if (key.size() != name.size())
    return false;
  for (size_t i = 0; i < key.size(); i++)
    if (static_cast<unsigned char>(key[i]) != fold(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}

// The table must already be sorted by key_before's order. The partition point is the first row not
// before the name, which is either the match or the place where the name would be inserted, hence
// the equality test. With equal keys the first row is returned, and the pointer leads into the
// caller's table.
template <class Row> const Row *lower_bound(std::span<const Row> table, std::string_view name) {
  auto it = std::partition_point(table.begin(), table.end(), [&](const Row &r) { return key_before(r.name, name); });
  if (it != table.end() && key_matches(it->name, name))
    return &*it;
  return nullptr;
}

// The active pointer is null for the built-in set and otherwise points at a theme owned by the
// vector. Holding the themes by unique_ptr keeps that address valid when the vector grows.
struct Registry {
  std::vector<std::unique_ptr<Icon_Theme>> themes;
  Icon_Theme *active = nullptr;
};
Registry &registry() {
  static Registry r;
  return r;
}

// The decode thread writes both images before it sets the flag, so a reader must see the flag as
// true before it touches them.
struct Builtin {
  std::atomic<bool> decoded{false};
  std::once_flag started;
  Image atlas;
  Image small;
};
// Never destroyed: the thread that decodes the pictures is detached, and a program that ends before
// it has looked at them (one that hands its paths to a running instance and exits) would otherwise
// free them at exit while that thread writes them, or without any order between the two.
Builtin &builtin() {
  static Builtin &b = *new Builtin;
  return b;
}

// Each "." of the name from the left: the text after it in the table.
uint32_t find_after_dots(std::span<const Entry> table, std::string_view name) {
  // Going from the left tries the longest ending first: "a.d.ts" looks up "d.ts" and then "ts". A
  // leading dot counts too, so ".gitignore" looks up "gitignore".
  for (size_t i = 0; i < name.size(); i++)
    if (name[i] == '.')
      if (uint32_t r = find(table, name.substr(i + 1)))
        return r;
  return 0;
}

// A whole number in the manifest's sense: no fraction, magnitude below 2^31.
bool whole(const json5::Json5_Value &v, int64_t &out) {
  if (v.kind != json5::Json5_Kind::Number)
    return false;
  double d = v.number();
  // NaN and the infinities are refused before the cast, which would be undefined for them. The
  // bound also lets read_tables narrow coordinates to int32_t without loss.
  if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) >= 2147483648.0)
    return false;
  out = int64_t(d);
  return true;
}

using theme::quote;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char &c : out) c = char(fold(static_cast<unsigned char>(c)));
  return out;
}

// Two manifest keys that differ only in case become equal once lowered. A stable sort keeps them
// in insertion order, so lower_bound settles on the one inserted first.
template <class Row> void sort_rows(std::vector<Row> &rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.name < b.name; });
}

}

// Ids fit in 16 bits, so the added marker leaves the low half intact: icon 5 comes back as
// 0x10005.
uint32_t find(std::span<const Entry> table, std::string_view name) {
  const Entry *row = lower_bound(table, name);
  return row ? 0x10000u + row->icon : 0;
}

Folder_Found find_folder(std::span<const Folder_Entry> table, std::string_view name) {
  const Folder_Entry *row = lower_bound(table, name);
  return {row, row != nullptr};
}

// A whole-name match beats an extension match within a theme. While a theme is active the built-in
// tables are not consulted, and a miss ends at the theme's own default.
uint32_t for_file(std::string_view name) {
  if (const Icon_Theme *t = registry().active) {
    if (uint32_t r = find(t->file_table, name))
      return r;
    if (name.empty())
      return t->default_file;
    if (uint32_t r = find_after_dots(t->extension_table, name))
      return r;
    return t->default_file;
  }
  // The order of the four lookups sets the priority: an extension found in file_extensions wins
  // over a whole name that stands only in language_file_names.
  if (uint32_t r = find(file_names, name))
    return r;
  if (name.empty())
    return 0x10000u;
  if (uint32_t r = find_after_dots(file_extensions, name))
    return r;
  if (uint32_t r = find(language_file_names, name))
    return r;
  if (uint32_t r = find_after_dots(language_extensions, name))
    return r;
  return 0x10000u;
}

// A folder the active theme does not list gets that theme's defaults, which remain the built-in
// ids 1 and 2 unless its manifest names icons for them.
uint16_t for_folder(std::string_view name, bool open) {
  if (const Icon_Theme *t = registry().active) {
    Folder_Found f = find_folder(t->folder_table, name);
    if (f.found)
      return open ? f.row->open : f.row->closed;
    return open ? t->default_folder_open : t->default_folder;
  }
  Folder_Found f = find_folder(folder_names, name);
  if (f.found)
    return open ? f.row->open : f.row->closed;
  return open ? 2 : 1;
}

// Uses libpng's simplified reader in two steps: the first reads the header into img, the second
// converts the pixels into a buffer sized from it. On failure the message is copied out and the
// pixels are dropped.
Decoded decode_png(std::span<const uint8_t> bytes) {
  Decoded d;
  png_image img;
  // libpng expects the structure zeroed and its version set before the first call, and it refuses
  // a wrong version.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
    d.error = img.message;
    png_image_free(&img);
    return d;
  }
  // The file's own format: four channels, eight bits each (16-bit files read as "linear").
  d.rgba8 = img.format == PNG_FORMAT_RGBA;
  // Writing the format asks libpng to convert whatever the file holds. It must come after rgba8
  // has looked at the file's own format and before PNG_IMAGE_SIZE, which computes from this field.
  img.format = PNG_FORMAT_RGBA;
  d.image.width = int(img.width);
  d.image.height = int(img.height);
  // Four bytes a pixel without padding: a 1024 × 704 picture takes 2,883,584 bytes. The row stride
  // of 0 passed below stands for the same tight packing.
  d.image.pixels.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, d.image.pixels.data(), 0, nullptr)) {
    d.error = img.message;
    png_image_free(&img);
    d.image = {};
    return d;
  }
  d.ok = true;
  return d;
}

// Works in stages, and the first failure ends it: the manifest's shape, then the PNG, then the
// manifest's numbers measured against the picture and the icon count. The views collected on the
// way point into the parsed document, which lives until the return, so whatever the theme keeps
// has to be copied.
Read_Result read_tables(std::string_view name, std::string_view manifest, std::span<const uint8_t> atlas_png) {
  using json5::Json5_Kind;
  using json5::Json5_Member;
  using json5::Json5_Value;
  Read_Result result;
  // Leaves atlas_reached as it stands, so the caller can still tell which stage failed.
  auto fail = [&](std::string message) {
    result.theme.reset();
    result.error = std::move(message);
    return std::move(result);
  };
  theme::Json5_Result parsed = theme::parse_json5(manifest);
  if (!parsed.error.empty())
    return fail(parsed.error);
  const Json5_Value &root = parsed.document.root;
  if (root.kind != Json5_Kind::Object)
    return fail("expected an object");
  // A key outside this list is an error, which catches misspellings. The keys width, height and ui
  // are accepted but their values are not read here.
  static constexpr std::string_view KEYS[] = {
      "icons", "cell",   "fileNames", "languageFileNames", "fileExtensions", "languageFileExtensions", "folderNames",
      "width", "height", "ui"};
  for (const Json5_Member &m : root.members())
    if (std::find(std::begin(KEYS), std::end(KEYS), m.key) == std::end(KEYS))
      return fail(fmt::format("{}{}: unknown key", "", m.key));

  // The key may be left out; when present it must be the number 32, the side that source assumes
  // for theme cells.
  if (const Json5_Member *cell = json5::find_member(root, "cell")) {
    int64_t n;
    if (!whole(cell->value, n) || n != CELL)
      return fail(fmt::format("cell: icons must be {} pixels square", CELL));
  }

  struct Named_Cell {
    std::string_view name;
    Cell cell;
  };
  std::vector<Named_Cell> named;
  const Json5_Member *icons_member = json5::find_member(root, "icons");
  if (!icons_member || icons_member->value.kind != Json5_Kind::Array)
    return fail("icons: expected an array of {name, x, y}");
  int index = 0;
  for (const Json5_Value &e : icons_member->value.elements()) {
    // An element that is not an object leaves the three pointers null, so the single test below
    // covers a wrong kind and a missing field alike.
    const Json5_Member *n = e.kind == Json5_Kind::Object ? json5::find_member(e, "name") : nullptr;
    const Json5_Member *x = e.kind == Json5_Kind::Object ? json5::find_member(e, "x") : nullptr;
    const Json5_Member *y = e.kind == Json5_Kind::Object ? json5::find_member(e, "y") : nullptr;
    int64_t xv, yv;
    if (!n || n->value.kind != Json5_Kind::String || !x || !whole(x->value, xv) || !y || !whole(y->value, yv))
      return fail(fmt::format("icons[{}]: expected {{name, x, y}}", index));
    named.push_back({n->value.string(), {int32_t(xv), int32_t(yv)}});
    index++;
  }

  // Name → icon index, the first occurrence of a name keeping its index.
  using Index_Map = std::vector<std::pair<std::string_view, int64_t>>;
  // Returns an empty string on success and a message otherwise; a missing table is no error. A key
  // already in the map keeps its index: if fileNames maps "a" to 3 and languageFileNames maps it
  // to 7, 3 stays.
  auto merge = [&](std::string_view key, Index_Map &into) -> std::string {
    const Json5_Member *m = json5::find_member(root, key);
    if (!m)
      return {};
    if (m->value.kind != Json5_Kind::Object)
      return fmt::format("{}: expected an object of name -> icon index", key);
    for (const Json5_Member &e : m->value.members()) {
      int64_t i;
      if (!whole(e.value, i))
        return fmt::format("{}[{}]: expected an icon index", key, quote(e.key));
      bool present = std::any_of(into.begin(), into.end(), [&](const auto &p) { return p.first == e.key; });
      if (!present)
        into.emplace_back(e.key, i);
    }
    return {};
  };
  Index_Map file_map, extension_map;
  // The order of this list matters, because merge lets the earlier table win: the plain tables go
  // before the language ones.
  for (auto [key, map] : {std::pair<std::string_view, Index_Map *>{"fileNames", &file_map},
                          {"languageFileNames", &file_map},
                          {"fileExtensions", &extension_map},
                          {"languageFileExtensions", &extension_map}})
    if (std::string e = merge(key, *map); !e.empty())
      return fail(std::move(e));

  struct Folder_Pair {
    std::string_view name;
    int64_t closed, open;
  };
  std::vector<Folder_Pair> folders;
  if (const Json5_Member *f = json5::find_member(root, "folderNames")) {
    if (f->value.kind != Json5_Kind::Object)
      return fail("folderNames: expected an object");
    for (const Json5_Member &e : f->value.members()) {
      auto pair = e.value.elements();
      int64_t c, o;
      // The size is tested before the two items are touched. Whether the indices exist is checked
      // further down, once the icon count is settled.
      if (e.value.kind != Json5_Kind::Array || pair.size() != 2 || !whole(pair.items[0], c) || !whole(pair.items[1], o))
        return fail(fmt::format("folderNames[{}]: expected [closed, open] icon indices", quote(e.key)));
      folders.push_back({e.key, c, o});
    }
  }

  // From here on, a problem is one of the atlas (or of the manifest measured against it).
  result.atlas_reached = true;
  Decoded png = decode_png(atlas_png);
  if (!png.ok)
    return fail(fmt::format("atlas: not a PNG ({})", png.error));
  if (!png.rgba8)
    return fail("atlas: expected 8-bit RGBA");

  auto t = std::make_unique<Icon_Theme>();
  t->name = std::string(name);
  t->image = std::move(png.image);
  int64_t count = int64_t(named.size());
  // The upper bound makes the uint16_t casts below exact: the last possible id is 693 + 64842 - 1
  // = 65534.
  if (count < 1 || count > MAX_THEME_ICONS)
    return fail(fmt::format("icons: {} is too few or too many", count));
  for (int64_t i = 0; i < count; i++) {
    const Named_Cell &c = named[size_t(i)];
    // The sum is done in 64 bits because x may lie close to the int32_t limit. In an atlas 1024
    // pixels wide x = 992 just fits, since 992 + 32 = 1024, and 993 is refused.
    if (c.cell.x < 0 || c.cell.y < 0 || int64_t(c.cell.x) + CELL > t->image.width ||
        int64_t(c.cell.y) + CELL > t->image.height)
      return fail(fmt::format("icons[{}] ({}): the {}x{} cell at {},{} is outside the {}x{} atlas", i, quote(c.name),
                              CELL, CELL, c.cell.x, c.cell.y, t->image.width, t->image.height));
    t->cells.push_back(c.cell);
  }
  for (int64_t i = 0; i < count; i++) {
    // Icon i gets id 693 + i, the rule source inverts. The three special names are compared
    // exactly, and if one occurs twice the later icon wins.
    uint16_t id = uint16_t(FIRST_THEME_ICON + i);
    std::string_view n = named[size_t(i)].name;
    if (n == "_file")
      t->default_file = id;
    else if (n == "_folder")
      t->default_folder = id;
    else if (n == "_folder_open")
      t->default_folder_open = id;
  }
  // The tables hold only views, so the theme has to own the lower-case text. Each string sits
  // behind its own pointer because short text may be stored inside the string object, which would
  // move when the vector grows.
  auto keep = [&](std::string_view key) {
    t->keys.push_back(std::make_unique<std::string>(lower(key)));
    return std::string_view(*t->keys.back());
  };
  auto entries = [&](const Index_Map &map, std::string_view label, std::vector<Entry> &out) -> std::string {
    for (const auto &[key, i] : map) {
      // The range is checked before the cast, which would otherwise wrap. With ten icons, index 4
      // becomes id 697 and index 10 is reported.
      if (i < 0 || i >= count)
        return fmt::format("{}[{}]: no icon {}", label, quote(key), i);
      out.push_back({keep(key), uint16_t(FIRST_THEME_ICON + i)});
    }
    sort_rows(out);
    return {};
  };
  if (std::string e = entries(file_map, "fileNames", t->file_table); !e.empty())
    return fail(std::move(e));
  if (std::string e = entries(extension_map, "fileExtensions", t->extension_table); !e.empty())
    return fail(std::move(e));
  for (const Folder_Pair &f : folders) {
    if (f.closed < 0 || f.closed >= count || f.open < 0 || f.open >= count)
      return fail(fmt::format("folderNames[{}]: no icons [{}, {}]", quote(f.name), f.closed, f.open));
    t->folder_table.push_back(
        {keep(f.name), uint16_t(FIRST_THEME_ICON + f.closed), uint16_t(FIRST_THEME_ICON + f.open)});
  }
  // Lookups are binary searches, so this table, like the other two, must be sorted before the
  // theme is handed out.
  sort_rows(t->folder_table);
  result.theme = std::move(t);
  return result;
}

// The built-in set has no Icon_Theme object; choosing it means clearing the pointer.
bool set_theme(std::string_view name) {
  Registry &r = registry();
  if (suggest::equal_ignoring_case(name, BUILTIN_NAME)) {
    r.active = nullptr;
    return true;
  }
  for (auto &t : r.themes)
    if (suggest::equal_ignoring_case(t->name, name)) {
      r.active = t.get();
      return true;
    }
  return false;
}

bool has_theme(std::string_view name) {
  if (suggest::equal_ignoring_case(name, BUILTIN_NAME))
    return true;
  for (auto &t : registry().themes)
    if (suggest::equal_ignoring_case(t->name, name))
      return true;
  return false;
}

const Icon_Theme *active_theme() { return registry().active; }

std::vector<std::string> theme_names() {
  std::vector<std::string> out{std::string(BUILTIN_NAME)};
  for (auto &t : registry().themes) out.push_back(t->name);
  return out;
}

// The theme must not be null, as its name is read at once. Ownership passes in either way, so a
// refused theme is destroyed here.
bool register_theme(std::unique_ptr<Icon_Theme> theme) {
  Registry &r = registry();
  if (suggest::equal_ignoring_case(theme->name, BUILTIN_NAME))
    return false;
  for (auto &t : r.themes)
    if (suggest::equal_ignoring_case(t->name, theme->name))
      return false;
  r.themes.push_back(std::move(theme));
  return true;
}

bool remove_theme(std::string_view name) {
  Registry &r = registry();
  for (size_t i = 0; i < r.themes.size(); i++)
    if (suggest::equal_ignoring_case(r.themes[i]->name, name)) {
      // Switching back to the built-in set has to come before the erase, or the active pointer
      // would be left aimed at a destroyed theme.
      if (r.active == r.themes[i].get())
        set_theme(BUILTIN_NAME);
      // The texture handle is stored in the theme itself, so it must be released while the theme
      // still exists.
      if (r.themes[i]->texture)
        free_texture(r.themes[i]->texture);
      r.themes.erase(r.themes.begin() + ptrdiff_t(i));
      return true;
    }
  return false;
}

// Both pictures are decoded into locals and moved over only when both pass, so a failure leaves
// the shared images empty and the flag false.
bool decode() {
  Builtin &b = builtin();
  Decoded atlas = decode_png({BUILTIN_ATLAS_PNG, BUILTIN_ATLAS_PNG_SIZE});
  // The width must match exactly, but a taller picture passes: the highest built-in id, 692, lies
  // in row 21, which ends at pixel row 704.
  if (!atlas.ok || !atlas.rgba8 || atlas.image.width != ATLAS_W || atlas.image.height < ATLAS_H)
    return false;
  Decoded small = decode_png({BUILTIN_SMALL_PNG, BUILTIN_SMALL_PNG_SIZE});
  if (!small.ok || !small.rgba8 || small.image.width != SMALL_W || small.image.height < SMALL_H)
    return false;
  b.atlas = std::move(atlas.image);
  b.small = std::move(small.image);
  // Must follow the two moves. The release store pairs with the acquire load in decoded, so a
  // thread that reads true also sees the finished pixels.
  b.decoded.store(true, std::memory_order_release);
  // Runs on the thread that called decode. The pointer is not atomic, so it should be set before
  // init starts that thread.
  if (on_ready)
    on_ready();
  return true;
}

void init() {
  // call_once makes repeated calls harmless. Nothing joins the thread, so the decoded flag and
  // on_ready are the ways to learn that it succeeded.
  std::call_once(builtin().started, [] { std::thread([] { decode(); }).detach(); });
}

bool decoded() { return builtin().decoded.load(std::memory_order_acquire); }
const Image &builtin_atlas() { return builtin().atlas; }
const Image &builtin_small() { return builtin().small; }

bool source(uint16_t id, float density, Source &out) {
  // One texture slot for each built-in image, shared by all calls; the caller receives the slot's
  // address along with the picture. A theme brings its own slot.
  static uintptr_t atlas_texture = 0, small_texture = 0;
  if (id < FIRST_THEME_ICON) {
    if (!decoded())
      return false;
    if (density <= 1) {
      const uint16_t *k = std::find(std::begin(SMALL_IDS), std::end(SMALL_IDS), id);
      if (k != std::end(SMALL_IDS)) {
        // The position in SMALL_IDS is the column in the strip: 643 stands at index 3, so its cell
        // begins at x = 48.
        out = {&builtin().small, SMALL_CELL * int(k - std::begin(SMALL_IDS)), 0, SMALL_CELL, &small_texture};
        return true;
      }
    }
    // The atlas has 32 cells to a row: id 633 is column 25 of row 19, so its corner is (800, 608).
    out = {&builtin().atlas, CELL * (id % 32), CELL * (id / 32), CELL, &atlas_texture};
    return true;
  }
  Icon_Theme *t = registry().active;
  // An id is meaningful only for the active theme. One kept from a larger theme may run past this
  // theme's cells and is refused here.
  if (!t || size_t(id - FIRST_THEME_ICON) >= t->cells.size())
    return false;
  const Cell &c = t->cells[size_t(id - FIRST_THEME_ICON)];
  // These pointers lead into the theme and hold until remove_theme destroys it.
  out = {&t->image, c.x, c.y, CELL, &t->texture};
  return true;
}

}
