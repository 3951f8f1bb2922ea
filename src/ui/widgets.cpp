/*
 * Draws small controls (icons, bubbles, breadcrumbs, dividers, section headers, switches) straight
 * into ImGui draw lists, taking colours from one process-wide look. set_look copies a theme into
 * that look, and apply_style then turns its palette into ImGui's style, so it has to run second.
 * The drawing functions need a current ImGui context, because font, mouse state and pixel density
 * are read from it on each call. Clicks and drags come back as return values or through reference
 * parameters, and the caller keeps the open, on and dragging states. Between frames only the look
 * and the last tooltip persist here.
 */
#include "ui/widgets.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>  // ImTextCharFromUtf8: the library's own reading of the text it draws

#include "icons/icons.h"
#include "platform/gui.h"

namespace ui {

namespace {

// Colours to draw with until set_look runs. Only the palette and editor colours are taken from the
// theme; ansi and light keep Look's defaults, as does everything when the theme is not found.
Look current_look = [] {
  Look l;
  if (const theme::Theme *t = theme::find("Catppuccin Mocha")) {
    l.palette = t->palette;
    l.editor = t->editor;
  }
  return l;
}();

const theme::Palette &pal() { return current_look.palette; }

// The glyph of a code point in the current font at the current size, or null.
const ImFontGlyph *glyph_of(unsigned int c) {
#if IMGUI_VERSION_NUM >= 19200
  // The NoFallback lookup returns null for a missing glyph instead of a substitute, which lets
  // text_top and ink_centre switch to their estimates.
  return ImGui::GetFontBaked()->FindGlyphNoFallback(ImWchar(c));
#else
  return ImGui::GetFont()->FindGlyphNoFallback(ImWchar(c));
#endif
}

// Glyph boxes are in font pixels at the font's own size; scale them to the current size.
float glyph_scale() {
#if IMGUI_VERSION_NUM >= 19200
  // Baked glyphs are already made for the current size, so their boxes need no scaling.
  return 1.0f;
#else
  // A font loaded at 13 pixels and shown at 26 gives 2.
  return ImGui::GetFontSize() / ImGui::GetFont()->FontSize;
#endif
}

// Uses the steady clock, so a change of the system time cannot make a tooltip's animation jump.
// Only differences between two readings mean anything.
double now_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}

const Look &look() { return current_look; }

// Copies by value and also updates the tint the icons module uses for files. ImGui's own style is
// left alone, so apply_style has to follow for the new palette to reach it.
void set_look(const theme::Theme &t) {
  current_look.palette = t.palette;
  current_look.editor = t.editor;
  current_look.ansi = t.ansi;
  current_look.light = t.light;
  icons::file_tint = gui_rgba(t.editor.icon_tint);
}

uint32_t gui_color(uint32_t rgb, float alpha) {
  // Adding 0.5 before the truncating cast rounds to nearest: an alpha of 0.5 gives 127.5 + 0.5 =
  // 128. The clamp keeps the value within one byte.
  uint32_t a = uint32_t(std::clamp(alpha, 0.0f, 1.0f) * 255 + 0.5f);
  return IM_COL32((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff, a);
}

uint32_t gui_rgba(theme::Rgba c) { return IM_COL32(c >> 24, (c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff); }

// Alpha sits in the top byte, and the three colour bytes pass through untouched. The factor is
// expected in 0…1, since the product is not clamped: alpha 128 at 0.5 gives 64.
uint32_t scale_alpha(uint32_t gui, float factor) {
  const uint32_t a = gui >> 24;
  return (gui & 0x00FFFFFFu) | (uint32_t(float(a) * factor + 0.5f) << 24);
}

void apply_style(bool light) {
  ImGuiStyle &s = ImGui::GetStyle();
  // Starting from a default style makes repeated calls independent of the previous theme. The
  // light or dark preset then fills the colours that are not set below.
  s = ImGuiStyle();
  if (light)
    ImGui::StyleColorsLight(&s);
  else
    ImGui::StyleColorsDark(&s);
  s.WindowRounding = 0;
  s.WindowBorderSize = 0;
  s.PopupRounding = 6;
  s.FramePadding = ImVec2(8, 4);
  s.FrameRounding = 5;
  s.ItemSpacing = ImVec2(6, 4);
  s.ScrollbarSize = 10;
  s.ScrollbarRounding = 6;
  const theme::Palette &p = pal();
  // The alpha argument is what hides the scrollbar track and idle buttons: at 0 they blend into
  // whatever lies behind them.
  auto set = [&](ImGuiCol col, uint32_t rgb, float alpha = 1) {
    s.Colors[col] = ImGui::ColorConvertU32ToFloat4(gui_color(rgb, alpha));
  };
  set(ImGuiCol_Text, p.text);
  set(ImGuiCol_TextDisabled, p.overlay0);
  set(ImGuiCol_WindowBg, p.base);
  set(ImGuiCol_PopupBg, p.mantle);
  set(ImGuiCol_Border, p.surface0);
  set(ImGuiCol_FrameBg, p.surface0);
  set(ImGuiCol_FrameBgHovered, p.surface1);
  set(ImGuiCol_FrameBgActive, p.surface1);
  set(ImGuiCol_ScrollbarBg, p.base, 0);
  set(ImGuiCol_ScrollbarGrab, p.surface1, 0.8f);
  set(ImGuiCol_ScrollbarGrabHovered, p.surface2);
  set(ImGuiCol_ScrollbarGrabActive, p.overlay0);
  set(ImGuiCol_CheckMark, p.lavender);
  set(ImGuiCol_Button, p.surface0, 0);
  set(ImGuiCol_ButtonHovered, p.surface1);
  set(ImGuiCol_ButtonActive, p.surface2);
  set(ImGuiCol_Header, p.surface0);
  set(ImGuiCol_HeaderHovered, p.surface1);
  set(ImGuiCol_HeaderActive, p.surface2);
  set(ImGuiCol_TextSelectedBg, p.surface2, 0.6f);
#if IMGUI_VERSION_NUM >= 19130
  set(ImGuiCol_NavCursor, p.lavender);
#else
  set(ImGuiCol_NavHighlight, p.lavender);
#endif
}

float density() {
  float d = ImGui::GetIO().DisplayFramebufferScale.x;
  // Falls back to 1 for a scale of zero or less, so the result can be divided by, as
  // draw_field_frame does.
  return d > 0 ? d : 1;
}

float text_top(float y, float h) {
  float scale = glyph_scale();
  // H has a flat top and stands on the baseline, so its ink height is the cap height. Without that
  // glyph, 70% of the ascent stands in.
  const ImFontGlyph *g = glyph_of('H');
  ImFont *font = ImGui::GetFont();
#if IMGUI_VERSION_NUM >= 19200
  float ascent = ImGui::GetFontBaked()->Ascent;
#else
  float ascent = font->Ascent * scale;
#endif
  (void)font;
  // The cap height is the ink height of "H", rounded to whole points.
  float cap = g ? std::round((g->Y1 - g->Y0) * scale) : std::round(ascent * 0.7f);
  // (h + cap) / 2 is the baseline that centres the capitals, and the ascent leads from there up to
  // the top of the line. With y = 0, h = 30, cap = 10 and ascent = 13, the baseline is 20 and the
  // result 7, so the capitals fill 10 to 20.
  return std::round(y + (h + cap) / 2 - ascent);
}

// Only the first code point is measured, so this suits one-glyph labels; longer text would have
// just its first character centred.
Point ink_centre(std::string_view text, float x, float y, float w, float h) {
  float d = density();
  float scale = glyph_scale();
  unsigned int c = 0;
  if (!text.empty())
    ImTextCharFromUtf8(&c, text.data(), text.data() + text.size());
  const ImFontGlyph *g = text.empty() ? nullptr : glyph_of(c);
  float ix, iy, iw, ih;
  if (g) {
    ix = g->X0 * scale;
    iy = g->Y0 * scale;
    iw = (g->X1 - g->X0) * scale;
    ih = (g->Y1 - g->Y0) * scale;
  } else {
    // With no glyph box, the text's layout size is centred instead. Empty text counts as zero wide
    // and one line high, which gives a usable position.
    ImVec2 size =
        text.empty() ? ImVec2(0, ImGui::GetFontSize()) : ImGui::CalcTextSize(text.data(), text.data() + text.size());
    ix = iy = 0;
    iw = size.x;
    ih = size.y;
  }
  // Subtracting ix and iy cancels the gap between the drawing position and the ink. In a box 20
  // wide at x = 0, ink from 2 to 10 is 8 wide, giving 6 - 2 = 4, and the ink lands at 6 to 14.
  return {snap(x + (w - iw) / 2 - ix, d), snap(y + (h - ih) / 2 - iy, d)};
}

void add_text_px(ImDrawList *list, ImFont *font, uint32_t color, std::string_view text, float size, float x, float y) {
  // Neither GUI library version in the tree rounds text positions inside AddText, so snapping
  // here to device pixels is what keeps text crisp.
  float d = density();
  list->AddText(font, size, ImVec2(snap(x, d), snap(y, d)), color, text.data(), text.data() + text.size());
}

float text_width(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; }

void text_at(ImDrawList *list, float x, float y, uint32_t rgb, std::string_view text) {
  list->AddText(ImVec2(x, y), gui_color(rgb), text.data(), text.data() + text.size());
}

// Measures with whichever font is current at the call, so a caller drawing in another font must
// push it first, as section_header does.
std::string ellipsize(std::string_view text, float max_width) { return ellipsize(text, max_width, text_width); }

// Here (x, y) is the centre of the icon, unlike draw_file_icon, which takes the top left corner.
void draw_chevron(ImDrawList *list, bool down, uint32_t tint, float x, float y, float size) {
  float d = density();
  icons::draw(list, down ? icons::CHEVRON_DOWN : icons::CHEVRON_RIGHT, tint, snap(x - size / 2, d),
              snap(y - size / 2, d), size, d);
}

// Looks the icon up by the part after the last slash, or by the whole path when it has none. An
// empty path is looked up as ".".
void draw_file_icon(ImDrawList *list, std::string_view path, float x, float y) {
  std::string_view name = path;
  if (size_t slash = name.rfind('/'); slash != std::string_view::npos)
    name = name.substr(slash + 1);
  if (path.empty())
    name = ".";
  float d = density();
  icons::draw(list, uint16_t(icons::for_file(name) & 0xffff), 0, snap(x, d), snap(y, d), 16, d);
}

void draw_field_frame(ImDrawList *list, bool focused, float x, float y, float w, float h) {
  // The fringe is the width of the antialiased edge. It belongs to the draw list, which others
  // share, so it is restored at the end.
  float fringe = list->_FringeScale;
  list->_FringeScale = 1.0f / density();  // one device pixel
  if (focused) {
    list->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + h), gui_color(pal().mauve), 4);
    // Covering all but the outer pixel leaves a one-unit mauve ring. The radius drops from 4 to 3
    // to stay concentric with the outer corner.
    list->AddRectFilled(ImVec2(x + 1, y + 1), ImVec2(x + w - 1, y + h - 1), gui_color(pal().surface0), 3);
  } else {
    list->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + h), gui_color(pal().surface0), 4);
  }
  list->_FringeScale = fringe;
}

