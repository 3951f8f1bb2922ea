// The Source Control view as drawn in the side bar: the CHANGES header with its buttons and the
// more-actions menu, the commit message box, the commit button and its menu, the running
// operation's label, and the grouped rows of the changed files with their buttons and menu.
#include <imgui.h>
#include <imgui_internal.h>  // ClearActiveID, the message box's input state and scroll

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <span>

#include "app/commands/commands.h"
#include "app/git/commit_card.h"
#include "app/git/graph_view.h"
#include "app/git/scm_ops.h"
#include "app/git/scm_view.h"
#include "app/project/sidebar_views.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/window.h"
#include "ui/glyphs.h"
#include "ui/text_field.h"
#include "ui/widgets.h"

namespace app {

namespace {

// The list passes ROW to its clipper as the fixed row height, so draw_row must leave the cursor
// exactly ROW lower than it found it.
constexpr float HEADER = 22, ROW = 22;
// Hashed by GetID in draw_message_box and again in draw_scm_view; both must run at the same level
// of ImGui's ID stack, or the two results differ and the focus checks stop matching the field.
constexpr const char *MESSAGE_ID = "##scm-message";

const theme::Palette &pal() { return ui::look().palette; }
ImFont *bold_font() { return platform::gui_shared.ui_bold ? platform::gui_shared.ui_bold : ImGui::GetFont(); }

// Menu rows; the chosen command runs once the menus are closed.
void menu_rows(App_Window *w, std::span<const Scm_Menu_Row> rows, std::string_view &chosen) {
  // `chosen` is written only on a click, so several calls can share one variable within a frame.
  // It views a string literal from the tables and stays valid after the popup has ended.
  for (const Scm_Menu_Row &r : rows) {
    if (r.label.empty()) {
      ImGui::Separator();
      continue;
    }
    // MenuItem takes a null-terminated string, which a string_view does not promise, hence the
    // copy.
    std::string label(r.label);
    if (ImGui::MenuItem(label.c_str(), nullptr, false, menu_row_enabled(w, r.command)))
      chosen = r.command;
  }
}

void run_chosen(App_Window *w, std::string_view chosen) {
  // Empty is the usual case: the callers come here each time they draw, whether or not a menu is
  // open.
  if (chosen.empty())
    return;
  Scm_View &v = scm_view(w);
  run_command(w, chosen);
  // The keyboard goes back to the message box only after the command ran. From the header's menu
  // the request is met by the box drawn later in the same frame; from the commit button's menu,
  // which comes after the box, it waits for the next one.
  if (v.focus_after_menu) {
    v.focus_after_menu = false;
    v.focus_request = true;
  }
}

constexpr Scm_Menu_Row MORE_TOP[] = {
    {"Pull", "git.pull"}, {"Push", "git.push"}, {"Checkout to\u2026", "git.checkout"}, {"Fetch", "git.fetch"}};
constexpr Scm_Menu_Row MORE_CHANGES[] = {{"Stage All Changes", "git.stageAll"},
                                         {"Unstage All Changes", "git.unstageAll"},
                                         {"Discard All Changes", "git.cleanAll"}};
constexpr Scm_Menu_Row MORE_PULL_PUSH[] = {
    {"Sync", "git.sync"}, {"", ""}, {"Pull", "git.pull"},  {"Pull (Rebase)", "git.pullRebase"}, {"", ""},
    {"Push", "git.push"}, {"", ""}, {"Fetch", "git.fetch"}};
constexpr Scm_Menu_Row MORE_BRANCH[] = {{"Create Branch\u2026", "git.branch"},
                                        {"Delete Branch\u2026", "git.deleteBranch"},
                                        {"", ""},
                                        {"Publish Branch\u2026", "git.publish"}};
constexpr Scm_Menu_Row MORE_OUTPUT[] = {{"Show Git Output", "git.showOutput"}};

void more_actions(App_Window *w, std::string_view &chosen) {
  menu_rows(w, MORE_TOP, chosen);
  ImGui::Separator();
  struct Sub {
    const char *title;
    std::span<const Scm_Menu_Row> rows;
  };
  const Sub subs[] = {
      {"Commit", COMMIT_MENU}, {"Changes", MORE_CHANGES}, {"Pull, Push", MORE_PULL_PUSH}, {"Branch", MORE_BRANCH}};
  for (const Sub &s : subs)
    if (ImGui::BeginMenu(s.title)) {
      // BeginMenu is true only while the submenu is open, and EndMenu may be called only then. All
      // the submenus write to the same `chosen`, since one click picks one row.
      menu_rows(w, s.rows, chosen);
      ImGui::EndMenu();
    }
  ImGui::Separator();
  menu_rows(w, MORE_OUTPUT, chosen);
}

struct Mark_Look {
  uint32_t color;
  bool deleted;
};

// Group 0 takes the conflict colour before the code is looked at. Elsewhere a code without its own
// case gets the modified colour, and only Deleted asks for the line through the name.
Mark_Look row_look(const Scm_Row &row) {
  const theme::Editor_Colors &e = ui::look().editor;
  if (row.group == 0)
    return {ui::gui_rgba(e.git_conflict), false};
  using C = git::Change;
  switch (row_code(row)) {
  case C::Added: return {ui::gui_rgba(e.git_added), false};
  case C::Deleted: return {ui::gui_rgba(e.git_deleted), true};
  case C::Untracked: return {ui::gui_rgba(e.git_untracked), false};
  case C::Unmerged: return {ui::gui_rgba(e.git_conflict), false};
  default: return {ui::gui_rgba(e.git_modified), false};
  }
}

struct Row_Button {
  // Also the action's identifier: draw_row hands the pressed button's glyph to row_action, and
  // draw_row_menu uses the same values. Zero means no action, so a button's glyph must not be 0.
  uint32_t glyph;
  const char *tip;
};
constexpr Row_Button MERGE_BUTTONS[] = {{GLYPH_OPEN, "Open File"}, {GLYPH_STAGE, "Stage Changes"}};
constexpr Row_Button STAGED_BUTTONS[] = {{GLYPH_OPEN, "Open File"}, {GLYPH_UNSTAGE, "Unstage Changes"}};
constexpr Row_Button CHANGES_BUTTONS[] = {
    {GLYPH_OPEN, "Open File"}, {GLYPH_DISCARD, "Discard Changes"}, {GLYPH_STAGE, "Stage Changes"}};

std::span<const Row_Button> row_buttons(uint8_t group) {
  if (group == 0)
    return MERGE_BUTTONS;
  if (group == 1)
    return STAGED_BUTTONS;
  return CHANGES_BUTTONS;
}

// Draws icon, name, folder and letter first, then the hover buttons over them, and last the row's
// own click area. With x = 0 and width = 300 the letter is at 276 and the name has 276 - 8 - 46 =
// 222 pixels.
void draw_row(App_Window *w, ImDrawList *dl, const Scm_Row &row, size_t index, float x, float y, float width) {
  const git::Entry &e = *row.entry;
  // Hovered also while one of its buttons is held: the button needs its release.
  const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                       ImGui::IsMouseHoveringRect(ImVec2(x, y), ImVec2(x + width, y + ROW));
  if (hovered)
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + ROW), ui::gui_color(pal().surface0, 96 / 255.0f));
  ui::draw_file_icon(dl, e.path, x + 24, y + 3);
  const Mark_Look look = row_look(row);
  const float letter_x = x + width - 24;
  std::string_view path = e.path;
  const size_t slash = path.rfind('/');
  // "src/app/main.cpp" has its last slash at 7, giving the name "main.cpp" and below the folder
  // "src/app". A path without a slash is all name; an empty path shows as ".".
  std::string_view name = path.empty()                      ? std::string_view(".")
                          : slash == std::string_view::npos ? path
                                                            : path.substr(slash + 1);
  const float name_room = letter_x - 8 - (x + 46);
  const std::string shown = ui::ellipsize(name, name_room);
  const float ty = ui::text_top(y, ROW);
  const float name_w = ui::text_width(shown);
  dl->AddText(ImVec2(ui::snap(x + 46), ty), look.color, shown.data(), shown.data() + shown.size());
  if (look.deleted)
    dl->AddRectFilled(ImVec2(x + 46, y + 11), ImVec2(x + 46 + name_w, y + 12), look.color);
  // A shortened name has already used the room up to the letter, so the folder is drawn only when
  // the name fitted whole.
  if (shown == name && slash != std::string_view::npos && slash > 0) {
    const float fx = x + 46 + name_w + 8;
    const std::string folder = ui::ellipsize(path.substr(0, slash), letter_x - 8 - fx);
    ui::text_at(dl, fx, ty, pal().overlay1, folder);
  }
  // The table is indexed by the enum's value, so its entries must stay in the order of
  // git::Change. Group 0 shows "!" whatever its codes are.
  const std::string_view letter = row.group == 0 ? std::string_view("!") : CHANGE_LETTERS[int(row_code(row))];
  dl->AddText(ImVec2(ui::snap(letter_x), ty), look.color, letter.data(), letter.data() + letter.size());

