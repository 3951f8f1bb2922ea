// The Search view's results tree and replacing in files: the rows of the tree and list views with
// folded folders, the cut of a hit's text, dismissing; replacing one hit of three, in an open
// document with other unsaved edits (one undo step, written), Preserve Case, a group template, a
// deleted file, a file the user may not write, a Latin-1 file, hits whose text changed; and
// Replace All against perl over copies of a git work tree.
#include "app/search/replace_files.h"
#include "app/search/results_tree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <chrono>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>

#include "app/documents/open.h"
#include "app/project/project_paths.h"
#include "app/workspace/workspace.h"
#include "config/layers.h"
#include "platform/dialogs.h"
#include "project/live_project.h"
#include "project/run_program.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "text/buffer.h"
#include "text/history.h"
#include "text/piece_tree.h"
#include "ui/search_results.h"

namespace {

using project_test::Live_Project;
using test_support::Temp_Dir;

app::Search_File file_of(const std::string &display, size_t hits) {
  app::Search_File f;
  f.path = "/r/" + display;
  f.display_path = display;
  for (size_t i = 0; i < hits; i++) f.hits.push_back({int64_t(i), int64_t(i) + 1, 0, "x", 0, 1, true});
  return f;
}

std::string rows_text(const app::Search_View &view, bool tree) {
  std::string out;
  for (const app::Result_Row &r : app::build_rows(view, tree)) {
    out += std::string(size_t(r.depth) * 2, ' ');
    if (r.file < 0)
      out += "[" + std::string(r.label) + "] " + std::to_string(r.count) + "\n";
    else
      out += view.files[size_t(r.file)].display_path + "\n";
  }
  return out;
}

TEST(ResultsTree, RowsOfTheTreeAndListViews) {
  struct Case {
    std::vector<std::pair<const char *, size_t>> files;
    std::vector<const char *> folded;
    const char *rows;
    const char *what;
  } cases[] = {
      {{{"src/a/x.c", 2}, {"src/a/y.c", 3}},
       {},
       "[src/a] 5\n  src/a/x.c\n  src/a/y.c\n",
       "a chain of single folders is one row"},
      {{{"src/a/x.c", 1}, {"src/b/y.c", 1}},
       {},
       "[src] 2\n  [a] 1\n    src/a/x.c\n  [b] 1\n    src/b/y.c\n",
       "two folders below one"},
      {{{"src/a/x.c", 1}, {"src/b/y.c", 2}, {"top.c", 1}},
       {"src"},
       "[src] 3\ntop.c\n",
       "a folded folder hides everything below and still counts it"},
      {{{"a/b/c/x.c", 1}, {"a/y.c", 4}}, {"a/b/c"}, "[a] 5\n  [b/c] 1\n  a/y.c\n", "a folded chain"},
      {{{"x.c", 1}, {"y.c", 1}}, {}, "x.c\ny.c\n", "files at the root"},
  };
  for (const Case &c : cases) {
    app::Search_View view;
    for (auto &[path, hits] : c.files) view.files.push_back(file_of(path, hits));
    for (const char *f : c.folded) app::set_folded(view, f, true);
    EXPECT_EQ(rows_text(view, true), c.rows) << c.what;
  }
  app::Search_View view;
  view.files = {file_of("src/a/x.c", 1), file_of("src/b/y.c", 1)};
  EXPECT_EQ(rows_text(view, false), "src/a/x.c\nsrc/b/y.c\n");
  view.tree_view = true;
  app::collapse_all(view);
  EXPECT_EQ(rows_text(view, true), "[src] 2\n");
  EXPECT_TRUE(view.files[0].folded && view.files[1].folded);
  EXPECT_EQ(app::row_lines(view, app::build_rows(view, false)[0]), 1);
}

TEST(ResultsTree, DismissHitsFilesAndFolders) {
  app::Search_View view;
  view.files = {file_of("a/x.c", 3), file_of("a/y.c", 1), file_of("b/z.c", 2)};
  view.hit_count = 6;
  app::dismiss(view, 0, 1);
  EXPECT_EQ(view.files[0].hits.size(), 2u);
  EXPECT_EQ(view.hit_count, 5);
  app::dismiss(view, 1, 0);  // the only hit of a file takes the file
  EXPECT_EQ(view.files.size(), 2u);
  EXPECT_EQ(view.hit_count, 4);
  app::dismiss(view, 1, -1);
  EXPECT_EQ(view.files.size(), 1u);
  EXPECT_EQ(view.hit_count, 2);
  EXPECT_TRUE(app::within("src/a", "src"));
  EXPECT_TRUE(app::within("src", "src"));
  EXPECT_FALSE(app::within("srcx", "src"));
}

TEST(ResultsTree, HitPrefixCutAtAWordBoundary) {
  const std::string before(100, 'a');
  std::string text = "    " + before.substr(0, 60) + " " + before.substr(0, 39);  // 100 characters before the match
  ui::Hit_Prefix p = ui::hit_prefix(text);
  EXPECT_TRUE(p.cut);
  EXPECT_GE(p.text.size(), 26u);
  EXPECT_EQ(p.text, before.substr(0, 39)) << "text from the last word boundary leaving at least 26 characters";
  EXPECT_FALSE(ui::hit_prefix("  short prefix").cut);
  EXPECT_EQ(ui::hit_prefix("  short prefix").text, "short prefix");
}

// Alerts are answered (the first button unless told otherwise) and kept.
std::vector<std::pair<std::string, std::string>> alerts;
struct Seen_Alert {
  std::vector<std::string> buttons;
  int escape_button = -1;
};
std::vector<Seen_Alert> alert_buttons;
int answer_with = 1000;
std::vector<int> next_answers;  // taken first, one per alert
int answer(const platform::Alert &a) {
  alerts.push_back({a.message, a.informative});
  alert_buttons.push_back({a.buttons, a.escape_button});
  if (!next_answers.empty()) {
    const int r = next_answers.front();
    next_answers.erase(next_answers.begin());
    return r;
  }
  return answer_with;
}

struct Replace : ::testing::Test {
  Temp_Dir tmp;
  std::string root;
  app::Workspace ws;
  app::Search_Host host;
  app::Search_View view;
  std::unique_ptr<Live_Project> lp;
  app::Project_Paths *paths = nullptr;
  void SetUp() override {
    config::load_defaults();
    root = std::filesystem::canonical(tmp.path).string() + "/top";
    std::filesystem::create_directories(root);
    app::workspace_init(ws);
    alerts.clear();
    alert_buttons.clear();
    next_answers.clear();
    answer_with = 1000;
    platform::alert_answerer = answer;
  }
  void TearDown() override {
    app::search_destroy(view);
    // Documents opened without a tab are the test's to free.
    for (app::Document *d : std::vector<app::Document *>(ws.documents)) app::document_free(ws, d);
    app::workspace_destroy(ws);
    app::paths_release(paths);
    lp.reset();
    platform::alert_answerer = nullptr;
  }
  std::string write(const std::string &rel, std::string_view bytes) { return tmp.write("top/" + rel, bytes); }
  std::string read(const std::string &rel) {
    std::ifstream f(root + "/" + rel, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  void search(std::string_view query, bool regex = false, bool case_sensitive = false) {
    if (!lp) {
      lp = std::make_unique<Live_Project>(root);
      ASSERT_TRUE(lp->crawl_done());
      host.root = root;
      host.project = lp->p;
      paths = app::build_paths(*lp->p);
      host.paths = paths;
      host.workspace = &ws;
    }
    std::memcpy(view.inputs.query, query.data(), query.size());
    view.inputs.query[query.size()] = 0;
    view.inputs.regex = regex;
    view.inputs.case_sensitive = case_sensitive;
    view.inputs.submitted = true;
    ASSERT_TRUE(test_support::eventually([&] {
      app::search_state_update(host, view, 0);
      return view.done && !view.search;
    }));
  }
  void set_replace(std::string_view r) {
    std::memcpy(view.inputs.replace, r.data(), r.size());
    view.inputs.replace[r.size()] = 0;
  }
  int64_t index_of(const std::string &display) {
    for (size_t i = 0; i < view.files.size(); i++)
      if (view.files[i].display_path == display)
        return int64_t(i);
    return -1;
  }
};

TEST_F(Replace, OneHitOfThreeLeavesTwo) {
  write("a.txt", "foo 1\nfoo 2\nfoo 3\n");
  search("foo");
  set_replace("bar");
  ASSERT_EQ(view.files.size(), 1u);
  app::Replace_Outcome r = app::replace_hits(&ws, view, 0, 1);
  EXPECT_EQ(r.replaced, 1);
  EXPECT_EQ(read("a.txt"), "foo 1\nbar 2\nfoo 3\n");
  ASSERT_EQ(view.files.size(), 1u);
  EXPECT_EQ(view.files[0].hits.size(), 2u);
  EXPECT_EQ(view.hit_count, 2);
  EXPECT_EQ(view.files[0].hits[1].line, 2);
  EXPECT_TRUE(alerts.empty());
}

// The user's own unsaved edits are never written behind their back: the replacement goes into the
// buffer as one undo step and the document stays modified; a document without edits is saved.
TEST_F(Replace, OpenDocumentWithUnsavedEditsIsOneUndoStepAndLeftUnsaved) {
  std::string path = write("d.txt", "one foo two foo\n");
  std::string clean_path = write("e.txt", "foo\n");
  app::Document *doc = app::document_open(ws, path).document;
  app::Document *clean = app::document_open(ws, clean_path).document;
  ASSERT_TRUE(doc && clean);
  text::replace(doc->buffer, 0, 0, "edit ");
  search("foo");
  set_replace("bar");
  ASSERT_EQ(view.files.size(), 2u);
  const std::string before = text::to_string(doc->buffer->root);
  app::replace_hits(&ws, view, index_of("d.txt"), -1);
  app::replace_hits(&ws, view, index_of("e.txt"), -1);
  EXPECT_EQ(text::to_string(doc->buffer->root), "edit one bar two bar\n");
  ASSERT_TRUE(app::save_wait(doc));
  ASSERT_TRUE(app::save_wait(clean));
  EXPECT_EQ(read("d.txt"), "one foo two foo\n") << "the file keeps what was saved";
  EXPECT_TRUE(app::document_modified(doc));
  EXPECT_EQ(read("e.txt"), "bar\n");
  EXPECT_FALSE(app::document_modified(clean));
  text::undo_with_markers(doc->buffer);
  EXPECT_EQ(text::to_string(doc->buffer->root), before) << "one undo step reverts the whole replacement";
  EXPECT_TRUE(view.files.empty());
}

TEST_F(Replace, PreserveCaseAndGroupTemplates) {
  write("p.txt", "Foo foo FOO\n");
  write("g.txt", "key_12 name_3\n");
  search("foo");
  set_replace("bar");
  view.inputs.preserve_case = true;
  app::replace_hits(&ws, view, index_of("p.txt"), -1);
  EXPECT_EQ(read("p.txt"), "Bar bar BAR\n");
  view.inputs.preserve_case = false;
  search("(\\w+)_(\\d+)", true);
  set_replace("$2_$1");
  app::replace_hits(&ws, view, index_of("g.txt"), -1);
  EXPECT_EQ(read("g.txt"), "12_key 3_name\n");
}

// The replace preview of each hit shows what Replace All then writes there: group references,
// named groups, "$$" and escapes expanded, a literal query's template as typed.
TEST_F(Replace, ThePreviewOfEachHitShowsWhatReplaceAllWrites) {
  const std::string text = "key_12 tail\n  name_3\nx_1 y_22\n";
  const struct {
    const char *query;
    bool regex;
    const char *tpl;
  } cases[] = {
      {"(?<w>[a-z]+)_(\\d+)", true, "$2_$1"},    {"(?<w>[a-z]+)_(\\d+)", true, "${2}-${1}"},
      {"(?<w>[a-z]+)_(\\d+)", true, "<${w}>$0"}, {"(?<w>[a-z]+)_(\\d+)", true, "$$1"},
      {"(?<w>[a-z]+)_(\\d+)", true, "$1\\t$9"},  {"_", false, "$1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.query) + " -> " + c.tpl);
    write("g.txt", text);
    search(c.query, c.regex, true);
    set_replace(c.tpl);
    ASSERT_EQ(view.files.size(), 1u);
    // Each line as the previews show it replaced, hit after hit.
    std::map<int64_t, std::pair<std::string, int64_t>> lines;  // line → text so far, shift
    for (const app::Search_Hit &h : view.files[0].hits) {
      auto [it, fresh] = lines.try_emplace(h.line, h.text, 0);
      const std::string shown = app::preview_replacement(*view.query, h, c.tpl);
      it->second.first.replace(size_t(h.highlight_start + it->second.second),
                               size_t(h.highlight_end - h.highlight_start), shown);
      it->second.second += int64_t(shown.size()) - (h.highlight_end - h.highlight_start);
    }
    app::replace_hits(&ws, view, 0, -1);
    std::istringstream written(read("g.txt"));
    std::string line;
    for (int64_t n = 0; std::getline(written, line); n++) {
      if (!lines.count(n))
        continue;
      const std::string trimmed = line.substr(line.find_first_not_of(' '));
      EXPECT_EQ(lines[n].first, trimmed) << "line " << n;
    }
  }
}

TEST_F(Replace, DeletedFileKeepsItsHits) {
  write("gone.txt", "foo\n");
  search("foo");
  set_replace("bar");
  std::filesystem::remove(root + "/gone.txt");
  app::replace_hits(&ws, view, 0, -1);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].first, "Could not replace in gone.txt");
  EXPECT_EQ(alerts[0].second, "Not_Found");
  EXPECT_EQ(view.files.size(), 1u);
}

// A tracked symbolic link to a file outside the folder: marked in the results, and Replace All
// writes through it only when the user says so; a link that stays inside is no different from
// its file.
TEST_F(Replace, ReplaceAllLeavesFilesOutsideTheFolderUnlessTheUserSaysSo) {
  const std::string outside = tmp.write("outside/notes.txt", "foo out\n");
  const std::string open_outside = tmp.write("outside/open.txt", "foo open\n");
  write("in.txt", "foo in\n");
  write("real.txt", "foo real\n");
  std::filesystem::create_symlink(outside, root + "/notes.txt");
  std::filesystem::create_symlink(open_outside, root + "/open-notes.txt");
  std::filesystem::create_symlink("real.txt", root + "/alias.txt");
  app::Document *doc = app::document_open(ws, root + "/open-notes.txt").document;
  ASSERT_TRUE(doc);
  struct Case {
    int answer;
    const char *outside_text, *open_text;
  } cases[] = {
      {platform::FIRST_BUTTON, "foo out\n", "foo open\n"},   // "Leave Them", the default
      {platform::SECOND_BUTTON, "bar out\n", "bar open\n"},  // "Replace Them Too"
  };
  for (const Case &c : cases) {
    write("in.txt", "foo in\n");
    write("real.txt", "foo real\n");
    search("foo");
    ASSERT_EQ(view.files.size(), 4u) << "the link inside the folder is its file, searched once by its own name";
    std::vector<std::string> marked;
    for (const app::Search_File &f : view.files)
      if (f.outside)
        marked.push_back(f.display_path);
    EXPECT_EQ(marked, (std::vector<std::string>{"notes.txt", "open-notes.txt"}));
    set_replace("bar");
    alerts.clear();
    next_answers = {platform::FIRST_BUTTON, c.answer};  // "Replace", then the files outside
    app::replace_all(&ws, view);
    ASSERT_TRUE(test_support::eventually([&] {
      app::search_state_update(host, view, 0);
      return !app::replace_progress(view).running && view.done && !view.search && !view.inputs.submitted;
    }));
    // The question first, then the one about the files outside.
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].first, "Replace 4 occurrences across 4 files with 'bar'?");
    EXPECT_EQ(alerts[1].first, "2 of the 4 files lie outside the folder");
    EXPECT_EQ(read("in.txt"), "bar in\n");
    EXPECT_EQ(read("real.txt"), "bar real\n") << "replaced once, through its own name";
    EXPECT_TRUE(std::filesystem::is_symlink(root + "/alias.txt"));
    EXPECT_EQ(read("notes.txt"), c.outside_text);
    EXPECT_EQ(text::to_string(doc->buffer->root), c.open_text);
    ASSERT_TRUE(app::save_wait(doc));
    EXPECT_TRUE(std::filesystem::is_symlink(root + "/notes.txt")) << "the link stays a link";
    std::vector<std::string> beside;
    for (const auto &e : std::filesystem::directory_iterator(tmp.path / "outside"))
      beside.push_back(e.path().filename());
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"notes.txt", "open.txt"})) << "no temporary beside the outside file";
    text::replace(doc->buffer, 0, text::length(doc->buffer), "foo open\n");
    ASSERT_TRUE(app::save_and_wait(doc));
    tmp.write("outside/notes.txt", "foo out\n");
  }
}

