/*
 * Draws the side bar anew each frame and acts on clicks as it goes. draw_sidebar paints the
 * background, takes the focus on a press, runs the switcher and then hands the remaining rectangle
 * to the current view. The explorer handles its header first, then rebuilds the rows if they are
 * out of date, and then lays out the tree and the timeline. What lasts between frames is in the
 * window and its Sidebar record, so a change made late in a frame may show in the layout only on
 * the next one.
 */
#include "app/project/sidebar.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/commands/commands.h"
#include "app/git/timeline.h"
#include "app/project/explorer_tree.h"
#include "app/project/sidebar_views.h"
#include "app/shell/input.h"
#include "app/workspace/workspace.h"
#include "icons/icons.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/window.h"
#include "ui/widgets.h"

namespace app {

namespace {

const theme::Palette &side_pal() { return ui::look().palette; }

ImFont *title_font() { return platform::gui_shared.ui_bold ? platform::gui_shared.ui_bold : ImGui::GetFont(); }

void draw_icon(ImDrawList *dl, uint16_t id, uint32_t rgb, float x, float y) {
  float d = ui::density();
  icons::draw(dl, id, ui::gui_color(rgb), ui::snap(x, d), ui::snap(y, d), 16, d);
}

// An invisible button over a rectangle; the GUI library keeps a press on it from reaching anything
// under it.
bool hit(const char *id, float x, float y, float w, float h, bool *hovered = nullptr) {
  // InvisibleButton asserts on a zero size, which a very narrow side bar could produce. `hovered`
  // is still written, so the caller never reads an old value.
  if (w < 1 || h < 1) {
    if (hovered)
      *hovered = false;
    return false;
  }
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  bool clicked = ImGui::InvisibleButton(id, ImVec2(w, h));
  if (hovered)
    *hovered = ImGui::IsItemHovered();
  return clicked;
}

void draw_switcher(App_Window *w, ImDrawList *dl, float x, float y, float width) {
  // Four steps of 32 make 128; each holds a 26 wide button with 3 free on either side. At width
  // 300 the first button starts at 89 and the last ends at 211, leaving 89 on the right too. The
  // 4.5 below centres 26 in SWITCHER_HEIGHT.
  float first = x + (width - 128) / 2 + 3;
  for (int i = 0; i < 4; i++) {
    float bx = first + 32 * float(i), by = y + 4.5f;
    // The four buttons share the label "##view"; the pushed index keeps their IDs apart.
    ImGui::PushID(i);
    bool hovered = false;
    bool clicked = hit("##view", bx, by, 26, 26, &hovered);
    ImGui::PopID();
    // Read before the click is handled, so a newly chosen icon gets its current look on the next
    // frame.
    bool current = int(w->sidebar_view) == i;
    uint32_t ink = side_pal().subtext0;
    if (current) {
      dl->AddRectFilled(ImVec2(bx, by), ImVec2(bx + 26, by + 26), ui::gui_color(side_pal().surface0), 5);
      ink = side_pal().text;
    } else if (hovered) {
      dl->AddRectFilled(ImVec2(bx, by), ImVec2(bx + 26, by + 26), ui::gui_color(side_pal().surface0, 0x60 / 255.0f), 5);
      ink = side_pal().text;
    }
    draw_icon(dl, VIEW_ICONS[i], ink, bx + 5, by + 5);
    if (clicked)
      select_view(w, Sidebar_View(i));
  }
}

// Text of the side bar's section headers, vertically centred in the row.
void header_text(ImDrawList *dl, std::string_view text, float x, float y0) {
  ImGui::PushFont(title_font(), 0.0f);
  float top = ui::text_top(y0, SECTION_HEADER);
  ui::add_text_px(dl, ImGui::GetFont(), ui::gui_color(side_pal().text), text, ImGui::GetFontSize(), x, top);
  ImGui::PopFont();
}

// Changes ASCII letters only; the bytes of other UTF-8 characters stay as they are.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char &c : out)
    if (c >= 'a' && c <= 'z')
      c = char(c - 'a' + 'A');
  return out;
}

void draw_explorer(App_Window *w, ImDrawList *dl, float x, float y, float width, float height) {
  Sidebar &s = w->sidebar;
  const float y0 = y;
  // Header: the folder's name and the four actions.
  static constexpr ui::Section_Action actions[] = {
      {EXPLORER_ACTIONS[0].icon}, {EXPLORER_ACTIONS[1].icon}, {EXPLORER_ACTIONS[2].icon}, {EXPLORER_ACTIONS[3].icon}};
  auto tip = [](void *data, int i) {
    return command_tip(static_cast<App_Window *>(data), EXPLORER_ACTIONS[i].tooltip, EXPLORER_ACTIONS[i].command);
  };
  const ui::Section_Header_Result header =
      ui::section_header(dl, "##explorer-header", "##explorer-action", upper(last_element(w->folder)), s.explorer_open,
                         actions, tip, w, x, y0, width);
  if (header.wants_frame && w->platform)
    w->platform->wants_frame = true;
  // Runs before the rows are checked, so rows that a command marks dirty are rebuilt in this same
  // frame.
  if (header.clicked >= 0)
    run_command(w, EXPLORER_ACTIONS[header.clicked].command);
  // While the section is closed the rows are emptied but `rows_gen` is still brought up to date.
  // Opening it must therefore mark them dirty, as the generation test alone would not fill them
  // again.
  if (header.toggled) {
    s.explorer_open = !s.explorer_open;
    s.rows_dirty = true;
  }
  // The rows follow the tree: rebuilt when something marked them or the index moved on.
  project::Project *p = s.project;
  if (s.rows_dirty || s.rows_gen != p->index_gen) {
    s.rows.clear();
    s.rows_dirty = false;
    s.rows_gen = p->index_gen;
    if (s.explorer_open)
      rebuild_rows(s);
  }
  perf_open_report(w);

  // Below the header: the tree, then the timeline section at the bottom.
  float top = y0 + SECTION_HEADER, bottom = y + height;
  float avail = bottom - top;
  float timeline = timeline_height(s, avail);
  float tree_h = std::max(0.0f, avail - timeline);
  if (s.explorer_open)
    draw_tree(w, x, top, width, tree_h);
  // The tree's space is kept even when the explorer section is closed, so the timeline stays at
  // the bottom.
  float ty = top + tree_h;
  if (s.timeline_open) {
    // timeline_height has already replaced an unset height, so the divider starts from a real one.
    // `tree_h` is fixed by now, so a drag moves the layout on the next frame.
    float stored = s.timeline_height;
    ui::section_divider(dl, stored, s.timeline_drag, x, ty, width, avail, bottom);
    s.timeline_height = stored;
    ty += TIMELINE_DIVIDER;
  }
  dl->AddRectFilled(ImVec2(x, ty), ImVec2(x + width, ty + 1), ui::gui_color(side_pal().surface0));
  // The heights above were worked out with the old state. On the frame that opens the section the
  // header still sits at the bottom, and the content below it gets no height until the next frame.
  if (hit("##timeline-header", x, ty, width, SECTION_HEADER))
    s.timeline_open = !s.timeline_open;
  ui::draw_chevron(dl, s.timeline_open, ui::gui_color(side_pal().text), x + 12, ty + 11, 16);
  header_text(dl, "TIMELINE", x + 22, ty);
  // The timeline's content is the git feature's.
  timeline_update(w);
  if (s.timeline_open)
    draw_timeline(w, x, ty + SECTION_HEADER, width, bottom - (ty + SECTION_HEADER));
}

}  // namespace

