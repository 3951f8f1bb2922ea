/*
 * Draws glyphs to bitmaps and keeps them in a cache keyed by source, size, density and code point.
 * prepare_text goes ahead of drawing: it loads what the frame's budget allows, puts spaces for the
 * rest and queues what is not yet drawn for the worker threads. load_glyph serves the atlas from
 * the cache and draws a missing glyph on the spot. The threads and the main thread meet in Shared,
 * whose cache, queue and symbols map each have their own lock. The budget renews when
 * reset_frame_stats is called.
 */
#include "fonts/glyphs.h"

#include "base/utf8.h"
#include "editor/unicode.h"
#include "fonts/faces.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace fonts {

namespace {

// Multiplying carries differences only towards the high bits, so the last step folds those back
// into the low ones.
struct Key_Hash {
  size_t operator()(const Glyph_Key &k) const {
    uint64_t h = k.source;
    h = h * 0x9E3779B97F4A7C15ull ^ std::hash<float>()(k.size);
    h = h * 0x9E3779B97F4A7C15ull ^ std::hash<float>()(k.density);
    h = h * 0x9E3779B97F4A7C15ull ^ k.codepoint;
    return size_t(h ^ (h >> 29));
  }
};

// The threads are never stopped, so what they share is never destroyed either (a condition
// destroyed at exit while they wait on it would never return).
struct Shared {
  std::mutex cache_lock;
  std::unordered_map<Glyph_Key, Glyph_Bitmap, Key_Hash> cache;
  std::mutex queue_lock;
  std::condition_variable queue_wait;
  std::deque<Glyph_Key> queue;
  // Keys stay here after they are drawn, so the threads get each key at most once in the process.
  std::unordered_set<Glyph_Key, Key_Hash> ever_queued;
  // Counts keys taken off the queue and dealt with, including those skipped because the cache
  // already had them.
  std::atomic<int64_t> done_count{0};
  std::mutex symbols_lock;
  std::unordered_map<float, const Face *> symbols;  // per point size; null when there is none
};
Shared &shared = *new Shared;
auto &cache_lock = shared.cache_lock;
auto &cache = shared.cache;
auto &queue_lock = shared.queue_lock;
auto &queue_wait = shared.queue_wait;
auto &queue = shared.queue;
auto &ever_queued = shared.ever_queued;
auto &done_count = shared.done_count;
auto &symbols_lock = shared.symbols_lock;
auto &symbols = shared.symbols;

// Has no lock, so the rasteriser threads must stay away from it: they call rasterize directly, not
// rasterize_now.
Frame_Stats stats;

// The raw monotonic clock (not slewed), as the budgets are measured.
int64_t now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// find_face can answer with a face of another family, so the name is compared before the face is
// accepted. The answer, null included, is kept for that size.
const Face *symbols_font(float size) {
  std::lock_guard lock(symbols_lock);
  auto [it, added] = symbols.try_emplace(size, nullptr);
  if (added) {
    const Face *f = find_face(SYMBOLS_FAMILY, false, false, false);
    it->second = f && f->family == SYMBOLS_FAMILY ? f : nullptr;
  }
  return it->second;
}

void worker() {
  for (;;) {
    Glyph_Key key;
    {
      // The lock covers only the taking of the key; held during rasterising, it would block the
      // main thread in enqueue.
      std::unique_lock lock(queue_lock);
      queue_wait.wait(lock, [] { return !queue.empty(); });
      key = queue.front();
      queue.pop_front();
    }
    const Font_Source *source = source_by_id(key.source);
    // The main thread may have drawn the key while it waited in the queue. If both draw it at
    // once, the later store replaces the earlier.
    if (source && !cache_has(key))
      cache_store(key, rasterize(*source, key.codepoint, key.size, key.density));
    // Counted after the store, so that once keys_done equals keys_queued no bitmap is still on its
    // way.
    done_count++;
    if (on_glyphs_ready)
      on_glyphs_ready();
  }
}

// Rasterises on the main thread, counted against the frame's budget.
Glyph_Bitmap rasterize_now(const Font_Source &source, char32_t c, float size, float density) {
  const int64_t t0 = now_ns();
  Glyph_Bitmap b = rasterize(source, c, size, density);
  stats.raster_ns += now_ns() - t0;
  stats.rasterized++;
  return b;
}

// The caller holds queue_lock and wakes the threads afterwards.
bool enqueue_locked(const Glyph_Key &key) {
  if (!ever_queued.insert(key).second)
    return false;
  queue.push_back(key);
  return true;
}

}

void start_rasterisers() {
  for (int i = 0; i < 2; i++) std::thread(worker).detach();
}

bool cache_has(const Glyph_Key &key) {
  std::lock_guard lock(cache_lock);
  return cache.count(key) != 0;
}

void cache_store(const Glyph_Key &key, Glyph_Bitmap bitmap) {
  std::lock_guard lock(cache_lock);
  cache[key] = std::move(bitmap);
}

