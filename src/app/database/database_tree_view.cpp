/*
 * Draws the tree's rows with ImGui and carries out what the user does to them: selecting, opening,
 * dragging scripts, creating, renaming and the context menu. Rows have one height, so a row's
 * place follows from its index, the scroll offset and the extra line shown while a new item is
 * named. Clicks leave the selection, edit or menu request in Db_Tree, where later calls pick it
 * up: a begin function starts an edit, the field shows it each frame, and finish_db_edit ends it.
 * Changes to script files raise the store's generation, which stops the row loop and makes the
 * lists be rebuilt.
 */
#include "app/database/database_tree_view.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "app/commands/commands.h"
#include "app/database/database_attach.h"
#include "app/database/database_edit.h"
#include "app/database/database_store.h"
#include "app/database/database_summary.h"
#include "app/database/database_view.h"
#include "app/database/sql_tab.h"
#include "app/documents/open.h"
#include "app/menus/context_menus.h"
#include "app/menus/menu_state.h"
#include "app/menus/menus.h"
#include "app/project/explorer_edit.h"
#include "app/project/explorer_tree.h"
#include "app/project/moves.h"
#include "app/project/sidebar.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "base/ascii.h"
#include "base/paths.h"
#include "base/utf8.h"
#include "db/catalog.h"
#include "icons/icons.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "project/file_ops.h"
#include "syntax/languages.h"
#include "ui/scrollbar.h"
#include "ui/widgets.h"