// The stored height covers the section header and the content. With 600 available and nothing
// stored, 240 is stored and 246 returned. With 150 available, TREE_KEEP would leave only 18, so
// TIMELINE_MIN wins and the result is 72. The limited value is not written back, so a height the
// user chose returns when the window grows. The result can exceed `avail`, which is why
// draw_explorer keeps the tree's height from going below zero.
float timeline_height(Sidebar &s, float avail) {
  if (!s.timeline_open)
    return SECTION_HEADER;
  if (s.timeline_height <= 0)
    s.timeline_height = 0.4f * avail;
  float t = std::min(std::max(s.timeline_height, TIMELINE_MIN), std::max(avail - TREE_KEEP, TIMELINE_MIN));
  return t + TIMELINE_DIVIDER;
}

// Choosing the current view again repeats all its steps, so Search gives its query field the
// keyboard once more. Explorer is the one view that leaves `w->focus` as it was.
void select_view(App_Window *w, Sidebar_View view) {
  w->sidebar_view = view;
  keyboard_moves(w);
  switch (view) {
  case Sidebar_View::Search:
    w->focus = Focus::Sidebar;
    search_view_focus_query(w);
    break;
  case Sidebar_View::Source_Control:
    w->focus = Focus::Sidebar;
    scm_view_request(w);
    break;
  case Sidebar_View::Database: w->focus = Focus::Sidebar; break;
  case Sidebar_View::Explorer: break;
  }
}

