// The archive browser's model without a window: the format label and status items, the cursor's
// moves and ranges over the rows in their order, the commands' enabled rules, the folder name
// Extract All suggests, and rows placed exactly a row apart however far a long list is scrolled.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/shell/window.h"
#include "app/viewers/archive_commands.h"
#include "app/viewers/archive_tree.h"
#include "app/viewers/archive_view.h"

// Named: the unity build puts this file beside the other archive tests.
namespace archive_view_test {

using archive::Entry;
using archive::Entry_Kind;

Entry entry(std::string_view path, Entry_Kind kind = Entry_Kind::File, int64_t size = 0) {
  Entry e;
  e.path = path;
  e.kind = kind;
  e.size = size;
  return e;
}

struct View {
  app::Archive_View v;
  View(const std::vector<Entry> &entries) {
    app::arc_tree_init(v.tree);
    for (const Entry &e : entries) app::arc_add_entry(v.tree, e);
    v.listing_done = true;
    rebuild();
  }
  ~View() { app::arc_tree_destroy(v.tree); }
  void rebuild() {
    v.rows_dirty = true;
    app::arc_rebuild(v);
  }
  int32_t node(std::string_view path) { return app::arc_find(v.tree, path); }
  std::string name(int32_t n) { return n < 0 ? "-" : std::string(v.tree.nodes[size_t(n)].name()); }
  // The selected names in row order.
  std::string selected() {
    std::string out;
    for (const app::Arc_Row &r : v.rows)
      if (v.selection.count(r.node))
        out += (out.empty() ? "" : ",") + name(r.node);
    return out;
  }
};

TEST(Archive_View, FormatLabelAndStatusItems) {
  struct Case {
    archive::Format format;
    archive::Filter filter;
    const char *label;
  } cases[] = {
      {archive::Format::Tar, archive::Filter::Gzip, "Tar archive, gzip-compressed"},
      {archive::Format::Tar, archive::Filter::Zstd, "Tar archive, zstd-compressed"},
      {archive::Format::Zip, archive::Filter::None, "ZIP archive"},
      {archive::Format::Seven_Zip, archive::Filter::None, "7-Zip archive"},
      {archive::Format::Rar, archive::Filter::None, "RAR archive"},
      {archive::Format::Other, archive::Filter::Xz, "Archive, xz-compressed"},
      {archive::Format::Tar, archive::Filter::Bzip2, "Tar archive, bzip2-compressed"},
      {archive::Format::Tar, archive::Filter::Lzma, "Tar archive, lzma-compressed"},
  };
  for (const Case &c : cases) {
    View view({});
    view.v.format = c.format;
    view.v.compression = c.filter;
    EXPECT_EQ(app::arc_format_label(view.v), c.label);
  }
  View view({entry("a/b/c.txt", Entry_Kind::File, 10), entry("a/d.txt"), entry("e", Entry_Kind::Dir)});
  view.v.format = archive::Format::Tar;
  view.v.compression = archive::Filter::Gzip;
  view.v.disk_size = 1'500'000;
  // Two files, three folders (a, a/b, e).
  EXPECT_EQ(app::archive_status(view.v),
            (std::vector<std::string>{"Tar archive, gzip-compressed", "5 items", "1.5 MB"}));
}

TEST(Archive_View, HeaderLineAndSavedFigure) {
  struct Case {
    const char *what;
    int64_t disk;
    bool done, stopped;
    const char *error;
    const char *line;
    int64_t saved;
  } cases[] = {
      {"a quarter of the bytes on disk", 250, true, false, "", "Tar archive \u00b7 2 files in 1 folder", 75},
      {"a third, truncated", 333, true, false, "", "Tar archive \u00b7 2 files in 1 folder", 66},
      {"stored: larger on disk", 1200, true, false, "", "Tar archive \u00b7 2 files in 1 folder", -1},
      {"as large", 1000, true, false, "", "Tar archive \u00b7 2 files in 1 folder", -1},
      {"stopped", 250, true, true, "", "Tar archive \u00b7 stopped after 3 entries", -1},
      {"read in part", 250, true, false, "damaged", "Tar archive \u00b7 2 files in 1 folder", -1},
      {"still reading", 250, false, false, "", "Reading\u2026  3 entries so far \u00b7 0 B of 250 B", -1},
  };
  for (const Case &c : cases) {
    View view({entry("d", Entry_Kind::Dir), entry("d/a", Entry_Kind::File, 600), entry("b", Entry_Kind::File, 400)});
    app::Archive_View &v = view.v;
    v.format = archive::Format::Tar;
    v.taken = 3;
    v.disk_size = c.disk;
    v.listing_done = c.done;
    v.stopped = c.stopped;
    v.error = c.error;
    EXPECT_EQ(app::arc_header_line(v), c.line) << c.what;
    EXPECT_EQ(app::arc_saved_percent(v), c.saved) << c.what;
  }
  View one({entry("only", Entry_Kind::File, 5)});
  EXPECT_EQ(app::arc_header_line(one.v), "Archive \u00b7 1 file in 0 folders");
}

TEST(Archive_View, SuggestedFolderNames) {
  struct Case {
    const char *name, *folder;
  } cases[] = {
      {"data.tar.gz", "data"},      {"photos.zip", "photos"}, {"x.tgz", "x"},     {"backup.tar.zst", "backup"},
      {"Logs.TAR.BZ2", "Logs"},     {"a.b.tar.xz", "a.b"},    {"noext", "noext"}, {".hidden", ".hidden"},
      {"v1.2.7z", "v1.2"},          {".tar.gz", ".tar"},  // the suffix is the whole name: only the last dot counts
      {"x.tar.gz.zip", "x.tar.gz"},
  };
  for (const Case &c : cases) EXPECT_EQ(app::arc_suggested_folder(c.name), c.folder) << c.name;
}

TEST(Archive_View, CursorMovesAndRangesFollowTheRowOrder) {
  View view({entry("b.txt"), entry("a.txt"), entry("c.txt"), entry("d.txt")});
  app::Archive_View &v = view.v;
  // Rows: a, b, c, d. No cursor: the first row, whatever the delta.
  app::arc_move(v, 3, false);
  EXPECT_EQ(view.name(v.cursor), "a.txt");
  EXPECT_EQ(view.selected(), "a.txt");
  EXPECT_TRUE(v.reveal_cursor);
  app::arc_move(v, 20, false);
  EXPECT_EQ(view.name(v.cursor), "d.txt");
  app::arc_move(v, 1, false);  // the last row keeps the cursor
  EXPECT_EQ(view.name(v.cursor), "d.txt");
  app::arc_move(v, -1, true);
  EXPECT_EQ(view.selected(), "c.txt,d.txt");
  EXPECT_EQ(view.name(v.anchor), "d.txt");
  app::arc_move(v, -20, true);
  EXPECT_EQ(view.selected(), "a.txt,b.txt,c.txt,d.txt");
  // Sorted by size the other way round, the same two ends take other rows between them.
  app::arc_select_range(v, view.node("b.txt"), view.node("c.txt"));
  EXPECT_EQ(view.selected(), "b.txt,c.txt");
  v.descending = true;
  view.rebuild();  // d, c, b, a
  app::arc_select_range(v, view.node("d.txt"), view.node("b.txt"));
  EXPECT_EQ(view.selected(), "d.txt,c.txt,b.txt");
  // A node that is no row changes nothing.
  app::arc_select_range(v, view.node("a.txt"), 999);
  EXPECT_EQ(view.selected(), "d.txt,c.txt,b.txt");
  View empty({});
  app::arc_move(empty.v, 1, false);
  EXPECT_EQ(empty.v.cursor, -1);
}

TEST(Archive_View, ActivatingAFolderTogglesItInTheTreeOnly) {
  View view({entry("dir/a.txt"), entry("dir/b.txt"), entry("top.txt")});
  app::Archive_View &v = view.v;
  const int32_t dir = view.node("dir");
  v.expanded.clear();
  view.rebuild();
  ASSERT_EQ(v.rows.size(), 2u);
  app::arc_activate(nullptr, v, dir);
  view.rebuild();
  EXPECT_EQ(v.rows.size(), 4u);
  app::arc_activate(nullptr, v, dir);
  view.rebuild();
  EXPECT_EQ(v.rows.size(), 2u);
  v.flat = true;
  app::arc_activate(nullptr, v, dir);
  EXPECT_TRUE(v.expanded.empty());
}

TEST(Archive_View, EnabledRules) {
  View view({entry("a.txt")});
  app::Tab tab;
  tab.viewer = app::Viewer::Archive;
  tab.archive.reset(&view.v);
  // The view is the fixture's: the tab gives it back instead of freeing it.
  struct Lent {
    app::Tab &tab;
    ~Lent() { (void)tab.archive.release(); }
  } lent{tab};
  app::Archive_View &v = view.v;
  struct Case {
    const char *what;
    void (*set)(app::Archive_View &);
    bool all, selected, open, copy, filter;
  } cases[] = {
      {"listed, nothing selected", [](app::Archive_View &) {}, true, false, false, false, true},
      {"a selection with its cursor",
       [](app::Archive_View &x) {
         x.selection[1] = true;
         x.cursor = 1;
       },
       true, true, true, true, true},
      {"still listing", [](app::Archive_View &x) { x.listing_done = false; }, false, false, false, false, true},
      {"a sheet shown",
       [](app::Archive_View &x) {
         x.selection[1] = true;
         x.cursor = 1;
         x.sheet = app::Arc_Sheet::Password;
       },
       false, false, false, true, true},
  };
  for (const Case &c : cases) {
    v.selection.clear();
    v.cursor = -1;
    v.listing_done = true;
    v.sheet = app::Arc_Sheet::None;
    c.set(v);
    EXPECT_EQ(app::archive_command_enabled(&tab, "orvex.archive.extractAll"), c.all) << c.what;
    EXPECT_EQ(app::archive_command_enabled(&tab, "orvex.archive.extractSelected"), c.selected) << c.what;
    EXPECT_EQ(app::archive_command_enabled(&tab, "orvex.archive.open"), c.open) << c.what;
    EXPECT_EQ(app::archive_command_enabled(&tab, "orvex.archive.copyPath"), c.copy) << c.what;
    EXPECT_EQ(app::archive_command_enabled(&tab, "orvex.archive.filter"), c.filter) << c.what;
  }
  // An archive of folders only has nothing to extract.
  View folders({entry("empty", Entry_Kind::Dir)});
  (void)tab.archive.release();
  tab.archive.reset(&folders.v);
  EXPECT_FALSE(app::archive_command_enabled(&tab, "orvex.archive.extractAll"));
  tab.viewer = app::Viewer::Text;
  EXPECT_FALSE(app::archive_command_enabled(&tab, "orvex.archive.filter"));
  EXPECT_FALSE(app::archive_command_enabled(nullptr, "orvex.archive.filter"));
}

TEST(Archive_View, RowsStayARowApartAtTheEndOfAMillionRowList) {
  // 1,000,000 rows in a 600-pixel list: scrolled to the end, the last row's bottom lies 64 pixels
  // above the list's bottom (the room below the last row), and every row is 24 pixels below the
  // one before it. A 32-bit sum of the list's top, the row's offset and the scroll is off by up
  // to a pixel or two at this height.
  const int64_t rows = 1'000'000;
  const float visible = 600, rows_top = 137.5f;
  const double content = double(rows) * app::ARC_ROW + 64;
  const float scroll = float(content - visible);
  const int64_t first = int64_t(std::floor(double(scroll) / app::ARC_ROW));
  for (int64_t r = first; r < rows; r++) {
    const double top = app::arc_row_top(rows_top, scroll, r);
    EXPECT_DOUBLE_EQ(top - app::arc_row_top(rows_top, scroll, r - 1), app::ARC_ROW) << r;
    EXPECT_EQ(top, std::round(top * 2) / 2) << "row " << r << " off the half-pixel grid";
  }
  const double last_bottom = app::arc_row_top(rows_top, scroll, rows - 1) + app::ARC_ROW;
  EXPECT_NEAR(last_bottom, double(rows_top) + visible - 64, 2.0);
  // What the screen shows is consistent with the scroll the float holds: the last row's bottom
  // is the content's end minus the room, less the scroll.
  EXPECT_DOUBLE_EQ(last_bottom, double(rows_top) + double(rows) * app::ARC_ROW - double(scroll));
  // The naive sum in floats lands elsewhere.
  const float naive = rows_top + float(rows - 1) * app::ARC_ROW - scroll + app::ARC_ROW;
  EXPECT_NE(double(naive), last_bottom);
}

}
