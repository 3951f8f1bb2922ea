/*
 * Builds a folder tree from the entries of an archive listing and turns it into the sorted rows
 * the tab shows. archive_poll takes batches from the listing job and passes each entry to
 * arc_add_entry, which finds or makes its node through a hash index over the paths and adds size
 * changes to every ancestor. Nodes sit in one vector and refer to each other by index, with the
 * root at 0, so arc_tree_init must run before the first entry. Changes only set rows_dirty;
 * arc_rebuild then filters, sorts and walks the tree to refill view.rows.
 */
#include "app/viewers/archive_tree.h"

#include <algorithm>
#include <cstring>

#include "app/shell/window.h"
#include "app/viewers/archive_view.h"
#include "base/ascii.h"
#include "platform/clock.h"
#include "platform/temp.h"
#include "platform/window.h"
#include "search/glob.h"
#include "search/literal.h"
#include "syntax/languages.h"

namespace app {

const std::array<std::string_view, ARC_CATEGORIES> ARC_CATEGORY_NAMES = {"Code",  "Images",    "Audio & Video",
                                                                         "Fonts", "Documents", "Other"};
// In the order of the names above, so index 1 is Images in pink. Members of the palette rather
// than values, so the color follows whichever palette is applied to them.
const std::array<uint32_t theme::Palette::*, ARC_CATEGORIES> ARC_CATEGORY_COLORS = {
    &theme::Palette::blue,  &theme::Palette::pink,  &theme::Palette::mauve,
    &theme::Palette::peach, &theme::Palette::green, &theme::Palette::overlay1};

namespace {

using archive::Entry_Kind;

// Extensions by category, lower case with their dot, in the order they are looked up.
constexpr std::string_view ARC_IMAGE_EXTENSIONS[] = {".png",  ".jpg",  ".jpeg", ".gif",  ".bmp",  ".tif",
                                                     ".tiff", ".webp", ".heic", ".heif", ".avif", ".icns",
                                                     ".ico",  ".svg",  ".psd",  ".ai"};
constexpr std::string_view ARC_MEDIA_EXTENSIONS[] = {".mp4", ".mov", ".m4v", ".mkv",  ".webm", ".avi", ".mp3",
                                                     ".m4a", ".aac", ".wav", ".flac", ".ogg",  ".opus"};
constexpr std::string_view ARC_FONT_EXTENSIONS[] = {".ttf", ".otf", ".ttc", ".woff", ".woff2"};
constexpr std::string_view ARC_DOC_EXTENSIONS[] = {".md",   ".markdown", ".txt",   ".rtf",  ".pdf", ".doc",
                                                   ".docx", ".odt",      ".pages", ".epub", ".csv", ".tsv",
                                                   ".xls",  ".xlsx",     ".ppt",   ".pptx", ".key"};

// Compares exactly, so the extension must come in lower case and with its dot.
template <size_t N> bool arc_listed(const std::string_view (&table)[N], std::string_view ext) {
  return std::find(std::begin(table), std::end(table), ext) != std::end(table);
}

// FNV-1a, whose running value at each "/" is the hash of the prefix before it: one pass gives the
// hash of every ancestor of a path.
constexpr uint32_t ARC_FNV_START = 2166136261u;
// The cast to uint8_t keeps bytes above 127 from being sign-extended into the upper bits; the
// product wraps at 32 bits by design.
constexpr uint32_t arc_fnv_step(uint32_t h, char c) { return (h ^ uint8_t(c)) * 16777619u; }
uint32_t arc_fnv(std::string_view s) {
  uint32_t h = ARC_FNV_START;
  for (char c : s) h = arc_fnv_step(h, c);
  return h;
}

// Linear probing from the hash's slot. The mask stands in for a modulo because the slot count is a
// power of two: with 1024 slots, hash 2050 starts at slot 2. The search ends at an empty slot, and
// the fill limit in arc_index_insert makes sure there is one.
int32_t arc_index_find(const Arc_Tree &tree, std::string_view path, uint32_t hash) {
  const Arc_Index &ix = tree.index;
  if (ix.slots.empty())
    return -1;
  const size_t mask = ix.slots.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Arc_Index::Slot &s = ix.slots[i];
    if (s.node < 0)
      return -1;
    // The stored hash is compared first, so paths are only read for likely hits; equal hashes
    // alone prove nothing.
    if (s.hash == hash && tree.nodes[size_t(s.node)].path == path)
      return s.node;
  }
}

// Does not look for an equal path: the caller must know that it is absent and that a slot is free.
void arc_index_place(Arc_Index &ix, uint32_t hash, int32_t node) {
  const size_t mask = ix.slots.size() - 1;
  size_t i = hash & mask;
  while (ix.slots[i].node >= 0) i = (i + 1) & mask;
  ix.slots[i] = {hash, node};
}

void arc_index_insert(Arc_Tree &tree, uint32_t hash, int32_t node) {
  Arc_Index &ix = tree.index;
  // At most seven tenths full.
  if ((ix.used + 1) * 10 > int64_t(ix.slots.size()) * 7) {
    std::vector<Arc_Index::Slot> old = std::move(ix.slots);
    ix.slots.assign(std::max<size_t>(1024, old.size() * 2), Arc_Index::Slot{0, -1});
    // The mask has changed, so every node needs a new slot; the kept hashes spare reading the
    // paths again.
    for (const Arc_Index::Slot &s : old)
      if (s.node >= 0)
        arc_index_place(ix, s.hash, s.node);
  }
  arc_index_place(ix, hash, node);
  ix.used++;
}

// Appends a folder node under `parent` for path, whose hash is given.
int32_t arc_node_append(Arc_Tree &tree, std::string_view path, uint32_t hash, int32_t parent) {
  const int32_t at = int32_t(tree.nodes.size());
  Arc_Node &n = tree.nodes.emplace_back();
  n.path = path;
  const size_t slash = path.rfind('/');
  // Where the last component begins: 2 for "a/b.txt", 0 for a path without a slash.
  n.name_at = slash == std::string_view::npos ? 0 : uint32_t(slash + 1);
  n.parent = parent;
  // Taken only after emplace_back, which may move the whole vector and would leave an earlier
  // reference dangling.
  Arc_Node &p = tree.nodes[size_t(parent)];
  // Links the node behind the last child, which keeps siblings in listing order without walking
  // the chain.
  if (p.last_child >= 0)
    tree.nodes[size_t(p.last_child)].next_sibling = at;
  else
    p.first_child = at;
  p.last_child = at;
  arc_index_insert(tree, hash, at);
  // Every new node counts as a folder at first; arc_add_entry takes the count back when the entry
  // is a file.
  tree.folders++;
  return at;
}

// Sums of claimed sizes: a hostile header may claim up to 2^63 - 1 bytes, and a few of them would
// overflow. Wrapping arithmetic keeps every sum exact whenever its true value fits, however the
// entries came, and never traps.
void arc_add_wrapping(int64_t &sum, int64_t delta) { sum = int64_t(uint64_t(sum) + uint64_t(delta)); }

bool arc_is_digit(char c) { return c >= '0' && c <= '9'; }
// Folds ASCII letters only; the bytes of UTF-8 sequences pass unchanged.
char arc_fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool arc_expanded_at(const std::unordered_map<int32_t, bool> &expanded, int32_t node) {
  auto it = expanded.find(node);
  return it != expanded.end() && it->second;
}

}

