// Opening paths without a window: associations and languages, cleaned paths, opening into tabs
// and placing the cursor, the navigation history and the recent lists.
#include "app/workspace/history.h"
#include "app/documents/open.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/layers.h"
#include "editor/selection.h"
#include "syntax/languages.h"
#include "text/buffer.h"

namespace {

namespace fs = std::filesystem;

// Opens real files from a temporary folder in a workspace that has no window: a test writes a
// file, opens it by path, and reads the outcome from the active tab, its document and the history.
// The suites named Associations, Paths and Recent are this same fixture under other names, so each
// of their tests also starts with an empty folder, the default settings and a new workspace.
struct Open : ::testing::Test {
  app::App_Window w;
  app::Workspace &ws = w.workspace;
  fs::path dir;
  void SetUp() override {
    app::workspace_init(ws);
    config::load_defaults();
    // Made canonical because opening a path resolves its links: with a temporary folder reached
    // through a link, the paths the tests expect would differ from those of the documents. The
    // process id keeps test processes running side by side apart.
    dir = fs::canonical(fs::temp_directory_path()) / ("orvex-open-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    app::workspace_destroy(ws);
    fs::remove_all(dir);
  }
  // The name may contain folders, which are created. Binary mode keeps the bytes as given, and the
  // unnamed stream is closed at the end of its statement, so the file is complete when the path is
  // returned.
  fs::path write(const std::string &name, const std::string &text) {
    fs::path p = dir / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // A file that cannot be opened reads as an empty string, so a check against expected contents
  // fails rather than crashes.
  static std::string read(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  app::Tab *active() { return app::active_tab(&w); }
  // The cursor end of the first selection, as a byte offset. It needs an active tab that shows
  // text.
  int64_t head() { return active()->editor.selections[0].head; }
};

using Associations = Open;

// No language means plain text, which gets a name here so that the tables can expect it like the
// others.
std::string_view id_of(const syntax::Language *l) { return l ? l->id : "plain"; }

// The longest matching pattern wins whatever its layer, and between equally long ones the later
// layer does. "/src/longname.q" matches the user's "long*.q" and "*.q" of both layers: seven
// characters beat three. "/src/short.q" matches just the two "*.q", so the project's cpp wins over
// the user's python.
TEST_F(Associations, LanguagesByPatternLengthAndLayer) {
  config::Settings_Layer user = config::load(R"({"files.associations": {"*.v": "plaintext", "*.h": "c",
    "**/.ssh/config": "ssh_config", "*.x": "C++", "*.zz": "no such language", "long*.q": "c", "*.q": "python"}})");
  config::Settings_Layer project = config::load(R"({"files.associations": {"*.h": "cpp", "*.q": "cpp"}})");
  // The workspace keeps pointers to these local layers, the user's below the project's.
  ws.layers[0] = &user;
  ws.layers[1] = &project;
  struct Case {
    const char *path, *first_line, *language;
  } cases[] = {
      {"/src/a.v", "", "plain"},  // a built-in language claims .v, the association wins
      {"/home/u/.ssh/config", "", "ssh_config"},
      {"/src/a.h", "", "cpp"},       // equally long: the project's, the later one
      {"/src/longname.q", "", "c"},  // a longer user pattern beats a shorter project one
      {"/src/short.q", "", "cpp"},
      {"/src/a.x", "", "cpp"},     // a display name in another letter case
      {"/src/a.zz", "", "plain"},  // names no language: ignored, detection has no answer
      {"/src/a.rs", "", "rust"},   // no association: detection
      {"/src/run", "#!/usr/bin/env python3", "python"},
  };
  for (const Case &c : cases) EXPECT_EQ(id_of(app::language_for(ws, c.path, c.first_line)), c.language) << c.path;
  // The layers end with this function while the workspace lives on until TearDown, so the pointers
  // are cleared first.
  ws.layers[0] = ws.layers[1] = nullptr;
}

// An editor is given only where the name settles it; otherwise the answer is empty. "a*.dat" and
// "*b.dat" are both six characters long and both match "ab.dat", and within one layer the earlier
// one wins, the reverse of the rule between layers for languages.
TEST_F(Associations, EditorsAndProposedPatterns) {
  config::Settings_Layer user = config::load(R"({"workbench.editorAssociations": {"*.bin": "hexEditor.hexedit",
    "*.txt": "imagePreview.previewEditor", "a*.dat": "hexEditor.hexedit", "*b.dat": "default"}})");
  ws.layers[0] = &user;
  auto kind = [&](const char *path) { return app::editor_by_name(ws, path); };
  EXPECT_EQ(kind("/d/x.bin"), app::Editor_Kind::Hex);
  EXPECT_EQ(kind("/d/notes.txt"), std::nullopt) << "an image association cannot show a text file";
  EXPECT_EQ(kind("/d/ab.dat"), app::Editor_Kind::Hex) << "equally long: the first one wins";
  EXPECT_EQ(kind("/d/pic.svg"), app::Editor_Kind::Text);
  ws.layers[0] = nullptr;
  // The proposed pattern covers the last extension only, so "x.tar.gz" gives "*.gz". A name
  // without an extension, or with just a leading dot, is proposed whole.
  struct Case {
    const char *path, *pattern;
  } cases[] = {{"/a/settings.json", "*.json"},
               {"Makefile", "Makefile"},
               {"/h/.bashrc", ".bashrc"},
               {"x.tar.gz", "*.gz"},
               {"", "."}};
  for (const Case &c : cases) EXPECT_EQ(app::association_pattern(c.path), c.pattern) << c.path;
}

