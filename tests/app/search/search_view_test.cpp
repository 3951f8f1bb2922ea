// The Search view's state: path order, the merge of results that arrive in any order, the file
// filter, the restart after typing, the status line, open documents, the walk of ignored folders,
// and the file set and counts against ripgrep on generated trees.
#include "app/search/search_view.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "app/project/project_paths.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "config/layers.h"
#include "project/live_project.h"
#include "project/random_tree.h"
#include "project/run_program.h"
#include "search/search_pool.h"
#include "support/eventually.h"
#include "support/resident.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "text/buffer.h"

namespace {

using project_test::Live_Project;
using test_support::Temp_Dir;

// No length is checked: the field must have room for the text and its closing zero.
void set_text(char *field, std::string_view text) {
  std::memcpy(field, text.data(), text.size());
  field[text.size()] = 0;
}

// The folder's paths as the window would lend them.
struct Held_Paths {
  // Built from the project as it stands, so the crawl must be over first. One build is matched by
  // one release, so the holder must not be copied, and it is declared after the project in the
  // tests so that it goes first.
  app::Project_Paths *p;
  explicit Held_Paths(const project::Project &project) : p(app::build_paths(project)) {}
  ~Held_Paths() { app::paths_release(p); }
};

// Frames of the view until its search is over.
bool finish(const app::Search_Host &host, app::Search_View &view) {
  // The update runs before the condition is read; otherwise the done flag left by an earlier
  // search would end the wait at once. With the exclude switch off a search may first wait for the
  // walk of the ignored folders, so that flag has to clear as well.
  return test_support::eventually([&] {
    app::search_state_update(host, view, 0);
    return view.done && !view.search && !view.waiting_for_walk;
  });
}

void run(const app::Search_Host &host, app::Search_View &view, std::string_view query) {
  set_text(view.inputs.query, query);
  // The update takes this flag back when it starts the search, so it is set anew for each run. It
  // also bypasses the delay after typing, which lets finish pass a clock that stands at 0.
  view.inputs.submitted = true;
  ASSERT_TRUE(finish(host, view));
}

std::map<std::string, size_t> counts(const app::Search_View &view) {
  std::map<std::string, size_t> out;
  for (const app::Search_File &f : view.files) out[f.display_path] = f.hits.size();
  return out;
}

// Folders come before files at the level where two paths part, then bytes decide. "src/a/x.c" and
// "src/b.c" part after "src/", where one goes on into a folder and the other is a file, so the
// first leads. Bytes above 0x7f must compare as unsigned, or the last row would turn round.
TEST(PathOrder, FoldersFirstBytesPrefixesCapitals) {
  struct Case {
    const char *a, *b;
    int order;
    const char *what;
  } cases[] = {
      {"a/x.c", "b.c", -1, "a folder before a file at the top"},
      {"z/x.c", "a.c", -1, "folders first whatever the names"},
      {"src/a/x.c", "src/b.c", -1, "folders first one level down"},
      {"a.c", "b.c", -1, "files by bytes"},
      {"B.c", "a.c", -1, "capitals first"},
      {"ab", "abc", -1, "a prefix first"},
      {"ab/x", "abc/x", -1, "a folder that is a prefix first"},
      {"file10", "file9", -1, "no natural number order"},
      {"src/x.c", "src/x.c", 0, "equal"},
      {"\xc3\xa9.c", "z.c", 1, "bytes above 0x7f after ASCII"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(app::path_order(c.a, c.b, true), c.order) << c.what;
    // The swapped call has to give the exact opposite. A comparison that lacks this is no valid
    // order for std::sort, which the merge test below uses with it.
    EXPECT_EQ(app::path_order(c.b, c.a, true), -c.order) << c.what << " (swapped)";
  }
  EXPECT_EQ(app::path_order("a/x.c", "b.c", false), 1) << "files first when asked";
}

TEST(MergeFiles, ShuffledDeliveriesEndInPathOrder) {
  std::vector<std::string> paths = {"README",    "src/main.c", "src/app/a.c", "src/app/B.c", "src/app/x/y.c",
                                    "lib/z.c",   "lib.c",      "Zeta/q",      "a",           "src/b.c",
                                    "src/app.c", "docs/x.md",  "docs/X.md",   "d/e/f/g",     "d/e.c"};
  std::vector<std::string> sorted = paths;
  std::sort(sorted.begin(), sorted.end(),
            [](const std::string &a, const std::string &b) { return app::path_order(a, b, true) < 0; });
  for (unsigned seed = 1; seed <= 40; seed++) {
    std::mt19937 rng(seed);
    std::vector<std::string> order = paths;
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<app::Search_File> files;
    // The inner loop moves i forward, so the outer one has no step of its own. Batches hold one to
    // four files in shuffled order, which means the merge may not count on a batch being sorted.
    for (size_t i = 0; i < order.size();) {
      size_t n = 1 + rng() % 4;
      std::vector<app::Search_File> batch;
      for (; n > 0 && i < order.size(); n--, i++) {
        app::Search_File f;
        f.display_path = f.path = order[i];
        batch.push_back(std::move(f));
      }
      app::merge_files(files, std::move(batch));
    }
    std::vector<std::string> got;
    for (const app::Search_File &f : files) got.push_back(f.display_path);
    EXPECT_EQ(got, sorted) << "seed " << seed;
  }
}

std::string defaults_exclude(bool files) {
  // The memory is declared before the settings that are resolved into it, so it is destroyed after
  // them. Both are set up on the first call only, and the caller gets a copy as a string of its
  // own.
  static std::pmr::monotonic_buffer_resource mem;
  config::load_defaults();
  static config::Settings s = config::resolve({}, {}, mem);
  return std::string(files ? s.files_exclude : s.search_exclude);
}

// Paths below "/r" are tested by the part after the root, so "/x.js" matches "/r/x.js" and not
// "/r/a/x.js". A path elsewhere is tested whole: unanchored names such as node_modules still match
// in it, anchored entries do not.
TEST(SearchFilter, IncludeExcludeAndSettings) {
  std::string fe = defaults_exclude(true), se = defaults_exclude(false);
  struct Case {
    const char *include, *exclude;
    bool use_exclude;
    const char *path;
    bool skipped;
    const char *what;
  } cases[] = {
      {"src", "", true, "/r/src/app/main.c", false, "an included folder prefix"},
      {"src", "", true, "/r/lib/src.c", true, "a file named like the folder is not included"},
      {"src, lib", "", true, "/r/lib/src.c", false, "either entry includes"},
      {"", "*.min.js", true, "/r/a/b/c.min.js", true, "excluded at any depth"},
      {"", "*.min.js", true, "/r/c.min.js", true, "excluded at the root"},
      {"", "/x.js", true, "/r/x.js", true, "an anchored entry at the root"},
      {"", "/x.js", true, "/r/a/x.js", false, "an anchored entry not below the root"},
      {"", "", true, "/r/web/node_modules/p/index.js", true, "the default search.exclude"},
      {"", "", false, "/r/web/node_modules/p/index.js", false, "settings off with the switch"},
      {"", "", true, "/r/x/.git/config", true, "the default files.exclude"},
      {"", "", true, "/elsewhere/node_modules/a.js", true, "a path outside the root tested whole"},
      {"/src", "", true, "/elsewhere/src/a.c", true, "an anchored entry does not match outside the root"},
      {"", "build", true, "/r/build/out/a.o", true, "an excluded folder excludes below it"},
  };
  for (const Case &c : cases) {
    // A fresh filter for each row keeps the globs of one row from deciding the next.
    app::Search_Filter f;
    app::Search_Filter_Inputs in;
    in.root = "/r";
    in.include_text = c.include;
    in.exclude_text = c.exclude;
    in.use_exclude = c.use_exclude;
    in.files_exclude = fe;
    in.search_exclude = se;
    app::search_filter_build(f, in);
    EXPECT_EQ(app::search_filter_skips(c.path, f), c.skipped) << c.what;
  }
}

TEST(SearchState, TypingRestartsOnceAfterTheDelayEnterAtOnce) {
  app::Search_View view;
  app::Search_Host host;
  // No project is set and the root does not exist, so a search finds nothing and the test can look
  // at the timing alone.
  host.root = "/nonexistent-root";
  const int64_t ms = 1000000;
  int64_t t = 1000 * ms;
  // The times are nanoseconds. The keys arrive at 1000, 1040 and 1080 ms, and each change puts the
  // restart off again. Counted from the last key the search is due at 1200 ms, so 1199 must start
  // nothing and 1200 must start one.
  for (const char *typed : {"a", "ab", "abc"}) {
    set_text(view.inputs.query, typed);
    view.inputs.changed = true;
    app::search_state_update(host, view, t);
    t += 40 * ms;
  }
  const int64_t last = t - 40 * ms;
  app::search_state_update(host, view, last + 119 * ms);
  EXPECT_EQ(view.starts, 0) << "not before 120 ms without a change";
  // A restart clears what the previous search found.
  view.files.push_back({"/x", "x", {}, false, false});
  view.hit_count = 3;
  app::search_state_update(host, view, last + 120 * ms);
  EXPECT_EQ(view.starts, 1);
  EXPECT_TRUE(view.files.empty());
  EXPECT_EQ(view.hit_count, 0);
  app::search_state_update(host, view, last + 500 * ms);
  EXPECT_EQ(view.starts, 1) << "one search for the three keys";

  view.inputs.changed = true;
  view.inputs.submitted = true;  // Enter in the same frame as the last key
  app::search_state_update(host, view, last + 501 * ms);
  EXPECT_EQ(view.starts, 2);
  // The change alone would have started another search 120 ms after it, at 621 ms. Looking at 900
  // ms shows that the submit used up that pending restart too.
  app::search_state_update(host, view, last + 900 * ms);
  EXPECT_EQ(view.starts, 2) << "Enter took the pending restart";
  app::search_destroy(view);
}

TEST(SearchState, StatusLine) {
  app::Search_View view;
  app::Search_Host host;
  host.root = "/nonexistent-root";
  EXPECT_EQ(app::search_status(view, false).text, "Open a folder to search its files.");
  EXPECT_EQ(app::search_status(view, true).text, "");
  view.inputs.regex = true;
  set_text(view.inputs.query, "(ab");
  // Starting directly skips the flags and the delay. A pattern that does not compile leaves its
  // message in the status and is not counted as a start, as the check on starts shows.
  app::start_search(host, view);
  EXPECT_NE(app::search_status(view, true).text.find("missing closing parenthesis"), std::string::npos)
      << app::search_status(view, true).text;
  EXPECT_EQ(view.starts, 0);
  set_text(view.inputs.query, "ab");
  app::start_search(host, view);
  ASSERT_TRUE(finish(host, view));
  EXPECT_EQ(app::search_status(view, true).text, "No results found.");
  EXPECT_FALSE(app::search_status(view, true).link);
  // The flag is set by hand so that the running state can be checked without having to catch a
  // real search in the middle.
  view.done = false;
  EXPECT_EQ(app::search_status(view, true).text, "Searching...");
  view.done = true;
  struct Case {
    int64_t hits;
    size_t files;
    bool limit;
    int64_t unreadable, skipped;
    const char *text;
    // Rows that leave these at 0 have no totals, and the text then names only what was kept. The
    // file part says "of" only when the total differs: 1 of 1 file stays "1 file", 26 of 120 is
    // written out.
    int64_t total_found = 0, total_files = 0;  // the finished search's counts past the limit
  } cases[] = {
      {1, 1, false, 0, 0, "1 result in 1 file"},
      {2, 1, false, 0, 0, "2 results in 1 file"},
      {20000, 731, true, 0, 0, "20000 results in 731 files (limit reached)"},
      {20000, 1, true, 0, 0, "20000 of 85670 results in 1 file (limit reached)", 85670, 1},
      {20000, 26, true, 0, 0, "20000 of 85670 results in 26 of 120 files (limit reached)", 85670, 120},
      {20000, 26, true, 1, 0, "20000 of 85670 results in 26 of 120 files (limit reached) - 1 file could not be read",
       85670, 120},
      {5, 2, false, 1, 0, "5 results in 2 files - 1 file could not be read"},
      {5, 2, false, 3, 0, "5 results in 2 files - 3 files could not be read"},
      {5, 2, false, 0, 1, "5 results in 2 files - 1 unreadable folder skipped"},
      {5, 2, false, 2, 4, "5 results in 2 files - 2 files could not be read, 4 unreadable folders skipped"},
      {0, 0, false, 0, 2, "No results found. - 2 unreadable folders skipped"},
  };
  // Each row overwrites all the fields the text is made of, so no row depends on the one before.
  // The files are empty entries, as only their number is used, and the status is a link exactly
  // when there are hits.
  for (const Case &c : cases) {
    view.hit_count = c.hits;
    view.files.assign(c.files, app::Search_File{});
    view.limit_reached = c.limit;
    view.total_found = c.total_found;
    view.total_files = c.total_files;
    view.unreadable = c.unreadable;
    view.skipped_folders = c.skipped;
    app::Search_Status s = app::search_status(view, true);
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(s.link, c.hits > 0);
  }
  view.skipped_folders = 0;
  app::search_destroy(view);
}

struct Tree_Env {
  Temp_Dir tmp;
  std::string root, home, xdg;
  std::vector<std::string> env;
  Tree_Env() {
    // Links in the temporary path are resolved first, so that paths from the project and from
    // std::filesystem::canonical can be compared as text with this base. The home and settings
    // folders lie beside the root, outside what is searched.
    std::string base = std::filesystem::canonical(tmp.path).string();
    root = base + "/top", home = base + "/home", xdg = base + "/xdg";
    for (const std::string &d : {root, home, xdg}) std::filesystem::create_directories(d);
    env = project_test::reference_env(home, xdg);
  }
  std::string write(const std::string &rel, std::string_view bytes) { return tmp.write("top/" + rel, bytes); }
};

TEST(SearchState, OpenDocumentsFromTheirText) {
  Tree_Env e;
  // On disk b.txt has no "foo"; only the text put into its buffer further down does. A hit in it
  // therefore proves that the open document was searched and not the file.
  std::string a = e.write("a.txt", "foo\n"), b = e.write("sub/b.txt", "nothing\n");
  Temp_Dir outside;
  std::string c = outside.write("c.txt", "foo foo\n");
  e.write("d.txt", "foo on disk\n");
  Live_Project lp(e.root, e.home, e.xdg);
  ASSERT_TRUE(lp.crawl_done());
  config::load_defaults();
  app::Workspace ws;
  app::workspace_init(ws);
  app::Document *da = app::document_open(ws, a).document;
  app::Document *db = app::document_open(ws, b).document;
  app::Document *dc = app::document_open(ws, c).document;
  ASSERT_TRUE(da && db && dc);
  // Inserts at offset 0 and replaces nothing, which makes the text "foo nothing". The file on disk
  // stays as it was written.
  text::replace(db->buffer, 0, 0, "foo ");  // modified, not saved
  app::Search_Host host;
  host.root = e.root;
  host.project = lp.p;
  Held_Paths paths(*lp.p);
  host.paths = paths.p;
  host.workspace = &ws;
  app::Search_View view;
  run(host, view, "foo");
  std::map<std::string, size_t> expected = {{"a.txt", 1}, {"sub/b.txt", 1}, {"d.txt", 1}};
  std::map<std::string, size_t> got = counts(view);
  EXPECT_EQ(got.count("sub/b.txt"), 1u) << "the unsaved text is searched";
  EXPECT_EQ(got, expected) << "a document outside the folder is no file of the folder's search";
  EXPECT_EQ(view.files.size(), 3u);

  // Named whole in the include field, it is searched under its whole path, and Replace All may
  // write it as asked.
  const std::string include = dc->path + ", a.txt";
  std::snprintf(view.inputs.include, sizeof view.inputs.include, "%s", include.c_str());
  run(host, view, "foo");
  bool outside_listed = false;
  for (const app::Search_File &f : view.files)
    if (f.display_path == f.path && f.path == dc->path)
      outside_listed = f.hits.size() == 2 && !f.outside;
  EXPECT_TRUE(outside_listed) << "a document outside the root named by the user";
  EXPECT_EQ(view.files.size(), 2u) << "the named document and a.txt";
  view.inputs.include[0] = '\0';

  // Only open editors: files on disk are never read, so deleting them changes nothing.
  view.inputs.open_editors_only = true;
  std::filesystem::remove(a);
  std::filesystem::remove(b);
  // With a.txt and b.txt gone from disk, their hits can only come from the open buffers. d.txt is
  // not open, so it has to be missing from the results even though the project's index was built
  // while it existed.
  std::filesystem::remove(e.root + "/d.txt");
  run(host, view, "foo");
  got = counts(view);
  EXPECT_EQ(got.count("d.txt"), 0u) << "a closed file is not searched";
  EXPECT_EQ(got["a.txt"], 1u);
  EXPECT_EQ(got["sub/b.txt"], 1u);
  EXPECT_EQ(view.files.size(), 2u) << "the open document outside the folder is left out here too";
  // The view goes before the workspace whose documents it searched. The loop below walks a copy of
  // the list, so it stays valid even if freeing a document takes it out of ws.documents.
  app::search_destroy(view);
  // Documents opened without a tab are the test's to free.
  for (app::Document *d : std::vector<app::Document *>(ws.documents)) app::document_free(ws, d);
  app::workspace_destroy(ws);
}

TEST(SearchState, IgnoredFoldersWalkedWithTheSwitchOff) {
  Tree_Env e;
  // Makes the folder a git repository, so that .gitignore applies to it as it would in a real
  // project.
  ASSERT_EQ(project_test::run_program({"git", "init", "-q"}, e.root, e.env).status, 0);
  e.write(".gitignore", "build/\n*.log\n");
  e.write("kept.c", "needle\n");
  e.write("x.log", "needle\n");
  e.write("build/out.c", "needle\n");
  e.write("build/deep/er/o.c", "needle needle\n");
  e.write("build/.git/config", "needle\n");
  Temp_Dir other;
  other.write("linked/in.c", "needle\n");
  std::string target = other.write("target.c", "needle\n");
  // The two links point outside the tree: one to a folder, which the walk must not enter, and one
  // to a file, which it must search. Were the folder link followed, build/folder-link/in.c would
  // appear in the counts.
  ASSERT_EQ(symlink((other.path / "linked").c_str(), (e.root + "/build/folder-link").c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), (e.root + "/build/file-link.c").c_str()), 0);
  Live_Project lp(e.root, e.home, e.xdg);
  ASSERT_TRUE(lp.crawl_done());
  // An ignored folder is listed once by its own path, without what lies below it, and an ignored
  // file stands for itself. These are the places the walk starts from when the exclude switch is
  // off.
  EXPECT_EQ(app::ignored_roots(*lp.p), (std::vector<std::string>{e.root + "/build", e.root + "/x.log"}));

  app::Search_Host host;
  host.root = e.root;
  host.project = lp.p;
  Held_Paths paths(*lp.p);
  host.paths = paths.p;
  app::Search_View view;
  run(host, view, "needle");
  EXPECT_EQ(counts(view), (std::map<std::string, size_t>{{"kept.c", 1}})) << "the switch on: the index only";

  view.inputs.use_exclude = false;
  run(host, view, "needle");
  EXPECT_EQ(counts(view),
            (std::map<std::string, size_t>{
                {"build/deep/er/o.c", 2}, {"build/file-link.c", 1}, {"build/out.c", 1}, {"kept.c", 1}, {"x.log", 1}}))
      << "a link to a folder is not followed, a link to a file is searched, hidden names are left out";

  // The walk is kept between searches: a new file shows only after Refresh lists the folders again.
  e.write("build/new.c", "needle\n");
  run(host, view, "needle");
  EXPECT_EQ(counts(view).count("build/new.c"), 0u);
  app::ignored_walk_destroy(view.ignored_walk);  // what Refresh does
  // The pointer has to be cleared along with the walk: the next search then finds none and starts
  // a new one, where a stale pointer would lead into freed memory.
  view.ignored_walk = nullptr;
  run(host, view, "needle");
  EXPECT_EQ(counts(view).count("build/new.c"), 1u);
  app::search_destroy(view);
}

// Folders the user may not read are counted as skipped, in the index's tree and, with the switch
// off, in the walk of the ignored folders; a folder the exclude globs leave out is not counted.
// Run as an ordinary user: root reads every folder.
TEST(SearchState, UnreadableFoldersAreCountedAsSkipped) {
  Tree_Env e;
  e.write(".gitignore", "build/\n");
  e.write("kept.c", "needle\n");
  e.write("locked/a.c", "needle\n");
  e.write("sub/noread/b.c", "needle\n");
  e.write("build/out.c", "needle\n");
  e.write("build/locked2/c.c", "needle\n");
  // With no permission bits the folder can be neither listed nor entered. Mode 0300 below still
  // lets its owner enter and write but not list, so both kinds of failure are covered.
  for (const char *f : {"/locked", "/build/locked2"}) ASSERT_EQ(chmod((e.root + f).c_str(), 0), 0);
  ASSERT_EQ(chmod((e.root + "/sub/noread").c_str(), 0300), 0);
  // The body reports problems by the text it returns instead of by test assertions, and an empty
  // text means success. The mismatches are collected, so one wrong status does not hide the next.
  std::string failure = test_support::run_unprivileged([&]() -> std::string {
    Live_Project lp(e.root, e.home, e.xdg);
    if (!lp.p || !lp.crawl_done())
      return "no crawl";
    app::Search_Host host;
    host.root = e.root;
    host.project = lp.p;
    Held_Paths paths(*lp.p);
    host.paths = paths.p;
    app::Search_View view;
    std::string out;
    auto expect = [&](const char *what, const std::string &want) {
      set_text(view.inputs.query, "needle");
      view.inputs.submitted = true;
      if (!finish(host, view))
        out += std::string(what) + ": never finished; ";
      else if (std::string got = app::search_status(view, true).text; got != want)
        out += std::string(what) + ": \"" + got + "\"; ";
    };
    // Only locked and sub/noread count here. build/locked2 lies below an ignored folder that is
    // not walked while the switch is on; it joins in the last step and makes the number 3.
    expect("the index", "1 result in 1 file - 2 unreadable folders skipped");
    set_text(view.inputs.exclude, "noread");
    expect("one excluded", "1 result in 1 file - 1 unreadable folder skipped");
    set_text(view.inputs.exclude, "");
    view.inputs.use_exclude = false;
    expect("the ignored folders too", "2 results in 2 files - 3 unreadable folders skipped");
    app::search_destroy(view);
    return out;
  });
  // The folders get their permissions back before the check, so that the temporary tree can be
  // listed and removed whatever the outcome.
  for (const char *f : {"/locked", "/build/locked2", "/sub/noread"}) chmod((e.root + f).c_str(), 0755);
  EXPECT_EQ(failure, "");
}

TEST(IgnoredWalk, StoppedWalkEndsAtTheNextFolder) {
  Temp_Dir tmp;
  // The path ends up 61 folders deep with one file at the bottom, and one more file lies in the
  // top folder. A complete walk finds exactly those two.
  std::string deep = "d";
  for (int i = 0; i < 60; i++) deep += "/d";
  tmp.write(deep + "/f", "x");
  tmp.write("d/top", "x");
  app::Ignored_Walk walk;
  walk.roots = {tmp / "d"};
  // Set before the run, which happens on this thread, so the outcome does not depend on timing:
  // the walk has to look at the flag before it reads its first folder.
  walk.stop = true;
  app::ignored_walk_run(walk);
  EXPECT_TRUE(walk.files.empty()) << "nothing is read once stop is set";
  // A running walk of a deep tree is stopped and joined.
  app::Ignored_Walk *w = app::ignored_walk_start(nullptr, {tmp / "d"}, nullptr);
  ASSERT_TRUE(w);
  // The walk may be anywhere in the tree at this moment, or finished. Destroying it has to stop
  // and join its thread in each case, so the test passes by returning without a hang or a crash.
  app::ignored_walk_destroy(w);
  app::Ignored_Walk *full = app::ignored_walk_start(nullptr, {tmp / "d"}, nullptr);
  ASSERT_TRUE(test_support::eventually([&] { return full->done.load(); }));
  EXPECT_EQ(full->files.size(), 2u);
  app::ignored_walk_destroy(full);
}

// Ripgrep defines the file set and the counts: nested ignore files with negations and folder-only
// rules, with the exclude switch on and off.
const char *const NAMES[] = {"a", "b", "log", "tmp", "x1", "B", "build", "o.o", "node_modules", ".hid", "c.min.js"};
// The rules are aimed at names the generator makes: "*.o" hits o.o, "x?" hits x1, and "!b1" brings
// back a "b" with the number 1 after "b*" took it out. Since they are drawn at random, the order
// of a rule and its negation varies.
const char *const RULES[] = {"*.log",  "tmp/", "/a",   "b*",  "!blog", "**/x1",
                             "build/", "*.o",  "!tmp", "o.*", "x?",    "!b1"};

struct Gen : project_test::Seeded, project_test::Random_Tree {
  explicit Gen(unsigned seed) : Seeded(seed) {}
  std::string name() {
    // Half of the names get a number from 0 to 19, which gives variety without losing the plain
    // names that rules such as "tmp/" and "build/" need.
    std::string n = NAMES[pick(std::size(NAMES))];
    if (chance(50))
      n += std::to_string(pick(20));
    return n;
  }
  // Each ends in a comment holding "x", as every file of the tree does.
  std::string rules() {
    // Ignore files are listed and searched like others. The leading comment gives each its "x", so
    // that a search for "x" returns the whole file set. One to four rules follow.
    std::string t = "# x\n";
    for (size_t i = 0, n = 1 + pick(4); i < n; i++) t += std::string(RULES[pick(std::size(RULES))]) + "\n";
    return t;
  }
};

std::set<std::string> rg_files(const Tree_Env &e, bool use_exclude) {
  // Listing includes hidden files and honours ignore files without asking for a repository. With
  // the switch on, the glob repeats the default exclude lists; with it off, ignore files are
  // disregarded and only the shorter list of always excluded names stays.
  std::vector<std::string> args = {"rg", "--files", "--null", "--no-config", "--hidden", "--no-require-git"};
  if (use_exclude) {
    args.insert(args.end(),
                {"-g", "!{.git,.svn,.hg,CVS,.DS_Store,Thumbs.db,node_modules,bower_components,*.code-search}"});
  } else {
    args.insert(args.end(), {"--no-ignore", "-g", "!{.git,.svn,.hg,CVS,.DS_Store,Thumbs.db}"});
  }
  project_test::Program_Run r = project_test::run_program(args, e.root, e.env);
  return project_test::listed_paths(r.out, [](const std::string &) { return false; });
}

// The tree crawled as the window's folder, and a workspace without documents, for the view.
struct Searched_Tree {
  Live_Project lp;
  // Members are set up in the order they are declared, so this wait for the crawl ends before
  // paths is built from the project. Moving it below paths would build them from an unfinished
  // index. A constructor cannot return a test failure, so the tests assert this flag themselves.
  bool crawled;
  app::Workspace ws;
  Held_Paths paths;
  app::Search_Host host;
  explicit Searched_Tree(const Tree_Env &e) : lp(e.root, e.home, e.xdg), crawled(lp.crawl_done()), paths(*lp.p) {
    app::workspace_init(ws);
    host.root = e.root;
    host.project = lp.p;
    host.paths = paths.p;
    // The host points into this object, which must therefore not be copied or moved while a search
    // uses it.
    host.workspace = &ws;
  }
  ~Searched_Tree() {
    // Documents opened without a tab are the test's to free.
    for (app::Document *d : std::vector<app::Document *>(ws.documents)) app::document_free(ws, d);
    app::workspace_destroy(ws);
  }
};

std::map<std::string, size_t> rg_counts(const Tree_Env &e, bool use_exclude, const std::string &pattern) {
  // Matches are counted, not lines, so "foo FOO" adds 2. Case folding is limited to ASCII, and
  // files without a match are not printed, just as the view does not list them.
  std::vector<std::string> args = {
      "rg", "--count-matches", "--null", "--no-config", "--hidden", "--no-require-git", "-F", "-i", "--no-unicode"};
  if (use_exclude)
    args.insert(args.end(),
                {"-g", "!{.git,.svn,.hg,CVS,.DS_Store,Thumbs.db,node_modules,bower_components,*.code-search}"});
  else
    args.insert(args.end(), {"--no-ignore", "-g", "!{.git,.svn,.hg,CVS,.DS_Store,Thumbs.db}"});
  args.insert(args.end(), {"-e", pattern, "."});  // a path: without one ripgrep reads its standard input
  project_test::Program_Run r = project_test::run_program(args, e.root, e.env);
  std::map<std::string, size_t> out;
  size_t at = 0;
  while (at < r.out.size()) {
    // Each record is the path, a zero byte, the count and a line feed. The zero byte marks the end
    // of the path whatever characters the name has; "./a.txt", zero, "3" is stored as a.txt with
    // 3.
    size_t nul = r.out.find('\0', at), nl = r.out.find('\n', nul);
    if (nul == std::string::npos || nl == std::string::npos)
      break;
    std::string path = r.out.substr(at, nul - at);
    if (path.rfind("./", 0) == 0)
      path = path.substr(2);
    out[path] = std::stoul(r.out.substr(nul + 1, nl - nul - 1));
    at = nl + 1;
  }
  return out;
}

TEST(SearchRipgrep, FileSetAndCountsEqualRipgrep) {
  config::load_defaults();
  size_t trees_with_ignored = 0;
  for (unsigned seed = 1; seed <= 6; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Tree_Env e;
    ASSERT_EQ(project_test::run_program({"git", "init", "-q"}, e.root, e.env).status, 0);
    Gen g(seed);
    // Asks for 4 to 11 folders and 20 to 59 files, named by the generator above. The ignore files
    // are written afterwards into some of the folders it made, and into the root in each tree.
    project_test::grow_tree(g, g, e.tmp, "top", 4 + g.pick(8), 20 + g.pick(40), 5, [&] { return g.name(); });
    for (const std::string &d : g.folders)
      if (g.chance(40))
        e.write(d + (g.chance(50) ? "/.gitignore" : "/.ignore"), g.rules());
    e.write(".gitignore", g.rules());
    e.write(".ignore", g.rules());
    // Every file holds "x" (one hit at least) and a few of "Foo".
    for (const std::string &f : g.files) {
      std::string text = "x\n";
      // Lines alternate between one hit and two: with three lines the text has "Foo", "foo FOO"
      // and "Foo", which makes 4. With no lines the file has no hit for "foo" and must be missing
      // from both counts.
      for (size_t i = 0, n = g.pick(4); i < n; i++) text += i % 2 ? "foo FOO\n" : "Foo\n";
      e.write(f, text);
    }
    // Two fixed files put the default excludes to the test in each tree: this one is left out only
    // while the switch is on, .DS_Store in both positions.
    e.write("zz_vendor/node_modules/m.js", "x foo\n");
    e.write(".DS_Store", "x\n");
    Searched_Tree t(e);
    ASSERT_TRUE(t.crawled);
    const app::Search_Host &host = t.host;
    for (bool use_exclude : {true, false}) {
      SCOPED_TRACE(use_exclude ? "exclude switch on" : "exclude switch off");
      app::Search_View view;
      view.inputs.use_exclude = use_exclude;
      // As each file holds an "x", the files with results are the files that were searched, and
      // they can be compared with a plain listing. The second search then compares the number of
      // hits in each file.
      run(host, view, "x");
      std::set<std::string> searched;
      for (const app::Search_File &f : view.files) searched.insert(f.display_path);
      std::set<std::string> theirs = rg_files(e, use_exclude);
      EXPECT_EQ(searched, theirs);
      if (use_exclude)
        trees_with_ignored += theirs.size() < rg_files(e, false).size() ? 1 : 0;
      run(host, view, "foo");
      EXPECT_EQ(counts(view), rg_counts(e, use_exclude, "foo"));
      app::search_destroy(view);
    }
  }
  EXPECT_GE(trees_with_ignored, 4u) << "the generated rules ignore something";
}

// Past the match limit the status line says how many there are, as rg counts them: the same
// figure on every run, and the kept hits of a large file are its first ones.
TEST(SearchRipgrep, PastTheLimitTheStatusGivesRipgrepsTotal) {
  config::load_defaults();
  Tree_Env e;
  // Replacing six dots with six letters keeps the length, so with the line feed each line is 64
  // bytes and has one hit. 90,000 of them make 5.76 million bytes, and the small files add 12
  // times 2 hits, 90,024 in all.
  std::string line(63, '.');
  line.replace(10, 6, "needle");
  line += '\n';
  std::string big;
  for (int i = 0; i < 90000; ++i) big += line;  // 5.8 MB: two chunks
  e.write("big.txt", big);
  for (int i = 0; i < 12; ++i) e.write("small/s" + std::to_string(i) + ".txt", "needle and needle\n");
  Searched_Tree t(e);
  ASSERT_TRUE(t.crawled);
  const app::Search_Host &host = t.host;
  size_t rg_total = 0;
  const std::map<std::string, size_t> theirs = rg_counts(e, true, "needle");
  for (const auto &[path, n] : theirs) rg_total += n;
  ASSERT_EQ(theirs.size(), 13u);
  // Which files get their hits in before the limit may differ from run to run, so the search is
  // repeated: the kept number and the total have to stay the same each time.
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    app::Search_View view;
    run(host, view, "needle");
    EXPECT_EQ(view.hit_count, search::DEFAULT_MATCH_LIMIT);
    // The number of listed files is read from the view, as it depends on what was kept. The text
    // drops the "of 13" when all of them are listed.
    const std::string files = view.files.size() == 13 ? "13" : std::to_string(view.files.size()) + " of 13";
    EXPECT_EQ(app::search_status(view, true).text,
              "20000 of " + std::to_string(rg_total) + " results in " + files + " files (limit reached)");
    // Each line of big.txt has one hit, so hit k must lie on line k, counted from 0. A gap would
    // mean that hits of a later chunk were kept in place of earlier ones. Only the first mismatch
    // is reported.
    for (const app::Search_File &f : view.files)
      if (f.display_path == "big.txt")
        for (size_t k = 0; k < f.hits.size(); k++)
          if (f.hits[k].line != int64_t(k)) {
            ADD_FAILURE() << "hit " << k << " of big.txt on line " << f.hits[k].line;
            break;
          }
    app::search_destroy(view);
  }
}

