// The diff tab: two versions of a file side by side, the old one in a left pane (an inner tab the
// diff owns, over a read-only document) and the new one in the right pane (the tab's own
// document), kept level by padding rows, with one shared scroll position and an overview bar of
// the changes. Four kinds: the index against the file being edited, HEAD against the index,
// another file against this one, and a file at a commit's parent against the same file at that
// commit. Everything here runs on the main thread; the texts of the last two kinds but one come
// from diff jobs, read only once their done flag is seen.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "app/git/diff_layout.h"
#include "ui/view.h"

namespace git {
struct Diff_Job;
struct File_Version;
}

namespace app {

struct App_Window;
struct Document;
struct Split_Node;
struct Tab;
struct Workspace;

enum class Diff_Kind : uint8_t { Working_Tree = 0, Index = 1, Files = 2, Revision = 3 };
// The names kept in sessions, by kind.
inline constexpr std::string_view DIFF_KIND_NAMES[] = {"Working_Tree", "Index", "Files", "Revision"};
// The side titles of the first two kinds.
inline constexpr std::string_view DIFF_TITLES[] = {"Working Tree", "Index"};

// The diff state of a tab, owned by it. The tab's `inner` is the left pane, its
// `diff_shows_inner` says the last click fell into the left pane.
struct Diff_Tab {
  Diff_Kind kind = Diff_Kind::Working_Tree;
  std::string path;                   // the file shown
  std::string other_path;             // Files: the left file; Revision: the commit
  std::string left_spec, right_spec;  // Revision: "COMMIT:PATH" of each side (left empty: nothing)
  bool left_read = false;             // Files: the left text was taken once
  bool compared = false;              // Files: compared at least once
  uint64_t compared_version = 0;      // Files: the right buffer's version last compared
  float scroll = 0;                   // pixels, shared by both panes
  bool wheel_horizontal = false;
  int64_t wheel_last = 0;  // monotonic ns of the last wheel step
  bool gesture_before = false;
  bool redecide = false;
  ui::Scrollbar_State overview;
  bool initial_scroll_done = false;
  uint64_t adopted_serial = 0;       // Working_Tree: the document's unstaged diff shown
  uint64_t adopted_version = 0;      // the buffer version that diff was computed for
  git::Diff_Job *current = nullptr;  // Index, Revision: the result shown
  git::Diff_Job *pending = nullptr;  // being computed
  int64_t status_generation = 0;     // Index: the window's, when `current` was started
  bool revision_started = false;
  bool binary = false;  // the result shown is of a binary file: no sides, no layout
  Diff_Layout layout;
};

// Turns a tab bound to its right document into a diff tab: the state with copies of the path and
// other path, and a left inner tab over a new empty read-only document named by the other path
// (Files) or the path.
void diff_attach(Workspace &ws, Tab *tab, Diff_Kind kind, std::string_view path, std::string_view other_path);
// The group's diff tab of the same kind, path and other path focused (the document handed in is
// freed when no tab shows it), else a new diff tab on the document placed in the leaf.
Tab *open_diff_in(Workspace &ws, Split_Node *leaf, Document *doc, Diff_Kind kind, std::string_view path, bool preview,
                  std::string_view other_path);
// A Working_Tree diff (on the path's open document, else the file opened now; nothing when it
// cannot be opened) or an Index diff (on a new read-only document) in the active group; the
// keyboard goes to the editors.
Tab *open_diff(App_Window *w, std::string_view path, Diff_Kind kind, bool preview);
// A Revision diff of a file at a timeline entry, as a preview tab.
Tab *open_revision_diff(App_Window *w, std::string_view path, const git::File_Version &entry);

// The frame's update before drawing: a newer diff of the kind adopted (the texts of the sides and
// the layout rebuilt), and a diff job started when one is due.
void diff_update(App_Window *w, Tab *tab);
// Whether the word spans are shown: a Working_Tree diff hides them from the first edit after its
// diff until the next diff arrives.
bool diff_spans_current(const Tab *tab);
// Updates and draws a diff tab in the rectangle; whether one of its panes took the keyboard.
bool draw_diff(App_Window *w, Tab *tab, bool focused, float x, float y, float width, float height);
// The three buttons at the right end of the breadcrumb row; the command of the one clicked (null
// when none), for the pane to run once its drawing is done.
const char *draw_diff_toolbar(App_Window *w, float x, float y, float width, float height);
// The cursor of the focused pane to the next (or previous) change's first line, wrapping around.
void diff_go_to_change(App_Window *w, bool next);
// Ends both diff jobs and clears the hunks (the window's git state closes).
void diff_reset_jobs(Diff_Tab &diff);
// Part of freeing a tab: the inner tab, the jobs and the state.
void diff_destroy(Workspace &ws, Tab *tab);
// "a.c (Working Tree)", "a.c ↔ b.c", "a.c (1a2b3c4)".
std::string diff_tab_name(const Tab *tab);

}
