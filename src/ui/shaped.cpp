/*
 * Draws shaped lines as tinted textured quads from a cache keyed by Key and then by the text. On a
 * miss draw_shaped shapes on the calling thread while the frame's time budget lasts; after that it
 * queues a Job and draws nothing for it yet. The worker only turns jobs into bitmaps, and
 * shaped_begin_frame takes them back, makes their textures and evicts old entries. Textures, cache
 * and pages therefore stay on the main thread, and the jobs pass between the threads through two
 * locked queues.
 */
#include "ui/shaped.h"

#include "base/texture_epoch.h"
#include "fonts/shaping.h"

#include <GL/gl.h>
#include <imgui.h>
#include <xxhash.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace ui {

namespace {

constexpr int PAGE = 2048;
constexpr int64_t EVICT_NS = 2000000000;
constexpr int64_t BUDGET_NS = 2000000;

int64_t raw_now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

uint64_t gl_create(int w, int h, const unsigned char *rgba) {
  GLuint id = 0;
  glGenTextures(1, &id);
  if (!id)
    return 0;
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, id);
  // The default minifying filter needs mipmaps, which are not made here; without this line the
  // texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  base::textures_written();
  glBindTexture(GL_TEXTURE_2D, GLuint(bound));
  return id;
}

void gl_update(uint64_t tex, int x, int y, int w, int h, const unsigned char *rgba) {
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, GLuint(tex));
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  base::textures_written();
  glBindTexture(GL_TEXTURE_2D, GLuint(bound));
}

void gl_destroy(uint64_t tex) {
  GLuint id = GLuint(tex);
  glDeleteTextures(1, &id);
  base::textures_written();
}

struct Key {
  ImFont *font;
  float size, density;
  int64_t cells, tile;
  bool rtl;
  uint64_t styles, labels;
  bool operator==(const Key &) const = default;
};
struct Key_Hash {
  // The fields are copied into a record without padding: the key's own padding bytes are
  // indeterminate, and hashing them would miss the cache for equal keys.
  size_t operator()(const Key &k) const {
    struct {
      ImFont *font;
      float size, density;
      int64_t cells, tile;
      uint64_t rtl, styles, labels;
    } bytes{k.font, k.size, k.density, k.cells, k.tile, k.rtl, k.styles, k.labels};
    static_assert(sizeof bytes == sizeof(void *) + 2 * sizeof(float) + 5 * sizeof(int64_t));
    return size_t(XXH3_64bits(&bytes, sizeof bytes));
  }
};

// Images are packed left to right in rows: (x, y) is where the next one goes, `shelf` the height
// of the current row and `count` the number of live images.
struct Page {
  uint64_t texture = 0;
  int x = 0, y = 0, shelf = 0, count = 0;
};

// With `page` set the texture belongs to that page; without it the part owns its texture. A
// texture of 0 means there is nothing to draw. The page pointer stays valid because pages are held
// by unique_ptr and never removed.
struct Part {
  uint64_t texture = 0;
  Page *page = nullptr;
  float uv0[2] = {0, 0}, uv1[2] = {1, 1};
  float x0 = 0, y0 = 0, width = 0, height = 0;
  int64_t bytes = 0;  // of its own texture
};

struct Entry {
  std::vector<Part> parts;
  int64_t last_used = 0;
  bool pending = false;
};

struct Job {
  Key key;
  std::string text;
  int64_t cells;
  bool rtl;
  std::vector<fonts::Bitmap_Layer> layers;
  float low, high;
  ImFont *font;  // the style's font it is shaped in (the key holds the view's regular font)
  std::vector<fonts::Glyph_Bitmap> result;
};

// Main thread: the cache and the pages. The lock guards the queues and the worker's start.
struct State {
  std::unordered_map<Key, std::unordered_map<std::string, Entry>, Key_Hash> cache;
  std::vector<std::unique_ptr<Page>> pages;
  int64_t frame_ns = 0;
  Shaped_Textures textures{gl_create, gl_update, gl_destroy};
  Shaped_Stats stats;
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::unique_ptr<Job>> requests, done;
  bool worker_started = false, worker_failed = false;
};
// Never destroyed: the worker may sleep on its condition while the process exits.
State &state = *new State;