namespace app {

using K = Db_Row_Kind;

// Each entry pairs an item with the row kinds that show it, in menu order. "database.delete"
// stands here three times under different labels; the kind masks do not overlap, so a row gets at
// most one of them. Separators apply to all kinds, and db_menu_rows drops the ones that would
// separate nothing.
const std::array<Db_Menu_Item, 20> DB_MENU_ITEMS = {{
    {{"database.openScript", "Open"}, kind_bit(K::Script)},
    {{"database.selectTop", "Select Top 1000 Rows"}, kind_bit(K::Table)},
    {{"database.newScript", "New Query"},
     uint16_t(kind_bit(K::Query_Root) | kind_bit(K::Folder) | kind_bit(K::Script))},
    {{"database.newFolder", "New Folder"}, uint16_t(kind_bit(K::Query_Root) | kind_bit(K::Folder))},
    {{"database.refresh", "Refresh"}, uint16_t(kind_bit(K::Connection) | kind_bit(K::Attached))},
    {{"database.keepConnection", "Keep Connection"}, kind_bit(K::Attached)},
    {{"database.disconnect", "Detach"}, uint16_t(kind_bit(K::Connection) | kind_bit(K::Attached))},
    {{"database.editConnection", "Edit Connection…"}, kind_bit(K::Connection)},
    {{.kind = Menu_Item_Kind::Separator}, DB_KINDS_ALL},
    {{"database.copyName", "Copy Name"},
     uint16_t(kind_bit(K::Attached) | kind_bit(K::Schema) | kind_bit(K::Table) | kind_bit(K::Credential))},
    {{"database.copyQualifiedName", "Copy Qualified Name"}, kind_bit(K::Table)},
    {{"database.copyPath", "Copy Path"}, uint16_t(kind_bit(K::Connection) | kind_bit(K::Folder) | kind_bit(K::Script))},
    {{"database.revealInFinder", "Reveal in File Manager"},
     uint16_t(kind_bit(K::Connection) | kind_bit(K::Query_Root) | kind_bit(K::Folder) | kind_bit(K::Script))},
    {{.kind = Menu_Item_Kind::Separator}, DB_KINDS_ALL},
    {{"database.rename", "Rename…"}, uint16_t(kind_bit(K::Connection) | kind_bit(K::Folder) | kind_bit(K::Script))},
    {{"database.delete", "Delete"}, uint16_t(kind_bit(K::Folder) | kind_bit(K::Script))},
    {{"database.delete", "Remove Connection"}, kind_bit(K::Connection)},
    {{"database.addCredential", "Add Credential…"}, kind_bit(K::Credentials)},
    {{"database.editCredential", "Edit Credential…"}, kind_bit(K::Credential)},
    {{"database.delete", "Remove Credential"}, kind_bit(K::Credential)},
}};

namespace {

constexpr float ROW = ROW_HEIGHT;
// The width of the strip at the right edge that the scroll bar takes.
constexpr float SCROLLBAR = 14;

// Icons of the built-in set.
constexpr uint16_t ICON_ERROR = 647, ICON_CREDENTIAL = 686, ICON_DATABASE = 687, ICON_SCRATCH = 688, ICON_SCHEMA = 689,
                   ICON_TABLE = 690, ICON_VIEW = 691;

const theme::Palette &pal() { return ui::look().palette; }

// The kinds with a chevron that a click opens or closes. They are exactly those db_tree_expand
// does not count as leaves, so a new kind has to be placed in both.
bool container(K kind) {
  return kind == K::Connection || kind == K::Query_Root || kind == K::Folder || kind == K::Attached ||
         kind == K::Schema || kind == K::Credentials;
}

// Whether the last catalogue lists a database of this name.
bool attached(std::string_view name) {
  // Before the first catalogue nothing counts as attached, so no green dot is drawn and Detach is
  // disabled.
  if (!db_shared.catalog)
    return false;
  for (const db::Catalog_Database &d : db_shared.catalog->databases)
    if (base::equal_ascii_ignoring_case(d.name, name))
      return true;
  return false;
}

struct Row_Icon {
  uint16_t id = 0;
  uint32_t tint = 0;  // 0: the icon theme's own colours
  bool none = false;
};

// Database objects use built-in icons tinted from the palette; folders and scripts use the icon
// theme with tint 0. Folder names are looked up in lower case, so "Reports" and "reports" look
// alike.
Row_Icon row_icon(const Db_Tree &tree, const Db_Row &r) {
  const bool open = is_expanded(tree, r.key);
  const uint32_t sub = ui::gui_color(pal().subtext0);
  switch (r.kind) {
  case K::Connection: return {ICON_DATABASE, sub};
  case K::Query_Root: return {icons::for_folder("scripts", open), 0};
  case K::Folder: return {icons::for_folder(base::ascii_lower(r.label), open), 0};
  case K::Script: return {uint16_t(icons::for_file(r.label) & 0xffff), 0};
  case K::Attached: return {r.detachable ? ICON_DATABASE : ICON_SCRATCH, sub};
  case K::Schema: return {ICON_SCHEMA, sub};
  case K::Table: return {r.is_view ? ICON_VIEW : ICON_TABLE, sub};
  case K::Credentials: return {ICON_CREDENTIAL, sub};
  case K::Credential: return {ICON_CREDENTIAL, ui::gui_color(pal().peach)};
  case K::Message:
    if (r.error)
      return {ICON_ERROR, ui::gui_color(pal().red)};
    return {0, 0, true};
  }
  // Reached only for a value outside the enumeration; each named kind returns above.
  return {0, 0, true};
}

// The label, then the detail when the label fits whole, both shortened to end at `right`.
void draw_texts(ImDrawList *dl, const Db_Row &r, float lx, float ry, float right) {
  const float top = ui::text_top(ry, ROW);
  uint32_t ink = ui::gui_color(pal().text);
  if (r.kind == K::Message)
    ink = ui::gui_color(r.error ? pal().red : pal().overlay1);
  // Can be zero or less for a deep row in a narrow sidebar, and then nothing is drawn.
  const float room = right - lx;
  if (room <= 0)
    return;
  const std::string label = ui::ellipsize(r.label, room);
  dl->AddText(ImVec2(ui::snap(lx), top), ink, label.data(), label.data() + label.size());
  // A length that differs from the original means the label was shortened, which leaves no space
  // for the detail.
  if (r.detail.empty() || label.size() != r.label.size())
    return;
  const float dx = lx + ui::text_width(label) + 8;
  if (right - dx <= 0)
    return;
  const std::string detail = ui::ellipsize(r.detail, right - dx);
  dl->AddText(ImVec2(ui::snap(dx), top), ui::gui_color(pal().overlay1), detail.data(), detail.data() + detail.size());
}

// Red for an error wins over green for attached, and a connection with neither gets no dot.
void draw_status_dot(ImDrawList *dl, const Db_Row &r, float ix, float iy) {
  if (r.kind != K::Connection || !r.connection)
    return;
  bool on = attached(r.connection->saved.name);
  bool failed = !r.connection->error.empty();
  if (!on && !failed)
    return;
  // Near the lower right corner of the 16-pixel icon. The larger disc in the background colour
  // goes first and leaves a 1.25-pixel ring that sets the dot off from the icon.
  const ImVec2 c(ix + 14, iy + 14);
  dl->AddCircleFilled(c, 4, ui::gui_color(pal().mantle));
  dl->AddCircleFilled(c, 2.75f, ui::gui_color(failed ? pal().red : pal().green));
}

// Moves the scroll by the least that shows the whole row. With rows 20 high, scroll 100 and height
// 200, a row at 290 ends at 310, past 300, so the scroll becomes 110; a row already in view
// changes nothing.
void keep_scrolled_to(float &scroll, float top, float height) {
  if (top < scroll)
    scroll = top;
  else if (top + ROW > scroll + height)
    scroll = top + ROW - height;
}

void set_edit_name(Db_Tree &tree, std::string_view name) {
  // Leaves one byte for the closing zero and cuts a long name as UTF-8, so no character is split.
  const std::string_view kept = base::utf8_prefix(name, sizeof tree.edit_name - 1);
  std::memcpy(tree.edit_name, kept.data(), kept.size());
  tree.edit_name[kept.size()] = 0;
}

// The folder's own name for the messages: its last path element, "." when empty.
std::string folder_label(std::string_view folder) {
  std::string_view name = file_name(folder);
  return name.empty() ? std::string(".") : std::string(name);
}

// "report" becomes "report.sql", while "report.SQL" stays as typed.
std::string with_sql(std::string name) {
  if (!base::ascii_lower(name).ends_with(".sql"))
    name += ".sql";
  return name;
}

// The inline field's frame: Enter commits, Escape or a click elsewhere cancels; the sidebar's
// text-input flag says whether it has the keyboard.
void edit_field(App_Window *w, Db_Tree &tree, const char *context, float x, float y, float width) {
  // Runs before hold_keyboard, which passes on the flag as this frame left it. Any result other
  // than 1 or 2 means the edit goes on.
  const uint8_t r = inline_name_input(w, tree.edit_name, sizeof tree.edit_name, &tree.edit_focus, context, x, y, width);
  hold_keyboard(w, Keyboard_Field::Item_Name, w->sidebar.name_active);
  if (r == 1)
    finish_db_edit(w, true);
  else if (r == 2)
    finish_db_edit(w, false);
}

// Focus stays in the sidebar after a preview, so the arrow keys keep moving through the tree.
void open_preview(App_Window *w, std::string_view path) {
  if (open_script(w, path, true))
    w->focus = Focus::Sidebar;
}

// Covers the space under the last row. A left click there clears the selection. A right click in
// Queries selects the root for its menu; in the other pane it clears the selection, and the menu
// then offers Add Database.
void empty_area(App_Window *w, Db_Tree &tree, Db_Pane pane, float x, float top, float width, float bottom) {
  if (bottom - top <= 1)
    return;
  ImGui::SetCursorScreenPos(ImVec2(x, top));
  // ImGui does not accept an item of zero width, hence the minimum of 1.
  ImGui::InvisibleButton("##db-empty", ImVec2(std::max(1.0f, width), bottom - top),
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  // Has to follow the button directly, because a drop target belongs to the last item submitted.
  if (pane == Db_Pane::Queries)
    script_drop_target(w, tree.queries_root.path, "q");
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left))
    tree.selected.clear();
  if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
    if (pane == Db_Pane::Queries)
      select_key(tree, "q");
    else
      tree.selected.clear();
    tree.menu_requested = true;
    w->focus = Focus::Sidebar;
  }
}

}  // namespace

