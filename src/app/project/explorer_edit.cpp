/*
 * Runs the name field inside a tree row and moves nodes between folders. begin_create and
 * begin_rename fill the Sidebar's edit record, name_field draws it and reads the outcome, and
 * finish_edit closes it and creates or renames the item; a target of -1 means that no edit is
 * open. Drops of tree nodes go through move_node. Renames and moves both call moves_settle on the
 * old path first and hand the old and new paths to follow_moved afterwards.
 */
#include "app/project/explorer_edit.h"

#include <imgui.h>

#include <cstring>
#include <string>

#include "app/documents/open.h"
#include "app/project/explorer_tree.h"
#include "app/project/moves.h"
#include "app/shell/input.h"
#include "app/viewers/archive_view.h"
#include "base/utf8.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "project/file_ops.h"
#include "ui/text_field.h"
#include "ui/widgets.h"

namespace app {

namespace {

bool is_folder_node(const project::Project &p, project::Node_Id id) {
  return project::valid(p, id) && p.nodes[size_t(id)].kind == project::Node_Kind::Dir;
}

std::string joined(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/')
    out += '/';
  out += name;
  return out;
}

// Strips blanks at both ends but keeps inner ones: "  a b " gives "a b". A name of blanks alone
// comes back empty, which finish_edit treats as a cancel.
std::string trimmed(const char *name) {
  std::string_view s(name);
  const char *blanks = " \t\r\n\v\f";
  size_t a = s.find_first_not_of(blanks);
  if (a == std::string_view::npos)
    return {};
  size_t b = s.find_last_not_of(blanks);
  return std::string(s.substr(a, b - a + 1));
}

// The name is limited to one byte less than the buffer, which leaves room for the terminating NUL.
void set_name(Inline_Edit &e, std::string_view name) {
  std::string_view kept = base::utf8_prefix(name, sizeof e.name - 1);
  std::memcpy(e.name, kept.data(), kept.size());
  e.name[kept.size()] = 0;
}

void created(App_Window *w, const project::Created &c, project::Node_Id folder, const std::string &name,
             bool is_folder) {
  Sidebar &s = w->sidebar;
  project::Project &p = *s.project;
  std::string path = joined(project::build_path(p, folder, true), name);
  if (c.node >= 0)
    s.selected = c.node;
  else
    // The folder's listing is on its way: the node is selected once it brings it.
    s.select_when_listed = path;
  if (!is_folder)
    open_path(w, path, false, {});
  s.rows_dirty = true;
}

}  // namespace

void begin_create(App_Window *w, bool folder) {
  Sidebar &s = w->sidebar;
  if (!s.project)
    return;
  project::Project &p = *s.project;
  project::Node_Id target = 0;
  if (s.selected > 0 && project::valid(p, s.selected))
    target = is_folder_node(p, s.selected) ? s.selected : p.nodes[size_t(s.selected)].parent;
  // toggle_dir would close a folder that is already open, hence the test. The root needs no
  // opening.
  if (target != 0 && !s.expanded.count(target))
    toggle_dir(s, target);
  // Replaces the whole record, so text typed in an edit that was still open is dropped.
  s.edit = {};
  s.edit.target = target;
  s.edit.mode = folder ? Edit_Mode::New_Folder : Edit_Mode::New_File;
  s.edit.focus_pending = true;
  w->sidebar_visible = true;
  w->sidebar_view = Sidebar_View::Explorer;
  s.explorer_open = true;
  s.rows_dirty = true;
  w->focus = Focus::Sidebar;
}

// "notes.txt" gives 5 and "a.tar.gz" gives 5, the last dot in both. ".profile" has its only dot at
// 0 and gives its full length, 8.
int32_t name_stem_end(std::string_view name, bool folder) {
  const size_t dot = name.rfind('.');
  if (folder || dot == std::string_view::npos || dot == 0)
    return int32_t(name.size());
  return int32_t(dot);
}

bool begin_rename(App_Window *w) {
  Sidebar &s = w->sidebar;
  if (!s.project || s.selected <= 0 || !project::valid(*s.project, s.selected))
    return false;
  s.edit = {};
  s.edit.target = s.selected;
  s.edit.mode = Edit_Mode::Rename;
  set_name(s.edit, s.project->nodes[size_t(s.selected)].name);
  // Measured on the buffer's text, which set_name may have shortened, so the offset cannot lie
  // beyond what the field holds.
  s.edit.stem_end = name_stem_end(s.edit.name, is_folder_node(*s.project, s.selected));
  s.edit.focus_pending = true;
  s.scroll_to_selected = true;
  return true;
}

namespace {

// Narrows the select-all of the field's first active frame to the stem, unless keys of that frame
// changed the text or the selection already.
int select_stem(ImGuiInputTextCallbackData *data) {
  auto *end = static_cast<int32_t *>(data->UserData);
  if (*end < 0)
    return 0;
  // For "notes.txt" the selection 0 to 9 becomes 0 to 5. The stem end is set to -1 below whether
  // or not this applied, so narrowing is tried just once per edit.
  if (data->SelectionStart == 0 && data->SelectionEnd == data->BufTextLen && *end <= data->BufTextLen) {
    data->SelectionEnd = *end;
    data->CursorPos = *end;
  }
  *end = -1;
  return 0;
}

}

uint8_t inline_name_input(App_Window *w, char *buffer, size_t capacity, bool *focus_request, const char *context,
                          float x, float y, float width, int32_t *select_end) {
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const float d = ui::density();
  x = ui::snap(x, d);
  y = ui::snap(y, d);
  width = ui::snap(width, d);
  const theme::Palette &pal = ui::look().palette;
  const float H = NAME_FIELD_HEIGHT;
  dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + H), ui::gui_color(pal.lavender), 2);
  // Drawn one point smaller on each side, so the rectangle beneath remains visible as a border.
  dl->AddRectFilled(ImVec2(x + 1, y + 1), ImVec2(x + width - 1, y + H - 1), ui::gui_color(pal.surface0), 1);
  ImGui::PushID(context);
  // Taken inside PushID and from the same label as the InputText below, so both have the same id;
  // draw_selection needs it before the field itself is submitted.
  const ImGuiID id = ImGui::GetID("##name");
  const float text_x = x + 4;
  const float text_y = ui::snap(y + (H - ImGui::GetFontSize()) / 2, d);
  ui::draw_selection(dl, buffer, capacity, id, text_x, text_y, x, y, x + width, y + H, H);
  // The frame that asks for the keyboard never cancels: the field becomes active a frame later.
  const bool requested = *focus_request;
  if (requested) {
    ImGui::SetKeyboardFocusHere();
    *focus_request = false;
  }
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  ImGui::SetNextItemWidth(width);
  // The padding of 4 and text_y - y puts ImGui's text at text_x and text_y, where the selection
  // and the caret are drawn. The frame's own background is made transparent, or it would cover
  // what was drawn before it.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, text_y - y));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, 0);
  ui::push_input_colors();
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll;
  // The callback is requested only while a stem is pending; once select_stem has set the value to
  // -1, later frames select and edit as usual.
  const bool stem = select_end && *select_end >= 0;
  if (stem)
    flags |= ImGuiInputTextFlags_CallbackAlways;
  bool enter = ImGui::InputText("##name", buffer, capacity, flags, stem ? select_stem : nullptr, select_end);
  ui::pop_input_colors();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  const bool active = ImGui::IsItemActive();
  w->sidebar.name_active = active;
  if (active) {
    float t = ui::draw_caret(dl, buffer, capacity, text_x, text_y, y, H);
    // Asks for a wake-up just after t seconds: a t of 0.5 sets the deadline about 510 million
    // nanoseconds ahead.
    if (t > 0 && w->platform)
      platform::set_deadline(w->platform, platform::now_ns() + int64_t((t + 0.01f) * 1e9f));
  }
  ImGui::PopID();
  // Tested before the active state, because ImGui deactivates the field on Enter and on Escape; a
  // test for an inactive field placed first could miss them.
  if (enter)
    return 1;
  if (ImGui::IsKeyPressed(ImGuiKey_Escape, true))
    return 2;
  if (active)
    return 0;
  // An inactive field alone does not cancel: it takes a click as well, and not in the frame that
  // asked for the keyboard.
  if (!requested && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
    return 2;
  return 0;
}

