// The shortcuts editor's drawing: the panel with its heading, search field and table, the
// conflicts tooltip and the recording panel, and the keys the GUI hands it.
#include "app/shortcuts/shortcuts.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "app/commands/command_titles.h"
#include "app/documents/editor_status.h"
#include "app/shell/title_bar.h"
#include "app/shell/window.h"
#include "platform/gui.h"
#include "platform/titlebar.h"
#include "platform/window.h"
#include "ui/text_field.h"
#include "ui/widgets.h"

namespace app {

namespace {

// Draws the editor anew each frame: the rows are built from the current filter, the search field
// and movement keys then change the selected index, the index is clamped to the row count, and
// only the visible rows are drawn. The selection is a position in this frame's list, not a
// reference to a binding, so it has to be put right whenever the list changes. Selection,
// recording flag, strokes and filter live in the window's shortcuts state. Removal and closing run
// last, after the drawing has finished with the rows.
constexpr float SHORTCUT_ROW_HEIGHT = 24;
// A fixed step, not the number of rows that fit; the clamp after the movement keys cuts it at
// either end of the list.
constexpr int64_t SHORTCUT_PAGE_ROWS = 20;
constexpr float HEADING_SIZE = 16;
constexpr const char *REMOVE_HINT = "Enter: change   Ctrl+Shift+Backspace: remove   Esc: close";

// The fixed panels of the editor: no title bar, not movable or resizable, a 1-pixel border.
constexpr ImGuiWindowFlags PANEL_FLAGS =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoNavInputs;

// Pushes two colors and three style variables; pop_panel_style takes off exactly as many, so a
// push added here needs its count raised there.
void push_panel_style() {
  const theme::Palette &p = ui::look().palette;
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::gui_color(p.mantle));
  ImGui::PushStyleColor(ImGuiCol_Border, ui::gui_color(p.surface0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 12));
}

// Must run after the panel's End, once for each push_panel_style. A wrong count would leave the
// style on, or take styles off that other code pushed.
void pop_panel_style() {
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
}

// Falls back to the id, so a command without a title still shows something. The result borrows
// from the title table or from the argument and must not outlive them.
std::string_view title_of(std::string_view command) {
  std::string_view t = command_title(command);
  return t.empty() ? command : t;
}

}

// "Also bound to this key:", then each conflicting binding's title and clause.
std::string conflict_tip(const App_Window *w, const Shortcut_Row &row) {
  std::string tip = "Also bound to this key:";
  // The indices point into the key map as it stands now, so the row must have been built since the
  // bindings were last reloaded.
  for (int64_t k : row.conflicts) {
    const keymap::Key_Binding &b = w->keymap.bindings[size_t(k)];
    tip += "\n  ";
    tip += title_of(b.command);
    if (!b.when.empty()) {
      tip += "  (when ";
      tip += b.when;
      tip += ")";
    }
  }
  return tip;
}

