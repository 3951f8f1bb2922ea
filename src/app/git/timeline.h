// The explorer's TIMELINE section: the git history of the file in the active editor, newest first,
// one commit per row. It follows the active file-backed document, loads again when the
// repository's HEAD moves, and opens the file's two versions around a commit when a row is
// clicked. Main thread only; the history itself is read by a file-history job.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace git {
struct Job;
}

namespace app {

struct App_Window;

// The section's state, beside the explorer's own flags for it (`Sidebar::timeline_open` says
// whether it is expanded, the sidebar keeps its height).
struct Timeline {
  std::string path;             // absolute path of the file shown; empty when none
  int64_t document = 0;         // number of the document last seen in the active tab (0: none)
  git::Job *loaded = nullptr;   // the finished file-history job whose rows are shown
  git::Job *running = nullptr;  // one still running
  std::string head;             // HEAD's commit when `running` or `loaded` was started
  float scroll = 0;             // of the rows, in pixels
};

inline constexpr float TIMELINE_ROW = 22;

// The window's timeline, made on first use.
Timeline &timeline_of(App_Window *w);
// A path that differs byte for byte replaces the shown one: both jobs go and the scroll returns
// to the top.
void timeline_set_path(Timeline &timeline, std::string_view path);
// Each frame before the section is drawn: follow the active document, adopt a finished job, start
// one when the open section has a file, a repository and a status and no rows for HEAD.
void timeline_update(App_Window *w);
// The line the open section shows instead of rows, null when it has rows.
const char *timeline_message(App_Window *w);
// The section's body below its header.
void draw_timeline(App_Window *w, float x, float y, float width, float height);
// Both jobs and the strings (the window closes).
void timeline_destroy(App_Window *w);

}