void shape(Job &job) {
  job.result = fonts::shape_bitmaps(job.font, job.text, job.cells, job.rtl, job.layers, job.key.size, job.key.density,
                                    job.low, job.high);
}

void worker() {
  for (;;) {
    std::unique_ptr<Job> job;
    {
      std::unique_lock lock(state.lock);
      state.wake.wait(lock, [] { return !state.requests.empty(); });
      job = std::move(state.requests.front());
      state.requests.pop_front();
    }
    // Runs without the lock, so the main thread can queue and collect meanwhile. The job belongs
    // to this thread alone until it is put in `done`.
    shape(*job);
    {
      std::lock_guard lock(state.lock);
      state.done.push_back(std::move(job));
    }
    if (fonts::on_glyphs_ready)
      fonts::on_glyphs_ready();
  }
}

// Places an image in the first page with room, making a page when none has it.
bool place(Part &part, int w, int h, const std::vector<unsigned char> &rgba) {
  for (int pass = 0; pass < 2; pass++) {
    if (pass == 1) {
      auto page = std::make_unique<Page>();
      std::vector<unsigned char> zero(size_t(PAGE) * PAGE * 4, 0);
      page->texture = state.textures.create(PAGE, PAGE, zero.data());
      if (!page->texture)
        return false;
      state.pages.push_back(std::move(page));
      state.stats.pages++;
      state.stats.texture_bytes += int64_t(PAGE) * PAGE * 4;
    }
    for (auto &pp : state.pages) {
      Page &p = *pp;
      // These are copies, so a page without room keeps its cursor. With the cursor at (1800, 0)
      // and a shelf of 40, a 300 × 30 image does not fit the row (1800 + 301 > 2048) and goes to
      // (0, 40), leaving the cursor at (301, 40) and the shelf at 31. The extra 1 keeps a texel
      // between neighbours, as the textures are filtered linearly.
      int x = p.x, y = p.y, shelf = p.shelf;
      if (x + w + 1 > PAGE)
        y += shelf, x = 0, shelf = 0;
      if (y + h + 1 > PAGE)
        continue;
      state.textures.update(p.texture, x, y, w, h, rgba.data());
      part.page = &p;
      part.texture = p.texture;
      part.uv0[0] = float(x) / PAGE, part.uv0[1] = float(y) / PAGE;
      part.uv1[0] = float(x + w) / PAGE, part.uv1[1] = float(y + h) / PAGE;
      p.x = x + w + 1;
      p.y = y;
      p.shelf = std::max(shelf, h + 1);
      p.count++;
      return true;
    }
  }
  return false;
}

// Keeps one part per bitmap in the same order, even when a bitmap is empty or gets no texture,
// because draw_shaped pairs part i with tint i.
std::vector<Part> make_parts(float density, std::vector<fonts::Glyph_Bitmap> &bitmaps) {
  std::vector<Part> parts(bitmaps.size());
  for (size_t i = 0; i < bitmaps.size(); i++) {
    fonts::Glyph_Bitmap &b = bitmaps[i];
    Part &part = parts[i];
    part.x0 = b.x0;
    part.y0 = b.y0;
    part.width = b.width / density;
    part.height = b.height / density;
    if (b.width <= 0 || b.height <= 0)
      continue;
    std::vector<unsigned char> rgba;
    if (b.colour) {
      rgba = std::move(b.pixels);
    } else {
      rgba.resize(size_t(b.width) * b.height * 4);
      // Coverage becomes the alpha of white texels, so the tint given at drawing sets the colour.
      for (size_t k = 0; k < b.pixels.size(); k++) {
        rgba[k * 4] = rgba[k * 4 + 1] = rgba[k * 4 + 2] = 255;
        rgba[k * 4 + 3] = b.pixels[k];
      }
    }
    if (rgba.size() != size_t(b.width) * b.height * 4)
      continue;
    // An image of up to 511 a side takes at most 512 texels with its gap, so whatever is sent to
    // `place` fits a fresh page.
    if (b.width > 511 || b.height > 511) {
      part.texture = state.textures.create(b.width, b.height, rgba.data());
      if (part.texture) {
        part.bytes = int64_t(b.width) * b.height * 4;
        state.stats.own_textures++;
        state.stats.texture_bytes += part.bytes;
      }
    } else if (!place(part, b.width, b.height, rgba)) {
      part.texture = 0;
    }
    b.pixels.clear();
    b.pixels.shrink_to_fit();
  }
  return parts;
}

