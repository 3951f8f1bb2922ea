/*
 * Stacks the three panes of the Database view, giving every open pane but one a set height and
 * that one, the filler, what remains. Each frame first rebuilds the tree and runs a pending
 * context menu, then computes the layout, applies a splitter drag and draws headers, pane contents
 * and splitter bands. Collapse flags, heights and drag state live in the window's tree, so a press
 * or toggle seen while drawing shapes the next frame's layout.
 */
#include "app/database/database_view.h"

#include <imgui.h>

#include <algorithm>
#include <iterator>

#include "app/commands/commands.h"
#include "app/database/database_attach.h"
#include "app/database/database_summary.h"
#include "app/database/database_tree_view.h"
#include "app/project/sidebar_views.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "platform/window.h"
#include "ui/widgets.h"

namespace app {

// Worked example: with H = 600, nothing collapsed and no stored heights, Queries gets 180 and
// Summary 210; two splitters take 12, leaving Databases 198. The tops are then 0, 186 and 390. In
// a view too short for the minimums the panes run past H, since no open pane but the filler goes
// below DB_PANE_MIN.
Db_Pane_Layout db_pane_layout(const bool collapsed[3], float H, const float heights[3]) {
  Db_Pane_Layout out;
  const int Q = int(Db_Pane::Queries), D = int(Db_Pane::Databases), S = int(Db_Pane::Summary);
  // Databases fills if open, then Summary, then Queries. With all three collapsed it is Databases
  // again, which then keeps just its header height.
  out.filler = Db_Pane::Databases;
  if (collapsed[D]) {
    out.filler = Db_Pane::Summary;
    if (collapsed[S])
      out.filler = collapsed[Q] ? Db_Pane::Databases : Db_Pane::Queries;
  }
  const int filler = int(out.filler);
  float rest = H;
  int n = 0;
  for (int p = 0; p < 3; p++) {
    if (collapsed[p]) {
      out.height[p] = DB_HEADER;
      rest -= DB_HEADER;
    } else if (p != filler) {
      rest -= DB_SPLITTER;
      n++;
      out.splitter[p] = true;
    }
  }
  // The filler's minimum is set aside before the others are sized and given back to it at the end.
  rest -= DB_PANE_MIN;
  for (int p = 0; p < 3; p++) {
    if (collapsed[p] || p == filler)
      continue;
    // From here n counts the panes still to be sized, so a tall pane cannot eat into their
    // minimums.
    n--;
    const float want = heights[p] > 0 ? heights[p] : H * DB_PANE_SHARE[p];
    out.height[p] = std::min(std::max(want, DB_PANE_MIN), std::max(rest - DB_PANE_MIN * float(n), DB_PANE_MIN));
    rest -= out.height[p];
  }
  if (!collapsed[filler])
    out.height[filler] = std::max(rest + DB_PANE_MIN, DB_HEADER);
  out.top[Q] = 0;
  out.top[D] = out.height[Q] + (out.splitter[Q] ? DB_SPLITTER : 0) +
               (out.splitter[D] && out.filler == Db_Pane::Queries ? DB_SPLITTER : 0);
  out.top[S] = out.top[D] + out.height[D] + (out.splitter[D] && out.filler == Db_Pane::Summary ? DB_SPLITTER : 0) +
               (out.splitter[S] ? DB_SPLITTER : 0);
  return out;
}

namespace {

// Whether pane p lies above the filler (its splitter is below it).
bool above_filler(const Db_Pane_Layout &l, int p) { return p < int(l.filler); }

// Top of pane p's splitter band, relative to the view; it lies on the side of the pane that faces
// the filler.
float band_top(const Db_Pane_Layout &l, int p) {
  return above_filler(l, p) ? l.top[p] + l.height[p] : l.top[p] - DB_SPLITTER;
}

struct Tip_Data {
  App_Window *window;
  const Db_Action *actions;
};

std::string_view action_tip(void *data, int i) {
  const Tip_Data &d = *static_cast<Tip_Data *>(data);
  return command_tip(d.window, d.actions[i].title, d.actions[i].command);
}

}  // namespace

void draw_database_view(App_Window *w, bool focused, float x, float y, float width, float height) {
  Db_Tree &tree = db_tree(w);
  tree.view[0] = x;
  tree.view[1] = y;
  tree.view[2] = width;
  tree.view[3] = height;
  db_open();
  rebuild_if_needed(tree);
  db_summary_poll(w);
  // The menu a right click asked for last frame, over the frame that drew its row selected.
  // Its command may have removed what the rows point at: they are built again first.
  db_tree_menu(w);
  rebuild_if_needed(tree);
  // The tree's name field says again whether it has the keyboard when it is drawn in this frame
  // (a pending edit whose row is gone draws none, and must not keep the tree's keys off).
  hold_keyboard(w, Keyboard_Field::Item_Name, false);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const theme::Palette &pal = ui::look().palette;

  // Reveal: the pane of the selected row opens.
  if (tree.reveal && !tree.selected.empty())
    tree.collapsed[in_queries_pane(tree.selected) ? int(Db_Pane::Queries) : int(Db_Pane::Databases)] = false;
  Db_Pane_Layout layout = db_pane_layout(tree.collapsed, height, tree.heights);
  // A default share becomes a stored pixel height once shown, so later resizing of the view goes
  // to the filler until the limits bite.
  for (int p = 0; p < 3; p++)
    if (layout.splitter[p] && tree.heights[p] <= 0)
      tree.heights[p] = layout.height[p];

  // A splitter being dragged: the band's centre follows the pointer.
  const int dragged = int(tree.drag_pane);
  // The drag also ends when its pane loses its splitter, by collapsing or by becoming the filler.
  if (tree.dragging && (!ImGui::GetIO().MouseDown[ImGuiMouseButton_Left] || !layout.splitter[dragged]))
    tree.dragging = false;
  if (tree.dragging) {
    const float m = ImGui::GetIO().MousePos.y - y;
    // The 3 is half of DB_SPLITTER: with the pointer at 253, a Queries pane at top 0 becomes 250
    // high and its band spans 250 to 256.
    tree.heights[dragged] = above_filler(layout, dragged) ? m - 3 - layout.top[dragged]
                                                          : layout.top[dragged] + layout.height[dragged] - (m + 3);
    layout = db_pane_layout(tree.collapsed, height, tree.heights);
    // Storing the clamped height keeps a pointer dragged past the limit from leaving an impossible
    // value behind.
    tree.heights[dragged] = layout.height[dragged];
  }

  for (int p = 0; p < 3; p++) {
    const float top = y + layout.top[p];
    // A splitter band already separates the panes, so the thin line is drawn only where there is
    // none.
    const bool band_above = (p > 0 && layout.splitter[p - 1] && above_filler(layout, p - 1)) ||
                            (layout.splitter[p] && !above_filler(layout, p));
    if (p > 0 && !band_above)
      dl->AddRectFilled(ImVec2(x, top), ImVec2(x + width, top + 1), ui::gui_color(pal.surface0));
    const Db_Action *actions = p == 0 ? QUERY_ACTIONS : p == 1 ? DB_ACTIONS : nullptr;
    const size_t count = p == 0 ? std::size(QUERY_ACTIONS) : p == 1 ? std::size(DB_ACTIONS) : 0;
    // Must hold the longest action list, which is the four of QUERY_ACTIONS.
    ui::Section_Action icons[4] = {};
    for (size_t i = 0; i < count; i++) icons[i].icon = actions[i].icon;
    Tip_Data tip{w, actions};
    // The panes share the same widget labels, so the pane index keeps their ImGui ids apart.
    ImGui::PushID(p);
    const ui::Section_Header_Result header =
        ui::section_header(dl, "##database-header", "##database-action", DB_PANE_TITLES[p], !tree.collapsed[p],
                           std::span<const ui::Section_Action>(icons, count), action_tip, &tip, x, top, width);
    ImGui::PopID();
    if (header.wants_frame && w->platform)
      w->platform->wants_frame = true;
    if (header.clicked >= 0)
      run_command(w, actions[header.clicked].command);
    if (header.toggled)
      tree.collapsed[p] = !tree.collapsed[p];
    // The layout predates the toggle: a pane just opened still has header height here and shows
    // its contents next frame.
    if (!tree.collapsed[p] && layout.height[p] > DB_HEADER) {
      const float cy = top + DB_HEADER, ch = layout.height[p] - DB_HEADER;
      if (p == int(Db_Pane::Summary))
        draw_summary(w, focused, x, cy, width, ch);
      else
        draw_db_tree(w, Db_Pane(p), focused, x, cy, width, ch);
    }
  }
  // Cleared only after the panes are drawn, so that whichever tree holds the selection still sees
  // the request.
  tree.reveal = false;
  if (tree.menu_requested && w->platform)
    w->platform->wants_frame = true;

  // The splitter lines, and a press on one starts its drag.
  for (int p = 0; p < 3; p++) {
    if (!layout.splitter[p])
      continue;
    bool dragging = tree.dragging && int(tree.drag_pane) == p;
    const bool was = dragging;
    ui::divider_band(dl, dragging, x, y + band_top(layout, p), width);
    if (dragging && !was) {
      tree.drag_pane = Db_Pane(p);
      tree.dragging = true;
    }
    if (dragging && w->platform)
      w->platform->wants_frame = true;
  }
}

}  // namespace app
