/*
 * Turns the project's node tree into the flat `rows` of the side bar and draws them with ImGui as
 * an interactive explorer. The walk appends rows in display order with their depth, and the other
 * functions read the tree's shape back from that order and depth alone. Changes to expansion or
 * exclusions don't touch the rows but set `rows_dirty`, so drawing can handle a click in the
 * middle of its loop. `rebuild_rows` has to run before `draw_tree` for new rows to show, and
 * before a requested scroll can find its row. Selection, scroll offset, pending edit and expansion
 * all live in the `Sidebar` that these functions share.
 */
#include "app/project/explorer_tree.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/documents/open.h"
#include "app/project/explorer_clipboard.h"
#include "app/project/explorer_edit.h"
#include "app/shell/input.h"
#include "app/shell/routing.h"
#include "icons/icons.h"
#include "project/maintenance.h"
#include "ui/scrollbar.h"
#include "ui/widgets.h"

namespace app {

namespace {

const theme::Palette &tree_pal() { return ui::look().palette; }

// A folder absent from the map counts as collapsed, which is why `toggle_dir` can close one by
// erasing its entry.
bool expanded(const Sidebar &s, project::Node_Id id) {
  auto it = s.expanded.find(id);
  return it != s.expanded.end() && it->second;
}

// `path` is the folder's path relative to the root, extended by each child's name while it is
// looked at; a hidden folder's rows are never walked, so each node tests only its own path.
void walk(Sidebar &s, project::Project &p, project::Node_Id folder, int depth, std::string &path) {
  if (!project::valid(p, folder) || p.nodes[size_t(folder)].kind != project::Node_Kind::Dir)
    return;
  // `slot` is the folder's index into `p.dirs`, where its children are kept; a folder without a
  // usable slot adds no rows.
  const project::Node &f = p.nodes[size_t(folder)];
  if (f.slot < 0 || size_t(f.slot) >= p.dirs.size())
    return;
  const bool globs = !s.hidden.exclude_globs.empty();
  const size_t base = path.size();
  // Copied: a load below may not touch the children, but the walk must not rely on it.
  for (project::Node_Id child : p.dirs[size_t(f.slot)].children) {
    const project::Node &c = p.nodes[size_t(child)];
    if (s.hide_ignored && c.ignored)
      continue;
    // Cuts off the previous sibling's name, and whatever a nested walk appended, before adding
    // this one. In folder "src" `base` is 3, so "src/a.cpp" shrinks to "src" and becomes
    // "src/b.cpp". At the root `base` is 0 and no slash is added, which keeps the path relative.
    path.resize(base);
    if (base > 0)
      path += '/';
    path += c.name;
    if (globs && search_filter_skips(path, s.hidden))
      continue;
    // The row goes in before the descent, so a folder directly precedes its contents;
    // `active_scope` and `create_row_position` depend on that order.
    s.rows.push_back({child, depth});
    if (c.kind != project::Node_Kind::Dir || !expanded(s, child))
      continue;
    if (c.listed)
      walk(s, p, child, depth + 1, path);
    else
      project::load(p, child);
  }
  path.resize(base);
}

// A node's git mark, its colour and letter, from the window's marks (looked up by absolute path,
// only for the rows drawn).
struct Mark {
  bool set = false;
  theme::Rgba colour = 0;
  std::string_view letter;
};
Mark git_mark(const App_Window *w, const project::Project &p, project::Node_Id id) {
  // Without marks no row has to build its absolute path.
  if (w->git.marks.empty())
    return {};
  Git_Mark m = mark_of(w->git.marks, project::build_path(p, id, true));
  const theme::Editor_Colors &e = ui::look().editor;
  // The letter is looked up by the mark's numeric value, so `MARK_LETTERS` must keep the order of
  // `Git_Mark`. Renamed and modified files share a colour but each takes its own letter.
  switch (m) {
  case Git_Mark::None: return {};
  case Git_Mark::Untracked: return {true, e.git_untracked, MARK_LETTERS[int(m)]};
  case Git_Mark::Added: return {true, e.git_added, MARK_LETTERS[int(m)]};
  case Git_Mark::Renamed:
  case Git_Mark::Modified: return {true, e.git_modified, MARK_LETTERS[int(m)]};
  case Git_Mark::Deleted: return {true, e.git_deleted, MARK_LETTERS[int(m)]};
  case Git_Mark::Conflict: return {true, e.git_conflict, MARK_LETTERS[int(m)]};
  }
  return {};
}

// The icon of a node: a folder's by its name (open or closed), a file's by its name.
uint16_t node_icon(const project::Node &n, bool open) {
  if (n.kind == project::Node_Kind::Dir)
    return icons::for_folder(n.name, open);
  return uint16_t(icons::for_file(n.name) & 0xffff);
}

// Focus moves only after a successful open. A preview leaves it in the side bar, a lasting open
// hands it to the editor.
void open_file(App_Window *w, const std::string &path, bool preview) {
  if (!offer_to_create(w, path))
    return;
  if (open_path(w, path, preview, {}))
    w->focus = preview ? Focus::Sidebar : Focus::Editor;
}

}  // namespace

void rebuild_rows(Sidebar &s) {
  s.rows.clear();
  std::string path;
  // The walk starts at node 0, the root, which gets no row itself; its children have depth 1.
  if (s.project)
    walk(s, *s.project, 0, 1, path);
}

bool set_tree_exclusions(Sidebar &s, std::string_view files_exclude, bool exclude_git_ignore) {
  // The raw text is compared with the copy kept from the last change, so unchanged settings cost
  // neither a filter build nor a rebuild of the rows.
  if (files_exclude == s.hidden_text && exclude_git_ignore == s.hide_ignored)
    return false;
  s.hidden_text = std::string(files_exclude);
  s.hide_ignored = exclude_git_ignore;
  // The rows' paths are relative to the root, so the filter has none of its own.
  Search_Filter_Inputs in;
  in.files_exclude = files_exclude;
  search_filter_build(s.hidden, in);
  s.rows_dirty = true;
  return true;
}

void toggle_dir(Sidebar &s, project::Node_Id folder) {
  bool now = !expanded(s, folder);
  if (now)
    s.expanded[folder] = true;
  else
    s.expanded.erase(folder);
  // Only opening can ask for a listing; closing leaves the loaded nodes in place, so reopening a
  // listed folder needs no load.
  if (now && s.project && project::valid(*s.project, folder) && !s.project->nodes[size_t(folder)].listed)
    project::load(*s.project, folder);
  s.rows_dirty = true;
}

// At depth 3 the guides are at x + 22 and x + 30, left of the row's icon at x + 52. Levels count
// from 1, so an `active_level` of 0 brightens none of them.
void draw_indent_guides(ImDrawList *dl, int depth, int active_level, float x, float y) {
  float d = ui::density();
  for (int k = 1; k < depth; k++) {
    float gx = ui::snap(x + 8 * float(k) + 14, d);
    dl->AddRectFilled(ImVec2(gx, y), ImVec2(gx + 1, y + ROW_HEIGHT),
                      ui::gui_color(k == active_level ? tree_pal().overlay1 : tree_pal().surface1));
  }
}

// Takes the parent and the end of the range from the depths alone. With depths 1, 2, 3, 2, 1 and
// the fourth row selected, the parent is row 0, so the level is 1 and the range is rows 1 up to
// but not including 4. With row 1 selected, an expanded folder, the level is 2 and the range holds
// row 2 only.
Active_Scope active_scope(const Sidebar &s) {
  Active_Scope scope;
  const size_t n = s.rows.size();
  size_t sel = n;
  for (size_t r = n; r-- > 0;)
    if (s.rows[r].node == s.selected) {
      sel = r;
      break;
    }
  if (sel == n || !s.project)
    return scope;
  const project::Project &p = *s.project;
  bool open_folder = project::valid(p, s.selected) && p.nodes[size_t(s.selected)].kind == project::Node_Kind::Dir &&
                     expanded(s, s.selected);
  if (open_folder) {
    scope.start = sel + 1;
    scope.level = s.rows[sel].depth;
  } else {
    size_t parent = n;
    // The nearest earlier row with a smaller depth is the parent, because a folder's row comes
    // before everything inside it.
    for (size_t r = sel; r-- > 0;)
      if (s.rows[r].depth < s.rows[sel].depth) {
        parent = r;
        break;
      }
    // A selected child of the root has no parent row, so nothing is highlighted unless it is an
    // expanded folder.
    if (parent == n)
      return {};
    scope.start = parent + 1;
    scope.level = s.rows[parent].depth;
  }
  scope.end = n;
  for (size_t r = scope.start; r < n; r++)
    if (s.rows[r].depth <= scope.level) {
      scope.end = r;
      break;
    }
  return scope;
}

// The result is an index into `rows` as they stand, and may equal their count when the new row
// goes last. For the root and rows of folder (depth 1), its child (depth 2) and file (depth 1), a
// new folder goes to 0 and a new file to 2.
int64_t create_row_position(const Sidebar &s, project::Node_Id target, bool new_folder) {
  const int64_t n = int64_t(s.rows.size());
  int base = 0;
  int64_t start = 0;
  if (target != 0) {
    int64_t at = -1;
    for (int64_t r = n; r-- > 0;)
      if (s.rows[size_t(r)].node == target) {
        at = r;
        break;
      }
    if (at < 0)
      return -1;
    base = s.rows[size_t(at)].depth;
    start = at + 1;
  }
  if (new_folder || start >= n)
    return start;
  for (int64_t r = start; r < n; r++) {
    const Explorer_Row &row = s.rows[size_t(r)];
    bool file = !s.project || !project::valid(*s.project, row.node) ||
                s.project->nodes[size_t(row.node)].kind != project::Node_Kind::Dir;
    // Stops at the first row outside the target or at its first direct child file. Deeper files
    // belong to expanded child folders and are passed over. A row whose node is no longer valid
    // counts as a file.
    if (row.depth <= base || (row.depth == base + 1 && file))
      return r;
  }
  return n;
}

bool reveal_path(Sidebar &s, std::string_view path) {
  if (!s.project)
    return true;
  project::Project &p = *s.project;
  project::Node_Id id = project::find(p, path);
  // Declared outside the block below because `path` may be made to view it and is still read after
  // that block.
  std::string absolute;
  if (id < 0 && (path.empty() || path[0] != '/')) {
    absolute = absolute_path(path);
    id = project::find(p, absolute);
    path = absolute;
  }
  if (id < 0) {
    // Outside the root it can never appear in this tree.
    return path.substr(0, std::min(path.size(), p.root.size())) != p.root || path.size() < p.root.size();
  }
  // Stops at the root, whose children are walked whether or not it is marked expanded.
  for (project::Node_Id up = p.nodes[size_t(id)].parent; up > 0; up = p.nodes[size_t(up)].parent)
    if (!expanded(s, up)) {
      s.expanded[up] = true;
      s.rows_dirty = true;
    }
  s.selected = id;
  s.explorer_open = true;
  // Only a request: `draw_tree` finds the row and clears the flag even when no row matches, so the
  // rows must be rebuilt first if a folder was expanded here.
  s.scroll_to_selected = true;
  return true;
}

void draw_tree(App_Window *w, float x, float y, float width, float height) {
  Sidebar &s = w->sidebar;
  if (!s.project || height <= 0)
    return;
  project::Project &p = *s.project;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImGuiIO &io = ImGui::GetIO();
  const float H = height;
  bool over = ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(ImVec2(x, y), ImVec2(x + width, y + H), false);
  // The offset may leave its range here and in the scrolling steps below; the clamp further down
  // brings it back before anything is drawn.
  if (over && io.MouseWheel != 0)
    s.scroll -= io.MouseWheel * WHEEL_STEP;
  if (s.scroll_to_selected) {
    s.scroll_to_selected = false;
    for (size_t r = 0; r < s.rows.size(); r++) {
      if (s.rows[r].node != s.selected)
        continue;
      float top = ROW_HEIGHT * float(r);
      // A view lower than one row can't hold the whole row, so the two edge tests would pull it
      // back and forth; the row's bottom is aligned instead.
      if (H < ROW_HEIGHT) {
        if (s.scroll > top || top + ROW_HEIGHT > s.scroll + H)
          s.scroll = top + ROW_HEIGHT - H;
      } else if (s.scroll > top) {
        s.scroll = top;
      } else if (top + ROW_HEIGHT > s.scroll + H) {
        s.scroll = top + ROW_HEIGHT - H;
      }
    }
  }
  const bool creating = s.edit.target >= 0 && s.edit.mode != Edit_Mode::Rename;
  // Stays -1 when nothing is being created or the target has no row; then no gap is opened and no
  // create field is drawn.
  const int64_t create_at = creating ? create_row_position(s, s.edit.target, s.edit.mode == Edit_Mode::New_Folder) : -1;
  // Scrolls only while the field still waits for focus, so the user can scroll away from it
  // afterwards.
  if (create_at >= 0 && s.edit.focus_pending) {
    float top = ROW_HEIGHT * float(create_at);
    if (s.scroll > top)
      s.scroll = top;
    else if (top + ROW_HEIGHT > s.scroll + H)
      s.scroll = top + ROW_HEIGHT - H;
  }
  const size_t n = s.rows.size();
  const size_t shown = n + (create_at >= 0 ? 1 : 0);
  // One blank row is added below the last, so the empty area stays reachable in a full tree as a
  // drop target and menu area for the root. Ten rows give 220 + 22 = 242.
  const float content = ROW_HEIGHT * float(shown) + ROW_HEIGHT;
  s.scroll = std::clamp(s.scroll, 0.0f, std::max(0.0f, content - H));
  // The window's clipping, not only the list's: a row cut by the tree's edge takes no click on the
  // headers beside it.
  ImGui::PushClipRect(ImVec2(x, y), ImVec2(x + width, y + H), true);
  const bool scrollbar = content > H;
  if (scrollbar) {
    // Clicks on the scrollbar's strip never reach the rows under it.
    ImGui::SetCursorScreenPos(ImVec2(x + width - 14, y));
    ImGui::InvisibleButton("##tree-scrollbar", ImVec2(14, H));
  }
  // Cleared before any name field is drawn, since `hold_keyboard` reads it after the rows.
  s.name_active = false;
  const Active_Scope scope = active_scope(s);
  const float right = x + width - 18;
  const bool in_double = io.MouseClickedLastCount[ImGuiMouseButton_Left] >= 2;
  // Squared, to compare with ImGui's squared drag distance without a root.
  const float threshold = io.MouseDragThreshold * io.MouseDragThreshold;

  const bool cut_live = !s.cut_path.empty();
  // Starts one row early because a create row pushes later rows down by one. At scroll 100 the
  // first visible slot is 100 / 22, so 4, and it may hold row 3.
  size_t first = size_t(std::max(0.0f, std::floor(s.scroll / ROW_HEIGHT) - 1));
  float last_bottom = y - s.scroll + ROW_HEIGHT * float(shown);
  for (size_t i = first; i < n; i++) {
    const bool after_create = create_at >= 0 && int64_t(i) >= create_at;
    float ry = y + ROW_HEIGHT * float(after_create ? i + 1 : i) - s.scroll;
    if (ry >= y + H)
      break;
    const Explorer_Row row = s.rows[i];
    if (!project::valid(p, row.node) || size_t(row.node) >= p.nodes.size()) {
      s.rows_dirty = true;
      continue;
    }
    const project::Node &node = p.nodes[size_t(row.node)];
    const bool folder = node.kind == project::Node_Kind::Dir;
    const float indent = row_indent(row.depth);
    // The node's id, not the row's index, identifies the button, so a press or drag stays with its
    // node when rows shift.
    ImGui::PushID(int(row.node));
    ImGui::SetCursorScreenPos(ImVec2(x, ry));
    ImGui::InvisibleButton("##row", ImVec2(std::max(1.0f, width), ROW_HEIGHT),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    bool hovered = ImGui::IsItemHovered();
    bool released = ImGui::IsItemDeactivated() && hovered;
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
      s.selected = row.node;
      s.menu_requested = true;
      w->focus = Focus::Sidebar;
    }
    bool dragging = false;
    if (ImGui::BeginDragDropSource()) {
      dragging = true;
      int32_t id = row.node;
      ImGui::SetDragDropPayload("orvex-node", &id, sizeof id);
      ImGui::TextUnformatted(node.name.c_str());
      ImGui::EndDragDropSource();
    }
    // A drop on a file lands in the folder that holds it.
    drop_target(w, folder ? row.node : node.parent);
    if (!project::valid(p, row.node)) {
      // The drop moved or freed nodes: the rows are rebuilt next frame.
      ImGui::PopID();
      break;
    }
    // Background.
    if (s.selected == row.node)
      dl->AddRectFilled(ImVec2(x, ry), ImVec2(x + width, ry + ROW_HEIGHT),
                        ui::gui_color(tree_pal().surface0, w->focus == Focus::Sidebar ? 1.0f : 0x90 / 255.0f));
    else if (hovered)
      dl->AddRectFilled(ImVec2(x, ry), ImVec2(x + width, ry + ROW_HEIGHT),
                        ui::gui_color(tree_pal().surface0, 0x60 / 255.0f));
    const bool open = folder && expanded(s, row.node);
    if (folder)
      ui::draw_chevron(dl, open, ui::gui_color(tree_pal().overlay2), x + indent - 11, ry + 11, 16);
    {
      float d = ui::density();
      icons::draw(dl, node_icon(node, open), 0, ui::snap(x + indent, d), ui::snap(ry + 3, d), 16, d);
    }
    // The field takes the name's place, and skipping the rest keeps a press on this row from
    // toggling or opening it. The guides are drawn here because the `continue` passes over the
    // usual call.
    if (s.edit.target == row.node && s.edit.mode == Edit_Mode::Rename) {
      name_field(w, "rename", x + indent + 18, ry + 1, width - indent - 26);
      draw_indent_guides(dl, row.depth, i >= scope.start && i < scope.end ? scope.level : 0, x, ry);
      ImGui::PopID();
      continue;
    }
    // Name, git letter and link mark.
    uint32_t ink = ui::gui_color(tree_pal().text);
    // The dimmed ink is only a default: a git mark found below replaces it.
    if (node.ignored || (cut_live && explorer_is_cut(w, row.node)))
      ink = ui::gui_rgba(ui::look().editor.ignored);
    // The right limit left for the name. The git letter, the "unreadable" note and the link mark
    // are placed from the right, each moving it further left.
    float end = right;
    Mark mark = git_mark(w, p, row.node);
    if (mark.set) {
      ink = ui::gui_rgba(mark.colour);
      if (!folder && !mark.letter.empty()) {
        float lw = ui::text_width(mark.letter);
        dl->AddText(ImVec2(ui::snap(right - lw), ui::text_top(ry, ROW_HEIGHT)), ink, mark.letter.data(),
                    mark.letter.data() + mark.letter.size());
        end = right - lw - 4;
      }
    }
    if (folder && node.unreadable) {
      // Its rows would be missing without a word: the folder says why.
      static constexpr std::string_view UNREADABLE = "unreadable";
      float lw = ui::text_width(UNREADABLE);
      dl->AddText(ImVec2(ui::snap(end - lw), ui::text_top(ry, ROW_HEIGHT)), ui::gui_color(tree_pal().red),
                  UNREADABLE.data(), UNREADABLE.data() + UNREADABLE.size());
      end -= lw + 4;
      // Frames go on while the hover delay runs out and the bubble appears, then stop.
      if (hovered && w->platform &&
          (!ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal) ||
           ui::tooltip("Permission denied: this folder cannot be read", x, ry, x + width, ry + ROW_HEIGHT)))
        w->platform->wants_frame = true;
    }
    if (node.link) {
      static constexpr std::string_view LINK = "\u2937";
      float lw = ui::text_width(LINK);
      dl->AddText(ImVec2(ui::snap(end - lw), ui::text_top(ry, ROW_HEIGHT)), ink, LINK.data(),
                  LINK.data() + LINK.size());
      end -= lw + 4;
    }
    float nx = x + indent + 22;
    // In a narrow side bar `end` can fall left of `nx`; the maximum keeps the clip rectangle from
    // turning inside out.
    dl->PushClipRect(ImVec2(nx, ry), ImVec2(std::max(nx, end), ry + ROW_HEIGHT), true);
    dl->AddText(ImVec2(ui::snap(nx), ui::text_top(ry, ROW_HEIGHT)), ink, node.name.c_str());
    dl->PopClipRect();
    // Clicks: a press selects and opens or closes a folder; a double click opens a file for good;
    // a release without a drag opens it as a preview.
    if (clicked) {
      s.selected = row.node;
      w->focus = Focus::Sidebar;
      bool second = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
      // The second press of a double click is ignored for folders, otherwise it would undo what
      // the first one did.
      if (folder && !second)
        toggle_dir(s, row.node);
      else if (!folder && second)
        open_file(w, project::build_path(p, row.node, true), false);
    } else if (released && !folder && !dragging && !in_double &&
               io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] < threshold) {
      open_file(w, project::build_path(p, row.node, true), true);
    }
    draw_indent_guides(dl, row.depth, i >= scope.start && i < scope.end ? scope.level : 0, x, ry);
    ImGui::PopID();
  }
  // Fills the gap the loop left at `create_at`. The new row is indented one level below its
  // target, or at depth 1 under the root.
  if (create_at >= 0) {
    float ry = y + ROW_HEIGHT * float(create_at) - s.scroll;
    int depth = 1;
    if (s.edit.target != 0)
      for (size_t r = n; r-- > 0;)
        if (s.rows[r].node == s.edit.target) {
          depth = s.rows[r].depth + 1;
          break;
        }
    const float indent = row_indent(depth);
    float d = ui::density();
    icons::draw(dl, s.edit.mode == Edit_Mode::New_Folder ? 1 : 0, 0, ui::snap(x + indent, d), ui::snap(ry + 3, d), 16,
                d);
    name_field(w, "create", x + indent + 18, ry + 1, width - indent - 26);
    draw_indent_guides(dl, depth, 0, x, ry);
  }
  hold_keyboard(w, Keyboard_Field::Item_Name, s.name_active);
  if (scrollbar) {
    ui::Scrollbar_Result moved =
        ui::draw_scrollbar(s.scrollbar, dl, nullptr, 0, 0, x + width - 14, y, 14, H, s.scroll, H, content);
    // The rows are already drawn, so a dragged scrollbar shows its effect at the next draw.
    if (moved.changed)
      s.scroll = moved.position;
  }
  // The empty area under the last row.
  float empty_top = std::max(y, last_bottom);
  if (y + H - empty_top > 1) {
    ImGui::SetCursorScreenPos(ImVec2(x, empty_top));
    ImGui::InvisibleButton("##tree-empty", ImVec2(std::max(1.0f, width - (scrollbar ? 14 : 0)), y + H - empty_top),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    // Node 0 makes a drop on the empty area go to the root.
    drop_target(w, 0);
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left))
      s.selected = -1;
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
      s.selected = -1;
      s.menu_requested = true;
      w->focus = Focus::Sidebar;
    }
  }
  // Pairs with the push before the rows; the loop leaves by `break` and not by `return`, so this
  // is always reached.
  ImGui::PopClipRect();
}

}