// Each result is marked outside the folder exactly when its real path (as the file system resolves
// every link on the way) lies outside the real path of the folder: links to a file elsewhere, at
// the top and deeper down, a link to a file of the folder, and files below folders of it.
TEST(SearchState, OutsideMarksFollowTheRealPathThroughLinks) {
  config::load_defaults();
  Tree_Env e;
  const std::string base = std::filesystem::canonical(e.tmp.path).string();
  e.write("a.txt", "foo\n");
  e.write("in/b.txt", "foo\n");
  e.write("in/deeper/c.txt", "foo\n");
  // This file lies beside the root, so a result for it through a link has a path inside the folder
  // and a real path outside. The link h-link.txt is the opposite case: it is a link, but it leads
  // back into the folder.
  e.tmp.write("away/f.txt", "foo\n");
  std::filesystem::create_symlink(base + "/away/f.txt", e.root + "/f-link.txt");
  std::filesystem::create_symlink(base + "/away/f.txt", e.root + "/in/deeper/g-link.txt");
  std::filesystem::create_symlink(base + "/top/in/b.txt", e.root + "/h-link.txt");
  std::filesystem::create_directory_symlink(base + "/away", e.root + "/linked");
  Searched_Tree t(e);
  ASSERT_TRUE(t.crawled);
  app::Search_View view;
  run(t.host, view, "foo");
  const std::string real_root = base + "/top";
  const std::map<std::string, bool> expected = {{"a.txt", false},
                                                {"in/b.txt", false},
                                                {"in/deeper/c.txt", false},
                                                {"f-link.txt", true},
                                                {"in/deeper/g-link.txt", true}};
  std::map<std::string, bool> marks;
  for (const app::Search_File &f : view.files) {
    const std::string real = std::filesystem::canonical(f.path).string();
    // The slash after the root matters: without it a sibling folder such as "top2" would pass for
    // a part of "top".
    const bool real_outside = real != real_root && real.rfind(real_root + "/", 0) != 0;
    EXPECT_EQ(f.outside, real_outside) << f.display_path << " resolves to " << real;
    // These two may be listed or not without failing the test; if they are, the check above still
    // holds their marks to the real path. The other five must be present with the marks given.
    if (f.display_path != "h-link.txt" && !f.display_path.starts_with("linked/"))
      marks[f.display_path] = f.outside;
  }
  EXPECT_EQ(marks, expected);
  app::search_destroy(view);
}

