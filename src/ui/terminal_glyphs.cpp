#include "ui/terminal_glyphs.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui {

// clang-format off
const Box_Line BOX_LINES[128] = {
    {1, 0, 1, 0, 1, 0},  // 2500 light horizontal
    {1, 0, 2, 0, 2, 0},  // 2501 heavy horizontal
    {1, 1, 0, 1, 0, 0},  // 2502 light vertical
    {1, 2, 0, 2, 0, 0},  // 2503 heavy vertical
    {2, 0, 1, 0, 1, 3},  // 2504 light triple dash horizontal
    {2, 0, 2, 0, 2, 3},  // 2505 heavy triple dash horizontal
    {2, 1, 0, 1, 0, 3},  // 2506 light triple dash vertical
    {2, 2, 0, 2, 0, 3},  // 2507 heavy triple dash vertical
    {2, 0, 1, 0, 1, 4},  // 2508 light quadruple dash horizontal
    {2, 0, 2, 0, 2, 4},  // 2509 heavy quadruple dash horizontal
    {2, 1, 0, 1, 0, 4},  // 250A light quadruple dash vertical
    {2, 2, 0, 2, 0, 4},  // 250B heavy quadruple dash vertical
    {1, 0, 1, 1, 0, 0},  // 250C light down and right
    {1, 0, 2, 1, 0, 0},  // 250D down light and right heavy
    {1, 0, 1, 2, 0, 0},  // 250E down heavy and right light
    {1, 0, 2, 2, 0, 0},  // 250F heavy down and right
    {1, 0, 0, 1, 1, 0},  // 2510 light down and left
    {1, 0, 0, 1, 2, 0},  // 2511 down light and left heavy
    {1, 0, 0, 2, 1, 0},  // 2512 down heavy and left light
    {1, 0, 0, 2, 2, 0},  // 2513 heavy down and left
    {1, 1, 1, 0, 0, 0},  // 2514 light up and right
    {1, 1, 2, 0, 0, 0},  // 2515 up light and right heavy
    {1, 2, 1, 0, 0, 0},  // 2516 up heavy and right light
    {1, 2, 2, 0, 0, 0},  // 2517 heavy up and right
    {1, 1, 0, 0, 1, 0},  // 2518 light up and left
    {1, 1, 0, 0, 2, 0},  // 2519 up light and left heavy
    {1, 2, 0, 0, 1, 0},  // 251A up heavy and left light
    {1, 2, 0, 0, 2, 0},  // 251B heavy up and left
    {1, 1, 1, 1, 0, 0},  // 251C light vertical and right
    {1, 1, 2, 1, 0, 0},  // 251D vertical light and right heavy
    {1, 2, 1, 1, 0, 0},  // 251E up heavy and right down light
    {1, 1, 1, 2, 0, 0},  // 251F down heavy and right up light
    {1, 2, 1, 2, 0, 0},  // 2520 vertical heavy and right light
    {1, 2, 2, 1, 0, 0},  // 2521 down light and right up heavy
    {1, 1, 2, 2, 0, 0},  // 2522 up light and right down heavy
    {1, 2, 2, 2, 0, 0},  // 2523 heavy vertical and right
    {1, 1, 0, 1, 1, 0},  // 2524 light vertical and left
    {1, 1, 0, 1, 2, 0},  // 2525 vertical light and left heavy
    {1, 2, 0, 1, 1, 0},  // 2526 up heavy and left down light
    {1, 1, 0, 2, 1, 0},  // 2527 down heavy and left up light
    {1, 2, 0, 2, 1, 0},  // 2528 vertical heavy and left light
    {1, 2, 0, 1, 2, 0},  // 2529 down light and left up heavy
    {1, 1, 0, 2, 2, 0},  // 252A up light and left down heavy
    {1, 2, 0, 2, 2, 0},  // 252B heavy vertical and left
    {1, 0, 1, 1, 1, 0},  // 252C light down and horizontal
    {1, 0, 1, 1, 2, 0},  // 252D left heavy and right down light
    {1, 0, 2, 1, 1, 0},  // 252E right heavy and left down light
    {1, 0, 2, 1, 2, 0},  // 252F down light and horizontal heavy
    {1, 0, 1, 2, 1, 0},  // 2530 down heavy and horizontal light
    {1, 0, 1, 2, 2, 0},  // 2531 right light and left down heavy
    {1, 0, 2, 2, 1, 0},  // 2532 left light and right down heavy
    {1, 0, 2, 2, 2, 0},  // 2533 heavy down and horizontal
    {1, 1, 1, 0, 1, 0},  // 2534 light up and horizontal
    {1, 1, 1, 0, 2, 0},  // 2535 left heavy and right up light
    {1, 1, 2, 0, 1, 0},  // 2536 right heavy and left up light
    {1, 1, 2, 0, 2, 0},  // 2537 up light and horizontal heavy
    {1, 2, 1, 0, 1, 0},  // 2538 up heavy and horizontal light
    {1, 2, 1, 0, 2, 0},  // 2539 right light and left up heavy
    {1, 2, 2, 0, 1, 0},  // 253A left light and right up heavy
    {1, 2, 2, 0, 2, 0},  // 253B heavy up and horizontal
    {1, 1, 1, 1, 1, 0},  // 253C light vertical and horizontal
    {1, 1, 1, 1, 2, 0},  // 253D left heavy and right vertical light
    {1, 1, 2, 1, 1, 0},  // 253E right heavy and left vertical light
    {1, 1, 2, 1, 2, 0},  // 253F vertical light and horizontal heavy
    {1, 2, 1, 1, 1, 0},  // 2540 up heavy and down horizontal light
    {1, 1, 1, 2, 1, 0},  // 2541 down heavy and up horizontal light
    {1, 2, 1, 2, 1, 0},  // 2542 vertical heavy and horizontal light
    {1, 2, 1, 1, 2, 0},  // 2543 left up heavy and right down light
    {1, 2, 2, 1, 1, 0},  // 2544 right up heavy and left down light
    {1, 1, 1, 2, 2, 0},  // 2545 left down heavy and right up light
    {1, 1, 2, 2, 1, 0},  // 2546 right down heavy and left up light
    {1, 2, 2, 1, 2, 0},  // 2547 down light and up horizontal heavy
    {1, 1, 2, 2, 2, 0},  // 2548 up light and down horizontal heavy
    {1, 2, 1, 2, 2, 0},  // 2549 right light and left vertical heavy
    {1, 2, 2, 2, 1, 0},  // 254A left light and right vertical heavy
    {1, 2, 2, 2, 2, 0},  // 254B heavy vertical and horizontal
    {2, 0, 1, 0, 1, 2},  // 254C light double dash horizontal
    {2, 0, 2, 0, 2, 2},  // 254D heavy double dash horizontal
    {2, 1, 0, 1, 0, 2},  // 254E light double dash vertical
    {2, 2, 0, 2, 0, 2},  // 254F heavy double dash vertical
    {1, 0, 3, 0, 3, 0},  // 2550 double horizontal
    {1, 3, 0, 3, 0, 0},  // 2551 double vertical
    {1, 0, 3, 1, 0, 0},  // 2552 down single and right double
    {1, 0, 1, 3, 0, 0},  // 2553 down double and right single
    {1, 0, 3, 3, 0, 0},  // 2554 double down and right
    {1, 0, 0, 1, 3, 0},  // 2555 down single and left double
    {1, 0, 0, 3, 1, 0},  // 2556 down double and left single
    {1, 0, 0, 3, 3, 0},  // 2557 double down and left
    {1, 1, 3, 0, 0, 0},  // 2558 up single and right double
    {1, 3, 1, 0, 0, 0},  // 2559 up double and right single
    {1, 3, 3, 0, 0, 0},  // 255A double up and right
    {1, 1, 0, 0, 3, 0},  // 255B up single and left double
    {1, 3, 0, 0, 1, 0},  // 255C up double and left single
    {1, 3, 0, 0, 3, 0},  // 255D double up and left
    {1, 1, 3, 1, 0, 0},  // 255E vertical single and right double
    {1, 3, 1, 3, 0, 0},  // 255F vertical double and right single
    {1, 3, 3, 3, 0, 0},  // 2560 double vertical and right
    {1, 1, 0, 1, 3, 0},  // 2561 vertical single and left double
    {1, 3, 0, 3, 1, 0},  // 2562 vertical double and left single
    {1, 3, 0, 3, 3, 0},  // 2563 double vertical and left
    {1, 0, 3, 1, 3, 0},  // 2564 down single and horizontal double
    {1, 0, 1, 3, 1, 0},  // 2565 down double and horizontal single
    {1, 0, 3, 3, 3, 0},  // 2566 double down and horizontal
    {1, 1, 3, 0, 3, 0},  // 2567 up single and horizontal double
    {1, 3, 1, 0, 1, 0},  // 2568 up double and horizontal single
    {1, 3, 3, 0, 3, 0},  // 2569 double up and horizontal
    {1, 1, 3, 1, 3, 0},  // 256A vertical single and horizontal double
    {1, 3, 1, 3, 1, 0},  // 256B vertical double and horizontal single
    {1, 3, 3, 3, 3, 0},  // 256C double vertical and horizontal
    {3, 0, 1, 1, 0, 0},  // 256D light arc down and right
    {3, 0, 0, 1, 1, 0},  // 256E light arc down and left
    {3, 1, 0, 0, 1, 0},  // 256F light arc up and left
    {3, 1, 1, 0, 0, 0},  // 2570 light arc up and right
    {4, 0, 0, 0, 0, 1},  // 2571 light diagonal upper right to lower left
    {4, 0, 0, 0, 0, 2},  // 2572 light diagonal upper left to lower right
    {4, 0, 0, 0, 0, 3},  // 2573 light diagonal cross
    {1, 0, 0, 0, 1, 0},  // 2574 light left
    {1, 1, 0, 0, 0, 0},  // 2575 light up
    {1, 0, 1, 0, 0, 0},  // 2576 light right
    {1, 0, 0, 1, 0, 0},  // 2577 light down
    {1, 0, 0, 0, 2, 0},  // 2578 heavy left
    {1, 2, 0, 0, 0, 0},  // 2579 heavy up
    {1, 0, 2, 0, 0, 0},  // 257A heavy right
    {1, 0, 0, 2, 0, 0},  // 257B heavy down
    {1, 0, 2, 0, 1, 0},  // 257C light left and heavy right
    {1, 1, 0, 2, 0, 0},  // 257D light up and heavy down
    {1, 0, 1, 0, 2, 0},  // 257E heavy left and light right
    {1, 2, 0, 1, 0, 0},  // 257F heavy up and light down
};

