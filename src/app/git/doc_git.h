// The git state of a document opened from a file in the window's repository: two line diffs kept
// up to date on threads (the index against the live buffer, HEAD against the index), and from
// them the change marks of its gutter and the hunks the hunk actions work on. Typing starts a new
// unstaged diff at most every 150 ms; a new status of the window recomputes both at once.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "git/conflict.h"
#include "ui/view.h"

namespace git {
struct Diff_Job;
}

namespace app {

struct App_Window;
struct Document;
struct Tab;

enum class Change_Kind : uint8_t { Added = 0, Modified = 1, Deleted = 2 };
// A gutter mark: lines first to last of the buffer (zero-based; a deletion marks the line before
// which lines went), its kind and whether the change is staged. The editor view draws these.
using Change_Mark = ui::Change_Mark;

// Which hunk a mark stands for: an index into the hunks of the staged or the unstaged diff.
struct Hunk_Ref {
  int64_t index = 0;
  bool staged = false;
};

// A document edited less than this long ago (raw monotonic ns) waits for its unstaged diff.
inline constexpr int64_t UNSTAGED_DIFF_WAIT_NS = 150'000'000;

struct Doc_Git {
  std::string path;                        // relative to the repository's work tree; empty when outside it
  bool resolved = false;                   // path has been worked out
  std::string resolved_from;               // the document's path it was worked out from
  git::Diff_Job *unstaged = nullptr;       // finished index-against-buffer diff in use
  git::Diff_Job *unstaged_next = nullptr;  // being computed
  uint64_t unstaged_serial = 0;            // numbers each adopted unstaged diff, never reused in a run (0: none)
  git::Diff_Job *staged = nullptr;         // finished HEAD-against-index diff in use
  git::Diff_Job *staged_next = nullptr;
  bool unstaged_stale = false;  // recompute without waiting
  bool staged_stale = false;
  int64_t first_change = 0;  // the first frame that saw the buffer differ from the unstaged diff; 0: none
  std::vector<Change_Mark> marks;
  std::vector<Hunk_Ref> hunk_refs;  // one per mark, in the same order
  // Merge-conflict blocks while the status marks the path conflicted, scanned from the buffer's
  // version `conflicts_version`; the bands tinting their lines and the row of actions above each.
  bool conflicts_scanned = false;
  uint64_t conflicts_version = 0;
  std::vector<git::Conflict> conflicts;
  std::vector<ui::Line_Band> bands;
  std::vector<ui::Lens_Line> lenses;
};

// Each frame for each document of the window with a repository: adopts finished diffs, starts the
// ones due (`now` in raw monotonic ns) and rebuilds the marks after an adoption.
void doc_git_update(App_Window *w, Document *doc, int64_t now);
// The marks and hunk refs from the two diffs in use.
void rebuild_changes(Document *doc);
// Waits for and frees every diff job and empties the state, so its path is worked out again.
void doc_git_reset(Doc_Git &git);
// Both diffs of every document of the window are recomputed (a new status was adopted).
void docs_git_stale(App_Window *w);

// The three hunk actions on hunk `index` of the tab's document, of its staged diff when `staged`
// else of its unstaged diff: staged or unstaged as the window's operation through a patch of that
// hunk, or reverted in the buffer to the index's lines as one edit.
void stage_hunk(App_Window *w, Tab *tab, int64_t index, bool staged);
void unstage_hunk(App_Window *w, Tab *tab, int64_t index, bool staged);
void revert_hunk(App_Window *w, Tab *tab, int64_t index, bool staged);
// Replaces bytes [start, end) of the tab's document by `text` as one undo step, the caret a bare
// cursor at `start`, the tab out of preview, with the tab as the command's target meanwhile.
void replace_as_one_step(App_Window *w, Tab *tab, int64_t start, int64_t end, std::string text);

}
