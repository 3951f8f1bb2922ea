/*
 * Fills the command table with the file tree's handlers and holds the steps behind them. A handler
 * reads the selected node from the window's Sidebar, checks it, usually turns it into an absolute
 * path and passes that to the document, diff, timeline, terminal or clipboard code. Changes to the
 * tree or the selection are left as flags in the Sidebar, such as rows_dirty and
 * scroll_to_selected. The two register functions only store handlers, so they have to run before a
 * command is looked up.
 */
#include "app/database/database_tree.h"
#include "app/project/explorer_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "app/commands/command_groups.h"
#include "app/commands/commands.h"
#include "app/commands/editor_commands.h"
#include "app/documents/open.h"
#include "app/git/diff_tab.h"
#include "app/git/timeline.h"
#include "app/project/explorer_clipboard.h"
#include "app/project/explorer_edit.h"
#include "app/project/explorer_tree.h"
#include "app/project/moves.h"
#include "app/settings/setting_pickers.h"
#include "app/terminal/terminal.h"
#include "app/workspace/workspace.h"
#include "platform/dialogs.h"
#include "platform/reveal.h"
#include "project/maintenance.h"
#include "project/scanner.h"
#include "project/trash.h"

namespace app {

namespace {

// The root, node 0, counts as a selection. The functions here index the node array with the
// selection only after this test, since a kept id may no longer name a node.
bool has_selection(const Sidebar &s) { return s.project && s.selected >= 0 && project::valid(*s.project, s.selected); }

bool selected_is_folder(const Sidebar &s) {
  return has_selection(s) && s.project->nodes[size_t(s.selected)].kind == project::Node_Kind::Dir;
}

// The selected file's absolute path; empty when a folder or nothing is selected.
std::string selected_file(const Sidebar &s) {
  if (!has_selection(s) || selected_is_folder(s))
    return {};
  return project::build_path(*s.project, s.selected, true);
}

// The selected node, or the root without a selection.
std::string selected_or_root(const Sidebar &s) {
  // A selection that is no longer valid also falls back to the root, so the result is empty only
  // without a project.
  if (!s.project)
    return {};
  return project::build_path(*s.project, has_selection(s) ? s.selected : 0, true);
}

void set_clipboard_text(App_Window *w, const std::string &text) {
  editor::Clipboard c = clipboard_of(w);
  // The setter may be null; the text is then dropped without a message.
  if (c.set)
    c.set(c.data, text);
}

void open_to_side(App_Window *w) {
  std::string path = selected_file(w->sidebar);
  // offer_to_create decides whether to go on: when it returns false, nothing is opened.
  if (path.empty() || !offer_to_create(w, path))
    return;
  open_path_to_side(w, path);
}

// The selected file (its open document, else read now; nothing when it cannot be read) against a
// read-only copy of the file chosen for comparison.
void compare_files(App_Window *w) {
  std::string path = selected_file(w->sidebar);
  if (path.empty() || w->compare_path.empty())
    return;
  Workspace &ws = w->workspace;
  Document *doc = find_document(ws, path);
  if (!doc)
    doc = document_open(ws, path).document;
  if (!doc)
    return;
  open_diff_in(ws, ws.active, doc, Diff_Kind::Files, path, false, w->compare_path);
  w->focus = Focus::Editor;
}

void show_active_file(App_Window *w) {
  Tab *tab = active_tab(w);
  // A tab may hold no document, and a document may have no path yet; neither can be shown in the
  // tree.
  if (!w->sidebar.project || !tab || !tab->document || !tab->document->has_path)
    return;
  w->sidebar_visible = true;
  reveal_path(w->sidebar, tab->document->path);
}

void refresh(App_Window *w) {
  if (!w->sidebar.project)
    return;
  project::Project &p = *w->sidebar.project;
  // The rules are marked stale before the relist is requested, and the jobs are submitted last,
  // when both are in place. Node 0 makes the relist start at the root.
  p.base_rules_stale = true;
  project::request_relist(p, 0, project::Relist_Mode::Crawl);
  project::submit_jobs(p);
}

void collapse_all(App_Window *w) {
  // The selection stays as it is, even if its row disappears. tree_move then finds no row for it
  // and goes to the first one.
  w->sidebar.expanded.clear();
  w->sidebar.rows_dirty = true;
}

}  // namespace

void tree_expand(App_Window *w, bool expand) {
  Sidebar &s = w->sidebar;
  if (!has_selection(s))
    return;
  const project::Node &n = s.project->nodes[size_t(s.selected)];
  const bool folder = n.kind == project::Node_Kind::Dir;
  const bool open = folder && s.expanded.count(s.selected);
  // toggle_dir flips the state, so it is called only when the folder is not yet as wanted;
  // otherwise expanding an open folder would close it.
  if (folder && open != expand) {
    toggle_dir(s, s.selected);
    return;
  }
  if (expand)
    return;
  // For a file in folder 5 the selection becomes 5. An item directly under the root has parent 0
  // and stays selected.
  if (n.parent > 0) {
    s.selected = n.parent;
    s.scroll_to_selected = true;
  }
}

void tree_open(App_Window *w, bool preview) {
  Sidebar &s = w->sidebar;
  if (!has_selection(s))
    return;
  if (selected_is_folder(s)) {
    toggle_dir(s, s.selected);
    return;
  }
  std::string path = project::build_path(*s.project, s.selected, true);
  if (!offer_to_create(w, path))
    return;
  // The focus is set back to the side bar only after a preview has opened; on failure it stays
  // where open_path left it.
  if (open_path(w, path, preview, {}) && preview)
    w->focus = Focus::Sidebar;
}

void tree_move(App_Window *w, int step) {
  Sidebar &s = w->sidebar;
  if (!s.project)
    return;
  // A key can arrive after the tree has changed but before its rows are rebuilt. Rebuilding here
  // makes the step count over current rows, and storing the generation keeps the next call from
  // repeating the work.
  if (s.rows_dirty || s.rows_gen != s.project->index_gen) {
    rebuild_rows(s);
    s.rows_gen = s.project->index_gen;
    s.rows_dirty = false;
  }
  if (s.rows.empty())
    return;
  int64_t at = -1;
  // Searches from the last row upwards; r-- > 0 tests before it decrements, so the unsigned index
  // ends the loop at 0 without wrapping inside it.
  for (size_t r = s.rows.size(); r-- > 0;)
    if (s.rows[r].node == s.selected) {
      at = int64_t(r);
      break;
    }
  // With 10 rows, a step of +1 from row 9 gives 10 and is clamped to 9, and -1 from row 0 stays at
  // 0. A selection without a row goes to row 0 in either direction.
  int64_t next = at < 0 ? 0 : std::clamp<int64_t>(at + step, 0, int64_t(s.rows.size()) - 1);
  s.selected = s.rows[size_t(next)].node;
  s.scroll_to_selected = true;
}

// Works in three stages: note the item's id, name and path, ask, then check that the id still
// stands for the same path before touching the disk. The node is removed from the tree only after
// the disk operation has succeeded, so a failure leaves it in place.
void delete_selected(App_Window *w, bool permanently) {
  Sidebar &s = w->sidebar;
  if (!has_selection(s))
    return;
  project::Project &p = *s.project;
  const project::Node_Id node = s.selected;
  // Copied, not referenced: the name is still needed for the alert and for the change report after
  // the node has been removed.
  const std::string name = p.nodes[size_t(node)].name;
  // A link to a folder goes to the Trash as the link: what it leads to stays where it is.
  const bool folder = p.nodes[size_t(node)].kind == project::Node_Kind::Dir && !p.nodes[size_t(node)].link;
  const std::string path = project::build_path(p, node, true);
  // Begins with the quote that closes the name: a folder src is asked about as 'src' and its
  // contents?, a file a.c as 'a.c'?
  const std::string contents = folder ? "' and its contents?" : "'?";
  const bool yes =
      permanently ? platform::confirm_destructive("Are you sure you want to permanently delete '" + name + contents,
                                                  "This cannot be undone.", "Delete Permanently", true)
                  : platform::confirm_destructive("Are you sure you want to delete '" + name + contents,
                                                  folder ? "You can restore this folder from the Trash."
                                                         : "You can restore this file from the Trash.",
                                                  "Move to Trash", true);
  if (!yes)
    return;
  // The question ran loops of its own: the node may have gone or become another item meanwhile.
  bool same = project::valid(p, node) && project::build_path(p, node, true) == path;
  const char *failed = permanently ? "Could not delete" : "Could not move to Trash";
  // The root is refused here. Validity is asked once more after moves_settle, because the node
  // array is indexed again below.
  if (!same || node == 0 || !moves_settle(path) || !project::valid(p, node)) {
    platform::alert(failed, name);
    return;
  }
  const project::Op_Error e =
      permanently ? project::delete_path(path) : project::trash_path(path, p.home, p.xdg_data_home);
  if (e != project::Op_Error::None) {
    platform::alert(failed, name);
    // Part of a folder may be gone: the tree lists it again. A move to the Trash is one rename,
    // which either happened or did not: nothing to list again.
    if (permanently) {
      project::request_relist(p, p.nodes[size_t(node)].parent, project::Relist_Mode::Crawl);
      project::submit_jobs(p);
    }
    return;
  }
  // The parent's id is read while the node still exists. The node is then unlinked from its parent
  // before its subtree is removed.
  const project::Node_Id parent = p.nodes[size_t(node)].parent;
  project::unlink_child(p, parent, node);
  project::remove_subtree(p, node);
  project::touched(p, parent);
  // The watcher's event comes after the node is gone, so it reports nothing: the removal is
  // reported here, for the documents of the item.
  project::emit(p, project::build_path(p, parent, true), name, project::Change_Kind::Removed);
  // The old id no longer names a node, so it must not stay selected.
  s.selected = -1;
  s.rows_dirty = true;
}

void register_explorer_workspace_commands() {
  // A handler receives only the window; the lambdas supply the extra argument, here false for a
  // file and true for a folder.
  commands["explorer.newFile"] = [](App_Window *w) { begin_create(w, false); };
  commands["explorer.newFolder"] = [](App_Window *w) { begin_create(w, true); };
  commands["renameFile"] = [](App_Window *w) { begin_rename(w); };
  commands["deleteFile"] = [](App_Window *w) { delete_selected(w, false); };
  // The list keys move the tree of the view the side bar shows.
  commands["list.focusUp"] = [](App_Window *w) {
    w->sidebar_view == Sidebar_View::Database ? db_tree_move(w, -1) : tree_move(w, -1);
  };
  commands["list.focusDown"] = [](App_Window *w) {
    w->sidebar_view == Sidebar_View::Database ? db_tree_move(w, 1) : tree_move(w, 1);
  };
  commands["list.expand"] = [](App_Window *w) {
    w->sidebar_view == Sidebar_View::Database ? db_tree_expand(w, true) : tree_expand(w, true);
  };
  commands["list.collapse"] = [](App_Window *w) {
    w->sidebar_view == Sidebar_View::Database ? db_tree_expand(w, false) : tree_expand(w, false);
  };
  commands["filesExplorer.openFilePreserveFocus"] = [](App_Window *w) { tree_open(w, true); };
  commands["explorer.openAndPassFocus"] = [](App_Window *w) { tree_open(w, false); };
  commands["workbench.files.action.refreshFilesExplorer"] = refresh;
  commands["workbench.files.action.collapseExplorerFolders"] = collapse_all;
  commands["workbench.files.action.showActiveFileInExplorer"] = show_active_file;
}

void register_explorer_commands() {
  commands["explorer.openToSide"] = open_to_side;
  commands["explorer.openWith"] = [](App_Window *w) {
    std::string path = selected_file(w->sidebar);
    if (!path.empty())
      open_with_picker(w, path);
  };
  commands["revealFileInOS"] = [](App_Window *w) {
    std::string path = selected_or_root(w->sidebar);
    if (!path.empty())
      platform::reveal_item(path);
  };
  // Kept as a path, not as a node id, so compare_files can use it later whatever is selected by
  // then. Choosing a folder leaves the earlier path in place.
  commands["selectForCompare"] = [](App_Window *w) {
    std::string path = selected_file(w->sidebar);
    if (!path.empty())
      w->compare_path = path;
  };
  commands["filesExplorer.cut"] = [](App_Window *w) { explorer_copy(w, true); };
  commands["filesExplorer.copy"] = [](App_Window *w) { explorer_copy(w, false); };
  commands["filesExplorer.paste"] = explorer_paste;
  commands["copyFilePath"] = [](App_Window *w) {
    std::string path = selected_or_root(w->sidebar);
    if (!path.empty())
      set_clipboard_text(w, path);
  };
  // With a project but no selection the clipboard text is set to an empty string, whereas
  // copyFilePath uses the root's path.
  commands["copyRelativeFilePath"] = [](App_Window *w) {
    if (w->sidebar.project)
      set_clipboard_text(w, has_selection(w->sidebar)
                                ? project::build_path(*w->sidebar.project, w->sidebar.selected, false)
                                : std::string());
  };
  commands["compareFiles"] = compare_files;
  // Shift+Delete, as file managers on Linux have it.
  commands["deleteFilePermanently"] = [](App_Window *w) { delete_selected(w, true); };
  commands["files.openTimeline"] = [](App_Window *w) {
    std::string path = selected_file(w->sidebar);
    if (path.empty())
      return;
    w->sidebar.timeline_open = true;
    timeline_set_path(timeline_of(w), path);
  };
  // The selected folder, the selected file's folder, or the root.
  commands["openInIntegratedTerminal"] = [](App_Window *w) {
    std::string path = selected_or_root(w->sidebar);
    if (path.empty())
      return;
    // A terminal needs a folder, so a file's path loses its last part: "/p/src/a.c" becomes
    // "/p/src". Folders and the root are passed on unchanged.
    if (has_selection(w->sidebar) && !selected_is_folder(w->sidebar))
      path = std::filesystem::path(path).parent_path().string();
    terminal_open_in(w, path);
  };
}

}