// Tries the extension tables first and language detection last, so "notes.md" is a document even
// if a language claims it. Only the last extension counts, in any case: "photo.JPG" is looked up
// as ".jpg".
Arc_Category arc_category(std::string_view name) {
  const size_t dot = name.rfind('.');
  // A leading dot, as in ".profile", starts no extension, and neither does a dot with a slash
  // after it, which belongs to a folder.
  if (dot != std::string_view::npos && dot > 0 && name.find('/', dot) == std::string_view::npos) {
    const std::string ext = base::ascii_lower(name.substr(dot));
    if (arc_listed(ARC_IMAGE_EXTENSIONS, ext))
      return Arc_Category::Images;
    if (arc_listed(ARC_MEDIA_EXTENSIONS, ext))
      return Arc_Category::Media;
    if (arc_listed(ARC_FONT_EXTENSIONS, ext))
      return Arc_Category::Fonts;
    if (arc_listed(ARC_DOC_EXTENSIONS, ext))
      return Arc_Category::Docs;
  }
  return syntax::detect_language(name, {}) ? Arc_Category::Code : Arc_Category::Other;
}

// Expects an empty tree, so that the root lands at index 0. Its parent of -1 ends the upward
// walks, and it is not entered in the index.
void arc_tree_init(Arc_Tree &tree) {
  Arc_Node &root = tree.nodes.emplace_back();
  root.kind = Entry_Kind::Dir;
  root.parent = -1;
}

