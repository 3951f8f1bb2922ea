#include "platform/damage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

void Damage::add(float ax0, float ay0, float ax1, float ay1) {
  if (all || ax1 <= ax0 || ay1 <= ay0)
    return;
  if (x1 <= x0 || y1 <= y0) {
    x0 = ax0, y0 = ay0, x1 = ax1, y1 = ay1;
    return;
  }
  x0 = std::min(x0, ax0), y0 = std::min(y0, ay0);
  x1 = std::max(x1, ax1), y1 = std::max(y1, ay1);
}

void record_frame(Frame_Record &r, const ImDrawData &data) {
  r.valid = true;
  r.display_pos = data.DisplayPos;
  r.display_size = data.DisplaySize;
  r.scale = data.FramebufferScale;
  r.used = size_t(data.CmdListsCount);
  if (r.lists.size() < r.used)
    r.lists.resize(r.used);
  for (size_t i = 0; i < r.used; i++) {
    const ImDrawList &in = *data.CmdLists[int(i)];
    Recorded_List &out = r.lists[i];
    out.vtx.assign(in.VtxBuffer.begin(), in.VtxBuffer.end());
    out.idx.assign(in.IdxBuffer.begin(), in.IdxBuffer.end());
    out.cmds.clear();
    for (const ImDrawCmd &c : in.CmdBuffer) {
      Recorded_Cmd rc;
      rc.clip = c.ClipRect;
      // The texture's identity: a texture the GUI library manages may get its renderer id only
      // while this frame is rendered.
      rc.texture = c.TexRef._TexData ? ImTextureID(intptr_t(c.TexRef._TexData)) : c.TexRef._TexID;
      rc.vtx_offset = c.VtxOffset;
      rc.idx_offset = c.IdxOffset;
      rc.count = c.ElemCount;
      rc.callback = c.UserCallback != nullptr;
      out.cmds.push_back(rc);
    }
  }
}