bool cache_get(const Glyph_Key &key, Glyph_Bitmap *out) {
  // Copied under the lock: a later store for the key cannot free pixels still being read.
  std::lock_guard lock(cache_lock);
  auto it = cache.find(key);
  if (it == cache.end())
    return false;
  *out = it->second;
  return true;
}

bool enqueue(const Glyph_Key &key) {
  bool added;
  {
    std::lock_guard lock(queue_lock);
    added = enqueue_locked(key);
  }
  if (added)
    queue_wait.notify_one();
  return added;
}

int64_t keys_queued() {
  std::lock_guard lock(queue_lock);
  return int64_t(ever_queued.size());
}

int64_t keys_done() { return done_count.load(); }

Frame_Stats &frame_stats() { return stats; }
void reset_frame_stats() { stats = {}; }

// Looks for the glyph in the source's own face, then in the symbols font, then in a fallback face.
// Runs on the main thread and on the rasteriser threads.
Glyph_Bitmap rasterize(const Font_Source &source, char32_t c, float size, float density) {
  const Face *face = sized_font(source, size)->face;
  uint32_t glyph = glyph_index(face, c);
  if (!glyph) {
    const Face *sym = symbols_font(size);
    if (sym && (glyph = glyph_index(sym, c))) {
      face = sym;
    } else {
      // Surrogates and values past the last code point are looked up as the replacement character:
      // 0xD801 and 0x110000 are swapped, 0xE000 is kept.
      const char32_t asked = c >= 0xD800 && (c <= 0xDFFF || c > 0x10FFFF) ? base::REPLACEMENT_CHARACTER : c;
      face = fallback_face(asked);
      glyph = face ? glyph_index(face, asked) : 0;
    }
  }
  const float cell = cell_width(source, size, density);
  Glyph_Bitmap out;
  if (!glyph) {
    out.advance = cell;
    return out;
  }
  const double w = glyph_advance(face, glyph, size);
  const Ink ink = glyph_ink(face, glyph, size);
  double offset = 0;
  out.advance = float(std::round(w * density) / density);
  // A monospaced source keeps its grid whatever face supplies the glyph. An advance within 0.01 of
  // the source's own means one cell; otherwise the Unicode width decides. With a cell of 8 points,
  // a wide glyph 15 points across takes two cells, advances 16 and is shifted by 0.5 to sit in the
  // middle.
  if (source.monospaced) {
    int n = 1;
    if (std::fabs(w - size * source.unit_advance) > 0.01)
      n = editor::ucd::props(c).wide() ? 2 : 1;
    out.advance = cell * n;
    offset = (cell * n - w) / 2;
  }
  Glyph_Run run{face, size, {glyph}, {0.0}, {0.0}};
  const double rect[4] = {ink.x, ink.y, ink.w, ink.h};
  const float inf = std::numeric_limits<float>::infinity();
  draw_runs(out, {run}, face->colour, rect, offset, 1, density, -inf, inf);
  return out;
}

void draw_runs(Glyph_Bitmap &out, const std::vector<Glyph_Run> &runs, bool colour, const double ink[4], double o,
               double s, double m, float low, float high) {
  const double x = ink[0], y = ink[1], w = ink[2], h = ink[3];
  out.width = out.height = 0;
  out.pixels.clear();
  out.colour = colour;
  if (w * s <= 0 || h <= 0)
    return;
  // The ink is rounded outwards to device pixels with one more on each side, then cut to the clip
  // range. Ink from 0.3 to 5.3 points at density 2, unscaled and unshifted, runs from pixel -1 to
  // 12, so 13 wide.
  const double left = std::max(std::floor((o + x * s) * m) - 1, std::floor(low * m));
  const double right = std::min(std::ceil((o + x * s + w * s) * m) + 1, std::ceil(high * m));
  if (right <= left)
    return;
  const double bottom = std::floor(y * m) - 1, top = std::ceil((y + h) * m) + 1;
  out.width = int(right - left);
  out.height = int(top - bottom);
  out.pixels.assign(size_t(out.width) * out.height * (colour ? 4 : 1), 0);
  // Line coordinates go up and bitmap rows go down, so the pen is measured from the top edge: with
  // top at 17, a glyph on the baseline has its pen 17 rows down. The scale s stretches x only.
  for (const Glyph_Run &run : runs)
    for (size_t i = 0; i < run.glyphs.size(); i++)
      draw_glyph(run.face, run.glyphs[i], run.size, m, s, (o + run.x[i] * s) * m - left, top - run.y[i] * m, colour,
                 out.pixels.data(), out.width, out.height);
  // Divides the alpha back out of the colour: 64 at alpha 128 becomes 128. Alpha 0 would divide by
  // zero and 255 changes nothing, so both are skipped.
  if (colour) {
    for (size_t i = 0; i < out.pixels.size(); i += 4) {
      const unsigned a = out.pixels[i + 3];
      if (a == 0 || a == 255)
        continue;
      for (int k = 0; k < 3; k++) out.pixels[i + k] = uint8_t(std::min(255u, (out.pixels[i + k] * 255u + a / 2) / a));
    }
  } else {
    // The same darkening as ink drawn black on white and read back through its green channel.
    for (unsigned char &p : out.pixels) {
      // Coverage 128 gives g = 127 and comes out as 192, while 0 and 255 stay as they are.
      const unsigned g = 255 - p;
      p = uint8_t(255 - (g * g + 127) / 255);
    }
  }
  out.x0 = float(left / m);
  out.y0 = float(top / m);
}