// An association holds only where its viewer's test takes the file; without one the name
// decides, and where the name decides nothing the content does, on the load job.
TEST_F(Associations, ViewersByAssociationNameAndContent) {
  config::Settings_Layer user = config::load(R"({"workbench.editorAssociations": {"*.txt": "orvex.archiveViewer",
    "*.crt": "orvex.certificateViewer", "*.png": "hexEditor.hexedit", "*.dat": "mediaPreview.previewEditor",
    "*.gz": "orvex.archiveViewer", "*.tar.gz": "default"}})");
  ws.layers[0] = &user;
  // An empty kind means that the name leaves the choice to the file's content. "x.tar.gz" matches
  // both "*.gz" and "*.tar.gz", and the longer one sends it to the text editor.
  struct Case {
    const char *path;
    std::optional<app::Editor_Kind> kind;
  } cases[] = {
      {"/d/notes.txt", std::nullopt},           // no archive: the association does not hold
      {"/d/site.crt", std::nullopt},            // no such file, so no certificate
      {"/d/shot.png", app::Editor_Kind::Hex},   // hex holds for any file
      {"/d/x.dat", std::nullopt},               // no video
      {"/d/x.gz", std::nullopt},                // ".gz" alone is no archive
      {"/d/x.tar.gz", app::Editor_Kind::Text},  // the longer pattern, "default"
      {"/d/a.jpg", app::Editor_Kind::Image},
      {"/d/pic.svg", app::Editor_Kind::Text},  // SVG is text with its preview
      {"/d/clip.MP4", app::Editor_Kind::Video},
      {"/d/movie.flv", app::Editor_Kind::Video},
      {"/d/b.tgz", app::Editor_Kind::Archive},
      {"/d/notes.ts", std::nullopt},  // no transport stream on disk
      {"/d/Makefile", std::nullopt},
  };
  for (const Case &c : cases) EXPECT_EQ(app::editor_by_name(ws, c.path), c.kind) << c.path;

  // The length is passed because the string would otherwise end at the zero byte, and that byte is
  // what makes this file count as binary.
  const fs::path notes = write("notes.txt", "plain\n"), blob = write("blob", std::string("ab\0cd", 5));
  // The wide file is "hi" in UTF-16 behind a byte order mark. Its zero bytes must not send it to
  // the hex view. The .ts file shares its extension with video transport streams, so its content
  // has to decide.
  const fs::path utf16 = write("wide", std::string("\xFF\xFEh\0i\0", 6)), ts = write("notes.ts", "let x = 1;\n");
  ASSERT_TRUE(app::open_path(&w, notes.string(), false, {}));
  // The content is examined on the load job, so the viewer is final only once the tab has settled.
  ASSERT_TRUE(app::tab_settle(&w, active()));
  EXPECT_EQ(active()->viewer, app::Viewer::Text);
  EXPECT_EQ(active()->document->path, notes.string());
  ASSERT_TRUE(app::open_path(&w, blob.string(), false, {}));
  ASSERT_TRUE(app::tab_settle(&w, active()));
  EXPECT_EQ(active()->viewer, app::Viewer::Hex) << "a zero byte: the hex view";
  EXPECT_EQ(active()->viewer_path, blob.string());
  EXPECT_EQ(app::find_document(ws, blob.string()), nullptr) << "a file that is not text is never read as text";
  // Both have a trait that could mislead the choice, zero bytes in one and a video extension in
  // the other, and both must end up as documents.
  for (const fs::path &text : {utf16, ts}) {
    ASSERT_TRUE(app::open_path(&w, text.string(), false, {}));
    ASSERT_TRUE(app::tab_settle(&w, active()));
    EXPECT_EQ(active()->viewer, app::Viewer::Text) << text;
    ASSERT_TRUE(active()->document) << text;
    EXPECT_EQ(active()->document->path, text.string());
  }
  // Opened again, the hex view's tab is the one shown.
  const size_t tabs = ws.active->group->tabs.size();
  ASSERT_TRUE(app::open_path(&w, blob.string(), false, {}));
  ASSERT_TRUE(app::tab_settle(&w, active()));
  EXPECT_EQ(ws.active->group->tabs.size(), tabs);
  EXPECT_EQ(active()->viewer, app::Viewer::Hex);
  ws.layers[0] = nullptr;
}