void draw_bubble(ImDrawList *list, int side, float x0, float y0, float x1, float y1, float pointer, float f) {
  theme::Rgba shadow = current_look.editor.shadow;
  float sa = float(shadow & 0xff);
  // Four widening, translucent rectangles stand in for a blurred shadow: they overlap most near
  // the bubble and thin out away from it. Each radius is the bubble's 6 plus the spread, which
  // keeps the corners concentric.
  struct Layer {
    float spread, radius, alpha;
  } layers[] = {{1.5f, 7.5f, f * 0.22f}, {3, 9, f * 0.11f}, {4.5f, 10.5f, f * 0.22f / 3}, {6, 12, f * 0.055f}};
  for (const Layer &l : layers) {
    // Combines the theme's shadow alpha with the layer's share, which already contains the fade f.
    // For 255 and f = 1, the first layer gets 255 * 0.22 = 56.
    uint32_t a = uint32_t(sa * l.alpha + 0.5f);
    list->AddRectFilled(ImVec2(x0 - l.spread, y0 - l.spread + 2), ImVec2(x1 + l.spread, y1 + l.spread + 2),
                        gui_rgba((shadow & 0xffffff00u) | a), l.radius);
  }
  uint32_t alpha = uint32_t(f * 255 + 0.5f);
  uint32_t fill = gui_color(pal().mantle) & ~IM_COL32_A_MASK;
  fill |= alpha << IM_COL32_A_SHIFT;
  uint32_t line = (gui_color(pal().overlay0) & ~IM_COL32_A_MASK) | (alpha << IM_COL32_A_SHIFT);
  list->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), fill, 6);
  list->AddRect(ImVec2(x0, y0), ImVec2(x1, y1), line, 6, 0, 1);
  // The pointer: 14 wide at its base, 7 long, kept 13 pixels inside the corners.
  constexpr float HALF = 7, LENGTH = 7, INSET = 13;
  ImVec2 a, b, tip;
  if (side == 2) {
    // std::clamp needs its upper bound to be no less than the lower one. In a bubble only 20 high,
    // y1 - INSET is y0 + 7, so the max raises it to y0 + 13.
    float py = std::clamp(pointer, y0 + INSET, std::max(y1 - INSET, y0 + INSET));
    a = ImVec2(x0, py - HALF);
    b = ImVec2(x0, py + HALF);
    tip = ImVec2(x0 - LENGTH, py);
    // Paints over the outline where the pointer joins the body; otherwise a line would cross the
    // pointer's base.
    list->AddRectFilled(ImVec2(x0 - 0.5f, py - HALF + 1), ImVec2(x0 + 1.5f, py + HALF - 1), fill);
  } else {
    float px = std::clamp(pointer, x0 + INSET, std::max(x1 - INSET, x0 + INSET));
    float edge = side == 1 ? y1 : y0;
    // Direction away from the body: down from the bottom edge, up from the top edge.
    float dir = side == 1 ? 1 : -1;
    a = ImVec2(px - HALF, edge);
    b = ImVec2(px + HALF, edge);
    tip = ImVec2(px, edge + dir * LENGTH);
    // The min and max order the corners for either direction. With the bottom edge at 100 the
    // patch covers 98.5 to 100.5, and with the top edge at 50 it covers 50 to 52.
    list->AddRectFilled(ImVec2(px - HALF + 1, std::min(edge, edge - dir * 1.5f)),
                        ImVec2(px + HALF - 1, std::max(edge, edge - dir * 1.5f) + 0.5f), fill);
  }
  list->AddTriangleFilled(a, tip, b, fill);
  // Only the two slanted sides are outlined, which leaves the base open to the body.
  list->AddLine(a, tip, line, 1);
  list->AddLine(tip, b, line, 1);
}

