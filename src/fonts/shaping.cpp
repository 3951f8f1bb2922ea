/*
 * Shapes a line of text with HarfBuzz and draws it as one bitmap per style layer. text_runs cuts
 * the line, Shaper turns each run into glyphs with one pen running through them all, and the
 * result is fitted to a width in cells or centred in it. Fits are kept in a small map under one
 * mutex, which fitted_line holds from lookup to insertion, shaping included. shape_bitmaps then
 * sorts the glyphs into layers and passes each layer's runs, ink box and clip range to draw_runs.
 */
#include "fonts/shaping.h"

#include "fonts/faces.h"
#include "fonts/runs.h"

#include <hb.h>
#include <xxhash.h>

#include <cmath>
#include <map>
#include <mutex>

namespace fonts {

namespace {

// One shaping pass over a line: HarfBuzz fonts made once per face, one buffer for every run.
struct Shaper {
  float size;
  hb_buffer_t *buf = hb_buffer_create();
  std::vector<std::pair<const Face *, hb_font_t *>> fonts;

  explicit Shaper(float size) : size(size) {}
  // The destructor releases the buffer and the fonts, so a copy would release them a second time.
  Shaper(const Shaper &) = delete;
  Shaper &operator=(const Shaper &) = delete;
  ~Shaper() {
    for (auto &[face, font] : fonts) hb_font_destroy(font);
    hb_buffer_destroy(buf);
  }

  hb_font_t *font_of(const Face *face) {
    for (auto &[f, font] : fonts)
      if (f == face)
        return font;
    hb_face_t *hbf = hb_face_of(face);
    hb_font_t *font = hb_font_create(hbf);
    const unsigned upem = hb_face_get_upem(hbf);
    // With the scale equal to the units per em, HarfBuzz reports positions in font units, which
    // shape() turns into points.
    hb_font_set_scale(font, int(upem), int(upem));
    fonts.push_back({face, font});
    return font;
  }

  // Shapes one run (the whole text is given as context); appends its glyphs in visual order with
  // x from `pen`.
  void shape(std::string_view text, const Text_Run &run, std::vector<Shaped_Glyph> &out, double &pen) {
    hb_font_t *font = font_of(run.face);
    hb_buffer_clear_contents(buf);
    // The offsets select the run inside the whole text, so clusters count bytes from the start of
    // the text, not of the run. justify and the layer ranges depend on that.
    hb_buffer_add_utf8(buf, text.data(), int(text.size()), unsigned(run.start), int(run.end - run.start));
    hb_buffer_set_direction(buf, run.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    // For these three the script stays unset and the guess below derives it from the characters.
    // The direction is already set, so the guess leaves it alone.
    if (run.script != HB_SCRIPT_COMMON && run.script != HB_SCRIPT_INHERITED && run.script != HB_SCRIPT_UNKNOWN)
      hb_buffer_set_script(buf, run.script);
    hb_buffer_guess_segment_properties(buf);
    hb_shape(font, buf, nullptr, 0);
    unsigned n = 0;
    hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buf, &n);
    hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buf, &n);
    // Font units to points: at size 12 with 1000 units per em, an advance of 500 becomes 6 points.
    const double k = double(size) / hb_face_get_upem(hb_face_of(run.face));
    for (unsigned i = 0; i < n; i++) {
      const double advance = pos[i].x_advance * k;
      // HarfBuzz returns a right-to-left run leftmost glyph first, so the pen advances the same
      // way in both directions.
      out.push_back({run.face, info[i].codepoint, info[i].cluster, pen + pos[i].x_offset * k, pos[i].y_offset * k,
                     advance, run.rtl});
      pen += advance;
    }
  }
};

// The text takes part through its length and hash, so the map keeps no copy of it. The defaulted
// comparison gives std::map its order.
struct Fit_Key {
  uint32_t source;
  float size, density;
  int64_t cells, len;
  uint64_t hash;
  auto operator<=>(const Fit_Key &) const = default;
};

struct Fit_Entry {
  Fitted fit;
  int64_t last_use;
};

// Never destroyed: the shaping worker may use it while the process exits.
struct Fits {
  std::mutex lock;
  std::map<Fit_Key, Fit_Entry> map;
  int64_t tick = 0, shaped = 0;
};
Fits &fits = *new Fits;
std::mutex &fitted_lock = fits.lock;
std::map<Fit_Key, Fit_Entry> &fitted = fits.map;
int64_t &fit_tick = fits.tick, &fit_shaped = fits.shaped;
constexpr size_t FIT_CAPACITY = 32;

// Spreads `extra` points over the spaces of the line; false when it has none.
bool justify(Line &line, std::string_view text, double extra) {
  int spaces = 0;
  for (const Shaped_Glyph &g : line.glyphs) spaces += g.cluster < text.size() && text[g.cluster] == ' ';
  if (!spaces)
    return false;
  // A space keeps its start and widens, and the glyphs to its right move. With 6 points over 3
  // spaces, glyphs shift by 2 after the first, 4 after the second and 6 after the third.
  const double each = extra / spaces;
  double shift = 0;
  for (Shaped_Glyph &g : line.glyphs) {
    g.x += shift;
    if (g.cluster < text.size() && text[g.cluster] == ' ') {
      g.advance += each;
      shift += each;
    }
  }
  line.width += extra;
  return true;
}

// Ranges are half-open: [2, 5) holds byte 4 but not byte 5.
bool in_ranges(const std::vector<std::pair<int64_t, int64_t>> &ranges, int64_t at) {
  for (auto [lo, hi] : ranges)
    if (at >= lo && at < hi)
      return true;
  return false;
}

}

