/*
 * Draws the tree of editor panes, each with its tab bar and the content of its active tab.
 * layout_node walks the split tree, dividing the rectangle at each inner node and calling
 * draw_pane at each leaf. Clicks that close a tab or run a command are put in the shared
 * `deferred` list, which draw_layout empties first and carries out after the walk. Drawing also
 * sets which pane is active, where its content lies (w->content) and whether its view has the
 * focus, which the keyboard route reads.
 */
#include "app/shell/panes.h"

#include "app/database/sql_tab.h"
#include "app/markdown/markdown_view.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>  // the active-item calls a divider drag holds the mouse with

#include "app/commands/commands.h"
#include "app/shell/input.h"
#include "app/documents/open.h"
#include "app/git/commit_card.h"
#include "app/git/commit_tab.h"
#include "app/git/diff_tab.h"
#include "app/lsp/lsp_features.h"
#include "app/git/git_hunks.h"
#include "app/search/search_tab_panel.h"
#include "app/shell/title_bar.h"
#include "app/shell/welcome.h"
#include "app/shell/features.h"
#include "app/viewers/image_commands.h"
#include "app/viewers/image_draw.h"
#include "app/viewers/viewer_table.h"
#include "app/vim/vim_mode.h"
#include "app/workspace/workspace.h"
#include "base/paths.h"
#include "git/job.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/window.h"
#include "ui/paint.h"
#include "ui/widgets.h"

namespace app {

namespace {

const theme::Palette &pal() { return ui::look().palette; }

using ui::snap;

float text_width(ImFont *font, std::string_view s) {
  // Without a font of its own the text is measured by ui::text_width. Otherwise the end pointer is
  // passed, as a string_view need not end in a zero byte.
  if (!font)
    return ui::text_width(s);
  return font->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, 0, s.data(), s.data() + s.size()).x;
}

bool mouse_in(float x0, float y0, float x1, float y1) {
  ImVec2 m = ImGui::GetIO().MousePos;
  // The right and lower edges are excluded, so a point on the border of two adjoining tabs belongs
  // to one of them. The flags let the test hold while an item is pressed and over child windows.
  return m.x >= x0 && m.x < x1 && m.y >= y0 && m.y < y1 &&
         ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem | ImGuiHoveredFlags_ChildWindows);
}

// Changes only which leaf is active and the focus, not the tree, so it can run in the middle of
// drawing.
void make_active(App_Window *w, Split_Node *leaf) {
  w->workspace.active = leaf;
  w->focus = Focus::Editor;
}

// The tab-button marks, drawn as shapes: a cross, a filled dot and a pin.
void draw_cross(ImDrawList *dl, float x, float y, uint32_t c) {
  // The mark sits in a 16-point box: from its centre at 8, the arms reach from 4 to 12 both ways.
  float s = 4;
  ImVec2 m(x + 8, y + 8);
  dl->AddLine(ImVec2(m.x - s, m.y - s), ImVec2(m.x + s, m.y + s), c, 1.5f);
  dl->AddLine(ImVec2(m.x - s, m.y + s), ImVec2(m.x + s, m.y - s), c, 1.5f);
}

void draw_pin(ImDrawList *dl, float x, float y, uint32_t c, bool dirty) {
  dl->AddCircle(ImVec2(x + 8, y + 6), 3.5f, c, 16, 1.5f);
  dl->AddLine(ImVec2(x + 8, y + 9.5f), ImVec2(x + 8, y + 14), c, 1.5f);
  // A pinned tab shows the pin in place of the unsaved dot, so unsaved changes appear as a dot
  // inside the pin's ring.
  if (dirty)
    dl->AddCircleFilled(ImVec2(x + 8, y + 6), 2, c);
}

void draw_split_icon(ImDrawList *dl, float x, float y, uint32_t c, bool down) {
  dl->AddRect(ImVec2(x + 1.5f, y + 2.5f), ImVec2(x + 14.5f, y + 13.5f), c, 2, 0, 1.2f);
  if (down)
    dl->AddLine(ImVec2(x + 1.5f, y + 8), ImVec2(x + 14.5f, y + 8), c, 1.2f);
  else
    dl->AddLine(ImVec2(x + 8, y + 2.5f), ImVec2(x + 8, y + 13.5f), c, 1.2f);
}

