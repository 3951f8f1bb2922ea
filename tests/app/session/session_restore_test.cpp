// A window rebuilt from its session: layout, tabs, unsaved text, cursors, scroll, folds and undo
// history; documents whose file changed meanwhile; documents the user already has open; a session
// file that cannot be read; diff tabs.
#include "gui_fixture.h"

#include "app/session/app_session.h"
#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/git/commit_tab.h"
#include "app/git/diff_tab.h"
#include "app/search/search_commands.h"
#include "app/search/search_panel.h"
#include "app/search/search_view.h"
#include "app/shell/routing.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "editor/editor.h"
#include "editor/selection.h"
#include "editor/typing.h"
#include "platform/window.h"
#include "session/store.h"
#include "text/buffer.h"
#include "text/piece_tree.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Restore : ::testing::Test {
  test_support::Temp_Dir tmp;
  std::string project;
  void SetUp() override {
    fixture::start();
    if (app::commands.empty())
      app::register_commands();
    app::shared.session_base = tmp / "base";
    app::shared.quitting = false;
    fs::create_directories(tmp.path / "project");
    project = fs::canonical(tmp.path / "project").string();
  }
  void TearDown() override {
    app::shared.quitting = true;
    while (!app::shared.windows.empty()) app::window_close(app::shared.windows.back());
    app::shared.session_base.clear();
    app::shared.quitting = false;
  }
  std::string file(const std::string &name, const std::string &text) { return tmp.write("project/" + name, text); }
  static std::string read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // A window on the project with the files open (the last one active), every load settled.
  app::App_Window *open(const std::vector<std::string> &files) {
    app::App_Window *w = app::window_open();
    w->session.restore_wait = INT64_MAX;
    EXPECT_TRUE(app::open_folder(w, project, files));
    for (app::Split_Node *leaf : app::leaves(w->workspace))
      for (app::Tab *t : std::vector<app::Tab *>(leaf->group->tabs)) app::tab_settle(w, t);
    return w;
  }
  // Ends the window's session as a quit does and closes it.
  static void quit(app::App_Window *w) {
    app::session_shutdown(w);
    app::shared.quitting = true;
    app::window_close(w);
    app::shared.quitting = false;
  }
  static app::Tab *tab_on(app::App_Window *w, const std::string &path) {
    for (app::Split_Node *leaf : app::leaves(w->workspace))
      for (app::Tab *t : leaf->group->tabs)
        if (app::tab_path(t) == path)
          return t;
    return nullptr;
  }
  static std::string text_of(const app::Tab *t) { return text::to_string(t->document->buffer->root); }
  static void type_at(app::Tab *t, int64_t offset, const std::string &text) {
    editor::Selection at{offset, offset};
    editor::set_selections(t->editor, {&at, 1}, 0);
    editor::type_text(t->editor, text);
  }
};