  // Remembered rather than run on the spot, because the code below still reads `row`.
  uint32_t pressed = 0;
  if (hovered) {
    const std::span<const Row_Button> buttons = row_buttons(row.group);
    // Buttons are 20 wide at a step of 22. With letter_x = 276 and three buttons, first = 276 - (8
    // + 66) = 202, so they start at 202, 224 and 246, and the fill from 198 to 272 hides the text
    // beneath them.
    const float first = letter_x - (8 + 22 * float(buttons.size()));
    dl->AddRectFilled(ImVec2(first - 4, y), ImVec2(letter_x - 4, y + ROW), ui::gui_color(pal().surface0));
    for (size_t i = 0; i < buttons.size(); i++) {
      // The buttons share one label; the index keeps their IDs apart within the row, and the
      // caller's pushed row index and group keep them apart across the list.
      ImGui::PushID(int(i));
      if (glyph_hit(w, dl, "##row-button", buttons[i].glyph, buttons[i].tip, first + 22 * float(i), y + 1))
        pressed = buttons[i].glyph;
      ImGui::PopID();
    }
  }
  // After the buttons, which take the pointer first.
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  // PressedOnClick reports the press, not the release, so IsMouseClicked in the same frame can
  // tell left from right. A double click therefore arrives as two calls of row_open, the first
  // with keep false and the second with keep true. The width is held at 1 or more because ImGui
  // asserts on a zero-sized button.
  const bool clicked = ImGui::InvisibleButton(
      "##row", ImVec2(std::max(1.0f, width), ROW),
      ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight | ImGuiButtonFlags_PressedOnClick);
  if (clicked && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
    row_open(w, row, ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left));
  if (clicked && ImGui::IsMouseClicked(ImGuiMouseButton_Right))
    row_menu_open(w, row, index);
  // After the row's own item: an action may replace the status the row points into.
  if (pressed)
    row_action(w, e, pressed);
}

