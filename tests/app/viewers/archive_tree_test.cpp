// The archive tree: folders made from paths, the sums kept as entries arrive, automatic expansion,
// natural order, the filter, the flat list, categories and the throttled rebuild of the rows.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

#include "app/viewers/archive_tree.h"
#include "app/viewers/archive_view.h"
#include "platform/clock.h"
#include "platform/temp.h"

namespace {

using archive::Entry;
using archive::Entry_Kind;

// The name and category play no part here: the tree has to work out everything beyond size, time
// and kind from the path.
Entry file(std::string_view path, int64_t size = 0, int64_t mtime = 0) {
  Entry e;
  e.path = path;
  e.size = size;
  e.mtime = mtime;
  e.kind = Entry_Kind::File;
  return e;
}
// A folder's size is left at the default of Entry; whatever size its node shows later comes from
// the files below it.
Entry folder(std::string_view path, int64_t mtime = 0) {
  Entry e;
  e.path = path;
  e.mtime = mtime;
  e.kind = Entry_Kind::Dir;
  return e;
}

// A view whose tree is fed by hand, as the poll feeds it, with the listing over.
struct Fed_View {
  app::Archive_View view;
  std::vector<std::string> texts;  // the entries' paths live here, as they live in a listing
  // The other constructor delegates to this one, so the tree is always initialised before add()
  // puts the first entry in it.
  Fed_View() { app::arc_tree_init(view.tree); }
  explicit Fed_View(const std::vector<Entry> &entries) : Fed_View() { add(entries); }
  void add(const std::vector<Entry> &entries) {
    for (const Entry &e : entries) app::arc_add_entry(view.tree, e);
    // Only marks the rows as outdated. They change at the next arc_rebuild, which lets a test look
    // at the view between the arrival of an entry and the rebuild.
    view.rows_dirty = true;
  }
  // The rows as "depth:name" (names, or paths in flat mode).
  std::vector<std::string> rows() {
    // With the listing over, arc_rebuild neither waits for its interval nor holds back automatic
    // expansion. The flag stays set afterwards, so a test that imitates a running listing must
    // clear it itself and call arc_rebuild directly.
    view.listing_done = true;
    // Tests change the filter, the sort key, the direction and the flat mode straight in the view,
    // which marks nothing as outdated, so the rebuild is forced here.
    view.rows_dirty = true;
    app::arc_rebuild(view);
    std::vector<std::string> out;
    for (const app::Arc_Row &r : view.rows) {
      const app::Arc_Node &n = view.tree.nodes[size_t(r.node)];
      out.push_back(std::to_string(r.depth) + ":" + std::string(view.flat ? n.path : n.name()));
    }
    return out;
  }
  const app::Arc_Node &node(std::string_view path) {
    // A missing path gives -1. The expectation records the failure, and the index is then clamped
    // to 0, so the caller reads the root node instead of indexing out of range.
    int32_t at = app::arc_find(view.tree, path);
    EXPECT_GE(at, 0) << path;
    return view.tree.nodes[size_t(std::max(at, 0))];
  }
  // Text longer than the buffer is cut off and still ends in a zero byte. The new filter shows up
  // at the next rows().
  void filter(const char *text) { std::snprintf(view.filter_buf, sizeof view.filter_buf, "%s", text); }
};

using Rows = std::vector<std::string>;

TEST(Arc_Tree, OneDeepFileMakesItsFoldersAndOpensTheTop) {
  Fed_View v({file("a/b/c.txt", 5)});
  // The root, node 0, is not counted as a folder: only a and a/b are.
  EXPECT_EQ(v.view.tree.folders, 2);
  EXPECT_EQ(v.view.tree.files, 1);
  EXPECT_EQ(v.node("a").kind, Entry_Kind::Dir);
  EXPECT_EQ(v.node("a/b").files, 1);
  EXPECT_EQ(v.node("a").size, 5);
  EXPECT_EQ(v.view.tree.nodes[0].size, 5);
  // Automatic expansion opens one level only: a is open and shows b, but b stays closed, so c.txt
  // has no row.
  EXPECT_EQ(v.rows(), (Rows{"0:a", "1:b"}));
  EXPECT_TRUE(v.view.auto_expanded);
}

TEST(Arc_Tree, TwoTopFoldersOpenNothingNorDoesALaterThird) {
  Fed_View v({file("x/1"), file("y/2")});
  EXPECT_EQ(v.rows(), (Rows{"0:x", "0:y"}));
  EXPECT_FALSE(v.view.auto_expanded);
  // The decision was already made with two folders at the top; a third arriving later must not
  // reopen the question.
  v.add({file("z/3")});
  EXPECT_EQ(v.rows(), (Rows{"0:x", "0:y", "0:z"}));
  EXPECT_TRUE(v.view.expanded.empty());
}

// While the listing runs, a first folder that is all that was read so far opens nothing: the next
// entries may sit beside it.
TEST(Arc_Tree, AFolderReadFirstOpensNothingWhileTheListingRuns) {
  Fed_View v({file("a/1")});
  // Must come before arc_rebuild, which would otherwise see a finished listing with a single top
  // folder and open it.
  v.view.listing_done = false;
  app::arc_rebuild(v.view);
  EXPECT_FALSE(v.view.auto_expanded);
  EXPECT_TRUE(v.view.expanded.empty());
  v.add({file("b/2")});
  EXPECT_EQ(v.rows(), (Rows{"0:a", "0:b"})) << "the first folder stays closed";
  EXPECT_FALSE(v.view.auto_expanded);

  Fed_View one({file("top/1")});
  one.view.listing_done = false;
  app::arc_rebuild(one.view);
  EXPECT_FALSE(one.view.auto_expanded);
  one.add({file("top/2")});
  EXPECT_EQ(one.rows(), (Rows{"0:top", "1:1", "1:2"})) << "the only folder opens once the listing is over";
  EXPECT_TRUE(one.view.auto_expanded);
}

TEST(Arc_Tree, OneTopFileOpensNothing) {
  Fed_View v({file("only.txt")});
  EXPECT_EQ(v.rows(), (Rows{"0:only.txt"}));
  EXPECT_FALSE(v.view.auto_expanded);
}

TEST(Arc_Tree, NaturalOrderWithFoldersFirst) {
  Fed_View v({file("file10"), file("File1"), folder("zdir"), file("file2"), folder("Adir")});
  EXPECT_EQ(v.rows(), (Rows{"0:Adir", "0:zdir", "0:File1", "0:file2", "0:file10"}));
  // The direction turns the order around inside each group, but folders still come before files.
  v.view.descending = true;
  EXPECT_EQ(v.rows(), (Rows{"0:zdir", "0:Adir", "0:file10", "0:file2", "0:File1"}));
}

// Each pair is compared both ways and in both directions, so equal texts such as x007 and x7 must
// answer false all four times, as a sort needs from its comparison. The underscore case fixes the
// way case is folded: its byte 0x5F lies below a (0x61) but above A (0x41), so folding to upper
// case would turn that result around.
TEST(Arc_Tree, NaturalLess) {
  // order: -1 when a comes first in ascending order, 1 when b does, 0 when they are equal.
  struct Case {
    const char *a, *b;
    int order;
    const char *what;
  } cases[] = {
      {"a", "a.txt", -1, "a prefix sorts first"},
      {"file2", "file10", -1, "numbers by value"},
      {"File1", "file2", -1, "letters without case"},
      {"x007", "x7", 0, "leading zeros do not count"},
      {"README", "readme", 0, "case alone does not count"},
      {"a9b", "a10a", -1, "the number decides before what follows"},
      {"abc", "abd", -1, "bytes"},
      {"", "a", -1, "empty first"},
      {"B", "a", 1, "B folds to b"},
      {"_", "a", -1, "underscore below letters once folded"},
      {"z", "\xc3\xa9", -1, "UTF-8 bytes by value"},
      {"v1.10", "v1.9", 1, "each run of digits alone"},
      {"99999999999999999999", "100000000000000000000", -1, "numbers longer than any integer"},
      {"a1", "a", 1, "a longer text after its prefix"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(app::arc_natural_less(c.a, c.b, false), c.order < 0) << c.what;
    EXPECT_EQ(app::arc_natural_less(c.b, c.a, false), c.order > 0) << c.what << " (swapped)";
    // Descending reverses every decision; equal texts stay equal.
    EXPECT_EQ(app::arc_natural_less(c.a, c.b, true), c.order > 0) << c.what << " (descending)";
    EXPECT_EQ(app::arc_natural_less(c.b, c.a, true), c.order < 0) << c.what << " (descending, swapped)";
  }
}

TEST(Arc_Tree, PrefixFirst) {
  Fed_View v({file("a.txt"), file("a")});
  EXPECT_EQ(v.rows(), (Rows{"0:a", "0:a.txt"}));
}

TEST(Arc_Tree, SizeAndTimeFallBackToNames) {
  // The files a and b share size 10 and time 3, so only their names can separate them, and that
  // tie follows the direction too: b before a when descending, a before b when ascending.
  Fed_View v({file("b", 10, 3), file("big", 99, 1), file("a", 10, 3), folder("dir", 0), file("c", 1, 5)});
  v.view.sort_key = 1;
  v.view.descending = true;
  EXPECT_EQ(v.rows(), (Rows{"0:dir", "0:big", "0:b", "0:a", "0:c"}));
  v.view.descending = false;
  EXPECT_EQ(v.rows(), (Rows{"0:dir", "0:c", "0:a", "0:b", "0:big"}));
  // By time, c (5) leads, b and a (3) tie, and big (1) comes last although it is the largest.
  v.view.sort_key = 2;
  v.view.descending = true;
  EXPECT_EQ(v.rows(), (Rows{"0:dir", "0:c", "0:b", "0:a", "0:big"}));
}

TEST(Arc_Tree, Filter) {
  Fed_View v({file("docs/guide.md"), file("docs/img/Logo.PNG"), file("src/png/readme.txt"), file("src/main.cpp"),
              file("pngs/x.jpg"), file("top.png")});
  // The match may lie in a folder's part of the path: x.jpg is kept because of pngs and readme.txt
  // because of src/png, while src/main.cpp and docs/guide.md drop out.
  v.filter("png");
  // A path substring in any case: folders on the way are shown open.
  EXPECT_EQ(v.rows(), (Rows{"0:docs", "1:img", "2:Logo.PNG", "0:pngs", "1:x.jpg", "0:src", "1:png", "2:readme.txt",
                            "0:top.png"}));
  v.filter("*.png");
  // A glob on the name only: the folders named png and pngs hold nothing that matches.
  EXPECT_EQ(v.rows(), (Rows{"0:docs", "1:img", "2:Logo.PNG", "0:top.png"}));
  v.filter("docs/");
  EXPECT_EQ(v.rows(), (Rows{"0:docs", "1:img", "2:Logo.PNG", "1:guide.md"}));
  v.filter("nothing");
  EXPECT_EQ(v.rows(), Rows{});
  // Folders shown open by the filter are closed again once it is cleared, so filtering leaves no
  // trace in what the user had expanded.
  v.filter("");
  EXPECT_EQ(v.rows(), (Rows{"0:docs", "0:pngs", "0:src", "0:top.png"}));
}

// The folder's own name matches the glob, but a folder is shown only for a file below it that
// matches, and readme.txt does not.
TEST(Arc_Tree, FolderNamedLikeTheFilterStaysHidden) {
  Fed_View v({folder("png"), file("png/readme.txt"), file("other.txt")});
  v.filter("*png*");
  EXPECT_EQ(v.rows(), Rows{});
}

TEST(Arc_Tree, FlatListOfFilesByPath) {
  Fed_View v({file("b/z10"), file("a/z2"), folder("c"), file("b/z9"), file("top")});
  v.view.flat = true;
  // The folder c has no row, every depth is 0, and whole paths are compared in natural order,
  // which puts b/z9 before b/z10.
  EXPECT_EQ(v.rows(), (Rows{"0:a/z2", "0:b/z9", "0:b/z10", "0:top"}));
  v.filter("b/");
  EXPECT_EQ(v.rows(), (Rows{"0:b/z9", "0:b/z10"}));
}

TEST(Arc_Tree, DuplicateHeaderChangesSumsByTheDifference) {
  Fed_View v({file("d/x.bin", 100, 10), file("d/y.bin", 1, 10)});
  EXPECT_EQ(v.node("d").size, 101);
  // The second header replaces the first: 40 - 100 = -60 is applied to the folder, the root and
  // the category, so 101 becomes 41, and the file count stays at 2.
  v.add({file("d/x.bin", 40, 20)});
  EXPECT_EQ(v.node("d/x.bin").size, 40);
  EXPECT_EQ(v.node("d").size, 41);
  EXPECT_EQ(v.node("d").files, 2);
  EXPECT_EQ(v.node("d").mtime, 20);
  EXPECT_EQ(v.view.tree.files, 2);
  EXPECT_EQ(v.view.tree.nodes[0].size, 41);
  EXPECT_EQ(v.view.tree.category_bytes[size_t(app::Arc_Category::Other)], 41);
}

TEST(Arc_Tree, PathKeepsItsFirstMeaning) {
  // Whichever kind a path has first wins. The file p arrives after the folder p, so its 99 bytes
  // are added nowhere and the root holds only the 3 bytes of q.
  Fed_View v({folder("p", 5), file("p", 99), file("q", 3), folder("q")});
  EXPECT_EQ(v.node("p").kind, Entry_Kind::Dir);
  EXPECT_EQ(v.node("p").size, 0);
  EXPECT_EQ(v.node("q").kind, Entry_Kind::File);
  EXPECT_EQ(v.view.tree.folders, 1);
  EXPECT_EQ(v.view.tree.files, 1);
  EXPECT_EQ(v.view.tree.nodes[0].size, 3);
}

TEST(Arc_Tree, FolderEntryAfterItsFilesKeepsTheSums) {
  // The folder d already exists because of d/a. Its own entry must not count it twice, clear its
  // sums or move its time back from 100 to 50.
  Fed_View v({file("d/a", 7, 100), folder("d", 50)});
  EXPECT_EQ(v.view.tree.folders, 1);
  EXPECT_EQ(v.node("d").size, 7);
  EXPECT_EQ(v.node("d").files, 1);
  EXPECT_EQ(v.node("d").mtime, 100);
}

// Whole names count as well as extensions, as Makefile shows, and case is ignored. A leading dot
// starts no extension, so .png is Other, and so is x. with nothing after its dot.
TEST(Arc_Tree, Categories) {
  struct Case {
    const char *name;
    app::Arc_Category want;
  } cases[] = {
      {"Makefile", app::Arc_Category::Code},    {"main.cpp", app::Arc_Category::Code},
      {"script.py", app::Arc_Category::Code},   {"no-such-kind", app::Arc_Category::Other},
      {"photo.JPG", app::Arc_Category::Images}, {"icon.svg", app::Arc_Category::Images},
      {"clip.webm", app::Arc_Category::Media},  {"song.opus", app::Arc_Category::Media},
      {"font.woff2", app::Arc_Category::Fonts}, {"notes.txt", app::Arc_Category::Docs},
      {"README.md", app::Arc_Category::Docs},   {"data.bin", app::Arc_Category::Other},
      {".png", app::Arc_Category::Other},       {"x.", app::Arc_Category::Other},
      {"slides.key", app::Arc_Category::Docs},
  };
  for (const Case &c : cases) EXPECT_EQ(app::arc_category(c.name), c.want) << c.name;
  EXPECT_EQ(app::ARC_CATEGORY_NAMES[size_t(app::Arc_Category::Media)], "Audio & Video");
}

TEST(Arc_Tree, CategoryTotals) {
  // Totals run across folders: 10 bytes at the top and 5 inside b make 15 for images. The
  // categories together equal the root's 28, and the empty folder adds nothing.
  Fed_View v({file("a.png", 10), file("b/c.jpg", 5), file("Makefile", 3), file("x.ttf", 7), file("doc.pdf", 2),
              file("blob", 1), folder("empty")});
  const auto &b = v.view.tree.category_bytes;
  EXPECT_EQ(b[size_t(app::Arc_Category::Images)], 15);
  EXPECT_EQ(b[size_t(app::Arc_Category::Code)], 3);
  EXPECT_EQ(b[size_t(app::Arc_Category::Fonts)], 7);
  EXPECT_EQ(b[size_t(app::Arc_Category::Docs)], 2);
  EXPECT_EQ(b[size_t(app::Arc_Category::Other)], 1);
  EXPECT_EQ(b[size_t(app::Arc_Category::Media)], 0);
  EXPECT_EQ(v.view.tree.nodes[0].size, 28);
}

TEST(Arc_Tree, ToggleOpensAndCloses) {
  // Two top folders rule out automatic expansion, so any open folder here is the work of
  // arc_toggle.
  Fed_View v({file("x/a"), file("y/b")});
  const int32_t x = app::arc_find(v.view.tree, "x");
  app::arc_toggle(v.view, x);
  EXPECT_EQ(v.rows(), (Rows{"0:x", "1:a", "0:y"}));
  app::arc_toggle(v.view, x);
  EXPECT_EQ(v.rows(), (Rows{"0:x", "0:y"}));
}

int64_t fake_now = 0;
int64_t fake_clock() { return fake_now; }

TEST(Arc_Tree, RowsRebuiltAtMostEveryHundredMillisecondsWhileStreaming) {
  // The clock is shared by the whole process, so it is put back at the end. The checks in between
  // are EXPECT rather than ASSERT, which would return early and leave the fake clock in place for
  // later tests.
  platform::Clock_Proc saved = platform::clock;
  platform::clock = fake_clock;
  fake_now = 1'000'000'000;
  Fed_View v({file("a")});
  app::arc_rebuild(v.view);
  EXPECT_EQ(v.view.rows.size(), 1u);  // no rows yet: at once
  v.add({file("b")});
  fake_now += 50'000'000;
  app::arc_rebuild(v.view);
  EXPECT_EQ(v.view.rows.size(), 1u);
  fake_now += 49'999'999;  // 99,999,999 ns since: not yet
  app::arc_rebuild(v.view);
  EXPECT_EQ(v.view.rows.size(), 1u);
  // Exactly 100,000,000 ns since the last build: the limit itself is enough.
  fake_now += 1;
  app::arc_rebuild(v.view);
  EXPECT_EQ(v.view.rows.size(), 2u);
  EXPECT_FALSE(v.view.rows_dirty);
  v.add({file("c")});
  fake_now += 1;
  app::arc_rebuild(v.view);
  EXPECT_EQ(v.view.rows.size(), 2u);
  v.view.listing_done = true;  // the end: at once
  app::arc_rebuild(v.view);
  EXPECT_EQ(v.view.rows.size(), 3u);
  EXPECT_EQ(v.view.rows_built, fake_now);
  platform::clock = saved;
}

// Runs f on a thread with a 256 KiB stack.
template <class F> void on_small_stack(F f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t t;
  // The callable is moved to the heap because pthread_create passes a single pointer; the new
  // thread deletes it after the call.
  auto *fp = new F(std::move(f));
  ASSERT_EQ(pthread_create(
                &t, &attr,
                [](void *p) -> void * {
                  auto *g = static_cast<F *>(p);
                  (*g)();
                  delete g;
                  return nullptr;
                },
                fp),
            0);
  // Waiting here keeps the caller's variables, which f may capture by reference, alive until the
  // thread is finished, and makes its results readable afterwards.
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

// With 256 KiB for 100,000 levels there are fewer than three bytes of stack per level, so adding,
// filtering or building rows by recursion over the depth would overflow. The 99,999 folders and
// the file give 100,000 rows, once opened by the filter and once by explicit expansion.
TEST(Arc_Tree, PathOfAHundredThousandComponentsDraws) {
  std::string deep;
  for (int i = 0; i < 99999; i++) deep += "a/";
  deep += "f.txt";
  Fed_View v;
  size_t rows = 0, expanded_rows = 0;
  on_small_stack([&] {
    v.add({file(deep, 3)});
    v.filter("f.txt");
    rows = v.rows().size();
    v.filter("");
    // Starts at 1 because node 0 is the root, which has no row of its own.
    for (size_t n = 1; n < v.view.tree.nodes.size(); n++) v.view.expanded[int32_t(n)] = true;
    expanded_rows = v.rows().size();
  });
  EXPECT_EQ(v.view.tree.folders, 99999);
  EXPECT_EQ(rows, 100000u);
  EXPECT_EQ(expanded_rows, 100000u);
  EXPECT_EQ(v.view.tree.nodes[0].size, 3);
  EXPECT_EQ(v.view.tree.nodes[1].files, 1);
}

TEST(Arc_Tree, DestroyZeroesTheTree) {
  Fed_View v({file("a/b", 4), file("c.png", 2)});
  app::arc_tree_destroy(v.view.tree);
  EXPECT_TRUE(v.view.tree.nodes.empty());
  EXPECT_EQ(v.view.tree.files, 0);
  EXPECT_EQ(v.view.tree.folders, 0);
  EXPECT_EQ(v.view.tree.category_bytes[size_t(app::Arc_Category::Images)], 0);
  // Lookup must still work on a destroyed tree and report that nothing is found.
  EXPECT_EQ(app::arc_find(v.view.tree, "a"), -1);
}

}
