/*
 * Builds an image toolbar as data and places it, without drawing or taking clicks. bar_items turns
 * the viewer's state into an ordered list of labels, buttons, separators and swatches, whose
 * middle group depends on the frames: playback, sizes, paging or nothing. bar_layout then gives
 * the entries their widths and positions in the same order, so index i means the same entry in
 * both and the list must not change between the two.
 */
#include "app/viewers/image_bar.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/viewers/image_zoom.h"

namespace app {

namespace {

Bar_Item separator() {
  Bar_Item item;
  // The frame field doubles as the separator mark, and bar_layout tells separators by it alone.
  item.frame = BAR_SEPARATOR;
  return item;
}

Bar_Item button(uint32_t icon, std::string_view tip, std::string_view command) {
  Bar_Item item;
  item.icon = icon;
  item.tip = tip;
  item.command = command;
  return item;
}

Bar_Item counter(int64_t index, size_t count) {
  Bar_Item item;
  item.label = fmt::format("{} / {}", index + 1, count);
  item.measured = true;
  return item;
}

// At scale 2, 10.3 becomes 21 / 2 = 10.5, a whole device pixel. A scale of 0 or less rounds to
// whole units instead of dividing by it.
float device_round(float v, float scale) { return scale > 0 ? std::round(v * scale) / scale : std::round(v); }

}

// Keeps the first frame of each different size, in file order: widths 16, 32, 16 of square frames
// give 16 at frame 0 and 32 at frame 1.
std::vector<Frame_Size> image_sizes(std::span<const platform::Image_Frame> frames) {
  std::vector<Frame_Size> sizes;
  for (size_t i = 0; i < frames.size(); i++) {
    const platform::Image_Frame &f = frames[i];
    bool known = std::any_of(sizes.begin(), sizes.end(),
                             [&](const Frame_Size &s) { return s.width == f.width && s.height == f.height; });
    if (!known)
      sizes.push_back({f.width, f.height, int64_t(i)});
  }
  return sizes;
}

std::string percent_label(float scale) { return fmt::format("{}%", int(std::lround(double(scale) * 100))); }

std::vector<Bar_Item> bar_items(const Bar_Input &in, float zero_width) {
  std::vector<Bar_Item> items;
  Bar_Item zoom;
  zoom.label = percent_label(in.scale);
  zoom.measured = true;
  // A floor for the label's width, so the buttons after it keep their place among the items while
  // the text is narrower.
  zoom.min_width = zero_width;
  zoom.tip = "Fit / Actual Size";
  zoom.zoom_label = true;
  items.push_back(std::move(zoom));
  items.push_back(button(ICON_ZOOM_OUT, "Zoom Out", "imagePreview.zoomOut"));
  items.push_back(button(ICON_ZOOM_IN, "Zoom In", "imagePreview.zoomIn"));
  items.push_back(separator());
  Bar_Item fit = button(ICON_ZOOM_FIT, "Zoom to Fit", "orvex.imagePreview.zoomToFit");
  fit.selected = in.fit;
  items.push_back(std::move(fit));

  const size_t count = in.frames.size();
  // Animation is tested first, then sizes. An icon file with one size repeated, or with more than
  // eight, falls through to the paging buttons.
  std::vector<Frame_Size> sizes = in.icon_file ? image_sizes(in.frames) : std::vector<Frame_Size>{};
  if (is_animated(in.frames)) {
    items.push_back(separator());
    items.push_back(in.playing ? button(ICON_PAUSE, "Pause", "orvex.imagePreview.togglePlayback")
                               : button(ICON_PLAY, "Play", "orvex.imagePreview.togglePlayback"));
    items.push_back(counter(in.index, count));
  } else if (in.icon_file && sizes.size() >= 2 && sizes.size() <= 8) {
    items.push_back(separator());
    // An index outside the frames gives null, and then no size is marked.
    const platform::Image_Frame *current =
        in.index >= 0 && size_t(in.index) < count ? &in.frames[size_t(in.index)] : nullptr;
    for (const Frame_Size &s : sizes) {
      Bar_Item item;
      item.label = s.width == s.height ? fmt::format("{}", s.width) : fmt::format("{}\u00D7{}", s.width, s.height);
      item.measured = true;
      item.frame = s.frame;
      // Compared by size and not by frame index, so a later frame of the same size still marks its
      // button.
      item.selected = current && current->width == s.width && current->height == s.height;
      items.push_back(std::move(item));
    }
  } else if (count >= 2) {
    items.push_back(separator());
    items.push_back(
        button(ICON_PREVIOUS, in.icon_file ? "Previous Image" : "Previous Page", "orvex.imagePreview.previousFrame"));
    items.push_back(counter(in.index, count));
    items.push_back(button(ICON_NEXT, in.icon_file ? "Next Image" : "Next Page", "orvex.imagePreview.nextFrame"));
  }

  items.push_back(separator());
  for (uint8_t b = 0; b < 4; b++) {
    Bar_Item swatch;
    swatch.swatch = true;
    swatch.background = Image_Background(b);
    swatch.selected = swatch.background == in.background;
    items.push_back(std::move(swatch));
  }
  return items;
}

Bar_Layout bar_layout(std::span<const Bar_Item> items, const std::function<float(std::string_view)> &label_width,
                      float x, float y, float width, float height, float framebuffer_scale) {
  Bar_Layout l;
  float inner = 0;
  for (const Bar_Item &item : items) {
    float w = BAR_ITEM;
    if (item.frame == BAR_SEPARATOR)
      w = BAR_SEPARATOR_WIDTH;
    else if (item.measured)
      w = std::max(std::max(label_width(item.label), item.min_width) + 12, BAR_ITEM);
    l.item_width.push_back(w);
    // Separators carry no gap after them. The placing loop below repeats this rule, and the two
    // must agree or the items drift from the bar's width.
    inner += item.frame == BAR_SEPARATOR ? w : w + BAR_GAP;
  }
  // The items start 8 inside the bar, which leaves 4 after the last item's gap.
  float bar_w = 12 + inner;
  // Only the origin is rounded; the far edges add the exact size. A bar wider than the pane starts
  // left of it.
  l.x0 = device_round(x + (width - bar_w) / 2, framebuffer_scale);
  l.y0 = device_round(y + height - TOOLBAR_BAND, framebuffer_scale);
  l.x1 = l.x0 + bar_w;
  l.y1 = l.y0 + BAR_HEIGHT;
  float ix = l.x0 + 8;
  for (size_t i = 0; i < items.size(); i++) {
    l.item_x.push_back(ix);
    ix += items[i].frame == BAR_SEPARATOR ? l.item_width[i] : l.item_width[i] + BAR_GAP;
  }
  return l;
}

}
