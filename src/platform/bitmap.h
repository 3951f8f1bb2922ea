// Bitmap contexts: a cairo context drawing into a picture of at most PIXEL_BUDGET pixels and at
// most MAX_BITMAP_SIDE pixels a side, for pages, vector pictures and anything else drawn to pixels.
// cairo draws premultiplied native-endian ARGB; `bitmap_finish` turns that into straight RGBA.
// Any thread; a context is used by one thread.
#pragma once
#include "platform/image.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace platform {

// The scale a bitmap of width × height points gets when `scale` is asked for, and its pixel size:
// the scale is lowered until the pixels fit the budget and the longer side fits MAX_BITMAP_SIDE;
// each side is the point size × the scale rounded (halves away from zero), at least 1.
struct Bitmap_Size {
  double scale = 0;
  int width = 0;
  int height = 0;
};
Bitmap_Size bitmap_size(double width, double height, double scale);

// A context over a transparent picture; `context` is null when the picture or the context cannot be
// made (the scale used is answered all the same). Released when it goes out of scope.
struct Bitmap_Context {
  double scale = 0;
  Picture picture;
  cairo_t *context = nullptr;
  cairo_surface_t *surface = nullptr;

  Bitmap_Context() = default;
  Bitmap_Context(Bitmap_Context &&other) noexcept;
  Bitmap_Context &operator=(Bitmap_Context &&other) noexcept;
  ~Bitmap_Context();
};
Bitmap_Context bitmap_context(double width, double height, double scale);

// The contexts that hold a picture being drawn, in the whole process (any thread).
int64_t bitmap_contexts_alive();

// Ends the drawing: releases the context and answers its pixels as straight RGBA (an empty picture
// for a context that was never made).
Picture bitmap_finish(Bitmap_Context &bitmap);

}