void release(Part &part) {
  if (part.page) {
    // Space is not reclaimed image by image: when the last image goes, the cursor returns to the
    // top and the page is filled anew.
    if (--part.page->count == 0)
      part.page->x = part.page->y = part.page->shelf = 0;
  } else if (part.texture) {
    state.textures.destroy(part.texture);
    state.stats.own_textures--;
    state.stats.texture_bytes -= part.bytes;
  }
}

uint64_t hash_ranges(const std::vector<std::pair<int64_t, int64_t>> &ranges) {
  return ranges.empty() ? 0 : XXH3_64bits(ranges.data(), ranges.size() * sizeof ranges[0]);
}

}

int64_t (*shaped_clock)() = raw_now;

// Textures made earlier would be updated and destroyed through the new functions, so install these
// before anything is cached.
void set_shaped_textures(const Shaped_Textures &textures) { state.textures = textures; }

Shaped_Stats shaped_stats() {
  Shaped_Stats s = state.stats;
  s.entries = s.pending = 0;
  for (auto &[key, inner] : state.cache)
    for (auto &[text, e] : inner) s.entries++, s.pending += e.pending;
  return s;
}

void shaped_begin_frame() {
  state.frame_ns = 0;
  std::deque<std::unique_ptr<Job>> done;
  {
    std::lock_guard lock(state.lock);
    // Swapped out under the lock so that the uploads below do not hold up the worker.
    done.swap(state.done);
  }
  for (auto &job : done) {
    auto outer = state.cache.find(job->key);
    if (outer == state.cache.end())
      continue;
    auto it = outer->second.find(job->text);
    // The entry may have been evicted while the job was in flight, or evicted, asked for again and
    // filled by an earlier job; the late result is then dropped.
    if (it == outer->second.end() || !it->second.pending)
      continue;
    it->second.parts = make_parts(job->key.density, job->result);
    it->second.pending = false;
  }
  const int64_t now = shaped_clock();
  for (auto outer = state.cache.begin(); outer != state.cache.end();) {
    auto &inner = outer->second;
    for (auto it = inner.begin(); it != inner.end();) {
      if (now - it->second.last_used > EVICT_NS) {
        for (Part &p : it->second.parts) release(p);
        it = inner.erase(it);
      } else {
        ++it;
      }
    }
    outer = inner.empty() ? state.cache.erase(outer) : std::next(outer);
  }
}