// A 22-point button in a 32-point square at (x, y) of the tab bar; true when clicked.
bool bar_button(App_Window *w, const char *id, std::string_view tip, float x, float y, bool down) {
  ImDrawList *dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(x, y), ImVec2(x + PANE_BUTTON, y + TAB_BAR_HEIGHT), ui::gui_color(pal().crust));
  float bx = x + 5, by = y + 6.5f;
  ImGui::SetCursorScreenPos(ImVec2(bx, by));
  bool clicked = ImGui::InvisibleButton(id, ImVec2(22, 22));
  if (ImGui::IsItemHovered()) {
    dl->AddRectFilled(ImVec2(bx, by), ImVec2(bx + 22, by + 22), ui::gui_color(pal().surface0), 4);
    // The highlight appears at once, the tip only after ImGui's normal hover delay. While
    // ui::tooltip returns true another frame is requested, so the tip can go on without new input.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal) && ui::tooltip(tip, bx, by, bx + 22, by + 22))
      w->platform->wants_frame = true;
  }
  draw_split_icon(dl, snap(bx + 3), snap(by + 3), ui::gui_color(pal().text), down);
  return clicked;
}

// The source/preview switch of an SVG or drawing text tab, at the right end of its breadcrumb bar:
// filled while the preview shows. The command a click asks for, or null.
const char *svg_switch(Tab *tab, float x, float y, float width) {
  const bool drawing = is_excalidraw(tab);
  if (!drawing && !is_svg(tab))
    return nullptr;
  std::string_view label = drawing ? "Excalidraw" : "SVG";
  const bool on = tab->svg != nullptr;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  float w = ui::text_width(label) + 16, h = 20;
  // Placed 8 points from the bar's right end and centred in its height, snapped so that the edges
  // stay sharp.
  float bx = snap(x + width - w - 8), by = snap(y + (BREADCRUMB_HEIGHT - h) / 2);
  ImGui::SetCursorScreenPos(ImVec2(bx, by));
  bool clicked = ImGui::InvisibleButton("##svg-switch", ImVec2(w, h));
  bool hovered = ImGui::IsItemHovered();
  if (on || hovered)
    dl->AddRectFilled(ImVec2(bx, by), ImVec2(bx + w, by + h), ui::gui_color(on ? pal().surface1 : pal().surface0), 4);
  dl->AddRect(ImVec2(bx, by), ImVec2(bx + w, by + h), ui::gui_color(pal().overlay0), 4, 0, 1);
  ui::text_at(dl, bx + 8, ui::text_top(by, h), on || hovered ? pal().text : pal().subtext0, label);
  if (!clicked)
    return nullptr;
  // The command asked for is the opposite of the current state: the source while the preview
  // shows, the preview otherwise.
  if (on)
    return drawing ? "orvex.excalidraw.showSource" : "orvex.svg.showSource";
  return drawing ? "orvex.excalidraw.showPreview" : "orvex.svg.showPreview";
}

// The problems of a configuration file (settings, key bindings, a project's settings) as marks
// on their ranges, their messages shown on hover; rebuilt for each draw, as they change with the
// text.
std::vector<ui::Diagnostic_Mark> config_marks;

void fill_config_marks(const Document *doc) {
  // Emptied before the early return, so a document that is no configuration file does not inherit
  // the marks of the one drawn before.
  config_marks.clear();
  if (!doc || doc->conf.kind == Config_File::None)
    return;
  for (const json5::Config_Diagnostic &d : doc->conf.diagnostics) {
    ui::Diagnostic_Mark m;
    m.start = d.start;
    m.end = d.end;
    // Anything other than an error is shown as a warning.
    m.severity = d.severity == json5::Severity::Error ? ui::Severity::Error : ui::Severity::Warning;
    m.message = d.message;
    config_marks.push_back(m);
  }
}

// A text tab's editor view: its inputs from the document and the window, then the view draws
// itself and takes the mouse. The caret blinks only while the view owns the keyboard.
void draw_text_view(App_Window *w, Tab *tab, float x, float y, float width, float height) {
  ui::View &v = tab->view;
  // The font is set only while the view has none, so later draws do not reset it. A workspace
  // without a font or a positive size gets the shared monospaced font and 14.
  if (!v.font)
    ui::view_set_font(v, w->workspace.font ? w->workspace.font : platform::gui_shared.mono,
                      w->workspace.font_size > 0 ? w->workspace.font_size : 14);
  Document *doc = tab->document;
  v.syntax = doc ? doc->syntax : nullptr;
  v.language_id = doc && doc->language ? std::string(doc->language->id) : std::string();
  v.focused = tab->view_focused && keyboard_owner(w) == Keyboard_Owner::Editor;
  // The marks vector is shared by all text views, so it has to be filled right before the view
  // that uses it is drawn.
  fill_config_marks(doc);
  // A configuration file shows its own problems, other documents those in doc->lsp.marks.
  v.diagnostics = doc && doc->conf.kind == Config_File::None ? std::span<const ui::Diagnostic_Mark>(doc->lsp.marks)
                                                             : std::span<const ui::Diagnostic_Mark>(config_marks);
  if (doc) {
    v.change_marks = doc->git.marks;
    v.line_bands = doc->git.bands;
    v.lenses = doc->git.lenses;
  }
  vim_view(w, tab, tab == active_tab(w));
  ui::draw_editor(v, w->platform, x, y, width, height);
  vim_after_draw(tab);
  // What was lent for this draw is taken back. The diagnostics are a span into vectors that the
  // next pane's draw or a change of the document may refill, so the view must not keep it.
  v.diagnostics = {};
  v.change_marks = {};
  v.line_bands = {};
  v.lenses = {};
  git_tab_frame(w, tab);
}