// A file reached through a link inside the folder is one file, found and replaced in once under
// its own name, as rg counts it (rg run for real): a replacement that begins with the searched
// text is not applied twice.
TEST_F(Replace, AFileReachedThroughALinkIsSearchedAndReplacedOnce) {
  write("notes/real.txt", "one dupword\ntwo dupword\n");
  write("other.txt", "no match\n");
  std::filesystem::create_symlink("real.txt", root + "/notes/link.txt");
  search("dupword");
  project_test::Program_Run rg =
      project_test::run_program({"rg", "--count-matches", "--no-config", "-F", "dupword", "."}, root, {});
  EXPECT_EQ(rg.out, "./notes/real.txt:2\n");
  ASSERT_EQ(view.files.size(), 1u);
  EXPECT_EQ(view.files[0].display_path, "notes/real.txt");
  EXPECT_EQ(view.hit_count, 2);
  set_replace("dupword_x");
  next_answers = {platform::FIRST_BUTTON};  // "Replace"
  app::replace_all(&ws, view);
  ASSERT_TRUE(test_support::eventually([&] {
    app::search_state_update(host, view, 0);
    return !app::replace_progress(view).running && view.done && !view.search && !view.inputs.submitted;
  }));
  ASSERT_EQ(alerts.size(), 1u) << alerts.back().first;
  EXPECT_EQ(alerts[0].first, "Replace 2 occurrences across 1 file with 'dupword_x'?");
  EXPECT_EQ(read("notes/real.txt"), "one dupword_x\ntwo dupword_x\n");
  EXPECT_TRUE(std::filesystem::is_symlink(root + "/notes/link.txt")) << "the link stays a link";
}