void arc_tree_destroy(Arc_Tree &tree) { tree = Arc_Tree{}; }

int32_t arc_find(const Arc_Tree &tree, std::string_view path) { return arc_index_find(tree, path, arc_fnv(path)); }

// Makes the node for a path together with the folders above it that have no node yet, since an
// archive may list "a/b/c" without ever listing "a" or "a/b". An existing node is returned as it
// is.
int32_t arc_node_make(Arc_Tree &tree, std::string_view path) {
  // The hash of each proper ancestor ("a" and "a/b" of "a/b/c"), from the top down.
  struct Cut {
    size_t end;
    uint32_t hash;
  };
  std::vector<Cut> cuts;
  uint32_t h = ARC_FNV_START;
  for (size_t i = 0; i < path.size(); i++) {
    // A slash at the very start cuts off no ancestor, as the prefix before it is empty. "a/b/c"
    // gives cuts ending at 1 and 3.
    if (path[i] == '/' && i >= 1)
      cuts.push_back({i, h});
    h = arc_fnv_step(h, path[i]);
  }
  if (int32_t found = arc_index_find(tree, path, h); found >= 0)
    return found;
  // The nearest ancestor that exists; the ones below it are made from the top down.
  int32_t parent = 0;
  size_t missing = cuts.size();
  // Searches from the deepest ancestor upwards, so a file in a known folder needs a single lookup.
  // If only "a" of "a/b/c" exists, the loop stops with `missing` at 1, and the next one makes
  // "a/b" from cut 1.
  while (missing > 0) {
    const Cut &c = cuts[missing - 1];
    if (int32_t found = arc_index_find(tree, path.substr(0, c.end), c.hash); found >= 0) {
      parent = found;
      break;
    }
    missing--;
  }
  for (size_t k = missing; k < cuts.size(); k++)
    parent = arc_node_append(tree, path.substr(0, cuts[k].end), cuts[k].hash, parent);
  return arc_node_append(tree, path, h, parent);
}

// Adds one listed entry, or updates its node when the same path comes again. A repeated file
// replaces its size and kind but is counted once; folders listed after their contents keep the
// sums gathered so far.
void arc_add_entry(Arc_Tree &tree, const archive::Entry &entry) {
  const bool entry_dir = entry.kind == Entry_Kind::Dir;
  int32_t at = arc_find(tree, entry.path);
  bool fresh = false;
  if (at >= 0) {
    // A path keeps the meaning it was first listed with.
    if ((tree.nodes[size_t(at)].kind == Entry_Kind::Dir) != entry_dir)
      return;
  } else {
    at = arc_node_make(tree, entry.path);
    if (!entry_dir) {
      tree.folders--;
      fresh = true;
    }
  }
  Arc_Node &n = tree.nodes[size_t(at)];
  n.mtime = std::max(n.mtime, entry.mtime);
  n.encrypted = entry.encrypted;
  if (entry_dir) {
    // A folder entry changes only its own node: its size is the sum of the files below it, which
    // the walk at the end maintains.
    n.kind = Entry_Kind::Dir;
    return;
  }
  n.link = entry.link;
  n.kind = entry.kind;
  // The change against the size counted before: a path listed with 100 bytes and again with 300
  // adds 200 to its category and to each ancestor, so nothing is counted twice.
  const int64_t delta = int64_t(uint64_t(entry.size) - uint64_t(n.size));
  n.size = entry.size;
  // The category follows from the name, which cannot change for the same path.
  if (fresh)
    n.category = arc_category(n.name());
  tree.any_encrypted |= entry.encrypted;
  arc_add_wrapping(tree.category_bytes[size_t(n.category)], delta);
  if (fresh)
    tree.files++;
  // Walks up to and including the root, so node 0 holds the totals of the whole archive. Each
  // folder's time becomes the latest of its own and of the files below it.
  for (int32_t p = n.parent; p >= 0;) {
    Arc_Node &up = tree.nodes[size_t(p)];
    arc_add_wrapping(up.size, delta);
    up.files += fresh ? 1 : 0;
    up.mtime = std::max(up.mtime, entry.mtime);
    p = up.parent;
  }
}

