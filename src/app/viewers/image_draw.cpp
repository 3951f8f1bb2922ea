#include "app/viewers/image_draw.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <imgui.h>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/viewers/image_zoom.h"
#include "app/viewers/viewer_choice.h"
#include "app/viewers/viewer_format.h"
#include "app/workspace/workspace.h"
#include "icons/icons.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/memory.h"
#include "platform/window.h"
#include "text/buffer.h"
#include "text/piece_tree.h"
#include "theme/theme.h"
#include "ui/widgets.h"

namespace app {

namespace {

const theme::Palette &image_pal() { return ui::look().palette; }

// The checkerboard behind transparent pictures: one small texture for every view, made again when
// the theme changes its colours.
struct Checker {
  platform::Texture texture;
  std::array<uint32_t, 2> colours = {};
};
Checker checker;

const platform::Texture &checker_texture() {
  std::array<uint32_t, 2> colours = checker_colours(image_pal().base, image_pal().text);
  if (!checker.texture.id || colours != checker.colours) {
    platform::texture_release(checker.texture);
    std::vector<uint8_t> px = checker_pixels(colours[0], colours[1]);
    // Without levels: it is only ever enlarged (a texel is CHECKER_TEXEL units), and a GPU driver
    // that renders in software compiles a program for its first mipmaps, a pause of a tenth of a
    // second in the frame that shows the first picture.
    checker.texture = platform::texture_create(CHECKER_SIZE, CHECKER_SIZE, px.data(), px.size(), false);
    checker.colours = colours;
  }
  return checker.texture;
}

ImTextureRef texture_ref(unsigned id) { return ImTextureRef(ImTextureID(id)); }

bool mouse_over(float x0, float y0, float x1, float y1) {
  ImVec2 m = ImGui::GetIO().MousePos;
  return m.x >= x0 && m.x < x1 && m.y >= y0 && m.y < y1;
}

void nearest_on(ImDrawList *dl) {
  if (platform::Draw_Callback cb = platform::sampler_nearest_callback())
    dl->AddCallback(cb, nullptr);
}

void nearest_off(ImDrawList *dl) {
  if (platform::Draw_Callback cb = platform::sampler_linear_callback())
    dl->AddCallback(cb, nullptr);
}

void draw_checkerboard(ImDrawList *dl, float ox, float oy, float pw, float ph, float x0, float y0, float x1, float y1) {
  const platform::Texture &t = checker_texture();
  if (!t.id)
    return;
  float cx0 = std::max(ox, x0), cy0 = std::max(oy, y0), cx1 = std::min(ox + pw, x1), cy1 = std::min(oy + ph, y1);
  if (cx0 >= cx1 || cy0 >= cy1)
    return;
  dl->PushClipRect(ImVec2(cx0, cy0), ImVec2(cx1, cy1), true);
  nearest_on(dl);
  for (float ty = oy + first_tile(oy, cy0); ty < cy1; ty += CHECKER_TILE)
    for (float tx = ox + first_tile(ox, cx0); tx < cx1; tx += CHECKER_TILE)
      dl->AddImage(texture_ref(t.id), ImVec2(tx, ty), ImVec2(tx + CHECKER_TILE, ty + CHECKER_TILE));
  nearest_off(dl);
  dl->PopClipRect();
}

// The error state, centred in the view over its fill (0xRRGGBB: the theme's base, black or white);
// true when its button was clicked. The texts take the theme's colours where they stand out from
// the fill, else the theme's own background colours (a light theme's text on black).
bool draw_error(ImDrawList *dl, const Image_View &view, uint32_t fill, float x, float y, float width, float height) {
  const theme::Palette &p = image_pal();
  const Image_Error_Rows rows = image_error_rows(y, height);
  const float mid_x = x + width / 2;
  icons::draw_code_point(dl, 0xEAEA, ui::gui_color(p.overlay1), ui::snap(mid_x - 24), rows.icon_top, 48);
  ImFont *regular = platform::gui_shared.font ? platform::gui_shared.font : ImGui::GetFont();
  ImFont *title = platform::gui_shared.ui_bold ? platform::gui_shared.ui_bold : regular;
  const float size = ImGui::GetFontSize();
  const std::string_view heading = image_error_heading(view);
  float tw = title->CalcTextSizeA(size, FLT_MAX, 0, heading.data(), heading.data() + heading.size()).x;
  const uint32_t heading_ink = theme::readable_ink(fill, {p.text, p.base, p.crust});
  ui::add_text_px(dl, title, ui::gui_color(heading_ink), heading, size, ui::snap(mid_x - tw / 2), rows.heading_top);
  float ew = ui::text_width(view.error);
  const uint32_t message_ink = theme::readable_ink(fill, {p.subtext0, p.subtext1, p.text, p.base, p.crust});
  ui::text_at(dl, ui::snap(mid_x - ew / 2), rows.message_top, message_ink, view.error);
  std::string_view label = view.preview ? "Show Source" : "Open in Hex Editor";
  float bw = ui::text_width(label) + 24, bx = ui::snap(mid_x - bw / 2), by = rows.button_top;
  ImGui::SetCursorScreenPos(ImVec2(bx, by));
  bool clicked = ImGui::InvisibleButton("##image-error", ImVec2(bw, 26));
  bool hovered = ImGui::IsItemHovered();
  dl->AddRectFilled(ImVec2(bx, by), ImVec2(bx + bw, by + 26),
                    ui::gui_color(hovered ? image_pal().surface1 : image_pal().surface0), 6);
  ui::text_at(dl, bx + 12, ui::text_top(by, 26), image_pal().text, label);
  return clicked;
}

// A warning over the picture: yellow where it stands out from the pill, else the theme's text.
void draw_notice(ImDrawList *dl, std::string_view notice, float x, float y, float width) {
  float w = ui::text_width(notice) + 24;
  float px = ui::snap(x + (width - w) / 2), py = ui::snap(y + 12);
  const theme::Palette &p = image_pal();
  dl->AddRectFilled(ImVec2(px, py), ImVec2(px + w, py + 26), ui::gui_color(p.mantle, 0xF0 / 255.0f), 13);
  dl->AddRect(ImVec2(px, py), ImVec2(px + w, py + 26), ui::gui_color(p.yellow), 13, 0, 1);
  ui::text_at(dl, px + 12, ui::text_top(py, 26), theme::readable_ink(p.mantle, {p.yellow, p.text}), notice);
}

void draw_swatch(ImDrawList *dl, Image_Background b, float x, float y) {
  const ImVec2 a(x, y), z(x + 14, y + 14);
  switch (b) {
  case Image_Background::Black: dl->AddRectFilled(a, z, IM_COL32(0, 0, 0, 255), 3); break;
  case Image_Background::White: dl->AddRectFilled(a, z, IM_COL32(255, 255, 255, 255), 3); break;
  case Image_Background::Theme: dl->AddRectFilled(a, z, ui::gui_color(image_pal().base), 3); break;
  case Image_Background::Checkerboard: {
    dl->AddRectFilled(a, z, ui::gui_color(blend_rgb(image_pal().base, image_pal().text, 25)), 3);
    uint32_t dark = ui::gui_color(blend_rgb(image_pal().base, image_pal().text, 55));
    dl->AddRectFilled(a, ImVec2(x + 7, y + 7), dark, 3, ImDrawFlags_RoundCornersTopLeft);
    dl->AddRectFilled(ImVec2(x + 7, y + 7), z, dark, 3, ImDrawFlags_RoundCornersBottomRight);
    break;
  }
  }
  dl->AddRect(a, z, ui::gui_color(image_pal().overlay0), 3, 0, 1);
}

void set_frame_deadline(App_Window *w, int64_t t) {
  if (w && w->platform)
    platform::set_deadline(w->platform, t);
}

}

std::string_view image_format_name(const Image_View &view) {
  if (view.excalidraw)
    return "Excalidraw";
  return view.format.empty() ? image_format(view.path) : view.format;
}

Image_Error_Rows image_error_rows(float y, float height) {
  Image_Error_Rows r;
  r.icon_top = ui::snap(y + height / 2 - 48);
  r.heading_top = ui::snap(r.icon_top + 48 + 12);
  r.message_top = ui::snap(r.icon_top + 48 + 12 + 22);
  r.button_top = ui::snap(r.icon_top + 48 + 12 + 22 + 32);
  return r;
}

std::string_view image_error_heading(const Image_View &view) {
  const std::string_view format = image_format_name(view);
  return format == "PDF" || format == "Illustrator" ? "Orvex can't display this document"
                                                    : "Orvex can't display this image";
}

Bar_Input bar_input(const Image_View &view) {
  Bar_Input in;
  in.frames = view.frames;
  in.index = view.index;
  in.scale = view.scale;
  in.fit = view.fit;
  in.playing = view.playing;
  in.icon_file = is_icon_path(view.path);
  in.background = image_background;
  return in;
}

void image_take(Image_View &view, int64_t now) {
  Image_Job *job = view.job;
  if (!job || job->state.load(std::memory_order_acquire) != 1)
    return;
  view.job = nullptr;
  if (job->size_tried)
    view.file_size = job->file_size;
  if (job->fresh) {
    pdf_forget(view);
    if (job->ok && job->document) {
      view.document = job->document;
      job->document = nullptr;
      pdf_text_start(view);
    }
  }
  view.notice.clear();
  if (!job->ok) {
    std::string_view kind = view.preview && view.excalidraw ? "drawing" : "SVG";
    // Where the scene's text breaks, when it is not JSON5: "(line 3, column 7: expected a value)";
    // for a valid scene, the limit it passes.
    const std::string where = job->scene_error.empty() ? "" : " (" + job->scene_error + ")";
    const std::string_view fault = job->scene_limit ? "is past a limit" : "has errors";
    if (view.preview && view.texture.id)
      view.notice = fmt::format("The {} {}{}; this is how it last drew.", kind, fault, where);
    else if (view.preview)
      view.error = fmt::format("The {} {}{}.", kind, fault, where);
    else
      view.error = std::string(image_job_error(*job));
  } else {
    view.error.clear();
    if (job->partial)
      view.notice = std::string(IMAGE_CUT_SHORT);
    view.source = std::move(job->source);
    view.pending = std::move(job->picture);
    view.pending_preview = std::move(job->preview);
    job->picture = {};
    job->preview = {};
    const bool had_frames = !view.frames.empty();
    if (!job->frames.empty())
      view.frames = std::move(job->frames);
    if (job->fresh)
      view.svg_text = std::move(job->text);
    view.raster_scale = job->scale_used;
    if (!had_frames) {
      view.index = view.picture_index = job->index;
      view.fit = true;
      view.playing = is_animated(view.frames);
      view.frame_started = now;
    } else {
      view.picture_index = job->index;
      if (view.index >= int64_t(view.frames.size()))
        view.index = job->index;
    }
  }
  image_job_free(job);
}

void reduce_rows(const uint8_t *above, int width, int height, int y, int rows, uint8_t *out, size_t stride) {
  const int w = std::max(1, width / 2);
  if (stride == 0)
    stride = size_t(width) * 4;
  for (int r = 0; r < rows; r++) {
    const int sy0 = std::min(2 * (y + r), height - 1), sy1 = std::min(2 * (y + r) + 1, height - 1);
    const uint8_t *a = above + size_t(sy0) * stride, *b = above + size_t(sy1) * stride;
    uint8_t *o = out + size_t(r) * size_t(w) * 4;
    // The columns whose two pixels are both there, without bounds to check (a tile's levels are
    // made in the frame that uploads it).
    const int inside = width >= 2 ? w : 0;
    for (int x = 0; x < inside; x++) {
      const uint8_t *p = a + size_t(x) * 8, *q = b + size_t(x) * 8;
      uint8_t *d = o + size_t(x) * 4;
      d[0] = uint8_t((p[0] + p[4] + q[0] + q[4] + 2) >> 2);
      d[1] = uint8_t((p[1] + p[5] + q[1] + q[5] + 2) >> 2);
      d[2] = uint8_t((p[2] + p[6] + q[2] + q[6] + 2) >> 2);
      d[3] = uint8_t((p[3] + p[7] + q[3] + q[7] + 2) >> 2);
    }
    for (int x = inside; x < w; x++) {
      const size_t x0 = size_t(std::min(2 * x, width - 1)) * 4, x1 = size_t(std::min(2 * x + 1, width - 1)) * 4;
      for (size_t c = 0; c < 4; c++)
        o[size_t(x) * 4 + c] = uint8_t((a[x0 + c] + a[x1 + c] + b[x0 + c] + b[x1 + c] + 2) / 4);
    }
  }
}

namespace {

Pixel_Box tile_box(const Image_Tiles &t, size_t i) {
  const int c = int(i % size_t(t.columns)), r = int(i / size_t(t.columns));
  return {c * TILE_SIDE, r * TILE_SIDE, std::min(t.width, (c + 1) * TILE_SIDE),
          std::min(t.height, (r + 1) * TILE_SIDE)};
}

bool meets(const Pixel_Box &a, const Pixel_Box &b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

// The tile to make next of those `done` says are still to make: the first that meets `visible`,
// else the first; none (the count) when every tile is made.
size_t next_tile(const Image_Tiles &t, const std::vector<uint8_t> &done, Pixel_Box visible) {
  size_t first = done.size();
  for (size_t i = 0; i < done.size(); i++) {
    if (done[i])
      continue;
    if (meets(tile_box(t, i), visible))
      return i;
    if (first == done.size())
      first = i;
  }
  return first;
}

// A tile's levels below its first, each after the one above: level l is max(1, w >> l) ×
// max(1, h >> l) pixels, down to 1 × 1. Level 1 is reduced from the picture's own rows (`pixels`,
// rows of `picture_width`).
void reduce_levels(const uint8_t *pixels, int picture_width, const Pixel_Box &b, std::vector<uint8_t> &out,
                   const std::atomic<bool> *stop) {
  const int w = b.x1 - b.x0, h = b.y1 - b.y0;
  size_t bytes = 0;
  for (int l = 1; (w >> (l - 1)) > 1 || (h >> (l - 1)) > 1; l++)
    bytes += size_t(std::max(1, w >> l)) * size_t(std::max(1, h >> l)) * 4;
  out.resize(bytes);
  const uint8_t *above = pixels + (size_t(b.y0) * size_t(picture_width) + size_t(b.x0)) * 4;
  size_t stride = size_t(picture_width) * 4, at = 0;
  for (int l = 1; at < bytes; l++) {
    if (stop && stop->load(std::memory_order_relaxed))
      return;
    const int aw = std::max(1, w >> (l - 1)), ah = std::max(1, h >> (l - 1));
    const int lw = std::max(1, w >> l), lh = std::max(1, h >> l);
    reduce_rows(above, aw, ah, 0, lh, out.data() + at, stride);
    above = out.data() + at;
    stride = size_t(lw) * 4;
    at += size_t(lw) * size_t(lh) * 4;
  }
}

}  // namespace

// Reduces the levels of the tiles to come, a few ahead of the main thread, in the order it makes
// them (those it last said are in view first). Each tile's state: 0 to reduce, 1 being reduced,
// 2 reduced, 3 taken by the main thread (which reduces a tile itself when it comes to it first).
struct Tile_Levels {
  static constexpr int AHEAD = 4;  // reduced tiles not yet taken, at most
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<uint8_t> state;
  std::vector<std::vector<uint8_t>> levels;
  Pixel_Box visible;
  int reduced = 0;
  Image_Tiles grid;                 // the tiles' geometry only
  const uint8_t *pixels = nullptr;  // the picture's buffer (it stays put while the view's tiles move)
  std::atomic<bool> stop{false};
  std::thread thread;