// The save temporaries in a folder, by name.
std::vector<std::string> temporaries(const std::string &folder) {
  std::vector<std::string> out;
  for (const auto &e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().ends_with(".orvex-save"))
      out.push_back(e.path().filename());
  return out;
}

// A Replace All over 2,000 files killed part way (kill -9, while one of its saves has a temporary
// file beside its target): the folder opened again shows no temporary and leaves none on disk,
// and every file holds its old text or its new one, whole.
TEST_F(Replace, AKilledReplaceAllLeavesNothingBehind) {
#if defined(__SANITIZE_THREAD__)
  // Every case of a sanitizer build runs in one process, whose threads a fork cannot take along.
  GTEST_SKIP() << "the Replace All runs in a forked child, which starts threads";
#endif
  constexpr int FILES = 2000;
  std::string body;
  for (int i = 0; i < 2000; i++) body += "a line of text to write again, number " + std::to_string(i) + "\n";
  const std::string old_text = "foo\n" + body, new_text = "bar\n" + body;
  std::vector<std::string> left;
  // A kill that falls between two saves leaves nothing to show: tried again then.
  for (int attempt = 0; attempt < 5 && left.empty(); attempt++) {
    for (int i = 0; i < FILES; i++) write("f" + std::to_string(i) + ".txt", old_text);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      search("foo");
      set_replace("bar");
      app::replace_all(&ws, view);
      test_support::eventually([&] {
        app::search_state_update(host, view, 0);
        return !app::replace_progress(view).running;
      });
      _exit(0);
    }
    bool killed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!killed && std::chrono::steady_clock::now() < deadline) {
      if (!temporaries(root).empty()) {
        kill(child, SIGKILL);
        killed = true;
      } else if (waitpid(child, nullptr, WNOHANG) == child) {
        break;  // it ended before a temporary was seen
      }
    }
    if (!killed)
      kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(killed) << "the Replace All ended or stalled before one of its saves was seen";
    left = temporaries(root);
  }
  ASSERT_FALSE(left.empty()) << "no kill left a temporary behind";

  // The folder opened again: its listing removes what the dead process left.
  Live_Project again(root);
  ASSERT_TRUE(again.crawl_done());
  EXPECT_EQ(temporaries(root), std::vector<std::string>{}) << left.size() << " were left by the kill";
  int replaced = 0;
  for (int i = 0; i < FILES; i++) {
    const std::string text = read("f" + std::to_string(i) + ".txt");
    EXPECT_TRUE(text == old_text || text == new_text) << "f" << i << ".txt is torn: " << text.size() << " bytes";
    replaced += text == new_text ? 1 : 0;
  }
  EXPECT_LT(replaced, FILES) << "killed part way";
}