namespace {

// One row of the table; true when it asks for another frame (a tooltip appearing).
bool draw_row(App_Window *w, const Shortcut_Row &row, int64_t index) {
  Shortcuts_Editor &e = w->shortcuts;
  const theme::Palette &p = ui::look().palette;
  bool redraw = false;
  ImGui::TableNextRow(ImGuiTableRowFlags_None, SHORTCUT_ROW_HEIGHT);
  // Selectable derives its ID from the label, and two bindings of one command share a title; the
  // row index keeps their IDs apart.
  ImGui::PushID(int(index));

  ImGui::TableSetColumnIndex(0);
  // A string_view need not end in a zero byte, and Selectable takes a C string.
  std::string title(row.title);
  // The item covers every column so that a click anywhere selects the row. AllowOverlap lets the
  // conflict mark, drawn later on top of it, be hovered itself. The height leaves out the cell
  // padding above and below, which the table adds again.
  if (ImGui::Selectable(title.c_str(), e.selected == index,
                        ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                            ImGuiSelectableFlags_AllowOverlap,
                        ImVec2(0, SHORTCUT_ROW_HEIGHT - ImGui::GetStyle().CellPadding.y * 2))) {
    e.selected = index;
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
      // Recording starts with no strokes, so that those of an earlier recording don't become part
      // of the new chord.
      e.strokes.clear();
      e.recording = true;
    }
  }
  // The item spans the row; only the Command column shows the id.
  const bool on_title = row.title != row.command && ImGui::IsItemHovered();
  // IsItemHovered and the rectangle calls speak of the last item drawn, so they are asked before
  // the next column draws its text.
  const bool title_tip = on_title && ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal);
  const ImVec2 title_min = ImGui::GetItemRectMin(), title_max = ImGui::GetItemRectMax();

  ImGui::TableSetColumnIndex(1);
  // The cursor stands inside the cell's padding; taking the padding off gives the left edge of the
  // Keybinding column, which bounds the title's hover area on the right.
  const float keys_x = ImGui::GetCursorScreenPos().x - ImGui::GetStyle().CellPadding.x;
  if (on_title && ImGui::GetIO().MousePos.x < keys_x) {
    if (title_tip)
      redraw |= ui::tooltip(row.command, title_min.x, title_min.y, keys_x, title_max.y);
    else
      redraw = true;  // the hover delay runs only in frames
  }
  ImGui::PushStyleColor(ImGuiCol_Text, ui::gui_color(p.blue));
  ImGui::TextUnformatted(row.label.c_str());
  ImGui::PopStyleColor();
  if (!row.conflicts.empty()) {
    ImGui::SameLine();
    std::string mark = "\xE2\x9A\xA0 " + std::to_string(row.conflicts.size());
    ImGui::PushStyleColor(ImGuiCol_Text, ui::gui_color(p.peach));
    ImGui::TextUnformatted(mark.c_str());
    ImGui::PopStyleColor();
    // Here the last item is the mark, so its tooltip is tied to the mark and not to the whole row.
    if (ImGui::IsItemHovered()) {
      ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
      redraw |= ui::tooltip(conflict_tip(w, row), a.x, a.y, b.x, b.y);
    }
  }

  ImGui::TableSetColumnIndex(2);
  // This color covers both the When and the Source column and is popped after the latter.
  ImGui::PushStyleColor(ImGuiCol_Text, ui::gui_color(p.subtext0));
  // Drawn by begin and end pointers, since the clause is borrowed text that need not end in a zero
  // byte.
  ImGui::TextUnformatted(row.when.data(), row.when.data() + row.when.size());
  ImGui::TableSetColumnIndex(3);
  // A command without a binding has -1 here and leaves its Source cell empty.
  if (row.binding >= 0)
    ImGui::TextUnformatted(row.user ? "User" : "Default");
  ImGui::PopStyleColor();
  ImGui::PopID();
  return redraw;
}

// Only shows the state of the recording: the panel takes no input, and the strokes are added by
// the recorder in the key procedure.
void draw_recording(App_Window *w, const std::vector<Shortcut_Row> &rows) {
  Shortcuts_Editor &e = w->shortcuts;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const theme::Palette &p = ui::look().palette;
  push_panel_style();
  // Centered across, a third of the way down, and rounded to whole pixels. A display 1280 wide
  // puts the left edge at (1280 - 460) / 2 = 410.
  ImGui::SetNextWindowPos(ImVec2(std::round((display.x - 460) / 2), std::round(display.y / 3)));
  ImGui::SetNextWindowSize(ImVec2(460, 130));
  // Shown without taking the focus, so the search field keeps the keyboard once recording ends.
  if (ImGui::Begin("##shortcuts_recording", nullptr,
                   PANEL_FLAGS | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoInputs)) {
    // With a filter that matches nothing the selected index is 0 and the list empty, so the index
    // is checked before the row is read.
    if (e.selected >= 0 && size_t(e.selected) < rows.size()) {
      std::string title(rows[size_t(e.selected)].title);
      ImGui::TextUnformatted(title.c_str());
    }
    ImGui::PushStyleColor(ImGuiCol_Text, ui::gui_color(p.subtext0));
    ImGui::TextUnformatted("Press the desired key combination, then Enter.");
    ImGui::PopStyleColor();
    std::string label = "\xE2\x80\xA6";
    if (!e.strokes.empty()) {
      // A temporary binding carries the strokes so that the key map's own label function spells
      // them, as it does for the table. At most two strokes are copied.
      keymap::Key_Binding b;
      b.stroke_count = int64_t(e.strokes.size());
      for (size_t i = 0; i < e.strokes.size() && i < 2; i++) b.strokes[i] = e.strokes[i];
      label = keymap::label(b);
    }
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushFont(nullptr, ImGui::GetFontSize() * 1.3f);
    ImGui::TextUnformatted(label.c_str());
    ImGui::PopFont();
  }
  // ImGui wants End after every Begin, even when Begin returned false.
  ImGui::End();
  pop_panel_style();
}

}