const Block BLOCKS[32] = {
    {5, {}, 0, 0, 0, 8, 4},  // 2580 upper half
    {5, {}, 0, 0, 7, 8, 8},  // 2581 lower one eighth
    {5, {}, 0, 0, 6, 8, 8},
    {5, {}, 0, 0, 5, 8, 8},
    {5, {}, 0, 0, 4, 8, 8},  // 2584 lower half
    {5, {}, 0, 0, 3, 8, 8},
    {5, {}, 0, 0, 2, 8, 8},
    {5, {}, 0, 0, 1, 8, 8},  // 2587 lower seven eighths
    {5, {}, 0, 0, 0, 8, 8},  // 2588 full block
    {5, {}, 0, 0, 0, 7, 8},  // 2589 left seven eighths
    {5, {}, 0, 0, 0, 6, 8},
    {5, {}, 0, 0, 0, 5, 8},
    {5, {}, 0, 0, 0, 4, 8},  // 258C left half
    {5, {}, 0, 0, 0, 3, 8},
    {5, {}, 0, 0, 0, 2, 8},
    {5, {}, 0, 0, 0, 1, 8},  // 258F left one eighth
    {5, {}, 0, 4, 0, 8, 8},  // 2590 right half
    {7, {}, 1, 0, 0, 8, 8},  // 2591 light shade
    {7, {}, 2, 0, 0, 8, 8},  // 2592 medium shade
    {7, {}, 3, 0, 0, 8, 8},  // 2593 dark shade
    {5, {}, 0, 0, 0, 8, 1},  // 2594 upper one eighth
    {5, {}, 0, 7, 0, 8, 8},  // 2595 right one eighth
    {6, {}, 4, 0, 0, 0, 0},  // 2596 quadrant lower left
    {6, {}, 8, 0, 0, 0, 0},  // 2597 lower right
    {6, {}, 1, 0, 0, 0, 0},  // 2598 upper left
    {6, {}, 13, 0, 0, 0, 0},  // 2599 upper left, lower left and lower right
    {6, {}, 9, 0, 0, 0, 0},  // 259A upper left and lower right
    {6, {}, 7, 0, 0, 0, 0},  // 259B upper left, upper right and lower left
    {6, {}, 11, 0, 0, 0, 0},  // 259C upper left, upper right and lower right
    {6, {}, 2, 0, 0, 0, 0},  // 259D upper right
    {6, {}, 6, 0, 0, 0, 0},  // 259E upper right and lower left
    {6, {}, 14, 0, 0, 0, 0},  // 259F upper right, lower left and lower right
};
// clang-format on

