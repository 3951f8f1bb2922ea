// libFuzzer harness for the archive reader and tree: any bytes, read from memory through the
// reader's own handle set-up and `entry_of` into the tree, then drawn as rows in tree and flat mode
// with and without a filter. Every entry is a cleaned, non-empty path, and the tree's counts add up.
// Built only by `make fuzz` (clang).
#include <cstdio>
#include <cstdlib>

#include "app/viewers/archive_tree.h"
#include "app/viewers/archive_view.h"
#include "archive/archive.h"
#include "archive/libarchive.h"
#include "platform/temp.h"

namespace {

void fail(const char *what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  libarchive::archive *a = archive::reader_new({});
  if (!a || libarchive::archive_read_open_memory(a, data, size) != ARCHIVE_OK) {
    if (a)
      libarchive::archive_read_free(a);
    return 0;
  }
  base::Arena arena;
  app::Archive_View view;
  app::arc_tree_init(view.tree);
  for (int headers = 0; headers < 4096; headers++) {
    libarchive::archive_entry *e = nullptr;
    const int status = libarchive::archive_read_next_header(a, &e);
    if (status == ARCHIVE_EOF || status <= ARCHIVE_FAILED)
      break;
    std::optional<archive::Entry> entry = archive::entry_of(e, arena);
    if (!entry)
      continue;
    if (entry->path.empty() || archive::clean_path(entry->path) != entry->path)
      fail("an entry's path is empty or not clean");
    app::arc_add_entry(view.tree, *entry);
  }
  libarchive::archive_read_free(a);
  const app::Arc_Tree &tree = view.tree;
  if (int64_t(tree.nodes.size()) != tree.files + tree.folders + 1)
    fail("every node is the root, a file or a folder");
  if (tree.nodes[0].files != tree.files)
    fail("the root counts every file");
  for (size_t n = 1; n < tree.nodes.size(); n++)
    if (tree.nodes[n].kind == archive::Entry_Kind::Dir)
      view.expanded[int32_t(n)] = true;
  for (int mode = 0; mode < 4; mode++) {
    view.flat = mode & 1;
    std::snprintf(view.filter_buf, sizeof view.filter_buf, "%s", mode & 2 ? "*a*" : "");
    view.listing_done = true;
    view.rows_dirty = true;
    app::arc_rebuild(view);
    // Paths below a path listed as a file are not drawn in the tree (its folders hold them only).
    if (mode == 0 && int64_t(view.rows.size()) > tree.files + tree.folders)
      fail("a fully open tree shows no node twice");
    if (mode == 1 && int64_t(view.rows.size()) != tree.files)
      fail("the flat list shows every file once");
    platform::free_temp();
  }
  app::arc_tree_destroy(view.tree);
  return 0;
}
