/*
 * Carries the selected tree item to the system clipboard's file list and brings listed files back
 * into the project. A copy or cut writes one absolute path; a cut also keeps that path and the
 * clipboard's change count in the Sidebar, and a paste moves only while the count still matches.
 * Moves go through move_node on nodes the project already knows, while copies are made on disk by
 * project::copy_tree and then given a node by add_copied. The last item that got a node is
 * revealed once the loop is done.
 */
#include "app/project/explorer_clipboard.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/project/explorer_edit.h"
#include "app/project/explorer_tree.h"
#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "project/file_copy.h"
#include "project/file_ops.h"
#include "project/maintenance.h"
#include "project/rules.h"

namespace app {

namespace {

// The slash is added only where it is missing: "/" and "a" give "/a", "/p" and "a" give "/p/a".
std::string in_folder(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/')
    out += '/';
  out += name;
  return out;
}

// lstat looks at the link itself, so a link whose target is gone still counts as a taken name.
bool exists_no_follow(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The folder a paste goes into: the selected folder, the selected file's folder, or the root.
project::Node_Id paste_folder(const Sidebar &s) {
  const project::Project &p = *s.project;
  // Node 0 is the root, so the test for 0 or less covers both no selection and the root itself.
  if (s.selected <= 0 || !project::valid(p, s.selected))
    return 0;
  const project::Node &n = p.nodes[size_t(s.selected)];
  return n.kind == project::Node_Kind::Dir ? s.selected : n.parent;
}

// The copied item's node in a listed destination, made at once so that the tree shows it in this
// frame; nothing when the destination is not listed (its listing brings it).
project::Node_Id add_copied(project::Project &p, project::Node_Id folder, const std::string &name,
                            const std::string &path) {
  if (!p.nodes[size_t(folder)].listed)
    return -1;
  struct stat lst, st;
  if (lstat(path.c_str(), &lst) != 0)
    return -1;
  // lst describes the item and st what it leads to. A link to a folder is therefore both link and
  // dir, and a dangling link fails stat and is entered as a file.
  bool link = S_ISLNK(lst.st_mode);
  bool dir = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  bool ignored =
      p.nodes[size_t(folder)].ignored ||
      project::main_ignored(p.rules, p.main_chain, project::build_path(p, folder, false), name, dir && !link);
  project::Entry e{name, dir ? project::Node_Kind::Dir : project::Node_Kind::File, link, ignored};
  project::Node_Id id = project::create_node(p, folder, e, false);
  project::link_child(p, folder, id);
  project::touched(p, folder);
  if (dir && !link && !project::in_link(p, id))
    project::load(p, id);
  return id;
}

}  // namespace

void explorer_copy(App_Window *w, bool cut) {
  Sidebar &s = w->sidebar;
  if (!s.project || s.selected < 0 || !project::valid(*s.project, s.selected))
    return;
  std::string path = project::build_path(*s.project, s.selected, true);
  platform::clipboard_set_files({path});
  // A plain copy clears the path, so an earlier cut cannot turn the next paste into a move.
  s.cut_path = cut ? path : std::string();
  // Read after the list is written: read earlier, it would be the count of the previous contents
  // and the cut would not be recognised.
  s.cut_change_count = platform::clipboard_change_count();
}

// Compares absolute paths instead of node ids, and builds the node's path only once the cheaper
// tests have passed.
bool explorer_is_cut(const App_Window *w, project::Node_Id node) {
  const Sidebar &s = w->sidebar;
  if (s.cut_path.empty() || !s.project || s.cut_change_count != platform::clipboard_change_count())
    return false;
  return project::build_path(*s.project, node, true) == s.cut_path;
}

void explorer_paste(App_Window *w) {
  Sidebar &s = w->sidebar;
  if (!s.project)
    return;
  project::Project &p = *s.project;
  std::vector<std::string> files = platform::clipboard_files();
  if (files.empty())
    return;
  const project::Node_Id dest = paste_folder(s);
  const std::string dest_path = project::build_path(p, dest, true);
  const bool moving = !s.cut_path.empty() && platform::clipboard_change_count() == s.cut_change_count;
  project::Node_Id last = -1;
  bool any = false;
  for (const std::string &source : files) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole string.
    // "/p/a.txt" gives "a.txt"; a path ending in a slash gives an empty name.
    std::string name(source.substr(source.rfind('/') + 1));
    if (name.empty())
      name = ".";
    if (moving) {
      // A cut item is moved as a node, so its path has to be found in this project; otherwise it
      // gets an alert and the loop goes on.
      project::Node_Id node = project::find(p, source);
      if (node < 0) {
        platform::alert("Could not move", name);
        continue;
      }
      // move_node alerts on its own.
      if (move_node(w, node, dest)) {
        any = true;
        last = node;
      }
      continue;
    }
    struct stat st;
    bool folder = stat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    // Pasting an item into the folder it came from lands here too, because its own name is already
    // taken there.
    if (exists_no_follow(in_folder(dest_path, name)))
      name = project::copy_name(name, folder,
                                [&](std::string_view n) { return exists_no_follow(in_folder(dest_path, n)); });
    std::string target = in_folder(dest_path, name);
    // copy_tree creates every item exclusively and compares real paths for a copy into itself.
    if (!project::valid(p, dest) || !project::valid_name(name) || source == target ||
        project::copy_tree(source, target) != project::Op_Error::None) {
      platform::alert("Could not paste", name);
      continue;
    }
    any = true;
    last = add_copied(p, dest, name, target);
  }
  if (moving) {
    platform::clipboard_set_files({});
    s.cut_path.clear();
  }
  if (any) {
    // add_copied gives -1 for a folder that is not listed: nothing can be revealed then, but the
    // rows are still marked for rebuilding.
    if (last >= 0)
      reveal_path(s, project::build_path(p, last, true));
    s.rows_dirty = true;
  }
}

}