TEST_F(Replace, ReplaceAllOnItsThreadWithTheSameAlerts) {
  write("a.txt", "foo\n");
  write("b.txt", "foo foo\n");
  write("c.txt", "foo\n");
  std::string open_path = write("d.txt", "foo\n");
  app::Document *doc = app::document_open(ws, open_path).document;
  ASSERT_TRUE(doc);
  search("foo");
  set_replace("bar");
  ASSERT_EQ(view.files.size(), 4u);
  std::filesystem::remove(root + "/c.txt");
  app::replace_all(&ws, view);
  EXPECT_EQ(text::to_string(doc->buffer->root), "bar\n") << "an open document is changed at once";
  ASSERT_TRUE(test_support::eventually([&] {
    app::search_state_update(host, view, 0);
    return !app::replace_progress(view).running && view.done && !view.search && !view.inputs.submitted;
  }));
  EXPECT_EQ(read("a.txt"), "bar\n");
  EXPECT_EQ(read("b.txt"), "bar bar\n");
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].first, "Replace 5 occurrences across 4 files with 'bar'?");
  EXPECT_EQ(alerts[1].first, "Could not replace in c.txt");
  EXPECT_EQ(alerts[1].second, "Not_Found");
  ASSERT_TRUE(app::save_wait(doc));
  EXPECT_EQ(read("d.txt"), "bar\n");
  EXPECT_EQ(view.hit_count, 0);
}

