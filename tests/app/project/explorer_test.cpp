// The explorer in a real window: rows built from the live tree (an expanded folder not yet listed
// shows its children later without input), the active scope of the guides, the create row's
// place, revealing paths and following the active tab, the upkeep's order, and the documents whose
// files another process writes, deletes and makes again.
#include "app/project/explorer_fixture.h"

#include "app/documents/open.h"
#include "app/project/explorer_tree.h"
#include "app/project/folder_open.h"
#include "app/project/sidebar.h"
#include "app/project/sidebar_update.h"
#include "app/shell/title_bar.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "platform/window.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "text/buffer.h"
#include "text/piece_tree.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

TEST_F(Explorer, RowsFollowTheExpandedFoldersAndAFolderNotYetListedFillsInLater) {
  open({{".gitignore", "out/\n"}, {"b.txt", ""}, {"a/x.txt", ""}, {"a/in/y.txt", ""}, {"out/gen/z.o", ""}});
  EXPECT_EQ(row_names(), (std::vector<std::string>{"a", "out", ".gitignore", "b.txt"}));
  app::toggle_dir(w->sidebar, node("a"));
  app::toggle_dir(w->sidebar, node("a/in"));
  EXPECT_EQ(row_names(), (std::vector<std::string>{"a", "  in", "    y.txt", "  x.txt", "out", ".gitignore", "b.txt"}));

  // The scope around a file two levels deep is its folder's level; an expanded folder's is its own.
  w->sidebar.selected = node("a/in/y.txt");
  app::Active_Scope s = app::active_scope(w->sidebar);
  EXPECT_EQ(s.level, 2);
  EXPECT_EQ(s.start, 2u);
  EXPECT_EQ(s.end, 3u);
  w->sidebar.selected = node("a");
  s = app::active_scope(w->sidebar);
  EXPECT_EQ(s.level, 1);
  EXPECT_EQ(s.start, 1u);
  EXPECT_EQ(s.end, 4u);
  w->sidebar.selected = node("b.txt");
  EXPECT_EQ(app::active_scope(w->sidebar).level, 0) << "a top-level file has none";
  // A new file in "a" goes after the rows of its expanded child folders, a new folder at once.
  EXPECT_EQ(app::create_row_position(w->sidebar, node("a"), false), 3);
  EXPECT_EQ(app::create_row_position(w->sidebar, node("a"), true), 1);
  EXPECT_EQ(app::create_row_position(w->sidebar, 0, false), 5) << "in the root: before its first file";

  // "out" is ignored, so the crawl left it unlisted: expanding asks for its listing, and the rows
  // come in a later frame.
  ASSERT_FALSE(project().nodes[size_t(node("out"))].listed);
  app::toggle_dir(w->sidebar, node("out"));
  ASSERT_TRUE(frames_until("out's children shown", [&] {
    for (const app::Explorer_Row &r : w->sidebar.rows)
      if (project().nodes[size_t(r.node)].name == "gen")
        return true;
    return false;
  }));
}

TEST_F(Explorer, RevealingAndFollowingTheActiveTab) {
  open({{".gitignore", "out/\n"}, {"a/b/c.txt", "c"}, {"out/o.txt", "o"}});
  app::Sidebar &s = w->sidebar;
  EXPECT_TRUE(app::reveal_path(s, "/elsewhere/file")) << "never in this tree";
  EXPECT_EQ(s.selected, -1);
  EXPECT_FALSE(app::reveal_path(s, root + "/out/o.txt")) << "may still come";
  ASSERT_TRUE(app::reveal_path(s, root + "/a/b/c.txt"));
  EXPECT_EQ(s.selected, node("a/b/c.txt"));
  EXPECT_TRUE(s.expanded[node("a")] && s.expanded[node("a/b")]);

  // A tab on a file of a folder not listed yet: retried as the index changes, until found.
  open_doc("out/o.txt");
  ASSERT_TRUE(frames_until("the failed reveal remembered", [&] { return s.reveal_retry_path == root + "/out/o.txt"; }));
  EXPECT_NE(s.selected, node("out/o.txt"));
  app::toggle_dir(s, node("out"));
  ASSERT_TRUE(
      frames_until("the file revealed", [&] { return node("out/o.txt") >= 0 && s.selected == node("out/o.txt"); }));
}

