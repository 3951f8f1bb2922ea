// Editing the tree in a real window: creating and renaming through the inline edit's state, moves
// as drops make them, cut, copy and paste through the X clipboard (read and written by xclip),
// deleting to the Trash (listed by trash-list), the tree's key commands, and the bounded wait for
// work under a path that is about to move.
#include "app/project/explorer_fixture.h"

#include "app/commands/commands.h"
#include "app/lsp/lsp_features.h"
#include "app/lsp/lsp_state.h"
#include "app/menus/context_menus.h"
#include "app/project/explorer_clipboard.h"
#include "app/project/explorer_commands.h"
#include "app/project/explorer_edit.h"
#include "app/project/moves.h"
#include "app/session/app_session.h"
#include "app/shell/title_bar.h"
#include "app/terminal/terminal.h"
#include "app/workspace/workspace.h"
#include "editor/editor.h"
#include "editor/selection.h"
#include "editor/typing.h"
#include "lsp/log.h"
#include "lsp/uri.h"
#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "platform/menu.h"
#include "support/eventually.h"
#include "support/unprivileged.h"
#include "syntax/languages.h"

#include <GLFW/glfw3.h>
#include <sys/fsuid.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

struct Alert_Log {
  static inline std::vector<std::pair<std::string, std::string>> seen;
  static inline int answer = 1000;
  static int record(const platform::Alert &a) {
    seen.push_back({a.message, a.informative});
    return answer;
  }
};