// Replace All asks first: Replace is the first button (Enter), Cancel the one Escape takes; a
// cancelled Replace All changes nothing, open documents included. A folder's files ask the same.
TEST_F(Replace, ReplaceAllAsksFirstAndCancelChangesNothing) {
  write("a.txt", "foo\n");
  write("sub/b.txt", "foo foo\n");
  std::string open_path = write("sub/c.txt", "foo\n");
  app::Document *doc = app::document_open(ws, open_path).document;
  ASSERT_TRUE(doc);
  search("foo");
  set_replace("NEWTOK");
  ASSERT_EQ(view.files.size(), 3u);
  answer_with = 1001;
  app::replace_all(&ws, view);
  app::replace_folder(&ws, view, "sub");
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].first, "Replace 4 occurrences across 3 files with 'NEWTOK'?");
  EXPECT_EQ(alerts[1].first, "Replace 3 occurrences across 2 files with 'NEWTOK'?");
  EXPECT_EQ(alert_buttons[0].buttons, (std::vector<std::string>{"Replace", "Cancel"}));
  EXPECT_EQ(alert_buttons[0].escape_button, 1);
  EXPECT_FALSE(app::replace_progress(view).running);
  EXPECT_EQ(read("a.txt"), "foo\n");
  EXPECT_EQ(read("sub/b.txt"), "foo foo\n");
  EXPECT_EQ(text::to_string(doc->buffer->root), "foo\n");
  EXPECT_EQ(view.hit_count, 4);

  // One file, one hit: singular words.
  answer_with = 1000;
  alerts.clear();
  write("sub/b.txt", "none\n");
  write("sub/c.txt", "none\n");
  app::document_free(ws, doc);
  search("foo");
  ASSERT_EQ(view.files.size(), 1u);
  app::replace_all(&ws, view);
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts[0].first, "Replace 1 occurrence across 1 file with 'NEWTOK'?");
  ASSERT_TRUE(test_support::eventually([&] {
    app::search_state_update(host, view, 0);
    return !app::replace_progress(view).running && view.done && !view.search && !view.inputs.submitted;
  }));
  EXPECT_EQ(read("a.txt"), "NEWTOK\n");
}

