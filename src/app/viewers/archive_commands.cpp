/*
 * Carries out the commands of an archive tab, which are registered by id in the shared command
 * table. A handler looks up the active tab's view when it runs and quietly does nothing when there
 * is none, or when the view's state doesn't allow the command. Handlers that change the cursor,
 * selection or rows also stand back while a sheet is open. The two extract commands show a panel
 * during which the tab can vanish, so they keep the view's id across it and look the view up
 * again. A separate check tells whether a command is enabled for a tab.
 */
#include "app/viewers/archive_commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/commands/commands.h"
#include "app/shell/window.h"
#include "app/viewers/archive_view.h"
#include "platform/clipboard.h"
#include "platform/dialogs.h"

namespace app {

namespace {

using archive::Entry_Kind;

// The tab keeps ownership, so the pointer is good only as long as the tab and must not be held
// across a panel.
Archive_View *archive_of(App_Window *w) {
  Tab *tab = active_tab(w);
  return tab && tab->viewer == Viewer::Archive ? tab->archive.get() : nullptr;
}

// The view for a command that changes it: none while a sheet asks something.
Archive_View *changing(App_Window *w) {
  Archive_View *v = archive_of(w);
  return v && v->sheet == Arc_Sheet::None ? v : nullptr;
}

// A missing entry and a false one both mean collapsed. find is used because the view is const and
// a lookup shouldn't add entries.
bool is_expanded(const Archive_View &v, int32_t node) {
  auto it = v.expanded.find(node);
  return it != v.expanded.end() && it->second;
}

// Node 0 doesn't count as a valid cursor here, just as collapse doesn't move to a parent numbered
// 0. Testing for a positive value first also keeps a negative cursor out of the cast.
bool cursor_valid(const Archive_View &v) { return v.cursor > 0 && size_t(v.cursor) < v.tree.nodes.size(); }

void move_by(App_Window *w, int delta, bool extend) {
  if (Archive_View *v = changing(w))
    arc_move(*v, delta, extend);
}

// Works in two steps: on a collapsed folder it opens it and leaves the cursor there, and on an
// open one it moves a row down, into its contents. Flat mode has nothing to expand.
void expand(App_Window *w) {
  Archive_View *v = changing(w);
  if (!v || v->flat || !cursor_valid(*v) || v->tree.nodes[size_t(v->cursor)].kind != Entry_Kind::Dir)
    return;
  if (is_expanded(*v, v->cursor)) {
    arc_move(*v, 1, false);
  } else {
    arc_toggle(*v, v->cursor);
    // The rows the next move walks include the folder's children.
    arc_rebuild(*v);
  }
}

// An open folder closes and keeps the cursor; from anything else the cursor goes to the parent
// folder. On b.txt inside a, the first call moves to a and the second closes a.
void collapse(App_Window *w) {
  Archive_View *v = changing(w);
  if (!v || v->flat || !cursor_valid(*v))
    return;
  const Arc_Node &n = v->tree.nodes[size_t(v->cursor)];
  if (n.kind == Entry_Kind::Dir && is_expanded(*v, v->cursor)) {
    arc_toggle(*v, v->cursor);
    return;
  }
  if (n.parent > 0) {
    // The selection becomes the parent alone, and the anchor moves with the cursor so that a later
    // extended move starts from there.
    v->selection.clear();
    v->selection[n.parent] = true;
    v->cursor = v->anchor = n.parent;
    v->reveal_cursor = true;
  }
}

void open_selected(App_Window *w) {
  Archive_View *v = changing(w);
  if (v && v->cursor >= 0)
    arc_activate(w, *v, v->cursor);
}

void select_all(App_Window *w) {
  // Takes the current rows, so entries inside a collapsed folder aren't marked themselves. What
  // was selected before stays selected.
  if (Archive_View *v = changing(w))
    for (const Arc_Row &r : v->rows) v->selection[r.node] = true;
}

void clear_selection(App_Window *w) {
  if (Archive_View *v = changing(w))
    v->selection.clear();
}

void copy_path(App_Window *w) {
  // Only reads the view, so unlike the changing commands it works while a sheet is open.
  Archive_View *v = archive_of(w);
  if (!v || v->selection.empty())
    return;
  std::string text;
  for (const std::string &p : arc_selected_paths(*v, false)) {
    // The newline goes between paths, so a single path is copied without one at its end.
    if (!text.empty())
      text += '\n';
    text += p;
  }
  platform::clipboard_set(w->platform, text);
}

void focus_filter(App_Window *w) {
  if (Archive_View *v = changing(w))
    v->focus_filter = true;
}

void toggle_flat(App_Window *w) {
  if (Archive_View *v = changing(w)) {
    // The expanded folders are left as they are, so leaving flat mode brings back the same tree.
    // The rows are only marked stale here.
    v->flat = !v->flat;
    v->rows_dirty = true;
  }
}

void collapse_all(App_Window *w) {
  if (Archive_View *v = changing(w)) {
    v->expanded.clear();
    // The list gets shorter, so the old scroll offset may no longer fit it.
    v->scroll = 0;
    v->rows_dirty = true;
  }
}

// Needs a finished listing and an idle view, then asks for a folder, makes it if needed and starts
// the request. No paths are put in the request, unlike in extract_selected, which passes the
// selected ones.
void extract_all(App_Window *w) {
  Archive_View *v = archive_of(w);
  if (!v || !v->listing_done || !arc_idle(*v))
    return;
  // Both are copies taken before the panel, since the view may not outlive it.
  const uint64_t id = v->id;
  const std::string name = arc_last_component(v->path);
  platform::Save_Panel_Options options;
  options.title = "Extract All";
  options.message = fmt::format("Extract \u201c{}\u201d into a new folder.", name);
  options.name_label = "Folder:";
  options.names_folder = true;
  options.prompt = "Extract";
  options.hide_tags = true;
  const platform::Panel_Result chosen = platform::save_panel(arc_suggested_folder(name), options);
  if (!chosen.ok || chosen.path.empty())
    return;
  const std::string &path = chosen.path;
  struct stat st;
  const int got = ::stat(path.c_str(), &st);
  // Goes on with a folder that exists or a path where nothing does. errno is read right after
  // stat, before another call can change it.
  if ((got == 0 && !S_ISDIR(st.st_mode)) || (got != 0 && errno != ENOENT)) {
    platform::alert(fmt::format("\u201c{}\u201d is a file", arc_last_component(path)),
                    "Choose another name for the folder.");
    return;
  }
  // Must be settled before the folders are created, because afterwards the path exists either way.
  const bool made = got != 0;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // An error doesn't matter if the folder is there all the same.
  if (ec && !std::filesystem::is_directory(path)) {
    platform::alert("The folder can't be made", ec.message());
    return;
  }
  // The panel ran a loop of its own: the tab may be gone, or busy now.
  v = archive_view_by_id(w, id);
  if (!v || !arc_idle(*v))
    return;
  // Clears the request first so that nothing from an earlier one is mixed into this one.
  arc_request_clear(v->request);
  v->request.target = path;
  v->request.made_target = made;
  arc_request_start(*v);
}

void extract_selected(App_Window *w) {
  Archive_View *v = archive_of(w);
  if (!v || v->selection.empty() || !arc_idle(*v))
    return;
  const uint64_t id = v->id;
  platform::Panel panel;
  panel.kind = platform::Panel::Kind::Folder;
  panel.can_choose_files = false;
  panel.can_choose_folders = true;
  panel.can_create_folders = true;
  panel.title = "Extract Selected";
  panel.prompt = "Extract";
  if (platform::run_panel(panel) != platform::PANEL_OK || panel.path.empty())
    return;
  // The selection is read from the view found again after the panel, so it is the one of that
  // moment.
  v = archive_view_by_id(w, id);
  if (v)
    arc_extract_to(*v, panel.path, arc_selected_paths(*v, true));
}

}

// Cuts the archive's ending off to name the folder: "Photos.TAR.GZ" gives "Photos", "data.v2.zip"
// gives "data.v2", and a name without a dot stays whole.
std::string arc_suggested_folder(std::string_view name) {
  std::string lower(name);
  // Changes ASCII letters only, so the copy keeps its length and a suffix found in it can be cut
  // from the original name, whose case is kept.
  for (char &c : lower)
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
  // These come before the single-dot rule, which would leave "Photos.tar". The name must be longer
  // than the suffix, so the result here is never empty.
  for (std::string_view suffix : {".tar.gz", ".tar.bz2", ".tar.xz", ".tar.zst"})
    if (lower.size() > suffix.size() && lower.ends_with(suffix))
      return std::string(name.substr(0, name.size() - suffix.size()));
  const size_t dot = name.find_last_of('.');
  // A dot in first place is part of the name: ".profile" stays as it is.
  if (dot != std::string_view::npos && dot > 0)
    return std::string(name.substr(0, dot));
  return std::string(name);
}

bool archive_command_enabled(const Tab *tab, std::string_view id) {
  if (!tab || tab->viewer != Viewer::Archive || !tab->archive)
    return false;
  const Archive_View &v = *tab->archive;
  const bool free = arc_idle(v);
  // Stricter than extract_all itself, which doesn't check that the archive has files.
  if (id == "orvex.archive.extractAll")
    return free && v.listing_done && v.tree.files > 0;
  if (id == "orvex.archive.extractSelected")
    return free && !v.selection.empty();
  if (id == "orvex.archive.open")
    return free && v.cursor >= 0;
  if (id == "orvex.archive.copyPath")
    return !v.selection.empty();
  // The other ids count as enabled on an archive tab; their handlers check the view's state
  // themselves.
  return true;
}

// The ids tested in archive_command_enabled must be spelled as they are here, or that check falls
// through to enabled.
void register_archive_procedures() {
  commands["orvex.archive.cursorUp"] = [](App_Window *w) { move_by(w, -1, false); };
  commands["orvex.archive.cursorDown"] = [](App_Window *w) { move_by(w, 1, false); };
  commands["orvex.archive.cursorUpSelect"] = [](App_Window *w) { move_by(w, -1, true); };
  commands["orvex.archive.cursorDownSelect"] = [](App_Window *w) { move_by(w, 1, true); };
  // A page is a fixed 20 rows, whatever the height of the view.
  commands["orvex.archive.cursorPageUp"] = [](App_Window *w) { move_by(w, -20, false); };
  commands["orvex.archive.cursorPageDown"] = [](App_Window *w) { move_by(w, 20, false); };
  commands["orvex.archive.expand"] = expand;
  commands["orvex.archive.collapse"] = collapse;
  commands["orvex.archive.open"] = open_selected;
  commands["orvex.archive.selectAll"] = select_all;
  commands["orvex.archive.clearSelection"] = clear_selection;
  commands["orvex.archive.copyPath"] = copy_path;
  commands["orvex.archive.filter"] = focus_filter;
  commands["orvex.archive.toggleFlat"] = toggle_flat;
  commands["orvex.archive.collapseAll"] = collapse_all;
  commands["orvex.archive.extractAll"] = extract_all;
  commands["orvex.archive.extractSelected"] = extract_selected;
}

}
