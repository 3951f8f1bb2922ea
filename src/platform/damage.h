// What a frame changed on screen: a copy of the last frame's draw lists, compared triangle by
// triangle with the next frame's, gives the one rectangle whose pixels differ. A window keeps its
// picture in a framebuffer of its own and redraws only that rectangle, and presents nothing when
// no pixel changed (a blinking caret repaints its own few pixels, not the window).
#pragma once
#include <imgui.h>

#include <cstdint>
#include <vector>

namespace platform {

// One draw command as recorded: its clip rectangle, texture and triangles (indices into the
// list's vertices from `vtx_offset`), or a callback, whose effect nothing can tell.
struct Recorded_Cmd {
  ImVec4 clip;
  ImTextureID texture = ImTextureID_Invalid;
  uint32_t vtx_offset = 0, idx_offset = 0, count = 0;
  bool callback = false;
};

struct Recorded_List {
  std::vector<ImDrawVert> vtx;
  std::vector<ImDrawIdx> idx;
  std::vector<Recorded_Cmd> cmds;
};

struct Frame_Record {
  bool valid = false;  // false: nothing recorded, or the picture it describes is gone
  ImVec2 display_pos, display_size, scale;
  std::vector<Recorded_List> lists;
  size_t used = 0;  // lists[0, used) are this frame's; the rest keep their storage for later frames
};

// The changed area in display coordinates (x0, y0, x1, y1); `all` when the whole picture must be
// drawn again (a new size or scale, a callback, nothing recorded before).
struct Damage {
  bool all = false;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return !all && (x1 <= x0 || y1 <= y0); }
  void add(float ax0, float ay0, float ax1, float ay1);
};

// Copies the draw data into `record` (reusing its storage).
void record_frame(Frame_Record &record, const ImDrawData &data);
// What differs between two recorded frames: the union of the areas of the triangles that only one
// of them draws, each cut to its command's clip rectangle.
Damage frame_damage(const Frame_Record &before, const Frame_Record &after);

// The damage as whole framebuffer pixels of a `width` x `height` framebuffer (x, y from the top
// left, one pixel of margin for antialiased edges); false when nothing is left inside it.
struct Pixel_Rect {
  int x = 0, y = 0, w = 0, h = 0;
};
bool damage_pixels(const Damage &damage, const Frame_Record &frame, int width, int height, Pixel_Rect &out);

}