// Finds where the field for a new item goes among the query rows. The index keeps its default when
// no create is running or the parent has no row.
Db_Edit_Row db_edit_row(const Db_Tree &tree) {
  Db_Edit_Row out;
  if (tree.edit_key.empty() || (tree.edit_kind != 1 && tree.edit_kind != 2))
    return out;
  const std::vector<Db_Row> &rows = tree.query_rows;
  const int64_t n = int64_t(rows.size());
  int64_t e = 0;
  // The root has no row of its own in the list, so its new items count from index 0.
  if (tree.edit_key != "q") {
    int64_t at = -1;
    for (int64_t i = 0; i < n; i++)
      if (rows[size_t(i)].key == tree.edit_key) {
        at = i;
        break;
      }
    if (at < 0)
      return out;
    e = at + 1;
    out.parent_depth = rows[size_t(at)].depth;
  }
  // A new folder goes directly under its parent, a new script after the folders. With the parent
  // at depth 1 followed by a folder at 2, its script at 3 and a script at 2, the loop passes the
  // first two and stops at the third, the first of the parent's own scripts.
  if (tree.edit_kind == 1)
    while (e < n && rows[size_t(e)].depth > out.parent_depth &&
           !(rows[size_t(e)].depth == out.parent_depth + 1 && rows[size_t(e)].kind != K::Folder))
      e++;
  out.index = e;
  return out;
}

