// Vector pictures: SVG text rendered through librsvg (and any raster format the image source reads,
// drawn at its pixel size as points). The bytes are read with no base file: librsvg then refuses
// every reference outside the document except data: URLs, so that a picture from a document or an
// archive never makes the program read other files of the machine or the network. Texts find the
// built-in fonts of drawings besides the installed ones (Font_Layer::use_drawing_fonts).
#pragma once
#include "platform/image.h"

#include <functional>
#include <string_view>

namespace platform {

struct Vector_Render {
  Image_Frame frame;  // the picture's size in points, each side rounded up; delay 0
  Picture picture;    // empty for a scale of 0 or less, or a bitmap that cannot be made
  double scale = 0;   // the scale used (see bitmap_size)
  bool ok = false;    // false when the bytes are no picture or its size is 0
};
// `go_on`, when given, is asked before the bitmap is made and again before it is drawn: a false
// answer ends the rendering there, without a picture (for a job nobody waits for any more).
// `own_markup`: the bytes are SVG this program wrote (a converted drawing, whose writer bounds each
// shape), so the XML reader's limits for documents from outside (such as 10 MB for one attribute,
// which a long pen stroke's path passes) are lifted.
Vector_Render vector_render(std::string_view bytes, double scale, const std::function<bool()> &go_on = {},
                            bool own_markup = false);

}
