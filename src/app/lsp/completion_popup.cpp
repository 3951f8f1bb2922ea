// The completion popup: at most twelve rows under (or above) the completed word, matched letters
// in bold, the selected item's documentation in a box beside the list, and the selected item
// resolved when the list came without its documentation.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/lsp/completion.h"
#include "app/markdown/markdown_view.h"
#include "app/lsp/lsp_state.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "fonts/fonts.h"
#include "fuzzy/pattern.h"
#include "fuzzy/score.h"
#include "icons/icons.h"
#include "lsp/dispatch.h"
#include "lsp/send.h"
#include "platform/clock.h"
#include "syntax/languages.h"
#include "text/piece_tree.h"
#include "ui/widgets.h"

namespace app {

namespace {

// The colour is a pointer to a palette member, not a colour value, so the drawing code looks it up
// in the palette in use at that moment.
struct Kind_Look {
  uint16_t icon;
  uint32_t theme::Palette::*colour;
};

// The text, method, field, class, enum, value, module and default icons.
constexpr uint16_t ICON_TEXT = 658, ICON_METHOD = 652, ICON_FIELD = 655, ICON_CLASS = 653, ICON_ENUM = 654,
                   ICON_VALUE = 656, ICON_MODULE = 657, ICON_DEFAULT = 659;

// Several kinds share an icon and are told apart by colour; a kind without a case of its own gets
// the default icon in teal.
Kind_Look kind_look(lsp::Completion_Item_Kind k) {
  using K = lsp::Completion_Item_Kind;
  using P = theme::Palette;
  switch (k) {
  case K::Text: return {ICON_TEXT, &P::text};
  case K::Keyword: return {ICON_TEXT, &P::mauve};
  case K::Method:
  case K::Function: return {ICON_METHOD, &P::blue};
  case K::Constructor: return {ICON_METHOD, &P::lavender};
  case K::Field:
  case K::Variable: return {ICON_FIELD, &P::text};
  case K::Property: return {ICON_FIELD, &P::maroon};
  case K::Class:
  case K::Interface: return {ICON_CLASS, &P::yellow};
  case K::Struct: return {ICON_CLASS, &P::teal};
  case K::Type_Parameter: return {ICON_CLASS, &P::maroon};
  case K::Enum:
  case K::Enum_Member: return {ICON_ENUM, &P::yellow};
  case K::Value:
  case K::Constant: return {ICON_VALUE, &P::peach};
  case K::Module: return {ICON_MODULE, &P::text};
  case K::File:
  case K::Folder: return {ICON_MODULE, &P::mauve};
  case K::Reference: return {ICON_MODULE, &P::yellow};
  case K::Snippet: return {ICON_DEFAULT, &P::flamingo};
  default: return {ICON_DEFAULT, &P::teal};
  }
}

// Measures without wrapping, in the font and size the text will be drawn with, since bold and
// regular runs differ in width.
float width_in(ImFont *font, float size, std::string_view s) {
  return font->CalcTextSizeA(size, FLT_MAX, 0, s.data(), s.data() + s.size()).x;
}

// The resolve steps of the selected row: take an arrived reply (it answers the item it was asked
// about, which need not be the selected one any more), else ask about the selected item.
void resolve_selected(Completion_State &cs, std::span<const lsp::Completion_Item> items) {
  if (cs.rows.empty())
    return;
  if (cs.resolve_request) {
    lsp::Response *r = lsp::response_poll(*cs.client, cs.resolve_request);
    if (!r)
      return;  // one resolve request at a time
    if (cs.resolved)
      lsp::response_destroy(cs.resolved);
    // Kept whatever it holds, an error included, so that the same item is not asked about again
    // while it stays selected. One reply is kept at a time, so coming back to an earlier item asks
    // anew.
    cs.resolved = r;
    cs.resolved_index = cs.resolving_index;
    cs.resolve_request = 0;
    cs.resolving_index = -1;
  }
  // Rows hold indexes into the item list, so the kept reply is matched by item index and still
  // fits when filtering moves the item to another row. This relies on selected being in range,
  // which completion_scroll has seen to.
  const int64_t index = cs.rows[size_t(cs.selected)].index;
  if (cs.resolved && cs.resolved_index == index)
    return;
  const lsp::Completion_Item &item = items[size_t(index)];
  if (item.documentation.value.empty() && cs.client->capabilities.completion_resolve &&
      cs.client->state == lsp::Client_State::Running) {
    cs.resolve_request = lsp::request_completion_resolve(*cs.client, item);
    // A zero id means nothing was sent; resolving_index is then left alone and the next frame
    // tries again.
    if (cs.resolve_request)
      cs.resolving_index = index;
  }
}

}

// Brings selected into range and moves the window of visible rows as little as needed to contain
// it. With twelve visible rows starting at 0, selecting row 15 gives 15 - 11 = 4, so rows 4 to 15
// show. An empty list leaves selected at 0.
void completion_scroll(Completion_State &cs) {
  const int64_t n = int64_t(cs.rows.size());
  cs.selected = std::clamp<int64_t>(cs.selected, 0, std::max<int64_t>(0, n - 1));
  if (cs.selected < cs.first_visible)
    cs.first_visible = cs.selected;
  if (cs.selected >= cs.first_visible + COMPLETION_VISIBLE_ROWS)
    cs.first_visible = cs.selected - (COMPLETION_VISIBLE_ROWS - 1);
}

// Places the list from the word's start, the top of its line, the row height and the display size.
// Having no drawing calls or state, it can be worked through by hand: with rows of 20 pixels and
// twelve of them, the height is 20 * 12 + 2 = 242.
Popup_Box completion_geometry(float start_x, float top, float rh, int64_t rows, float dw, float dh) {
  Popup_Box b;
  b.width = std::min(dw - 16, 430.0f);
  // Shifted left by the 23 pixels that the icon column takes, so that the labels line up with the
  // word, then kept 8 pixels from either edge. On a display 1000 wide, a word at 900 gives
  // min(877, 562) = 562.
  b.x = std::min(std::max(start_x - 23, 8.0f), std::max(dw - b.width - 8, 8.0f));
  b.height = rh * float(std::min<int64_t>(rows, COMPLETION_VISIBLE_ROWS)) + 2;
  // Below the line if it fits, else above. With height 242, rows of 20 and a display 800 high, a
  // line at 100 puts the list at 122; a line at 600 would need 866, so the list goes to 600 - 242
  // - 2 = 356.
  b.y = top + rh + b.height + 4 < dh ? top + rh + 2 : top - b.height - 2;
  return b;
}

// Tries the right of the list, then the left, then below it. On a display 1000 wide with a list of
// 430 and a box of 300, a list at 200 puts the box at 634; a list at 562 would end it at 1296, so
// it goes left to 258.
Docs_Place docs_position(const Popup_Box &p, float docs_width, float dw) {
  Docs_Place d{p.x + p.width + 4, p.y};
  if (d.x + docs_width > dw - 8) {
    d.x = p.x - 4 - docs_width;
    if (d.x < 8)
      d = {p.x, p.y + p.height + 4};
  }
  return d;
}

void draw_completion_popup(App_Window *w, Completion_State &cs, std::span<const lsp::Completion_Item> items) {
  Tab *tab = cs.tab;
  ui::View &view = tab->view;
  const ui::Point_Answer at = ui::view_offset_pos(view, cs.word_start);
  if (!at.ok || !view.font)
    return;
  // Measured once, at the first draw. Zero stands for not yet measured, hence the minimum of 1.
  if (cs.first_draw_latency == 0)
    cs.first_draw_latency = std::max<int64_t>(1, platform::now_ns() - cs.request_time);

  const int64_t n = int64_t(cs.rows.size());
  // Scrolling comes first because it brings selected into range, and resolve_selected indexes the
  // rows with it.
  completion_scroll(cs);
  resolve_selected(cs, items);

  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float rh = view.row_height;
  const Popup_Box box = completion_geometry(at.x, at.y, rh, n, display.x, display.y);
  const float x = box.x, y = box.y, width = box.width, height = box.height;

  const ui::Look &look = ui::look();
  const theme::Palette &p = look.palette;
  ImGui::SetNextWindowPos(ImVec2(x, y));
  ImGui::SetNextWindowSize(ImVec2(width, height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 3);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(1, 1));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::gui_color(p.mantle));
  ImGui::PushStyleColor(ImGuiCol_Border, ui::gui_color(p.surface2));
  // The window must not take the keyboard focus when it appears, or typing would stop reaching the
  // editor. Its title bar, scrollbar and navigation are off because the rows are drawn and
  // hit-tested by hand below.
  const bool open =
      ImGui::Begin("##completion", nullptr,
                   ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                       ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
  bool accept = false;
  bool inline_detail = false;
  if (open) {
    const bool hovered = ImGui::IsWindowHovered();
    if (hovered)
      cs.first_visible -= int64_t(std::lround(ImGui::GetIO().MouseWheel * 3));
    // Bounds the first row after the wheel has moved it, so that the loop below indexes existing
    // rows; a list shorter than the window stays at 0.
    cs.first_visible = std::clamp<int64_t>(cs.first_visible, 0, std::max<int64_t>(0, n - COMPLETION_VISIBLE_ROWS));

    const std::string query = text::slice_string(tab->editor.buffer->root, cs.word_start,
                                                 tab->editor.selections[size_t(tab->editor.primary)].head);
    const fuzzy::Pattern pattern = fuzzy::pattern_make(query);
    ImFont *regular = view.font;
    // Falls back to the regular font when the view has no bold one; matched letters then stand out
    // by colour alone.
    ImFont *bold = view.fonts[size_t(fonts::Font_Style::Bold)] ? view.fonts[size_t(fonts::Font_Style::Bold)] : regular;
    const float size = view.size;
    const float d = ui::density();
    ImDrawList *list = ImGui::GetWindowDrawList();
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const int64_t last = std::min<int64_t>(n, cs.first_visible + COMPLETION_VISIBLE_ROWS);
    for (int64_t r = cs.first_visible; r < last; r++) {
      const lsp::Completion_Item &item = items[size_t(cs.rows[size_t(r)].index)];
      const float top = y + 1 + rh * float(r - cs.first_visible);
      const float left = x + 1, right = x + width - 1;
      const bool over = hovered && mouse.y >= top && mouse.y < top + rh && mouse.x >= left && mouse.x < right;
      if (r == cs.selected)
        list->AddRectFilled(ImVec2(left, top), ImVec2(right, top + rh), ui::gui_color(p.surface0));
      else if (over)
        list->AddRectFilled(ImVec2(left, top), ImVec2(right, top + rh), ui::gui_color(p.surface0, 0x60 / 255.0f));
      const Kind_Look k = kind_look(item.kind);
      icons::draw(list, k.icon, ui::gui_color(p.*k.colour), ui::snap(x + 4, d), ui::snap(top + (rh - 16) / 2, d), 16,
                  d);

      // The label in runs of matched (bold, mauve) and other characters.
      std::vector<int64_t> hits;
      if (!pattern.terms.empty())
        hits = fuzzy::positions(pattern, item.label, false);
      const float ty = top + (rh - size) / 2;
      float lx = x + 23;
      size_t i = 0, h = 0;
      const std::string_view label = item.label;
      // Each pass takes the longest run whose bytes are alike matched or unmatched. For push_back
      // with hits 0 and 5 the runs are p, ush_, b and ack. This relies on the hits being in
      // ascending order, as h just moves forward.
      while (i < label.size()) {
        const bool lit = h < hits.size() && hits[h] == int64_t(i);
        size_t j = i;
        while (j < label.size() && (h < hits.size() && hits[h] == int64_t(j)) == lit) {
          if (lit)
            h++;
          j++;
        }
        const std::string_view run = label.substr(i, j - i);
        ImFont *f = lit ? bold : regular;
        ui::add_text_px(list, f, ui::gui_color(lit ? p.mauve : p.text), run, size, lx, ty);
        // After the loop lx is the right end of the label, used for the strike-through and for the
        // room left to the detail.
        lx += width_in(f, size, run);
        i = j;
      }
      if (item.deprecated) {
        const float my = ui::snap(top + rh / 2, d);
        list->AddLine(ImVec2(x + 23, my), ImVec2(lx, my), ui::gui_color(p.overlay1), 1);
      }

      // The detail on the right.
      const float detail_right = x + width - 11;
      const float room = detail_right - (lx + 16);
      std::string_view detail = first_line_of(item.detail);
      std::string shown;
      // A one-line detail that fits, on an item without documentation, is shown whole in the row,
      // and the box beside the list is then not drawn. The chosen item is fetched through
      // completion_item rather than taken from the list, so that the row and the box work from the
      // same item.
      if (r == cs.selected) {
        const lsp::Completion_Item *chosen = completion_item(cs, r);
        if (chosen && chosen->documentation.value.empty() && !chosen->detail.empty() &&
            chosen->detail.find('\n') == std::string_view::npos && width_in(regular, size, chosen->detail) <= room) {
          inline_detail = true;
          shown = chosen->detail;
        }
      }
      // The flag stays set for the rows after the selected one, so the second test is needed for
      // them to get their own shortened detail.
      if (!inline_detail || r != cs.selected) {
        ImGui::PushFont(regular, size);
        shown = room > 0 ? ui::ellipsize(detail, room) : std::string();
        ImGui::PopFont();
      }
      if (!shown.empty())
        ui::add_text_px(list, regular, ui::gui_color(p.subtext0), shown, size,
                        detail_right - width_in(regular, size, shown), ty);

      if (over && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        cs.selected = r;
        // Noted here and acted on at the end of the function: accepting closes completion, while
        // the loop and the code after it still read the rows and items.
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
          accept = true;
      }
    }
  }
  // ImGui wants End after each Begin, whatever Begin returned, so this and the pops stay outside
  // the branch. The pops match the two colours and three style variables pushed above.
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);