// Scrolling is settled first, then come the rows, the field for a new item, the scroll bar and the
// empty space. The rows must be up to date before the call, since nothing is rebuilt here.
void draw_db_tree(App_Window *w, Db_Pane pane, bool window_focused, float x, float y, float width, float height) {
  if (height <= 0 || pane == Db_Pane::Summary)
    return;
  Db_Tree &tree = db_tree(w);
  const int64_t start = platform::monotonic_ns();
  const bool focused = window_focused && w->focus == Focus::Sidebar;
  const bool queries = pane == Db_Pane::Queries;
  std::vector<Db_Row> &rows = queries ? tree.query_rows : tree.rows;
  float &scroll = queries ? tree.query_scroll : tree.scroll;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImGuiIO &io = ImGui::GetIO();
  const float H = height;

  const Db_Edit_Row edit = queries ? db_edit_row(tree) : Db_Edit_Row{};
  const bool edit_row = edit.index >= 0;
  if (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(ImVec2(x, y), ImVec2(x + width, y + H), false) &&
      io.MouseWheel != 0)
    scroll -= io.MouseWheel * WHEEL_STEP;
  auto shown_index = [&](size_t i) { return float(edit_row && int64_t(i) >= edit.index ? i + 1 : i); };
  if (tree.reveal && !tree.selected.empty())
    for (size_t i = 0; i < rows.size(); i++)
      if (rows[i].key == tree.selected) {
        keep_scrolled_to(scroll, shown_index(i) * ROW, H);
        break;
      }
  // Only while the field is asking for the keyboard, so the user can scroll away from it
  // afterwards.
  if (edit_row && tree.edit_focus)
    keep_scrolled_to(scroll, float(edit.index) * ROW, H);
  // A rename's row is scrolled to like an edit row.
  if (tree.edit_kind == 0 && tree.edit_focus && !tree.edit_key.empty() && in_queries_pane(tree.edit_key) == queries)
    for (size_t i = 0; i < rows.size(); i++)
      if (rows[i].key == tree.edit_key) {
        keep_scrolled_to(scroll, shown_index(i) * ROW, H);
        break;
      }

  const size_t n = rows.size();
  const float content = float(n + (edit_row ? 1 : 0)) * ROW;
  // One blank line is allowed below the content, which leaves a place to click outside the rows.
  // Ten rows of 20 in a pane of 150 can scroll to 200 + 20 - 150 = 70; content that fits is held
  // at 0.
  scroll = std::clamp(scroll, 0.0f, std::max(0.0f, content + ROW - H));
  const bool scrollbar = H < content + ROW;
  dl->PushClipRect(ImVec2(x, y), ImVec2(x + width, y + H), true);
  if (scrollbar) {
    // Clicks on the scroll bar's strip never reach the rows under it.
    ImGui::SetCursorScreenPos(ImVec2(x + width - SCROLLBAR, y));
    // Submitted before the rows because ImGui gives a shared spot to the item that came first.
    ImGui::InvisibleButton("##db-scrollbar", ImVec2(SCROLLBAR, H));
  }

  const float right = x + width - 8;
  // Keeps the release that ends a double click from opening a preview over the script the second
  // press opened.
  const bool in_double = io.MouseClickedLastCount[ImGuiMouseButton_Left] >= 2;
  // Squared, since ImGui reports the drag distance squared.
  const float threshold = io.MouseDragThreshold * io.MouseDragThreshold;
  // Starts one row early: below the field each row is drawn one line lower, so the row before the
  // computed one can still be in view.
  const size_t first = size_t(std::max(0.0f, std::floor(scroll / ROW) - 1));
  // Compared after each row to notice an action that changed the store.
  const uint64_t generation = db_shared.db_generation;
  bool stop = false;
  for (size_t i = first; i < n && !stop; i++) {
    const float ry = y + shown_index(i) * ROW - scroll;
    if (ry >= y + H)
      break;
    // Copied: a click's action may rebuild nothing now, but an alert it shows runs frames.
    const Db_Row r = rows[i];
    const float indent = row_indent(int(r.depth));
    const float ix = x + indent;
    // The buttons share one label, so the key tells them apart. Unlike an index it stays with the
    // row when others are added or removed above it.
    ImGui::PushID(r.key.data(), r.key.data() + r.key.size());
    ImGui::SetCursorScreenPos(ImVec2(x, ry));
    ImGui::InvisibleButton("##row", ImVec2(std::max(1.0f, width), ROW),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool message = r.kind == K::Message;
    // Read now, while the button is still the last item; a rename field submitted further down
    // would take its place.
    const bool hovered = ImGui::IsItemHovered();
    const bool clicked = !message && ImGui::IsItemClicked(ImGuiMouseButton_Left);
    // True when a press that began on this row ends with the mouse still over it.
    const bool released = !message && ImGui::IsItemDeactivated() && hovered;
    if (!message && ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
      // Selected before the menu is asked for, because db_menu_rows builds the menu from the
      // selection.
      select_key(tree, r.key);
      tree.menu_requested = true;
      w->focus = Focus::Sidebar;
    }
    bool dragging = false;
    if (r.kind == K::Script && ImGui::BeginDragDropSource()) {
      dragging = true;
      // ImGui copies the bytes. No closing zero is sent, so the receiver must go by the payload's
      // size.
      ImGui::SetDragDropPayload(SCRIPT_PAYLOAD, r.path.data(), r.path.size());
      ImGui::TextUnformatted(r.label.data(), r.label.data() + r.label.size());
      ImGui::EndDragDropSource();
    }
    // Dropping on a script means dropping into the folder that holds it.
    if (r.kind == K::Folder)
      script_drop_target(w, r.path, r.key);
    else if (r.kind == K::Script)
      script_drop_target(w, base::parent_folder(r.path), base::parent_folder(r.key));

    // Background, chevron, icon, status dot.
    if (tree.selected == r.key && !message)
      dl->AddRectFilled(ImVec2(x, ry), ImVec2(x + width, ry + ROW),
                        ui::gui_color(pal().surface0, focused ? 1.0f : 0x90 / 255.0f));
    else if (hovered && !message)
      dl->AddRectFilled(ImVec2(x, ry), ImVec2(x + width, ry + ROW), ui::gui_color(pal().surface0, 0x60 / 255.0f));
    if (container(r.kind))
      ui::draw_chevron(dl, is_expanded(tree, r.key), ui::gui_color(pal().overlay2), ix - 11, ry + 11, 16);
    const Row_Icon icon = row_icon(tree, r);
    const float d = ui::density();
    if (!icon.none)
      icons::draw(dl, icon.id, icon.tint, ui::snap(ix, d), ui::snap(ry + 3, d), 16, d);
    draw_status_dot(dl, r, ix, ry + 3);
    // Kind 0 is also the value while no edit runs, so the key must be tested for being set as
    // well.
    const bool renaming = tree.edit_kind == 0 && !tree.edit_key.empty() && tree.edit_key == r.key;
    if (renaming)
      edit_field(w, tree, "rename", ix + 22 - 4, ry + 1, x + width - 4 - (ix + 22 - 4));
    else
      draw_texts(dl, r, ix + 22, ry, right);
    draw_indent_guides(dl, int(r.depth), 0, x, ry);
    // Asks for more frames while the hover delay is running, as a resting mouse sends no event
    // that would redraw, and then for as long as the tooltip wants them.
    if (message && r.error && hovered && w->platform &&
        (!ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal) || ui::tooltip(r.text, x, ry, x + width, ry + ROW)))
      w->platform->wants_frame = true;

    // Clicks: a press selects and opens or closes a container; a double click opens a script for
    // good or runs Select Top; a release without a drag opens a script as a preview.
    if (clicked) {
      select_key(tree, r.key);
      w->focus = Focus::Sidebar;
      // Both presses of a double click arrive here. On a table the first shows the summary and the
      // second runs the query; a container ignores the second, which would otherwise undo the
      // first.
      const bool second = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
      if (r.kind == K::Table) {
        if (second)
          select_top(w, r);
        else
          db_summary_show(w, r);
      } else if (r.kind == K::Script) {
        // A single press only selects the script. Opening waits for the release, so that a drag
        // can start without opening anything.
        if (second)
          open_script(w, r.path);
      } else if (container(r.kind) && !second) {
        toggle(tree, r);
      }
    } else if (released && r.kind == K::Script && !dragging && !in_double &&
               io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] < threshold) {
      open_preview(w, r.path);
    }
    ImGui::PopID();
    // A drop, a rename or an alert changed what the rows show: the rest waits for the rebuild.
    stop = db_shared.db_generation != generation;
  }

  if (edit_row) {
    const float ry = y + float(edit.index) * ROW - scroll;
    const int64_t depth = edit.parent_depth + 1;
    const float ix = x + row_indent(int(depth));
    const float d = ui::density();
    const bool folder = tree.edit_kind == 2;
    // The item has no name yet, so a sample file name picks the script icon and an empty one the
    // folder icon.
    const uint16_t id = folder ? icons::for_folder("", false) : uint16_t(icons::for_file("query.sql") & 0xffff);
    icons::draw(dl, id, 0, ui::snap(ix, d), ui::snap(ry + 3, d), 16, d);
    // Starts at 18, which is the rename field's 22 - 4, so both fields line up with the labels.
    edit_field(w, tree, "create", ix + 18, ry + 1, x + width - 4 - (ix + 18));
    draw_indent_guides(dl, int(depth), 0, x, ry);
  }

  if (scrollbar) {
    // Gets the same total height as the clamp above, so the thumb reaches its end exactly at the
    // last scroll position. A drag changes the scroll for the next frame.
    const ui::Scrollbar_Result moved =
        ui::draw_scrollbar(tree.scrollbars[queries ? 0 : 1], dl, nullptr, 0, 0, x + width - SCROLLBAR, y, SCROLLBAR, H,
                           scroll, H, content + ROW);
    if (moved.changed)
      scroll = moved.position;
  }
  const float last_bottom = y + content - scroll;
  // The top is held at the pane's edge in case the content ends above it, and the scroll bar's
  // strip is left out.
  empty_area(w, tree, pane, x, std::max(y, last_bottom), width - (scrollbar ? SCROLLBAR : 0), y + H);
  dl->PopClipRect();
  if (!queries)
    tree.draw_ns = platform::monotonic_ns() - start;
}