TEST_F(Restore, TheWindowComesBackWithItsLayoutTextCursorsScrollFoldsAndUndoHistory) {
  std::string body;
  for (int i = 0; i < 200; i++) body += "line " + std::to_string(i) + "\n";
  std::string a = file("a.txt", body), b = file("b.txt", "bravo\n"), c = file("c.txt", "charlie\n");
  app::App_Window *w = open({a, b});
  app::Tab *ta = tab_on(w, a), *tb = tab_on(w, b);
  ASSERT_TRUE(ta && tb);
  type_at(ta, 0, "first ");
  type_at(ta, 6, "second ");
  editor::Selection two[] = {{20, 25}, {40, 40}};
  editor::set_selections(ta->editor, two, 1);
  ta->view.scroll = {12, 0, 3.5f};
  ta->view.scroll_x = 7;
  ta->view.folds = {{100, 140}};
  type_at(tb, 5, "!");
  // b also in a second group, and c only there; the second group is the active one.
  app::split(w->workspace, w->workspace.active, app::Axis::Rows, true);
  app::Split_Node *second = w->workspace.active;
  ASSERT_TRUE(app::open_path(w, c, false, {}));
  app::tab_settle(w, app::active_tab(w));
  second->group->active_tab = 0;
  quit(w);

  app::App_Window *back = open({});
  std::vector<app::Split_Node *> leaves = app::leaves(back->workspace);
  ASSERT_EQ(leaves.size(), 2u);
  EXPECT_EQ(back->workspace.root->axis, app::Axis::Rows);
  auto paths = [](app::Split_Node *leaf) {
    std::vector<std::string> out;
    for (app::Tab *t : leaf->group->tabs) out.push_back(app::tab_path(t));
    return out;
  };
  EXPECT_EQ(paths(leaves[0]), (std::vector<std::string>{a, b}));
  EXPECT_EQ(paths(leaves[1]), (std::vector<std::string>{b, c}));
  EXPECT_EQ(back->workspace.active, leaves[1]) << "the second leaf was active, though rebuilt last too";
  EXPECT_EQ(leaves[1]->group->active_tab, 0);
  EXPECT_EQ(leaves[0]->group->tabs[1]->document, leaves[1]->group->tabs[0]->document) << "one document, two tabs";
  EXPECT_EQ(back->workspace.documents.size(), 3u);

  app::Tab *ra = leaves[0]->group->tabs[0];
  EXPECT_EQ(text_of(ra), "first second " + body);
  EXPECT_EQ(text_of(leaves[0]->group->tabs[1]), "bravo!\n");
  ASSERT_EQ(ra->editor.selections.size(), 2u);
  EXPECT_EQ(ra->editor.selections[0].anchor, 20);
  EXPECT_EQ(ra->editor.selections[0].head, 25);
  EXPECT_EQ(ra->editor.primary, 1);
  EXPECT_EQ(ra->view.scroll, (ui::Scroll{12, 0, 3.5f}));
  EXPECT_EQ(ra->view.scroll_x, 7);
  EXPECT_EQ(ra->view.folds, (std::vector<ui::Fold>{{100, 140}}));
  EXPECT_TRUE(app::document_modified(ra->document));
  EXPECT_EQ(back->status_message, "") << "nothing was lost";

  // The undo history crossed the restart, and saving writes the restored text.
  ASSERT_TRUE(editor::undo(ra->editor));
  for (int i = 0; i < 10 && app::document_modified(ra->document); i++) ASSERT_TRUE(editor::undo(ra->editor));
  EXPECT_EQ(text_of(ra), body);
  EXPECT_FALSE(app::document_modified(ra->document)) << "back at the saved text";
  app::Document *db = leaves[0]->group->tabs[1]->document;
  ASSERT_TRUE(app::save_and_wait(db));
  EXPECT_EQ(read(b), "bravo!\n");
}

// A window of many tabs comes back with the tab in front before its first frame; the others come
// in over the frames that follow, in the place and state they had.
TEST_F(Restore, TheTabInFrontComesFirstAndTheOthersOverTheFollowingFrames) {
  std::vector<std::string> files;
  for (int i = 0; i < 40; i++) files.push_back(file("f" + std::to_string(i) + ".txt", "text " + std::to_string(i)));
  app::App_Window *w = open(files);
  app::active_tab(w)->pinned = true;
  quit(w);

  app::App_Window *back = app::window_open();
  back->session.restore_wait = INT64_MAX;  // however loaded the machine, for the tab in front only
  ASSERT_TRUE(app::open_folder(back, project, {}));
  app::Editor_Group &g = *back->workspace.active->group;
  ASSERT_EQ(g.tabs.size(), files.size());
  ASSERT_EQ(g.active_tab, int64_t(files.size()) - 1);
  ASSERT_FALSE(g.tabs.back()->loading) << "the tab in front is there before the first frame";
  EXPECT_EQ(text_of(g.tabs.back()), "text 39");
  ASSERT_TRUE(fixture::shown(back->platform));
  fixture::wait_until("every tab has its text", [&] {
    return std::none_of(g.tabs.begin(), g.tabs.end(), [](const app::Tab *t) { return t->loading; });
  });
  for (size_t i = 0; i < files.size(); i++) {
    EXPECT_EQ(app::tab_path(g.tabs[i]), files[i]);
    EXPECT_EQ(text_of(g.tabs[i]), "text " + std::to_string(i));
  }
  EXPECT_TRUE(g.tabs.back()->pinned);
  EXPECT_EQ(g.active_tab, int64_t(files.size()) - 1);
  EXPECT_EQ(back->session.restore, nullptr) << "the restore is over";

  // The restore order: the tabs in front of the visible groups first.
  session::Session s;
  s.documents.resize(5);
  s.layout = {{session::Axis::Columns, 0.5f, 1, 2, {}, 0},
              {session::Axis::Columns, 0, 0, 0, {{}, {}}, 1},
              {session::Axis::Columns, 0, 0, 0, {{}, {}, {}}, 2}};
  s.layout[1].tabs[0].document = 0, s.layout[1].tabs[1].document = 3;
  s.layout[2].tabs[0].document = 1, s.layout[2].tabs[1].document = 2, s.layout[2].tabs[2].document = 4;
  s.active = 2;
  int64_t shown = -1;
  EXPECT_EQ(app::restore_order(s, &shown), (std::vector<int64_t>{4, 3, 0, 1, 2}));
  EXPECT_EQ(shown, 2);
}