// The memory a search's results take is given back to the system when they are cleared: the
// process's resident memory falls back to about what it was before the search.
TEST(SearchState, ClearedResultsGiveTheirMemoryBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator keeps what it frees";
#endif
  config::load_defaults();
  Tree_Env e;
  std::string text;
  // Each line has one hit, so 200 files of 100 lines give 20,000, the match limit itself, and the
  // results are as large as a search may make them.
  for (int i = 0; i < 100; ++i)
    text += "    const char *line_" + std::to_string(i) +
            " = \"a needle in a line long enough for a preview of its own\";\n";
  for (int i = 0; i < 200; ++i) e.write("files/f" + std::to_string(i) + ".c", text);
  Searched_Tree t(e);
  ASSERT_TRUE(t.crawled);
  app::Search_View view;
  // A first search and its clear: the pool's threads and the scratch memory each keeps between
  // searches are in place. (Memory kept by the allocator would serve the second search again.)
  run(t.host, view, "needle");
  ASSERT_EQ(view.hit_count, search::DEFAULT_MATCH_LIMIT);
  app::clear_results(view);
  // The baseline is taken after a first search was cleared, not at the start. Threads and scratch
  // memory that stay for good are then part of it and do not count as kept results.
  const int64_t before = test_support::resident_bytes();
  run(t.host, view, "needle");
  ASSERT_EQ(view.hit_count, search::DEFAULT_MATCH_LIMIT);
  const int64_t held = test_support::resident_bytes() - before;
  app::clear_results(view);
  const int64_t kept = test_support::resident_bytes() - before;
  // More than 2 MiB must have been taken by the results. Without this check a tiny or negative
  // growth would make the next comparison meaningless. That one allows a quarter to stay, since
  // resident memory does not return to the exact byte.
  EXPECT_GT(held, 2 << 20) << "the results take memory again once the first search's was given back";
  EXPECT_LT(kept, held / 4) << "of " << held << " bytes the results held, " << kept << " stay resident once cleared";
  app::search_destroy(view);
}

}