void draw_shaped(const Shaped_Place &place, ImDrawList *dl, const Shaped_Request &r, uint32_t label_colour,
                 fonts::Font_Style style, float x, float y) {
  if (!place.font || !dl)
    return;
  ImFont *font = fonts::styled(place.font, style);
  if (!font)
    font = place.font;
  ImGui::PushFont(font, place.size);
  const float d = ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1;
  // Snaps to framebuffer pixels: at density 1.5, x = 10.3 is pixel 15.45, rounded to 15, which is
  // 10.0.
  x = float(std::round(double(x) * d) / d);
  y = float(std::round(double(y) * d) / d);
  const double w = double(place.cell_width) * r.cells;
  const double T = PAGE / d;
  // A line of 300 cells, each 8 units wide, is 4800 pixels at density 2, more than a page. It is
  // cut into strips of T = 1024 units: floor(2400 / 1024) + 1 = 3 tiles.
  const int64_t tiles = d * w <= PAGE ? 1 : int64_t(std::floor(w / T)) + 1;

  // One white layer per style span, then the labels, then the colour glyphs.
  std::vector<fonts::Bitmap_Layer> layers;
  std::vector<uint32_t> tints;
  std::vector<std::pair<int64_t, int64_t>> spans;
  for (const Style_Span &s : r.styles) {
    fonts::Bitmap_Layer l;
    l.has_include = true;
    l.include = {{s.lo, s.hi}};
    l.exclude = r.labels;
    layers.push_back(std::move(l));
    tints.push_back(s.colour);
    spans.push_back({s.lo, s.hi});
  }
  fonts::Bitmap_Layer labels;
  labels.has_include = true;
  // The empty range {0, 0} selects no text; the layer is still added so that layers and tints keep
  // the same count and order.
  labels.include = r.labels.empty() ? std::vector<std::pair<int64_t, int64_t>>{{0, 0}} : r.labels;
  layers.push_back(std::move(labels));
  tints.push_back(label_colour);
  fonts::Bitmap_Layer colour;
  colour.colour = true;
  layers.push_back(std::move(colour));
  tints.push_back(0xFFFFFFFF);
  const uint64_t styles_hash = hash_ranges(spans), labels_hash = hash_ranges(r.labels);
  const float ascent = std::floor(ImGui::GetFontBaked()->Ascent + 0.5f);
  const int64_t now = shaped_clock();

  for (int64_t t = 0; t < tiles; t++) {
    float low = -1e30f, high = 1e30f;
    if (tiles > 1) {
      low = float(t * T);
      high = float((t + 1) * T);
      // Strips wholly outside the text area are neither shaped nor marked as used, so those
      // scrolled away age out.
      if (x + (t + 1) * T < place.text_x || x + t * T > place.text_x + place.text_w)
        continue;
    }
    const Key key{place.font, place.size, d, r.cells, t, r.rtl, styles_hash, labels_hash};
    auto &inner = state.cache[key];
    auto it = inner.find(std::string(r.text));
    if (it == inner.end()) {
      // The budget is tested before shaping, so the call that crosses it still finishes: with 1.9
      // ms spent, a 3 ms line is shaped here and the next miss is queued.
      if (state.frame_ns < BUDGET_NS || state.worker_failed) {
        const int64_t t0 = raw_now();
        auto bitmaps = fonts::shape_bitmaps(font, r.text, r.cells, r.rtl, layers, place.size, d, low, high);
        Entry e;
        e.parts = make_parts(d, bitmaps);
        it = inner.emplace(std::string(r.text), std::move(e)).first;
        state.frame_ns += raw_now() - t0;
        state.stats.shaped_here++;
      } else {
        auto job = std::make_unique<Job>(Job{key, std::string(r.text), r.cells, r.rtl, layers, low, high, font, {}});
        std::unique_lock lock(state.lock);
        if (!state.worker_started) {
          try {
            std::thread(worker).detach();
            state.worker_started = true;
          } catch (const std::system_error &) {
            // Without a worker, text is shaped here rather than left pending for ever.
            state.worker_failed = true;
          }
        }
        if (state.worker_failed) {
          lock.unlock();
          auto bitmaps = fonts::shape_bitmaps(font, r.text, r.cells, r.rtl, layers, place.size, d, low, high);
          Entry e;
          e.parts = make_parts(d, bitmaps);
          it = inner.emplace(std::string(r.text), std::move(e)).first;
        } else {
          state.requests.push_back(std::move(job));
          state.wake.notify_one();
          lock.unlock();
          Entry e;
          // Stops later draws from queueing the same line again. The entry can be added after
          // unlocking because `done` is emptied only by shaped_begin_frame, on this same thread.
          e.pending = true;
          it = inner.emplace(std::string(r.text), std::move(e)).first;
          state.stats.shaped_away++;
        }
      }
    }
    Entry &e = it->second;
    // Marked even while pending, so a line that is drawn in every frame is not evicted before its
    // result arrives.
    e.last_used = now;
    for (size_t i = 0; i < e.parts.size() && i < tints.size(); i++) {
      const Part &p = e.parts[i];
      if (!p.texture)
        continue;
      // y0 is measured up from the baseline: with y = 100, an ascent of 12 and y0 = 10, the
      // image's top is at 102.
      const ImVec2 a(x + p.x0, y + ascent - p.y0);
      dl->AddImage(ImTextureRef(ImTextureID(p.texture)), a, ImVec2(a.x + p.width, a.y + p.height),
                   ImVec2(p.uv0[0], p.uv0[1]), ImVec2(p.uv1[0], p.uv1[1]), tints[i]);
    }
  }
  ImGui::PopFont();
}

}