// Call it directly after the item that is to take the drop. The end call is paired only with a
// begin that returned true.
void script_drop_target(App_Window *w, std::string_view folder, std::string_view folder_key) {
  if (!ImGui::BeginDragDropTarget())
    return;
  if (const ImGuiPayload *payload = ImGui::AcceptDragDropPayload(SCRIPT_PAYLOAD)) {
    // Built from pointer and size, because the payload has no closing zero.
    const std::string source(static_cast<const char *>(payload->Data), size_t(std::max(0, payload->DataSize)));
    move_script(w, source, folder, folder_key);
  }
  ImGui::EndDragDropTarget();
}

// Returns true only when the file was moved. A refused move shows an alert; a drop into the folder
// the script is already in does nothing.
bool move_script(App_Window *w, std::string_view source_view, std::string_view folder_view, std::string_view key) {
  // Copied because the views may point into the tree's arena, and a rebuild during an alert would
  // release it.
  const std::string source(source_view), folder(folder_view);
  if (base::parent_folder(source) == folder)
    return false;
  const std::string name(file_name(source));
  const std::string target = base::path_in(folder, name);
  const std::string title = "Could not move '" + name + "'";
  std::error_code ec;
  // Looks at the entry itself without following it, so a link whose target is gone still counts as
  // a taken name.
  if (std::filesystem::symlink_status(target, ec).type() != std::filesystem::file_type::not_found) {
    platform::alert(title, "A script named '" + name + "' is already in " + folder_label(folder) + ".");
    return false;
  }
  // The check above only gives the usual message: the rename itself never replaces a file that
  // appeared since.
  const project::Op_Error e = moves_settle(source) ? project::rename_path(source, target) : project::Op_Error::Other;
  if (e == project::Op_Error::Exists) {
    platform::alert(title, "A script named '" + name + "' is already in " + folder_label(folder) + ".");
    return false;
  }
  if (e != project::Op_Error::None) {
    platform::alert(title, target);
    return false;
  }
  // Makes both the tree and the running row loop notice the move.
  db_shared.db_generation++;
  follow_moved(source, target);
  Db_Tree &tree = db_tree(w);
  // Without this the moved script would have no row in a closed folder. The key below has the form
  // add_scripts gives it, such as "q/reports/a.sql".
  set_expanded(tree, key, true);
  select_key(tree, std::string(key) + "/" + name);
  return true;
}

