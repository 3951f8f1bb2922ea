// Shaped text: right-to-left runs and complex clusters drawn as images of whole shaped lines.
// Images are cached process-wide by everything that changes their pixels (not their colours:
// each style span is its own white coverage layer, tinted when drawn), packed into shared
// 2048 × 2048 texture pages when small, and evicted two seconds after they were last drawn. A
// frame shapes for at most about 2 ms; the rest goes to one shaping worker, whose results the
// next frames collect.
#pragma once
#include "fonts/fonts.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

struct ImDrawList;
struct ImFont;

namespace ui {

struct Style_Span {
  int64_t lo, hi;   // byte range of the request's text, half-open
  uint32_t colour;  // GUI colour (red in the low byte)
};

struct Shaped_Request {
  std::string_view text;
  std::vector<std::pair<int64_t, int64_t>> labels;  // byte ranges that are labels of invisible characters
  int64_t cells = 0;                                // width in grid cells the text must occupy
  bool rtl = false;                                 // fit as a right-to-left line rather than centre it
  std::vector<Style_Span> styles;                   // in text order
};

// What a view contributes to drawing shaped text: its regular font (the style fonts come from
// fonts::styled), size, cell width and the horizontal extent of its text area.
struct Shaped_Place {
  ImFont *font = nullptr;
  float size = 14;
  float cell_width = 0;
  float text_x = 0, text_w = 1e9f;
};

// Draws a request with its top-left at (x, y): what is cached, shaping or queueing what is not.
void draw_shaped(const Shaped_Place &place, ImDrawList *draw_list, const Shaped_Request &request, uint32_t label_colour,
                 fonts::Font_Style style, float x, float y);

// Run by every window frame right after its GUI frame begins: resets the frame's shaping time,
// collects the worker's finished images, then evicts images not drawn for two seconds.
void shaped_begin_frame();

// The textures shaped images live in. The default makes OpenGL textures in the shared context;
// tests install their own.
struct Shaped_Textures {
  uint64_t (*create)(int width, int height, const unsigned char *rgba);  // 0 when refused
  void (*update)(uint64_t texture, int x, int y, int width, int height, const unsigned char *rgba);
  void (*destroy)(uint64_t texture);
};
void set_shaped_textures(const Shaped_Textures &textures);

// For tests and benchmarks.
struct Shaped_Stats {
  int64_t entries = 0;  // images cached (ready or pending)
  int64_t pending = 0;
  int64_t pages = 0;          // shared texture pages made so far
  int64_t own_textures = 0;   // images with a texture of their own, live
  int64_t texture_bytes = 0;  // bytes of every live texture
  int64_t shaped_here = 0;    // shapings on the main thread, ever
  int64_t shaped_away = 0;    // jobs given to the worker, ever
};
Shaped_Stats shaped_stats();
// The clock the cache's ages are measured with (raw monotonic ns); tests move it.
extern int64_t (*shaped_clock)();

}