TEST_F(Replace, Latin1FileStaysLatin1) {
  write("l.txt", "caf\xe9 foo\nfoo\n");
  search("foo");
  set_replace("bar");
  ASSERT_EQ(view.files.size(), 1u);
  ASSERT_EQ(view.files[0].hits.size(), 2u);
  app::replace_hits(&ws, view, 0, -1);
  EXPECT_EQ(read("l.txt"), "caf\xe9 bar\nbar\n");
  EXPECT_TRUE(alerts.empty());
}

// Files with a UTF-16 mark are searched in their decoding and replaced in their own encoding,
// mark kept, both byte orders; a hit's line and text read as in the decoded text.
TEST_F(Replace, Utf16FilesAreSearchedAndReplacedInTheirEncoding) {
  write("le.txt", std::string("\xFF\xFE", 2) + std::string("c\0a\0f\0\xE9\0 \0f\0o\0o\0\n\0f\0o\0o\0\n\0", 26));
  write("be.txt", std::string("\xFE\xFF", 2) + std::string("\0x\0\n\0f\0o\0o\0\n", 12));
  search("foo");
  set_replace("bar");
  ASSERT_EQ(view.files.size(), 2u);
  const app::Search_File &le = view.files[size_t(index_of("le.txt"))];
  ASSERT_EQ(le.hits.size(), 2u);
  EXPECT_EQ(le.hits[0].text, "caf\xC3\xA9 foo");
  EXPECT_EQ(le.hits[1].line, 1);
  EXPECT_EQ(view.files[size_t(index_of("be.txt"))].hits[0].line, 1);
  app::replace_hits(&ws, view, index_of("le.txt"), -1);
  app::replace_hits(&ws, view, index_of("be.txt"), -1);
  EXPECT_EQ(read("le.txt"),
            std::string("\xFF\xFE", 2) + std::string("c\0a\0f\0\xE9\0 \0b\0a\0r\0\n\0b\0a\0r\0\n\0", 26));
  EXPECT_EQ(read("be.txt"), std::string("\xFE\xFF", 2) + std::string("\0x\0\n\0b\0a\0r\0\n", 12));
  EXPECT_TRUE(alerts.empty());
  EXPECT_TRUE(view.files.empty());
}

