// The folder tree of an archive, built from its entries while they stream in: every path gets a
// node, folders named only by the paths below them included; each folder keeps the sums of the
// files below it (bytes, count, latest time), maintained as entries arrive. From the tree come the
// visible rows (tree or flat, filtered, sorted in natural order), rebuilt at most ten times a
// second while a listing runs and at once when it ends. Everything here runs on the main thread.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/archive.h"
#include "theme/theme.h"

namespace app {

struct App_Window;
struct Archive_View;

// What kind of content a file holds, by its name.
enum class Arc_Category : uint8_t { Code = 0, Images = 1, Media = 2, Fonts = 3, Docs = 4, Other = 5 };
constexpr int ARC_CATEGORIES = 6;
extern const std::array<std::string_view, ARC_CATEGORIES> ARC_CATEGORY_NAMES;
// The palette colour of each category.
extern const std::array<uint32_t theme::Palette::*, ARC_CATEGORIES> ARC_CATEGORY_COLORS;

// The category of a file name: its lower-cased extension in the image, media, font and document
// tables, else Code when the language detection knows the name, else Other.
Arc_Category arc_category(std::string_view name);

// One node of the tree; node 0 is the root (the archive itself). Texts are slices of the listing's
// text and live as long as its job. Children are kept in creation order as a chain of siblings, so
// that a file costs no list of its own.
struct Arc_Node {
  std::string_view path;  // full path inside the archive, no trailing "/"
  std::string_view link;  // a link's target text
  int64_t size = 0;       // a file's size; for a folder the sum of the files below it
  int64_t mtime = 0;      // a file's time; for a folder the latest of itself and everything below
  int32_t parent = -1;    // -1 for the root only
  int32_t first_child = -1, last_child = -1, next_sibling = -1;
  int32_t files = 0;     // for a folder: the non-folder nodes below it, at any depth
  uint32_t name_at = 0;  // where the last component starts in `path`
  archive::Entry_Kind kind = archive::Entry_Kind::Dir;
  bool encrypted = false;
  Arc_Category category = Arc_Category::Other;

  std::string_view name() const { return path.substr(name_at); }
};

// Paths to node indexes: open addressing over node indexes with their hashes, the path compared
// through the node. Every node but the root is in it.
struct Arc_Index {
  struct Slot {
    uint32_t hash;
    int32_t node;  // -1: empty
  };
  std::vector<Slot> slots;
  int64_t used = 0;
};

struct Arc_Tree {
  std::vector<Arc_Node> nodes;  // node 0 is the root
  Arc_Index index;
  int64_t files = 0;    // non-folder nodes
  int64_t folders = 0;  // folder nodes, root excluded
  std::array<int64_t, ARC_CATEGORIES> category_bytes{};
  bool any_encrypted = false;
};

struct Arc_Row {
  int32_t node = 0;
  int32_t depth = 0;  // 0 for the children of the root
};

// The sort settings a comparison reads.
struct Arc_Sort {
  const Arc_Tree *tree = nullptr;
  uint8_t key = 0;  // 0 name, 1 size, 2 modified
  bool descending = false;
  bool paths = false;  // compare full paths (flat mode) rather than names
};

// Appends the root.
void arc_tree_init(Arc_Tree &tree);
// Frees everything and zeroes the totals.
void arc_tree_destroy(Arc_Tree &tree);
// The node of a path, or -1.
int32_t arc_find(const Arc_Tree &tree, std::string_view path);
// The node of a path, made as a folder with its missing ancestors when absent.
int32_t arc_node_make(Arc_Tree &tree, std::string_view path);
// Takes one entry into the tree: a new node or an update of a duplicate header, with the sums of
// its ancestors changed by the difference. A path first listed as a folder stays one, and the other
// way round.
void arc_add_entry(Arc_Tree &tree, const archive::Entry &entry);

// Natural order of two texts: digit runs compare as numbers, ASCII letters without case, a prefix
// first; `descending` reverses every decision.
bool arc_natural_less(std::string_view a, std::string_view b, bool descending);
// Whether row a sorts before row b: folders first in both directions, then size or time, then the
// natural order of names (or paths).
bool arc_sort(const Arc_Sort &sort, Arc_Row a, Arc_Row b);

// The filter mask: one byte per node, set for every file that matches the filter and for its
// ancestors. A filter with "*" or "?" is a glob on the lower-cased name; any other is a substring
// of the path without regard to ASCII case. `mask` gets one byte per node.
void arc_filter_mask(const Arc_Tree &tree, std::string_view filter, uint8_t *mask);
// Appends the rows below a folder: its children sorted, each folder followed by its own rows when
// expanded or when a filter mask is given. Iterative: a path of any depth draws.
void arc_rows_walk(const Arc_Tree &tree, int32_t node, int32_t depth, const std::unordered_map<int32_t, bool> &expanded,
                   const uint8_t *mask, const Arc_Sort &sort, std::vector<Arc_Row> &rows);

// Entries are taken in batches of ARC_POLL_BATCH until none are left or ARC_POLL_BUDGET_NS have
// passed in the frame.
constexpr int64_t ARC_POLL_BATCH = 256;
constexpr int64_t ARC_POLL_BUDGET_NS = 3'000'000;
// Takes the listing's new entries into the tree, as many as the frame's budget allows; at the start
// of every frame that draws the view. Asks the window (when given) for another frame while the
// listing runs or entries are left to take; the listing counts as done once all are taken.
void archive_poll(App_Window *w, Archive_View &view);
// Recomputes the rows when they are dirty and due: at once when the listing is done or there are
// no rows, otherwise at most every 100 ms.
void arc_rebuild(Archive_View &view);
// Flips a folder's expansion.
void arc_toggle(Archive_View &view, int32_t node);

}