namespace {
// The one tooltip of the process: its text, since when it shows, and the GUI frame that drew it.
struct Tooltip_Shown {
  std::string text;
  double start = 0;
  ImGuiContext *context = nullptr;
  int frame = -1;
} tooltip_shown;
}  // namespace

bool tooltip(std::string_view text, float ax0, float ay0, float ax1, float ay1) {
  std::string &shown = tooltip_shown.text;
  double &start = tooltip_shown.start;
  double now = now_seconds();
  // The text identifies the tooltip: new text restarts the animation, while the same text keeps
  // its clock from frame to frame.
  if (text != shown) {
    shown = std::string(text);
    start = now;
  }
  // Recorded so that tooltip_drawn can tell whether this context drew the tooltip in its current
  // frame.
  tooltip_shown.context = ImGui::GetCurrentContext();
  tooltip_shown.frame = ImGui::GetFrameCount();
  ImVec2 size = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size(), false, TOOLTIP_WRAP);
  ImVec2 display = ImGui::GetIO().DisplaySize;
  Tooltip_Place p = tooltip_place(size.x, size.y, {ax0, ay0, ax1, ay1}, display.x, display.y, now - start);
  // The slide offset pushes the bubble away from its resting place, downwards when below the
  // anchor and upwards when above.
  float y = p.y + (p.below ? p.slide : -p.slide);
  ImDrawList *list = ImGui::GetForegroundDrawList();
  draw_bubble(list, p.below ? 0 : 1, p.x, y, p.x + p.w, y + p.h, (ax0 + ax1) / 2, p.alpha);
  list->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(p.x + 10, y + 6), gui_color(pal().text, p.alpha),
                shown.data(), shown.data() + shown.size(), TOOLTIP_WRAP);
  // Until the bubble is opaque the caller has to keep producing frames, or the animation would
  // stall.
  return p.alpha < 1;
}

