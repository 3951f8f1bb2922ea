/*
 * Turns a family name, a style or a list of code points into a Face, then measures and draws that
 * face's glyphs. Lookups try the embedded faces first and ask fontconfig under one lock; the file
 * it picks is mapped into memory and registered once by path and index. A Face holds just bytes
 * and properties, so each thread opens its own FreeType face for it on first use, found by the
 * Face's id. Metric calls load unscaled outlines or a bitmap strike, while drawing renders at the
 * target size and lays the bitmap over the caller's image. Registered faces, mappings and cached
 * answers stay until the process ends, so returned pointers remain valid.
 */
#include "fonts/faces.h"

#include "fonts/drawing_fonts.h"

#include "editor/unicode.h"
#include "fonts/embedded_files.h"
#include "fonts/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include <hb.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace fonts {

namespace {

// Faces are made once and never freed; `faces_lock` guards the list and the file table.
// None of this is destroyed: rasteriser threads may use it while the process exits. fontconfig
// is asked under one lock: its configuration is shared by the whole process.
struct Tables {
  std::mutex faces_lock;
  std::vector<std::unique_ptr<Face>> all_faces;
  // A null value records a file that could not be opened as a face, so it is not tried again.
  std::map<std::pair<std::string, int>, const Face *> faces_by_file;
  std::mutex fc_lock;
  std::mutex files_lock;
  std::map<std::string, std::pair<const unsigned char *, size_t>> files;
  // Guards both `answers` and `chosen`; it is released while a search runs.
  std::mutex fallback_lock;
  // Keyed by the whole list of code points; null means that no face was found for it.
  std::unordered_map<std::u32string, const Face *> answers;
  std::vector<const Face *> chosen;  // faces answered before, asked first
  std::mutex hb_lock;
};
Tables &tables = *new Tables;
std::mutex &faces_lock = tables.faces_lock;
auto &all_faces = tables.all_faces;
auto &faces_by_file = tables.faces_by_file;
std::mutex &fc_lock = tables.fc_lock;
}  // namespace

// The mutex is not recursive, and the fontconfig lookups below lock it themselves: a caller
// holding it must not call them.
std::mutex &fontconfig_lock() { return tables.fc_lock; }

