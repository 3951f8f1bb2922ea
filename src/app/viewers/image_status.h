// What an image view tells the status bar: its frame or page, the picture's size, the file's
// size, the format and the zoom, and the colour under the mouse.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image.h"

namespace app {

struct Image_Status_Input {
  std::span<const platform::Image_Frame> frames;
  int64_t index = 0;
  bool vector = false;     // sizes in points
  bool icon_file = false;  // ".ico" or ".icns"
  int64_t file_size = 0;
  std::string_view format;  // "PNG", "PDF", "Excalidraw"...
  float scale = 0;
  // The size of the picture drawn (the texture's), 0 when none is: a raster picture past the pixel
  // budget is a reduced copy of the image.
  int64_t shown_width = 0, shown_height = 0;
  bool probe_valid = false;
  int64_t probe[2] = {};
  uint32_t probe_color = 0;  // bytes R, G, B, A in memory order
};

struct Image_Status {
  std::vector<std::string> segments;  // left to right
  bool has_probe = false;
  std::string probe_label;  // "x, y"
  uint32_t probe_rgba = 0;  // 0xRRGGBBAA
};
// Nothing when `index` is past the frames. A reduced copy zoomed past its own pixels (at 100 % of
// the image, say) says so after the zoom: "Reduced copy: W × H".
Image_Status image_status_of(const Image_Status_Input &in);

}