void shortcuts_frame(App_Window *w) {
  Shortcuts_Editor &e = w->shortcuts;
  if (!e.open)
    return;
  // Built before the search field runs, so a letter typed in this frame filters the list from the
  // next one. The rows borrow texts from the key map and hold only until it is reloaded.
  std::vector<Shortcut_Row> rows = build_rows(w);
  const int64_t count = int64_t(rows.size());
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const theme::Palette &p = ui::look().palette;
  bool full = w->platform && !w->platform->closed && platform::is_full_screen(w->platform);
  // In full screen no room is kept for the title bar, which leaves only the gap of 8.
  const float top = (full ? 0 : TITLE_BAR_HEIGHT) + 8;
  // At most 1000 wide, else 40 free on each side: a display of 1280 gives 1000, one of 900 gives
  // 820.
  const float width = std::min(display.x - 80, 1000.0f);
  bool redraw = false;

  push_panel_style();
  ImGui::SetNextWindowPos(ImVec2(std::round((display.x - width) / 2), top));
  ImGui::SetNextWindowSize(ImVec2(width, display.y - top - 60));
  bool moved = false;
  bool field_editing = false;
  if (ImGui::Begin("##shortcuts", nullptr, PANEL_FLAGS)) {
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowWidth() - 12;
    ImGui::PushFont(platform::gui_shared.ui_bold, HEADING_SIZE);
    ImGui::TextUnformatted("Keyboard Shortcuts");
    ImGui::PopFont();
    ImGui::SameLine();
    // Right-aligned, but at least 16 after the heading, so that in a narrow window the hint runs
    // off the right side instead of over the heading.
    float hint_x = std::max(ImGui::GetCursorScreenPos().x + 16, right - ui::text_width(REMOVE_HINT));
    ImGui::SetCursorScreenPos(ImVec2(hint_x, ImGui::GetCursorScreenPos().y));
    ImGui::PushStyleColor(ImGuiCol_Text, ui::gui_color(p.subtext0));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(REMOVE_HINT);
    ImGui::PopStyleColor();

    ImDrawList *list = ImGui::GetWindowDrawList();
    ImGui::SetNextItemWidth(-FLT_MIN);
    // A request for one frame: SetKeyboardFocusHere acts on the next item, so it stands before the
    // field, and the flag is cleared so that the focus isn't pulled back every frame.
    if (e.focus_filter) {
      ImGui::SetKeyboardFocusHere();
      e.focus_filter = false;
    }
    // Taken before the field is drawn, because drawing moves the cursor and both the selection
    // band and the caret are placed from this point.
    ImVec2 field = ImGui::GetCursorScreenPos();
    {
      // The field's own selection band, behind its text (the library's is made transparent).
      const ImGuiStyle &style = ImGui::GetStyle();
      const float h = ImGui::GetFrameHeight();
      // The ID comes from the same label as the field below, in the same window; the two must be
      // changed together or the band would look up another item.
      ui::draw_selection(list, e.filter, sizeof e.filter, ImGui::GetID("##shortcuts_filter"),
                         field.x + style.FramePadding.x, field.y + style.FramePadding.y, field.x, field.y,
                         field.x + ImGui::GetContentRegionAvail().x, field.y + h, h);
    }
    ui::push_input_colors();
    // An edit changes which rows are listed, so the old index would mean another binding; the
    // selection returns to the first row.
    if (ImGui::InputTextWithHint("##shortcuts_filter", "Type to search in keybindings (command, key or when)", e.filter,
                                 sizeof e.filter))
      e.selected = 0;
    ui::pop_input_colors();
    field_editing = ImGui::IsItemActive();
    if (field_editing) {
      const ImGuiStyle &style = ImGui::GetStyle();
      float wake = ui::draw_caret(list, e.filter, sizeof e.filter, field.x + style.FramePadding.x,
                                  field.y + style.FramePadding.y, field.y, ImGui::GetItemRectSize().y);
      wake_for_caret(w, wake);
    }

    // While recording, the arrow and page keys may be part of the chord and must not move the
    // selection.
    if (!e.recording && count > 0) {
      int64_t step = 0;
      if (ImGui::IsKeyPressed(ImGuiKey_DownArrow, true))
        step = 1;
      else if (ImGui::IsKeyPressed(ImGuiKey_UpArrow, true))
        step = -1;
      else if (ImGui::IsKeyPressed(ImGuiKey_PageDown, true))
        step = SHORTCUT_PAGE_ROWS;
      else if (ImGui::IsKeyPressed(ImGuiKey_PageUp, true))
        step = -SHORTCUT_PAGE_ROWS;
      if (step != 0) {
        e.selected += step;
        moved = true;
      }
    }
    // Runs every frame, since a filter or a removal can shorten the list as well. With 50 rows,
    // Page Down from 45 gives 65, which becomes 49. An empty list is handled apart because
    // std::clamp needs a lower bound not above the upper one.
    e.selected = count > 0 ? std::clamp<int64_t>(e.selected, 0, count - 1) : 0;

    ImGui::PushStyleColor(ImGuiCol_Text, ui::gui_color(p.text));
    if (ImGui::BeginTable("##shortcuts_table", 4,
                          ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV |
                              ImGuiTableFlags_SizingStretchProp,
                          ImVec2(0, ImGui::GetContentRegionAvail().y))) {
      ImGui::TableSetupScrollFreeze(0, 1);
      ImGui::TableSetupColumn("Command", ImGuiTableColumnFlags_WidthStretch, 0.42f);
      ImGui::TableSetupColumn("Keybinding", ImGuiTableColumnFlags_WidthStretch, 0.2f);
      ImGui::TableSetupColumn("When", ImGuiTableColumnFlags_WidthStretch, 0.28f);
      ImGui::TableSetupColumn("Source", ImGuiTableColumnFlags_WidthStretch, 0.1f);
      ImGui::TableHeadersRow();
      ImGuiListClipper clipper;
      // The clipper works out the visible range from this height, so it must equal the height
      // draw_row gives its row.
      clipper.Begin(int(count), SHORTCUT_ROW_HEIGHT);
      // The newly selected row may lie outside the visible range; without this the clipper would
      // skip it and the scroll call in the loop would not run.
      if (moved)
        clipper.IncludeItemByIndex(int(e.selected));
      while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; i++) {
          redraw |= draw_row(w, rows[size_t(i)], i);
          // Scrolls only after a key moved the selection; doing it every frame would undo
          // scrolling with the wheel.
          if (moved && i == e.selected)
            ImGui::SetScrollHereY(0.5f);
        }
      // Unlike End, EndTable may be called only when BeginTable returned true.
      ImGui::EndTable();
    }
    ImGui::PopStyleColor();
  }
  ImGui::End();
  pop_panel_style();

  if (e.recording) {
    draw_recording(w, rows);
  } else {
    // Enter and the removal chord are taken by the key procedure (shortcuts_editor_key).
    if (count > 0 && ImGui::IsKeyPressed(ImGuiKey_Delete, false) && !(field_editing && e.filter[0])) {
      // The removal reloads the key map the rows borrow from, so rows must not be read after this
      // call.
      shortcuts_remove_selected(w);
    } else if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
      e.open = false;
    }
  }
  // Asks for a frame soon, so that a hover delay or an appearing tooltip goes on while no input
  // arrives.
  if (redraw)
    wake_for_caret(w, 0.05f);
}

}