Glyph_Shape glyph_shape(uint32_t c) {
  Glyph_Shape g;
  if (c >= 0x2500 && c <= 0x257F) {
    const Box_Line &b = BOX_LINES[c - 0x2500];
    g.kind = b.kind;
    const uint8_t d[5] = {b.up, b.right, b.down, b.left, b.dash};
    std::copy(d, d + 5, g.data);
  } else if (c >= 0x2580 && c <= 0x259F) {
    const Block &b = BLOCKS[c - 0x2580];
    g.kind = b.kind;
    const uint8_t d[5] = {b.mask_or_level, b.x0, b.y0, b.x1, b.y1};
    std::copy(d, d + 5, g.data);
  } else if (c >= 0xE0B0 && c <= 0xE0BF) {
    g.kind = GLYPH_POWERLINE;
    g.data[0] = uint8_t(c - 0xE0B0);
  }
  return g;
}

namespace {

struct Cell_Box {
  float x0, y0, x1, y1, cx, cy, t;  // snapped edges, centre, light thickness (points)
  float px;                         // one device pixel in points
};

float snap_to(float v, float density) { return std::round(v * density) / density; }

void rect(ImDrawList *l, float x0, float y0, float x1, float y1, uint32_t c) {
  if (x1 > x0 && y1 > y0)
    l->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), c);
}

