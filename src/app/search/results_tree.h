// The Search view's results below its status line: one row per file with its hit count and one
// line per hit, in the tree view under folder rows (a chain of single folders merged into one
// row), in the list view as files alone. The rows are rebuilt every frame from the view's files;
// only the visible lines are drawn. Rows fold, are dismissed, replaced and opened at the match.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/search/search_view.h"

struct ImDrawList;

namespace app {

struct Result_Row {
  int64_t file = -1;             // index into the view's files; -1 for a folder row
  int64_t depth = 0;             // folder rows above it
  std::string_view folder_path;  // folder rows: relative to the root, a prefix of the files' paths
  std::string_view label;        // folder rows: the folders this row shows, joined by "/"
  int64_t count = 0;             // folder rows: the hits below it
};

// The path equals the folder or lies below it.
bool within(std::string_view path, std::string_view folder);
// The rows of the tree view (`tree`) or of the list view; folded folders hide what is below them.
std::vector<Result_Row> build_rows(const Search_View &view, bool tree);
// Lines a row takes: a file row one plus one per hit unless folded, a folder row one.
int64_t row_lines(const Search_View &view, const Result_Row &row);

// With a negative hit index, or for a file of fewer than two hits, removes the whole file;
// otherwise only that hit.
void dismiss(Search_View &view, int64_t file, int64_t hit);
void set_folded(Search_View &view, std::string_view path, bool value);
// Folds every file and, in the tree view, every folder of every file.
void collapse_all(Search_View &view);

// The text a hit's row shows in place of its match while the replace field is open: the template
// expanded as Replace All expands it ($1, ${name}, $$ and the rest for a regular expression).
std::string preview_replacement(const search::Search_Query &query, const Search_Hit &hit,
                                std::string_view template_text);

// Draws and handles the results in the rectangle; nothing when the height is not positive.
void draw_results(App_Window *window, ImDrawList *list, Search_View &view, float x, float y, float width, float height);

}
