/*
 * Carries one terminal through a frame and returns what the panel has to act on. The fit and the
 * grid origin come before the mouse position is turned into a cell, and the mouse is handled
 * before the cached rows are synchronised. Painting then reads those rows back to front, so later
 * layers cover earlier ones. The session lock is taken here just to drain events and to apply a
 * scroll bar move. Each part that needs another frame brings the shared deadline forward.
 */
#include "ui/terminal_draw.h"

#include "base/utf8.h"
#include "fonts/fonts.h"
#include "platform/clock.h"
#include "ui/scrollbar.h"
#include "ui/shaped.h"
#include "ui/terminal_glyphs.h"
#include "ui/terminal_input.h"
#include "ui/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui {
namespace {

constexpr int64_t AUTOSCROLL_NS = 16'000'000;
// Bounds both the text taken by run_text and the buffer draw_terminal prepares it in.
constexpr size_t MAX_RUN_BYTES = 1024;

uint16_t gui_mods() {
  const ImGuiIO &io = ImGui::GetIO();
  return uint16_t((io.KeyShift ? vt::MOD_SHIFT : 0) | (io.KeyCtrl ? vt::MOD_CONTROL : 0) |
                  (io.KeyAlt ? vt::MOD_ALT : 0) | (io.KeySuper ? vt::MOD_SUPER : 0));
}

// Runs are half-open, so a column equal to the end is outside. The first run that holds the column
// wins, and out stays untouched when none does.
bool in_runs(const std::vector<Cell_Run> &runs, int col, Cell_Run *out) {
  for (const Cell_Run &r : runs)
    if (col >= r.start && col < r.end) {
      *out = r;
      return true;
    }
  return false;
}

void outline(ImDrawList *l, float x0, float y0, float x1, float y1, uint32_t c) {
  // The half-point inset keeps the one-point stroke inside the rectangle instead of straddling its
  // edge.
  l->AddRect(ImVec2(x0 + 0.5f, y0 + 0.5f), ImVec2(x1 - 0.5f, y1 - 0.5f), c, 0, 0, 1);
}

// A cell of several characters (a letter and its combining marks), shaped together in its cells,
// the marks over the letter, as the editor draws them.
void draw_cluster_cell(ImDrawList *l, const Terminal_View &v, std::string_view text, const Term_Text_Run &r,
                       uint32_t colour, float text_y) {
  Shaped_Request request;
  request.text = text;
  request.cells = r.cells;
  request.styles = {{0, int64_t(text.size()), colour}};
  const Shaped_Place place{v.font, v.font_size, v.cell_width, v.origin_x, v.cell_width * float(v.frame_info.cols)};
  draw_shaped(place, l, request, colour, fonts::Font_Style(r.style), v.origin_x + v.cell_width * float(r.start),
              text_y);
}

// The byte range of a run indexes row.text. Its start must not lie past the end, where substr
// throws.
std::string_view run_text(const Term_Row &row, const Term_Text_Run &r) {
  return std::string_view(row.text).substr(size_t(r.byte_start),
                                           size_t(std::min<int64_t>(r.byte_end - r.byte_start, MAX_RUN_BYTES)));
}

}

// Floor, not truncation, keeps positions left of or above the grid negative: 5 points left of the
// origin with cells of 8 gives column -1, not 0. Adding scroll_px undoes the upward shift the rows
// are drawn with. The fractional cell times the cell's pixel size gives the position in device
// pixels.
Mouse_Cell mouse_cell(const Terminal_View &v, float mx, float my) {
  const double fx = (double(mx) - v.origin_x) / std::max(v.cell_width, 1.0f);
  const double fy = (double(my) - v.origin_y + v.scroll_px) / std::max(v.line_height, 1.0f);
  Mouse_Cell m;
  m.col = int64_t(std::floor(fx));
  m.row = int64_t(std::floor(fy));
  m.x = fx * double(v.cell_px_width);
  m.y = fy * double(v.cell_px_height);
  return m;
}