// The returned view points into the shared tooltip text, so copy it if it must outlive the next
// tooltip call.
std::string_view tooltip_drawn() {
  if (tooltip_shown.context != ImGui::GetCurrentContext() || tooltip_shown.frame != ImGui::GetFrameCount())
    return {};
  return tooltip_shown.text;
}

// The last entry of `folders` is the file's own name, so it gets the file icon. Without folders,
// the bar starts directly with the symbols.
void draw_breadcrumbs(std::span<const std::string_view> folders, std::string_view file_path,
                      std::span<const Crumb_Symbol> symbols, float x, float y, float w) {
  ImDrawList *list = ImGui::GetWindowDrawList();
  list->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + 30), gui_color(pal().base));
  list->PushClipRect(ImVec2(x, y), ImVec2(x + w, y + 30), true);
  float ty = text_top(y, 30);
  float cx = x + 16;
  uint32_t name_color = gui_color(pal().subtext0), chevron = gui_color(pal().overlay1);
  ImFont *font = ImGui::GetFont();
  float size = ImGui::GetFontSize();
  for (size_t i = 0; i < folders.size(); i++) {
    bool last = i + 1 == folders.size();
    if (last) {
      draw_file_icon(list, file_path, cx, y + 7);
      // 16 for the icon and 6 for the gap before the name.
      cx += 22;
    }
    std::string_view name = folders[i];
    add_text_px(list, font, name_color, name, size, cx, ty);
    cx += ImGui::CalcTextSize(name.data(), name.data() + name.size()).x;
    // A chevron stands only between two items, so the last folder entry gets one only if symbols
    // follow.
    if (!last || !symbols.empty()) {
      draw_chevron(list, false, chevron, cx + 9, y + 15, 14);
      cx += 18;
    }
  }
  float d = density();
  for (size_t i = 0; i < symbols.size(); i++) {
    const Crumb_Symbol &s = symbols[i];
    icons::draw(list, s.icon, s.tint, snap(cx, d), snap(y + 8, d), 14, d);
    add_text_px(list, font, name_color, s.name, size, cx + 18, ty);
    cx += 18 + ImGui::CalcTextSize(s.name.data(), s.name.data() + s.name.size()).x;
    if (i + 1 < symbols.size()) {
      draw_chevron(list, false, chevron, cx + 9, y + 15, 14);
      cx += 18;
    }
  }
  list->PopClipRect();
}