void name_field(App_Window *w, const char *context, float x, float y, float width) {
  Sidebar &s = w->sidebar;
  uint8_t r = inline_name_input(w, s.edit.name, sizeof s.edit.name, &s.edit.focus_pending, context, x, y, width,
                                &s.edit.stem_end);
  if (r == 1) {
    finish_edit(w, true);
  } else if (r == 2) {
    s.edit = {};
    s.edit.target = -1;
    s.name_active = false;
    w->focus = Focus::Sidebar;
    s.rows_dirty = true;
  }
}

void finish_edit(App_Window *w, bool commit) {
  Sidebar &s = w->sidebar;
  // The edit is copied and closed before anything is tried, so an early return or an alert leaves
  // no field open and the typed name is still at hand.
  const Inline_Edit e = s.edit;
  s.edit = {};
  s.edit.target = -1;
  s.name_active = false;
  hold_keyboard(w, Keyboard_Field::Item_Name, false);
  w->focus = Focus::Sidebar;
  s.rows_dirty = true;
  const std::string name = trimmed(e.name);
  if (!commit || name.empty() || !s.project || e.target < 0)
    return;
  project::Project &p = *s.project;
  if (e.mode != Edit_Mode::Rename) {
    const bool folder = e.mode == Edit_Mode::New_Folder;
    project::Created c = project::create(p, e.target, name, folder);
    if (c.error != project::Op_Error::None) {
      platform::alert(folder ? "Could not create folder" : "Could not create file", name);
      return;
    }
    created(w, c, e.target, name, folder);
    return;
  }
  const project::Node_Id node = e.target;
  // The node may have gone while the name was being typed, so its id is checked again; the root
  // cannot be renamed.
  if (!project::valid(p, node) || node == 0) {
    platform::alert("Could not rename", name);
    return;
  }
  const std::string old_path = project::build_path(p, node, true);
  const project::Node_Id parent = p.nodes[size_t(node)].parent;
  const std::string new_path = joined(project::build_path(p, parent, true), name);
  // The order matters: validity is tested after moves_settle and before the node array is indexed
  // in the next step.
  bool ok = moves_settle(old_path) && project::valid(p, node) && project::valid_name(name);
  // An unchanged name skips relocate and still counts as success, so pressing Enter without typing
  // raises no alert.
  if (ok && p.nodes[size_t(node)].name != name)
    ok = project::relocate(p, node, parent, name) == project::Op_Error::None;
  if (!ok) {
    platform::alert("Could not rename", name);
    return;
  }
  follow_moved(old_path, new_path);
}