struct Group_Button {
  uint32_t glyph;
  const char *tip;
  const char *command;  // null: the Merge group's stage
};
constexpr Group_Button MERGE_GROUP[] = {{GLYPH_STAGE, "Stage All Merge Changes", nullptr}};
constexpr Group_Button STAGED_GROUP[] = {{GLYPH_UNSTAGE, "Unstage All Changes", "git.unstageAll"}};
constexpr Group_Button CHANGES_GROUP[] = {{GLYPH_DISCARD, "Discard All Changes", "git.cleanAll"},
                                          {GLYPH_STAGE, "Stage All Changes", "git.stageAll"}};

// The group's header; a clicked button's action is returned to run after the list.
const Group_Button *draw_group_header(App_Window *w, ImDrawList *dl, int g, size_t count, float x, float y,
                                      float width) {
  Scm_View &v = scm_view(w);
  const std::string number = std::to_string(count);
  const float badge_w = ui::text_width(number) + 12;
  // With x = 0, width = 300 and a number 7 pixels wide, the badge runs from 269 to 288. Two
  // buttons then start at 269 - (6 + 44) = 219 and at 241.
  const float badge_right = x + width - 12, badge_left = badge_right - badge_w;
  const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                       ImGui::IsMouseHoveringRect(ImVec2(x, y), ImVec2(x + width, y + HEADER));
  // Points into one of the constant tables above, so the caller can still use it after the list
  // has ended.
  const Group_Button *pressed = nullptr;
  if (hovered) {
    std::span<const Group_Button> buttons = g == 0   ? std::span<const Group_Button>(MERGE_GROUP)
                                            : g == 1 ? std::span<const Group_Button>(STAGED_GROUP)
                                                     : std::span<const Group_Button>(CHANGES_GROUP);
    const float first = badge_left - (6 + 22 * float(buttons.size()));
    for (size_t i = 0; i < buttons.size(); i++) {
      ImGui::PushID(int(i));
      std::string_view tip = buttons[i].command ? command_tip(w, buttons[i].tip, buttons[i].command) : buttons[i].tip;
      if (glyph_hit(w, dl, "##group-button", buttons[i].glyph, tip, first + 22 * float(i), y + 1))
        pressed = &buttons[i];
      ImGui::PopID();
    }
  }
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  // Submitted after the buttons so that they get the pointer first. The flag flips before the
  // chevron is drawn and before draw_list reads it, so folding shows in the same frame.
  if (ImGui::InvisibleButton("##group", ImVec2(std::max(1.0f, width), HEADER)))
    v.group_collapsed[g] = !v.group_collapsed[g];
  ui::draw_chevron(dl, !v.group_collapsed[g], ui::gui_color(pal().text), x + 12, y + 11, 16);
  bold_text(dl, bold_ellipsized(SCM_GROUP_TITLES[g], badge_left - 8 - (x + 24)), x + 24, y, HEADER);
  dl->AddRectFilled(ImVec2(badge_left, y + 3), ImVec2(badge_right, y + 19), ui::gui_color(pal().surface1), 8);
  ui::text_at(dl, badge_left + 6, ui::text_top(y + 3, 16), pal().text, number);
  return pressed;
}