  ~Tile_Levels() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    changed.notify_all();
    if (thread.joinable())
      thread.join();
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stop) {
      if (reduced >= AHEAD) {
        changed.wait(lock);
        continue;
      }
      const size_t i = next_tile(grid, state, visible);
      if (i == state.size())
        return;
      state[i] = 1;
      lock.unlock();
      std::vector<uint8_t> out;
      try {
        reduce_levels(pixels, grid.width, tile_box(grid, i), out, &stop);
      } catch (...) {
        // No memory for them here: the main thread reduces this tile and those after it.
        lock.lock();
        state[i] = 0;
        changed.notify_all();
        return;
      }
      lock.lock();
      levels[i] = std::move(out);
      state[i] = 2;
      reduced++;
      changed.notify_all();
    }
  }

  void look(Pixel_Box now_visible) {
    std::lock_guard<std::mutex> lock(mutex);
    visible = now_visible;
  }

  // The tile's levels when the worker reduced them (waiting while it does); false when the main
  // thread is to reduce them.
  bool take(size_t i, Pixel_Box now_visible, std::vector<uint8_t> &out) {
    std::unique_lock<std::mutex> lock(mutex);
    visible = now_visible;
    changed.wait(lock, [&] { return state[i] != 1; });
    if (state[i] != 2) {
      state[i] = 3;
      return false;
    }
    out = std::move(levels[i]);
    levels[i] = {};
    state[i] = 3;
    reduced--;
    changed.notify_all();
    return true;
  }
};

