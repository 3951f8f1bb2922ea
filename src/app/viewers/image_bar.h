// The image view's floating toolbar: the zoom in percent, the zoom buttons, a frame or page
// navigator that suits the file, and the four swatches of the background behind pictures. Its
// items are rebuilt every frame from the view; its buttons run the image commands by id.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image.h"

namespace app {

enum class Image_Background : uint8_t;

// Glyphs of the interface's icon font.
constexpr uint32_t ICON_ZOOM_OUT = 0xEB82, ICON_ZOOM_IN = 0xEB81, ICON_ZOOM_FIT = 0xEB4C, ICON_PLAY = 0xEB2C,
                   ICON_PAUSE = 0xEAD1, ICON_PREVIOUS = 0xEAB5, ICON_NEXT = 0xEAB6;

constexpr int64_t BAR_SEPARATOR = -2;

struct Bar_Item {
  std::string label;         // the text shown; empty for an icon or a swatch
  uint32_t icon = 0;         // the glyph shown instead of a label; 0 for none
  bool measured = false;     // as wide as its label (else a 24-point square)
  float min_width = 0;       // the smallest label width of a measured item
  std::string_view tip;      // empty for none
  std::string_view command;  // run on a click; empty for none
  bool selected = false;
  int64_t frame = -1;  // BAR_SEPARATOR, a frame to show on a click, or -1
  Image_Background background{};
  bool swatch = false;
  bool zoom_label = false;  // the zoom in percent: a click switches between fit and actual size
};

// What the bar is built from.
struct Bar_Input {
  std::span<const platform::Image_Frame> frames;
  int64_t index = 0;
  float scale = 0;
  bool fit = false;
  bool playing = false;
  bool icon_file = false;  // ".ico" or ".icns"
  Image_Background background{};
};

// The distinct frame sizes in order of first appearance, each with its first frame.
struct Frame_Size {
  int width = 0, height = 0;
  int64_t frame = 0;
};
std::vector<Frame_Size> image_sizes(std::span<const platform::Image_Frame> frames);

// "%d%%" of the scale rounded to a whole percent.
std::string percent_label(float scale);

// `zero_width`: the width of "0000%", below which the zoom label never shrinks.
std::vector<Bar_Item> bar_items(const Bar_Input &in, float zero_width);

struct Bar_Layout {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the bar
  std::vector<float> item_x;             // each item's left edge
  std::vector<float> item_width;         // each item's width (a separator's 13)
};
constexpr float BAR_HEIGHT = 32, BAR_ITEM = 24, BAR_GAP = 4, BAR_SEPARATOR_WIDTH = 13;
// The bar laid out for the view's rectangle: centred, 44 points above the view's bottom, rounded
// to device pixels; `label_width` measures a label.
Bar_Layout bar_layout(std::span<const Bar_Item> items, const std::function<float(std::string_view)> &label_width,
                      float x, float y, float width, float height, float framebuffer_scale);

}