float arm_width(const Cell_Box &b, uint8_t w) { return w == 2 ? 2 * b.t : w == 3 ? 3 * b.t : b.t; }

void lines(ImDrawList *l, const Cell_Box &b, const uint8_t *arms, uint32_t c) {
  const uint8_t up = arms[0], right = arms[1], down = arms[2], left = arms[3];
  const float density = 1 / b.px;
  // A stroke of width w about a centre line, on whole device pixels.
  auto stroke = [&](float centre, float w, float &from, float &to) {
    from = snap_to(centre - w / 2, density);
    to = from + std::max(snap_to(w, density), b.px);
  };
  // The thickest vertical and horizontal strokes: the arms of the other direction reach across
  // them, so joints close.
  float vx0 = b.cx, vx1 = b.cx, hy0 = b.cy, hy1 = b.cy;
  if (up || down)
    stroke(b.cx, std::max(up ? arm_width(b, up) : 0, down ? arm_width(b, down) : 0), vx0, vx1);
  if (left || right)
    stroke(b.cy, std::max(left ? arm_width(b, left) : 0, right ? arm_width(b, right) : 0), hy0, hy1);
  auto horizontal = [&](uint8_t w, float from, float to) {
    if (w == 3) {
      float a0, a1, c0, c1;
      stroke(b.cy - b.t, b.t, a0, a1);
      stroke(b.cy + b.t, b.t, c0, c1);
      rect(l, from, a0, to, a1, c);
      rect(l, from, c0, to, c1, c);
    } else if (w) {
      float y0, y1;
      stroke(b.cy, arm_width(b, w), y0, y1);
      rect(l, from, y0, to, y1, c);
    }
  };
  auto vertical = [&](uint8_t w, float from, float to) {
    if (w == 3) {
      float a0, a1, c0, c1;
      stroke(b.cx - b.t, b.t, a0, a1);
      stroke(b.cx + b.t, b.t, c0, c1);
      rect(l, a0, from, a1, to, c);
      rect(l, c0, from, c1, to, c);
    } else if (w) {
      float x0, x1;
      stroke(b.cx, arm_width(b, w), x0, x1);
      rect(l, x0, from, x1, to, c);
    }
  };
  horizontal(left, b.x0, (up || down) ? vx1 : b.cx);
  horizontal(right, (up || down) ? vx0 : b.cx, b.x1);
  vertical(up, b.y0, (left || right) ? hy1 : b.cy);
  vertical(down, (left || right) ? hy0 : b.cy, b.y1);
}

