// A text tab's matches of the modal engine's last search, as the view shows them: per frame only
// the shown text is searched, but a line of 65,536 bytes or more keeps what was found in it so far
// (`Vim_Line_Hits`) until the buffer, its version or the search changes, so scrolling along such a
// line searches each part of it once. The cache follows single edits by moving its lines.
#pragma once
#include "ui/view.h"

#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace search {
struct Search_Query;
}
namespace text {
struct Change;
struct Node;
}

namespace app {

// Matches of one long line relative to its start, and how many of its bytes were searched.
struct Vim_Line_Hits {
  int64_t scanned = 0;
  std::vector<std::pair<int64_t, int64_t>> hits;
};

// Lines at least this long are searched a part at a time and cached.
constexpr int64_t VIM_LONG_LINE = 65536;

struct Vim_Hits {
  // What the lines were found for.
  uint64_t buffer_id = 0;
  uint64_t version = 0;
  int64_t generation = 0;
  bool multiline = false;  // the pattern can match across line ends
  std::unordered_map<int64_t, Vim_Line_Hits> lines;
  // The lists the view borrows until the next frame rebuilds them: the caret heads and the
  // matches of the shown text. `published`: the view's match list is this one.
  std::vector<int64_t> carets;
  std::vector<ui::Byte_Range> shown;
  bool published = false;
};

// Frees the cache and leaves it zeroed.
void vim_hits_destroy(Vim_Hits &cache);
// Moves or drops the cached lines for one change of a committed batch (in the text after the
// changes before it): lines before the change stay (unless the pattern reaches across lines), lines
// after it move by the lines it added, the lines it touched are dropped.
void vim_hits_follow_one(Vim_Hits &cache, const text::Change &change);
// The whole batch that took buffer `buffer_id` to `new_version`, when the cache was current just
// before it; otherwise it is left for the next frame to empty.
void vim_hits_follow(Vim_Hits &cache, uint64_t buffer_id, uint64_t new_version, std::span<const text::Change> changes);
// The matches of the query in the shown ranges (sorted, each once) into `out`; the cache must have
// been emptied for another buffer, version or search already. A pattern that reaches across lines
// also gives the matches that begin up to 100 lines and 65,536 bytes before a range and end in it.
void vim_hits_collect(Vim_Hits &cache, const search::Search_Query *query, const text::Node *root,
                      std::span<const ui::Byte_Range> ranges, std::vector<ui::Byte_Range> &out);

}