// Headers and rows go into a scrolling child window with no padding or item spacing, so that they
// stack without gaps. A header button's action is kept until the child is closed and the styles
// are restored.
void draw_list(App_Window *w, float x, float y, float width, float height) {
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  // ImGui's own wheel scrolling is turned off because the wheel is handled below; with both, one
  // notch would scroll twice.
  const bool shown = ImGui::BeginChild("##scm-list", ImVec2(width, height), ImGuiChildFlags_None,
                                       ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollWithMouse);
  const Group_Button *pressed = nullptr;
  int pressed_group = 0;
  if (shown) {
    // Three rows a wheel notch.
    if (ImGui::IsWindowHovered() && ImGui::GetIO().MouseWheel != 0)
      ImGui::SetScrollY(ImGui::GetScrollY() - ImGui::GetIO().MouseWheel * 3 * ROW);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const Scm_Rows &rows = scm_rows(w);
    Scm_View &v = scm_view(w);
    const float cx = ImGui::GetCursorScreenPos().x;
    // Measured inside the child, so the rows narrow when a vertical scrollbar takes part of the
    // width.
    const float cw = ImGui::GetContentRegionAvail().x;
    for (int g = 0; g < 3; g++) {
      const std::vector<Scm_Row> &list = rows.groups[g];
      if (list.empty())
        continue;
      // Row indices start at 0 in each group, so without the group in the ID stack row 0 of two
      // groups would collide.
      ImGui::PushID(g);
      const float hy = ImGui::GetCursorScreenPos().y;
      if (const Group_Button *b = draw_group_header(w, dl, g, list.size(), cx, hy, cw)) {
        pressed = b;
        pressed_group = g;
      }
      if (!v.group_collapsed[g]) {
        // Submits only the rows in sight: 1000 rows in a list 440 pixels high cost about 20 calls
        // of draw_row. The clipper moves the cursor past the rest, so the scroll range still
        // covers the full list.
        ImGuiListClipper clipper;
        clipper.Begin(int(list.size()), ROW);
        while (clipper.Step())
          for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; i++) {
            ImGui::PushID(i);
            const float ry = ImGui::GetCursorScreenPos().y;
            draw_row(w, dl, list[size_t(i)], size_t(i), cx, ry, cw);
            ImGui::PopID();
          }
        clipper.End();
      }
      ImGui::PopID();
    }
  }
  // EndChild is required even when BeginChild returned false, so it and the style pop stay outside
  // the `if`.
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  // Only MERGE_GROUP has a button without a command, so stage_group is reached with group 0. The
  // cast relies on Change_Group numbering the groups as Scm_Row does.
  if (pressed) {
    if (pressed->command)
      run_command(w, pressed->command);
    else
      stage_group(w, Change_Group(pressed_group));
  }
}

