// The explorer's state in a window: the project the window shows, the folders the user expanded,
// the visible rows built from the tree, the selection and scrolling, and what following the active
// editor remembers. The side bar's visibility, width and current view stay in the window record.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/search/search_filter.h"
#include "project/project.h"
#include "ui/scrollbar.h"

namespace app {

struct Document;

// One visible row of the explorer tree: a node and its depth (1 for the root's children).
struct Explorer_Row {
  project::Node_Id node = -1;
  int depth = 0;
};

// The name field drawn in a tree row: a rename of `target`, or a new file or folder in the folder
// `target` (0 the root). Idle: `target` -1 and everything else zero.
enum class Edit_Mode : uint8_t { Rename = 0, New_File = 1, New_Folder = 2 };
struct Inline_Edit {
  project::Node_Id target = -1;
  Edit_Mode mode = Edit_Mode::Rename;
  char name[256] = {};         // NUL-terminated, at most 255 bytes
  bool focus_pending = false;  // give the field the keyboard on its next draw, its row scrolled into view
  // A rename selects the name's stem when the field takes the keyboard (the part before the last
  // dot of a file's name, the whole name of a folder or of a name starting with its only dot), so
  // that typing replaces the stem and keeps the extension; -1 once done, or to select everything.
  int32_t stem_end = -1;
};

struct Sidebar {
  project::Project *project = nullptr;                  // the window's project, none without a folder
  bool explorer_open = true;                            // the explorer section is expanded
  bool no_folder_closed = false;                        // the no-folder section is collapsed
  bool name_active = false;                             // an inline name field had the keyboard this frame
  std::unordered_map<project::Node_Id, bool> expanded;  // folders the user expanded
  project::Node_Id selected = -1;
  std::vector<Explorer_Row> rows;
  int64_t rows_gen = -1;  // the project's index_gen the rows were built from
  bool rows_dirty = true;
  // What the rows leave out, from the settings: the globs of "files.exclude" (tested on paths
  // relative to the root by the Search view's own matcher), and with "explorer.excludeGitIgnore"
  // the nodes the ignore rules exclude, which are otherwise drawn dimmed.
  Search_Filter hidden;
  std::string hidden_text;  // the "files.exclude" text `hidden` was built from
  bool hide_ignored = false;
  float scroll = 0;  // the tree's scroll offset in points
  ui::Scrollbar_State scrollbar;
  bool scroll_to_selected = false;
  // Following the active editor: the document last revealed, and the path and index generation
  // of the last reveal that found no node yet.
  const Document *revealed_document = nullptr;
  std::string reveal_retry_path;
  int64_t reveal_retry_gen = -1;
  bool menu_requested = false;
  Inline_Edit edit;
  // A node made in a folder not listed yet: selected once the listing brings it (absolute path).
  std::string select_when_listed;
  // The item last cut to the clipboard, and the clipboard's change count then: pasting moves it
  // while the clipboard still holds it.
  std::string cut_path;
  uint64_t cut_change_count = 0;
  // Folders of open documents that the tree does not list, watched for those documents' sake.
  std::unordered_set<std::string> unlisted_watched;
  // The timeline section under the tree.
  bool timeline_open = false;
  float timeline_height = 0;
  bool timeline_drag = false;
  float timeline_grab = 0;
};

}