TEST_F(Restore, FilesChangedOnDiskComeBackFromTheCopyOrLoseTheirEditsAndAreCounted) {
  std::string big(1100000, 'x');
  big += "\n";
  struct Case {
    const char *name;
    std::string text;   // on disk before the edit
    bool change_file;   // the file is rewritten while the window is gone
    std::string after;  // the restored text
  };
  std::vector<Case> cases = {
      {"same.txt", "same\n", false, "edit same\n"},
      {"small.txt", "small\n", true, "edit small\n"},  // from the full copy
      {"large.txt", big, true, "changed on disk\n"},   // too large for a copy: lost
  };
  std::vector<std::string> paths;
  for (const Case &c : cases) paths.push_back(file(c.name, c.text));
  app::App_Window *w = open(paths);
  for (size_t i = 0; i < cases.size(); i++) type_at(tab_on(w, paths[i]), 0, "edit ");
  quit(w);
  for (size_t i = 0; i < cases.size(); i++)
    if (cases[i].change_file)
      file(cases[i].name, "changed on disk\n");

  app::App_Window *back = open({});
  for (size_t i = 0; i < cases.size(); i++) {
    app::Tab *t = tab_on(back, paths[i]);
    ASSERT_TRUE(t) << cases[i].name;
    EXPECT_EQ(text_of(t), cases[i].after) << cases[i].name;
  }
  EXPECT_EQ(back->status_message, "2 files changed on disk or lost unsaved edits since the last session");
  EXPECT_EQ(back->session.restore, nullptr) << "the restore ended with its last document";
}

// A folder whose session another process holds (two starts at the same moment, the hand-over
// lost): the window opens without one and says that its text is kept only by saving it.
TEST_F(Restore, AWindowWithoutItsSessionSaysSo) {
  session::Session_Dir held = session::claim_dir(app::shared.session_base, project, "");
  ASSERT_GE(held.fd, 0);
  app::App_Window *w = app::window_open();
  EXPECT_TRUE(app::open_folder(w, project, {}));
  EXPECT_TRUE(w->session.folder.empty());
  EXPECT_NE(w->status_message.find("kept only by saving it"), std::string::npos) << w->status_message;
  session::release(held.fd);
}