// Orders names the way people read them, with runs of digits compared by value and letters without
// regard to ASCII case: "file9" comes before "file10". Equal names give false in both directions,
// as std::sort requires; that is why `descending` flips each comparison rather than the final
// result.
bool arc_natural_less(std::string_view a, std::string_view b, bool descending) {
  size_t i = 0, j = 0;
  // The loop reads a[i] before it tests `i`, so an empty name must skip it.
  if (!a.empty() && !b.empty()) {
    while (j < b.size()) {
      const char x = a[i], y = b[j];
      if (!arc_is_digit(x) || !arc_is_digit(y)) {
        const char fx = arc_fold(x), fy = arc_fold(y);
        if (fx != fy)
          return (uint8_t(fx) < uint8_t(fy)) != descending;
        i++;
        j++;
      } else {
        size_t ie = i, je = j;
        while (ie < a.size() && arc_is_digit(a[ie])) ie++;
        while (je < b.size() && arc_is_digit(b[je])) je++;
        // Leading zeros are passed over, so "007" and "7" tie. After that the longer run is the
        // larger number, and runs of equal length compare digit by digit, which no long number can
        // overflow.
        size_t is = i, js = j;
        while (is < ie && a[is] == '0') is++;
        while (js < je && b[js] == '0') js++;
        const size_t la = ie - is, lb = je - js;
        if (la != lb)
          return (la < lb) != descending;
        if (int c = std::memcmp(a.data() + is, b.data() + js, la); c != 0)
          return (c < 0) != descending;
        i = ie;
        j = je;
      }
      if (i >= a.size())
        break;
    }
  }
  // One name has run out or both have: the shorter rest comes first, so "read" goes before
  // "readme", or after it when descending.
  const size_t left_a = a.size() - i, left_b = b.size() - j;
  return descending ? left_b < left_a : left_a < left_b;
}

bool arc_sort(const Arc_Sort &sort, Arc_Row a, Arc_Row b) {
  const Arc_Node &x = sort.tree->nodes[size_t(a.node)], &y = sort.tree->nodes[size_t(b.node)];
  const bool xd = x.kind == Entry_Kind::Dir, yd = y.kind == Entry_Kind::Dir;
  // Folders stay above files in either direction.
  if (xd != yd)
    return xd;
  if (sort.key == 1 && x.size != y.size)
    return sort.descending ? x.size > y.size : x.size < y.size;
  if (sort.key == 2 && x.mtime != y.mtime)
    return sort.descending ? x.mtime > y.mtime : x.mtime < y.mtime;
  // Any other key, and every tie in size or time, is settled by name; the flat list uses the full
  // path, since equal names from different folders stand side by side there.
  return sort.paths ? arc_natural_less(x.path, y.path, sort.descending)
                    : arc_natural_less(x.name(), y.name(), sort.descending);
}