void draw_row_menu(App_Window *w) {
  Scm_View &v = scm_view(w);
  // The right click happens inside the list's child window and under pushed IDs. OpenPopup and
  // BeginPopup must see the same ID stack, so the request travels as a flag and both calls are
  // made here.
  if (v.open_row_menu) {
    v.open_row_menu = false;
    ImGui::OpenPopup("##scm-row-menu");
  }
  // A window reads its padding when it begins, so the style is popped right after BeginPopup, on
  // the closed path too.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 6));
  const bool open = ImGui::BeginPopup("##scm-row-menu");
  ImGui::PopStyleVar();
  if (!open)
    return;
  // Looked up again on each frame the menu is open, since a refresh may have rebuilt the rows.
  // When the target is gone the popup closes, and EndPopup is still owed.
  const Scm_Row *row = row_menu_target(w);
  if (!row) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  // A copy, because the action may replace the status that owns the entry.
  const git::Entry entry = *row->entry;
  const uint8_t group = row->group;
  const bool idle = !w->git.operation;
  uint32_t action = 0;
  // Opening needs no idle repository, unlike the items below; it is greyed for a row whose code is
  // Deleted.
  if (ImGui::MenuItem("Open File", nullptr, false, row_code(*row) != git::Change::Deleted))
    action = GLYPH_OPEN;
  // The group test decides whether the item exists at all; `idle` only greys it while an operation
  // runs.
  if (group != 1 && ImGui::MenuItem("Stage Changes", nullptr, false, idle))
    action = GLYPH_STAGE;
  if (group == 1 && ImGui::MenuItem("Unstage Changes", nullptr, false, idle))
    action = GLYPH_UNSTAGE;
  if (group == 2 && ImGui::MenuItem("Discard Changes", nullptr, false, idle))
    action = GLYPH_DISCARD;
  ImGui::EndPopup();
  if (action)
    row_action(w, entry, action);
}

// The message box at (x, y) of `width`; returns its height.
float draw_message_box(App_Window *w, ImDrawList *dl, float x, float y, float width) {
  Scm_View &v = scm_view(w);
  Git_State &g = w->git;
  const float lh = ImGui::GetTextLineHeight();
  // One line gives 26 pixels; with a line height of 16, three lines give 2 * 16 + 26 = 58. Longer
  // messages scroll inside the field.
  const float h = float(message_lines(g.message) - 1) * lh + 26;
  const ImGuiID id = ImGui::GetID(MESSAGE_ID);
  // An active ImGui text field edits its own copy of the text and would write it back over the new
  // message. Clearing the active item drops that copy, and the focus request gives the keyboard
  // back if the box had it.
  if (g.message_replaced) {
    g.message_replaced = false;
    if (ImGui::GetActiveID() == id)
      v.focus_request = true;
    ImGui::ClearActiveID();
  }
  // The field is submitted further down, so this is its state from the frame before. Frame and
  // selection have to be drawn first to lie under the text.
  const bool active = ImGui::GetActiveID() == id;
  ui::draw_field_frame(dl, active, x, y, width, h);
  const float pad_y = std::round((26 - lh) / 2);
  // One byte more than the longest message, for the terminating null.
  const size_t size = COMMIT_MESSAGE_MAX + 1;
  ui::draw_selection(dl, g.message, size, id, x + 7, y + pad_y, x, y, x + width, y + h, 26);
  // The request is used up even when the keyboard belongs elsewhere, so it cannot take the focus
  // at some later time. SetKeyboardFocusHere applies to the next item submitted, so no other item
  // may come between this and the text field.
  if (v.focus_request) {
    v.focus_request = false;
    if (w->focus == Focus::Sidebar && !w->quick.open)
      ImGui::SetKeyboardFocusHere();
  }
  ImGuiWindow *parent = ImGui::GetCurrentWindow();
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  // The field's own backgrounds and border are made transparent so that the frame and selection
  // drawn above show through. A multiline field is a child window, hence ChildBg as well.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, 0);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
  ImGui::PushStyleColor(ImGuiCol_Border, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(7, pad_y));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 6);
  ui::push_input_colors();
  ImGui::InputTextMultiline(MESSAGE_ID, g.message, size, ImVec2(width, h));
  v.editing = ImGui::IsItemActive();
  ui::pop_input_colors();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(3);
  // The caret and selection follow the field's own vertical scroll.
  char child_name[256];
  // Repeats the name ImGui builds for a child window: parent name, label and ID in hex. If the
  // format differed, the lookup would find nothing and the scroll would not be copied.
  std::snprintf(child_name, sizeof child_name, "%s/%s_%08X", parent->Name, MESSAGE_ID, id);
  ImGuiInputTextState *st = ImGui::GetInputTextState(id);
  if (ImGuiWindow *child = ImGui::FindWindowByName(child_name); st && child)
    st->Scroll.y = child->Scroll.y;
  if (v.editing) {
    dl->PushClipRect(ImVec2(x, y), ImVec2(x + width, y + h), true);
    const float next = ui::draw_caret(dl, g.message, size, x + 7, y + pad_y, y, 26);
    dl->PopClipRect();
    // `next` is in seconds: 0.5 sets the deadline 510,000,000 ns from now, 10 ms late so that the
    // change is due by the time the frame is drawn. Zero or less sets none.
    if (next > 0 && w->platform)
      platform::set_deadline(w->platform, platform::now_ns() + int64_t((double(next) + 0.01) * 1e9));
  }
  if (g.message[0] == 0) {
    const std::string hint = ui::ellipsize(message_placeholder(g.status), width - 14);
    ui::text_at(dl, x + 7, ui::text_top(y, 26), pal().overlay0, hint);
  }
  return h;
}