// Each damaged session is set aside into a folder of its own, never over an earlier one: a
// truncated file, the same again, and a session file missing beside the payloads it named.
TEST_F(Restore, AnUnreadableSessionFileAppliesNothingAndItsUnsavedTextIsKeptAside) {
  std::string a = file("a.txt", "alpha\n");
  std::string folder;
  auto asides = [&] {
    std::vector<std::string> out;
    for (const fs::directory_entry &e : fs::directory_iterator(folder))
      if (e.is_directory() && e.path().filename().string().starts_with("unreadable-"))
        out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  struct Round {
    const char *what;
    bool remove;  // the session file is gone instead of cut in half
  } rounds[] = {{"truncated", false}, {"truncated again", false}, {"missing beside its payload", true}};
  std::vector<std::string> kept;  // each set-aside payload, in order
  for (const Round &r : rounds) {
    SCOPED_TRACE(r.what);
    app::App_Window *w = open({a});
    type_at(tab_on(w, a), 0, "unsaved ");
    folder = w->session.folder;
    quit(w);
    std::string json = read(folder + "/session.json");
    std::vector<std::string> payloads;
    for (const fs::directory_entry &e : fs::directory_iterator(folder))
      if (e.path().extension() == ".doc")
        payloads.push_back(e.path().filename().string());
    ASSERT_EQ(payloads.size(), 1u);
    if (r.remove)
      fs::remove(folder + "/session.json");
    else
      std::ofstream(folder + "/session.json", std::ios::binary | std::ios::trunc) << json.substr(0, json.size() / 2);

    std::vector<std::string> before = asides();
    app::App_Window *back = open({});
    EXPECT_TRUE(back->workspace.active->group->tabs.empty()) << "nothing of a damaged session is applied";
    EXPECT_TRUE(back->workspace.documents.empty());
    ASSERT_TRUE(app::session_save(back));
    std::vector<std::string> after = asides();
    ASSERT_EQ(after.size(), before.size() + 1) << "a new folder each time";
    std::string aside = *std::find_if(after.begin(), after.end(), [&](const std::string &f) {
      return std::find(before.begin(), before.end(), f) == before.end();
    });
    EXPECT_TRUE(fs::exists(aside + "/" + payloads[0])) << "the next save cannot delete it";
    EXPECT_EQ(fs::exists(aside + "/session.json"), !r.remove);
    EXPECT_NE(back->status_message.find(aside), std::string::npos) << back->status_message;
    EXPECT_TRUE(session::read(folder)) << "the window's own session is written again";
    kept.push_back(aside + "/" + payloads[0]);
    quit(back);
  }
  for (const std::string &p : kept) EXPECT_TRUE(fs::exists(p)) << p << ": an earlier set-aside stays";
}

// A session restored into a window where the user already has the file open.
TEST_F(Restore, ADocumentAlreadyOpenIsReplacedKeptOrJoinedByAnUntitledCopy) {
  struct Case {
    const char *name;
    bool session_edited, user_edited;
    size_t documents;   // in the window afterwards
    std::string shown;  // by the session's tab
    bool message;       // the status bar names the file
  };
  const Case cases[] = {
      {"replaced", true, false, 1, "session alpha\n", false},
      {"both kept", true, true, 2, "session alpha\n", true},
      {"user's kept", false, true, 1, "user alpha\n", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string a = file("a.txt", "alpha\n");
    app::App_Window *w = open({a});
    if (c.session_edited)
      type_at(tab_on(w, a), 0, "session ");
    std::string folder = w->session.folder;
    quit(w);
    std::optional<session::Session> s = session::read(folder);
    ASSERT_TRUE(s);

    // A window without a session of its own, where the user opened the file first.
    app::App_Window *u = app::window_open();
    u->session.restore_wait = INT64_MAX;
    ASSERT_TRUE(app::open_text(u, a, false, {}));
    app::tab_settle(u, app::active_tab(u));
    app::Document *mine = app::active_tab(u)->document;
    if (c.user_edited)
      type_at(app::active_tab(u), 0, "user ");
    u->session.folder = folder;  // where the restore reads the payloads
    app::session_restore(u, std::move(*s));
    u->session.folder.clear();

    EXPECT_EQ(u->workspace.documents.size(), c.documents);
    std::vector<std::string> shown;
    for (app::Tab *t : u->workspace.active->group->tabs) shown.push_back(text_of(t));
    EXPECT_NE(std::find(shown.begin(), shown.end(), c.shown), shown.end());
    EXPECT_EQ(shown.size(), c.documents) << "a tab per document: the duplicate tab went";
    if (c.user_edited) {
      EXPECT_NE(std::find(u->workspace.documents.begin(), u->workspace.documents.end(), mine),
                u->workspace.documents.end())
          << "the user's edits are never dropped";
      EXPECT_EQ(text::to_string(mine->buffer->root), "user alpha\n");
    }
    EXPECT_EQ(u->status_message,
              c.message ? "Unsaved edits to a.txt from the last session are in an untitled document" : "");
    app::window_close(u);
    fs::remove_all(folder);
  }
}

TEST_F(Restore, AWindowWithoutAFolderGetsItsOldTabsBackOnlyWhenTheyHoldUnsavedWork) {
  std::string a = file("a.txt", "alpha\n");
  for (bool unsaved : {false, true}) {
    SCOPED_TRACE(unsaved);
    app::App_Window *w = app::window_open();
    ASSERT_TRUE(app::open_documents(w, {}, true));
    ASSERT_TRUE(app::open_text(w, a, false, {}));
    app::tab_settle(w, app::active_tab(w));
    if (unsaved)
      type_at(app::active_tab(w), 0, "more ");
    quit(w);

    app::App_Window *back = app::window_open();
    back->session.restore_wait = INT64_MAX;
    ASSERT_TRUE(app::open_documents(back, {}, true));
    EXPECT_EQ(back->workspace.active->group->tabs.size(), unsaved ? 1u : 0u);
    if (unsaved) {
      EXPECT_EQ(text_of(back->workspace.active->group->tabs[0]), "more alpha\n");
    }
    quit(back);
  }
}

TEST_F(Restore, ABackgroundSaveWaitsForTheRestoreAndAQuitSavesTheRestoredDocuments) {
  std::string a = file("a.txt", "alpha\n");
  app::App_Window *w = open({a});
  type_at(tab_on(w, a), 0, "kept ");
  quit(w);

  app::App_Window *back = app::window_open();
  back->session.restore_wait = 0;  // the first frame comes before any document
  ASSERT_TRUE(app::open_folder(back, project, {}));
  if (back->session.restore) {
    EXPECT_FALSE(app::session_save(back, true)) << "never while documents are still coming";
  }
  std::string folder = back->session.folder;
  quit(back);  // the synchronous save waits for them
  std::optional<session::Session> s = session::read(folder);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->documents.size(), 1u);
  session::Restore_Result r = session::restore_document(*s, folder, 0);
  EXPECT_EQ(text::to_string(r.buffer->root), "kept alpha\n");
  session::restore_result_free(r);
}

}

