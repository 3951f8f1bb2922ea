// One window showing one editor view, for the window tests and the screenshot program: the
// frame draws the view over the whole window in the current look, then reads the frame's pixels
// back before presenting them, so tests can probe what was drawn.
#pragma once
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../platform/gui_fixture.h"
#include "editor_frame.h"
#include "editor/editor.h"
#include "platform/gui.h"
#include "platform/window.h"
#include "syntax/captures.h"
#include "syntax/syntax.h"
#include "text/buffer.h"
#include "theme/theme.h"
#include "ui/paint.h"
#include "ui/indent_rainbow.h"
#include "ui/look_tables.h"
#include "ui/shaped.h"
#include "ui/view.h"
#include "ui/widgets.h"

namespace view_window {

struct Window {
  platform::Platform_Window *p = nullptr;
  text::Buffer *buffer = nullptr;
  editor::Editor ed;
  ui::View view;
  syntax::Syntax *syntax = nullptr;
  int width = 0, height = 0;
  int frames = 0;
  bool keep_drawing = false;
  std::vector<unsigned char> pixels;     // RGBA rows, bottom row first
  std::function<void(Window &)> before;  // fills the view's inputs before it is drawn
};

inline Window *current = nullptr;

inline void frame(platform::Platform_Window *p) {
  Window &w = *current;
  editor_frame::draw(p, &w.view, [&] {
    if (w.before)
      w.before(w);
  });
  glfwGetFramebufferSize(p->handle, &w.width, &w.height);
  w.pixels.assign(size_t(w.width) * size_t(w.height) * 4, 0);
  // The window's kept picture holds the whole frame (the back buffer may hold only what changed).
  const bool picture = platform::bind_picture_for_reading(p);
  if (!picture)
    glReadBuffer(GL_BACK);
  glReadPixels(0, 0, w.width, w.height, GL_RGBA, GL_UNSIGNED_BYTE, w.pixels.data());
  if (picture)
    platform::unbind_picture();
  platform::present(p);
  w.frames++;
  if (w.keep_drawing)
    p->wants_frame = true;
}

// The look of a built-in theme for the view and its syntax colours.
inline void use_theme(const char *name) {
  const theme::Theme *t = theme::find(name);
  ui::set_look(*t);
  syntax::set_syntax_styles(ui::syntax_theme, t->syntax);
}

// Opens the window at 0, 0 with a document; the view uses the shared monospaced font at `size`.
inline bool open(Window &w, const std::string &text, int width, int height, float size = 14) {
  fixture::start();
  current = &w;
  w.buffer = text::buffer_from_string(text);
  editor::editor_init(w.ed, {w.buffer, {}});
  w.view.editor = &w.ed;
  ui::view_set_font(w.view, platform::gui_shared.mono, size);
  w.p = platform::create(nullptr, frame);
  if (!w.p)
    return false;
  w.p->gui = platform::gui_context_create(w.p->handle);
  // The view fills the window: no title band takes presses at its top (a press there would
  // drag the window away from under the pointer).
  w.p->titlebar_height = 0;
  glfwSetWindowPos(w.p->handle, 0, 0);
  glfwSetWindowSize(w.p->handle, width, height);
  return fixture::shown(w.p);
}

inline void close(Window &w) {
  if (w.syntax)
    syntax::destroy(w.syntax);
  ui::view_destroy(w.view);
  editor::editor_destroy(w.ed);
  text::buffer_destroy(w.buffer);
  if (w.p) {
    // The GUI context's back ends go first, while the native window exists: the GLFW back end
    // keeps the window in its map and would feed the next window's events to a dead context.
    platform::gui_context_destroy(w.p->handle, w.p->gui);
    w.p->gui = nullptr;
    platform::destroy(w.p);
    w.p = nullptr;
  }
  current = nullptr;
}

// Gives the document a syntax state and waits until its first parse is adopted with its injected
// layers (the folds come after them).
inline bool parse(Window &w, const char *language_id) {
  w.syntax = syntax::create(syntax::language_by_id(language_id), w.buffer, nullptr, nullptr);
  w.view.syntax = w.syntax;
  return fixture::wait_until("the first parse adopted", [&] {
    syntax::update(w.syntax);
    return w.syntax->layers_ready && w.syntax->layers_version == w.buffer->version && w.syntax->folds_ready &&
           w.syntax->folds_version == w.buffer->version;
  });
}

// Draws one more frame (and waits until every glyph and shaped line of it was ready).
inline bool redraw(Window &w) {
  int start = w.frames;
  return fixture::wait_until("a complete frame", [&] {
    if (w.frames == start || fonts::frame_stats().deferred > 0 || ui::shaped_stats().pending > 0) {
      if (w.frames != start)
        start = w.frames;
      w.p->wants_frame = true;
      platform::resume(w.p);
      return false;
    }
    return true;
  });
}

struct Rgb {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb &, const Rgb &) = default;
};
// The pixel at a window point (points are pixels at scale 1).
inline Rgb pixel(const Window &w, float x, float y) {
  const int px = int(x), py = w.height - 1 - int(y);
  if (px < 0 || py < 0 || px >= w.width || py >= w.height)
    return {};
  const unsigned char *c = &w.pixels[(size_t(py) * size_t(w.width) + size_t(px)) * 4];
  return {c[0], c[1], c[2]};
}
inline Rgb rgb_of(uint32_t palette_rgb) {
  return {int(palette_rgb >> 16) & 0xff, int(palette_rgb >> 8) & 0xff, int(palette_rgb) & 0xff};
}
// A colour of the GUI layout (red in the low byte) laid over a background.
inline Rgb over(uint32_t gui, Rgb under) {
  const float a = float(gui >> 24) / 255;
  auto mix = [&](int fg, int bg) { return int(float(fg) * a + float(bg) * (1 - a) + 0.5f); };
  return {mix(int(gui & 0xff), under.r), mix(int((gui >> 8) & 0xff), under.g), mix(int((gui >> 16) & 0xff), under.b)};
}
inline int distance(Rgb a, Rgb b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }
// The pixel of a box nearest to a colour, and its distance.
inline int nearest(const Window &w, float x0, float y0, float x1, float y1, Rgb want) {
  int best = 1 << 30;
  for (float y = y0; y < y1; y++)
    for (float x = x0; x < x1; x++) best = std::min(best, distance(pixel(w, x, y), want));
  return best;
}
inline std::string str(Rgb c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

}