namespace {
// Call with fc_lock held. The reference taken on the first call keeps this configuration alive,
// and later lookups stay on the same object.
FcConfig *fc_config() {
  static FcConfig *config = [] {
    FcInit();
    return FcConfigReference(nullptr);
  }();
  return config;
}

// Each thread opens its own FreeType library and faces over the shared bytes.
struct Thread_Faces {
  FT_Library library = nullptr;
  std::vector<FT_Face> faces;  // by Face::id; null until first used
  // Faces go before the library: FT_Done_FreeType frees the faces still open in it, so closing one
  // afterwards would touch freed memory.
  ~Thread_Faces() {
    for (FT_Face f : faces)
      if (f)
        FT_Done_Face(f);
    if (library)
      FT_Done_FreeType(library);
  }
};
thread_local Thread_Faces thread_faces;

FT_Library thread_library() {
  if (!thread_faces.library)
    FT_Init_FreeType(&thread_faces.library);
  return thread_faces.library;
}

// FreeType does not copy the bytes, so `data` must outlive the returned face. Embedded arrays and
// the kept mappings both do.
FT_Face open_face(const unsigned char *data, size_t size, int index) {
  FT_Face f = nullptr;
  if (FT_New_Memory_Face(thread_library(), data, FT_Long(size), index, &f) != 0)
    return nullptr;
  return f;
}

// The result belongs to the calling thread and must not be handed to another. A face that fails to
// open stays null in the list and is tried again on the next call.
FT_Face thread_face(const Face *face) {
  auto &list = thread_faces.faces;
  if (face->id >= list.size())
    list.resize(face->id + 1, nullptr);
  if (!list[face->id])
    list[face->id] = open_face(face->data, face->size, face->index);
  return list[face->id];
}

// Reads the face's properties on the calling thread and adds it to the list.
const Face *make_face(const unsigned char *data, size_t size, int index, std::string family) {
  // This FreeType face serves just to read the properties and is closed below; glyph loading opens
  // its own through thread_face.
  FT_Face f = open_face(data, size, index);
  if (!f)
    return nullptr;
  auto face = std::make_unique<Face>();
  face->data = data;
  face->size = size;
  face->index = index;
  // An empty `family` takes the name stored in the font. Embedded files pass a name, so they are
  // found under that one whatever the font says.
  face->family = family.empty() && f->family_name ? f->family_name : std::move(family);
  face->bold = f->style_flags & FT_STYLE_FLAG_BOLD;
  face->italic = f->style_flags & FT_STYLE_FLAG_ITALIC;
  face->monospaced = FT_IS_FIXED_WIDTH(f);
  face->colour = FT_HAS_COLOR(f);
  if (FT_IS_SCALABLE(f) && f->units_per_EM > 0) {
    face->units_per_em = f->units_per_EM;
    // Stored per unit of size: an ascender of 1020 in a 1000-unit font gives 1.02. FreeType's
    // descender is normally negative, so -300 becomes a descent of 0.3.
    face->ascent = float(f->ascender) / face->units_per_em;
    face->descent = float(-f->descender) / face->units_per_em;
    // The OS/2 table's cap height (from its version 2); older tables leave the estimate.
    const auto *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    // FreeType reports version 0xFFFF when the font has no OS/2 table, which would otherwise pass
    // the test for version 2.
    if (os2 && os2->version >= 2 && os2->version != 0xFFFF && os2->sCapHeight > 0)
      face->cap_height = float(os2->sCapHeight) / face->units_per_em;
    else
      face->cap_height = face->ascent * 0.7f;
  } else if (f->num_fixed_sizes > 0) {
    // Zero marks a face without outlines; the two values below stand in for the metrics that
    // scalable fonts supply. The cap height keeps its default.
    face->units_per_em = 0;  // bitmap strikes only
    face->ascent = 0.95f;
    face->descent = 0.25f;
  }
  FT_Done_Face(f);
  // Locked only now, so parsing a font blocks nobody. The id and the push must share one lock,
  // since the id has to equal the position in the list. Growth of the vector moves the owning
  // pointers, not the Face objects.
  std::lock_guard lock(faces_lock);
  face->id = uint32_t(all_faces.size());
  all_faces.push_back(std::move(face));
  return all_faces.back().get();
}

// A font file's bytes, mapped once and kept.
std::pair<const unsigned char *, size_t> map_file(const std::string &path) {
  auto &files = tables.files;
  // Held through the open and the mapping, so two threads asking for one path cannot map it twice.
  std::lock_guard guard(tables.files_lock);
  if (auto it = files.find(path); it != files.end())
    return it->second;
  std::pair<const unsigned char *, size_t> result{nullptr, 0};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    // An empty file is skipped because mmap rejects a length of zero. A mapping stays valid after
    // its descriptor is closed.
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
      void *p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED)
        result = {static_cast<const unsigned char *>(p), size_t(st.st_size)};
    }
    ::close(fd);
  }
  // Failures are stored too, as a null pointer with size 0, so an unreadable path is not opened
  // again.
  files[path] = result;
  return result;
}

const Face *face_of_file(const std::string &path, int index) {
  {
    // Released before make_face, which takes the same non-recursive lock.
    std::lock_guard lock(faces_lock);
    if (auto it = faces_by_file.find({path, index}); it != faces_by_file.end())
      return it->second;
  }
  auto [data, size] = map_file(path);
  const Face *face = data ? make_face(data, size, index, "") : nullptr;
  std::lock_guard lock(faces_lock);
  // Another thread may have registered the same file meanwhile. emplace then keeps the earlier
  // entry, and both callers get the same pointer.
  return faces_by_file.emplace(std::pair{path, index}, face).first->second;
}