// What the mouse asked of the tabs, as indexes into the group's list, -1 for nothing. Collected
// while the tabs are drawn and carried out at the end of draw_pane, so the list does not change
// under the loop.
struct Tab_Actions {
  int64_t select = -1, unpreview = -1, unpin = -1, close = -1;
  int64_t card = -1;  // a hovered commit tab
  // Left, top, right and bottom of the hovered tab, not a width and height.
  float card_rect[4] = {};
};

// What changes the layout tree waits until the whole tree is drawn: a closed tab can take its
// leaf (and the leaf's parent) with it, and a split turns a leaf into an inner node.
struct Deferred {
  Split_Node *leaf = nullptr;
  int64_t close = -1;
  // When set, the entry is a command and `close` is ignored; otherwise `close` is the index of a
  // tab in `leaf`.
  const char *command = nullptr;
};
std::vector<Deferred> deferred;

// A node with a group is a leaf and is drawn as a pane. Any other node has two children that share
// its rectangle along its axis.
void layout_node(App_Window *w, Split_Node *node, bool keyboard, float x, float y, float width, float height) {
  if (node->group) {
    draw_pane(w, node, keyboard, x, y, width, height);
    return;
  }
  bool columns = node->axis == Axis::Columns;
  float extent = columns ? width : height;
  float start = columns ? x : y;
  // Cut to a whole number, and the second child gets what is left, so no gap opens between them:
  // 1001 at a ratio of 0.5 gives 500 and 501.
  float size = std::trunc(node->ratio * extent);
  // Handled before the children are drawn, so a press on the divider makes it the active item
  // before a tab or view next to it can react.
  Divider_State d = columns ? divider_drag(node->drag, false, x + size, y, height)
                            : divider_drag(node->drag, true, x, y + size, width);
  if (d.dragging) {
    ImVec2 m = ImGui::GetIO().MousePos;
    node->ratio = divider_ratio(columns ? m.x : m.y, start, extent);
    // Computed again, so both children follow the pointer within this frame.
    size = std::trunc(node->ratio * extent);
  }
  if (columns) {
    layout_node(w, node->first, keyboard, x, y, size, height);
    layout_node(w, node->second, keyboard, x + size, y, width - size, height);
    // Drawn after both children, whose backgrounds would otherwise cover the half of the line on
    // their side.
    divider_line(false, d.hot, x + size, y, height);
  } else {
    layout_node(w, node->first, keyboard, x, y, width, size);
    layout_node(w, node->second, keyboard, x, y + size, width, height - size);
    divider_line(true, d.hot, x, y + size, width);
  }
}

}

// Runs one divider for a frame: a press inside the band starts the drag, which lasts until the
// button is released, wherever the pointer goes. The state lives in `drag`, and the caller turns
// the pointer into a ratio or height.
Divider_State divider_drag(Divider_Drag &drag, bool horizontal, float x, float y, float length) {
  ImVec2 m = ImGui::GetIO().MousePos;
  bool window_hovered =
      ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem | ImGuiHoveredFlags_ChildWindows);
  // The band reaches 4 points to each side of the line: for a vertical divider at x = 300, from
  // 296 up to but not including 304.
  bool in_band = window_hovered && (horizontal ? m.x >= x && m.x < x + length && m.y >= y - 4 && m.y < y + 4
                                               : m.y >= y && m.y < y + length && m.x >= x - 4 && m.x < x + 4);
  // The identifier comes from the address of the drag state, so that state must stay where it is
  // in memory for as long as a drag lasts.
  ImGuiID id = ImGui::GetID(static_cast<const void *>(&drag));
  if (in_band || drag.active)
    ImGui::SetMouseCursor(horizontal ? ImGuiMouseCursor_ResizeNS : ImGuiMouseCursor_ResizeEW);
  if (in_band && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
    drag.active = true;
    drag.grab = horizontal ? m.y - y : m.x - x;
    // The divider holds the mouse, so no item under it reacts while it is dragged.
    ImGui::SetActiveID(id, ImGui::GetCurrentWindow());
  }
  if (drag.active) {
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
      // ImGui drops an active item that does not report itself in a frame, so this is needed each
      // time while the button is down.
      ImGui::KeepAliveID(id);
    } else {
      drag.active = false;
      // Another item may have become active meanwhile; only the divider's own hold is released.
      if (ImGui::GetActiveID() == id)
        ImGui::ClearActiveID();
    }
  }
  // Hot while dragged, or when hovered with the button up. A press that began elsewhere and passes
  // over the band, such as a text selection, does not light it.
  return {drag.active, drag.active || (in_band && !ImGui::IsMouseDown(ImGuiMouseButton_Left))};
}

