// The Source Control view's changes section as state: the rows of the changed files grouped under
// "Merge Changes", "Staged Changes" and "Changes" (rebuilt once per status generation), the flags
// of the message box and of the folded sections, the target of the row menu (found again by its
// path after every refresh), and the choices the drawing makes from the status: the commit
// button's label and command, which menu rows are enabled and the message box's placeholder.
// The commit message itself is the window's git state (`Git_State::message`).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "git/status.h"

struct ImDrawList;

namespace app {

struct App_Window;

// One row of the changes list: an entry of the window's current status and its group (0 Merge
// Changes, 1 Staged Changes, 2 Changes). An entry can be a row of group 1 and of group 2.
struct Scm_Row {
  const git::Entry *entry = nullptr;
  uint8_t group = 0;
};

inline constexpr std::string_view SCM_GROUP_TITLES[] = {"Merge Changes", "Staged Changes", "Changes"};
// The letter of a change code, by `git::Change`.
inline constexpr std::string_view CHANGE_LETTERS[] = {"", "M", "T", "A", "D", "R", "C", "U", "", "!"};

// A row of a menu the view draws: a label and the command it runs; an empty label is a separator.
// The rows of the three groups.
struct Scm_Rows {
  std::vector<Scm_Row> groups[3];
};

struct Scm_Menu_Row {
  std::string_view label;
  std::string_view command;
};
inline constexpr Scm_Menu_Row COMMIT_MENU[] = {
    {"Commit", "git.commit"},
    {"Commit Staged", "git.commitStaged"},
    {"Commit All", "git.commitAll"},
    {"Undo Last Commit", "git.undoCommit"},
    {"Abort Rebase", "git.rebaseAbort"},
    {"", ""},
    {"Commit (Amend)", "git.commitAmend"},
    {"Commit Staged (Amend)", "git.commitStagedAmend"},
    {"Commit All (Amend)", "git.commitAllAmend"},
    {"", ""},
    {"Commit (Signed Off)", "git.commitSigned"},
    {"Commit Staged (Signed Off)", "git.commitStagedSigned"},
    {"Commit All (Signed Off)", "git.commitAllSigned"},
};

// Glyphs of the view's buttons and labels, as code points of the interface's icon set.
inline constexpr uint32_t GLYPH_COMMIT = 0xEAB2;
inline constexpr uint32_t GLYPH_REFRESH = 0xEB37;
inline constexpr uint32_t GLYPH_MORE = 0xEA7C;
inline constexpr uint32_t GLYPH_SYNC = 0xEA77;
inline constexpr uint32_t GLYPH_ARROW_DOWN = 0xEA9A;
inline constexpr uint32_t GLYPH_ARROW_UP = 0xEAA1;
inline constexpr uint32_t GLYPH_PUBLISH = 0xEAC3;

struct Scm_View {
  bool editing = false;  // the message box has the keyboard (the key context's scmInputFocus)
  bool collapsed = false;
  bool group_collapsed[3] = {};
  bool focus_request = false;     // the message box takes the keyboard when next drawn
  bool focus_after_menu = false;  // ... after the command a menu row runs
  bool focused_at_press = false;  // the box had the keyboard when the left button went down
  // The row menu's target: its group, its entry's absolute path and the index it was last at.
  uint8_t menu_group = 0;
  std::string menu_path;
  size_t menu_index = 0;
  bool open_row_menu = false;
  bool row_menu_shown = false;  // the popup is open (it closes when its row is gone)
  // The rows, built for one status generation.
  Scm_Rows rows;
  int64_t rows_generation = -1;
  const git::Status *rows_status = nullptr;
};

// The changes section: header, message box, commit button, the running operation's label, and
// the rows or the status's error. `hovered`: the pointer is in the view or the side bar has the
// keyboard, which shows the header's buttons.
void draw_changes(App_Window *window, ImDrawList *list, bool hovered, float x, float y, float width, float height);

// Drawing pieces the view's sections share. Text in the bold interface face at x, its cap height
// centred in [y0, y0 + h], in `text`; a text shortened with "…" to fit `room` in that face.
void bold_text(ImDrawList *list, std::string_view text, float x, float y0, float h);
std::string bold_ellipsized(std::string_view text, float room);
// A 20 × 20 button with a line glyph whose tooltip shows after the normal hover delay; whether it
// was clicked.
bool glyph_hit(App_Window *w, ImDrawList *list, const char *id, uint32_t glyph, std::string_view tip, float x, float y);
// A popup with its top-right corner at (right, top) and 8 × 6 pixels of padding; every true
// return is followed by ImGui::EndPopup.
bool begin_popup_at(const char *id, float right, float top);

// The window's view state, made when first asked for.
Scm_View &scm_view(App_Window *window);
// Frees the view state and its rows; the window is closing.
void scm_view_destroy(App_Window *window);

// The rows of the window's current status in the three groups, rebuilt only when the status
// generation moved on; empty lists without a status.
const Scm_Rows &scm_rows(App_Window *window);
// Fills the three lists from a status: a conflicted entry in group 0 only; an entry with an index
// change in group 1 and, with a work-tree change other than ignored, also in group 2; an entry
// with only such a work-tree change in group 2. In the status's order.
void group_rows(const git::Status &status, Scm_Rows &rows);

// The code a row shows: the index code in group 1, the work-tree code otherwise.
git::Change row_code(const Scm_Row &row);

// What the commit button shows and runs.
struct Commit_Choice {
  std::string label;  // UTF-8, with the glyphs as their code points
  std::string_view command;
};
// "Publish Branch" on a clean tree of a branch that has a commit and no upstream (or a gone one),
// "Sync Changes" with the behind and ahead counts when it has an upstream it differs from, else
// "Commit". Entries that are only ignored count as a clean tree; a merge in progress does not.
Commit_Choice commit_choice(const git::Status *status);

// Whether a row of the view's menus can run now: "Show Git Output" always; "Undo Last Commit"
// with a commit, "Abort Rebase" during a rebase; every row only while no operation runs.
bool menu_row_enabled(App_Window *window, std::string_view command);

// The message box's placeholder: with the branch's name, or without one when HEAD is detached.
std::string message_placeholder(const git::Status *status);
// The message box's number of lines: newlines + 1, from 1 to 3.
int message_lines(std::string_view text);

// The row menu's target looked up in the current rows: first at its remembered index (updated
// when found elsewhere), else by path in its group. Nil when it is gone.
const Scm_Row *row_menu_target(App_Window *window);
// Remembers a row as the row menu's target and asks for the menu.
void row_menu_open(App_Window *window, const Scm_Row &row, size_t index);

// A click on a row (not on its buttons): group 0 opens the file, group 2 opens an untracked file;
// the staged and work-tree diffs are the diff tab's. A double click keeps the tab.
void row_open(App_Window *window, const Scm_Row &row, bool keep);

}