// Sets one byte per node for the files that match and for all their ancestors, so a match stays
// reachable from the root. `mask` must hold as many bytes as there are nodes. A folder never
// matches by itself. An empty filter marks nothing, so the caller passes no mask at all in that
// case.
void arc_filter_mask(const Arc_Tree &tree, std::string_view filter, uint8_t *mask) {
  std::memset(mask, 0, tree.nodes.size());
  if (filter.empty())
    return;
  const std::string lower = base::ascii_lower(filter);
  const bool glob = lower.find_first_of("*?") != std::string::npos;
  search::Glob pattern;
  search::Literal literal;
  if (glob)
    pattern = search::glob_compile(lower);
  else
    literal = search::literal_init(lower, true);
  std::string name;
  for (size_t n = 1; n < tree.nodes.size(); n++) {
    const Arc_Node &node = tree.nodes[n];
    if (node.kind == Entry_Kind::Dir)
      continue;
    bool match;
    // A pattern with * or ? must match the file's name alone, while plain text may occur anywhere
    // in the path: "src" also finds "src/main.c".
    if (glob) {
      name.assign(node.name());
      for (char &c : name) c = arc_fold(c);
      match = search::glob_matches(pattern, name);
    } else {
      match = search::literal_find(literal, search::as_bytes(node.path), 0) >= 0;
    }
    if (!match)
      continue;
    // Stops at the first marked node, whose ancestors were marked along with it, so each node is
    // marked only once however many files match.
    for (int32_t p = int32_t(n); p >= 0 && !mask[p]; p = tree.nodes[size_t(p)].parent) mask[p] = 1;
  }
}

// Emits the rows below `node`, not the node itself, in display order. It keeps its own stack
// instead of recursing, so deeply nested folders cannot exhaust the call stack.
void arc_rows_walk(const Arc_Tree &tree, int32_t node, int32_t depth, const std::unordered_map<int32_t, bool> &expanded,
                   const uint8_t *mask, const Arc_Sort &sort, std::vector<Arc_Row> &rows) {
  // One level per open folder on the way down: its sorted children in `pending`, the next to emit.
  struct Level {
    size_t begin, end, next;
  };
  std::vector<Arc_Row> pending;
  std::vector<Level> levels;
  auto open = [&](int32_t folder, int32_t d) {
    const size_t begin = pending.size();
    for (int32_t c = tree.nodes[size_t(folder)].first_child; c >= 0; c = tree.nodes[size_t(c)].next_sibling)
      if (!mask || mask[c])
        pending.push_back({c, d});
    // Sorts only the tail just added; the part before it belongs to the open levels above and is
    // partly emitted.
    if (pending.size() - begin >= 2)
      std::sort(pending.begin() + std::ptrdiff_t(begin), pending.end(),
                [&](Arc_Row x, Arc_Row y) { return arc_sort(sort, x, y); });
    levels.push_back({begin, pending.size(), begin});
  };
  open(node, depth);
  while (!levels.empty()) {
    Level &top = levels.back();
    // The children of the innermost level are the tail of `pending`, so a finished level is simply
    // cut off.
    if (top.next == top.end) {
      pending.resize(top.begin);
      levels.pop_back();
      continue;
    }
    // Copied, with `next` already advanced, because open() may grow both vectors and leave `top`
    // dangling.
    const Arc_Row row = pending[top.next++];
    rows.push_back(row);
    // With a filter every folder that has a row is open, whatever the user collapsed, so that the
    // matches show.
    if (tree.nodes[size_t(row.node)].kind == Entry_Kind::Dir && (mask || arc_expanded_at(expanded, row.node)))
      open(row.node, row.depth + 1);
  }
}

