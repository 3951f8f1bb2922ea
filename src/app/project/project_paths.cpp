/*
 * Turns the project's index into a snapshot of path strings and keeps the window's latest one.
 * build_paths first appends every path to one buffer, noting where each starts, and then cuts the
 * absolute and relative views out of it. project_paths decides whether the cached snapshot still
 * serves or a new one replaces it. Replacing drops only the window's reference, so a consumer
 * holding its own can go on reading the old snapshot.
 */
#include "app/project/project_paths.h"

#include "app/shell/window.h"
#include "platform/clock.h"
#include "platform/window.h"

namespace app {

Project_Paths *build_paths(const project::Project &p) {
  auto *s = new Project_Paths;
  s->project = &p;
  s->index_gen = p.index_gen;
  s->ids = p.index;
  const size_t n = p.index.size();
  // The file-system root ends in "/" already.
  const bool root_slash = !p.root.empty() && p.root.back() == '/';
  // What to cut off an absolute path to get the relative one. Root "/w" gives 3, so "/w/a/b.c"
  // becomes "a/b.c"; root "/" gives 1, as its slash is already counted.
  const size_t lead = p.root.size() + (root_slash ? 0 : 1);
  // Each folder's path below the root, made once per build: `folder_at[slot]` is its offset
  // and length in `folders`, or -1 until made.
  std::string folders;
  std::vector<std::pair<int64_t, int64_t>> folder_at(p.dirs.size(), {-1, 0});
  std::vector<project::Node_Id> climb;
  auto folder_path = [&](project::Node_Id folder) -> std::string_view {
    // The folders up to the nearest one already made, then each of them from the top down.
    climb.clear();
    for (project::Node_Id at = folder; at > 0; at = p.nodes[size_t(at)].parent) {
      if (folder_at[size_t(p.nodes[size_t(at)].slot)].first >= 0)
        break;
      climb.push_back(at);
    }
    // From the top down, so that the parent's entry in `folder_at` is filled before a child reads
    // it.
    for (size_t k = climb.size(); k-- > 0;) {
      const project::Node &node = p.nodes[size_t(climb[k])];
      std::string_view parent;
      if (node.parent > 0) {
        auto [offset, length] = folder_at[size_t(p.nodes[size_t(node.parent)].slot)];
        parent = std::string_view(folders).substr(size_t(offset), size_t(length));
      }
      // Built as a string of its own: `parent` is a view into `folders`, which the append below
      // may reallocate.
      std::string made = parent.empty() ? node.name : std::string(parent) + "/" + node.name;
      folder_at[size_t(node.slot)] = {int64_t(folders.size()), int64_t(made.size())};
      folders += made;
    }
    if (folder <= 0)
      return {};
    auto [offset, length] = folder_at[size_t(p.nodes[size_t(folder)].slot)];
    return std::string_view(folders).substr(size_t(offset), size_t(length));
  };
  std::vector<size_t> starts(n + 1);
  for (size_t i = 0; i < n; i++) {
    starts[i] = s->text.size();
    const project::Node &file = p.nodes[size_t(p.index[i])];
    s->text += p.root;
    if (!root_slash)
      s->text += '/';
    // The view holds only until the next folder_path call, which may grow `folders`, so it is
    // copied into the text at once.
    std::string_view folder = folder_path(file.parent);
    if (!folder.empty()) {
      s->text += folder;
      s->text += '/';
    }
    s->text += file.name;
  }
  // One entry past the last file, so that each length is the difference of two neighbours.
  starts[n] = s->text.size();
  s->absolute.resize(n);
  s->relative.resize(n);
  // Views are taken only now that the text has its final size; growing it could move the
  // characters they point to.
  const std::string_view all = s->text;
  for (size_t i = 0; i < n; i++) {
    s->absolute[i] = all.substr(starts[i], starts[i + 1] - starts[i]);
    s->relative[i] = s->absolute[i].substr(lead);
  }
  return s;
}

Project_Paths *project_paths(App_Window *w, const project::Project *p) {
  Project_Paths *cached = w->paths;
  if (cached && cached->project == p) {
    if (cached->index_gen == p->index_gen)
      return cached;
    // The index has changed but the last build is too recent. The older snapshot is returned, and
    // the requested frame brings another check even if no input arrives.
    if (platform::now_ns() - w->paths_built < PATHS_REBUILD_NS) {
      if (w->platform)
        w->platform->wants_frame = true;
      return cached;
    }
  }
  Project_Paths *fresh = build_paths(*p);
  paths_release(cached);
  w->paths = fresh;
  w->paths_built = platform::now_ns();
  return fresh;
}

void paths_release(Project_Paths *s) {
  if (s && --s->refs == 0)
    delete s;
}

}