struct Editing : Explorer {
  void SetUp() override {
    Alert_Log::seen.clear();
    Alert_Log::answer = 1000;
    platform::alert_answerer = Alert_Log::record;
    app::register_commands();
  }
  void TearDown() override {
    platform::alert_answerer = nullptr;
    app::settle_limit_ns = 3'000'000'000;
    Explorer::TearDown();
    app::free_commands();
  }
  bool on_disk(const std::string &rel) {
    struct stat st;
    return lstat((root + "/" + rel).c_str(), &st) == 0;
  }
  // Starts an edit as the commands do, types the name and commits or cancels it.
  void create(const std::string &in_rel, bool folder, const char *name, bool commit = true) {
    w->sidebar.selected = in_rel.empty() ? -1 : node(in_rel);
    app::begin_create(w, folder);
    std::strcpy(w->sidebar.edit.name, name);
    app::finish_edit(w, commit);
  }
  void rename(const std::string &rel, const char *name) {
    w->sidebar.selected = node(rel);
    ASSERT_TRUE(app::begin_rename(w));
    EXPECT_STREQ(w->sidebar.edit.name, project().nodes[size_t(node(rel))].name.c_str());
    std::strcpy(w->sidebar.edit.name, name);
    app::finish_edit(w, true);
  }
  static std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

using Alerts = std::vector<std::pair<std::string, std::string>>;

TEST_F(Editing, CreatingTrimsTheNameOpensNewFilesAndReportsFailures) {
  open({{".gitignore", "out/\n"}, {"docs/readme.md", "r"}, {"out/o.txt", ""}});
  create("docs", false, "  a.txt \t");
  ASSERT_TRUE(on_disk("docs/a.txt"));
  EXPECT_EQ(w->sidebar.selected, node("docs/a.txt"));
  app::Tab *t = app::active_tab(w);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(app::tab_path(t), root + "/docs/a.txt");
  EXPECT_FALSE(t->preview) << "a new file opens as a normal tab";
  EXPECT_EQ(w->sidebar.edit.target, -1) << "idle again";

  create("docs/readme.md", true, "sub");  // a file selected: its folder
  EXPECT_TRUE(fs::is_directory(root + "/docs/sub"));
  EXPECT_EQ(w->sidebar.selected, node("docs/sub"));

  create("", false, "   ");
  create("", false, "cancelled.txt", false);
  EXPECT_FALSE(on_disk("cancelled.txt"));
  EXPECT_TRUE(Alert_Log::seen.empty());

  create("docs", false, "readme.md");
  create("docs", true, "a.txt");
  EXPECT_EQ(Alert_Log::seen, (Alerts{{"Could not create file", "readme.md"}, {"Could not create folder", "a.txt"}}));
  EXPECT_EQ(slurp(root + "/docs/readme.md"), "r");

  // In a folder not listed yet (ignored, so the crawl left it): the file is made and opened by its
  // path, and selected once the listing that opening the folder asked for brings it.
  ASSERT_FALSE(project().nodes[size_t(node("out"))].listed);
  create("out", false, "late.txt");
  ASSERT_TRUE(on_disk("out/late.txt"));
  EXPECT_EQ(app::tab_path(app::active_tab(w)), root + "/out/late.txt");
  ASSERT_TRUE(frames_until("the new file selected",
                           [&] { return node("out/late.txt") >= 0 && w->sidebar.selected == node("out/late.txt"); }));
}

TEST_F(Editing, RenamingMovesOpenDocumentsAndDetectsTheirLanguageAgain) {
  open({{"lib/x.c", "int x;"}, {"lib/y.c", "int y;"}, {"lib/deep/z.txt", "z"}, {"taken.c", ""}});
  app::Document *x = open_doc("lib/x.c");
  app::Document *y = open_doc("lib/y.c");
  app::Document *z = open_doc("lib/deep/z.txt");
  ASSERT_TRUE(x && y && z && x->language);
  y->language_chosen = true;
  const syntax::Language *chosen = y->language;

  rename("lib", "src");
  EXPECT_TRUE(fs::is_directory(root + "/src") && !on_disk("lib"));
  EXPECT_EQ(x->path, root + "/src/x.c");
  EXPECT_EQ(y->path, root + "/src/y.c");
  EXPECT_EQ(z->path, root + "/src/deep/z.txt");

  rename("src/x.c", "x.py");
  EXPECT_EQ(x->path, root + "/src/x.py");
  ASSERT_NE(x->language, nullptr);
  EXPECT_EQ(x->language->id, std::string_view("python")) << "detected again from the new name";
  rename("src/y.c", "y.py");
  EXPECT_EQ(y->language, chosen) << "the user's choice stays";

  struct stat before, after;
  ASSERT_EQ(stat((root + "/src").c_str(), &before), 0);
  rename("src/deep", " deep ");  // trimmed: the same name, nothing to do on disk
  ASSERT_EQ(stat((root + "/src").c_str(), &after), 0);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_TRUE(Alert_Log::seen.empty());

  rename("src/y.py", "../taken.c");
  rename("src/x.py", "y.py");
  EXPECT_EQ(Alert_Log::seen, (Alerts{{"Could not rename", "../taken.c"}, {"Could not rename", "y.py"}}));
  w->sidebar.selected = -1;
  EXPECT_FALSE(app::begin_rename(w)) << "nothing selected: the root is never renamed";
}

// The opens and closes the client sent clangd, in order, a close with the URI it named (the log
// keeps no text of messages that carry the document's).
std::vector<std::string> sent_open_close(lsp::Client &c) {
  std::vector<std::string> out;
  std::span<lsp::Log_Entry> entries = lsp::log_entries(c.log, 0, std::pmr::get_default_resource());
  for (const lsp::Log_Entry &e : entries) {
    if (e.kind != lsp::Log_Kind::Sent || (e.method != "textDocument/didOpen" && e.method != "textDocument/didClose"))
      continue;
    const size_t at = e.text.find("\"uri\":\"");
    const std::string_view uri = at == std::string_view::npos ? std::string_view() : e.text.substr(at + 7);
    out.push_back(std::string(e.method.substr(13)) + " " + std::string(uri.substr(0, uri.find('"'))));
  }
  lsp::log_entries_destroy(entries, std::pmr::get_default_resource());
  return out;
}

std::string uri(const std::string &path) {
  return std::string(lsp::path_to_uri(path, *std::pmr::get_default_resource()));
}

// clangd holds the tab's document and its symbols feed the breadcrumb drawn every frame; the file,
// then its folder, is renamed with unsaved text in the tab. The tab follows with its text, still
// modified; clangd is told the old name closed and the new one opened, and answers for the new
// one; typing and saving go on under the new name; a quit and a start bring the tab back there.
TEST_F(Editing, RenamingAFileAndItsFolderUnderClangdKeepsTheTabItsTextAndTheServerInStep) {
  test_support::Temp_Dir sessions;
  app::shared.session_base = sessions / "base";
  app::shared.quitting = false;
  struct Reset {
    ~Reset() { app::shared.session_base.clear(); }
  } reset;
  open({{"src/annotate.c", "int annotate(int x) {\n  return x;\n}\n"}, {"src/other.c", "int other;\n"}});
  app::Document *d = open_doc("src/annotate.c");
  ASSERT_NE(d, nullptr);
  app::Tab *tab = app::active_tab(w);
  ASSERT_EQ(tab->document, d);
  // The caret inside the function: the breadcrumb names it once clangd answered.
  editor::Selection in{25, 25};
  editor::set_selections(tab->editor, {&in, 1}, 0);
  ASSERT_TRUE(frames_until("clangd's symbols in the breadcrumb", [&] {
    return d->lsp.client && d->lsp.client->state == lsp::Client_State::Running && !app::caret_symbols(w, tab).empty();
  }));
  lsp::Client *clangd = d->lsp.client;
  auto type_at_start = [&](const std::string &text) {
    editor::Selection at{0, 0};
    editor::set_selections(tab->editor, {&at, 1}, 0);
    editor::type_text(tab->editor, text);
    tab->editor.version++;
  };
  type_at_start("/* one */\n");
  ASSERT_TRUE(app::document_modified(d));

  // Renamed with real keys: the name field commits inside a frame, which then draws the tab's
  // breadcrumb.
  ASSERT_TRUE(fixture::focus(w->platform));
  auto rename_by_keys = [&](const std::string &rel, const std::string &typed) {
    w->sidebar.selected = node(rel);
    w->focus = app::Focus::Sidebar;
    ASSERT_TRUE(fixture::xdo("key F2"));
    ASSERT_TRUE(frames_until("the name field has the keyboard", [&] { return w->sidebar.name_active; }));
    ASSERT_TRUE(fixture::xdo("type --delay 30 " + typed));
    ASSERT_TRUE(frames_until("the name typed", [&] { return std::string(w->sidebar.edit.name).starts_with(typed); }));
    ASSERT_TRUE(fixture::xdo("key Return"));
    ASSERT_TRUE(frames_until("the edit ended", [&] { return w->sidebar.edit.target == -1; }));
  };
  struct Step {
    const char *rel, *typed, *typed_after;  // the stem is selected: "annot" keeps ".c"
    std::string old_path, new_path;
  } steps[] = {
      {"src/annotate.c", "annot", "/* two */\n", root + "/src/annotate.c", root + "/src/annot.c"},
      {"src", "lib", "/* three */\n", root + "/src/annot.c", root + "/lib/annot.c"},
  };
  std::string text = "/* one */\nint annotate(int x) {\n  return x;\n}\n";
  for (const Step &step : steps) {
    SCOPED_TRACE(step.new_path);
    const size_t sent_before = sent_open_close(*clangd).size();
    rename_by_keys(step.rel, step.typed);
    ASSERT_TRUE(Alert_Log::seen.empty());
    EXPECT_EQ(d->path, step.new_path);
    EXPECT_EQ(app::active_tab(w), tab);
    EXPECT_EQ(text_of(d), text) << "the unsaved text goes along";
    EXPECT_TRUE(app::document_modified(d)) << "and stays unsaved";
    // Frames draw the breadcrumb while the document is away from its server and when it is back.
    ASSERT_TRUE(frames_until("clangd told of the new name", [&] {
      return sent_open_close(*clangd).size() >= sent_before + 2 && d->lsp.client == clangd;
    }));
    const std::vector<std::string> sent = sent_open_close(*clangd);
    EXPECT_EQ(std::vector<std::string>(sent.begin() + long(sent_before), sent.end()),
              (std::vector<std::string>{"didClose " + uri(step.old_path), "didOpen "}));
    EXPECT_FALSE(clangd->documents.count(std::string_view(step.old_path)));
    auto held = clangd->documents.find(std::string_view(step.new_path));
    ASSERT_NE(held, clangd->documents.end());
    EXPECT_TRUE(held->second->opened);
    EXPECT_EQ(std::string(held->second->uri), uri(step.new_path));
    const int64_t inside = text::tree_length(d->buffer->root) - 4;  // at "return x;"
    editor::Selection there{inside, inside};
    editor::set_selections(tab->editor, {&there, 1}, 0);
    ASSERT_TRUE(frames_until("clangd's symbols of the new name", [&] { return !app::caret_symbols(w, tab).empty(); }));

    type_at_start(step.typed_after);
    text = step.typed_after + text;
    ASSERT_TRUE(app::save(w, tab));
    ASSERT_TRUE(app::save_wait(d));
    EXPECT_EQ(slurp(step.new_path), text);
    EXPECT_FALSE(fs::exists(step.old_path));
    EXPECT_FALSE(app::document_modified(d));
    type_at_start("/* unsaved */\n");
    text = "/* unsaved */\n" + text;
  }

  // Quit and start again: the tab comes back under the new name with its unsaved text, and no
  // document under an old one.
  app::session_shutdown(w);
  app::shared.quitting = true;
  app::window_close(w);
  app::shared.quitting = false;
  w = app::window_open();
  ASSERT_NE(w, nullptr);
  w->session.restore_wait = INT64_MAX;
  ASSERT_TRUE(app::open_folder(w, root, {}));
  ASSERT_TRUE(
      frames_until("the tab restored", [&] { return app::find_document(w->workspace, root + "/lib/annot.c"); }));
  app::Document *back = app::find_document(w->workspace, root + "/lib/annot.c");
  EXPECT_EQ(text_of(back), text);
  for (const app::Document *doc : w->workspace.documents) EXPECT_EQ(doc->path, root + "/lib/annot.c");
}

TEST_F(Editing, DropsMoveIntoFoldersAndRefuseAFolderIntoItself) {
  open({{"a/in/f.txt", "f"}, {"b/g.txt", "g"}, {"top.txt", "t"}});
  app::Document *f = open_doc("a/in/f.txt");
  EXPECT_TRUE(app::move_node(w, node("a/in/f.txt"), node("b")));
  EXPECT_TRUE(on_disk("b/f.txt") && !on_disk("a/in/f.txt"));
  EXPECT_EQ(f->path, root + "/b/f.txt");
  // Onto a file row: the file's folder; below the rows: the root.
  EXPECT_TRUE(app::move_node(w, node("top.txt"), project().nodes[size_t(node("b/g.txt"))].parent));
  EXPECT_TRUE(on_disk("b/top.txt"));
  EXPECT_TRUE(app::move_node(w, node("b/top.txt"), 0));
  EXPECT_TRUE(on_disk("top.txt"));
  // Onto its own folder: success, nothing to do.
  EXPECT_TRUE(app::move_node(w, node("b/g.txt"), node("b")));
  EXPECT_TRUE(on_disk("b/g.txt"));
  EXPECT_TRUE(Alert_Log::seen.empty());
  EXPECT_FALSE(app::move_node(w, node("a"), node("a/in")));
  EXPECT_FALSE(app::move_node(w, node("a"), node("a")));
  EXPECT_EQ(Alert_Log::seen, (Alerts{{"Could not move", "a"}, {"Could not move", "a"}}));
  EXPECT_TRUE(fs::is_directory(root + "/a/in"));
}

TEST_F(Editing, CopyPutsAFileUrlOnTheClipboardAndPasteCopiesOrMoves) {
  open({{"report.txt", "r"}, {"dir/x", "x"}, {"other/o.txt", "o"}});
  const std::string out = root + "/../clip-out-" + std::to_string(getpid());
  w->sidebar.selected = node("report.txt");
  app::explorer_copy(w, false);
  ASSERT_EQ(fixture::sh("xclip -selection clipboard -t text/uri-list -o > '" + out + "'"), 0);
  EXPECT_EQ(slurp(out), "file://" + root + "/report.txt\r\n");
  fs::remove(out);

  app::explorer_paste(w);  // into the file's folder: a copy beside it
  app::explorer_paste(w);
  EXPECT_EQ(slurp(root + "/report copy.txt"), "r");
  EXPECT_EQ(slurp(root + "/report copy 2.txt"), "r");
  EXPECT_EQ(w->sidebar.selected, node("report copy 2.txt")) << "the pasted item is revealed";

  // Cut, then paste into a folder: moved, and the clipboard no longer offers it.
  w->sidebar.selected = node("report copy.txt");
  app::explorer_copy(w, true);
  EXPECT_TRUE(app::explorer_is_cut(w, node("report copy.txt")));
  w->sidebar.selected = node("dir");
  app::explorer_paste(w);
  EXPECT_TRUE(on_disk("dir/report copy.txt") && !on_disk("report copy.txt"));
  EXPECT_TRUE(platform::clipboard_files().empty());
  EXPECT_TRUE(w->sidebar.cut_path.empty());

  // Cut, then another program puts its own list there: that list is copied, the cut item stays.
  w->sidebar.selected = node("other/o.txt");
  app::explorer_copy(w, true);
  ASSERT_EQ(fixture::sh("printf 'file://" + root + "/dir/x\\r\\n' | xclip -selection clipboard -t text/uri-list -i"),
            0);
  ASSERT_TRUE(fixture::wait_until("xclip owns the clipboard", [&] {
    return platform::clipboard_files() == std::vector<std::string>{root + "/dir/x"};
  }));
  w->sidebar.selected = node("other");
  app::explorer_paste(w);
  EXPECT_EQ(slurp(root + "/other/x"), "x");
  EXPECT_TRUE(on_disk("dir/x") && on_disk("other/o.txt"));
  EXPECT_EQ(w->sidebar.selected, node("other/x"));

  // A folder pasted into itself.
  w->sidebar.selected = node("dir");
  app::explorer_copy(w, false);
  app::explorer_paste(w);
  EXPECT_EQ(Alert_Log::seen, (Alerts{{"Could not paste", "dir"}}));
  EXPECT_FALSE(on_disk("dir/dir"));
  fixture::sh("xclip -selection clipboard -i < /dev/null");
}

// A link to a folder pasted under a name that a "name/" pattern names is no folder to the rules,
// as to git: it is not marked ignored (the real folder pasted beside it is).
TEST_F(Editing, APastedLinkToAFolderIsJudgedAsGitJudgesIt) {
  const std::string top = fs::canonical(tmp.path).string();
  tmp.write(".gitignore", "lnk/\nreal2/\n");
  tmp.write("real/f", "");
  tmp.write("dir/keep", "");
  fs::create_directory_symlink(top + "/real", top + "/lnk");
  open({});
  for (const char *name : {"lnk", "real"}) {
    w->sidebar.selected = node(name);
    app::explorer_copy(w, false);
    w->sidebar.selected = node("dir");
    app::explorer_paste(w);
  }
  // Made by the paste itself, in this frame, and then listed again by the folder's change.
  ASSERT_GE(node("dir/lnk"), 0);
  ASSERT_TRUE(project().nodes[size_t(node("dir/lnk"))].link);
  EXPECT_FALSE(project().nodes[size_t(node("dir/lnk"))].ignored);
  fs::rename(root + "/dir/real", root + "/dir/real2");  // named by the folder pattern
  ASSERT_TRUE(frames_until("the renamed copy in the tree", [&] { return node("dir/real2") >= 0; }));
  EXPECT_FALSE(project().nodes[size_t(node("dir/lnk"))].ignored);
  EXPECT_TRUE(project().nodes[size_t(node("dir/real2"))].ignored);
  EXPECT_EQ(fixture::sh("cd '" + root + "' && git init -q && git check-ignore -q --no-index dir/lnk"), 1)
      << "git does not ignore the link";
  fixture::sh("xclip -selection clipboard -i < /dev/null");
}

TEST_F(Editing, DeleteMovesToTheTrashAndMarksOpenDocumentsMissing) {
  test_support::Temp_Dir data;
  std::string data_home = fs::canonical(data.path).string();
  std::string kept = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  open({{"gone/a.txt", "a"}, {"keep.txt", "k"}});
  if (kept.empty())
    unsetenv("XDG_DATA_HOME");
  else
    setenv("XDG_DATA_HOME", kept.c_str(), 1);
  app::Document *a = open_doc("gone/a.txt");

  Alert_Log::answer = 1000;  // Cancel, the default
  w->sidebar.selected = node("gone");
  app::run_command(w, "deleteFile");
  EXPECT_TRUE(on_disk("gone/a.txt"));
  Alert_Log::answer = 1001;  // Move to Trash
  app::run_command(w, "deleteFile");
  EXPECT_FALSE(on_disk("gone"));
  EXPECT_EQ(node("gone"), -1);
  EXPECT_EQ(w->sidebar.selected, -1);
  ASSERT_TRUE(frames_until("the document marked missing", [&] { return a->missing; }));
  const std::string out = data_home + "/list";
  ASSERT_EQ(fixture::sh("XDG_DATA_HOME='" + data_home + "' trash-list > '" + out + "'"), 0);
  EXPECT_NE(slurp(out).find(root + "/gone"), std::string::npos) << slurp(out);

  w->sidebar.selected = 0;
  app::run_command(w, "deleteFile");
  ASSERT_EQ(Alert_Log::seen.size(), 4u);  // asked and cancelled, asked, asked for the root, refused
  EXPECT_EQ(Alert_Log::seen[0].first, "Are you sure you want to delete 'gone' and its contents?");
  EXPECT_EQ(Alert_Log::seen[0].second, "You can restore this folder from the Trash.");
  EXPECT_EQ(Alert_Log::seen.back().first, "Could not move to Trash");
  EXPECT_TRUE(fs::is_directory(root));
}

// Deleting for good asks its own question (Cancel the default) and removes the item, a folder with
// what it holds; a link inside goes, never what it points to; nothing reaches the Trash.
TEST_F(Editing, DeletingForGoodAsksFirstRemovesTheItemAndNeverFollowsALink) {
  test_support::Temp_Dir data, outside;
  std::string data_home = fs::canonical(data.path).string();
  std::string kept = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  const std::string target = outside.write("kept/x.txt", "x");
  open({{"dir/a.txt", "a"}, {"dir/sub/b.txt", "b"}, {"other.txt", "o"}});
  if (kept.empty())
    unsetenv("XDG_DATA_HOME");
  else
    setenv("XDG_DATA_HOME", kept.c_str(), 1);
  ASSERT_EQ(symlink((outside.path / "kept").c_str(), (root + "/dir/link").c_str()), 0);
  app::Document *a = open_doc("dir/a.txt");

  w->sidebar.selected = node("dir");
  Alert_Log::answer = 1000;  // Cancel, the default
  app::run_command(w, "deleteFilePermanently");
  EXPECT_TRUE(on_disk("dir/a.txt"));
  Alert_Log::answer = 1001;  // Delete Permanently
  app::run_command(w, "deleteFilePermanently");
  EXPECT_FALSE(on_disk("dir"));
  EXPECT_EQ(node("dir"), -1);
  EXPECT_EQ(slurp(target), "x") << "the link's target stays";
  ASSERT_TRUE(frames_until("the document marked missing", [&] { return a->missing; }));
  w->sidebar.selected = node("other.txt");
  app::run_command(w, "deleteFilePermanently");
  EXPECT_FALSE(on_disk("other.txt"));
  EXPECT_EQ(Alert_Log::seen,
            (Alerts{{"Are you sure you want to permanently delete 'dir' and its contents?", "This cannot be undone."},
                    {"Are you sure you want to permanently delete 'dir' and its contents?", "This cannot be undone."},
                    {"Are you sure you want to permanently delete 'other.txt'?", "This cannot be undone."}}));
  EXPECT_FALSE(fs::exists(data_home + "/Trash/files")) << "nothing went to the Trash";
}

// A delete that fails part way lists the folder again: what went is gone from the tree, what stayed
// is still there. A move to the Trash that fails moved nothing, and the tree stays as it was. Root
// deletes anything, so the commands run with an ordinary user's file-system identity; the project
// folder is not theirs to change, the folders in it are.
TEST_F(Editing, AFailedDeleteShowsWhatIsLeftAndAFailedMoveToTheTrashChangesNothing) {
  test_support::Temp_Dir data;
  const std::string data_home = fs::canonical(data.path).string();
  std::string kept = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  open({{"dir/a.txt", "a"}, {"dir/sub/b.txt", "b"}, {"other/c.txt", "c"}});
  if (kept.empty())
    unsetenv("XDG_DATA_HOME");
  else
    setenv("XDG_DATA_HOME", kept.c_str(), 1);
  ASSERT_GE(node("dir/sub/b.txt"), 0);
  ASSERT_GE(node("other/c.txt"), 0);
  chmod(root.c_str(), 0755);
  for (const char *folder : {"dir", "dir/sub", "other"}) chmod((root + "/" + folder).c_str(), 0777);
  const auto as_user = [&](const char *command) {
    if (geteuid() == 0)
      setfsuid(test_support::NOBODY_UID);
    ASSERT_TRUE(geteuid() != 0 || setfsuid(uid_t(-1)) == int(test_support::NOBODY_UID));
    app::run_command(w, command);
    if (geteuid() == 0)
      setfsuid(0);
  };

  // What the folder held goes; the folder itself cannot leave the project folder.
  Alert_Log::answer = 1001;  // Delete Permanently
  w->sidebar.selected = node("dir");
  as_user("deleteFilePermanently");
  ASSERT_EQ(Alert_Log::seen.size(), 2u);
  EXPECT_EQ(Alert_Log::seen[1], (std::pair<std::string, std::string>{"Could not delete", "dir"}));
  EXPECT_TRUE(fs::is_directory(root + "/dir"));
  EXPECT_TRUE(fs::is_empty(root + "/dir"));
  EXPECT_TRUE(
      frames_until("what went gone from the tree", [&] { return node("dir/a.txt") == -1 && node("dir/sub") == -1; }));
  EXPECT_GE(node("dir"), 0);

  Alert_Log::seen.clear();
  w->sidebar.selected = node("other");
  as_user("deleteFile");  // Move to Trash
  ASSERT_EQ(Alert_Log::seen.size(), 2u);
  EXPECT_EQ(Alert_Log::seen[1], (std::pair<std::string, std::string>{"Could not move to Trash", "other"}));
  EXPECT_TRUE(on_disk("other/c.txt"));
  EXPECT_GE(node("other/c.txt"), 0);
  EXPECT_EQ(w->sidebar.selected, node("other"));
  EXPECT_FALSE(fs::exists(data_home + "/Trash/files/other"));
}

// A link to a folder goes to the Trash as a link: the question speaks of it alone, and the folder
// it leads to keeps everything in it.
TEST_F(Editing, DeletingALinkToAFolderMovesTheLinkAlone) {
  test_support::Temp_Dir data, elsewhere;
  const std::string data_home = fs::canonical(data.path).string();
  const std::string target = fs::canonical(elsewhere.path).string();
  elsewhere.write("inner.txt", "kept");
  std::string kept = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  fs::create_symlink(target, tmp.path / "lnk");
  open({{"keep.txt", "k"}});
  if (kept.empty())
    unsetenv("XDG_DATA_HOME");
  else
    setenv("XDG_DATA_HOME", kept.c_str(), 1);
  ASSERT_GE(node("lnk"), 0);
  ASSERT_EQ(project().nodes[size_t(node("lnk"))].kind, project::Node_Kind::Dir);
  w->sidebar.selected = node("lnk");
  Alert_Log::answer = 1001;  // Move to Trash
  app::run_command(w, "deleteFile");
  ASSERT_EQ(Alert_Log::seen.size(), 1u);
  EXPECT_EQ(Alert_Log::seen[0].first, "Are you sure you want to delete 'lnk'?");
  EXPECT_EQ(Alert_Log::seen[0].second, "You can restore this file from the Trash.");
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.path / "lnk")));
  EXPECT_EQ(slurp(target + "/inner.txt"), "kept") << "what the link leads to stays";
  EXPECT_TRUE(fs::is_symlink(data_home + "/Trash/files/lnk"));
}