TEST_F(Explorer, TheUpkeepRunsItsStepsInOrder) {
  open({{"a.txt", ""}});
  static std::vector<int> seen;
  seen.clear();
  app::upkeep_trace = [](app::App_Window *, int step) {
    if (seen.size() < 10)
      seen.push_back(step);
  };
  ASSERT_TRUE(frames_until("one upkeep", [&] { return seen.size() == 10; }));
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(Explorer, DocumentsFollowTheirFilesWrittenDeletedAndMadeAgainByAnotherProcess) {
  open({{"clean.txt", "one"}, {"edited.txt", "mine"}, {"sub/a.txt", "a"}, {"sub/b.txt", "b"}});
  app::Document *clean = open_doc("clean.txt");
  app::Document *edited = open_doc("edited.txt");
  app::Document *a = open_doc("sub/a.txt");
  app::Document *b = open_doc("sub/b.txt");
  ASSERT_TRUE(clean && edited && a && b);
  text::replace(edited->buffer, 0, 0, "typed ");

  ASSERT_EQ(fixture::sh("printf two > '" + root + "/clean.txt'; printf theirs > '" + root + "/edited.txt'"), 0);
  ASSERT_TRUE(frames_until("the clean document reloaded", [&] { return text_of(clean) == "two"; }));
  ASSERT_TRUE(frames_until("the edited one marked", [&] { return edited->changed_on_disk; }));
  EXPECT_EQ(text_of(edited), "typed mine") << "every byte the user typed stays";

  ASSERT_EQ(fixture::sh("rm -r '" + root + "/sub'"), 0);
  ASSERT_TRUE(frames_until("both marked deleted", [&] { return a->missing && b->missing; }));
  ASSERT_EQ(fixture::sh("mkdir '" + root + "/sub' && printf again > '" + root + "/sub/a.txt'"), 0);
  ASSERT_TRUE(frames_until("the mark cleared and the text read", [&] { return !a->missing && text_of(a) == "again"; }));
  EXPECT_TRUE(b->missing);
}

// A change that comes while the file is being read or written: the read is done again, and a
// save in flight is followed by a reload instead of one that races it.
TEST_F(Explorer, AFileChangedWhileItLoadsIsReadAgainAndWhileItSavesReloadsAfterTheSave) {
  open({{"late.txt", "old"}, {"saved.txt", "mine"}});
  ASSERT_TRUE(app::open_path(w, root + "/late.txt", false, {}, false));
  app::Tab *t = app::active_tab(w);
  ASSERT_TRUE(t && t->loading && t->loading->job);
  // Read before the other program writes, and not yet taken by a frame.
  ASSERT_TRUE(test_support::eventually([&] { return t->loading->job->state.load() == 1; }));
  ASSERT_EQ(fixture::sh("printf new > '" + root + "/late.txt'"), 0);
  app::changed_on_disk(w, root + "/./late.txt", nullptr);  // the same file under another spelling
  EXPECT_TRUE(t->loading->stale);
  ASSERT_TRUE(frames_until("the newer text shown", [&] {
    app::Document *d = app::find_document(w->workspace, root + "/late.txt");
    return d && !t->loading && text_of(d) == "new";
  }));

  app::Document *d = open_doc("saved.txt");
  ASSERT_NE(d, nullptr);
  text::replace(d->buffer, 0, 4, "typed");
  app::save_write(d, d->buffer->root);
  ASSERT_TRUE(test_support::eventually([&] { return app::save_done(d); }));
  ASSERT_EQ(fixture::sh("printf theirs > '" + root + "/saved.txt'"), 0);
  app::changed_on_disk(w, root + "/saved.txt", d);
  EXPECT_TRUE(d->changed_while_saving);
  EXPECT_EQ(text_of(d), "typed") << "nothing read while the save runs";
  ASSERT_TRUE(frames_until("reloaded after the save", [&] { return !d->save_job && text_of(d) == "theirs"; }));
  EXPECT_FALSE(d->changed_while_saving);
  EXPECT_FALSE(app::document_modified(d));
}

TEST_F(Explorer, ADocumentInAFolderTheTreeDoesNotListIsWatchedToo) {
  open({{".gitignore", "out/\n"}, {"out/gen/o.txt", "old"}});
  app::Document *d = open_doc("out/gen/o.txt");
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(
      frames_until("its folder watched", [&] { return w->sidebar.unlisted_watched.count(root + "/out/gen") > 0; }));
  ASSERT_EQ(fixture::sh("printf new > '" + root + "/out/gen/o.txt'"), 0);
  ASSERT_TRUE(frames_until("the document reloaded", [&] { return text_of(d) == "new"; }));
}

// Eighty files f100.txt … f179.txt in a window at the screen's top left, their rows shown.
void open_eighty_files(Explorer &t) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 80; i++) files.push_back({"f" + std::to_string(100 + i) + ".txt", "x"});
  t.open(files);
  glfwSetWindowPos(t.w->platform->handle, 0, 0);
  ASSERT_TRUE(fixture::focus(t.w->platform));
  ASSERT_TRUE(t.frames_until("the rows", [&] { return t.w->sidebar.rows.size() == 80; }));
}

