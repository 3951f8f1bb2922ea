// The paths of every indexed file of a window's project as plain strings, for quick open and
// project search, which read them on worker threads while the tree itself stays on the main
// thread. A snapshot is immutable once built and counted by reference; the window caches the
// latest and rebuilds it when the index changed, at most every PATHS_REBUILD_NS.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "project/project.h"

namespace app {

struct App_Window;

struct Project_Paths {
  int64_t refs = 1;  // changed only on the main thread
  const project::Project *project = nullptr;
  int64_t index_gen = 0;
  std::vector<project::Node_Id> ids;       // the project's index, in its order
  std::vector<std::string_view> absolute;  // the absolute path of each file, views into `text`
  std::vector<std::string_view> relative;  // its path below the root: a root file's name alone
  std::string text;                        // every absolute path back to back
};

constexpr int64_t PATHS_REBUILD_NS = 250'000'000;

// One pass over the index, one buffer: a snapshot holding one reference.
Project_Paths *build_paths(const project::Project &project);
// The window's snapshot for the project, rebuilt when its index changed and the last build is
// PATHS_REBUILD_NS old (until then the older one, and another frame is asked for), and at once for
// another project. The window holds the reference: a consumer that keeps it past the frame takes
// one of its own (paths_retain) and gives it back with paths_release.
Project_Paths *project_paths(App_Window *window, const project::Project *project);
inline Project_Paths *paths_retain(Project_Paths *s) {
  if (s)
    s->refs++;
  return s;
}
// One reference less; the last frees the snapshot. Nil is ignored.
void paths_release(Project_Paths *snapshot);

}