// The commit button at (x, y) of `width`; returns its height.
float draw_commit_button(App_Window *w, ImDrawList *dl, float x, float y, float width) {
  Scm_View &v = scm_view(w);
  const bool busy = w->git.operation != nullptr;
  const float alpha = busy ? 128 / 255.0f : 1;
  const float h = ImGui::GetFrameHeight() + 2;
  // The last 26 pixels open the menu: a width of 276 leaves 250 for the main part.
  const float main_w = std::max(1.0f, width - 26), right = x + width;
  const Commit_Choice choice = commit_choice(w->git.status);
  dl->AddRectFilled(ImVec2(x, y), ImVec2(right, y + h), ui::gui_color(pal().mauve, alpha), 4);

  ImGui::SetCursorScreenPos(ImVec2(x, y));
  // Both click areas come before the highlights, which need this frame's hover state. They are
  // submitted while busy too; only the drawing and the click handling check `busy`.
  const bool main_clicked = ImGui::InvisibleButton("##scm-commit", ImVec2(main_w, h));
  const bool main_hovered = ImGui::IsItemHovered();
  ImGui::SetCursorScreenPos(ImVec2(x + main_w, y));
  const bool menu_clicked = ImGui::InvisibleButton("##scm-commit-more", ImVec2(26, h));
  const bool menu_hovered = ImGui::IsItemHovered();
  if (!busy && main_hovered)
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + main_w, y + h), ui::gui_color(pal().text, 48 / 255.0f), 4,
                      ImDrawFlags_RoundCornersLeft);
  if (!busy && menu_hovered)
    dl->AddRectFilled(ImVec2(x + main_w, y), ImVec2(right, y + h), ui::gui_color(pal().text, 48 / 255.0f), 4,
                      ImDrawFlags_RoundCornersRight);
  dl->AddRectFilled(ImVec2(x + main_w, y + 4), ImVec2(x + main_w + 1, y + h - 4),
                    ui::gui_color(pal().base, 0.4f * alpha));
  const uint32_t ink = ui::gui_color(pal().base, alpha);
  const float lw = ui::glyph_text_width(choice.label);
  ui::draw_glyph_text(dl, ui::snap(x + (main_w - lw) / 2), ui::text_top(y, h), ink, choice.label);
  ui::draw_chevron(dl, true, ink, x + main_w + 13, y + h / 2, 16);

  if (main_clicked && !busy) {
    // InvisibleButton reports the click on release, when the press has already taken the keyboard
    // from the message box. So the state saved at the press by draw_scm_view is used, not the
    // current one.
    if (v.focused_at_press)
      v.focus_request = true;
    run_command(w, choice.command);
  }
  if (menu_clicked && !busy) {
    // The box must not take the keyboard while the menu is open; run_chosen turns this into a
    // focus request once a row has run.
    if (v.focused_at_press)
      v.focus_after_menu = true;
    ImGui::OpenPopup("##scm-commit-menu");
  }
  std::string_view chosen;
  if (begin_popup_at("##scm-commit-menu", right, y + h + 2)) {
    menu_rows(w, COMMIT_MENU, chosen);
    ImGui::EndPopup();
  }
  // Runs after EndPopup, so the command does not execute inside the popup's window.
  run_chosen(w, chosen);
  return h;
}

}

void bold_text(ImDrawList *dl, std::string_view text, float x, float y0, float h) {
  // A size of 0 keeps the current font size and changes only the face.
  ImGui::PushFont(bold_font(), 0.0f);
  ui::add_text_px(dl, ImGui::GetFont(), ui::gui_color(pal().text), text, ImGui::GetFontSize(), x, ui::text_top(y0, h));
  ImGui::PopFont();
}