void divider_line(bool horizontal, bool hot, float x, float y, float length) {
  ImDrawList *dl = ImGui::GetWindowDrawList();
  // The thickness is centred on the line: a plain one covers half a point on each side, a hot one
  // a full point.
  float t = hot ? 2 : 1;
  uint32_t c = ui::gui_color(hot ? pal().lavender : pal().crust);
  if (horizontal)
    dl->AddRectFilled(ImVec2(x, y - t * 0.5f), ImVec2(x + length, y + t * 0.5f), c);
  else
    dl->AddRectFilled(ImVec2(x - t * 0.5f, y), ImVec2(x + t * 0.5f, y + length), c);
}

float tab_width(float name_width, float mark_width) {
  float w = name_width + TAB_PADDING;
  // A mark width of 0 adds neither the mark nor its 6-point gap.
  if (mark_width > 0)
    w += mark_width + 6;
  return std::ceil(w);
}

float tab_scroll(float offset, bool reveal, float tab_x0, float tab_x1, float bar_width, float total_width,
                 float wheel) {
  // Moves by the least that shows the tab. With the offset at 0 and a bar of 300, a tab from 280
  // to 380 moves the offset to 80.
  if (reveal) {
    if (tab_x0 < offset)
      offset = tab_x0;
    else if (tab_x1 > offset + bar_width)
      offset = tab_x1 - bar_width;
  }
  offset -= wheel * TAB_WHEEL_STEP;
  // When the tabs are narrower than the bar the upper limit is negative, and the outer max brings
  // the offset back to 0.
  return std::max(0.0f, std::min(offset, total_width - bar_width));
}

std::vector<std::string> breadcrumbs(const App_Window *w, const Tab *tab) {
  std::string path;
  // A viewer other than text uses its own path, then comes the file being loaded, then the
  // document's path. With none of them the result is "Untitled", so the list is not empty.
  if (!tab->viewer_path.empty() && tab->viewer != Viewer::Text)
    path = tab->viewer_path;
  else if (tab->loading)
    path = tab->loading->path;
  else if (tab->document && tab->document->has_path)
    path = tab->document->path;
  if (path.empty())
    return {"Untitled"};
  std::vector<std::string> out;
  if (!w->folder.empty()) {
    std::string folder = base::lexical_clean(w->folder);
    std::string clean = base::lexical_clean(path);
    // The folder itself is excluded, as nothing would be left to split after its name.
    if (clean != folder && path_under(clean, folder)) {
      // The folder and the slash after it are cut off: under "/work", "/work/src/x.c" leaves
      // "src/x.c" and so "src" and "x.c". The root folder ends in its own slash, so only 1 is cut.
      std::string_view rest = std::string_view(clean).substr(folder == "/" ? 1 : folder.size() + 1);
      size_t at = 0;
      while (at <= rest.size()) {
        size_t slash = std::min(rest.find('/', at), rest.size());
        if (slash > at)
          out.emplace_back(rest.substr(at, slash - at));
        at = slash + 1;
      }
      return out;
    }
  }
  // With no folder open, or a file outside it, only the file's name is shown.
  out.emplace_back(last_element(path));
  return out;
}

void draw_layout(App_Window *w, Split_Node *node, bool keyboard, float x, float y, float width, float height) {
  deferred.clear();
  layout_node(w, node, keyboard, x, y, width, height);
  std::vector<Deferred> todo;
  // The list is moved out first, so an action that adds to `deferred` or draws the layout does not
  // change the list being walked.
  todo.swap(deferred);
  for (const Deferred &d : todo) {
    if (d.command) {
      run_command(w, d.command);
    } else {
      // An earlier close may have taken the leaf: only leaves still in the tree are touched.
      std::vector<Split_Node *> list = leaves(w->workspace);
      // The leaf is looked up by its address before anything in it is read, so the order of these
      // two tests matters. The index is then checked against the tabs it still has.
      if (std::find(list.begin(), list.end(), d.leaf) != list.end() && d.close < int64_t(d.leaf->group->tabs.size()))
        close_tab_asking(w, d.leaf, d.close);
    }
  }
  search_tabs_follow(w);
}