// Used by drops and by pasting a cut item, so it checks both ids itself and raises its own alerts;
// callers need only the result.
bool move_node(App_Window *w, project::Node_Id node, project::Node_Id folder) {
  Sidebar &s = w->sidebar;
  if (!s.project)
    return false;
  project::Project &p = *s.project;
  if (!project::valid(p, node) || node == 0 || !is_folder_node(p, folder)) {
    platform::alert("Could not move", project::valid(p, node) ? p.nodes[size_t(node)].name : std::string());
    return false;
  }
  const std::string name = p.nodes[size_t(node)].name;
  // Built before the move, because afterwards the node's path leads to the new place.
  const std::string old_path = project::build_path(p, node, true);
  const std::string new_path = joined(project::build_path(p, folder, true), name);
  if (!moves_settle(old_path) || !project::valid(p, node) ||
      project::move(p, node, folder) != project::Op_Error::None) {
    platform::alert("Could not move", name);
    return false;
  }
  // Moving an item into the folder it is already in gives equal paths, and then there is nothing
  // to follow.
  if (old_path != new_path)
    follow_moved(old_path, new_path);
  s.rows_dirty = true;
  return true;
}

void drop_target(App_Window *w, project::Node_Id folder) {
  // EndDragDropTarget may be called only when this returned true, hence the early return.
  if (!ImGui::BeginDragDropTarget())
    return;
  // Entries dragged out of an archive view of this window are extracted into the folder.
  if (const ImGuiPayload *payload = ImGui::AcceptDragDropPayload("orvex-archive")) {
    uint64_t id = 0;
    // The size is compared before the bytes are copied into id. This payload holds the id of an
    // archive view, not of a node, and the view is looked up again because it may be gone.
    if (payload->DataSize == int(sizeof id) && w->sidebar.project && is_folder_node(*w->sidebar.project, folder)) {
      std::memcpy(&id, payload->Data, sizeof id);
      if (Archive_View *view = archive_view_by_id(w, id))
        arc_extract_to(*view, project::build_path(*w->sidebar.project, folder, true), arc_selected_paths(*view, true));
    }
  }
  if (const ImGuiPayload *payload = ImGui::AcceptDragDropPayload("orvex-node")) {
    int32_t id = 0;
    if (payload->DataSize == int(sizeof id)) {
      std::memcpy(&id, payload->Data, sizeof id);
      // The dragged id is passed on unchecked, since move_node tests it and alerts when the node
      // no longer exists.
      move_node(w, id, folder);
    }
  }
  ImGui::EndDragDropTarget();
}

}