// A link that leads back to itself is listed, and opening it says it is a loop instead of offering
// to create a file that was "not found".
TEST_F(Editing, OpeningALinkLoopSaysItIsALoop) {
  open({{"a.txt", "a"}});
  ASSERT_EQ(symlink("loop.txt", (root + "/loop.txt").c_str()), 0);
  app::run_command(w, "workbench.files.action.refreshFilesExplorer");
  ASSERT_TRUE(frames_until("the loop listed", [&] { return node("loop.txt") >= 0; }));
  w->sidebar.selected = node("loop.txt");
  app::run_command(w, "explorer.openAndPassFocus");
  ASSERT_EQ(Alert_Log::seen.size(), 1u);
  EXPECT_EQ(Alert_Log::seen[0].first, "Unable to open 'loop.txt'");
  EXPECT_NE(Alert_Log::seen[0].second.find("link loop"), std::string::npos) << Alert_Log::seen[0].second;
  EXPECT_EQ(app::active_tab(w), nullptr);
  struct stat st;
  EXPECT_EQ(lstat((root + "/loop.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "still the link";
}

TEST_F(Editing, TreeKeysPathsAndOpeningToTheSide) {
  open({{"a/b/deep.txt", ""}, {"top.txt", "t"}});
  app::Sidebar &s = w->sidebar;
  s.selected = node("a");
  app::run_command(w, "list.expand");
  app::run_command(w, "list.focusDown");
  EXPECT_EQ(s.selected, node("a/b"));
  app::run_command(w, "list.expand");
  app::run_command(w, "list.focusDown");
  EXPECT_EQ(s.selected, node("a/b/deep.txt"));
  app::run_command(w, "list.collapse");
  EXPECT_EQ(s.selected, node("a/b")) << "a file two levels deep selects its folder";
  app::run_command(w, "list.collapse");
  EXPECT_FALSE(s.expanded.count(node("a/b")));
  for (int i = 0; i < 5; i++) app::run_command(w, "list.focusDown");
  EXPECT_EQ(s.selected, node("top.txt")) << "the last row stays";
  app::run_command(w, "list.collapse");
  EXPECT_EQ(s.selected, node("top.txt")) << "a top-level file: nothing";

  app::run_command(w, "copyFilePath");
  EXPECT_EQ(platform::clipboard_get(w->platform), root + "/top.txt");
  s.selected = node("a/b");
  app::run_command(w, "copyRelativeFilePath");
  EXPECT_EQ(platform::clipboard_get(w->platform), "a/b");

  s.selected = node("top.txt");
  app::run_command(w, "filesExplorer.openFilePreserveFocus");
  EXPECT_TRUE(app::active_tab(w)->preview);
  EXPECT_EQ(w->focus, app::Focus::Sidebar);
  app::run_command(w, "explorer.openAndPassFocus");
  EXPECT_FALSE(app::active_tab(w)->preview);
  EXPECT_EQ(w->focus, app::Focus::Editor);
  // The last group has tabs: it is split and the file opens in the new group on the right.
  app::run_command(w, "explorer.openToSide");
  std::vector<app::Split_Node *> groups = app::leaves(w->workspace);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(w->workspace.active, groups[1]);
  EXPECT_EQ(app::tab_path(app::active_tab(w)), root + "/top.txt");
  app::run_command(w, "selectForCompare");
  EXPECT_EQ(w->compare_path, root + "/top.txt");

  app::run_command(w, "workbench.files.action.collapseExplorerFolders");
  EXPECT_TRUE(s.expanded.empty());
  s.selected = -1;
  w->workspace.active = groups[0];
  app::run_command(w, "workbench.files.action.showActiveFileInExplorer");
  EXPECT_EQ(s.selected, node("top.txt"));
}

// A terminal in the selected folder, the selected file's folder, or the root without a selection;
// the panel shows it with the keyboard.
TEST_F(Editing, OpenInIntegratedTerminalStartsInTheNodesFolder) {
  open({{"a/b/deep.txt", ""}});
  struct Case {
    const char *selected;  // null: no selection
    std::string folder;
  } cases[] = {{"a", root + "/a"}, {"a/b/deep.txt", root + "/a/b"}, {nullptr, root}};
  for (const Case &c : cases) {
    w->sidebar.selected = c.selected ? node(c.selected) : -1;
    size_t before = w->terminals.size();
    app::run_command(w, "openInIntegratedTerminal");
    ASSERT_EQ(w->terminals.size(), before + 1) << (c.selected ? c.selected : "(root)");
    // The shell's process changes folder after it is made (and before its program starts).
    std::string cwd = "/proc/" + std::to_string(w->terminals.back()->session->pid) + "/cwd";
    std::error_code e;
    test_support::eventually(
        [&] { return std::filesystem::canonical(cwd, e) == std::filesystem::canonical(c.folder); });
    EXPECT_EQ(std::filesystem::canonical(cwd, e), std::filesystem::canonical(c.folder));
    EXPECT_TRUE(w->panel.visible);
    EXPECT_EQ(w->panel.tab, app::Panel_Tab::Terminal);
    EXPECT_EQ(w->focus, app::Focus::Terminal);
    w->focus = app::Focus::Sidebar;
  }
}

TEST_F(Editing, AMoveWaitsForALoadUnderItsPathOnlySoLong) {
  open({{"d/f.txt", "f"}});
  app::Loading_Tab made = app::open_loading_tab_in(w->workspace, w->workspace.active, root + "/d/f.txt", false, false);
  // A read that never ends, as on a dead mount.
  auto *job = new app::Load_Job;
  job->path = root + "/d/f.txt";
  made.tab->loading->job = job;
  app::settle_limit_ns = 20'000'000;
  EXPECT_TRUE(app::moves_settle(root + "/elsewhere"));
  EXPECT_FALSE(app::moves_settle(root + "/d"));
  rename("d", "e");
  EXPECT_EQ(Alert_Log::seen, (Alerts{{"Could not rename", "e"}}));
  EXPECT_TRUE(on_disk("d/f.txt"));
  made.tab->loading->job = nullptr;
  delete job;
}

}

namespace {

// Real keys, pointer and menu on the window: the name field commits on Return, cancels on Escape
// and on a click elsewhere; Return on a selected row renames it; a drag onto a folder row moves;
// a right click shows the file's menu, whose row runs after it closes.
TEST_F(Editing, RealKeysDragsAndTheContextMenu) {
  open({{"dir/in.txt", ""}, {"b.txt", "b"}});
  fixture::Test_Window *pump = fixture::open(1020, 0, 200, 200);
  ASSERT_TRUE(fixture::shown(pump));
  glfwSetWindowPos(w->platform->handle, 0, 0);
  ASSERT_TRUE(fixture::focus(w->platform));
  ASSERT_TRUE(frames_until("the rows", [&] { return w->sidebar.rows.size() == 2; }));
  const std::string win = std::to_string(w->platform->x11_window);
  auto row_y = [&](int i) { return std::to_string(int(w->platform->titlebar_height + 35 + 22 + 22 * i + 11)); };
  auto input = [&](const std::string &args) {
    ASSERT_TRUE(fixture::xdo(args));
    uint64_t seen = w->platform->frames;
    ASSERT_TRUE(frames_until("a frame after " + args, [&] { return w->platform->frames > seen + 1; }));
  };
  auto field_active = [&] {
    return frames_until("the name field has the keyboard", [&] { return w->sidebar.name_active; });
  };
  auto idle = [&] { return frames_until("the edit ended", [&] { return w->sidebar.edit.target == -1; }); };

  w->sidebar.selected = -1;
  app::run_command(w, "explorer.newFile");
  ASSERT_TRUE(field_active());
  input("type --delay 30 new.txt");
  input("key Return");
  ASSERT_TRUE(frames_until("new.txt made", [&] { return on_disk("new.txt"); }));
  ASSERT_NE(app::active_tab(w), nullptr);
  EXPECT_EQ(app::tab_path(app::active_tab(w)), root + "/new.txt");

  app::run_command(w, "explorer.newFolder");
  ASSERT_TRUE(field_active());
  input("type --delay 30 junk");
  input("key Escape");
  ASSERT_TRUE(idle());
  app::run_command(w, "explorer.newFile");
  ASSERT_TRUE(field_active());
  input("type --delay 30 x");
  input("mousemove --window " + win + " 120 600");
  input("click 1");
  ASSERT_TRUE(idle());
  EXPECT_FALSE(on_disk("junk") || on_disk("x")) << "a cancelled name leaves nothing on disk";

  // F2 on the selected row (the side bar has the keyboard) renames it with the stem of its name
  // selected: what is typed replaces the stem, the extension stays. A folder's whole name is
  // selected. Enter on a row opens it.
  struct Rename {
    const char *from, *typed, *to;
  } renames[] = {{"b.txt", "c", "c.txt"}, {"dir", "d2", "d2"}, {"d2", "dir", "dir"}};
  for (const Rename &r : renames) {
    w->sidebar.selected = node(r.from);
    w->focus = app::Focus::Sidebar;
    input("key F2");
    ASSERT_TRUE(field_active()) << r.from;
    input(std::string("type --delay 30 ") + r.typed);
    input("key Return");
    ASSERT_TRUE(frames_until(std::string("renamed to ") + r.to, [&] { return on_disk(r.to) && !on_disk(r.from); }));
  }
  w->sidebar.selected = node("c.txt");
  w->focus = app::Focus::Sidebar;
  input("key Return");
  ASSERT_TRUE(frames_until("c.txt opened",
                           [&] { return app::active_tab(w) && app::tab_path(app::active_tab(w)) == root + "/c.txt"; }));
  EXPECT_EQ(w->sidebar.edit.target, -1) << "Enter opens, it starts no rename";
  // Delete asks before the Trash, Shift+Delete asks before deleting for good; both answered Cancel.
  for (const char *key : {"Delete", "shift+Delete"}) {
    Alert_Log::seen.clear();
    w->sidebar.selected = node("c.txt");
    w->focus = app::Focus::Sidebar;
    input(std::string("key ") + key);
    ASSERT_TRUE(frames_until(std::string("the question of ") + key, [&] { return !Alert_Log::seen.empty(); }));
    EXPECT_EQ(Alert_Log::seen[0].first, std::string(key) == "Delete"
                                            ? "Are you sure you want to delete 'c.txt'?"
                                            : "Are you sure you want to permanently delete 'c.txt'?");
    EXPECT_TRUE(on_disk("c.txt"));
  }
  Alert_Log::seen.clear();

  // Rows: dir, c.txt, new.txt. Dragging c.txt onto dir.
  ASSERT_TRUE(frames_until("the rows", [&] { return w->sidebar.rows.size() == 3; }));
  input("mousemove --window " + win + " 120 " + row_y(1));
  input("mousedown 1");
  input("mousemove --window " + win + " 130 " + std::to_string(std::stoi(row_y(1)) - 8));
  input("mousemove --window " + win + " 120 " + row_y(0));
  input("mouseup 1");
  ASSERT_TRUE(frames_until("dropped into dir", [&] { return on_disk("dir/c.txt"); }));

  // The file's menu: its rows with their chord labels; Copy Relative Path runs after it closes.
  ASSERT_TRUE(frames_until("the rows", [&] { return w->sidebar.rows.size() == 2; }));  // dir, new.txt
  std::vector<std::string> titles;
  std::string delete_key, delete_for_good_key, rename_key;
  fixture::Driver d = fixture::drive(
      pump, {{"the explorer menu open",
              [&] {
                if (!platform::tracked.rows || !fixture::dialog_ready(w->platform))
                  return false;
                for (const platform::Menu_Row &r : *platform::tracked.rows) {
                  titles.push_back(r.kind == platform::Menu_Row_Kind::Separator ? "-" : r.title);
                  if (r.title == "Delete")
                    delete_key = r.key;
                  if (r.title == "Delete Permanently")
                    delete_for_good_key = r.key;
                  if (r.title == "Rename…")
                    rename_key = r.key;
                }
                return true;
              },
              "",
              [&] {
                for (const platform::Menu_Tracking::Place &place : platform::tracked.places)
                  if (place.title == "Copy Relative Path")
                    return "mousemove --window " + win + " " + std::to_string(int(place.rect[0] + place.rect[2] / 2)) +
                           " " + std::to_string(int(place.rect[1] + place.rect[3] / 2)) + " click 1";
                return std::string("key Escape");
              }}});
  platform::current = w->platform;
  ASSERT_TRUE(fixture::xdo("mousemove --window " + win + " 120 " + row_y(1)));
  ASSERT_TRUE(fixture::xdo("click 3"));
  fixture::finish(d);
  EXPECT_EQ(titles, (std::vector<std::string>{"Open to the Side", "Open With…", "Reveal in File Manager",
                                              "Open in Integrated Terminal", "-", "Select for Compare", "-",
                                              "Open Timeline", "-", "Cut", "Copy", "-", "Copy Path",
                                              "Copy Relative Path", "-", "Rename…", "Delete", "Delete Permanently"}));
  EXPECT_EQ(rename_key, "F2");
  EXPECT_EQ(delete_key, "Delete");
  EXPECT_EQ(delete_for_good_key, "Shift+Delete");
  EXPECT_TRUE(
      frames_until("the relative path copied", [&] { return platform::clipboard_get(w->platform) == "new.txt"; }));
  fixture::close(pump);
}

}

namespace {

// Pointer input that opens nothing or runs the explorer's own controls: a drag that comes back
// to its row opens nothing; right clicks on a folder and below the rows select what they hit and
// show its menu; the header's buttons run their commands and a click beside them folds the tree;
// the scrollbar's thumb follows a drag without the press reaching the rows under it; the
// switcher's icons change the view.
TEST_F(Editing, DragsRightClicksHeaderButtonsTheScrollbarAndTheSwitcher) {
  // The user's global ignore file lies in a home of the test's own, so that Refresh has something
  // new to read.
  test_support::Temp_Dir home;
  std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char *saved_config = std::getenv("XDG_CONFIG_HOME");
  std::string saved_config_text = saved_config ? saved_config : "";
  setenv("HOME", home.path.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  std::vector<std::pair<std::string, std::string>> files{{"a.txt", "a"}, {"b.txt", "b"}};
  for (int i = 0; i < 60; i++) files.push_back({"dir/f" + std::to_string(100 + i) + ".txt", ""});
  open(files);
  setenv("HOME", saved_home.c_str(), 1);
  if (saved_config)
    setenv("XDG_CONFIG_HOME", saved_config_text.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");

  fixture::Test_Window *pump = fixture::open(1020, 0, 200, 200);
  ASSERT_TRUE(fixture::shown(pump));
  glfwSetWindowPos(w->platform->handle, 0, 0);
  ASSERT_TRUE(fixture::focus(w->platform));
  ASSERT_TRUE(frames_until("the rows", [&] { return w->sidebar.rows.size() == 3; }));  // dir, a.txt, b.txt
  const std::string win = std::to_string(w->platform->x11_window);
  int width = 0, height = 0;
  glfwGetWindowSize(w->platform->handle, &width, &height);
  const float side = app::sidebar_width(w->sidebar_width, float(width));
  const float title = w->platform->titlebar_height;
  const float header = title + 35, tree_top = header + 22;
  auto at = [&](float x, float y) { return std::to_string(int(x)) + " " + std::to_string(int(y)); };
  auto row = [&](int i) { return at(120, tree_top + 22 * float(i) + 11); };
  auto input = [&](const std::string &args) {
    ASSERT_TRUE(fixture::xdo(args));
    uint64_t seen = w->platform->frames;
    ASSERT_TRUE(frames_until("a frame after " + args, [&] { return w->platform->frames > seen + 1; }));
  };
  auto move = [&](const std::string &place) { input("mousemove --window " + win + " " + place); };

  // A press on a.txt, a drag over b.txt and back, the release over a.txt: selected, nothing opened.
  move(row(1));
  input("mousedown 1");
  move(at(128, tree_top + 22 + 3));
  move(row(2));
  move(row(1));
  input("mouseup 1");
  EXPECT_EQ(w->sidebar.selected, node("a.txt"));
  EXPECT_EQ(app::active_tab(w), nullptr) << "a drag opens nothing";
  EXPECT_TRUE(on_disk("a.txt") && on_disk("b.txt"));
  EXPECT_TRUE(Alert_Log::seen.empty());

  // Right clicks: the menu of what is under the pointer, closed again with Escape.
  auto menu_titles = [&](const std::string &place) {
    std::vector<std::string> titles;
    fixture::Driver d =
        fixture::drive(pump, {{"the explorer menu open",
                               [&] {
                                 if (!platform::tracked.rows || !fixture::dialog_ready(w->platform))
                                   return false;
                                 for (const platform::Menu_Row &r : *platform::tracked.rows)
                                   titles.push_back(r.kind == platform::Menu_Row_Kind::Separator ? "-" : r.title);
                                 return true;
                               },
                               "key Escape"}});
    platform::current = w->platform;
    EXPECT_TRUE(fixture::xdo("mousemove --window " + win + " " + place));
    EXPECT_TRUE(fixture::xdo("click 3"));
    fixture::finish(d);
    return titles;
  };
  auto rows_of = [&](app::Explorer_Target target) {
    std::vector<platform::Menu_Row> rows;
    app::build_explorer_menu(w, target, "", rows);
    std::vector<std::string> titles;
    for (const platform::Menu_Row &r : rows)
      titles.push_back(r.kind == platform::Menu_Row_Kind::Separator ? "-" : r.title);
    return titles;
  };
  std::vector<std::string> folder_menu = menu_titles(row(0));
  EXPECT_EQ(w->sidebar.selected, node("dir"));
  EXPECT_EQ(w->focus, app::Focus::Sidebar);
  std::vector<std::string> root_menu = menu_titles(row(6));
  EXPECT_EQ(w->sidebar.selected, -1) << "below the rows: the root";
  EXPECT_EQ(folder_menu, rows_of(app::Explorer_Target::Folder));
  EXPECT_EQ(root_menu, rows_of(app::Explorer_Target::Root));
  EXPECT_NE(folder_menu, rows_of(app::Explorer_Target::File));
  EXPECT_FALSE(root_menu.empty());

  // The header's buttons: New File and New Folder start naming in the root; Refresh reads the
  // ignore rules again; Collapse Folders folds every folder.
  auto button = [&](int i) { return at(side - 96 + 22 * float(i) + 10, header + 11); };
  move(button(0));
  input("click 1");
  EXPECT_EQ(w->sidebar.edit.target, 0);
  EXPECT_EQ(w->sidebar.edit.mode, app::Edit_Mode::New_File);
  app::finish_edit(w, false);
  move(button(1));
  input("click 1");
  EXPECT_EQ(w->sidebar.edit.target, 0);
  EXPECT_EQ(w->sidebar.edit.mode, app::Edit_Mode::New_Folder);
  app::finish_edit(w, false);
  home.write("config/git/ignore", "b.txt\n");
  ASSERT_FALSE(project().nodes[size_t(node("b.txt"))].ignored);
  move(button(2));
  input("click 1");
  ASSERT_TRUE(frames_until("b.txt ignored after the refresh",
                           [&] { return node("b.txt") >= 0 && project().nodes[size_t(node("b.txt"))].ignored; }));
  app::toggle_dir(w->sidebar, node("dir"));
  ASSERT_TRUE(frames_until("dir's rows", [&] { return w->sidebar.rows.size() == 63; }));
  move(button(3));
  input("click 1");
  EXPECT_TRUE(w->sidebar.expanded.empty());
  ASSERT_TRUE(frames_until("dir folded", [&] { return w->sidebar.rows.size() == 3; }));
  // Beside the buttons the header folds and unfolds the section.
  move(at(60, header + 11));
  input("click 1");
  EXPECT_FALSE(w->sidebar.explorer_open);
  EXPECT_TRUE(w->sidebar.rows.empty());
  input("click 1");
  EXPECT_TRUE(w->sidebar.explorer_open);
  EXPECT_EQ(w->sidebar.rows.size(), 3u);

  // The scrollbar: its thumb follows the pointer down and back past the top; the rows under the
  // strip take no press.
  w->sidebar.selected = node("a.txt");
  app::toggle_dir(w->sidebar, node("dir"));
  ASSERT_TRUE(frames_until("dir's rows", [&] { return w->sidebar.rows.size() == 63; }));
  move(at(side - 7, tree_top + 10));
  input("mousedown 1");
  move(at(side - 7, tree_top + 210));
  float down = w->sidebar.scroll;
  EXPECT_GT(down, 0);
  move(at(side - 7, tree_top - 20));
  EXPECT_EQ(w->sidebar.scroll, 0);
  move(at(side - 7, tree_top + 110));
  input("mouseup 1");
  EXPECT_GT(w->sidebar.scroll, 0);
  EXPECT_LT(w->sidebar.scroll, down);
  EXPECT_EQ(w->sidebar.selected, node("a.txt")) << "the press was the scrollbar's";
  EXPECT_EQ(app::active_tab(w), nullptr);

  // The switcher: Search takes the side bar's focus; a click on the current view keeps it.
  auto icon = [&](int i) { return at((side - 128) / 2 + 3 + 32 * float(i) + 13, title + 4.5f + 13); };
  w->focus = app::Focus::Editor;
  move(icon(1));
  input("click 1");
  EXPECT_EQ(w->sidebar_view, app::Sidebar_View::Search);
  EXPECT_EQ(w->focus, app::Focus::Sidebar);
  w->focus = app::Focus::Editor;
  input("click 1");
  EXPECT_EQ(w->sidebar_view, app::Sidebar_View::Search);
  EXPECT_EQ(w->focus, app::Focus::Sidebar) << "the current view's icon still moves the focus";
  move(icon(0));
  input("click 1");
  EXPECT_EQ(w->sidebar_view, app::Sidebar_View::Explorer);
  fixture::close(pump);
}

}
