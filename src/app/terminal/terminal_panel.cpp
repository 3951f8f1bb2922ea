/*
 * Draws the strip of terminals and the active terminal for one frame, then carries out what the
 * pointer and the drawn frame ask for. The strip comes first because a click there can change the
 * active index, the focus or the list itself, so the body clamps the index and fetches its
 * terminal afterwards. The frame returned by the drawing is then worked through: copying, pasting,
 * the wake deadline, links, events, the context menu and last the find frame. Closing a terminal
 * on either path ends the drawing at once, since its pointer is dead by then.
 */
#include "app/terminal/terminal_panel.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/commands/commands.h"
#include "app/menus/context_menus.h"
#include "app/shell/window.h"
#include "app/terminal/terminal.h"
#include "platform/clipboard.h"
#include "platform/window.h"
#include "ui/terminal_draw.h"
#include "ui/terminal_input.h"
#include "ui/widgets.h"

namespace app {
namespace {

constexpr float STRIP_HEIGHT = 26;

// The right and bottom edges are outside, so two areas that share an edge can't both claim the
// pointer.
bool inside(ImVec2 m, float x0, float y0, float x1, float y1) { return m.x >= x0 && m.x < x1 && m.y >= y0 && m.y < y1; }

// The strip of terminal tabs; false when a tab's "×" closed a terminal (the drawing ends there).
bool draw_strip(App_Window *w, float x, float s, bool over_window) {
  const theme::Palette &p = ui::look().palette;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 m = ImGui::GetIO().MousePos;
  const bool click = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  const float text_y = ui::text_top(s, STRIP_HEIGHT);
  float tx = x + 12;
  for (int i = 0; i < int(w->terminals.size()); i++) {
    const std::string label = std::to_string(i + 1) + ": " + w->terminals[size_t(i)]->title;
    // The extra 30 hold 8 before the label and room for the "×" after it. A label 70 wide gives a
    // tab of 100: the text ends at 78 and the "×" reacts from 80 to 96.
    const float tw = ui::text_width(label) + 30;
    const bool active = i == w->active_terminal;
    const bool hovered = over_window && inside(m, tx, s + 2, tx + tw, s + 24);
    if (active)
      dl->AddRectFilled(ImVec2(tx, s + 2), ImVec2(tx + tw, s + 24), ui::gui_color(p.surface0), 4);
    else if (hovered)
      dl->AddRectFilled(ImVec2(tx, s + 2), ImVec2(tx + tw, s + 24), ui::gui_color(p.surface0, 0x60 / 255.0f), 4);
    ui::text_at(dl, tx + 8, text_y, active ? p.text : p.overlay1, label);
    if (hovered) {
      const bool close_hot = inside(m, tx + tw - 20, s + 5, tx + tw - 4, s + 21);
      ui::text_at(dl, tx + tw - 17, text_y, close_hot ? p.text : p.overlay1, "\xc3\x97");
      // Tested before the plain click, so closing a tab doesn't first make it the active one.
      if (click && close_hot) {
        terminal_close(w, i);
        // The close freed the terminal and shifted the later indexes, so the loop can't go on.
        return false;
      }
      if (click) {
        w->active_terminal = i;
        w->focus = Focus::Terminal;
      }
    }
    tx += tw + 4;
  }
  // The loop left tx past the last tab, so the "+" follows it directly.
  const bool plus_hot = over_window && inside(m, tx, s + 2, tx + 22, s + 24);
  if (plus_hot)
    dl->AddRectFilled(ImVec2(tx, s + 2), ImVec2(tx + 22, s + 24), ui::gui_color(p.surface0, 0x60 / 255.0f), 4);
  ui::text_at(dl, tx + 7, text_y, p.subtext0, "+");
  if (plus_hot && click)
    run_command(w, "workbench.action.terminal.new");
  return true;
}

}

void draw_terminal_panel(App_Window *w, float x, float top, float width, float height) {
  // The panel put the cursor at the body: an item there keeps the GUI's layout whole.
  ImGui::Dummy(ImVec2(0, 0));
  if (w->terminals.empty()) {
    ImGui::SetCursorScreenPos(ImVec2(x + 16, top + 12));
    if (ImGui::Button("New Terminal"))
      run_command(w, "workbench.action.terminal.new");
    return;
  }
  const bool over_window = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
  if (!draw_strip(w, x, top, over_window) || w->terminals.empty())
    return;
  // A body lower than the strip gets height 0, not a negative one: 20 - 26 becomes 0.
  const float ay = top + STRIP_HEIGHT, ah = std::max(0.0f, height - STRIP_HEIGHT);
  // The list isn't empty here, so the upper bound is at least 0 and the clamp is well defined.
  w->active_terminal = std::clamp(w->active_terminal, 0, int(w->terminals.size()) - 1);
  const int index = w->active_terminal;
  Terminal *term = w->terminals[size_t(index)];
  const ImVec2 m = ImGui::GetIO().MousePos;
  // Runs before `focused` is worked out, so the click that brings the focus here already counts in
  // this frame.
  if (over_window && inside(m, x, ay, x + width, ay + ah) &&
      (ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right)))
    w->focus = Focus::Terminal;
  // While find is open and a GUI text field wants the typing, the terminal counts as unfocused.
  const bool focused = w->focus == Focus::Terminal && w->platform && platform::is_focused(w->platform) &&
                       (!w->terminal_find.open || !ImGui::GetIO().WantTextInput);
  ui::Terminal_Frame f = ui::draw_terminal(term->view, *term->session, focused, x, ay, width, ah);
  if (focused && ImGui::IsMouseReleased(ImGuiMouseButton_Left) && w->terminal_copy_on_selection) {
    // An empty selection leaves the clipboard as it was, so a plain click doesn't wipe it.
    const std::string text = ui::terminal_copy(*term->session);
    if (!text.empty())
      platform::clipboard_set(w->platform, text);
  }
  // The X11 primary selection, as the editor has it: what was selected, pasted by a middle click.
  if (f.selection_made && w->selection_clipboard) {
    const std::string text = ui::terminal_copy(*term->session);
    if (!text.empty())
      platform::primary_selection_set(text);
  }
  if (f.paste_primary && w->selection_clipboard) {
    w->focus = Focus::Terminal;
    terminal_paste_text(w, platform::primary_selection_get());
  }
  if (f.deadline > 0 && w->platform)
    platform::set_deadline(w->platform, f.deadline);
  if (!f.open_url.empty())
    terminal_open_link(w, f.open_url);
  // True means the terminal is gone, so nothing below may touch it. A shell restarted after a
  // quick exit gives false, and the loop goes on.
  for (const vt::Event &e : f.events)
    if (terminal_event(w, index, e))
      return;
  if (f.context_menu) {
    w->focus = Focus::Terminal;
    show_text_menu(w, 2, terminal_has_selection(w));
  }
  terminal_find_frame(w, x, ay, width);
}

}