// Only sets up the field; nothing is written to disk until finish_db_edit commits. The parent is
// expanded and the pane brought into view, since otherwise the field would not be seen.
void begin_db_create(App_Window *w, std::string_view folder, std::string_view parent_key, bool is_folder) {
  Db_Tree &tree = db_tree(w);
  set_expanded(tree, parent_key, true);
  tree.edit_key = std::string(parent_key);
  tree.edit_dir = std::string(folder);
  tree.edit_kind = is_folder ? 2 : 1;
  tree.edit_name[0] = 0;
  tree.edit_focus = true;
  tree.collapsed[int(Db_Pane::Queries)] = false;
  w->sidebar_visible = true;
  select_view(w, Sidebar_View::Database);
  w->focus = Focus::Sidebar;
}

// False when the selected row is missing or cannot be renamed. A connection starts from its saved
// name, other rows from their label.
bool begin_db_rename(App_Window *w) {
  Db_Tree &tree = db_tree(w);
  const Db_Row *row = find_row(tree, tree.selected);
  if (!row || (row->kind != K::Connection && row->kind != K::Folder && row->kind != K::Script))
    return false;
  tree.edit_key = std::string(row->key);
  tree.edit_kind = 0;
  tree.edit_dir.clear();
  set_edit_name(
      tree, row->kind == K::Connection && row->connection ? std::string_view(row->connection->saved.name) : row->label);
  tree.edit_focus = true;
  return true;
}