// Diff tabs come back as diff tabs: a work-tree diff on its file's restored document, a staged
// diff read again for its path; comparisons of two files are not kept.
TEST_F(Restore, WorkTreeAndStagedDiffTabsComeBack) {
  std::string a = file("a.txt", "alpha\n"), b = file("b.txt", "bravo\n");
  app::App_Window *w = open({a});
  ASSERT_TRUE(app::open_diff(w, a, app::Diff_Kind::Working_Tree, false));
  ASSERT_TRUE(app::open_diff(w, b, app::Diff_Kind::Index, false));
  app::Document_Opened o = app::document_open(w->workspace, b);
  app::open_diff_in(w->workspace, w->workspace.active, o.document, app::Diff_Kind::Files, b, false, a);
  quit(w);

  app::App_Window *back = open({});
  std::vector<std::string> names;
  for (app::Tab *t : back->workspace.active->group->tabs) names.push_back(app::tab_name(t));
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "a.txt (Working Tree)", "b.txt (Index)"}));
  app::Tab *diff = back->workspace.active->group->tabs[1];
  ASSERT_TRUE(diff->diff && diff->inner);
  EXPECT_EQ(diff->document, back->workspace.active->group->tabs[0]->document) << "the file's one document";
  EXPECT_EQ(diff->diff->path, a);
}