// The hit test is done by hand, without an ImGui item. A drag starts only with a press inside the
// band but survives the pointer leaving it, since only the button's release clears `dragging`.
bool divider_band(ImDrawList *list, bool &dragging, float x, float y, float w) {
  ImGuiIO &io = ImGui::GetIO();
  bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) &&
                 ImGui::IsMouseHoveringRect(ImVec2(x, y), ImVec2(x + w, y + 6), false);
  if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
    dragging = true;
  if (!io.MouseDown[ImGuiMouseButton_Left])
    dragging = false;
  if (hovered || dragging)
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
  if (hovered || dragging)
    list->AddLine(ImVec2(x, y + 3), ImVec2(x + w, y + 3), gui_color(pal().lavender), 2);
  else
    list->AddLine(ImVec2(x, y + 3), ImVec2(x + w, y + 3), gui_color(pal().surface0), 1);
  return dragging;
}

// The height is recomputed from the pointer's position against `bottom` while a drag runs, and is
// left as it was otherwise.
void section_divider(ImDrawList *list, float &height, bool &dragging, float x, float y, float w, float total_height,
                     float bottom) {
  if (divider_band(list, dragging, x, y, w))
    height = divider_drag_height(bottom, ImGui::GetIO().MousePos.y, total_height);
}