// The file has no extension, so its language can come only from the "#!/bin/sh" line. The tab is
// bound by hand, to show that settings which follow from the language reach an editor already
// attached to the document, and leave it again when the language changes.
TEST_F(Associations, ALoadedDocumentTakesItsLanguage) {
  fs::path file = write("script", "#!/bin/sh\necho\n");
  app::Document *doc = app::document_open(ws, file.string()).document;
  ASSERT_TRUE(doc && doc->language);
  EXPECT_EQ(doc->language->id, "bash");
  app::Tab *t = app::tab_new(ws);
  app::tab_bind(t, doc);
  app::place_tab(ws, ws.active, t, false);
  EXPECT_EQ(t->editor.settings.line_comment, "#");
  EXPECT_TRUE(t->editor.indent_for_line) << "the language's indentation reaches the editor";
  // Replacing the language replaces what follows from it; plain text drops the parse state.
  app::document_set_language(ws, doc, syntax::language_by_id("python"));
  EXPECT_EQ(doc->language->id, "python");
  EXPECT_TRUE(doc->syntax);
  app::document_set_language(ws, doc, nullptr);
  EXPECT_FALSE(doc->syntax);
  EXPECT_EQ(t->editor.settings.line_comment, "") << "plain text has no comments";
  EXPECT_FALSE(t->editor.indent_for_line);
  // No language is set at this point, but nobody chose that, so detection runs again.
  app::attach_language(ws, doc);
  EXPECT_EQ(doc->language->id, "bash") << "detected again from the first line";
  app::document_set_language(ws, doc, nullptr);
  // The flag is what tells plain text chosen by the user from a language not found yet; both have
  // no language.
  doc->language_chosen = true;
  app::attach_language(ws, doc);
  EXPECT_FALSE(doc->language) << "a language the user chose (plain text here) stays";
}

