#include "ui/glyphs.h"

#include <imgui.h>

#include <cmath>
#include <numbers>

#include "base/utf8.h"
#include "icons/icons.h"

namespace ui {

namespace {

constexpr float PI = std::numbers::pi_v<float>;

struct Pen {
  ImDrawList *list;
  uint32_t color;
  float cx, cy, s;  // centre and the scale of one unit (the glyph spans -1…1)
  float width;
  ImVec2 at(float x, float y) const { return ImVec2(cx + x * s, cy + y * s); }
  void line(float x0, float y0, float x1, float y1) const { list->AddLine(at(x0, y0), at(x1, y1), color, width); }
  void poly(std::initializer_list<ImVec2> points) const {
    ImVec2 p[8];
    int n = 0;
    for (ImVec2 q : points) p[n++] = at(q.x, q.y);
    list->AddPolyline(p, n, color, 0, width);
  }
  // An arc of radius r from angle a0 to a1 (radians, y down).
  void arc(float r, float a0, float a1) const {
    list->PathArcTo(ImVec2(cx, cy), r * s, a0, a1, 16);
    list->PathStroke(color, 0, width);
  }
  void dot(float x, float y, float r) const { list->AddCircleFilled(at(x, y), r * s, color, 8); }
  // An arrow head at the end of a direction (dx, dy) from (x, y).
  void head(float x, float y, float dx, float dy, float len) const {
    float n = std::sqrt(dx * dx + dy * dy);
    dx /= n;
    dy /= n;
    float bx = x - dx * len, by = y - dy * len;
    poly({ImVec2(bx - dy * len * 0.8f, by + dx * len * 0.8f), ImVec2(x, y),
          ImVec2(bx + dy * len * 0.8f, by - dx * len * 0.8f)});
  }
};

// The outline of a cloud, open at the bottom, for the upload and download glyphs.
void cloud_outline(const Pen &p) {
  p.list->PathArcTo(p.at(-0.5f, 0.15f), 0.35f * p.s, 0.5f * PI, 1.5f * PI, 10);
  p.list->PathArcTo(p.at(0.0f, -0.15f), 0.45f * p.s, 1.05f * PI, 1.95f * PI, 12);
  p.list->PathArcTo(p.at(0.5f, 0.15f), 0.35f * p.s, -0.5f * PI, 0.5f * PI, 10);
  p.list->PathStroke(p.color, 0, p.width);
}

// The point at angle a on a circle of radius r, in glyph units.
ImVec2 on(float r, float a) { return ImVec2(r * std::cos(a), r * std::sin(a)); }

}

bool is_line_glyph(uint32_t c) {
  switch (c) {
  case 0xEAB2:
  case 0xEB37:
  case 0xEA7C:
  case 0xEA60:
  case 0xEB3B:
  case 0xEAE2:
  case 0xEA94:
  case 0xEA77:
  case 0xEA9A:
  case 0xEAA1:
  case 0xEAC3:
  case 0xEB73:
  case 0xEBF8:
  case 0xEAC2:
  case 0xEB40:
  case 0xEB41:
  case 0xEC6F:
  case 0xEBAA:
  case 0xEA66:
  case 0xEB99:
  case 0xEA82:
  case 0xEBCC:
  case 0xEA84: return true;
  default: return false;
  }
}

void draw_line_glyph(ImDrawList *list, uint32_t code, uint32_t color, float cx, float cy, float size) {
  // The icon font's own glyph when it is there; the strokes below only stand in for it.
  if (icons::draw_code_point(list, code, color, std::round(cx - size / 2), std::round(cy - size / 2), size))
    return;
  Pen p{list, color, cx, cy, size * 0.4f, std::max(1.0f, size / 11)};
  switch (code) {
  case 0xEAB2:  // check
    p.poly({ImVec2(-0.85f, 0.05f), ImVec2(-0.3f, 0.6f), ImVec2(0.85f, -0.6f)});
    break;
  case 0xEB37: {  // refresh: an open ring with its arrow
    p.arc(0.75f, -0.3f * PI, 1.35f * PI);
    ImVec2 e = on(0.75f, -0.3f * PI);
    p.head(e.x, e.y, 0.8f, 0.55f, 0.4f);
    break;
  }
  case 0xEA7C:  // more: three dots
    for (float x : {-0.7f, 0.0f, 0.7f}) p.dot(x, 0, 0.16f);
    break;
  case 0xEA60:  // plus
    p.line(-0.8f, 0, 0.8f, 0);
    p.line(0, -0.8f, 0, 0.8f);
    break;
  case 0xEB3B:  // minus
    p.line(-0.8f, 0, 0.8f, 0);
    break;
  case 0xEAE2:  // discard: a turn back to the left
    p.poly({ImVec2(-0.75f, -0.35f), ImVec2(0.25f, -0.35f)});
    p.list->PathArcTo(p.at(0.25f, 0.15f), 0.5f * p.s, -0.5f * PI, 0.5f * PI, 12);
    p.list->PathStroke(color, 0, p.width);
    p.line(0.25f, 0.65f, -0.35f, 0.65f);
    p.head(-0.75f, -0.35f, -1, 0, 0.35f);
    break;
  case 0xEA94:  // go to file: a page with an arrow out of it
    p.poly(
        {ImVec2(0.2f, -0.85f), ImVec2(-0.7f, -0.85f), ImVec2(-0.7f, 0.85f), ImVec2(0.55f, 0.85f), ImVec2(0.55f, 0.3f)});
    p.line(-0.2f, 0.1f, 0.85f, -0.8f);
    p.head(0.85f, -0.8f, 1, -0.85f, 0.35f);
    break;
  case 0xEA77: {  // sync: two half rings with arrows
    p.arc(0.75f, PI * 1.1f, PI * 1.9f);
    p.arc(0.75f, PI * 0.1f, PI * 0.9f);
    ImVec2 a = on(0.75f, PI * 1.9f), b = on(0.75f, PI * 0.9f);
    p.head(a.x, a.y, 0.45f, 1, 0.35f);
    p.head(b.x, b.y, -0.45f, -1, 0.35f);
    break;
  }
  case 0xEA9A:  // arrow down
    p.line(0, -0.85f, 0, 0.85f);
    p.head(0, 0.85f, 0, 1, 0.5f);
    break;
  case 0xEAA1:  // arrow up
    p.line(0, 0.85f, 0, -0.85f);
    p.head(0, -0.85f, 0, -1, 0.5f);
    break;
  case 0xEAC3:  // cloud upload: a cloud's outline and an arrow rising from it
    cloud_outline(p);
    p.line(0, 0.9f, 0, 0.0f);
    p.head(0, -0.05f, 0, -1, 0.3f);
    break;
  case 0xEB73:  // unfold: arrows pointing away from a middle line
    p.line(-0.8f, 0, 0.8f, 0);
    p.line(0, -0.25f, 0, -0.9f);
    p.head(0, -0.9f, 0, -1, 0.35f);
    p.line(0, 0.25f, 0, 0.9f);
    p.head(0, 0.9f, 0, 1, 0.35f);
    break;
  case 0xEBF8:  // target: a ring around a dot
    p.arc(0.8f, 0, 2 * PI);
    p.arc(0.4f, 0, 2 * PI);
    p.dot(0, 0, 0.12f);
    break;
  case 0xEAC2:  // cloud download: a cloud's outline and an arrow falling from it
    cloud_outline(p);
    p.line(0, -0.05f, 0, 0.9f);
    p.head(0, 0.9f, 0, 1, 0.3f);
    break;
  case 0xEB40:  // pull: an arrow down onto a line
    p.line(0, -0.85f, 0, 0.45f);
    p.head(0, 0.45f, 0, 1, 0.4f);
    p.line(-0.75f, 0.85f, 0.75f, 0.85f);
    break;
  case 0xEB41:  // push: an arrow up from a line
    p.line(0, 0.45f, 0, -0.85f);
    p.head(0, -0.85f, 0, -1, 0.4f);
    p.line(-0.75f, 0.85f, 0.75f, 0.85f);
    break;
  case 0xEC6F:  // branch: a stem with a twig bending off to the right
    p.line(-0.4f, -0.85f, -0.4f, 0.85f);
    p.dot(-0.4f, -0.75f, 0.18f);
    p.dot(-0.4f, 0.75f, 0.18f);
    p.dot(0.45f, -0.45f, 0.18f);
    p.list->PathArcTo(p.at(-0.4f, -0.45f), 0.85f * p.s, 0, 0.5f * PI, 8);
    p.list->PathStroke(color, 0, p.width);
    break;
  case 0xEBAA:  // remote: a cloud
    p.list->PathArcTo(p.at(-0.45f, 0.2f), 0.4f * p.s, 0.5f * PI, 1.5f * PI, 10);
    p.list->PathArcTo(p.at(0.05f, -0.1f), 0.5f * p.s, 1.05f * PI, 1.95f * PI, 12);
    p.list->PathArcTo(p.at(0.5f, 0.2f), 0.4f * p.s, -0.5f * PI, 0.5f * PI, 10);
    p.list->PathLineTo(p.at(-0.45f, 0.6f));
    p.list->PathStroke(color, 0, p.width);
    break;
  case 0xEA66:  // tag: a label with its hole
    p.poly({ImVec2(-0.85f, -0.85f), ImVec2(0.05f, -0.85f), ImVec2(0.85f, -0.05f), ImVec2(-0.05f, 0.85f),
            ImVec2(-0.85f, 0.05f), ImVec2(-0.85f, -0.85f)});
    p.dot(-0.4f, -0.4f, 0.14f);
    break;
  case 0xEB99:  // account: a head and shoulders
    p.list->PathArcTo(p.at(0, -0.4f), 0.4f * p.s, 0, 2 * PI, 16);
    p.list->PathStroke(color, 0, p.width);
    p.list->PathArcTo(p.at(0, 0.9f), 0.8f * p.s, PI, 2 * PI, 12);
    p.list->PathStroke(color, 0, p.width);
    break;
  case 0xEA82:  // clock: a dial with two hands
    p.arc(0.85f, 0, 2 * PI);
    p.poly({ImVec2(0, -0.5f), ImVec2(0, 0), ImVec2(0.4f, 0.25f)});
    break;
  case 0xEBCC:  // copy: two sheets, one over the other
    p.poly({ImVec2(-0.3f, -0.85f), ImVec2(0.85f, -0.85f), ImVec2(0.85f, 0.3f), ImVec2(-0.3f, 0.3f),
            ImVec2(-0.3f, -0.85f)});
    p.poly(
        {ImVec2(-0.3f, -0.3f), ImVec2(-0.85f, -0.3f), ImVec2(-0.85f, 0.85f), ImVec2(0.3f, 0.85f), ImVec2(0.3f, 0.3f)});
    break;
  case 0xEA84:  // the code host's mark: a ring with two ears
    p.arc(0.8f, 0, 2 * PI);
    p.poly({ImVec2(-0.45f, -0.1f), ImVec2(-0.45f, -0.55f), ImVec2(-0.15f, -0.3f), ImVec2(0.15f, -0.3f),
            ImVec2(0.45f, -0.55f), ImVec2(0.45f, -0.1f)});
    p.line(0, 0.2f, 0, 0.8f);
    break;
  default: break;
  }
}

float glyph_text_width(std::string_view text) {
  ImFont *font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  float w = 0;
  size_t run = 0;
  for (size_t i = 0; i < text.size();) {
    base::Utf8_Char d = base::decode_utf8(text, i);
    if (is_line_glyph(uint32_t(d.c))) {
      w += font->CalcTextSizeA(size, FLT_MAX, 0, text.data() + run, text.data() + i).x + size;
      run = i + size_t(d.len);
    }
    i += size_t(d.len);
  }
  return w + font->CalcTextSizeA(size, FLT_MAX, 0, text.data() + run, text.data() + text.size()).x;
}

void draw_glyph_text(ImDrawList *list, float x, float y, uint32_t color, std::string_view text) {
  ImFont *font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  size_t run = 0;
  auto flush = [&](size_t end) {
    if (end > run) {
      list->AddText(font, size, ImVec2(x, y), color, text.data() + run, text.data() + end);
      x += font->CalcTextSizeA(size, FLT_MAX, 0, text.data() + run, text.data() + end).x;
    }
  };
  for (size_t i = 0; i < text.size();) {
    base::Utf8_Char d = base::decode_utf8(text, i);
    if (is_line_glyph(uint32_t(d.c))) {
      flush(i);
      draw_line_glyph(list, uint32_t(d.c), color, x + size / 2, y + size / 2, size);
      x += size;
      run = i + size_t(d.len);
    }
    i += size_t(d.len);
  }
  flush(text.size());
}

}