Section_Header_Result section_header(ImDrawList *dl, const char *header_id, const char *action_id,
                                     std::string_view title, bool open, std::span<const Section_Action> actions,
                                     std::string_view (*tip)(void *data, int index), void *tip_data, float x, float y,
                                     float width) {
  constexpr float HEADER = 22;
  Section_Header_Result out;
  const theme::Palette &p = pal();
  const float d = density();
  // The buttons first, so that a click on one is not the header's.
  bool on_button = false;
  // With x = 0, width = 200 and two actions this is 200 - 8 - 44 = 148, so the buttons start at
  // 148 and 170.
  const float buttons_left = x + width - 8 - 22 * float(actions.size());
  for (size_t i = 0; i < actions.size(); i++) {
    const float bx = buttons_left + 22 * float(i), by = y + 1;
    // All actions share `action_id`, so the index scope is what keeps their ImGui IDs distinct.
    ImGui::PushID(int(i));
    ImGui::SetCursorScreenPos(ImVec2(bx, by));
    const bool clicked = ImGui::InvisibleButton(action_id, ImVec2(20, 20));
    const bool hovered = ImGui::IsItemHovered();
    // Asks about the same item twice: the plain test shows the hover square at once, while the
    // delayed one holds back the tooltip. Both must directly follow the button, because they refer
    // to the last item.
    const bool show_tip = hovered && ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal);
    ImGui::PopID();
    if (hovered) {
      on_button = true;
      dl->AddRectFilled(ImVec2(bx, by), ImVec2(bx + 20, by + 20), gui_color(p.surface0), 4);
      out.wants_frame = true;
    }
    if (show_tip && tip)
      tooltip(tip(tip_data, int(i)), bx, by, bx + 20, by + 20);
    icons::draw(dl, actions[i].icon, gui_color(p.text), snap(bx + 2, d), snap(by + 2, d), 16, d);
    if (clicked)
      out.clicked = int(i);
  }
  bool header_clicked = false;
  // ImGui asserts on an invisible button of zero size, so a header too narrow for one goes without
  // it.
  if (const float hw = std::max(0.0f, buttons_left - x); hw >= 1) {
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    header_clicked = ImGui::InvisibleButton(header_id, ImVec2(hw, HEADER));
  }
  draw_chevron(dl, open, gui_color(p.text), x + 12, y + 11, 16);
  // The current font stands in when no bold one is loaded.
  ImFont *font = platform::gui_shared.ui_bold ? platform::gui_shared.ui_bold : ImGui::GetFont();
  ImGui::PushFont(font, 0.0f);
  // Has to run with the title font pushed, because ellipsize measures in the current font. With
  // buttons at 148 and x = 0, the title starts at 22 and may take 118.
  const std::string shown = ellipsize(title, std::max(0.0f, buttons_left - 8 - (x + 22)));
  add_text_px(dl, ImGui::GetFont(), gui_color(p.text), shown, ImGui::GetFontSize(), x + 22, text_top(y, HEADER));
  ImGui::PopFont();
  out.toggled = header_clicked && !on_button;
  return out;
}

bool glyph_button(ImDrawList *list, std::string_view glyph, float x, float y) {
  // The flag keeps the button responsive while another item is active, such as a text field being
  // edited.
  bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                 ImGui::IsMouseHoveringRect(ImVec2(x, y), ImVec2(x + 20, y + 20), false);
  Point at = ink_centre(glyph, x, y, 20, 20);
  uint32_t color = gui_color(pal().subtext0);
  if (hovered)
    list->AddRectFilled(ImVec2(x, y), ImVec2(x + 20, y + 20), gui_color(pal().surface0), 4);
  list->AddText(ImVec2(at.x, at.y), color, glyph.data(), glyph.data() + glyph.size());
  // Fires on the press, whereas the invisible buttons of section_header fire on release.
  return hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}

// The label, a gap of 8 and the 26-wide track. draw_switch uses the same sum for its hit area, so
// layout and clicks agree.
float switch_width(std::string_view label) { return text_width(label) + 8 + 26; }

bool draw_switch(ImDrawList *list, std::string_view label, bool on, float x, float y) {
  const float w = switch_width(label), h = 20;
  const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                       ImGui::IsMouseHoveringRect(ImVec2(x, y), ImVec2(x + w, y + h), false);
  if (hovered)
    list->AddRectFilled(ImVec2(x - 4, y), ImVec2(x + w + 4, y + h), gui_color(pal().surface0), 4);
  add_text_px(list, ImGui::GetFont(), gui_color(on ? pal().text : pal().subtext0), label, ImGui::GetFontSize(), x,
              text_top(y, h));
  // The track and its knob: right and in the accent colour when on.
  const float tx = x + w - 26, ty = y + 4;
  list->AddRectFilled(ImVec2(tx, ty), ImVec2(tx + 26, ty + 12), gui_color(on ? pal().blue : pal().surface2), 6);
  // The knob's centre lies 6 from either end of the track, so its 4.5 radius leaves a margin of
  // 1.5.
  const float kx = on ? tx + 20 : tx + 6;
  list->AddCircleFilled(ImVec2(kx, ty + 6), 4.5f, gui_color(on ? pal().base : pal().overlay1));
  // Only reports the press; `on` is a copy, so the caller flips the state and passes it back in.
  return hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}

void panel_body_begin(const char *id, float width, float height) {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 6));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
  // A child without a border ignores window padding unless this flag is set, so the pushed 12 x 6
  // would have no effect without it.
  ImGui::BeginChild(id, ImVec2(width, height), ImGuiChildFlags_AlwaysUseWindowPadding);
}

// Undoes the begin in reverse order. ImGui requires EndChild even when the child is clipped away,
// which is why panel_body_begin has no result to test.
void panel_body_end() {
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
}

}