using Paths = Open;

// Dots are folded and links resolved as far as the path exists, and the rest is kept as written.
// That is why the same input gives w/b/c before the link is made and v/c after it.
TEST_F(Paths, CleanPathResolvesTheLongestExistingPart) {
  fs::create_directories(dir / "w");
  fs::create_directories(dir / "v");
  // The current folder belongs to the whole process. It is put back below, before TearDown removes
  // the folder the test moved into.
  fs::path cwd = fs::current_path();
  fs::current_path(dir / "w");
  EXPECT_EQ(app::clean_path("a/../b/./c"), (dir / "w/b/c").string()) << "nothing of b exists";
  fs::create_directory_symlink(dir / "v", dir / "w/b");
  EXPECT_EQ(app::clean_path("a/../b/./c"), (dir / "v/c").string()) << "b is a link to v";
  // An empty path stands for the current folder.
  EXPECT_EQ(app::clean_path(""), (dir / "w").string());
  fs::current_path(cwd);
  EXPECT_EQ(app::clean_path("/no-such-root-folder//x/./y/../z/"), "/no-such-root-folder/x/z");
  // Folders are compared by whole names: "/p/folder2/x" begins with the text "/p/folder" but does
  // not lie under it. A folder counts as under itself.
  struct Case {
    const char *path, *folder;
    bool under;
  } cases[] = {{"/p/folder", "/p/folder", true},
               {"/p/folder/x", "/p/folder", true},
               {"/p/folder2/x", "/p/folder", false},
               {"/p", "/p/folder", false}};
  for (const Case &c : cases) EXPECT_EQ(app::path_under(c.path, c.folder), c.under) << c.path;
}

TEST_F(Open, AnOpenFileFocusesItsTabAlsoThroughALink) {
  fs::path file = write("f.txt", "text");
  fs::create_symlink(file, dir / "alias.txt");
  ASSERT_TRUE(app::open_path(&w, file.string(), false, {}));
  app::Tab *first = active();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->viewer, app::Viewer::Text) << "a small file is in at once";
  // The link resolves to the file's own path, so the open document and its tab are found again
  // instead of a second copy being loaded.
  ASSERT_TRUE(app::open_path(&w, (dir / "alias.txt").string(), false, {}));
  EXPECT_EQ(active(), first);
  EXPECT_EQ(ws.active->group->tabs.size(), 1u);
  EXPECT_EQ(ws.documents.size(), 1u);
  // In another group: a second tab on the same document.
  app::split(ws, ws.active, app::Axis::Columns, false);
  ASSERT_TRUE(app::open_path(&w, file.string(), false, {}));
  EXPECT_NE(active(), first);
  EXPECT_EQ(active()->document, first->document);
  // Both groups share one document, which counts the tabs that show it.
  EXPECT_EQ(first->document->tab_count, 2);
}

// The third argument asks for a preview. A tab can go from preview to regular by being opened
// again, as b does, but not back, as a shows.
TEST_F(Open, PreviewFlagsOfReusedTabs) {
  fs::path a = write("a.txt", "a"), b = write("b.txt", "b");
  ASSERT_TRUE(app::open_path(&w, a.string(), false, {}));
  ASSERT_TRUE(app::open_path(&w, a.string(), true, {}));
  EXPECT_FALSE(active()->preview) << "a preview open keeps a regular tab regular";
  ASSERT_TRUE(app::open_path(&w, b.string(), true, {}));
  EXPECT_TRUE(active()->preview);
  ASSERT_TRUE(app::open_path(&w, b.string(), false, {}));
  EXPECT_FALSE(active()->preview) << "opening without preview makes it regular";
}

