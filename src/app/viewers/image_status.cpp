/*
 * Turns the state of an image view into status bar text, working from its input alone. Segments
 * are appended in display order, and a lone frame gets no counter.
 */
#include "app/viewers/image_status.h"

#include <fmt/format.h>

#include "app/viewers/image_bar.h"
#include "app/viewers/image_zoom.h"
#include "app/viewers/viewer_format.h"

namespace app {

Image_Status image_status_of(const Image_Status_Input &in) {
  Image_Status s;
  if (in.index < 0 || in.index >= int64_t(in.frames.size()))
    return s;
  if (in.frames.size() >= 2) {
    std::string_view kind = is_animated(in.frames) ? "Frame" : in.icon_file ? "Image" : "Page";
    s.segments.push_back(fmt::format("{} {} of {}", kind, in.index + 1, in.frames.size()));
  }
  const platform::Image_Frame &f = in.frames[size_t(in.index)];
  s.segments.push_back(fmt::format("{} \u00D7 {}{}", f.width, f.height, in.vector ? " pt" : ""));
  s.segments.push_back(file_size_label(in.file_size));
  s.segments.push_back(std::string(in.format));
  s.segments.push_back(percent_label(in.scale));
  // A 10000-wide image drawn from a 5000-wide copy gets the note at scale 1 but not at 0.4, where
  // 4000 still fits; 0.5 leaves half a pixel of slack.
  if (!in.vector && in.shown_width > 0 && in.shown_width<f.width &&double(in.scale) * f.width> in.shown_width + 0.5)
    s.segments.push_back(fmt::format("Reduced copy: {} \u00D7 {}", in.shown_width, in.shown_height));
  if (in.probe_valid) {
    s.has_probe = true;
    s.probe_label = fmt::format("{}, {}", in.probe[0], in.probe[1]);
    const uint32_t c = in.probe_color;
    // Memory order R, G, B, A read as 0xRRGGBBAA.
    s.probe_rgba = (c & 0xFF) << 24 | ((c >> 8) & 0xFF) << 16 | ((c >> 16) & 0xFF) << 8 | (c >> 24);
  }
  return s;
}

}