// The face fontconfig matched for a pattern (fc_lock held), with whether it matched exactly.
const Face *matched_face(FcPattern *pattern, std::string_view family, bool bold, bool italic, bool *exact) {
  // fontconfig expects both substitutions before a match: the first applies the configured aliases
  // and rules, the second fills in the properties still unset.
  FcConfigSubstitute(fc_config(), pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern *match = FcFontMatch(fc_config(), pattern, &result);
  if (!match)
    return nullptr;
  FcChar8 *file = nullptr;
  // These values hold when the matched font does not state the property.
  int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
  FcPatternGetString(match, FC_FILE, 0, &file);
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
  FcPatternGetInteger(match, FC_SLANT, 0, &slant);
  // A font can carry several family names, so all are compared, byte for byte. For `exact`,
  // demibold and heavier count as bold, and any slant other than roman, oblique included, counts
  // as italic.
  bool same_family = false;
  FcChar8 *name = nullptr;
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; i++)
    if (family == reinterpret_cast<const char *>(name))
      same_family = true;
  *exact = same_family && (weight >= FC_WEIGHT_DEMIBOLD) == bold && (slant != FC_SLANT_ROMAN) == italic;
  // Copied before the pattern is destroyed, because `file` points into it.
  std::string path = file ? reinterpret_cast<const char *>(file) : "";
  FcPatternDestroy(match);
  // Runs under fc_lock and takes faces_lock and files_lock in turn. Code holding either of those
  // must never ask for fc_lock, or two threads could deadlock.
  return path.empty() ? nullptr : face_of_file(path, index);
}

// The caller owns the pattern and must destroy it.
FcPattern *style_pattern(bool bold, bool italic) {
  FcPattern *p = FcPatternCreate();
  FcPatternAddInteger(p, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(p, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  return p;
}

// The sum cannot pass 255, as the old value keeps at most the 255 - src left over. With dst 100
// and src 128, 100 * 127 / 255 gives 49, so the result is 177.
unsigned char over(unsigned char dst, unsigned src) {
  return static_cast<unsigned char>(src + dst * (255 - src) / 255);
}

// Lays one FreeType bitmap (gray or BGRA) over the image with its top-left at (x, y), resampled by
// (kx, ky) when the bitmap comes from a fixed-size strike.
void blit(const FT_Bitmap &bm, int x, int y, double kx, double ky, bool rgba, unsigned char *image, int width,
          int height) {
  const int sw = int(bm.width), sh = int(bm.rows);
  if (sw <= 0 || sh <= 0)
    return;
  const bool colour = bm.pixel_mode == FT_PIXEL_MODE_BGRA;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && !colour)
    return;
  // At least one pixel each way, so a strongly reduced glyph does not vanish.
  const int dw = std::max(1, int(std::lround(sw * kx))), dh = std::max(1, int(std::lround(sh * ky)));
  const bool same = dw == sw && dh == sh;
  for (int dy = 0; dy < dh; dy++) {
    const int iy = y + dy;
    if (iy < 0 || iy >= height)
      continue;
    for (int dx = 0; dx < dw; dx++) {
      const int ix = x + dx;
      if (ix < 0 || ix >= width)
        continue;
      // Box filter over the source pixels that this pixel covers.
      unsigned sum[4] = {0, 0, 0, 0}, n = 0;
      // Shrinking 136 columns to 20 gives 6.8 per pixel, so pixel 1 averages columns 6 to 12. When
      // enlarging, the range could be empty; the max keeps one source column in it. Rows work the
      // same way.
      int sx0 = same ? dx : int(dx * sw / double(dw)),
          sx1 = same ? dx + 1 : std::max(sx0 + 1, int((dx + 1) * sw / double(dw)));
      int sy0 = same ? dy : int(dy * sh / double(dh)),
          sy1 = same ? dy + 1 : std::max(sy0 + 1, int((dy + 1) * sh / double(dh)));
      sx1 = std::min(sx1, sw);
      sy1 = std::min(sy1, sh);
      for (int sy = sy0; sy < sy1; sy++) {
        // Rows are `pitch` bytes apart, which can be more than the visible width.
        const unsigned char *row = bm.buffer + sy * bm.pitch;
        for (int sx = sx0; sx < sx1; sx++, n++) {
          if (colour) {
            const unsigned char *p = row + sx * 4;  // B, G, R, A premultiplied
            sum[0] += p[2], sum[1] += p[1], sum[2] += p[0], sum[3] += p[3];
          } else {
            // Coverage goes into all four sums, so on a transparent RGBA image a gray glyph comes
            // out as premultiplied white.
            sum[0] += row[sx], sum[1] += row[sx], sum[2] += row[sx], sum[3] += row[sx];
          }
        }
      }
      if (!n)
        continue;
      unsigned r = sum[0] / n, g = sum[1] / n, b = sum[2] / n, a = sum[3] / n;
      if (rgba) {
        unsigned char *d = image + (size_t(iy) * width + ix) * 4;
        d[0] = over(d[0], r), d[1] = over(d[1], g), d[2] = over(d[2], b), d[3] = over(d[3], a);
      } else {
        unsigned char *d = image + size_t(iy) * width + ix;
        *d = over(*d, a);
      }
    }
  }
}

// The strike of a bitmap-only face closest to (and preferably above) `pixels`.
int best_strike(FT_Face f, double pixels) {
  int best = 0;
  for (int i = 1; i < f->num_fixed_sizes; i++) {
    // While the best is too small, any larger strike replaces it; once it is large enough, a
    // smaller one wins if it still reaches `pixels`. For 48 pixels and strikes 20, 40, 109 and
    // 136, the choice goes 20, 40, 109 and stays there.
    const double have = f->available_sizes[best].y_ppem / 64.0, other = f->available_sizes[i].y_ppem / 64.0;
    if ((have < pixels && other > have) || (other >= pixels && other < have))
      best = i;
  }
  return best;
}

}