// The text is 10 bytes long and its lines start at 0, 4 and 6. Lines and columns count from zero,
// and a column counts characters: column 2 of the first line is byte 3, as the é takes two bytes.
// Whatever lies outside the text moves to the nearest place inside it.
TEST_F(Open, PlacesAreClampedToTheText) {
  fs::path file = write("t.txt", "a\xC3\xA9\nb\nxyzw");
  ASSERT_TRUE(app::open_path(&w, file.string(), false, {}));
  app::Tab *t = active();
  struct Case {
    app::Open_At at;
    int64_t anchor, head;
  } cases[] = {
      {app::Open_Line_Column{2, 3}, 9, 9},     // after xyz
      {app::Open_Line_Column{2, 10}, 10, 10},  // the end of xyzw
      {app::Open_Line_Column{99, 0}, 6, 6},    // the last line
      {app::Open_Line_Column{0, 1}, 1, 1},     // after a
      {app::Open_Line_Column{0, 2}, 3, 3},     // after both bytes of é
      {app::Open_Line_Column{0, 9}, 3, 3},     // never past the line feed
      {app::Open_Offset{500}, 10, 10},        {app::Open_Offset{-4}, 0, 0},
      {app::Open_Select{1, 99, 0}, 1, 10},    {app::Open_Select{-1, 0, 1}, 4, 4},  // a cursor at the start of line 1
      {app::Open_History{1000}, 10, 10},
  };
  for (const Case &c : cases) {
    app::open_at(&w, t, c.at, false);
    EXPECT_EQ(t->editor.selections[0].anchor, c.anchor) << "case " << (&c - cases);
    EXPECT_EQ(t->editor.selections[0].head, c.head) << "case " << (&c - cases);
  }
  // Emptied because the openings above may have left entries, which would hide whether this last
  // one adds any.
  w.history = {};
  app::open_at(&w, t, app::Open_Select{-1, 0, 1}, false);
  EXPECT_TRUE(w.history.entries.empty()) << "a selection records no history";
}

// The history first holds A alone, then A and B with B current. Going back makes A current again,
// and opening C from there replaces B, so A and C are left.
TEST_F(Open, HistoryAcrossFiles) {
  // A is long enough for the jump to byte 500 to be a real place in it.
  fs::path a = write("A", std::string(600, 'a')), b = write("B", "bbbb"), c = write("C", "cc");
  // Stands in for the window's frame, in which the history takes note of where the cursor is now.
  // It runs after each move, so that A's entry holds 500 by the time B is opened.
  auto frame = [&] { app::history_frame(&w); };
  ASSERT_TRUE(app::open_path(&w, a.string(), false, {}));
  frame();
  app::jump_to(&w, active(), 10, true, true);
  frame();
  app::jump_to(&w, active(), 500, true, true);
  frame();
  EXPECT_EQ(w.history.entries.size(), 1u) << "moves inside one file only update its entry";
  ASSERT_TRUE(app::open_path(&w, b.string(), false, {}));
  frame();
  ASSERT_EQ(w.history.entries.size(), 2u);
  EXPECT_EQ(w.history.entries[0], (app::Place{a.string(), 500}));
  EXPECT_EQ(w.history.entries[1].path, b.string());
  EXPECT_EQ(w.history.index, 1);
  // True goes back and false goes forward.
  app::navigate(&w, true);
  frame();
  EXPECT_EQ(active()->document->path, a.string());
  EXPECT_EQ(head(), 500) << "back to where the user left A";
  EXPECT_EQ(w.history.entries.size(), 2u) << "navigating pushes nothing";
  ASSERT_TRUE(app::open_path(&w, c.string(), false, {}));
  frame();
  ASSERT_EQ(w.history.entries.size(), 2u);
  EXPECT_EQ(w.history.entries[1].path, c.string()) << "opening C after going back drops B";
  app::navigate(&w, false);
  EXPECT_EQ(w.history.index, 1) << "nothing forward of the newest";
}