TEST_F(Explorer, AClickOpensAPreviewOnReleaseADoubleClickATabAndTheWheelScrolls) {
  ASSERT_NO_FATAL_FAILURE(open_eighty_files(*this));
  const std::string win = std::to_string(w->platform->x11_window);
  auto row_y = [&](int i) { return std::to_string(int(w->platform->titlebar_height + 35 + 22 + 22 * i + 11)); };
  auto input = [&](const std::string &args) {
    ASSERT_TRUE(fixture::xdo(args));
    uint64_t seen = w->platform->frames;
    ASSERT_TRUE(frames_until("a frame after " + args, [&] { return w->platform->frames > seen + 1; }));
  };
  input("mousemove --window " + win + " 120 " + row_y(1));
  input("click 1");
  app::Tab *t = app::active_tab(w);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(app::tab_path(t), root + "/f101.txt");
  EXPECT_TRUE(t->preview);
  EXPECT_EQ(w->focus, app::Focus::Sidebar) << "a preview keeps the focus";
  EXPECT_EQ(w->sidebar.selected, node("f101.txt"));

  input("mousemove --window " + win + " 120 " + row_y(2));
  {
    fixture::Long_Double_Click slow(w->platform);
    input("click --repeat 2 --delay 60 1");
    // The second press reaches the GUI some frames after the first.
    ASSERT_TRUE(frames_until("a tab for good on f102.txt", [&] {
      t = app::active_tab(w);
      return t && app::tab_path(t) == root + "/f102.txt" && !t->preview;
    }));
    EXPECT_EQ(w->focus, app::Focus::Editor);
  }

  input("click 5");  // one wheel step down
  EXPECT_EQ(w->sidebar.scroll, 66);
  for (int i = 0; i < 40; i++) ASSERT_TRUE(fixture::xdo("click 5"));
  input("click 5");
  float tree_h = w->sidebar.scroll;  // clamped: one empty row below the last
  EXPECT_LT(tree_h, 22 * 80 + 22);
  EXPECT_GT(tree_h, 66);
}

// A click on the TIMELINE header over a long tree whose last row shown is cut by the header: the
// header folds open, and the row hidden under it is not opened.
TEST_F(Explorer, AClickOnTheTimelineHeaderReachesTheHeaderNotTheRowUnderIt) {
  ASSERT_NO_FATAL_FAILURE(open_eighty_files(*this));
  w->sidebar.timeline_open = false;
  ImGui::SetCurrentContext(w->gui);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const app::Regions r = app::regions(w, display.x, display.y);
  // The folded timeline is its header at the bottom; the tree fills the rest below its own header.
  const float header_top = r.title + r.content - app::SECTION_HEADER;
  const float tree_h = r.content - app::SWITCHER_HEIGHT - app::SECTION_HEADER - app::SECTION_HEADER;
  // Scrolled so that a row's lower half lies under the header.
  const int cut = int(std::lround(tree_h)) % 22;
  w->sidebar.scroll = float(22 * 10 + ((11 - cut) % 22 + 22) % 22);
  const float scroll = w->sidebar.scroll;
  const std::string win = std::to_string(w->platform->x11_window);
  ASSERT_TRUE(fixture::xdo("mousemove --window " + win + " 120 " + std::to_string(int(header_top + 4))));
  uint64_t seen = w->platform->frames;
  ASSERT_TRUE(frames_until("a frame after the move", [&] { return w->platform->frames > seen + 1; }));
  ASSERT_EQ(w->sidebar.scroll, scroll);
  ASSERT_TRUE(fixture::xdo("click 1"));
  EXPECT_TRUE(frames_until("the timeline folded open", [&] { return w->sidebar.timeline_open; }));
  seen = w->platform->frames;
  ASSERT_TRUE(frames_until("frames after the click", [&] { return w->platform->frames > seen + 2; }));
  EXPECT_EQ(app::active_tab(w), nullptr) << "the row under the header was opened: "
                                         << (app::active_tab(w) ? app::tab_path(app::active_tab(w)) : "");
  EXPECT_EQ(w->sidebar.selected, -1);
}