namespace {

struct Cmd_Ref {
  const Recorded_List *list;
  const Recorded_Cmd *cmd;
  // The vertex of the command's k-th index.
  const ImDrawVert &vert(uint32_t k) const { return list->vtx[cmd->vtx_offset + list->idx[cmd->idx_offset + k]]; }
};

bool same_vert(const ImDrawVert &a, const ImDrawVert &b) {
  return a.pos.x == b.pos.x && a.pos.y == b.pos.y && a.uv.x == b.uv.x && a.uv.y == b.uv.y && a.col == b.col;
}

bool same_place(const Recorded_Cmd &a, const Recorded_Cmd &b) {
  return a.clip.x == b.clip.x && a.clip.y == b.clip.y && a.clip.z == b.clip.z && a.clip.w == b.clip.w &&
         a.texture == b.texture && !a.callback && !b.callback;
}

bool same_triangle(Cmd_Ref a, uint32_t ka, Cmd_Ref b, uint32_t kb) {
  return same_vert(a.vert(ka), b.vert(kb)) && same_vert(a.vert(ka + 1), b.vert(kb + 1)) &&
         same_vert(a.vert(ka + 2), b.vert(kb + 2));
}

// Indices [from, to) of the command: the area their triangles cover inside its clip rectangle.
void add_triangles(Damage &d, Cmd_Ref c, uint32_t from, uint32_t to) {
  if (from >= to)
    return;
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (uint32_t k = from; k < to; k++) {
    const ImVec2 p = c.vert(k).pos;
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  const ImVec4 &clip = c.cmd->clip;
  d.add(std::max(x0, clip.x), std::max(y0, clip.y), std::min(x1, clip.z), std::min(y1, clip.w));
}

void add_cmd(Damage &d, Cmd_Ref c) {
  if (c.cmd->callback)
    d.all = true;
  else
    add_triangles(d, c, 0, c.cmd->count);
}

void add_list(Damage &d, const Recorded_List &l) {
  for (const Recorded_Cmd &c : l.cmds) add_cmd(d, {&l, &c});
}

// Two commands at the same place: the triangles between their common beginning and common end.
void diff_cmd(Damage &d, Cmd_Ref a, Cmd_Ref b) {
  const uint32_t na = a.cmd->count - a.cmd->count % 3, nb = b.cmd->count - b.cmd->count % 3;
  uint32_t p = 0;
  while (p < na && p < nb && same_triangle(a, p, b, p)) p += 3;
  uint32_t s = 0;
  while (p + s < na && p + s < nb && same_triangle(a, na - s - 3, b, nb - s - 3)) s += 3;
  add_triangles(d, a, p, na - s);
  add_triangles(d, b, p, nb - s);
}

bool same_cmd(Cmd_Ref a, Cmd_Ref b) {
  if (!same_place(*a.cmd, *b.cmd) || a.cmd->count != b.cmd->count)
    return false;
  for (uint32_t k = 0; k < a.cmd->count; k++)
    if (!same_vert(a.vert(k), b.vert(k)))
      return false;
  return true;
}

bool same_list(const Recorded_List &a, const Recorded_List &b) {
  if (a.cmds.size() != b.cmds.size())
    return false;
  // The common case, a list drawn again as it was: the same bytes.
  if (a.vtx.size() == b.vtx.size() && a.idx.size() == b.idx.size() &&
      std::memcmp(a.vtx.data(), b.vtx.data(), a.vtx.size() * sizeof(ImDrawVert)) == 0 &&
      std::memcmp(a.idx.data(), b.idx.data(), a.idx.size() * sizeof(ImDrawIdx)) == 0) {
    bool same = true;
    for (size_t i = 0; i < a.cmds.size() && same; i++) {
      const Recorded_Cmd &x = a.cmds[i], &y = b.cmds[i];
      same = same_place(x, y) && x.vtx_offset == y.vtx_offset && x.idx_offset == y.idx_offset && x.count == y.count;
    }
    if (same)
      return true;
  }
  for (size_t i = 0; i < a.cmds.size(); i++)
    if (!same_cmd({&a, &a.cmds[i]}, {&b, &b.cmds[i]}))
      return false;
  return true;
}

// The commands of two lists lined up: a command that one list has and the other lacks (a clip
// rectangle pushed or popped) is damage as a whole; commands at the same place are compared.
void diff_list(Damage &d, const Recorded_List &a, const Recorded_List &b) {
  const size_t na = a.cmds.size(), nb = b.cmds.size();
  size_t i = 0, j = 0;
  while (i < na || j < nb) {
    if (i < na && j < nb && same_place(a.cmds[i], b.cmds[j])) {
      diff_cmd(d, {&a, &a.cmds[i++]}, {&b, &b.cmds[j++]});
    } else if (i < na && j + 1 < nb && same_place(a.cmds[i], b.cmds[j + 1])) {
      add_cmd(d, {&b, &b.cmds[j++]});
    } else if (i + 1 < na && j < nb && same_place(a.cmds[i + 1], b.cmds[j])) {
      add_cmd(d, {&a, &a.cmds[i++]});
    } else {
      if (i < na)
        add_cmd(d, {&a, &a.cmds[i++]});
      if (j < nb)
        add_cmd(d, {&b, &b.cmds[j++]});
    }
  }
}

// A list's triangle: its command and the triangle's first index in it.
struct Tri_Ref {
  const Recorded_Cmd *cmd;
  uint32_t k;
};

// The list's triangles in drawing order; false when it holds a callback.
bool triangles_of(const Recorded_List &l, std::vector<Tri_Ref> &out) {
  for (const Recorded_Cmd &c : l.cmds) {
    if (c.callback)
      return false;
    for (uint32_t k = 0; k + 2 < c.count; k += 3) out.push_back({&c, k});
  }
  return true;
}

// The two lists as one run of triangles each, whichever commands hold them: the triangles between
// their common beginning and common end. A caret drawn under a clip of its own splits the
// commands around it, which the GUI library merges again once it is hidden, so that the same
// triangles after it sit in other commands; compared command by command, all of them differ.
bool diff_triangles(Damage &d, const Recorded_List &a, const Recorded_List &b) {
  std::vector<Tri_Ref> ta, tb;
  if (!triangles_of(a, ta) || !triangles_of(b, tb))
    return false;
  auto same = [&](size_t i, size_t j) {
    return same_place(*ta[i].cmd, *tb[j].cmd) && same_triangle({&a, ta[i].cmd}, ta[i].k, {&b, tb[j].cmd}, tb[j].k);
  };
  size_t p = 0;
  while (p < ta.size() && p < tb.size() && same(p, p)) p++;
  size_t s = 0;
  while (p + s < ta.size() && p + s < tb.size() && same(ta.size() - 1 - s, tb.size() - 1 - s)) s++;
  for (size_t i = p; i < ta.size() - s; i++) add_triangles(d, {&a, ta[i].cmd}, ta[i].k, ta[i].k + 3);
  for (size_t j = p; j < tb.size() - s; j++) add_triangles(d, {&b, tb[j].cmd}, tb[j].k, tb[j].k + 3);
  return true;
}

float area(const Damage &d) { return d.empty() ? 0 : (d.x1 - d.x0) * (d.y1 - d.y0); }

// Two lists that differ: the smaller of the areas found command by command and triangle by
// triangle (each covers every pixel that changed).
void diff_lists(Damage &d, const Recorded_List &a, const Recorded_List &b) {
  Damage by_cmds, by_triangles;
  diff_list(by_cmds, a, b);
  const Damage &least =
      !by_cmds.all && diff_triangles(by_triangles, a, b) && area(by_triangles) < area(by_cmds) ? by_triangles : by_cmds;
  if (least.all)
    d.all = true;
  else
    d.add(least.x0, least.y0, least.x1, least.y1);
}

}

Damage frame_damage(const Frame_Record &before, const Frame_Record &after) {
  Damage d;
  if (!before.valid || !after.valid || before.display_pos.x != after.display_pos.x ||
      before.display_pos.y != after.display_pos.y || before.display_size.x != after.display_size.x ||
      before.display_size.y != after.display_size.y || before.scale.x != after.scale.x ||
      before.scale.y != after.scale.y) {
    d.all = true;
    return d;
  }
  // The lists lined up as the commands are: a window that opened or closed (a popup, a tooltip)
  // is damage as a whole, the others are compared.
  const size_t na = before.used, nb = after.used;
  size_t i = 0, j = 0;
  while ((i < na || j < nb) && !d.all) {
    if (i < na && j < nb) {
      const Recorded_List &a = before.lists[i], &b = after.lists[j];
      if (same_list(a, b)) {
        i++, j++;
      } else if (j + 1 < nb && same_list(a, after.lists[j + 1])) {
        add_list(d, b);
        j++;
      } else if (i + 1 < na && same_list(before.lists[i + 1], b)) {
        add_list(d, a);
        i++;
      } else {
        diff_lists(d, a, b);
        i++, j++;
      }
    } else if (i < na) {
      add_list(d, before.lists[i++]);
    } else {
      add_list(d, after.lists[j++]);
    }
  }
  return d;
}

bool damage_pixels(const Damage &d, const Frame_Record &f, int width, int height, Pixel_Rect &out) {
  if (d.all) {
    out = {0, 0, width, height};
    return width > 0 && height > 0;
  }
  if (d.empty())
    return false;
  const int x0 = std::max(0, int(std::floor((d.x0 - f.display_pos.x) * f.scale.x)) - 1);
  const int y0 = std::max(0, int(std::floor((d.y0 - f.display_pos.y) * f.scale.y)) - 1);
  const int x1 = std::min(width, int(std::ceil((d.x1 - f.display_pos.x) * f.scale.x)) + 1);
  const int y1 = std::min(height, int(std::ceil((d.y1 - f.display_pos.y) * f.scale.y)) + 1);
  if (x1 <= x0 || y1 <= y0)
    return false;
  out = {x0, y0, x1 - x0, y1 - y0};
  return true;
}

}
