// Frames compared with a full redraw in window tests: the window's pixels as the X server shows
// them, and how many differ outside a box (a menu's or a dialog's, under a dialog's shade).
// Include it last: X11's headers define macros such as True and None.
#pragma once
#include "platform/dialog_session.h"
#include "platform/menu.h"
#include "platform/window.h"

#include <GLFW/glfw3.h>
#ifndef GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_X11
#endif
#include <GLFW/glfw3native.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <X11/Xutil.h>

namespace frame_compare {

// The window's pixels as the X server shows them, 0xRRGGBB, row by row.
inline std::vector<uint32_t> screen(const platform::Platform_Window *p, int width, int height) {
  std::vector<uint32_t> out;
  Display *d = glfwGetX11Display();
  XImage *image = XGetImage(d, Window(p->x11_window), 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
  if (!image)
    return out;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) out.push_back(uint32_t(XGetPixel(image, x, y) & 0xffffff));
  XDestroyImage(image);
  return out;
}

struct Box {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// How many pixels outside the box differ from the full redraw by more than 3 in a channel; a
// dimmed picture is compared with the redraw under the dialogs' shade.
inline int differing(const std::vector<uint32_t> &shown, const std::vector<uint32_t> &full, int width, Box box,
                     bool dimmed, std::string *first) {
  int n = 0;
  for (size_t i = 0; i < shown.size() && i < full.size(); i++) {
    const int x = int(i % size_t(width)), y = int(i / size_t(width));
    if (x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1)
      continue;
    bool differs = false;
    for (int shift : {0, 8, 16}) {
      const int a = int((shown[i] >> shift) & 0xff);
      int b = int((full[i] >> shift) & 0xff);
      if (dimmed)
        b = b * (255 - 96) / 255;
      differs = differs || std::abs(a - b) > 3;
    }
    if (differs && n++ == 0 && first)
      *first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
  }
  return n;
}

// The rectangle of the windows a dialog's GUI drew, widened by its shadow.
inline Box dialog_box(const platform::Dialog_Session *s) {
  Box b{1e9f, 1e9f, -1e9f, -1e9f};
  for (ImGuiWindow *win : s->gui->Windows)
    if (win->WasActive && !win->Hidden) {
      b.x0 = std::min(b.x0, win->Pos.x - 8), b.y0 = std::min(b.y0, win->Pos.y - 8);
      b.x1 = std::max(b.x1, win->Pos.x + win->Size.x + 8), b.y1 = std::max(b.y1, win->Pos.y + win->Size.y + 8);
    }
  return b;
}

// The rectangle of the open menu's places, widened by its shadow, and its first row's top left.
inline Box menu_box(float *x = nullptr, float *y = nullptr) {
  Box b{1e9f, 1e9f, -1e9f, -1e9f};
  for (const platform::Menu_Tracking::Place &pl : platform::tracked.places) {
    b.x0 = std::min(b.x0, pl.rect[0] - 8), b.y0 = std::min(b.y0, pl.rect[1] - 8);
    b.x1 = std::max(b.x1, pl.rect[0] + pl.rect[2] + 8), b.y1 = std::max(b.y1, pl.rect[1] + pl.rect[3] + 8);
  }
  if (x && !platform::tracked.places.empty())
    *x = platform::tracked.places[0].rect[0];
  if (y && !platform::tracked.places.empty())
    *y = platform::tracked.places[0].rect[1];
  return b;
}

}  // namespace frame_compare
