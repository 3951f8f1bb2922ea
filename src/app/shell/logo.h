// Orvex's logo as the welcome page draws it: two pictures of it (1x and 2x) decoded once from the
// program, each made a GUI texture the first time it is drawn.
#pragma once
#include <cstdint>
#include <vector>

#include "icons/icons.h"

struct ImDrawList;

namespace app {

struct Logo {
  std::vector<icons::Image> images;  // 1x first, then the higher resolution
  std::vector<uintptr_t> textures;   // one per image, 0 until first drawn
  bool decoded = false;              // decoding was attempted
};
extern Logo logo;

struct Logo_Size {
  float width = 0, height = 0;
};
// The logo's size in points; (0, 0) when it cannot be used (fewer than two pictures decoded).
Logo_Size logo_size();
// Draws the logo with its top-left corner at (x, y), in its own size, from the 2x picture when the
// display's framebuffer scale exceeds 1. Draws nothing when the logo cannot be used.
void draw_logo(ImDrawList *list, float x, float y, float density);

}