namespace {

void finish_create(App_Window *w, Db_Tree &tree, const std::string &parent_key, const std::string &folder,
                   bool is_folder, const std::string &typed) {
  const char *noun = is_folder ? "folder" : "query";
  const std::string title = std::string("Could not create the ") + noun;
  const std::string name = is_folder ? typed : with_sql(typed);
  // Tested on the finished name, so what is checked is what would be created. A leading dot, "/"
  // and ":" are refused with an alert.
  if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos || name.find(':') != std::string::npos) {
    platform::alert(title, "'" + typed + "' isn't a valid name for a " + noun + ".");
    return;
  }
  const std::string target = base::path_in(folder, name);
  const std::string taken =
      "A " + std::string(noun) + " named '" + name + "' is already in " + folder_label(folder) + ".";
  std::error_code ec;
  if (std::filesystem::symlink_status(target, ec).type() != std::filesystem::file_type::not_found) {
    platform::alert(title, taken);
    return;
  }
  // The folder may not exist yet. Its error is not looked at here; a failure shows up when the
  // item itself is created.
  std::filesystem::create_directories(folder, ec);
  // Exclusive: an item that appeared since the check is never emptied.
  const project::Op_Error e = project::create_path(target, is_folder);
  if (e == project::Op_Error::Exists) {
    platform::alert(title, taken);
    return;
  }
  if (e != project::Op_Error::None) {
    platform::alert(title, target);
    return;
  }
  db_shared.db_generation++;
  // Chosen before its row exists; the next rebuild makes a row with this key, and `reveal` scrolls
  // to it.
  select_key(tree, parent_key + "/" + name);
  tree.reveal = true;
  if (!is_folder)
    open_script(w, target);
}

// Connections are renamed through the store, scripts and folders on disk. In both cases the key
// contains the name, so expansion and selection have to be moved to the new key.
void finish_rename(Db_Tree &tree, const Db_Row &row, const std::string &text) {
  if (row.kind == K::Connection) {
    if (!row.connection)
      return;
    const std::string old_name = row.connection->saved.name;
    db_rename(row.connection, text);
    // db_rename's outcome is read from the saved name: if it is not the new one, the keys stay as
    // they were.
    if (row.connection->saved.name != text)
      return;
    const std::string old_key = "c/" + old_name, new_key = "c/" + text;
    if (old_key != new_key && is_expanded(tree, old_key)) {
      set_expanded(tree, old_key, false);
      set_expanded(tree, new_key, true);
    }
    select_key(tree, new_key);
    return;
  }
  const bool script = row.kind == K::Script;
  const std::string name = script ? with_sql(text) : text;
  // An unchanged name or one with a "/" ends the edit without a message.
  if (name == row.label || name.find('/') != std::string::npos)
    return;
  const std::string from(row.path);
  const std::string to = base::path_in(base::parent_folder(from), name);
  const std::string old_key(row.key);
  // The rename is tried only once moves_settle agrees; a refusal is reported like any other
  // failure.
  const project::Op_Error e = moves_settle(from) ? project::rename_path(from, to) : project::Op_Error::Other;
  if (e != project::Op_Error::None) {
    platform::alert(script ? "Could not rename the script" : "Could not rename the folder", name);
    return;
  }
  follow_moved(from, to);
  const std::string new_key = base::parent_folder(old_key) + "/" + name;
  if (is_expanded(tree, old_key)) {
    set_expanded(tree, old_key, false);
    set_expanded(tree, new_key, true);
  }
  select_key(tree, new_key);
  db_shared.db_generation++;
}

}  // namespace

