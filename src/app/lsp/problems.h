// The window's problems: every diagnostic of its language servers, from the marks of its open
// documents and, for files that are not open, as the server published them. The Problems tab
// lists them grouped by file; the status bar counts them. Both keep what they built with a change
// key, and build again only when the key changes. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/view.h"

namespace app {

struct App_Window;

// One row of the Problems list. `path` and `message` are borrowed from the document or the
// diagnostics map and stay valid while the list is.
struct Problem {
  std::string_view path;
  int64_t line = 0;     // zero-based
  int64_t column = 0;   // zero-based: characters in an open document, the server's units otherwise
  int64_t offset = -1;  // byte offset in the open document, -1 for a file that is not open
  ui::Severity severity = ui::Severity::Error;
  std::string_view message;
};

struct Problems_State {
  std::vector<Problem> problems;
  std::vector<int64_t> groups;  // the index of each file's first problem, in list order
  uint64_t key = 0;             // problems_key mode 2 of the list
  bool built = false;
  int64_t rebuilds = 0;                  // how often the list was built (tests read it)
  std::vector<std::string_view> closed;  // paths with diagnostics and no open document
  uint64_t closed_key = 0;               // problems_key mode 0 of `closed`
  bool closed_built = false;
  // The status bar's counts and the key (mode 1) they were counted with.
  int64_t errors = 0, warnings = 0;
  uint64_t counts_key = 0;
  bool counted = false;
};

// A change key over what the problems are built from: mode 0 the diagnostics and which files are
// open; mode 1 also each document's marks (what the status bar counts); mode 2 also the identity
// of each document's text and path (what the rows show).
uint64_t problems_key(App_Window *window, int mode);
// The paths that have published diagnostics but no open document, in the diagnostics map's order.
const std::vector<std::string_view> &closed_problem_paths(App_Window *window);
// Builds the list and its groups when problems_key mode 2 changed since they were built.
void collect_problems(App_Window *window);
// The order of the list: path bytes (a prefix first), then line, then column.
bool problem_before(const Problem &a, const Problem &b);
// A row's text: the message's first line, "  [Ln L, Col C]" one-based.
std::string problem_label(const Problem &problem);
// The status bar's error and warning counts, counted again only when problems_key mode 1 changed.
void problem_counts(App_Window *window, int64_t &errors, int64_t &warnings);

// The folder shown beside a file's name in the panel's lists: its folder relative to the window's
// root, only for a file below the root and not directly in it.
std::string_view relative_folder(std::string_view root, std::string_view path);
// A file's row in those lists, at the cursor: its icon, its name 22 pixels in, its folder in
// overlay1 beside it.
void draw_file_heading(App_Window *window, std::string_view path, float row_h);

// Draws the Problems tab's body at the cursor (a region "##problems" of the given size).
void draw_problems(App_Window *window, float width, float height);

}