std::shared_ptr<const Line> shape_line(const Face *face, float size, std::string_view text, bool rtl) {
  auto line = std::make_shared<Line>();
  // An empty line of width 0, not a null pointer, so callers read the width without a check.
  if (!face || text.empty())
    return line;
  Shaper shaper(size);
  double pen = 0;
  for (const Text_Run &run : text_runs(face, text, rtl)) shaper.shape(text, run, line->glyphs, pen);
  line->width = pen;
  return line;
}

Fitted fitted_line(const Font_Source &source, std::string_view text, int64_t cells, float size, float density) {
  const Fit_Key key{
      source.id, size, density, cells, int64_t(text.size()), text.empty() ? 0 : XXH3_64bits(text.data(), text.size())};
  std::lock_guard lock(fitted_lock);
  const int64_t tick = ++fit_tick;
  if (auto it = fitted.find(key); it != fitted.end()) {
    it->second.last_use = tick;
    return it->second.fit;
  }
  fit_shaped++;
  const double target = cells * double(cell_width(source, size, density));
  // Nobody else holds this line yet, so justify may still change it. Once stored it is shared and
  // must stay as it is.
  auto line = std::const_pointer_cast<Line>(shape_line(sized_font(source, size)->face, size, text, true));
  const double w = line->width;
  Fitted fit;
  if (target > w && justify(*line, text, target - w)) {
    fit.scale = 1;
    fit.slack = 0;
  } else {
    // A target of 80 for a width of 100 gives scale 0.8 and slack 0; a target of 100 for a width
    // of 80 without spaces gives scale 1 and slack 20. The test keeps a width of 0 out of the
    // division.
    fit.scale = w > 0 ? std::min(target / w, 1.0) : 1;
    fit.slack = target - w * fit.scale;
  }
  fit.line = std::move(line);
  if (fitted.size() >= FIT_CAPACITY) {
    // The map is ordered by key, so finding the least recent use takes a scan. Callers share
    // ownership of their line, so erasing an entry leaves theirs intact.
    auto oldest = fitted.begin();
    for (auto it = fitted.begin(); it != fitted.end(); ++it)
      if (it->second.last_use < oldest->second.last_use)
        oldest = it;
    fitted.erase(oldest);
  }
  fitted.emplace(key, Fit_Entry{fit, tick});
  return fit;
}

int64_t fitted_lines_shaped() {
  std::lock_guard lock(fitted_lock);
  return fit_shaped;
}

std::vector<Glyph_Bitmap> shape_bitmaps(ImFont *font, std::string_view text, int64_t cells, bool rtl,
                                        const std::vector<Bitmap_Layer> &layers, float s, float d, float low,
                                        float high) {
  std::vector<Glyph_Bitmap> out(layers.size());
  const Font_Source *source = source_of(font);
  if (!source)
    return out;
  const double t = cells * double(cell_width(*source, s, d));
  std::shared_ptr<const Line> line;
  // A point x of the line lands at o + scale * x, which the clip limits below solve for x. With
  // size 12, o 10, scale 0.5 and a clip range of 0 to 100, x runs from -68 to 228.
  double o = 0, scale = 1;
  if (rtl) {
    Fitted fit = fitted_line(*source, text, cells, s, d);
    line = fit.line;
    o = fit.slack;
    scale = fit.scale;
  } else {
    line = shape_line(sized_font(*source, s)->face, s, text, false);
    // Negative when the line is wider than its cells, so it sticks out equally on both sides.
    o = (t - line->width) / 2;
  }
  // Glyphs up to twice the size beyond the clip range may still reach into it.
  const double lo_x = (low - o - 2 * s) / scale, hi_x = (2 * s + high - o) / scale;
  for (size_t li = 0; li < layers.size(); li++) {
    const Bitmap_Layer &layer = layers[li];
    Glyph_Bitmap &b = out[li];
    // Set before any glyph is looked at, so a layer without ink still reports its full width.
    b.advance = float(t);
    std::vector<Glyph_Run> runs;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;
    for (const Shaped_Glyph &g : line->glyphs) {
      if (g.face->colour != layer.colour || g.x < lo_x || g.x > hi_x)
        continue;
      if (!layer.colour) {
        if (layer.has_include && !in_ranges(layer.include, g.cluster))
          continue;
        if (in_ranges(layer.exclude, g.cluster))
          continue;
      }
      // Only glyphs this layer keeps count here, so a skipped glyph does not split a run.
      if (runs.empty() || runs.back().face != g.face)
        runs.push_back({g.face, s, {}, {}, {}});
      runs.back().glyphs.push_back(g.glyph);
      runs.back().x.push_back(g.x);
      runs.back().y.push_back(g.y);
      Ink ink = glyph_ink(g.face, g.glyph, s);
      // A glyph without ink stays in its run but does not widen the box.
      if (ink.w <= 0 || ink.h <= 0)
        continue;
      const double gx0 = g.x + ink.x, gy0 = g.y + ink.y;
      if (!any) {
        x0 = gx0, y0 = gy0, x1 = gx0 + ink.w, y1 = gy0 + ink.h;
        any = true;
      } else {
        x0 = std::min(x0, gx0), y0 = std::min(y0, gy0);
        x1 = std::max(x1, gx0 + ink.w), y1 = std::max(y1, gy0 + ink.h);
      }
    }
    if (!any)
      continue;
    const double rect[4] = {x0, y0, x1 - x0, y1 - y0};
    draw_runs(b, runs, layer.colour, rect, o, scale, d, low, high);
  }
  return out;
}

}