// Takes what it needs out of the tree and resets the edit before acting on it. An alert further
// down can run frames, and these must not draw the field or finish the same edit again.
void finish_db_edit(App_Window *w, bool commit) {
  Db_Tree &tree = db_tree(w);
  const std::string key = std::move(tree.edit_key);
  // A moved-from string has no promised content, so it is emptied explicitly; an empty key is what
  // marks that no edit runs.
  tree.edit_key.clear();
  const uint8_t kind = tree.edit_kind;
  const std::string folder = std::move(tree.edit_dir);
  tree.edit_kind = 0;
  tree.edit_dir.clear();
  tree.edit_focus = false;
  const std::string text = std::string(base::trim_ascii_space(tree.edit_name));
  std::memset(tree.edit_name, 0, sizeof tree.edit_name);
  hold_keyboard(w, Keyboard_Field::Item_Name, false);
  w->sidebar.name_active = false;
  w->focus = Focus::Sidebar;
  if (!commit || text.empty() || key.empty())
    return;
  if (kind == 1 || kind == 2) {
    finish_create(w, tree, key, folder, kind == 2, text);
    return;
  }
  // The row may have gone while the name was typed, and then nothing is renamed.
  if (const Db_Row *row = find_row(tree, key)) {
    // A copy, since a rebuild during the rename would leave the pointer dangling.
    const Db_Row copy = *row;
    finish_rename(tree, copy, text);
  }
}

std::string select_top_text(const Db_Row &row) { return "SELECT * FROM " + qualified_name(row) + " LIMIT 1000;\n"; }

// Opens a new document with the query and runs it at once. The tab is bound to the row's database
// and the editor given the focus before the command is run.
void select_top(App_Window *w, const Db_Row &row) {
  Workspace &ws = w->workspace;
  Document *doc = document_new(ws, select_top_text(row));
  if (!doc)
    return;
  document_set_language(ws, doc, syntax::language_by_id("sql"));
  doc->language_chosen = true;
  Tab *tab = open_in(ws, ws.active, doc, false);
  if (!tab)
    return;
  sql_bind(tab, row.database);
  w->focus = Focus::Editor;
  run_command(w, "database.runScript");
}

// Builds the menu from the selected row and the item table. Without such a row it holds only Add
// Database.
std::vector<platform::Menu_Row> db_menu_rows(App_Window *w) {
  using platform::Menu_Row;
  using platform::Menu_Row_Kind;
  Menu_State &state = menu_state_of(w);
  menu_actions_clear(state, SLOT_DATABASE);
  const keymap::Context context = key_context(w);
  Db_Tree &tree = db_tree(w);
  std::vector<Menu_Row> rows;
  // The root is looked up separately because find_row searches only the two lists.
  const Db_Row *row = tree.selected == "q" ? &tree.queries_root : find_row(tree, tree.selected);
  if (!row) {
    rows.push_back(command_item(w, SLOT_DATABASE, {"database.addDatabase", "Add Database…"}, context));
    return rows;
  }
  const K kind = row->kind;
  const Db_Connection *c = row->connection;
  for (const Db_Menu_Item &e : DB_MENU_ITEMS) {
    // A table has kind 6, so its bit is 64, and only entries whose mask contains 64 go on.
    if (!(e.kinds & kind_bit(kind)))
      continue;
    if (e.item.kind == Menu_Item_Kind::Separator) {
      // A separator is added only after an item, so none comes first and no two meet. One left at
      // the end is removed after the loop.
      if (!rows.empty() && rows.back().kind != Menu_Row_Kind::Separator)
        rows.push_back({Menu_Row_Kind::Separator});
      continue;
    }
    const std::string_view id = e.item.command;
    // A connection without a path has no file to show or copy.
    if (kind == K::Connection && (id == "database.revealInFinder" || id == "database.copyPath") &&
        (!c || c->saved.path.empty()))
      continue;
    // The scratch database is not detachable, so it can be neither kept nor detached.
    if (kind == K::Attached && (id == "database.keepConnection" || id == "database.disconnect") && !row->detachable)
      continue;
    if (id == "database.editConnection" && (!c || (c->saved.type != "postgres" && c->saved.type != "mysql")))
      continue;
    Menu_Row item = command_item(w, SLOT_DATABASE, e.item, context);
    // Detach stays in the menu for a connection that is not attached, but disabled.
    if (kind == K::Connection && id == "database.disconnect")
      item.enabled = item.enabled && c && attached(c->saved.name);
    rows.push_back(std::move(item));
  }
  if (!rows.empty() && rows.back().kind == Menu_Row_Kind::Separator)
    rows.pop_back();
  return rows;
}

void db_tree_menu(App_Window *w) {
  Db_Tree &tree = db_tree(w);
  if (!tree.menu_requested)
    return;
  // Cleared before the menu opens, so a frame drawn meanwhile does not ask for it again.
  tree.menu_requested = false;
  popup_menu(w, db_menu_rows(w));
}

}  // namespace app