namespace {

// Gives a picture's pixels back on a thread of their own, GIVE_BACK_SLICE_BYTES at a time with a
// pause between: handing a few hundred megabytes back to the system in one call takes tens of
// milliseconds, and the main thread waited for all of it as soon as it mapped memory (the driver's
// next texture). Here, in one go, when no thread can be had.
void let_go(platform::Picture &picture) {
  std::vector<uint8_t> pixels = std::move(picture.pixels);
  picture = {};
  if (pixels.empty())
    return;
  try {
    std::thread([gone = std::move(pixels)]() mutable {
      platform::give_back_pages(gone.data(), gone.size(), GIVE_BACK_SLICE_BYTES,
                                [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
      gone = {};
    }).detach();
  } catch (...) {}
}

}  // namespace

void tiles_release(Image_Tiles &t) {
  t.ahead.reset();  // the worker ends before the pixels it reads go
  for (platform::Texture &tile : t.tiles) platform::texture_release(tile);
  let_go(t.picture);
  t = {};
}

void tiles_begin(Image_Tiles &t, platform::Picture picture) {
  tiles_release(t);
  if (picture.pixels.empty() || picture.width <= 0 || picture.height <= 0)
    return;
  t.width = picture.width;
  t.height = picture.height;
  t.columns = (t.width + TILE_SIDE - 1) / TILE_SIDE;
  t.rows = (t.height + TILE_SIDE - 1) / TILE_SIDE;
  t.tiles.assign(size_t(t.columns) * size_t(t.rows), {});
  t.tried.assign(t.tiles.size(), 0);
  t.picture = std::move(picture);
  if (t.tiles.size() < 2)
    return;
  auto ahead = std::make_shared<Tile_Levels>();
  ahead->state.assign(t.tiles.size(), 0);
  ahead->levels.resize(t.tiles.size());
  ahead->grid.width = t.width, ahead->grid.height = t.height;
  ahead->grid.columns = t.columns, ahead->grid.rows = t.rows;
  ahead->pixels = t.picture.pixels.data();
  try {
    ahead->thread = std::thread([a = ahead.get()] { a->run(); });
  } catch (...) {
    return;  // no thread: the main thread reduces every tile
  }
  t.ahead = std::move(ahead);
}

bool tiles_complete(const Image_Tiles &t) { return !t.tiles.empty() && t.made == int64_t(t.tiles.size()); }

namespace {

// A mipmapped texture of the `b` part of `pixels` (rows of `row_pixels`): level 0 written from
// those rows, the others from `levels` (reduce_levels' of the part).
platform::Texture texture_of(const uint8_t *pixels, int row_pixels, const Pixel_Box &b,
                             const std::vector<uint8_t> &levels) {
  const int w = b.x1 - b.x0, h = b.y1 - b.y0;
  platform::Texture tile = platform::texture_create(w, h, nullptr, 0, true);
  if (!tile.id)
    return tile;
  const uint8_t *corner = pixels + (size_t(b.y0) * size_t(row_pixels) + size_t(b.x0)) * 4;
  bool ok = platform::texture_write_rows(tile, 0, 0, h, corner, row_pixels);
  size_t at = 0;
  for (int l = 1; ok && l < tile.levels; l++) {
    const int lw = std::max(1, w >> l), lh = std::max(1, h >> l);
    const size_t bytes = size_t(lw) * size_t(lh) * 4;
    ok = at + bytes <= levels.size() && platform::texture_write_rows(tile, l, 0, lh, levels.data() + at);
    at += bytes;
  }
  if (!ok)
    platform::texture_release(tile);
  return tile;
}

// A tile's texture, its levels those the worker reduced or, when it has not come to the tile,
// reduced here.
platform::Texture make_tile(Image_Tiles &t, size_t i, const Pixel_Box &b, Pixel_Box visible) {
  static std::vector<uint8_t> own;
  std::vector<uint8_t> taken;
  const bool ahead = t.ahead && t.ahead->take(i, visible, taken);
  if (!ahead)
    reduce_levels(t.picture.pixels.data(), t.picture.width, b, own, nullptr);
  return texture_of(t.picture.pixels.data(), t.picture.width, b, ahead ? taken : own);
}

}  // namespace

void tiles_step(Image_Tiles &t, Pixel_Box visible, size_t &budget, int64_t deadline) {
  t.written = 0;
  if (t.picture.pixels.empty())
    return;
  if (t.ahead)
    t.ahead->look(visible);
  bool any = false;
  int64_t at = platform::now_ns();
  while (t.made < int64_t(t.tiles.size())) {
    const size_t next = next_tile(t, t.tried, visible);
    const Pixel_Box box = tile_box(t, next);
    const size_t bytes = size_t(box.x1 - box.x0) * size_t(box.y1 - box.y0) * 4;
    const bool first = !any && budget >= UPLOAD_SLICE_BYTES;
    if (bytes > budget && !first)
      break;
    // The time this tile is expected to take, from the last one's.
    const int64_t expected = t.last_bytes ? int64_t(double(t.last_ns) * double(bytes) / double(t.last_bytes)) : 0;
    if (!first && (at >= deadline || expected > deadline - at))
      break;
    // A tile that cannot be made leaves the preview showing there.
    t.tiles[next] = make_tile(t, next, box, visible);
    t.tried[next] = 1;
    t.made++;
    budget -= std::min(budget, bytes);
    t.written += bytes;
    any = true;
    const int64_t done = platform::now_ns();
    t.last_ns = done - at;
    t.last_bytes = bytes;
    at = done;
  }
  if (any)
    t.frames++;
  if (tiles_complete(t)) {
    t.ahead.reset();
    let_go(t.picture);
    t.tried = {};
  }
}

bool tiles_texel(const Image_Tiles &t, int x, int y, uint8_t rgba[4]) {
  if (x < 0 || y < 0 || x >= t.width || y >= t.height || t.tiles.empty())
    return false;
  const platform::Texture &tile = t.tiles[size_t(y / TILE_SIDE) * size_t(t.columns) + size_t(x / TILE_SIDE)];
  return tile.id && platform::texture_read_texel(tile, x % TILE_SIDE, y % TILE_SIDE, rgba);
}

bool image_uploading(const Image_View &view) { return !view.tiles.picture.pixels.empty(); }

namespace {

// Over a view with nothing to show yet: a decode or an upload that takes long says the picture is
// coming.
void draw_loading(App_Window *w, ImDrawList *dl, Image_View &view, int64_t now, float x, float y, float width,
                  float height) {
  if (image_loading_shown(view, now)) {
    const float tw = ui::text_width(IMAGE_LOADING);
    ui::text_at(dl, ui::snap(x + (width - tw) / 2), ui::text_top(y, height), image_pal().overlay1, IMAGE_LOADING);
  } else if (view.waiting_since) {
    set_frame_deadline(w, view.waiting_since + IMAGE_LOADING_SHOWN_AFTER);
  }
}

}  // namespace

bool image_loading_shown(Image_View &view, int64_t now) {
  if (!view.job && !image_uploading(view)) {
    view.waiting_since = 0;
    return false;
  }
  if (!view.waiting_since)
    view.waiting_since = now;
  return now - view.waiting_since >= IMAGE_LOADING_SHOWN_AFTER;
}

void image_upload(Image_View &view) {
  platform::Picture picture = std::move(view.pending);
  platform::Picture preview = std::move(view.pending_preview);
  view.pending = {};
  view.pending_preview = {};
  int64_t shown;
  if (!picture.pixels.empty()) {
    shown = view.picture_index;
  } else if (view.shown != view.index && view.source) {
    std::optional<platform::Picture> decoded = platform::image_decode(view.source.get(), int(view.index));
    if (!decoded) {
      view.shown = view.index;  // not tried again; the previous picture stays
      return;
    }
    picture = std::move(*decoded);
    preview = preview_of(picture);
    shown = view.index;
  } else {
    return;
  }
  // A newer picture replaces one still on its way, and the actual pixels of another frame.
  tiles_release(view.tiles);
  if (view.region.index != shown)
    tiles_release(view.region.tiles);
  // A PDF's page is rendered again as the view zooms and moves, and goes to the texture whole:
  // in tiles, the page that find moved to would come a part at a time.
  if (picture.pixels.size() > UPLOAD_SLICE_BYTES && !view.document) {
    platform::texture_release(view.texture);
    // Its levels reduced here too: a software GPU driver makes its first mipmaps only once it has
    // compiled a program for them, a pause of a tenth of a second.
    if (!preview.pixels.empty()) {
      std::vector<uint8_t> levels;
      const Pixel_Box whole{0, 0, preview.width, preview.height};
      reduce_levels(preview.pixels.data(), preview.width, whole, levels, nullptr);
      view.texture = texture_of(preview.pixels.data(), preview.width, whole, levels);
    }
    view.texture_width = picture.width;
    view.texture_height = picture.height;
    tiles_begin(view.tiles, std::move(picture));
    view.shown = shown;
    return;
  }
  if (view.texture.id && view.texture.width == picture.width && view.texture.height == picture.height) {
    platform::texture_replace(view.texture, picture.pixels.data(), picture.pixels.size());
  } else {
    platform::texture_release(view.texture);
    view.texture =
        platform::texture_create(picture.width, picture.height, picture.pixels.data(), picture.pixels.size(), true);
  }
  view.texture_width = view.texture.width;
  view.texture_height = view.texture.height;
  view.shown = shown;
}

void image_destroy(Image_View *view) {
  if (!view)
    return;
  image_abandon(*view);
  region_forget(*view);
  platform::texture_release(view->texture);
  tiles_release(view->tiles);
  pdf_forget(*view);
  delete view;
}

Bar_Rect image_bar(App_Window *w, Image_View &view, bool draw, float x, float y, float width, float height) {
  std::vector<Bar_Item> items = bar_items(bar_input(view), ui::text_width("0000%"));
  Bar_Layout l = bar_layout(
      items, [](std::string_view s) { return ui::text_width(s); }, x, y, width, height, ui::density());
  Bar_Rect r{l.x0, l.y0, l.x1, l.y1};
  if (!draw)
    return r;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  draw_pill(dl, l.x0, l.y0, l.x1, l.y1);
  const float top = l.y0 + 4;
  std::string_view run;
  const Bar_Item *clicked = nullptr;
  for (size_t i = 0; i < items.size(); i++) {
    const Bar_Item &item = items[i];
    const float ix = l.item_x[i], iw = l.item_width[i];
    if (item.frame == BAR_SEPARATOR) {
      dl->AddLine(ImVec2(ix + 4.5f, top + 5), ImVec2(ix + 4.5f, top + 19), ui::gui_color(image_pal().surface1), 1);
      continue;
    }
    ImGui::SetCursorScreenPos(ImVec2(ix, top));
    ImGui::PushID(int(i));
    bool pressed = ImGui::InvisibleButton("##image-bar", ImVec2(iw, BAR_ITEM));
    ImGui::PopID();
    bool hovered = ImGui::IsItemHovered();
    if (item.selected)
      dl->AddRectFilled(ImVec2(ix, top), ImVec2(ix + iw, top + BAR_ITEM), ui::gui_color(image_pal().surface1), 6);
    else if (hovered)
      dl->AddRectFilled(ImVec2(ix, top), ImVec2(ix + iw, top + BAR_ITEM), ui::gui_color(image_pal().surface0), 6);
    uint32_t ink = item.selected || hovered ? image_pal().text : image_pal().subtext0;
    if (item.swatch) {
      draw_swatch(dl, item.background, ix + 5, top + 5);
    } else if (item.icon) {
      icons::draw_code_point(dl, item.icon, ui::gui_color(ink), ui::snap(ix + (iw - 16) / 2), ui::snap(top + 4), 16);
    } else {
      float lw = ui::text_width(item.label);
      ui::text_at(dl, ui::snap(ix + (iw - lw) / 2), ui::text_top(top, BAR_ITEM), ink, item.label);
    }
    if (!item.tip.empty() && hovered && ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) {
      std::string_view tip = item.command.empty() ? item.tip : command_tip(w, item.tip, item.command);
      if (ui::tooltip(tip, ix, top, ix + iw, top + BAR_ITEM) && w && w->platform)
        w->platform->wants_frame = true;
    }
    if (pressed)
      clicked = &item;
  }
  if (clicked) {
    if (!clicked->command.empty()) {
      run = clicked->command;
    } else if (clicked->swatch) {
      image_background = clicked->background;
    } else if (clicked->frame >= 0) {
      view.playing = false;
      view.index = clicked->frame;
    } else if (clicked->zoom_label) {
      run = view.fit ? "orvex.imagePreview.actualSize" : "orvex.imagePreview.zoomToFit";
    }
    if (!run.empty())
      run_command(w, run);
    if (w && w->platform)
      w->platform->wants_frame = true;
  }
  return r;
}

namespace {

// The image rectangle [x0, x1) × [y0, y1) (image units) as whole pixels of a picture of `pw` × `ph`
// pixels made of an image of `fw` × `fh`: the pixels it touches.
Pixel_Box picture_box(float x0, float y0, float x1, float y1, float fw, float fh, int pw, int ph) {
  if (fw <= 0 || fh <= 0)
    return {};
  const float sx = float(pw) / fw, sy = float(ph) / fh;
  return {std::clamp(int(std::floor(x0 * sx)), 0, pw), std::clamp(int(std::floor(y0 * sy)), 0, ph),
          std::clamp(int(std::ceil(x1 * sx)), 0, pw), std::clamp(int(std::ceil(y1 * sy)), 0, ph)};
}

bool holds(const platform::Image_Rect &outer, const Pixel_Box &inner) {
  return inner.x0 >= outer.x && inner.y0 >= outer.y && inner.x1 <= outer.x + outer.width &&
         inner.y1 <= outer.y + outer.height;
}

// The made tiles of a picture drawn over (ox, oy) – (ox + pw, oy + ph), those inside the clip;
// with `gaps`, instead, the part of that texture (the picture's preview) over each tile not made.
void draw_tiles(ImDrawList *dl, const Image_Tiles &t, float ox, float oy, float pw, float ph, float cx0, float cy0,
                float cx1, float cy1, unsigned gaps = 0) {
  if (t.width <= 0 || t.height <= 0)
    return;
  const float sx = pw / float(t.width), sy = ph / float(t.height);
  for (size_t i = 0; i < t.tiles.size(); i++) {
    if (!t.tiles[i].id == !gaps)
      continue;
    const Pixel_Box b = tile_box(t, i);
    const float x0 = ox + float(b.x0) * sx, y0 = oy + float(b.y0) * sy, x1 = ox + float(b.x1) * sx,
                y1 = oy + float(b.y1) * sy;
    if (x1 <= cx0 || y1 <= cy0 || x0 >= cx1 || y0 >= cy1)
      continue;
    if (gaps)
      dl->AddImage(texture_ref(gaps), ImVec2(x0, y0), ImVec2(x1, y1),
                   ImVec2(float(b.x0) / float(t.width), float(b.y0) / float(t.height)),
                   ImVec2(float(b.x1) / float(t.width), float(b.y1) / float(t.height)));
    else
      dl->AddImage(texture_ref(t.tiles[i].id), ImVec2(x0, y0), ImVec2(x1, y1));
  }
}

// Actual pixels where the picture shown is a reduced copy that the zoom enlarges: once the view has
// been still for SETTLE_NS, the part in view (and a quarter of it on each side) is asked for at
// the image's own resolution, or the zoom's where that is less. A job that would no longer cover
// the view is stopped; a zoom back within the reduced copy's pixels drops the region.
void region_update(App_Window *w, Image_View &view, float fw, float fh, float area_w, float area_h, int64_t now) {
  Image_Region &g = view.region;
  g.covers = false;
  const float device = view.scale * ui::density();  // device pixels per image pixel
  const bool enlarged = !view.vector && !view.document && view.shown == view.index && view.texture_width > 0 &&
                        float(view.texture_width) < fw && device * fw > float(view.texture_width) + 0.5f;
  if (!enlarged || view.frames.size() != 1 || view.scale <= 0) {
    if (g.job)
      g.job->cancel.store(true);
    if (!g.tiles.tiles.empty())
      tiles_release(g.tiles);
    return;
  }
  if (g.unsupported || image_uploading(view))
    return;
  const float hw = area_w / 2 / view.scale, hh = area_h / 2 / view.scale;
  const float vx0 = std::max(0.0f, view.centre[0] - hw), vy0 = std::max(0.0f, view.centre[1] - hh);
  const float vx1 = std::min(fw, view.centre[0] + hw), vy1 = std::min(fh, view.centre[1] + hh);
  const Pixel_Box visible = picture_box(vx0, vy0, vx1, vy1, fw, fh, int(fw), int(fh));
  if (visible.x1 <= visible.x0 || visible.y1 <= visible.y0)
    return;
  const float scale = std::min(1.0f, device);
  const bool held =
      !g.tiles.tiles.empty() && g.index == view.index && holds(g.rect, visible) && !scale_changed(scale, g.scale);
  g.covers = held && tiles_complete(g.tiles);
  if (held)
    return;
  if (g.job) {
    const float job_scale = float(g.job->width) / float(g.job->rect.width);
    if (g.job->index != view.index || !holds(g.job->rect, visible) || scale_changed(scale, job_scale))
      g.job->cancel.store(true);
    return;
  }
  const int mx = (visible.x1 - visible.x0) / 4, my = (visible.y1 - visible.y0) / 4;
  const int x0 = std::max(0, visible.x0 - mx), y0 = std::max(0, visible.y0 - my);
  const platform::Image_Rect wanted{x0, y0, std::min(int(fw), visible.x1 + mx) - x0,
                                    std::min(int(fh), visible.y1 + my) - y0};
  if (wanted.x != g.wanted.x || wanted.y != g.wanted.y || wanted.width != g.wanted.width ||
      wanted.height != g.wanted.height || scale != g.wanted_scale) {
    g.wanted = wanted;
    g.wanted_scale = scale;
    g.wanted_since = now;
  }
  if (now - g.wanted_since < SETTLE_NS) {
    set_frame_deadline(w, g.wanted_since + SETTLE_FRAME_NS);
    return;
  }
  const int ow = std::clamp(int(std::ceil(float(wanted.width) * scale)), 1, wanted.width);
  const int oh = std::clamp(int(std::ceil(float(wanted.height) * scale)), 1, wanted.height);
  region_request(view, wanted, ow, oh);
}

}  // namespace

Image_Input draw_image(App_Window *w, Tab *tab, Image_View &view, bool focused, float x, float y, float width,
                       float height) {
  Image_Input input;
  const int64_t now = platform::now_ns();
  image_take(view, now);
  // The text came or went: an open find bar over this tab searches it again (another tab's search
  // has nothing to do with it).
  if (pdf_text_poll(view) && w && tab && w->find_bar.open && active_tab(w) == tab)
    w->find_bar.refresh = true;
  if (tab) {
    tab->view_focused = focused;
    if (!view.preview)
      tab->pdf_text = pdf_text_of(view);
  }

  ImDrawList *dl = ImGui::GetWindowDrawList();
  const Image_Background background = image_background;
  const uint32_t fill = background == Image_Background::White   ? 0xFFFFFF
                        : background == Image_Background::Black ? 0x000000
                                                                : image_pal().base;
  dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + height), ui::gui_color(fill));
  const bool hovered =
      ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && mouse_over(x, y, x + width, y + height);
  if (hovered && (ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right)))
    input.activate = true;
  if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right))
    input.menu = true;

  // A preview follows its document's text, once the typing has paused.
  if (view.preview && tab && tab->document && tab->document->buffer) {
    const bool dark = background == Image_Background::Black;
    if (view.excalidraw && view.dark_used != dark)
      view.rendered_version = -1;
    const int64_t version = int64_t(tab->document->buffer->version);
    Preview_Step p = preview_step(version, view.rendered_version, view.seen_version, view.seen_at, now);
    view.seen_version = p.seen_version, view.seen_at = p.seen_at;
    if (p.ask == Render_Ask::Later) {
      set_frame_deadline(w, now + PREVIEW_FRAME_NS);
    } else if (p.ask == Render_Ask::Now) {
      view.rendered_version = version;
      std::string text = text::to_string(tab->document->buffer->root);
      view.file_size = int64_t(text.size());
      vector_request(view, &text, false, view.excalidraw, view.raster_scale > 0 ? view.raster_scale : 2);
    }
  }

  if (!view.error.empty()) {
    if (draw_error(dl, view, fill, x, y, width, height)) {
      if (view.preview) {
        run_command(w, view.excalidraw ? "orvex.excalidraw.showSource" : "orvex.svg.showSource");
      } else if (w) {
        open_hex_in(w->workspace, w->workspace.active, view.path, false);
        w->focus = Focus::Editor;
      }
      // The view may be gone now (a preview switched off).
      input.activate = true;
    }
    return input;
  }
  if (view.frames.empty()) {
    draw_loading(w, dl, view, now, x, y, width, height);
    return input;
  }

  if (view.playing && is_animated(view.frames)) {
    Animation_Step a = animate(view.frames, view.index, view.frame_started, now);
    view.index = a.index;
    view.frame_started = a.frame_started;
    if (a.deadline)
      set_frame_deadline(w, a.deadline);
  }
  // The frame that gives a large picture's preview to the GPU shows that and makes no tile yet.
  const uint8_t *was_on_its_way = view.tiles.picture.pixels.data();
  image_upload(view);
  const bool tiles_begun = image_uploading(view) && view.tiles.picture.pixels.data() != was_on_its_way;
  region_take(view);
  // A picture on its way is made a few tiles a frame.
  if ((image_uploading(view) || !view.region.tiles.picture.pixels.empty()) && w && w->platform)
    w->platform->wants_frame = true;
  if (!view.texture.id && view.tiles.tiles.empty()) {
    draw_loading(w, dl, view, now, x, y, width, height);
    return input;
  }
  view.waiting_since = 0;

  const float area_w = width, area_h = std::max(0.0f, height - TOOLBAR_BAND);
  const float acx = x + area_w / 2, acy = y + area_h / 2;
  const bool in_range = view.index >= 0 && view.index < int64_t(view.frames.size());
  const float fw = in_range ? float(view.frames[size_t(view.index)].width) : 0;
  const float fh = in_range ? float(view.frames[size_t(view.index)].height) : 0;
  if (view.fit) {
    view.scale = fit_zoom(area_w, area_h, fw, fh, view.vector);
    view.centre[0] = fw / 2, view.centre[1] = fh / 2;
  } else {
    view.scale = view.zoom;
  }

  Bar_Rect bar = image_bar(w, view, false, x, y, width, height);
  const ImGuiIO &io = ImGui::GetIO();
  const bool over_bar = mouse_over(bar.x0, bar.y0, bar.x1, bar.y1);
  const bool on_picture = hovered && !over_bar;
  Zoom_State z;
  z.centre[0] = view.centre[0], z.centre[1] = view.centre[1], z.scale = view.scale, z.zoom = view.zoom,
  z.fit = view.fit;
  const float mx = io.MousePos.x - acx, my = io.MousePos.y - acy;
  if (on_picture) {
    // No pinch gestures reach the window here; the wheel and Ctrl+wheel do the work.
    if (io.MouseWheel != 0 || io.MouseWheelH != 0)
      wheel_zoom_pan(z, io.MouseWheelH, io.MouseWheel, io.KeyCtrl, mx, my);
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
      double_click(z, mx, my);
    } else if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
      view.dragging = 1;
      view.drag_centre[0] = z.centre[0], view.drag_centre[1] = z.centre[1];
      view.drag_mouse[0] = io.MousePos.x, view.drag_mouse[1] = io.MousePos.y;
    }
  }
  if (view.dragging) {
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left) && z.scale > 0) {
      z.centre[0] = view.drag_centre[0] - (io.MousePos.x - view.drag_mouse[0]) / z.scale;
      z.centre[1] = view.drag_centre[1] - (io.MousePos.y - view.drag_mouse[1]) / z.scale;
    } else {
      view.dragging = 0;
    }
  }
  view.centre[0] = z.centre[0], view.centre[1] = z.centre[1], view.zoom = z.zoom, view.fit = z.fit;
  view.scale = view.fit ? z.scale : view.zoom;
  if (view.fit) {
    view.scale = fit_zoom(area_w, area_h, fw, fh, view.vector);
    view.centre[0] = fw / 2, view.centre[1] = fh / 2;
  }

  if (view.reveal && view.scale > 0)
    pdf_reveal(view, area_w / view.scale, area_h / view.scale);
  view.centre[0] = clamp_centre(view.centre[0], fw, area_w, view.scale);
  view.centre[1] = clamp_centre(view.centre[1], fh, area_h, view.scale);

  const float pw = fw * view.scale, ph = fh * view.scale;
  if (hovered && (pw > width || ph > height))
    ImGui::SetMouseCursor(view.dragging ? ImGuiMouseCursor_ResizeAll : ImGuiMouseCursor_Hand);

  if (view.vector && !view.job) {
    float wanted = wanted_raster_scale(ui::density(), view.scale, fw, fh);
    Rerender r =
        rerender(view.shown != view.index, wanted, view.raster_scale, view.wanted_scale, view.wanted_since, now);
    view.wanted_scale = r.wanted_scale, view.wanted_since = r.wanted_since;
    if (r.ask == Render_Ask::Later) {
      set_frame_deadline(w, now + SETTLE_FRAME_NS);
    } else if (r.ask == Render_Ask::Now) {
      if (view.document)
        pdf_request(view, false, wanted);
      else
        vector_request(view, nullptr, false, false, wanted);
    }
  }

  const float ox = ui::snap(acx - view.centre[0] * view.scale), oy = ui::snap(acy - view.centre[1] * view.scale);
  // The tiles in view go first; the view's edges in image units.
  region_update(w, view, fw, fh, area_w, area_h, now);
  {
    const float s = view.scale > 0 ? view.scale : 1;
    const float vx0 = (x - ox) / s, vy0 = (y - oy) / s, vx1 = (x + width - ox) / s, vy1 = (y + height - oy) / s;
    size_t budget = UPLOAD_SLICE_BYTES;
    const int64_t until = platform::now_ns() + UPLOAD_FRAME_NS;
    if (!tiles_begun)
      tiles_step(view.tiles, picture_box(vx0, vy0, vx1, vy1, fw, fh, view.tiles.width, view.tiles.height), budget,
                 until);
    const platform::Image_Rect &r = view.region.rect;
    if (r.width > 0 && r.height > 0)
      tiles_step(view.region.tiles,
                 picture_box(vx0 - float(r.x), vy0 - float(r.y), vx1 - float(r.x), vy1 - float(r.y), float(r.width),
                             float(r.height), view.region.tiles.width, view.region.tiles.height),
                 budget, until);
  }
  dl->PushClipRect(ImVec2(x, y), ImVec2(x + width, y + height), true);
  if (background == Image_Background::Checkerboard)
    draw_checkerboard(dl, ox, oy, pw, ph, x, y, x + width, y + height);
  const float texel = view.texture_width > 0 ? pw * ui::density() / float(view.texture_width) : 0;
  const bool nearest = nearest_sampling(texel, view.vector);
  const bool tiled = !view.tiles.tiles.empty();
  // A large picture's preview shows where its tiles are not made yet, and only there: under a
  // translucent tile it would show through, and a GPU driver that renders in software pays for
  // every pixel drawn twice.
  if (tiled && view.texture.id)
    draw_tiles(dl, view.tiles, ox, oy, pw, ph, x, y, x + width, y + height, view.texture.id);
  if (nearest)
    nearest_on(dl);
  if (tiled)
    draw_tiles(dl, view.tiles, ox, oy, pw, ph, x, y, x + width, y + height);
  else
    dl->AddImage(texture_ref(view.texture.id), ImVec2(ox, oy), ImVec2(ox + pw, oy + ph));
  if (nearest)
    nearest_off(dl);
  // The actual pixels in view over the reduced copy.
  const Image_Region &region = view.region;
  if (!region.tiles.tiles.empty() && region.index == view.index) {
    const float rx = ox + float(region.rect.x) * view.scale, ry = oy + float(region.rect.y) * view.scale;
    const float rw = float(region.rect.width) * view.scale, rh = float(region.rect.height) * view.scale;
    const bool sharp = nearest_sampling(rw * ui::density() / float(region.tiles.width), false);
    if (sharp)
      nearest_on(dl);
    draw_tiles(dl, region.tiles, rx, ry, rw, rh, x, y, x + width, y + height);
    if (sharp)
      nearest_off(dl);
  }
  draw_pdf_matches(view, dl, ox, oy, ui::gui_rgba(ui::look().editor.find_match),
                   ui::gui_rgba(ui::look().editor.find_match_current));
  if (background == Image_Background::Theme)
    dl->AddRect(ImVec2(ox - 0.5f, oy - 0.5f), ImVec2(ox + pw + 0.5f, oy + ph + 0.5f),
                ui::gui_color(image_pal().overlay0, 0.5f), 0, 0, 1);
  dl->PopClipRect();

  // The probe first: the toolbar's clicks may change the frame shown.
  view.probe_valid = false;
  if (on_picture && view.scale > 0 && fw > 0 && fh > 0) {
    float ix = (io.MousePos.x - ox) / view.scale, iy = (io.MousePos.y - oy) / view.scale;
    if (ix >= 0 && iy >= 0 && ix < fw && iy < fh) {
      view.probe_valid = true;
      view.probe[0] = int64_t(ix), view.probe[1] = int64_t(iy);
      // From the actual pixels where they are shown, else the tile or the texture drawn there.
      uint8_t rgba[4] = {};
      const platform::Image_Rect &r = region.rect;
      const int64_t px = view.probe[0], py = view.probe[1];
      bool read = false;
      if (!region.tiles.tiles.empty() && region.index == view.index && px >= r.x && py >= r.y && px < r.x + r.width &&
          py < r.y + r.height)
        read =
            tiles_texel(region.tiles, int(float(px - r.x) * region.scale), int(float(py - r.y) * region.scale), rgba);
      if (!read && !view.tiles.tiles.empty())
        read = tiles_texel(view.tiles, std::min(int(ix * float(view.tiles.width) / fw), view.tiles.width - 1),
                           std::min(int(iy * float(view.tiles.height) / fh), view.tiles.height - 1), rgba);
      if (!read && view.texture.id) {
        int tx = std::min(int(ix * float(view.texture.width) / fw), view.texture.width - 1);
        int ty = std::min(int(iy * float(view.texture.height) / fh), view.texture.height - 1);
        read = platform::texture_read_texel(view.texture, tx, ty, rgba);
      }
      if (read)
        std::memcpy(&view.probe_color, rgba, 4);
    }
  }

  if (!view.notice.empty())
    draw_notice(dl, view.notice, x, y, width);
  image_bar(w, view, true, x, y, width, height);
  return input;
}

}