void draw_decoration(ImDrawList *l, const Terminal_View &v, uint8_t kind, int a, int b, float y, float baseline,
                     float t, uint32_t c) {
  const float x0 = v.origin_x + v.cell_width * float(a), x1 = v.origin_x + v.cell_width * float(b);
  const float lh = v.line_height;
  // The line sits 1.5 thicknesses under the baseline unless that would leave the row. With a row
  // of 20, thickness 1 and the baseline at 19, it moves from 20.5 up to 19.
  const float u = std::min(baseline + 1.5f * t, y + lh - t);
  switch (kind) {
  case 0: l->AddRectFilled(ImVec2(x0, u), ImVec2(x1, u + t), c); break;
  case 1: {
    // Two lines and the gap between them need three thicknesses, so the pair may start higher than
    // a single line would.
    const float top = std::min(u, y + lh - 3 * t);
    l->AddRectFilled(ImVec2(x0, top), ImVec2(x1, top + t), c);
    l->AddRectFilled(ImVec2(x0, top + 2 * t), ImVec2(x1, top + 3 * t), c);
    break;
  }
  case 2: {
    // The wave swings 1.5 thicknesses either way, and the limit on its centre keeps the trough
    // inside the row. One period spans one cell, with a point about every two units.
    const float cy = std::min(u + 0.75f * t, y + lh - 1.5f * t - t);
    const int segments = std::max(2, int((x1 - x0) / 2));
    for (int i = 0; i <= segments; i++) {
      const float x = x0 + (x1 - x0) * float(i) / float(segments);
      l->PathLineTo(ImVec2(x, cy + 1.5f * t * std::sin((x - x0) * -2 * std::numbers::pi_v<float> / v.cell_width)));
    }
    l->PathStroke(c, 0, t);
    break;
  }
  case 3:
    // Dots and gaps are one thickness wide, and the last dot is cut at the end of the run. The
    // thickness must be above zero for the loop to advance.
    for (float x = x0; x < x1; x += 2 * t) l->AddRectFilled(ImVec2(x, u), ImVec2(std::min(x + t, x1), u + t), c);
    break;
  case 4:
    // Each column gets its own dash over its left half, so dashes keep in step with the cells
    // across neighbouring runs.
    for (int i = a; i < b; i++) {
      const float s = v.origin_x + v.cell_width * float(i);
      l->AddRectFilled(ImVec2(s, u), ImVec2(s + v.cell_width / 2, u + t), c);
    }
    break;
  case 5: {
    const float m = std::round(y + lh / 2);
    l->AddRectFilled(ImVec2(x0, m), ImVec2(x1, m + t), c);
    break;
  }
  case 6: l->AddRectFilled(ImVec2(x0, y), ImVec2(x1, y + t), c); break;
  default: break;
  }
}