std::string bold_ellipsized(std::string_view text, float room) {
  // The text is measured with the current font, so the bold face must be pushed here as it is in
  // bold_text; measuring in the regular face would give a wrong cut.
  ImGui::PushFont(bold_font(), 0.0f);
  std::string out = ui::ellipsize(text, std::max(0.0f, room));
  ImGui::PopFont();
  return out;
}

// Leaves ImGui's cursor at the button, so callers set the position again before their next item.
// The caller must also make `id` unique, as the loops here do with PushID.
bool glyph_hit(App_Window *w, ImDrawList *dl, const char *id, uint32_t glyph, std::string_view tip, float bx,
               float by) {
  ImGui::SetCursorScreenPos(ImVec2(bx, by));
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(20, 20));
  if (ImGui::IsItemHovered())
    dl->AddRectFilled(ImVec2(bx, by), ImVec2(bx + 20, by + 20), ui::gui_color(pal().surface1), 4);
  glyph_tip(w, tip, {}, bx, by, 20, 20);
  ui::draw_line_glyph(dl, glyph, ui::gui_color(pal().text), bx + 10, by + 10, 16);
  return clicked;
}

bool begin_popup_at(const char *id, float right, float top) {
  // The pivot (1, 0) puts the window's top-right corner at the point, so the menu grows to the
  // left and down. Appearing sets the position when the popup opens, not on each frame.
  ImGui::SetNextWindowPos(ImVec2(right, top), ImGuiCond_Appearing, ImVec2(1, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 6));
  const bool open = ImGui::BeginPopup(id);
  ImGui::PopStyleVar();
  return open;
}

void draw_changes(App_Window *w, ImDrawList *dl, bool hovered, float x, float y, float width, float height) {
  Scm_View &v = scm_view(w);
  // Header: its buttons first, so that a click on one is not the header's.
  float buttons_left = x + width;
  if (hovered) {
    // Three steps of 22 plus a margin of 8: at width 300 the buttons start at 226, 248 and 270.
    buttons_left = x + width - 74;
    struct Button {
      uint32_t glyph;
      const char *tip, *command;
    };
    static constexpr Button BUTTONS[] = {{GLYPH_COMMIT, "Commit", "git.commit"},
                                         {GLYPH_REFRESH, "Refresh", "git.refresh"},
                                         {GLYPH_MORE, "More Actions...", nullptr}};
    for (int i = 0; i < 3; i++) {
      const Button &b = BUTTONS[i];
      ImGui::PushID(i);
      std::string_view tip = b.command ? command_tip(w, b.tip, b.command) : b.tip;
      const bool clicked = glyph_hit(w, dl, "##scm-header-button", b.glyph, tip, x + width - 74 + 22 * float(i), y + 1);
      // Popped before OpenPopup below, because begin_popup_at looks the popup up without the
      // button's index in the ID stack.
      ImGui::PopID();
      if (!clicked)
        continue;
      if (b.command) {
        if (v.focused_at_press)
          v.focus_request = true;
        run_command(w, b.command);
      } else {
        if (v.focused_at_press)
          v.focus_after_menu = true;
        ImGui::OpenPopup("##scm-more");
      }
    }
  }
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  if (ImGui::InvisibleButton("##scm-changes-header", ImVec2(std::max(1.0f, buttons_left - x), HEADER)))
    v.collapsed = !v.collapsed;
  ui::draw_chevron(dl, !v.collapsed, ui::gui_color(pal().text), x + 12, y + 11, 16);
  bold_text(dl, bold_ellipsized("CHANGES", buttons_left - 8 - (x + 22)), x + 22, y, HEADER);
  std::string_view chosen;
  // Outside the `hovered` block, so an open menu stays when the pointer leaves and the header's
  // buttons disappear.
  if (begin_popup_at("##scm-more", x + width - 8, y + HEADER)) {
    more_actions(w, chosen);
    ImGui::EndPopup();
  }
  run_chosen(w, chosen);
  // The message box, which normally uses up the focus request and sets `editing`, is not drawn
  // while folded. Without the reset, old values would take effect on unfolding or keep the
  // keyboard held.
  if (v.collapsed) {
    v.focus_request = false;
    v.focus_after_menu = false;
    v.editing = false;
    return;
  }

  // Each part returns its height and the next is placed below it: with a one-line box the button
  // starts at y + 26 + 26 + 8 = y + 60.
  const float box_h = draw_message_box(w, dl, x + 12, y + 26, width - 24);
  const float button_y = y + 26 + box_h + 8;
  const float button_h = draw_commit_button(w, dl, x + 12, button_y, width - 24);
  float list_top = button_y + button_h + 6;
  if (w->git.operation) {
    const std::string label = job_label(OP_BUSY_LABELS[int(w->git.operation_kind)], w->git.operation);
    ui::text_at(dl, x + 12, list_top, pal().subtext0, label);
    list_top += ImGui::GetTextLineHeight() + 6;
  } else if (!w->git.rebasing.empty()) {
    // The commit button continues the rebase; "Abort Rebase" is in the commit menu.
    ui::text_at(dl, x + 12, list_top, pal().subtext0, "Rebasing '" + w->git.rebasing + "'");
    list_top += ImGui::GetTextLineHeight() + 6;
  }
  const git::Status *status = w->git.status;
  if (!status) {
    // The window's first status is still running.
    ui::text_at(dl, x + 12, list_top, pal().overlay1, "Loading\u2026");
  } else if (status->failed_state != git::Job_State::Ok) {
    const float wrap = std::max(1.0f, x + width - 16 - (x + 12));
    ImGui::PushClipRect(ImVec2(x, list_top), ImVec2(x + width, y + height), true);
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(ui::snap(x + 12), ui::snap(list_top)),
                ui::gui_color(pal().red), status->error.c_str(), nullptr, wrap);
    ImGui::PopClipRect();
  } else if (y + height - list_top >= 1) {
    // Reached with at least one pixel of height, because BeginChild reads a size of 0 as "use the
    // remaining space" and a negative one as an offset from the end.
    draw_list(w, x, list_top, width, y + height - list_top);
  }
  // Called after the list's child window has ended, in the parent window where the popup belongs.
  draw_row_menu(w);
}