void draw_pane(App_Window *w, Split_Node *leaf, bool keyboard, float x, float y, float width, float height) {
  Editor_Group &g = *leaf->group;
  Workspace &ws = w->workspace;
  // Stored before the empty-group return, so a pane without tabs has a current rectangle too.
  g.pane[0] = x, g.pane[1] = y, g.pane[2] = width, g.pane[3] = height;
  bool active_pane = ws.active == leaf;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  // Panes use the same item names, such as "##split", and the leaf's address keeps them apart.
  // Each way out of the function has to pop it again.
  ImGui::PushID(static_cast<const void *>(leaf));

  if (g.tabs.empty()) {
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + height), ui::gui_color(pal().base));
    // The welcome page appears only when the whole layout is one empty pane; an empty pane beside
    // others is plain background.
    if (leaf == ws.root)
      draw_welcome(w, x, y, width, height);
    ImGui::PopID();
    return;
  }

  // Tab bar.
  float bar_w = width - (active_pane ? PANE_BUTTON : 0);
  dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + TAB_BAR_HEIGHT), ui::gui_color(pal().crust));
  ImFont *regular = platform::gui_shared.font, *italic = platform::gui_shared.ui_italic;
  // Names and widths are worked out before drawing, since scrolling needs the total width and the
  // active tab's position.
  std::vector<float> widths(g.tabs.size());
  std::vector<std::string> names(g.tabs.size());
  float total = 0;
  for (size_t i = 0; i < g.tabs.size(); i++) {
    names[i] = tab_name(g.tabs[i]);
    if (g.tabs[i]->document && g.tabs[i]->document->missing && g.tabs[i]->viewer == Viewer::Text)
      names[i] += " (deleted)";
    // Measured in the font the tab is drawn with, as a preview tab's italic name can have another
    // width.
    widths[i] = tab_width(text_width(g.tabs[i]->preview && italic ? italic : regular, names[i]), 0);
    total += widths[i];
  }
  float active_x0 = 0;
  for (int64_t i = 0; i < g.active_tab; i++) active_x0 += widths[size_t(i)];
  // The active tab is brought into view only when it has changed since the last draw. Doing so in
  // each frame would undo the user's scrolling with the wheel.
  bool reveal = g.active_tab != g.scrolled_to;
  float wheel = 0;
  if (mouse_in(x, y, x + bar_w, y + TAB_BAR_HEIGHT))
    wheel = ImGui::GetIO().MouseWheel + ImGui::GetIO().MouseWheelH;
  // The last test catches an offset beyond the end, left when tabs were closed or the pane grew.
  if (reveal || wheel != 0 || g.tab_scroll > std::max(0.0f, total - bar_w))
    g.tab_scroll =
        tab_scroll(g.tab_scroll, reveal, active_x0, active_x0 + widths[size_t(g.active_tab)], bar_w, total, wheel);
  g.scrolled_to = g.active_tab;

  Tab_Actions act;
  dl->PushClipRect(ImVec2(x, y), ImVec2(x + bar_w, y + TAB_BAR_HEIGHT), true);
  float tx = x - g.tab_scroll;
  for (size_t i = 0; i < g.tabs.size(); i++) {
    Tab *tab = g.tabs[i];
    float tw = widths[i];
    bool is_active = int64_t(i) == g.active_tab;
    bool dirty = tab_modified(tab);
    // Tabs wholly outside the bar are not drawn and take no clicks, but `tx` still advances past
    // them.
    if (tx + tw > x && tx < x + bar_w) {
      dl->AddRectFilled(ImVec2(tx, y), ImVec2(tx + tw, y + TAB_BAR_HEIGHT),
                        ui::gui_color(is_active ? pal().base : pal().mantle));
      if (is_active)
        dl->AddRectFilled(ImVec2(tx, y), ImVec2(tx + tw, y + 1.5f),
                          ui::gui_color(active_pane ? pal().mauve : pal().overlay0));
      dl->AddRectFilled(ImVec2(tx + tw - 1, y), ImVec2(tx + tw, y + TAB_BAR_HEIGHT), ui::gui_color(pal().crust));
      uint32_t ink = ui::gui_color(is_active ? (active_pane ? pal().mauve : pal().text) : pal().overlay1);
      std::string path = tab_path(tab);
      ui::draw_file_icon(dl, path.empty() ? names[i] : path, snap(tx + 10), snap(y + (TAB_BAR_HEIGHT - 16) * 0.5f));
      ImFont *font = tab->preview && italic ? italic : regular;
      dl->AddText(font, ImGui::GetFontSize(), ImVec2(tx + 32, ui::text_top(y, TAB_BAR_HEIGHT)), ink, names[i].c_str());

      // The button: pin, unsaved dot or close cross.
      float bx = tx + tw - 26, by = y + (TAB_BAR_HEIGHT - 16) * 0.5f;
      ImGui::SetCursorScreenPos(ImVec2(bx, by));
      // The tab's index sets its button apart from the others in this pane.
      ImGui::PushID(int(i));
      bool button_clicked = ImGui::InvisibleButton("##tab-button", ImVec2(16, 16));
      bool on_button = ImGui::IsItemHovered();
      ImGui::PopID();
      bool tab_hovered = mouse_in(tx, y, tx + tw, y + TAB_BAR_HEIGHT);
      if (on_button)
        dl->AddRectFilled(ImVec2(bx, by), ImVec2(bx + 16, by + 16), ui::gui_color(pal().surface1), 3);
      // The pin has priority over the unsaved dot, and the dot over the cross. Pointing at the
      // button of an unsaved tab shows the cross, since a click there closes it.
      if (tab->pinned)
        draw_pin(dl, bx, by, ink, dirty);
      else if (dirty && !on_button)
        dl->AddCircleFilled(ImVec2(bx + 8, by + 8), 4, ink);
      else if (tab_hovered || is_active)
        draw_cross(dl, bx, by, ink);

      if (button_clicked) {
        if (tab->pinned)
          act.unpin = int64_t(i);
        else
          act.close = int64_t(i);
      }
      // The button is left out, so a click that closes or unpins a tab does not select it as well.
      if (tab_hovered && !on_button) {
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left))
          act.select = int64_t(i);
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && tab->preview)
          act.unpreview = int64_t(i);
      }
      if (tab_hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Middle) && !tab->pinned)
        act.close = int64_t(i);
      if (tab_hovered && tab->viewer == Viewer::Commit && tab->commit) {
        act.card = int64_t(i);
        act.card_rect[0] = tx, act.card_rect[1] = y, act.card_rect[2] = tx + tw, act.card_rect[3] = y + TAB_BAR_HEIGHT;
      }
    }
    tx += tw;
  }
  dl->PopClipRect();

  // Split button, at the right end of the active pane's bar.
  if (active_pane) {
    // Read in each frame, so the icon, the tip and the command all change while Alt is held.
    bool down = ImGui::GetIO().KeyAlt;
    std::string_view tip = down ? command_tip(w, "Split Editor Down", "workbench.action.splitEditorDown")
                                : command_tip(w, "Split Editor Right", "workbench.action.splitEditor");
    if (bar_button(w, "##split", tip, x + width - PANE_BUTTON, y, down))
      deferred.push_back({leaf, -1, down ? "workbench.action.splitEditorDown" : "workbench.action.splitEditor"});
  }

  // Content of the active tab.
  float cy = y + TAB_BAR_HEIGHT, ch = height - TAB_BAR_HEIGHT;
  // Null when the active index lies outside the list; the branches below that read the tab test
  // for it first.
  Tab *tab = g.active_tab >= 0 && size_t(g.active_tab) < g.tabs.size() ? g.tabs[size_t(g.active_tab)] : nullptr;
  // Viewers of the tabs that do not show are told so in each frame, not just when the active tab
  // changes.
  for (Tab *t : g.tabs)
    if (t != tab)
      if (const Viewer_Ops *ops = held_viewer(t); ops && ops->hidden)
        ops->hidden(t);
  // A tab with an entry in the viewer table is drawn through it, ahead of the branches below for
  // the other kinds.
  if (const Viewer_Ops *ops = held_viewer(tab)) {
    Viewer_Input input = ops->draw(w, tab, active_pane && w->focus == Focus::Editor && keyboard, x, cy, width, ch);
    if (ops->right_click_menu && mouse_in(x, cy, x + width, cy + ch) && ImGui::IsMouseClicked(ImGuiMouseButton_Right))
      input.activate = true, input.menu = 1;
    // The pane becomes active before the menu opens, so a command chosen there finds this pane as
    // the active one.
    if (input.activate)
      make_active(w, leaf);
    if (active_pane) {
      // Only the active pane writes its content rectangle, so w->content is not overwritten by the
      // panes drawn after it.
      w->content[0] = x, w->content[1] = cy, w->content[2] = width, w->content[3] = ch;
    }
    if (input.menu && ops->menu)
      ops->menu(w, tab, input.menu);
  } else if (tab && tab->viewer == Viewer::Text && (svg_preview_check(tab), tab->svg)) {
    // A text tab with a picture in tab->svg shows that in place of its text. svg_preview_check
    // runs in the condition before tab->svg is read.
    std::vector<std::string> crumbs = breadcrumbs(w, tab);
    std::vector<std::string_view> segments(crumbs.begin(), crumbs.end());
    ui::draw_breadcrumbs(segments, tab_path(tab), {}, x, cy, width);
    if (const char *command = svg_switch(tab, x, cy, width)) {
      make_active(w, leaf);
      deferred.push_back({leaf, -1, command});
    }
    float ey = cy + BREADCRUMB_HEIGHT, eh = ch - BREADCRUMB_HEIGHT;
    const bool focused = active_pane && w->focus == Focus::Editor && keyboard;
    const Image_Input input = draw_image(w, tab, *tab->svg, focused, x, ey, width, eh);
    if (input.activate)
      make_active(w, leaf);
    if (active_pane) {
      w->content[0] = x, w->content[1] = ey, w->content[2] = width, w->content[3] = eh;
    }
    if (input.menu)
      show_image_menu(w);
  } else if (tab && (tab->viewer == Viewer::Loading || tab->loading)) {
    dl->AddRectFilled(ImVec2(x, cy), ImVec2(x + width, cy + ch), ui::gui_color(pal().base));
    // Frames keep coming while the tab loads, so the label below appears without any input.
    w->platform->wants_frame = true;
    // A load that ends within LOADING_TEXT_NS shows only the background, so no label flashes up.
    if (tab->loading && platform::now_ns() - tab->loading->started > LOADING_TEXT_NS) {
      const char *label = "Loading\u2026";
      ImVec2 size = ImGui::CalcTextSize(label);
      dl->AddText(ImVec2(snap(x + (width - size.x) * 0.5f), snap(cy + (ch - size.y) * 0.5f)),
                  ui::gui_color(pal().overlay1), label);
    }
    if (mouse_in(x, cy, x + width, cy + ch) && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
      make_active(w, leaf);
  } else if (tab && tab->viewer == Viewer::Text) {
    std::vector<std::string> crumbs = breadcrumbs(w, tab);
    std::vector<std::string_view> segments(crumbs.begin(), crumbs.end());
    std::string path = tab_path(tab);
    std::vector<ui::Crumb_Symbol> symbols;
    for (const Caret_Symbol &c : caret_symbols(w, tab)) symbols.push_back({c.name, c.icon, c.colour});
    ui::draw_breadcrumbs(segments, path.empty() ? crumbs.back() : std::string_view(path), symbols, x, cy, width);
    // A Markdown document's switch between its text and its rendered preview; a tab that stopped
    // being Markdown (its language changed) loses its preview.
    if (is_markdown(tab)) {
      const float sx = x + width - ui::switch_width("Markdown") - 12;
      // Painted over the end of the breadcrumbs, so a long path does not show through the switch.
      dl->AddRectFilled(ImVec2(sx - 8, cy + 1), ImVec2(x + width, cy + BREADCRUMB_HEIGHT - 1),
                        ui::gui_color(pal().base));
      if (ui::draw_switch(dl, "Markdown", tab->markdown_preview != nullptr, sx, cy + 5)) {
        make_active(w, leaf);
        deferred.push_back({leaf, -1, tab->markdown_preview ? "markdown.showSource" : "markdown.showPreview"});
      }
    } else {
      set_markdown_preview(tab, false);
    }
    if (const char *command = svg_switch(tab, x, cy, width)) {
      make_active(w, leaf);
      deferred.push_back({leaf, -1, command});
    }
    if (is_sql_tab(tab))
      if (const char *command = draw_sql_toolbar(w, tab, x, cy, width)) {
        // The buttons act on this pane's tab.
        make_active(w, leaf);
        deferred.push_back({leaf, -1, command});
      }
    float ey = cy + BREADCRUMB_HEIGHT, eh = ch - BREADCRUMB_HEIGHT;
    // An SQL tab's results panel takes the pane's lower part, below a divider.
    Sql_Split split = sql_split(is_sql_tab(tab) ? tab : nullptr, x, ey, width, eh);
    Divider_State divider;
    if (split.shown) {
      divider = divider_drag(tab->sql->divider, true, x, split.divider_y, width);
      if (divider.dragging) {
        tab->sql->split_ratio = ui::results_split_ratio(ey, eh, ImGui::GetIO().MousePos.y);
        // The split is computed again with the new ratio, so the editor and the results follow the
        // pointer in this frame.
        split = sql_split(tab, x, ey, width, eh);
      }
    }
    const bool results_keys = split.shown && tab->sql->results_focused;
    // Set before the view is drawn, because draw_text_view and keyboard_owner read it. While the
    // results have the keys, the text above them does not count as focused.
    tab->view_focused = active_pane && w->focus == Focus::Editor && keyboard && !results_keys;
    if (tab->markdown_preview) {
      if (draw_markdown_tab(w, tab, tab->view_focused, x, ey, width, split.editor_height)) {
        make_active(w, leaf);
        w->focus = Focus::Editor;
      }
    } else {
      draw_text_view(w, tab, x, ey, width, split.editor_height);
    }
    if (active_pane)
      draw_vim_prompt(w, x, ey, width, split.editor_height);
    const bool clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Left) ||
                         ImGui::IsMouseClicked(ImGuiMouseButton_Right) ||
                         ImGui::IsMouseClicked(ImGuiMouseButton_Middle);
    // Any button puts the keyboard into the pane clicked, as the view's own clicks do.
    if (mouse_in(x, ey, x + width, ey + split.editor_height) && clicked) {
      make_active(w, leaf);
      if (split.shown)
        tab->sql->results_focused = false;
      // The text clicked shows its caret in this frame: the keys typed before the next one are its.
      tab->view_focused = keyboard;
    }
    if (split.shown) {
      const float panel_h = ey + eh - split.divider_y;
      // A press on the divider leaves it hot, so starting a drag does not make the pane active.
      if (mouse_in(x, split.divider_y, x + width, ey + eh) && clicked && !divider.hot)
        make_active(w, leaf);
      if (const char *command = draw_sql_results(w, tab, x, split.divider_y, width, panel_h)) {
        make_active(w, leaf);
        deferred.push_back({leaf, -1, command});
      }
      divider_line(true, divider.hot, x, split.divider_y, width);
    }
    if (active_pane) {
      w->content[0] = x, w->content[1] = ey, w->content[2] = width, w->content[3] = split.editor_height;
    }
  } else if (tab && tab->viewer == Viewer::Diff && tab->diff) {
    std::vector<std::string> crumbs = breadcrumbs(w, tab);
    std::vector<std::string_view> segments(crumbs.begin(), crumbs.end());
    // The path comes from the diff itself, not from the tab.
    ui::draw_breadcrumbs(segments, tab->diff->path, {}, x, cy, width);
    if (const char *command = draw_diff_toolbar(w, x, cy, width, BREADCRUMB_HEIGHT)) {
      // The buttons act on this pane's tab.
      make_active(w, leaf);
      deferred.push_back({leaf, -1, command});
    }
    float ey = cy + BREADCRUMB_HEIGHT, eh = ch - BREADCRUMB_HEIGHT;
    bool took = draw_diff(w, tab, active_pane && w->focus == Focus::Editor && keyboard, x, ey, width, eh);
    if (active_pane)
      draw_vim_prompt(w, x, ey, width, eh);
    if (took || (mouse_in(x, ey, x + width, ey + eh) &&
                 (ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right) ||
                  ImGui::IsMouseClicked(ImGuiMouseButton_Middle))))
      make_active(w, leaf);
    if (active_pane) {
      w->content[0] = x, w->content[1] = ey, w->content[2] = width, w->content[3] = eh;
    }
  } else if (tab && tab->viewer == Viewer::Search_Results && tab->search) {
    draw_search_tab(w, leaf, tab, active_pane, keyboard, x, cy, width, ch);
  } else if (tab && tab->viewer == Viewer::Commit && tab->commit) {
    // Stricter than the diff view above: the keyboard owner has to be the editor as well, so an
    // open quick open or a focused field takes the focus away.
    const bool focused =
        active_pane && w->focus == Focus::Editor && keyboard && keyboard_owner(w) == Keyboard_Owner::Editor;
    if (draw_commit(w, tab, focused, x, cy, width, ch) ||
        (mouse_in(x, cy, x + width, cy + ch) && ImGui::IsMouseClicked(ImGuiMouseButton_Left)))
      make_active(w, leaf);
    if (active_pane) {
      w->content[0] = x, w->content[1] = cy, w->content[2] = width, w->content[3] = ch;
    }
  } else {
    // Viewers arrive with their own drawing; until then their area is the background.
    dl->AddRectFilled(ImVec2(x, cy), ImVec2(x + width, cy + ch), ui::gui_color(pal().base));
    if (active_pane) {
      w->content[0] = x, w->content[1] = cy, w->content[2] = width, w->content[3] = ch;
    }
  }
  ImGui::PopID();

  // The tab actions, once every tab is drawn: select, commit card, un-preview, unpin, close.
  if (act.select >= 0) {
    // The select index is still valid here, as no tab of this group has been closed since the
    // loop; closing waits in `deferred`.
    focus_step(ws, leaf, act.select);
    w->focus = Focus::Editor;
  }
  if (act.card >= 0) {
    const Tab *tab = g.tabs[size_t(act.card)];
    const git::Job *job = tab->commit->job;
    // The key is built from the tab's address, so it differs for two tabs that show the same
    // commit. Without a job the commit is passed as null.
    commit_card_hover(w, fmt::format("tab {}", static_cast<const void *>(tab)), job ? job->params.commit : nullptr, 0,
                      act.card_rect[0], act.card_rect[1], act.card_rect[2], act.card_rect[3]);
  }
  if (act.unpreview >= 0)
    g.tabs[size_t(act.unpreview)]->preview = false;
  // Unpinning happens at once, while closing waits for the end of the layout because it may remove
  // this leaf.
  if (act.unpin >= 0)
    set_pinned(leaf, act.unpin, false);
  else if (act.close >= 0)
    deferred.push_back({leaf, act.close, nullptr});
}

}