std::string joined(const std::vector<std::string> &names) {
  std::string out;
  for (const std::string &n : names) out += n + "\n";
  return out;
}

// "files.exclude" hides what its true globs match (a folder with everything below; "name" only at
// the root, "**/name" at any depth, a false value hides nothing), "explorer.excludeGitIgnore"
// hides what the ignore rules exclude instead of dimming it; a change of the settings file is
// drawn by the frame its own notice brings, and a window opened again on the folder starts so.
TEST_F(Explorer, TheExcludeSettingsHideRowsLiveAndInTheNextWindow) {
  const std::string settings_v1 =
      R"({"files.exclude": {"**/*.log": true, "build": true, "docs/draft": true, "**/tmp*": false}})";
  open({{".orvex/settings.json", settings_v1},
        {".gitignore", "out/\n*.o\n"},
        {"a.txt", ""},
        {"x.log", ""},
        {"k.o", ""},
        {"tmp1.txt", ""},
        {"build/f", ""},
        {"out/z", ""},
        {"sub/build/f", ""},
        {"sub/deep/y.log", ""},
        {"sub/deep/y.txt", ""},
        {"docs/draft/d.md", ""},
        {"docs/final.md", ""}});
  for (const char *folder : {"sub", "sub/deep", "docs", "sub/build"}) app::toggle_dir(w->sidebar, node(folder));
  const std::vector<std::string> first = {".orvex", "docs",      "  final.md", "out",   "sub", "  build", "    f",
                                          "  deep", "    y.txt", ".gitignore", "a.txt", "k.o", "tmp1.txt"};
  ASSERT_TRUE(frames_until("the excluded rows gone", [&] { return drawn_names() == first; })) << joined(drawn_names());
  EXPECT_TRUE(project().nodes[size_t(node("k.o"))].ignored) << "shown dimmed, not hidden";

  // Live: written by another program, drawn without any input or wake from here.
  const std::string settings_v2 = R"({"files.exclude": {"sub/deep": true}, "explorer.excludeGitIgnore": true})";
  tmp.write(".orvex/settings.tmp", settings_v2);
  fs::rename(root + "/.orvex/settings.tmp", root + "/.orvex/settings.json");
  const std::vector<std::string> second = {".orvex",  "build", "docs",       "  draft", "  final.md", "sub",
                                           "  build", "    f", ".gitignore", "a.txt",   "tmp1.txt",   "x.log"};
  ASSERT_TRUE(fixture::wait_until(
      "the new exclusions drawn", [&] { return drawn_names() == second; }, [&] { return joined(drawn_names()); }));

  // The next window on the folder reads the same settings before its first rows.
  app::window_close(w);
  w = nullptr;
  open_window();
  ASSERT_TRUE(app::open_folder(w, root, {}));
  ASSERT_TRUE(frames_until("the crawl's end", [&] { return project().in_flight.load() == 0; }));
  for (const char *folder : {"sub", "docs", "sub/build"}) app::toggle_dir(w->sidebar, node(folder));
  ASSERT_TRUE(frames_until("the same rows", [&] { return drawn_names() == second; })) << joined(drawn_names());
}