// The search counts a file's bytes on disk (after a byte-order mark); the editor's text of a Latin-1
// file counts otherwise. Opening at a hit selects the match itself, in a Latin-1 file and in a
// marked one, and replacing in each replaces every hit.
TEST_F(Replace, RawOffsetsOfLatin1AndMarkedFiles) {
  write("l.txt", "caf\xe9 foo\nna\xefve \xe0 foo\n");
  write("m.txt",
        "\xEF\xBB\xBF"
        "caf\xc3\xa9 foo\nfoo\n");
  search("foo");
  ASSERT_EQ(view.files.size(), 2u);
  app::App_Window w;
  app::workspace_init(w.workspace);
  for (const app::Search_File &f : view.files)
    for (const app::Search_Hit &h : f.hits) {
      SCOPED_TRACE(f.display_path + " at " + std::to_string(h.start));
      ASSERT_TRUE(app::open_path(&w, f.path, true, app::Open_Select{h.start, h.end, h.line, true}));
      const app::Tab *t = app::active_tab(&w);
      ASSERT_TRUE(t && t->editor.buffer);
      const editor::Selection &sel = t->editor.selections[size_t(t->editor.primary)];
      EXPECT_EQ(text::slice_string(t->editor.buffer->root, sel.start(), sel.end()), "foo");
      EXPECT_EQ(text::line_of(t->editor.buffer->root, sel.start()), h.line);
    }
  app::workspace_destroy(w.workspace);
  set_replace("bar");
  app::replace_hits(&ws, view, 1, -1);
  EXPECT_EQ(read("m.txt"),
            "\xEF\xBB\xBF"
            "caf\xc3\xa9 bar\nbar\n")
      << "the mark kept, every hit replaced";
  EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts[0].first);
  app::replace_hits(&ws, view, 0, -1);
  EXPECT_EQ(read("l.txt"), "caf\xe9 bar\nna\xefve \xe0 bar\n");
  EXPECT_TRUE(alerts.empty());
}

TEST_F(Replace, ChangedTextIsNotReplacedAndSaid) {
  write("c.txt", "foo one\nfoo two\n");
  search("foo");
  set_replace("bar");
  // Another program moves the text: the first hit's offset now starts "xfoo"'s "x", the second's
  // line changed.
  write("c.txt", "xfoo one\nfoo two\n");
  app::replace_hits(&ws, view, 0, -1);
  EXPECT_EQ(read("c.txt"), "xfoo one\nfoo two\n") << "nothing that moved is replaced";
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].first, "2 matches were not replaced");
  EXPECT_EQ(view.files[0].hits.size(), 2u) << "the hits stay in the view";
}

TEST_F(Replace, FileTheUserMayNotWrite) {
  write("ro/r.txt", "foo\n");
  chmod((root + "/ro").c_str(), 0555);
  chmod((root + "/ro/r.txt").c_str(), 0444);
  auto replace = [&]() -> std::string {
    search("foo");
    set_replace("bar");
    app::replace_hits(&ws, view, 0, -1);
    EXPECT_EQ(alerts.size(), 1u);
    if (!alerts.empty()) {
      EXPECT_EQ(alerts[0].first, "Could not save ro/r.txt");
      EXPECT_EQ(alerts[0].second, "Permission");
    }
    EXPECT_EQ(read("ro/r.txt"), "foo\n");
    EXPECT_EQ(view.files.size(), 1u) << "the file is unchanged: its hits stay";
    return HasFailure() ? "the replace went wrong (failures above)" : "";
  };
  // Root may write anything: as root the search and the replace run in a child that has given
  // up root.
  if (geteuid() == 0)
    EXPECT_EQ(test_support::run_unprivileged(replace), "");
  else
    replace();
  chmod((root + "/ro").c_str(), 0755);
}

}

