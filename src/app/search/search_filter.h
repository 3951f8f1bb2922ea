// Which files a project search reads. The candidates come from the folder's file index, which
// already leaves out what the ignore rules exclude; with "Use Exclude Settings and Ignore Files"
// off, a walk of the ignored folders on a thread of its own adds their files. Every candidate (and
// every open document's path) then passes the filter: the include globs, the exclude globs and,
// while the exclude switch is on, the `files.exclude` and `search.exclude` settings. The filter is
// read by the search's workers while the search runs and rebuilt only after it has stopped.
#pragma once
#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "search/glob.h"

namespace platform {
struct Platform_Window;
}
namespace project {
struct Project;
}

namespace app {

struct Search_Filter {
  std::string root;                  // the window's root folder
  std::vector<std::string> include;  // empty: every path is included
  std::vector<std::string> exclude;
  std::vector<search::Glob> include_globs, exclude_globs;  // the same, compiled
};

struct Search_Filter_Inputs {
  std::string_view root;
  std::string_view include_text, exclude_text;  // comma-separated fields
  bool use_exclude = true;
  // The settings' objects of glob → bool (JSON5 texts); read only while `use_exclude` is on.
  std::string_view files_exclude, search_exclude;
};

void search_filter_build(Search_Filter &filter, const Search_Filter_Inputs &inputs);
// True when the path is left out: tested relative to the root when it lies inside it, else whole;
// a glob matching the path or one of its folder prefixes includes or excludes everything below.
bool search_filter_skips(std::string_view path, const Search_Filter &filter);
// The search's skip procedure over a Search_Filter.
bool search_filter_skip_procedure(std::string_view path, void *filter);
void search_filter_clear(Search_Filter &filter);

// The absolute paths of the topmost ignored files and folders of the project's tree, in tree
// order; folders that are links are not entered.
std::vector<std::string> ignored_roots(const project::Project &project);
// The absolute paths of the folders of the tree that could not be read (no right to), of those
// whose files the index holds: not ignored, not below a link.
std::vector<std::string> unreadable_folders(const project::Project &project);
// How many of the folders (absolute paths) the filter's exclude globs do not leave out: the
// folders a search skipped only because it could not read them.
int64_t skipped_folders(const std::vector<std::string> &folders, const Search_Filter &filter);

// The listing of the ignored folders: the thread writes only `files` and `done`; the owner reads
// `files` only after it saw `done`.
struct Ignored_Walk {
  const project::Project *project = nullptr;
  std::vector<std::string> roots;
  std::vector<std::string> files;               // absolute paths of every file found
  std::vector<std::string> unreadable;          // absolute paths of the folders it had no right to read
  platform::Platform_Window *window = nullptr;  // woken when the walk ends; may be null
  std::thread thread;
  std::atomic<bool> done{false};
  std::atomic<bool> stop{false};
};

// Nil when the thread cannot be made.
Ignored_Walk *ignored_walk_start(const project::Project *project, std::vector<std::string> roots,
                                 platform::Platform_Window *window);
// Stops the walk (at its next folder), joins it and frees it; null is ignored.
void ignored_walk_destroy(Ignored_Walk *walk);
// The walk itself, on the calling thread: every regular file below each root (a root that is not
// a folder is taken as a file), links to files taken, links to folders not followed; a folder it
// may not read is noted in `unreadable`.
void ignored_walk_run(Ignored_Walk &walk);

}