// With "explorer.excludeGitIgnore" on, the tree hides exactly what git names as ignored, links to
// folders (tracked ones among them) included: every node of the fully opened tree is drawn unless
// git check-ignore names it or a folder above it.
TEST_F(Explorer, HidingIgnoredNodesHidesWhatGitIgnores) {
  const std::string top = fs::canonical(tmp.path).string();
  for (const auto &[name, text] : std::vector<std::pair<std::string, std::string>>{
           {".orvex/settings.json", R"({"explorer.excludeGitIgnore": true, "files.exclude": {}})"},
           {".gitignore", "vendor/\n*.tmp\n/gen\nlib\n!keep.tmp\nsub/**/cache/\n"},
           {"src/.gitignore", "*.o\n!main.o\nbuild/\n"},
           {"src/main.c", ""},
           {"src/main.o", ""},
           {"src/util.o", ""},
           {"src/build/out", ""},
           {"src/vendor/v.c", ""},
           {"gen/g.c", ""},
           {"src/gen/g.c", ""},
           {"a.tmp", ""},
           {"keep.tmp", ""},
           {"real/r.c", ""},
           {"sub/x/cache/c", ""},
           {"sub/x/y.c", ""},
           {"lib/l.c", ""}})
    tmp.write(name, text);
  fs::create_directory_symlink("real", top + "/vendor");
  fs::create_directory_symlink("../../real", top + "/sub/x/cache2");
  fs::create_directory_symlink("../real", top + "/sub/cache");
  fs::create_symlink("real/r.c", top + "/lib.tmp");
  ASSERT_EQ(fixture::sh("cd '" + top + "' && git init -q && git add vendor sub/cache"), 0)
      << "git takes the folder links as tracked without force";
  open({});

  // Opens every folder that is not a link, until no row is left to open.
  app::Sidebar &s = w->sidebar;
  ASSERT_TRUE(frames_until("every folder open", [&] {
    app::rebuild_rows(s);
    bool settled = project().in_flight.load() == 0;
    for (const app::Explorer_Row &r : s.rows) {
      const project::Node &n = project().nodes[size_t(r.node)];
      if (n.kind != project::Node_Kind::Dir || n.link)
        continue;
      if (!s.expanded[r.node])
        app::toggle_dir(s, r.node), settled = false;
      else if (!n.listed)
        settled = false;
    }
    return settled;
  }));
  ASSERT_TRUE(frames_until("the rows drawn", [&] { return !s.rows_dirty && s.rows_gen == project().index_gen; }));
  std::set<std::string> drawn;
  for (const app::Explorer_Row &r : s.rows) drawn.insert(project::build_path(project(), r.node, false));

  // Every node whose folders are all open: the whole tree but what lies below links.
  std::vector<std::string> paths;
  for (size_t id = 1; id < project().nodes.size(); id++)
    if (project::valid(project(), project::Node_Id(id)) && !project::in_link(project(), project().nodes[id].parent))
      paths.push_back(project::build_path(project(), project::Node_Id(id), false));
  std::string list = tmp / "paths";
  {
    std::ofstream out(list, std::ios::binary);
    for (const std::string &p : paths) out << p << '\0';
  }
  std::string verdicts = tmp / "ignored";
  ASSERT_LE(
      fixture::sh("cd '" + root + "' && git check-ignore --no-index -z --stdin < '" + list + "' > '" + verdicts + "'"),
      1);
  std::set<std::string> ignored;
  std::string named = test_support::read_all(verdicts);
  for (size_t at = 0, nul; (nul = named.find('\0', at)) != std::string::npos; at = nul + 1)
    ignored.insert(named.substr(at, nul - at));
  auto git_hides = [&](const std::string &path) {
    for (size_t end = path.size(); end > 0 && end != std::string::npos; end = path.rfind('/', end - 1))
      if (ignored.count(path.substr(0, end)))
        return true;
    return false;
  };
  size_t hidden = 0, links = 0;
  for (const std::string &p : paths) {
    links += project().nodes[size_t(node(p))].link ? 1 : 0;
    bool shown = drawn.count(p) > 0;
    hidden += shown ? 0 : 1;
    EXPECT_EQ(shown, !git_hides(p)) << "'" << p << "'";
  }
  EXPECT_EQ(links, 4u);
  EXPECT_EQ(hidden, 8u);
  EXPECT_TRUE(drawn.count("vendor") && drawn.count("sub/cache")) << "tracked links to folders are shown";
}

TEST_F(Explorer, TheProjectSettingsFileReloadsAndReloadDocumentResetsTheSavedState) {
  open({{".orvex/settings.json", "{}"}, {"f.txt", "same"}});
  EXPECT_TRUE(w->conf.project_layer.diagnostics.empty());
  ASSERT_EQ(fixture::sh("printf '{' > '" + root + "/.orvex/settings.json'"), 0);
  ASSERT_TRUE(
      frames_until("the project settings reloaded", [&] { return !w->conf.project_layer.diagnostics.empty(); }));

  app::Document *d = open_doc("f.txt");
  ASSERT_NE(d, nullptr);
  text::replace(d->buffer, 0, 4, "same");  // an edit that leaves the text as it was
  ASSERT_TRUE(app::document_modified(d));
  const text::Node *before = d->buffer->root;
  EXPECT_EQ(app::reload_document(d), text::File_Error::None);
  EXPECT_EQ(d->buffer->root, before) << "identical: no edit";
  EXPECT_FALSE(app::document_modified(d));
  // A path that is no longer a readable file leaves the document alone.
  fs::remove(root + "/f.txt");
  fs::create_directory(root + "/f.txt");
  EXPECT_NE(app::reload_document(d), text::File_Error::None);
  EXPECT_EQ(text_of(d), "same");
}

}

