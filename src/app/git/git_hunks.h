// The hunk popup and the hunk and conflict commands. A click on a change mark in a tab's gutter
// opens a popup that previews the hunk's lines and offers to stage, unstage or revert it; a click
// on a conflict's action resolves it. Six editor commands do the same for the hunk or conflict
// under the primary cursor. Main thread only, during the window's frame.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/git/doc_git.h"
#include "git/diff.h"

namespace app {

struct App_Window;
struct Tab;

// The window's popup: the tab and the hunk it shows (a copy, looked up again by value every
// frame, so edits that move it are followed), where it opens and whether it is to open.
struct Hunk_Popup {
  Tab *tab = nullptr;  // null when never opened or its tab went
  bool staged = false;
  git::Hunk hunk;
  float x = 0, y = 0;
  bool open_request = false;
};

// At most this many lines of each side are shown.
inline constexpr int64_t HUNK_PREVIEW_LINES = 30;

// After the tab's view was drawn: a clicked change mark opens the popup 8 pixels right of and
// below the pointer; a clicked conflict action resolves that conflict.
void git_tab_frame(App_Window *w, Tab *tab);
// The change under the tab's primary cursor: the first mark of the staged (or unstaged) diff
// whose lines hold the cursor's line.
struct Hunk_At {
  bool found = false;
  Hunk_Ref ref;
};
Hunk_At hunk_at_cursor(const Tab *tab, bool staged);
// Opens the popup for hunk `index` of the staged or unstaged diff at (x, y), when it exists.
void show_hunk(App_Window *w, Tab *tab, int64_t index, bool staged, float x, float y);

// The lines shown for `count` lines of `text` from line `first`: each without its line feed and
// trailing carriage returns, after `prefix`; at most HUNK_PREVIEW_LINES, `more` counting the rest.
struct Preview_Lines {
  std::vector<std::string> lines;
  int64_t more = 0;
};
Preview_Lines preview_of(std::string_view text, int64_t first, int64_t count, std::string_view prefix);
// Draws them in colour `rgb` (0xRRGGBB), then a disabled "… N more" line when lines were left out.
void preview_lines(std::string_view text, int64_t first, int64_t count, std::string_view prefix, uint32_t rgb);
// The popup, once each window frame.
void hunk_popup_frame(App_Window *w);

}