void draw_no_folder(App_Window *w, float x, float y, float width) {
  ImDrawList *dl = ImGui::GetWindowDrawList();
  Sidebar &s = w->sidebar;
  const float y0 = y;
  if (hit("##no-folder-header", x, y0, width, SECTION_HEADER))
    s.no_folder_closed = !s.no_folder_closed;
  ui::draw_chevron(dl, !s.no_folder_closed, ui::gui_color(side_pal().text), x + 12, y0 + 11, 16);
  header_text(dl, "NO FOLDER OPENED", x + 22, y0);
  if (s.no_folder_closed)
    return;
  struct Row {
    const char *text, *button, *command;
  };
  static constexpr Row ROWS[] = {
      {"You have not yet opened a folder.", "Open Folder", "workbench.action.files.openFolder"},
      {"You can clone a repository locally.", "Clone Repository", "git.clone"},
  };
  ImFont *font = ImGui::GetFont();
  float size = ImGui::GetFontSize();
  float ty = y0 + 30;
  for (int i = 0; i < 2; i++) {
    const Row &r = ROWS[i];
    // At least 1, because the GUI library takes a wrap width of 0 or less as no wrapping. A width
    // of 300 gives 262.
    float wrap = std::max(1.0f, x + width - 16 - (x + 22));
    ImVec2 text = font->CalcTextSizeA(size, FLT_MAX, wrap, r.text);
    dl->AddText(font, size, ImVec2(ui::snap(x + 22), ui::snap(ty)), ui::gui_color(side_pal().subtext1), r.text, nullptr,
                wrap);
    // The button hangs below the measured text, so a narrower side bar with more wrapped lines
    // pushes it and the next row down.
    float by = ty + text.y + 10, bw = std::max(0.0f, width - 56), bh = ImGui::GetFrameHeight() + 6;
    bool enabled = command_enabled(w, r.command);
    ImGui::PushID(i);
    bool hovered = false;
    bool clicked = hit("##no-folder-button", x + 28, by, bw, bh, &hovered);
    ImGui::PopID();
    // A disabled command's button is drawn at about half opacity and still takes the press, but
    // neither lights up nor runs.
    float alpha = enabled ? 1.0f : 0x80 / 255.0f;
    dl->AddRectFilled(ImVec2(x + 28, by), ImVec2(x + 28 + bw, by + bh), ui::gui_color(side_pal().mauve, alpha), 4);
    if (hovered && enabled)
      dl->AddRectFilled(ImVec2(x + 28, by), ImVec2(x + 28 + bw, by + bh), ui::gui_color(side_pal().text, 0x30 / 255.0f),
                        4);
    ImVec2 label = ImGui::CalcTextSize(r.button);
    dl->AddText(ImVec2(ui::snap(x + 28 + (bw - label.x) / 2), ui::text_top(by, bh)),
                ui::gui_color(side_pal().base, alpha), r.button);
    if (clicked && enabled)
      run_command(w, r.command);
    ty = by + bh + 14;
  }
}

// A start time of 0 means nothing is being measured. draw_explorer calls this right after bringing
// the rows up to date, so the first filled rows are noticed in the frame that draws them.
void perf_open_report(App_Window *w) {
  if (w->perf_open_start == 0 || !w->sidebar.project)
    return;
  double elapsed = double(platform::monotonic_ns() - w->perf_open_start) / 1e6;
  if (!w->perf_tree_shown && !w->sidebar.rows.empty()) {
    w->perf_tree_shown = true;
    std::printf("tree shown after %.1f ms (%d rows)\n", elapsed, int(w->sidebar.rows.size()));
    std::fflush(stdout);
  }
  // Asks for the next frame on every call while measuring, so that progress is noticed without any
  // input.
  if (w->platform)
    w->platform->wants_frame = true;
  // The end counts only after the tree was shown, so having no work in flight before the first
  // rows does not finish the measurement. Both lines can be printed in one call.
  if (w->perf_tree_shown && w->sidebar.project->in_flight.load() <= 0) {
    std::printf("index complete after %.1f ms (%d files)\n", elapsed, int(w->sidebar.project->index.size()));
    std::fflush(stdout);
    // Turns the measurement off, so that later frames drawn before the program ends print nothing
    // more.
    w->perf_open_start = 0;
    platform::quit_requested = true;
    platform::post_empty_event();
  }
}

void draw_sidebar(App_Window *w, bool focused, float x, float y, float width, float height) {
  ImDrawList *dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + height), ui::gui_color(side_pal().mantle));
  // The views' lists and the commit message box are child windows of their own.
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) &&
      ImGui::IsMouseHoveringRect(ImVec2(x, y), ImVec2(x + width, y + height), false))
    w->focus = Focus::Sidebar;
  // Comes before the switch on the view, so a click on an icon draws the new view in this same
  // frame.
  draw_switcher(w, dl, x, y, width);
  float cy = y + SWITCHER_HEIGHT, ch = std::max(0.0f, height - SWITCHER_HEIGHT);
  switch (w->sidebar_view) {
  case Sidebar_View::Search: draw_search_view(w, x, cy, width, ch); break;
  case Sidebar_View::Source_Control: draw_scm_view(w, x, cy, width, ch); break;
  case Sidebar_View::Database: draw_database_view(w, focused, x, cy, width, ch); break;
  case Sidebar_View::Explorer:
    if (!w->sidebar.project)
      draw_no_folder(w, x, cy, width);
    else
      draw_explorer(w, dl, x, cy, width, ch);
    break;
  }
}

}