namespace {

// perl defines the result: Replace All over one copy of a work tree and perl -pi over another
// give the same git diff byte for byte, with no mode or type change.
std::string git(const std::string &cwd, std::vector<std::string> args, const std::vector<std::string> &env) {
  args.insert(args.begin(), "git");
  return project_test::run_program(args, cwd, env).out;
}

TEST(ReplaceAll, SameGitDiffAsPerl) {
  config::load_defaults();
  struct Case {
    const char *query;
    bool regex;
    const char *replace;
    const char *perl;
  } cases[] = {
      {"foo", false, "bar", "s/\\Qfoo\\E/bar/g"},
      {"(\\w+)_(\\d+)", true, "$2_$1", "s/(\\w+)_(\\d+)/$2_$1/g"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.query);
    Temp_Dir tmp;
    const std::string base = std::filesystem::canonical(tmp.path).string();
    const std::string home = base + "/home";
    std::filesystem::create_directories(home);
    std::vector<std::string> env = project_test::reference_env(home, home);
    env.push_back("GIT_CONFIG_NOSYSTEM=1");
    for (const char *side : {"mine", "perl"}) {
      const std::string top = base + "/" + side;
      std::filesystem::create_directories(top);
      for (const char *part : {"src/search", "src/text", "tests/search", "tests/text"}) {
        std::filesystem::create_directories(std::filesystem::path(top + "/" + part).parent_path());
        std::filesystem::copy(std::string(ORVEX_SOURCE_DIR) + "/" + part, top + "/" + part,
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
      }
      git(top, {"init", "-q"}, env);
      git(top, {"add", "-A"}, env);
      git(top, {"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", "x"}, env);
    }
    // Replace All in the view over the first copy.
    const std::string mine = base + "/mine";
    Live_Project lp(mine, home, home);
    ASSERT_TRUE(lp.crawl_done());
    app::Workspace ws;
    app::workspace_init(ws);
    app::Search_Host host;
    host.root = mine;
    host.project = lp.p;
    std::unique_ptr<app::Project_Paths, void (*)(app::Project_Paths *)> paths(app::build_paths(*lp.p),
                                                                              app::paths_release);
    host.paths = paths.get();
    host.workspace = &ws;
    app::Search_View view;
    std::strcpy(view.inputs.query, c.query);
    std::strcpy(view.inputs.replace, c.replace);
    view.inputs.regex = c.regex;
    view.inputs.case_sensitive = true;
    view.inputs.submitted = true;
    ASSERT_TRUE(test_support::eventually([&] {
      app::search_state_update(host, view, 0);
      return view.done && !view.search;
    }));
    ASSERT_GT(view.hit_count, 0);
    ASSERT_FALSE(view.limit_reached);
    std::vector<std::string> files;
    for (const app::Search_File &f : view.files) files.push_back(f.display_path);
    alerts.clear();
    answer_with = 1000;
    platform::alert_answerer = answer;  // the question is answered Replace
    app::replace_all(&ws, view);
    platform::alert_answerer = nullptr;
    ASSERT_EQ(alerts.size(), 1u) << "the question alone";
    // The closed files are rewritten on a thread; the new search follows it.
    ASSERT_TRUE(test_support::eventually([&] {
      app::search_state_update(host, view, 0);
      return !app::replace_progress(view).running && view.done && !view.search && !view.inputs.submitted;
    }));
    if (!c.regex) {
      EXPECT_EQ(view.hit_count, 0) << "the new search finds nothing left to replace";
    }
    app::search_destroy(view);
    // Documents opened without a tab are the test's to free.
    for (app::Document *d : std::vector<app::Document *>(ws.documents)) app::document_free(ws, d);
    app::workspace_destroy(ws);

    // perl over the same files of the second copy.
    std::vector<std::string> perl = {"perl", "-pi", "-e", c.perl};
    perl.insert(perl.end(), files.begin(), files.end());
    ASSERT_EQ(project_test::run_program(perl, base + "/perl", env).status, 0);

    const std::string a = git(mine, {"diff"}, env), b = git(base + "/perl", {"diff"}, env);
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "the diffs differ";
    const std::string summary = git(mine, {"diff", "--summary"}, env);
    EXPECT_EQ(summary.find("mode change"), std::string::npos) << summary;
    EXPECT_EQ(git(mine, {"status", "--porcelain"}, env).find("T "), std::string::npos);
  }
}

}