void draw_scm_view(App_Window *w, float x, float y, float width, float height) {
  Scm_View &v = scm_view(w);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  if (!w->git.repo) {
    // With no message box to draw, a pending focus request and the keyboard hold are dropped
    // before the notice is shown.
    v.focus_request = false;
    v.editing = false;
    hold_keyboard(w, Keyboard_Field::Commit_Message, false);
    const char *text = w->sidebar.project ? "The folder open has no git repository." : "No folder opened";
    const float wrap = std::max(1.0f, x + width - 16 - (x + 16));
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(ui::snap(x + 16), ui::snap(y + 12)),
                ui::gui_color(pal().overlay1), text, nullptr, wrap);
    return;
  }
  // Taken before the items below handle the press, while the message box is still the active item.
  // The buttons use it when the mouse is released.
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left))
    v.focused_at_press = ImGui::GetActiveID() == ImGui::GetID(MESSAGE_ID);
  // The flags keep this true over the list's child window and while a button is held down;
  // otherwise the header's buttons would vanish before their release.
  const bool pointer_in =
      ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
      ImGui::IsMouseHoveringRect(ImVec2(x, y), ImVec2(x + width, y + height), false);
  const bool hovered = pointer_in || w->focus == Focus::Sidebar;
  // The graph below the changes: its header alone when folded, the rest of the view when the
  // changes are folded, else its dragged height with a divider between the two.
  Graph_View &g = graph_of(w);
  float graph_h = HEADER, divider = 0;
  if (!g.collapsed) {
    if (v.collapsed) {
      graph_h = height - HEADER;
    } else {
      // Zero or less means no height has been set yet. At height 600 the graph gets 270 and the
      // changes get 600 - 270 - 6 = 324.
      if (g.height <= 0)
        g.height = 0.45f * height;
      // The inner max keeps the bounds in order, which std::clamp requires: at height 180 the
      // upper bound would be 48, below 66. The result goes to graph_h, so this step leaves the
      // stored height as it was.
      graph_h = std::clamp(g.height, 66.0f, std::max(height - 132, 66.0f));
      divider = 6;
    }
  }
  const float changes_h = std::max(0.0f, height - graph_h - divider);
  draw_changes(w, dl, hovered, x, y, width, changes_h);
  if (divider > 0)
    ui::section_divider(dl, g.height, g.divider_drag, x, y + changes_h, width, height, y + height);
  // Gives the graph its own ID scope, so its labels cannot collide with those of the changes
  // section.
  ImGui::PushID("##graph");
  draw_graph(w, dl, hovered, x, y + height - graph_h, width, graph_h);
  ImGui::PopID();
  // Last, because draw_changes has just set `editing` for this frame.
  hold_keyboard(w, Keyboard_Field::Commit_Message, v.editing);
}

}