namespace {

// Every kind of tab is saved and the session read back: a kind that comes back is there again in
// its place, one that does not (search results, comparisons of two files) is left out alone, and
// the other tabs and an untitled document's unsaved text come back whatever the kind.
TEST_F(Restore, EveryKindOfTabIsSavedAndTheSessionReadBack) {
  std::string a = file("a.txt", "alpha\n"), b = file("b.txt", "bravo\n"), q = file("q.sql", "select 1;\n");
  std::string bin = file("data.bin", std::string("\x01\x02\x03", 3)), png = file("p.png", "not really a picture");
  std::string zip = file("z.zip", "PK"), pem = file("c.pem", "-----BEGIN CERTIFICATE-----\n"), mp4 = file("v.mp4", "");
  struct Kind {
    const char *what;
    std::function<void(app::App_Window *)> open;
    bool comes_back;  // false for a kind that is left out
  } kinds[] = {
      {"a file", [&](app::App_Window *w) { ASSERT_TRUE(app::open_path(w, b, false, {})); }, true},
      {"an SQL file", [&](app::App_Window *w) { ASSERT_TRUE(app::open_path(w, q, false, {})); }, true},
      {"search results",
       [&](app::App_Window *w) {
         app::show_search(w, false);
         std::strcpy(app::sidebar_search(w).inputs.query, "alpha");
         app::open_search_editor(w, app::sidebar_search(w));
         ASSERT_EQ(app::active_tab(w)->viewer, app::Viewer::Search_Results);
       },
       false},
      {"a work-tree diff",
       [&](app::App_Window *w) { ASSERT_TRUE(app::open_diff(w, b, app::Diff_Kind::Working_Tree, false)); }, true},
      {"a staged diff", [&](app::App_Window *w) { ASSERT_TRUE(app::open_diff(w, b, app::Diff_Kind::Index, false)); },
       true},
      {"a comparison of two files",
       [&](app::App_Window *w) {
         app::Document_Opened o = app::document_open(w->workspace, b);
         app::open_diff_in(w->workspace, w->workspace.active, o.document, app::Diff_Kind::Files, b, false, a);
       },
       false},
      {"a commit", [&](app::App_Window *w) { app::open_commit_in(w->workspace, w->workspace.active, "HEAD", false); },
       true},
      {"the hex view",
       [&](app::App_Window *w) {
         app::open_viewer_in(w->workspace, w->workspace.active, app::Viewer::Hex, bin, false);
       },
       true},
      {"an image",
       [&](app::App_Window *w) {
         app::open_viewer_in(w->workspace, w->workspace.active, app::Viewer::Image, png, false);
       },
       true},
      {"an archive",
       [&](app::App_Window *w) {
         app::open_viewer_in(w->workspace, w->workspace.active, app::Viewer::Archive, zip, false);
       },
       true},
      {"a certificate",
       [&](app::App_Window *w) {
         app::open_viewer_in(w->workspace, w->workspace.active, app::Viewer::Certificate, pem, false);
       },
       true},
      {"a video",
       [&](app::App_Window *w) {
         app::open_viewer_in(w->workspace, w->workspace.active, app::Viewer::Video, mp4, false);
       },
       true},
  };
  for (Kind &k : kinds) {
    SCOPED_TRACE(k.what);
    app::App_Window *w = open({a});
    app::run_command(w, "workbench.action.files.newUntitledFile");
    app::Tab *untitled = app::active_tab(w);
    ASSERT_TRUE(untitled && untitled->document && !untitled->document->has_path);
    type_at(untitled, 0, "kept text");
    k.open(w);
    for (app::Tab *t : std::vector<app::Tab *>(w->workspace.active->group->tabs)) app::tab_settle(w, t);
    const std::vector<app::Tab *> &shown = w->workspace.active->group->tabs;
    ASSERT_EQ(shown.size(), 3u);
    const std::string untitled_name = app::tab_name(shown[1]);
    const app::Viewer viewer = shown[2]->viewer;
    quit(w);

    app::App_Window *back = open({});
    EXPECT_EQ(back->status_message, "");
    const std::vector<app::Tab *> &tabs = back->workspace.active->group->tabs;
    ASSERT_EQ(tabs.size(), k.comes_back ? 3u : 2u);
    EXPECT_EQ(app::tab_name(tabs[0]), "a.txt");
    EXPECT_EQ(app::tab_name(tabs[1]), untitled_name);
    if (k.comes_back) {
      EXPECT_EQ(int(tabs[2]->viewer), int(viewer));
    }
    EXPECT_EQ(text_of(tabs[1]), "kept text");
    // The next kind starts without a session.
    app::session_forget(back);
    app::shared.quitting = true;
    app::window_close(back);
    app::shared.quitting = false;
  }
}

// A damaged tab entry among good ones: the other tabs come back, and the unsaved text the damaged
// tab showed comes back in a tab of its own.
TEST_F(Restore, ADamagedTabIsLeftOutAndTheUnsavedTextItShowedComesBack) {
  std::string a = file("a.txt", "alpha\n"), b = file("b.txt", "bravo\n");
  app::App_Window *w = open({a, b});
  app::run_command(w, "workbench.action.files.newUntitledFile");
  type_at(app::active_tab(w), 0, "kept text");
  const std::string folder = w->session.folder;
  quit(w);
  std::string json = read(folder + "/session.json");
  // The documents are a, b and the untitled one, in that order; its tab is damaged.
  const size_t at = json.find("\"document\": 2");
  ASSERT_NE(at, std::string::npos) << json;
  json.replace(at, std::strlen("\"document\": 2"), "\"document\": \"2\"");
  std::ofstream(folder + "/session.json", std::ios::binary | std::ios::trunc) << json;

  app::App_Window *back = open({});
  // The window waits for the documents of the tabs it shows; the text of a tab left out comes in
  // a later frame, once the whole session is read.
  app::session_restore_wait(back);
  EXPECT_EQ(back->status_message, "");
  const std::vector<app::Tab *> &tabs = back->workspace.active->group->tabs;
  ASSERT_EQ(tabs.size(), 3u);
  EXPECT_EQ(app::tab_path(tabs[0]), a);
  EXPECT_EQ(app::tab_path(tabs[1]), b);
  EXPECT_EQ(text_of(tabs[2]), "kept text");
  EXPECT_FALSE(tabs[2]->document->has_path);
}

}