namespace {

// The fonts of drawings are made on the first request for their family rather than at start, and
// are no fallback of the interface's text.
bool deferred(const Embedded_File &file) { return file.drawing; }

// A once_flag can be neither copied nor moved, so the vector is built at its full size.
struct Deferred_Face {
  const Embedded_File *file = nullptr;
  std::once_flag once;
  const Face *face = nullptr;  // written once under `once`
};

// Filled once with the list of `builtin_faces`, never resized after.
std::vector<Deferred_Face> &deferred_faces() {
  static auto &list = *new std::vector<Deferred_Face>(EMBEDDED_FILE_COUNT);
  return list;
}

// The face of a deferred file of that family, made on the first call; null when there is none.
const Face *deferred_face(std::string_view family) {
  // Needed first: it sets the `file` pointers, and without them every entry would be skipped.
  builtin_faces();
  for (Deferred_Face &d : deferred_faces()) {
    if (!d.file || family != d.file->name)
      continue;
    // Threads asking for the same family wait here for one make_face. A null result is kept as
    // well, so a file that fails to open is not tried again.
    std::call_once(d.once, [&d] { d.face = make_face(d.file->data, d.file->size, 0, d.file->name); });
    return d.face;
  }
  return nullptr;
}

}

const std::vector<const Face *> &builtin_faces() {
  static const std::vector<const Face *> &faces = *[] {
    auto *list = new std::vector<const Face *>;
    for (size_t i = 0; i < EMBEDDED_FILE_COUNT; i++) {
      const Embedded_File &file = EMBEDDED_FILES[i];
      if (deferred(file)) {
        // Slots share the index of EMBEDDED_FILES. Those of the other files keep a null `file` and
        // are passed over by deferred_face.
        deferred_faces()[i].file = &file;
        continue;
      }
      // The four faces of the monospaced family come first; the others carry their family name.
      std::string family = i < 4 ? BUILTIN_FAMILY : file.name;
      // A file FreeType cannot open is left out, so positions in this list need not match
      // EMBEDDED_FILES.
      if (const Face *face = make_face(file.data, file.size, 0, family))
        list->push_back(face);
    }
    return list;
  }();
  return faces;
}

bool is_builtin_family(std::string_view family) {
  family = canonical_family(family);
  for (const Face *f : builtin_faces())
    if (f->family == family)
      return true;
  // This test can create the face: a drawing family counts as built in once its file has opened.
  return deferred_face(family) != nullptr;
}

// A built-in face of the wanted style wins at once; otherwise the family's regular face is
// remembered. With a regular face in hand fontconfig is not asked: bold from a family that has
// just a regular face gives null with `exact`, and the regular face without it.
const Face *find_face(std::string_view family, bool bold, bool italic, bool exact) {
  family = canonical_family(family);
  const Face *regular = nullptr;
  for (const Face *f : builtin_faces()) {
    if (f->family != family)
      continue;
    if (f->bold == bold && f->italic == italic)
      return f;
    if (!f->bold && !f->italic)
      regular = f;
  }
  if (!regular)
    if (const Face *f = deferred_face(family)) {
      if (f->bold == bold && f->italic == italic)
        return f;
      if (!f->bold && !f->italic)
        regular = f;
    }
  if (regular)
    return exact ? nullptr : regular;
  std::lock_guard lock(fc_lock);
  FcPattern *p = style_pattern(bold, italic);
  // A string_view need not end in a null byte, which fontconfig's C strings require.
  std::string name(family);
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.c_str()));
  bool matched_exactly = false;
  const Face *face = matched_face(p, family, bold, italic, &matched_exactly);
  FcPatternDestroy(p);
  return exact && !matched_exactly ? nullptr : face;
}

