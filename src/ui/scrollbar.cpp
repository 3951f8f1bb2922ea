/*
 * Draws a scrollbar and turns mouse input into a requested scroll position within the same call.
 * The geometry of thumb and marks comes from two pure functions; draw_scrollbar paints the marks
 * first and the thumb over them, then returns the position for the caller to apply, so the thumb
 * it draws still shows the position passed in. The drag flag and grab distance in Scrollbar_State
 * carry a drag from one call to the next, so two bars must not share one state. The editor's marks
 * are built in line numbers, so the content length used with them has to be in lines too.
 */
#include "ui/scrollbar.h"

#include "ui/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace ui {

// The length is the visible share of the track, at least 20 but not beyond the track itself. With
// g 200, viewport 50 and content 1000 the share of 10 is raised to 20, and position 475 is half of
// the 950 scrollable units, giving offset 0.5 * (200 - 20) = 90.
Thumb scrollbar_thumb(float g, float position, float viewport, float content) {
  if (content <= 0)
    return {0, g};
  Thumb t;
  t.length = std::min(std::max(viewport * g / content, std::min(g, 20.0f)), g);
  // Content that fits is handled first, which also keeps the divisor above zero.
  t.offset = content <= viewport ? 0 : std::clamp(position / (content - viewport), 0.0f, 1.0f) * (g - t.length);
  return t;
}

Mark_Box scroll_mark_box(const Scroll_Mark &m, float g, float t, float content) {
  const float v = std::max(content, 1.0f);
  Mark_Box b;
  b.a0 = std::floor(g * m.from / v);
  b.a1 = std::max(g * m.to / v, b.a0 + 2);
  if (m.lane >= 3) {
    b.c0 = 0;
    b.c1 = t;
  } else {
    // One unit is left free on either side of a lane: for thickness 12, lane 1 covers 5 to 7.
    b.c0 = t / 3 * float(m.lane) + 1;
    b.c1 = t / 3 * float(m.lane + 1) - 1;
  }
  return b;
}

Scrollbar_Result draw_scrollbar(Scrollbar_State &state, ImDrawList *dl, const Scroll_Mark *marks, int64_t count,
                                int axis, float x, float y, float w, float h, float position, float viewport,
                                float content) {
  Scrollbar_Result out;
  const bool vertical = axis == 0;
  const float g = vertical ? h : w, t = vertical ? w : h;
  const float start = vertical ? y : x;
  const Look &lk = look();
  dl->PushClipRect(ImVec2(x, y), ImVec2(x + w, y + h), false);
  if (vertical)
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + 1, y + h), gui_color(lk.palette.surface0, 0x60 / 255.0f));
  else
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + 1), gui_color(lk.palette.surface0, 0x60 / 255.0f));
  for (int64_t i = 0; i < count; i++) {
    const Mark_Box b = scroll_mark_box(marks[i], g, t, content);
    if (vertical)
      dl->AddRectFilled(ImVec2(x + b.c0, y + b.a0), ImVec2(x + b.c1, y + b.a1), marks[i].colour);
    else
      dl->AddRectFilled(ImVec2(x + b.a0, y + b.c0), ImVec2(x + b.a1, y + b.c1), marks[i].colour);
  }
  const Thumb th = scrollbar_thumb(g, position, viewport, content);
  const ImGuiIO &io = ImGui::GetIO();
  const float mouse = vertical ? io.MousePos.y : io.MousePos.x;
  const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && io.MousePos.x >= x &&
                       io.MousePos.x < x + w && io.MousePos.y >= y && io.MousePos.y < y + h;
  if (hovered)
    ImGui::SetMouseCursor(ImGuiMouseCursor_Arrow);
  const bool on_thumb = hovered && mouse >= start + th.offset && mouse < start + th.offset + th.length;
  if (hovered && content > viewport && ImGui::IsMouseClicked(0)) {
    state.dragging = true;
    // A press on the thumb keeps the grabbed point under the mouse. A press elsewhere on the track
    // grabs the thumb by its middle, so the drag code below centres it on the mouse at once, as
    // far as the track ends allow.
    state.grab = on_thumb ? mouse - (start + th.offset) : th.length / 2;
  }
  if (state.dragging) {
    if (ImGui::IsMouseDown(0) && content > viewport) {
      const float span = g - th.length;
      // Inverse of the thumb's offset: with 80 units of free track, a thumb start of 40 gives 0.5.
      // A thumb that fills the track leaves no span to divide by.
      const float f = span > 0 ? std::clamp((mouse - state.grab - start) / span, 0.0f, 1.0f) : 0;
      const float p = (content - viewport) * f;
      if (p != position) {
        out.position = p;
        out.changed = true;
      }
    } else if (!ImGui::IsMouseDown(0)) {
      // Releasing the button ends the drag wherever the mouse is. If the content shrinks to fit
      // while the button is held, the drag is only suspended.
      state.dragging = false;
    }
  }
  if (content > viewport) {
    const float alpha = (state.dragging ? 0x70 : hovered ? 0x50 : 0x30) / 255.0f;
    const uint32_t c = gui_color(lk.palette.overlay1, alpha);
    if (vertical)
      dl->AddRectFilled(ImVec2(x + 1, y + th.offset), ImVec2(x + w, y + th.offset + th.length), c);
    else
      dl->AddRectFilled(ImVec2(x + th.offset, y + 1), ImVec2(x + th.offset + th.length, y + h), c);
  }
  dl->PopClipRect();
  return out;
}

std::vector<Scroll_Mark> editor_scroll_marks(View &view, float track_length, float content) {
  std::vector<Scroll_Mark> marks;
  const Look &lk = look();
  editor::Editor &ed = *view.editor;
  for (const Change_Mark &m : view.change_marks) {
    theme::Rgba c = m.kind == 0 ? lk.editor.git_added : m.kind == 1 ? lk.editor.git_modified : lk.editor.git_deleted;
    uint32_t colour = gui_rgba(c);
    if (m.staged)
      colour = scale_alpha(colour, 0.4f);
    marks.push_back({float(m.first_line), float(m.last_line + 1), 0, colour});
  }
  // Content lines per unit of track, at least 1. It spaces the find marks so that their number
  // follows the track's length and not the number of matches.
  const double r = std::max(1.0, double(content) / std::max(double(track_length), 1.0));
  const uint32_t find_colour = (gui_rgba(lk.editor.find_match) & 0x00FFFFFFu) | (0xD0u << 24);
  int64_t min_start = 0;
  for (const Byte_Range &m : view.find_matches) {
    if (m.start < min_start)
      continue;
    const int64_t line = editor::line_of(ed, m.start);
    marks.push_back({float(line), float(line + 1), 1, find_colour});
    const int64_t next_line = int64_t(std::trunc(double(line) + r));
    if (next_line >= editor::line_count(ed))
      break;
    min_start = editor::line_start(ed, next_line);
  }
  for (const Diagnostic_Mark &d : view.diagnostics) {
    if (d.severity != Severity::Error && d.severity != Severity::Warning)
      continue;
    const int64_t line = editor::line_of(ed, d.start);
    marks.push_back({float(line), float(line + 1), 2,
                     gui_color(d.severity == Severity::Error ? lk.palette.red : lk.palette.yellow)});
  }
  // Added last because marks are painted in list order, which puts the full-width caret mark on
  // top of the lanes.
  if (!ed.selections.empty()) {
    const int64_t line = editor::line_of(ed, ed.selections[size_t(ed.primary)].head);
    marks.push_back({float(line), float(line + 1), 3, gui_color(lk.palette.text, 0xB0 / 255.0f)});
  }
  return marks;
}

}