void dashed(ImDrawList *l, const Cell_Box &b, const uint8_t *d, uint32_t c) {
  const bool across = d[1] != 0;
  const uint8_t w = across ? d[1] : d[0];
  const int n = std::max<int>(d[4], 1);
  const float thick = w == 2 ? 2 * b.t : b.t;
  const float from = across ? b.x0 : b.y0, to = across ? b.x1 : b.y1;
  const float seg = (to - from) / float(n);
  const float gap = std::max(b.px, 0.4f * seg);
  for (int i = 0; i < n; i++) {
    const float s = from + seg * float(i) + gap / 2, e = from + seg * float(i + 1) - gap / 2;
    if (across)
      rect(l, s, b.cy - thick / 2, e, b.cy + thick / 2, c);
    else
      rect(l, b.cx - thick / 2, s, b.cx + thick / 2, e, c);
  }
}

void arc(ImDrawList *l, const Cell_Box &b, const uint8_t *d, uint32_t c) {
  // From the vertical arm's edge middle toward the centre, a quarter circle of radius half the
  // smaller side, then out to the horizontal arm's edge middle.
  const float r = std::min(b.x1 - b.x0, b.y1 - b.y0) / 2;
  const float sx = d[1] ? 1.0f : -1.0f, sy = d[0] ? -1.0f : 1.0f;
  const float ox = b.cx + sx * r, oy = b.cy + sy * r;
  const float a0 = sx > 0 ? std::numbers::pi_v<float> : 0;
  const float a1 = sx > 0 ? (sy < 0 ? 0.5f * std::numbers::pi_v<float> : 1.5f * std::numbers::pi_v<float>)
                          : (sy < 0 ? 0.5f * std::numbers::pi_v<float> : -0.5f * std::numbers::pi_v<float>);
  l->PathLineTo(ImVec2(b.cx, sy < 0 ? b.y0 : b.y1));
  l->PathArcTo(ImVec2(ox, oy), r, a0, a1, 12);
  l->PathLineTo(ImVec2(sx > 0 ? b.x1 : b.x0, b.cy));
  l->PathStroke(c, 0, b.t);
}

void diagonal(ImDrawList *l, const Cell_Box &b, uint8_t which, uint32_t c) {
  if (which & 1)
    l->AddLine(ImVec2(b.x0, b.y1), ImVec2(b.x1, b.y0), c, b.t);
  if (which & 2)
    l->AddLine(ImVec2(b.x0, b.y0), ImVec2(b.x1, b.y1), c, b.t);
}

