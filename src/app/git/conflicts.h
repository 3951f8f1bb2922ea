// Merge conflicts of the documents whose paths the window's status marks conflicted: the blocks
// scanned from the buffer whenever its version changes, the bands that tint their lines and the
// row of actions above each, and the resolutions that replace a block by the side(s) chosen as
// one edit. Nothing is written to disk or staged here. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "git/conflict.h"

namespace text {
struct Buffer;
}

namespace app {

struct App_Window;
struct Document;
struct Tab;

// The labels of the row above a block; label i resolves with kind LENS_ACTIONS[i].
inline const std::string CONFLICT_LENS_LABELS[] = {"Accept Current Change", "Accept Incoming Change",
                                                   "Accept Both Changes"};
inline constexpr git::Resolution LENS_ACTIONS[] = {git::Resolution::Current, git::Resolution::Incoming,
                                                   git::Resolution::Both};

// Each frame for a document of the repository: while the status marks its path conflicted the
// blocks are scanned again whenever the buffer's version differs from the scanned one; otherwise
// they, their bands and their lenses go.
void update_conflicts(App_Window *w, Document *doc);
// Drops the blocks, bands and lenses.
void clear_conflicts(Document *doc);

// The zero-based lines of byte `start` and of byte `end` - 1; not ok when start < 0 or start >= end.
struct Line_Span {
  bool ok = false;
  int64_t first = 0, last = 0;
};
Line_Span conflict_lines(const Document *doc, int64_t start, int64_t end);

// The whole text of a buffer in the frame's temporary memory.
std::string_view buffer_temp_text(const text::Buffer *buffer);

// Replaces the block by its resolution in the tab's document, as one undo step with the caret at
// the block's start. Nothing happens when the blocks were scanned from another buffer version.
void resolve(App_Window *w, Tab *tab, const git::Conflict &conflict, git::Resolution kind);

}