// With out_advance set, it reports just the advance and leaves out and the atlas untouched;
// otherwise it packs the bitmap and fills in the glyph. A cache miss is drawn here whatever the
// frame has already spent, though its time is counted.
bool load_glyph(ImFontAtlas *atlas, ImFontConfig *src, ImFontBaked *baked, void *, ImWchar codepoint, ImFontGlyph *out,
                float *out_advance) {
  auto *source = static_cast<const Font_Source *>(src->FontLoaderData);
  if (!source)
    return false;
  const float density = src->RasterizerDensity * baked->RasterizerDensity;
  const Glyph_Key key{source->id, baked->Size, density, char32_t(codepoint)};
  Glyph_Bitmap b;
  if (!cache_get(key, &b)) {
    b = rasterize_now(*source, key.codepoint, key.size, density);
    cache_store(key, b);
  }
  if (out_advance) {
    *out_advance = b.advance;
    return true;
  }
  out->Codepoint = codepoint;
  out->AdvanceX = b.advance;
  if (b.width > 0 && b.height > 0) {
    ImFontAtlasRectId id = ImFontAtlasPackAddRect(atlas, b.width, b.height);
    if (id == ImFontAtlasRectId_Invalid)
      return false;
    ImTextureRect *r = ImFontAtlasPackGetRect(atlas, id);
    out->X0 = b.x0;
    // The glyph box is measured down from the top of the line, y0 up from the baseline: ascent 12
    // and y0 9 give 3.
    out->Y0 = std::round(baked->Ascent) - b.y0;
    out->X1 = out->X0 + b.width / density;
    out->Y1 = out->Y0 + b.height / density;
    out->Visible = true;
    out->Colored = b.colour;
    out->PackId = id;
    ImFontAtlasBakedSetFontGlyphBitmap(atlas, baked, src, out, r, b.pixels.data(),
                                       b.colour ? ImTextureFormat_RGBA32 : ImTextureFormat_Alpha8,
                                       b.colour ? b.width * 4 : b.width);
  }
  return true;
}

// Returns text itself when every glyph is loaded, otherwise a view of out, which must have room
// for every character encoded anew and must outlive the result.
std::string_view prepare_text(ImFont *font, ImFontBaked *baked, std::string_view text, char *out) {
  bool all = true;
  for (size_t at = 0; at < text.size() && all;) {
    base::Utf8_Char ch = base::decode_utf8(text, at);
    all = baked->IsGlyphLoaded(ImWchar(ch.c));
    at += ch.len;
  }
  if (all)
    return text;
  const Font_Source *source = source_of(font);
  char *p = out;
  for (size_t at = 0; at < text.size();) {
    base::Utf8_Char ch = base::decode_utf8(text, at);
    at += ch.len;
    char32_t c = ch.c;
    if (source && !baked->IsGlyphLoaded(ImWchar(c))) {
      const Glyph_Key key{source->id, baked->Size, baked->RasterizerDensity, c};
      bool deferred = false;
      if (!cache_has(key)) {
        // One millisecond of drawing, tested before each glyph, so the last one may overrun it.
        // Past that, glyphs already cached can still be let in.
        if (stats.raster_ns >= 1000000) {
          enqueue(key);
          deferred = true;
        } else {
          cache_store(key, rasterize_now(*source, c, key.size, key.density));
        }
      }
      // At most 512 glyphs are let in between resets. One held back here is already cached, so a
      // later frame only has to load it.
      if (!deferred && stats.let_in > 511)
        deferred = true;
      if (deferred) {
        stats.deferred++;
        c = U' ';
      } else {
        // Loaded here rather than when the text is drawn: the GUI library asks for no glyph of
        // text it clips, and a glyph counted but never loaded would take the budget every frame.
        baked->FindGlyph(ImWchar(c));
        stats.let_in++;
      }
    }
    p = base::encode_utf8(p, c);
  }
  return {out, size_t(p - out)};
}

// Queues 339 code points for the font and each distinct face of its family. The bitmaps are found
// later only if size and density equal those of the baked font, since both are in the key.
void prewarm(ImFont *font, float size, float density) {
  static const char32_t RANGES[][2] = {{0x20, 0x7E}, {0xA0, 0xFF}, {0x2500, 0x257F}, {0xE0A0, 0xE0B3}};
  ImFont *faces[4];
  const int n = faces_of(font, faces);
  {
    // Held over the whole loop, which is why enqueue, which takes the same lock, cannot be called
    // inside it.
    std::lock_guard lock(queue_lock);
    for (int i = 0; i < n; i++) {
      const Font_Source *source = source_of(faces[i]);
      if (!source)
        continue;
      for (auto &range : RANGES)
        for (char32_t c = range[0]; c <= range[1]; c++) enqueue_locked({source->id, size, density, c});
    }
    queue_wait.notify_all();
  }
}

}