namespace {

// The timeline section's height below the tree, divider included: 40 % of the space at first,
// never below 66, leaving 132 for the tree and divider while there is room.
TEST(TimelineSection, TakesItsShareOfTheSpaceWithinItsLimits) {
  struct Case {
    bool open;
    float stored, avail, height, stored_after;
  };
  const Case cases[] = {
      {false, 0, 500, 22, 0},      // folded: its header only
      {true, 0, 500, 206, 200},    // first time: 40 %
      {true, 10, 500, 72, 10},     // never below 66
      {true, 450, 500, 374, 450},  // 132 kept above it
      {true, 100, 150, 72, 100},   // too little room: 66, the tree shrinks
      {true, 300, 198, 72, 300},   // exactly 198: 66 and 132 for the tree
  };
  for (const Case &c : cases) {
    app::Sidebar s;
    s.timeline_open = c.open;
    s.timeline_height = c.stored;
    EXPECT_EQ(app::timeline_height(s, c.avail), c.height) << c.stored << " of " << c.avail;
    EXPECT_EQ(s.timeline_height, c.stored_after);
  }
}

// The program itself, in a home and settings folder of its own.
std::string run_orvex(const test_support::Temp_Dir &home, const std::string &env, const std::string &folder) {
  std::string command = "HOME='" + home.path.string() + "' XDG_STATE_HOME='" + home.path.string() +
                        "/state' XDG_CONFIG_HOME='" + home.path.string() + "/config' ORVEX_CONFIG_DIR='" +
                        home.path.string() + "/orvex' " + env + " " + std::string(ORVEX_BINARY) + " '" + folder +
                        "' 2>/dev/null";
  FILE *p = popen(command.c_str(), "r");
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(MeasuredOpen, PrintsTheTreeThenTheIndexWithGitsCountAndNothingForAnEmptyFolder) {
  test_support::Temp_Dir home, tree;
  for (int i = 0; i < 300; i++)
    tree.write("d" + std::to_string(i % 7) + "/e" + std::to_string(i % 3) + "/f" + std::to_string(i) +
                   (i % 5 == 0 ? ".o" : ".c"),
               "");
  tree.write(".gitignore", "*.o\n");
  tree.write(".DS_Store", "");  // a hidden name: never a node
  ASSERT_EQ(fixture::sh("cd '" + tree.path.string() + "' && git init -q ."), 0);
  FILE *git = popen(
      ("cd '" + tree.path.string() + "' && git ls-files --others --exclude-standard | grep -v '^.DS_Store$' | wc -l")
          .c_str(),
      "r");
  int count = 0;
  ASSERT_EQ(fscanf(git, "%d", &count), 1);
  pclose(git);

  std::string out = run_orvex(home, "ORVEX_PERF_OPEN=1", tree.path.string());
  double shown = 0, complete = 0;
  int rows = 0, files = 0;
  size_t a = out.find("tree shown after "), b = out.find("index complete after ");
  ASSERT_NE(a, std::string::npos) << out;
  ASSERT_NE(b, std::string::npos) << out;
  EXPECT_LT(a, b);
  ASSERT_EQ(std::sscanf(out.c_str() + a, "tree shown after %lf ms (%d rows)", &shown, &rows), 2);
  ASSERT_EQ(std::sscanf(out.c_str() + b, "index complete after %lf ms (%d files)", &complete, &files), 2);
  EXPECT_EQ(rows, 8) << "seven folders and .gitignore; nothing hidden";
  EXPECT_EQ(files, count) << "as git lists them";

  test_support::Temp_Dir empty;
  out = run_orvex(home, "ORVEX_PERF_OPEN=1 ORVEX_EXIT_AFTER_FRAMES=20", empty.path.string());
  EXPECT_EQ(out.find("tree shown"), std::string::npos) << out;
}

}