// The first visit comes from no file and adds one entry, and each later one adds its target, so 51
// visits make 51 entries. One is over the bound: "/f0" is dropped, and the index ends on the last
// of 50, at 49.
TEST(History, TheBoundDropsTheOldest) {
  app::Nav_History h;
  app::Place from;
  for (int i = 0; i < 51; i++) {
    app::Place to{"/f" + std::to_string(i), i};
    app::history_visit(h, from, to);
    from = to;
  }
  ASSERT_EQ(h.entries.size(), app::HISTORY_MAX);
  EXPECT_EQ(h.entries.front().path, "/f1");
  EXPECT_EQ(h.index, 49);
  // The list is full already, so this visit pushes out another old entry and the size stays the
  // same.
  app::history_visit(h, {}, {"/g", 0});
  EXPECT_EQ(h.entries.back().path, "/g") << "a visit from no file only adds the new place";
  EXPECT_EQ(h.entries.size(), app::HISTORY_MAX);
}

using Recent = Open;

TEST_F(Recent, MoveToFrontBoundAndFileFormat) {
  std::vector<std::string> list;
  std::string folder = (dir / "base").string();
  // Each path goes to the front, so the list reads /a, /b, /c after the loop. The folder "base"
  // does not exist yet; adding the first path creates it along with the file.
  for (const char *p : {"/c", "/b", "/a"}) app::recent_add(list, p, folder, "recent");
  app::recent_add(list, "/c", folder, "recent");
  EXPECT_EQ(list, (std::vector<std::string>{"/c", "/a", "/b"})) << "the third moved to the front";
  EXPECT_EQ(read(dir / "base/recent"), "/c\n/a\n/b");
  // Sixty more paths push out the first three and the oldest of their own: /p59 down to /p10
  // remain.
  for (int i = 0; i < 60; i++) app::recent_add(list, "/p" + std::to_string(i), folder, "recent");
  EXPECT_EQ(list.size(), app::RECENT_MAX);
  EXPECT_EQ(list.front(), "/p59");
  EXPECT_EQ(app::recent_load(folder, "recent"), list) << "written and read back, 50 lines";
  // Carriage returns are taken off the line ends and empty lines are skipped, so a file edited
  // elsewhere still loads.
  write("crlf", "/x\r\n\r\n/y\r\n\n");
  EXPECT_EQ(app::recent_load(dir.string(), "crlf"), (std::vector<std::string>{"/x", "/y"}));
  EXPECT_TRUE(app::recent_load(dir.string(), "missing").empty());
  app::recent_drop(list, "/p59");
  EXPECT_EQ(list.front(), "/p58");
  // No folder can be made under /proc, so the write fails even for a user with full rights, and
  // the failure is reported through the result.
  EXPECT_FALSE(app::recent_save(list, "/proc/no-such-folder", "recent")) << "a failed write leaves no file";
  EXPECT_FALSE(app::recent_save(list, "", "recent-never-written"));
  EXPECT_FALSE(std::filesystem::exists("recent-never-written")) << "no session folder: nothing in the working folder";
  // The current folder is left out by its whole path: "/w/f2" stays although it begins with
  // "/w/f". The order of the others is kept.
  std::vector<std::string> folders = {"/w/f", "/w/g", "/w/f2"};
  EXPECT_EQ(app::other_recent(folders, "/w/f"), (std::vector<std::string_view>{"/w/g", "/w/f2"}));
  // The home folder is shortened only where it ends at a separator or at the end of the path, so
  // "/home/u2/x" stays as it is.
  struct Case {
    const char *path, *shown;
  } cases[] = {{"/home/u", "~"}, {"/home/u/src/x", "~/src/x"}, {"/home/u2/x", "/home/u2/x"}, {"/etc", "/etc"}};
  for (const Case &c : cases) EXPECT_EQ(app::tilde_path(c.path, "/home/u"), c.shown);
  // Without a known home folder the path is shown unchanged.
  EXPECT_EQ(app::tilde_path("/home/u", ""), "/home/u");
}

}
