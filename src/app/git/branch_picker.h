// The branch picker inside quick open, in three modes: checking out a branch (with a row that
// creates one), creating a branch, and deleting one. The repository's branches come from a
// listing job the window owns from the picker's opening until the next one.
#pragma once
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "ui/quick_open.h"

namespace app {

struct App_Window;

// Opens the picker in `kind` (Checkout, Create_Branch or Delete_Branch) when the window has a
// repository; a theme preview running is put back first. Every mode but create lists the branches
// again.
void open_branch_picker(App_Window *window, ui::Picker_Kind kind);
// The picker's frame inside quick open, under `top`.
void branch_picker_frame(App_Window *window, float top);

// What accepting a row does: the branch (its short name, and whether it is a remote one), or a
// create row (with the name typed, or none when the text could not be a branch name).
struct Branch_Target {
  std::string name;
  bool remote = false;
  bool create = false;
};

struct Branch_Rows {
  std::vector<ui::Quick_Row> rows;  // point into `texts` and `positions`
  std::vector<Branch_Target> targets;
  std::deque<std::string> texts;
  std::vector<std::vector<int64_t>> positions;
  std::string empty_text;  // "Loading branches…", git's error, or "No matching branches"
};

// The rows of a mode for the query (trimmed): the create row first (checkout and create modes),
// then the listed branches that match, in listing order (checkout and delete modes; delete lists
// neither remote branches nor the current one).
Branch_Rows branch_rows(App_Window *window, ui::Picker_Kind kind, std::string_view query);
// Accepting a row of `kind`: a branch is checked out (tracking a remote one) or deleted, a named
// create row creates the branch, a create row without a name switches to the create mode.
void branch_accept(App_Window *window, ui::Picker_Kind kind, const Branch_Target &target);

// Whether a name may be offered as a new branch: not empty, and none of blank, tab, ~ ^ : ? * [ \.
bool branch_name_offered(std::string_view name);

}