// Moves newly listed entries into the tree, once per call, and notices the end of the listing. The
// finished job stays in view.list_job until arc_list_abandon.
void archive_poll(App_Window *w, Archive_View &view) {
  Arc_List_Job *job = view.list_job;
  if (!job || view.listing_done)
    return;
  // The state first: a done worker has appended everything before its swap.
  const int64_t state = job->state.load(std::memory_order_acquire);
  // A frame takes what it can in its budget and leaves the rest for the next one: a fast reader
  // would otherwise hand a slow frame an even larger batch, and every frame would be slower than
  // the last. The clock is read once per batch.
  const int64_t started = platform::now_ns();
  bool drained = false;
  int64_t took = 0;
  for (;;) {
    const base::List<archive::Entry> fresh =
        archive::listing_take(job->listing, view.taken, *platform::temp_resource(), ARC_POLL_BATCH);
    for (const archive::Entry &e : fresh) arc_add_entry(view.tree, e);
    view.taken += fresh.size();
    took += fresh.size();
    // A batch that is not full means the listing held nothing more at that moment.
    if (int64_t(fresh.size()) < ARC_POLL_BATCH) {
      drained = true;
      break;
    }
    if (platform::now_ns() - started >= ARC_POLL_BUDGET_NS)
      break;
  }
  if (took > 0)
    view.rows_dirty = true;
  // Asked again on each call until the reader has recognized the format; the lock is needed
  // because the worker may be setting these fields.
  if (view.format == archive::Format::Other) {
    std::lock_guard<std::mutex> hold(job->listing.lock);
    view.format = job->listing.format;
    view.compression = job->listing.filter;
  }
  // Both conditions are needed: done but not drained leaves entries for the next frame, and
  // drained but not done means the worker may add more.
  if (state == 1 && drained) {
    view.listing_done = true;
    view.rows_dirty = true;
    // A listing the user stopped is incomplete by request and shows no error.
    if (!job->listing.complete && !view.stopped)
      view.error = std::string(job->listing.error);
  } else if (w && w->platform) {
    w->platform->wants_frame = true;
  }
}

// Refills view.rows when something changed. With a filter it passes a mask, without one a null
// pointer that lets every node through.
void arc_rebuild(Archive_View &view) {
  if (!view.rows_dirty)
    return;
  const int64_t now = platform::now_ns();
  // While entries still arrive, a full sort on each frame would be too dear, so rows are renewed
  // about ten times a second. The first rows appear at once, and rows_dirty stays set for a later
  // call.
  if (!view.listing_done && !view.rows.empty() && now - view.rows_built <= 99'999'999)
    return;
  Arc_Tree &tree = view.tree;
  // Only once the listing is over is a folder known to be the only entry at the top.
  if (!view.auto_expanded && view.listing_done && !tree.nodes.empty()) {
    const Arc_Node &root = tree.nodes[0];
    if (root.first_child >= 0 && root.first_child == root.last_child &&
        tree.nodes[size_t(root.first_child)].kind == Entry_Kind::Dir) {
      // Done once per load, so a user who collapses the folder does not find it open again.
      view.expanded[root.first_child] = true;
      view.auto_expanded = true;
    }
  }
  // strnlen stops at the end of the buffer even if the text fills it without a terminator.
  const std::string_view filter(view.filter_buf, strnlen(view.filter_buf, sizeof view.filter_buf));
  uint8_t *mask = nullptr;
  if (!filter.empty() && !tree.nodes.empty()) {
    mask = static_cast<uint8_t *>(platform::temp_alloc(tree.nodes.size(), 1));
    arc_filter_mask(tree, filter, mask);
  }
  const Arc_Sort sort{&tree, view.sort_key, view.descending, view.flat};
  view.rows.clear();
  if (tree.nodes.empty()) {
    // A view whose listing never started has no root.
  } else if (!view.flat) {
    arc_rows_walk(tree, 0, 0, view.expanded, mask, sort, view.rows);
  } else {
    // Starts behind the root and lists files only, all at depth 0.
    for (size_t n = 1; n < tree.nodes.size(); n++)
      if (tree.nodes[n].kind != Entry_Kind::Dir && (!mask || mask[n]))
        view.rows.push_back({int32_t(n), 0});
    if (view.rows.size() >= 2)
      std::sort(view.rows.begin(), view.rows.end(), [&](Arc_Row x, Arc_Row y) { return arc_sort(sort, x, y); });
  }
  view.rows_dirty = false;
  view.rows_built = now;
}

// Closing erases the entry instead of storing false, so the map does not grow with folders opened
// and closed again. The rows change only at the next arc_rebuild.
void arc_toggle(Archive_View &view, int32_t node) {
  auto it = view.expanded.find(node);
  if (it != view.expanded.end() && it->second)
    view.expanded.erase(it);
  else
    view.expanded[node] = true;
  view.rows_dirty = true;
}

}