  // The documentation of the selected item, beside the list.
  const lsp::Completion_Item *chosen = accept ? nullptr : completion_item(cs, cs.selected);
  if (chosen && !inline_detail) {
    std::string md;
    if (!chosen->detail.empty()) {
      // The detail goes into a fenced block tagged with the document's language, so that it is
      // shown as code above the documentation.
      md = "```";
      if (tab->document->language)
        md += tab->document->language->id;
      md += "\n" + std::string(chosen->detail) + "\n```\n";
    }
    md += chosen->documentation.value;
    if (!md.empty()) {
      const ui::Info_Context context = ui::info_context(view, w->workspace.wake, w->workspace.wake_data);
      // The placement needs a width before this frame's layout has run, so it uses the size
      // already stored in the documentation, with 300 as the least.
      const float dw = std::max(cs.documentation.size[0], 300.0f);
      const Docs_Place place = docs_position(box, dw, display.x);
      const float bx = place.x, by = place.y;
      std::string link;
      if (ui::info_window_begin("##completion-docs", true, bx, by, 0, 0,
                                ui::info_box_width(display.x) + 20 + ImGui::GetStyle().ScrollbarSize,
                                std::max(display.y - by - 8, rh * 4))) {
        ui::info_layout(cs.documentation, md, context, ui::info_box_width(display.x));
        link = ui::info_draw(cs.documentation, context, cs.documentation.preview.content_width);
        ui::info_window_end(&cs.documentation);
      } else {
        ui::info_window_end(nullptr);
      }
      // Opened once the box has been ended, so that following the link does not happen in the
      // middle of drawing it.
      if (!link.empty())
        open_markdown_link(w, tab, link);
    }
  }
  // Has to stay last, as the rows and items are not to be used once completion is closed.
  if (accept)
    completion_accept(w);
}

}