Terminal_Frame draw_terminal(Terminal_View &v, vt::Session &s, bool focused, float x, float y, float w, float h) {
  Terminal_Frame frame;
  // The lock is taken afresh for each event, so it is free between two of them. The queue is
  // drained before the font check, so events reach the panel even when nothing can be drawn.
  for (;;) {
    vt::Terminal_Lock lock(s);
    std::vector<vt::Event> &queue = s.terminal->events;
    if (queue.empty())
      break;
    frame.events.push_back(std::move(queue.front()));
    queue.erase(queue.begin());
  }
  if (!v.font)
    return frame;
  const int64_t now = platform::now_ns();
  // A scale of zero falls back to 1, because the line thickness is divided by it below.
  const float scale = ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1;
  const bool resized = terminal_fit(v, s, w, h, scale);
  v.origin_x = x + TERMINAL_PADDING;
  v.origin_y = y + TERMINAL_PADDING;
  terminal_focus(v, s, focused, now);

  // Input.
  const ImGuiIO &io = ImGui::GetIO();
  const ImVec2 mp = io.MousePos;
  const bool in_area = ImGui::IsWindowHovered() && mp.x >= x && mp.x < x + w && mp.y >= y && mp.y < y + h;
  const bool over_bar = mp.x >= x + w - TERMINAL_SCROLLBAR;
  Terminal_Pointer in;
  const Mouse_Cell mc = mouse_cell(v, mp.x, mp.y);
  in.hovered = in_area && !over_bar;
  // A drag keeps the pointer for the scroll bar even after it leaves the bar's strip.
  in.scrollbar_busy = v.scrollbar.dragging || (in_area && over_bar);
  in.col = mc.col;
  in.row = mc.row;
  in.x = mc.x;
  in.y = mc.y;
  // Buttons are passed on whether or not the pointer is over the grid, so a release outside it is
  // still reported.
  for (int b = 0; b < 3; b++) {
    in.clicked[b] = ImGui::IsMouseClicked(b);
    in.released[b] = ImGui::IsMouseReleased(b);
    in.down[b] = ImGui::IsMouseDown(b);
  }
  in.wheel = in.hovered ? io.MouseWheel : 0;
  in.mods = gui_mods();
  in.now_ns = now;
  std::string hovered_link;
  Url_Hit hovered_url;
  Cell_Run hovered_run;
  bool hovered_osc8 = false;
  // Links are looked up just while Ctrl is held, and the row is checked before it indexes the
  // cache. A link run marked in the row takes precedence over a URL found in the text.
  if (in.hovered && (in.mods & vt::MOD_CONTROL) && mc.row >= 0 && mc.row < int64_t(v.term_rows.size())) {
    const Term_Row &row = v.term_rows[size_t(mc.row)];
    hovered_osc8 = in_runs(row.link_runs, int(mc.col), &hovered_run);
    if (!hovered_osc8)
      hovered_url = term_url_at(v, int(mc.col), int(mc.row));
    in.on_link = hovered_osc8 || !hovered_url.url.empty();
    if (in.on_link)
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  const Pointer_Result pr = terminal_mouse(v, s, in);
  frame.context_menu = pr.context_menu;
  frame.paste_primary = pr.paste_primary;
  frame.selection_made = pr.selection_made;
  if (pr.open_link)
    frame.open_url = link_at(v, s, int(mc.col), int(mc.row));

  // Gathers the signs of activity that decide whether the rows are synchronised now or later. The
  // bell is looked for in the events drained above. When the answer is later, the cached rows are
  // drawn again as they are.
  Pace_Look found;
  found.now = now;
  found.parsed = s.bytes_parsed.load(std::memory_order_relaxed);
  found.pending = vt::session_output_pending(s);
  found.last_input = v.last_input;
  found.resized = resized;
  found.rang = std::any_of(frame.events.begin(), frame.events.end(),
                           [](const vt::Event &e) { return e.kind == vt::Event_Kind::Bell; });
  const Pace pace = output_pace(v.pace, found);
  if (pace.sync)
    terminal_sync(v, s, terminal_colors(), now);

  // Drawing.
  ImDrawList *l = ImGui::GetWindowDrawList();
  l->PushClipRect(ImVec2(x, y), ImVec2(x + w, y + h), true);
  const Frame_Info &f = v.frame_info;
  l->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + h), f.background);
  const Look &look_now = look();
  const uint32_t selection = gui_rgba(focused ? look_now.editor.selection : look_now.editor.selection_inactive);
  const uint32_t match = gui_rgba(look_now.editor.find_match);
  const uint32_t match_current = gui_rgba(look_now.editor.find_match_current);
  ImFontBaked *baked = v.font->GetFontBaked(v.font_size);
  const float ascent = baked ? std::round(baked->Ascent) : v.font_size;
  const float descent = baked ? baked->Descent : 0;
  // About a fourteenth of the font size, rounded to whole device pixels and at least one, then
  // turned back into points: size 14 at scale 1.5 gives 2 pixels, or 1.33 points.
  const float thickness = std::max(1.0f, std::round(v.font_size / 14 * scale)) / scale;
  const float cw = v.cell_width, lh = v.line_height;
  char prepared[MAX_RUN_BYTES * 4];
  // The cache may hold fewer rows than the frame reports, so the smaller count bounds the
  // indexing.
  const int rows = std::min<int>(f.rows, int(v.term_rows.size()));
  for (int i = 0; i < rows; i++) {
    const Term_Row &row = v.term_rows[size_t(i)];
    const float top = v.origin_y + lh * float(i) - v.scroll_px;
    if (top + lh < y || top > y + h)
      continue;
    auto span = [&](int a, int b, uint32_t c) {
      l->AddRectFilled(ImVec2(v.origin_x + cw * float(a), top), ImVec2(v.origin_x + cw * float(b), top + lh), c);
    };
    for (const Cell_Run &r : row.bg_runs) span(r.start, r.end, r.colour);
    if (v.find_active)
      for (const Match_Span &m : v.match_spans)
        if (m.row == i)
          span(m.first, m.last + 1, m.selected ? match_current : match);
    for (const Cell_Run &r : row.sel_runs) span(r.start, r.end, selection);
    for (const Glyph_Cell &g : row.glyphs) {
      Glyph_Shape shape;
      shape.kind = g.kind;
      std::copy(g.data, g.data + 9, shape.data);
      draw_glyph(l, shape, v.origin_x + cw * float(g.col), top, v.origin_x + cw * float(g.col + g.width), top + lh,
                 g.colour, scale);
    }
    // Descent is negative in ImGui, so ascent minus descent is the text height. A row of 20 with
    // ascent 13 and descent -3 leaves 4, so the text starts 2 below the top.
    const float text_y = std::floor(top + (lh - (ascent - descent)) / 2);
    for (const Term_Text_Run &r : row.text_runs) {
      ImFont *font = v.fonts[r.style] ? v.fonts[r.style] : v.font;
      const std::string_view text = run_text(row, r);
      if (r.shaped) {
        draw_cluster_cell(l, v, text, r, r.colour, text_y);
        continue;
      }
      // The font is pushed so that GetFontBaked returns this font at the terminal's size. The
      // prepared buffer is shared by all runs, so each is painted before the next is prepared.
      ImGui::PushFont(font, v.font_size);
      const std::string_view shown = fonts::prepare_text(font, ImGui::GetFontBaked(), text, prepared);
      ImGui::PopFont();
      add_text_px(l, font, r.colour, shown, v.font_size, v.origin_x + cw * float(r.start), text_y);
    }
    for (const Deco &d : row.decos)
      draw_decoration(l, v, d.kind, d.start, d.end, top, text_y + ascent, thickness, d.colour);
    if (hovered_osc8 && i == mc.row)
      draw_decoration(l, v, 0, hovered_run.start, hovered_run.end, top, text_y + ascent, thickness,
                      gui_color(look_now.palette.blue));
    if (!hovered_url.url.empty() && i >= hovered_url.first_row && i <= hovered_url.last_row) {
      // A URL over several rows is underlined in pieces. In 80 columns, one from row 3 column 70
      // to row 4 column 5 gives [70, 80) and [0, 6).
      const int a = i == hovered_url.first_row ? hovered_url.first_col : 0;
      const int b = i == hovered_url.last_row ? hovered_url.last_col + 1 : f.cols;
      draw_decoration(l, v, 0, a, b, top, text_y + ascent, thickness, gui_color(look_now.palette.blue));
    }
  }

  // The cursor.
  if (f.cursor_shown && f.cursor_row >= 0 && f.cursor_row < rows) {
    bool visible = true;
    // The cursor blinks when the terminal has focus and both flags are set. Otherwise it stays lit
    // and asks for no further frame.
    if (focused && f.cursor_blinking && v.cursor_blinking) {
      const Blink b = cursor_blink(now, v.last_input);
      visible = b.visible;
      frame.deadline = b.deadline;
    }
    if (visible) {
      int col = f.cursor_col, cells = 1;
      // On the second half of a wide character the cursor steps back to cover both cells: column 5
      // becomes column 4 with a width of 2.
      if (f.cursor_wide_tail && col > 0) {
        col--;
        cells = 2;
      }
      const Term_Row &row = v.term_rows[size_t(f.cursor_row)];
      const Term_Text_Run *cluster = nullptr;
      // A run of its own starting at this column can widen the cursor. Just a shaped one is
      // remembered, for repainting under a block cursor.
      for (const Term_Text_Run &r : row.text_runs)
        if (r.start == col && !r.mergeable) {
          cells = std::max<int>(cells, r.cells);
          if (r.shaped)
            cluster = &r;
        }
      const float x0 = v.origin_x + cw * float(col), x1 = x0 + cw * float(cells);
      const float top = v.origin_y + lh * float(f.cursor_row) - v.scroll_px;
      const uint32_t colour = gui_rgba(look_now.editor.cursor | 0xFF);
      if (!focused) {
        outline(l, x0, top, x1, top + lh, colour);
      } else {
        const float bar = std::max(1.0f, std::round(v.font_size / 8));
        switch (f.cursor_shape) {
        case vt::Cursor_Shape::Bar: l->AddRectFilled(ImVec2(x0, top), ImVec2(x0 + bar, top + lh), colour); break;
        case vt::Cursor_Shape::Underline:
          l->AddRectFilled(ImVec2(x0, top + lh - bar), ImVec2(x1, top + lh), colour);
          break;
        case vt::Cursor_Shape::Block: {
          // The block hides the text painted earlier, so the character is painted again on top in
          // the background colour. Spaces and control codes are skipped.
          l->AddRectFilled(ImVec2(x0, top), ImVec2(x1, top + lh), colour);
          const float text_y = std::floor(top + (lh - (ascent - descent)) / 2);
          const uint32_t c = col < int(row.codepoints.size()) ? row.codepoints[size_t(col)] : 0;
          if (cluster) {
            // The whole cluster, its marks too, as the cell shows it.
            draw_cluster_cell(l, v, run_text(row, *cluster), *cluster, f.background, text_y);
          } else if (c > 0x20) {
            const std::string text = base::utf8_of(c);
            add_text_px(l, v.font, f.background, text, v.font_size, x0, text_y);
          }
          break;
        }
        }
      }
    }
  }

  // The scroll bar.
  const vt::Scrollbar &sb = f.scrollbar;
  const Scrollbar_Result bar = draw_scrollbar(v.scrollbar, l, nullptr, 0, 0, x + w - TERMINAL_SCROLLBAR, y,
                                              TERMINAL_SCROLLBAR, h, float(sb.offset), float(sb.len), float(sb.total));
  if (bar.changed) {
    vt::Terminal_Lock lock(s);
    vt::Terminal &t = *s.terminal;
    // The scroll is relative, so the current offset is read again under the lock: a target of 120
    // from offset 100 scrolls by 20. Clearing scroll_px then aligns the view to a whole row.
    const int64_t target = std::max<int64_t>(0, int64_t(std::lround(bar.position)));
    const int64_t top_now = int64_t(vt::scrollbar(t).offset);
    vt::scroll_viewport(t, target - top_now);
    v.scroll_px = 0;
  }
  l->PopClipRect();
  // Scrolling during a selection must go on without new mouse input, so a frame is requested
  // within 16 ms. Zero means no deadline and is tested first, as a plain minimum would keep it.
  if (v.selecting && v.autoscroll != vt::Autoscroll::None)
    frame.deadline = frame.deadline ? std::min(frame.deadline, now + AUTOSCROLL_NS) : now + AUTOSCROLL_NS;
  // Skipped rows still have to be brought up to date, so the frame returns no later than the pace
  // allows.
  if (!pace.sync)
    frame.deadline = frame.deadline ? std::min(frame.deadline, pace.deadline) : pace.deadline;
  return frame;
}

}
