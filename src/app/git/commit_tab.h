// The commit tab: everything one commit changed, a section per changed file with a header (icon,
// name, folder, status letter, line counts) and, while open, the file's old and new text side by
// side in two inner editor views, long unchanged stretches folded into one row that a click
// opens. The data comes from a commit load (git/commit.h) started on the first frame with a
// repository: the header and file list first, then the texts file by file; the tab draws what has
// arrived. Everything here runs on the main thread; the load's fields are read only once its
// `ready` and `loaded` say so.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/git/commit_runs.h"
#include "app/git/diff_layout.h"

namespace git {
struct Commit_File;
struct Job;
}

namespace app {

struct App_Window;
struct Split_Node;
struct Tab;
struct Workspace;

inline constexpr float COMMIT_HEADER_HEIGHT = 28;

struct Commit_Section {
  bool collapsed = false;
  bool runs_ready = false;
  Tab *left = nullptr, *right = nullptr;  // inner tabs over read-only documents, made when first drawn
  Diff_Layout layout;
  std::vector<Diff_Run> runs;
  std::vector<int64_t> expanded;  // start rows of folded stretches the user opened
};

// The tab's commit state, owned by the tab. The inner editor that last took the keyboard is the
// tab's `inner` (editor commands aimed at the tab go to it).
struct Commit_Tab {
  std::string revision;
  git::Job *job = nullptr;  // the load, carrying its git::Commit; none until started
  std::vector<Commit_Section> sections;
  float scroll = 0;          // pixels from the top of the first section
  int64_t opened_at = 0;     // monotonic ns
  int64_t loaded_after = 0;  // ns from opening until a frame drew every section it reached loaded
};

// The group's commit tab of the same revision focused, else a new one over an empty read-only
// document, placed as a preview when asked.
Tab *open_commit_in(Workspace &ws, Split_Node *leaf, std::string_view revision, bool preview);
// Starts the load, draws the tab in the rectangle and handles its mouse input; whether an inner
// view took the keyboard this frame.
bool draw_commit(App_Window *w, Tab *tab, bool focused, float x, float y, float width, float height);
// Starts the load when there is none yet and the window has a repository (each frame does).
void commit_tab_start(App_Window *w, Commit_Tab &ct);
// What the tab shows instead of its sections: "No git repository.", "Loading…" or "Could not read
// REVISION: ERROR"; empty once the file list has arrived.
std::string commit_tab_status(const Commit_Tab &ct);
// Ends the load (cancel, kill, join) and frees every section's inner tabs, layout and runs; the
// tab has no sections and no inner tab after it.
void commit_tab_reset(Workspace &ws, Tab *tab);
// The same for every commit tab of the window (its git state closes).
void commit_tabs_reset(App_Window *w);
// Part of freeing a tab: the reset, then the state.
void commit_tab_destroy(Workspace &ws, Tab *tab);
// "1a2b3c4 - Subject (3 files)" once the commit is loaded, before that the revision's first 7 bytes.
std::string commit_tab_name(const Tab *tab);

// The left edge of a header's open-file button (20 pixels square, 4 below the header's top), 30
// pixels left of its counts; in the current font.
float commit_open_button_x(const git::Commit_File &file, float right);

// The height of a section: its header, and while open one row for a file not loaded yet or binary,
// else a row per folded run and the rows of every other run.
float commit_section_height(const Commit_Section &section, bool loaded, bool binary, float row_height);

}