const Face *generic_face(const char *alias, bool bold, bool italic) {
  std::lock_guard lock(fc_lock);
  FcPattern *p = style_pattern(bold, italic);
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8 *>(alias));
  // Ignored, since a generic name is expected to resolve to a family with another name.
  bool exact = false;
  const Face *face = matched_face(p, alias, bold, italic, &exact);
  FcPatternDestroy(p);
  return face;
}

std::string matched_family(std::string_view list) {
  std::lock_guard lock(fc_lock);
  FcPattern *p = FcPatternCreate();
  size_t at = 0;
  // The last item ends at list.size(), which moves `at` one past it and stops the loop. In
  // "Helvetica, sans-serif" the comma is at 9 and the length 21, so the second item starts at 10
  // and `at` ends as 22. Items are added in order of preference.
  while (at <= list.size()) {
    size_t comma = std::min(list.find(',', at), list.size());
    std::string_view item = list.substr(at, comma - at);
    at = comma + 1;
    while (!item.empty() && (item.front() == ' ' || item.front() == '"' || item.front() == '\'')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '"' || item.back() == '\'')) item.remove_suffix(1);
    // fontconfig copies the string, so the temporary may die at the end of the statement.
    if (!item.empty())
      FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8 *>(std::string(item).c_str()));
  }
  FcConfigSubstitute(fc_config(), p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result;
  std::string family;
  if (FcPattern *match = FcFontMatch(fc_config(), p, &result)) {
    FcChar8 *name = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
      family = reinterpret_cast<const char *>(name);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(p);
  return family;
}

std::vector<std::string> installed_families() {
  std::lock_guard lock(fc_lock);
  std::vector<std::string> names;
  // An empty pattern matches every font, so the list holds one for each distinct family value.
  FcPattern *p = FcPatternCreate();
  FcObjectSet *os = FcObjectSetBuild(FC_FAMILY, nullptr);
  if (FcFontSet *set = FcFontList(fc_config(), p, os)) {
    for (int i = 0; i < set->nfont; i++) {
      FcChar8 *name = nullptr;
      // The first family name of a face is its own; the others are localised or style-named aliases.
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch)
        names.emplace_back(reinterpret_cast<const char *>(name));
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(os);
  FcPatternDestroy(p);
  // Sorting puts equal names side by side, as std::unique drops adjacent repeats alone.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

bool fontconfig_says_mono(std::string_view family) {
  std::lock_guard lock(fc_lock);
  std::string name(family);
  // Nothing is substituted here: the list holds real matches, so an unknown family gives an empty
  // set and false.
  FcPattern *p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.c_str()));
  FcPatternAddInteger(p, FC_SPACING, FC_MONO);
  FcObjectSet *os = FcObjectSetBuild(FC_FAMILY, nullptr);
  bool mono = false;
  if (FcFontSet *set = FcFontList(fc_config(), p, os)) {
    mono = set->nfont > 0;
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(os);
  FcPatternDestroy(p);
  return mono;
}

const Face *fallback_face(std::u32string_view chars) {
  if (chars.empty())
    return nullptr;
  auto &lock = tables.fallback_lock;
  auto &answers = tables.answers;
  auto &chosen = tables.chosen;
  const std::u32string key(chars);
  std::vector<const Face *> earlier;
  {
    std::lock_guard guard(lock);
    if (auto it = answers.find(key); it != answers.end())
      return it->second;
    // A copy, because other threads may extend `chosen` once the lock is released.
    earlier = chosen;
  }
  // A script's characters mostly come from the face that answered for its first one: asking
  // its character map is far cheaper than sorting every installed font again.
  // Pictographs from the emoji planes are drawn in colour when a colour font has them.
  const char32_t first = chars.front();
  // The first code point decides for the whole list. The lower bound leaves out older symbols such
  // as U+2764, which is pictographic but may come from a plain font.
  const bool colour = first >= 0x1F000 && editor::ucd::props(first).extended_pictographic();
  const Face *face = nullptr;
  for (const Face *f : earlier)
    if ((f->colour || !colour) && has_glyphs(f, chars)) {
      face = f;
      break;
    }
  if (!face) {
    std::lock_guard guard(fc_lock);
    FcPattern *p = FcPatternCreate();
    FcCharSet *set = FcCharSetCreate();
    for (char32_t c : chars) FcCharSetAddChar(set, c);
    FcPatternAddCharSet(p, FC_CHARSET, set);
    FcConfigSubstitute(fc_config(), p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult result;
    std::string path;
    int index = 0;
    if (FcFontSet *sorted = FcFontSort(fc_config(), p, FcTrue, nullptr, &result)) {
      // Pass 0 accepts colour fonts alone and pass 1 any font. For U+1F600 both may run; for a
      // letter the loop starts at pass 1.
      for (int pass = colour ? 0 : 1; pass < 2 && path.empty(); pass++)
        for (int i = 0; i < sorted->nfont && path.empty(); i++) {
          FcCharSet *has = nullptr;
          FcChar8 *file = nullptr;
          FcBool is_colour = FcFalse;
          if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch ||
              !FcCharSetIsSubset(set, has))
            continue;
          if (pass == 0 && (FcPatternGetBool(sorted->fonts[i], FC_COLOR, 0, &is_colour) != FcResultMatch || !is_colour))
            continue;
          if (FcPatternGetString(sorted->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
            continue;
          FcPatternGetInteger(sorted->fonts[i], FC_INDEX, 0, &index);
          path = reinterpret_cast<const char *>(file);
        }
      FcFontSetDestroy(sorted);
    }
    FcCharSetDestroy(set);
    FcPatternDestroy(p);
    if (!path.empty()) {
      // face_of_file takes faces_lock only: no other lock is taken inside fc_lock.
      face = face_of_file(path, index);
    }
  }
  // fontconfig's character set may disagree with the character map FreeType reads, and the file
  // may fail to open, so the glyphs are checked before the answer is stored.
  if (face && !has_glyphs(face, chars))
    face = nullptr;
  std::lock_guard guard(lock);
  // Null is cached too, which spares another sort of the fonts for characters that none of them
  // has.
  answers[key] = face;
  if (face && std::find(chosen.begin(), chosen.end(), face) == chosen.end())
    chosen.push_back(face);
  return face;
}

// A null face, or one this thread cannot open, gives 0, the same as a missing character.
uint32_t glyph_index(const Face *face, char32_t c) {
  FT_Face f = face ? thread_face(face) : nullptr;
  return f ? FT_Get_Char_Index(f, c) : 0;
}

// True for an empty list, even with a null face.
bool has_glyphs(const Face *face, std::u32string_view chars) {
  for (char32_t c : chars)
    if (!glyph_index(face, c))
      return false;
  return true;
}

namespace {

// Loads a glyph unscaled (scalable faces) or at the nearest strike (bitmap faces); `k` is the
// factor from the loaded metrics (font units or strike pixels, in 26.6 for strikes) to points at
// `size`.
FT_Face load_metrics(const Face *face, uint32_t glyph, float size, double *k) {
  FT_Face f = thread_face(face);
  if (!f)
    return nullptr;
  // Unscaled metrics are in font units: at size 10 in a 1000-unit font k is 0.01, so an advance of
  // 600 is 6 points. Strike metrics are 64ths of a pixel: at size 12 on a 109-pixel strike, an
  // advance of 136 pixels (8704) is about 14.97 points.
  if (FT_IS_SCALABLE(f)) {
    if (FT_Load_Glyph(f, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0)
      return nullptr;
    *k = size / double(f->units_per_EM);
  } else {
    if (f->num_fixed_sizes <= 0 || FT_Select_Size(f, best_strike(f, size)) != 0)
      return nullptr;
    if (FT_Load_Glyph(f, glyph, FT_LOAD_COLOR) != 0)
      return nullptr;
    *k = size / (f->size->metrics.y_ppem * 64.0);
  }
  return f;
}

}

double glyph_advance(const Face *face, uint32_t glyph, float size) {
  double k = 0;
  FT_Face f = load_metrics(face, glyph, size, &k);
  return f ? f->glyph->advance.x * k : 0;
}

Ink glyph_ink(const Face *face, uint32_t glyph, float size) {
  double k = 0;
  FT_Face f = load_metrics(face, glyph, size, &k);
  if (!f)
    return {};
  const FT_Glyph_Metrics &m = f->glyph->metrics;
  if (m.width <= 0 || m.height <= 0)
    return {};
  Ink ink;
  ink.x = m.horiBearingX * k;
  ink.w = m.width * k;
  ink.h = m.height * k;
  // The bearing reaches up to the top of the ink, so taking off the height gives its bottom edge.
  // A top at 7 and a height of 9 give y = -2, below the baseline.
  ink.y = m.horiBearingY * k - ink.h;
  return ink;
}

void draw_glyph(const Face *face, uint32_t glyph, float size, double ppp, double scale_x, double px, double py,
                bool rgba, unsigned char *image, int width, int height) {
  FT_Face f = thread_face(face);
  if (!f)
    return;
  // Whole pixels place the bitmap and the fractions shift the outline before rendering: px = 10.25
  // gives column 10 and a shift of 16/64.
  const double ix = std::floor(px), iy = std::floor(py);
  const double pixels = size * ppp;
  if (FT_IS_SCALABLE(f)) {
    // At 72 dpi a point is a pixel, so 24 pixels are passed as 1536 in 26.6 units.
    if (FT_Set_Char_Size(f, 0, FT_F26Dot6(std::lround(pixels * 64)), 72, 72) != 0)
      return;
    FT_Matrix m{FT_Fixed(std::lround(scale_x * 65536)), 0, 0, 0x10000};
    // The vertical shift is negated because FreeType's y runs up and the image's rows run down.
    FT_Vector delta{FT_Pos(std::lround((px - ix) * 64)), FT_Pos(-std::lround((py - iy) * 64))};
    FT_Set_Transform(f, &m, &delta);
    // Embedded bitmaps are refused, as the transform acts on outlines and would not move or
    // stretch them.
    FT_Int32 flags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
    if (face->colour)
      flags = FT_LOAD_COLOR;
    const bool loaded = FT_Load_Glyph(f, glyph, flags) == 0 && FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) == 0;
    // The transform stays on this thread's face until replaced, so it is cleared before the
    // failure check; otherwise later loads could inherit the shift and the stretch.
    FT_Set_Transform(f, nullptr, nullptr);
    if (!loaded)
      return;
    blit(f->glyph->bitmap, int(ix) + f->glyph->bitmap_left, int(iy) - f->glyph->bitmap_top, 1, 1, rgba, image, width,
         height);
    return;
  }
  if (f->num_fixed_sizes <= 0 || FT_Select_Size(f, best_strike(f, pixels)) != 0)
    return;
  if (FT_Load_Glyph(f, glyph, FT_LOAD_COLOR) != 0)
    return;
  if (f->glyph->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) != 0)
    return;
  // The strike is resampled to the wanted size: 48 pixels from a 109-pixel strike gives about
  // 0.44, so a bitmap 136 wide covers 60 columns at scale_x 1. Its corner is rounded to a whole
  // pixel.
  const double k = pixels / (f->size->metrics.y_ppem);
  blit(f->glyph->bitmap, int(std::lround(px + f->glyph->bitmap_left * k * scale_x)),
       int(std::lround(py - f->glyph->bitmap_top * k)), k * scale_x, k, rgba, image, width, height);
}

hb_face_t *hb_face_of(const Face *face) {
  // Covers the test as well as the creation, so two threads cannot both build the face.
  std::lock_guard guard(tables.hb_lock);
  if (!face->hb) {
    // Read-only mode makes the blob refer to the bytes without copying them, which relies on their
    // lasting as long as the Face.
    hb_blob_t *blob = hb_blob_create(reinterpret_cast<const char *>(face->data), unsigned(face->size),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    face->hb = hb_face_create(blob, unsigned(face->index));
    hb_face_make_immutable(face->hb);
    // Gives up this function's own reference; the HarfBuzz face holds another and keeps the blob
    // alive.
    hb_blob_destroy(blob);
  }
  return face->hb;
}

}
