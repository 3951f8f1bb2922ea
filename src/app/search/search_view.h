// The Search view's state and the life of one search: the inputs (query, replacement, include and
// exclude fields, toggles), a restart 120 ms after the last change (at once on Enter), the running
// project search on the view's worker pool, the results taken once a frame and kept in path order,
// and the clean-up when the view goes away. One record per window, in the side bar; a
// search-result tab holds one more of its own. Everything here runs on the main thread.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/search/search_filter.h"
#include "search/query.h"
#include "ui/scrollbar.h"
#include "ui/search_widgets.h"

namespace platform {
struct Platform_Window;
}
namespace project {
struct Project;
}
namespace search {
struct Search_Pool;
struct Project_Search;
}

namespace app {

struct App_Window;
struct Workspace;
struct Project_Paths;
struct Replace_Job;

constexpr int64_t SEARCH_RESTART_DELAY_NS = 120000000;

// One match as shown.
struct Search_Hit {
  int64_t start = 0, end = 0;                      // byte offsets in the file as the search read it
  int64_t line = 0;                                // zero-based
  std::string text;                                // the preview of the match's line, leading white space removed
  int64_t highlight_start = 0, highlight_end = 0;  // the match inside `text`
  // The matched bytes as the search saw them (as much of them as the preview holds: `text` from
  // highlight_start to highlight_end); a replacement happens only where the text still has them.
  bool matched_whole = true;  // the preview holds the whole match
  int64_t line_start = 0;     // the offset of the first byte of the match's line
};

// One file of the results.
struct Search_File {
  std::string path;          // absolute
  std::string display_path;  // relative to the root folder when inside it, else the whole path
  std::vector<Search_Hit> hits;
  bool folded = false;
  bool open = false;  // searched from an open document's text
  // Its real path lies outside the opened folder (a symbolic link, of the file or of a folder
  // above it, leads there): project-wide replaces leave it alone unless the user says otherwise.
  bool outside = false;
};

// What the window lends a search when it starts: its folder, the folder's tree, the documents
// and settings of its workspace, and the platform window its workers wake.
struct Search_Host {
  std::string root;                     // the window's root folder; empty without one
  project::Project *project = nullptr;  // the open folder's tree; null while none is adopted
  // Its indexed files: the window's snapshot, borrowed for the start (the view copies the paths
  // it hands the search).
  const Project_Paths *paths = nullptr;
  Workspace *workspace = nullptr;  // open documents and settings; null: none
  platform::Platform_Window *window = nullptr;
  // Tests: called on the search's worker after results arrive (beside the window's wake).
  void (*wake)(void *data) = nullptr;
  void *wake_data = nullptr;
};

struct Search_View {
  ui::Search_Inputs inputs;  // query, replace, include, exclude, toggles and focus state
  bool tree_view = true;

  search::Search_Pool *pool = nullptr;
  search::Query_Ptr query;  // the view's own copy of the current query, null when none
  search::Project_Search *search = nullptr;
  std::vector<Search_File> files;  // in path order
  int64_t hit_count = 0;
  bool done = true;
  bool limit_reached = false;
  // Once done past the limit: every match and every file with one, those not kept included.
  int64_t total_found = 0, total_files = 0;
  int64_t unreadable = 0;       // files the finished search could not read (or only in part)
  int64_t skipped_folders = 0;  // folders it had no right to read, whose files it never saw
  std::string error;            // the compile error of the last start
  bool restart_pending = false;
  int64_t changed_at = 0;
  float scroll = 0;
  // Where the results were last drawn (window points): the first line's top before scrolling and
  // the rows' right end, left of the scrollbar.
  float results_top = 0, results_right = 0;
  int64_t selected_file = -1, selected_hit = -1;
  // The paths searched on disk, owned by the view while its search runs: the folder's indexed
  // files, then the files of its ignored folders when those are searched. A copy rather than the
  // snapshot itself, whose paths are views the search's span of strings cannot borrow.
  std::vector<std::string> paths;
  Search_Filter filter;
  Ignored_Walk *ignored_walk = nullptr;
  bool waiting_for_walk = false;
  std::unordered_map<std::string, bool> folded;  // folders of the tree by display path
  int64_t started_at = 0;
  ui::Scrollbar_State scrollbar;
  Replace_Job *replace_job = nullptr;  // closed files of a Replace All being rewritten
  // The root's real path and the real paths of the folders of the results so far, for
  // `Search_File::outside`; made again at each start.
  std::string real_root;
  std::unordered_map<std::string, std::string> folder_real;
  // Wake data of the running search; lives as long as the view.
  Search_Host host;
  // Tests: the number of starts that reached the engine.
  int64_t starts = 0;
};

// Whether folder-separated relative paths a and b order -1, 0 or 1: one component at a time,
// folders before files at every level when `folders_first`, components compared as bytes.
int path_order(std::string_view a, std::string_view b, bool folders_first);

// Adds files that arrived in any order to a list kept in path order (display paths, folders
// first): the batch is sorted and merged in one pass over the list.
void merge_files(std::vector<Search_File> &files, std::vector<Search_File> batch);

void start_search(const Search_Host &host, Search_View &view);
void stop_search(Search_View &view);
void clear_results(Search_View &view);
// The per-frame update: restarts that are due, the walk that finished, the results delivered.
// `now` is the monotonic time in nanoseconds; true when another frame is wanted.
bool search_state_update(const Search_Host &host, Search_View &view, int64_t now);
void search_destroy(Search_View &view);

// The window's host: its folder, tree, workspace and platform window.
Search_Host search_host(App_Window *window);

// The status line under the inputs; empty for none. `link` is set when " - " and "Open in editor"
// follow it.
// What a finished search could not read, as the status line and the results tab's summary end
// with it (" - 2 files could not be read, 1 unreadable folder skipped"); empty when it read all.
std::string unread_note(const Search_View &view);
// The counts as the status line and the results tab's summary give them, `between` the results and
// the files: "12 results in 3 files"; past the limit how many were kept of how many there are,
// "20000 of 85670 results in 26 of 120 files (limit reached)".
std::string hit_counts(const Search_View &view, std::string_view between);

struct Search_Status {
  std::string text;
  bool link = false;
};
Search_Status search_status(const Search_View &view, bool has_folder);

}