void powerline(ImDrawList *l, const Cell_Box &b, uint8_t index, uint32_t c) {
  const ImVec2 tl(b.x0, b.y0), tr(b.x1, b.y0), bl(b.x0, b.y1), br(b.x1, b.y1);
  const float w = b.x1 - b.x0, h = b.y1 - b.y0;
  switch (index) {
  case 0: l->AddTriangleFilled(ImVec2(b.x0, b.y0), ImVec2(b.x1 + 0.5f, b.cy), ImVec2(b.x0, b.y1), c); break;
  case 1:
    l->PathLineTo(tl);
    l->PathLineTo(ImVec2(b.x1, b.cy));
    l->PathLineTo(bl);
    l->PathStroke(c, 0, b.t);
    break;
  case 2: l->AddTriangleFilled(ImVec2(b.x1, b.y0), ImVec2(b.x0 - 0.5f, b.cy), ImVec2(b.x1, b.y1), c); break;
  case 3:
    l->PathLineTo(tr);
    l->PathLineTo(ImVec2(b.x0, b.cy));
    l->PathLineTo(br);
    l->PathStroke(c, 0, b.t);
    break;
  case 4:
  case 5: {
    // A right half-disc standing on the left edge.
    const float rx = std::min(w, h / 2);
    l->PathLineTo(tl);
    for (int i = 0; i <= 16; i++) {
      const float a = -0.5f * std::numbers::pi_v<float> + std::numbers::pi_v<float> * float(i) / 16;
      l->PathLineTo(ImVec2(b.x0 + rx * std::cos(a), b.cy + (h / 2) * std::sin(a)));
    }
    if (index == 4)
      l->PathFillConvex(c);
    else
      l->PathStroke(c, 0, b.t);
    break;
  }
  case 6:
  case 7: {
    const float rx = std::min(w, h / 2);
    l->PathLineTo(tr);
    for (int i = 0; i <= 16; i++) {
      const float a = -0.5f * std::numbers::pi_v<float> - std::numbers::pi_v<float> * float(i) / 16;
      l->PathLineTo(ImVec2(b.x1 + rx * std::cos(a), b.cy + (h / 2) * std::sin(a)));
    }
    if (index == 6)
      l->PathFillConvex(c);
    else
      l->PathStroke(c, 0, b.t);
    break;
  }
  case 8: l->AddTriangleFilled(tl, br, bl, c); break;
  case 10: l->AddTriangleFilled(tr, br, bl, c); break;
  case 12: l->AddTriangleFilled(tl, tr, bl, c); break;
  case 14: l->AddTriangleFilled(tl, tr, br, c); break;
  case 9:
  case 15: l->AddLine(tl, br, c, b.t); break;
  case 11:
  case 13: l->AddLine(bl, tr, c, b.t); break;
  default: break;
  }
}

}

void draw_glyph(ImDrawList *l, const Glyph_Shape &g, float x0, float y0, float x1, float y1, uint32_t c,
                float density) {
  if (density <= 0)
    density = 1;
  Cell_Box b;
  b.x0 = snap_to(x0, density);
  b.y0 = snap_to(y0, density);
  b.x1 = snap_to(x1, density);
  b.y1 = snap_to(y1, density);
  b.px = 1 / density;
  b.t = std::max(1.0f, std::round((b.y1 - b.y0) * density / 16)) / density;
  b.cx = snap_to((b.x0 + b.x1) / 2, density);
  b.cy = snap_to((b.y0 + b.y1) / 2, density);
  const float w = b.x1 - b.x0, h = b.y1 - b.y0;
  switch (g.kind) {
  case 1: lines(l, b, g.data, c); break;
  case 2: dashed(l, b, g.data, c); break;
  case 3: arc(l, b, g.data, c); break;
  case 4: diagonal(l, b, g.data[4], c); break;
  case 5:
    rect(l, snap_to(b.x0 + w * float(g.data[1]) / 8, density), snap_to(b.y0 + h * float(g.data[2]) / 8, density),
         snap_to(b.x0 + w * float(g.data[3]) / 8, density), snap_to(b.y0 + h * float(g.data[4]) / 8, density), c);
    break;
  case 6: {
    const uint8_t m = g.data[0];
    if (m & 1)
      rect(l, b.x0, b.y0, b.cx, b.cy, c);
    if (m & 2)
      rect(l, b.cx, b.y0, b.x1, b.cy, c);
    if (m & 4)
      rect(l, b.x0, b.cy, b.cx, b.y1, c);
    if (m & 8)
      rect(l, b.cx, b.cy, b.x1, b.y1, c);
    break;
  }
  case 7: {
    const uint32_t alpha = (c >> IM_COL32_A_SHIFT) & 0xFF;
    const uint32_t scaled = alpha * g.data[0] / 4;
    rect(l, b.x0, b.y0, b.x1, b.y1, (c & ~IM_COL32_A_MASK) | (scaled << IM_COL32_A_SHIFT));
    break;
  }
  case GLYPH_POWERLINE: powerline(l, b, g.data[0], c); break;
  default: break;
  }
}

}
