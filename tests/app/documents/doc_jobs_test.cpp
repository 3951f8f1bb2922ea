// The document jobs without a window: loads into placeholder tabs, reloads after the file changed
// on disk, and background saves with the save command's preparations. Alerts and questions are
// recorded and answered with their cancel button (Escape) unless a test says otherwise.
#include "app/commands/commands.h"
#include "app/commands/editor_commands.h"
#include "app/documents/open.h"
#include "app/shell/quit.h"
#include "app/workspace/workspace.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "editor/selection.h"
#include "platform/dialogs.h"
#include "support/eventually.h"
#include "support/unprivileged.h"
#include "text/buffer.h"
#include "text/file_read.h"

namespace {

namespace fs = std::filesystem;

// Waits for a background job; a job that never ends fails the test instead of hanging it.
bool eventually(const std::function<bool()> &done) {
  if (test_support::eventually(done))
    return true;
  // ADD_FAILURE records the failure without leaving the function, so the false returned below is
  // what lets a caller's ASSERT_TRUE end its test before it touches the result of an unfinished
  // job.
  ADD_FAILURE() << "a background job did not end within a minute";
  return false;
}

// One alert or question as the user saw it.
struct Shown {
  std::string message, informative;
  // Lets a test compare the whole list of alerts, text and order, in one EXPECT_EQ.
  bool operator==(const Shown &) const = default;
};
// GoogleTest prints a failed comparison through this operator, found by argument lookup because it
// sits in the same namespace as Shown.
std::ostream &operator<<(std::ostream &out, const Shown &s) { return out << s.message << " / " << s.informative; }

// Shared by answer_alert and the test bodies. SetUp empties both lists, so neither alerts nor
// unused answers pass from one test to the next.
std::vector<Shown> shown_alerts;
std::vector<int> answers;  // the responses of the next questions; after them, Escape

// Stands in for the alert window. It records the alert first, then uses up one prepared answer, so
// a test can count the questions even when it prepared none. Answers are button codes such as
// platform::FIRST_BUTTON, not indices from zero.
int answer_alert(const platform::Alert &a) {
  shown_alerts.push_back({a.message, a.informative});
  if (!answers.empty()) {
    int r = answers.front();
    answers.erase(answers.begin());
    return r;
  }
  // Button codes count up from FIRST_BUTTON, so an escape_button of 1 answers FIRST_BUTTON + 1. A
  // negative index falls back to the first button.
  return platform::FIRST_BUTTON + std::max(a.escape_button, 0);
}

// Gives each test its own window structure, workspace and folder. Loads, Reloads and Saves below
// are aliases of this one type, so they differ in the suite name only and share every helper.
struct Doc_Jobs : ::testing::Test {
  app::App_Window w;
  // Refers into w, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  app::Workspace &ws = w.workspace;
  fs::path dir;

  void SetUp() override {
    shown_alerts.clear();
    answers.clear();
    platform::alert_answerer = answer_alert;
    app::workspace_init(ws);
    // The process id and the test's name keep test programs that run at the same time out of each
    // other's folders.
    dir = fs::temp_directory_path() / ("orvex-docjobs-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a crashed run with the same process id may have left, since a stray file would
    // change what a test of a missing path sees.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    app::workspace_destroy(ws);
    platform::alert_answerer = nullptr;
    fs::remove_all(dir);
  }
  fs::path write(const std::string &name, std::string_view bytes) {
    fs::path p = dir / name;
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the path is returned. An existing file is truncated in place and keeps its inode,
    // unlike in rewrite().
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  static std::string read(const fs::path &p) {
    std::stringstream s;
    // A file that is missing and a file that is empty both come back as "", so an expectation of
    // "" does not prove that the file exists.
    s << std::ifstream(p, std::ios::binary).rdbuf();
    return s.str();
  }
  // Puts the document into a new tab of the active group. Tests go through a tab because the save
  // commands take one and because closing the tab is what lets the document go.
  app::Tab *show(app::Document *doc) {
    app::Tab *t = app::tab_new(ws);
    app::tab_bind(t, doc);
    app::place_tab(ws, ws.active, t, false);
    return t;
  }
  // Opens without a placeholder: the document is there on return, so no load has to be polled. The
  // path may name a file that does not exist, which gives an empty document.
  app::Tab *open_file(const fs::path &p) { return show(app::document_open(ws, p.string()).document); }
  static std::string text_of(const app::Document *d) { return text::to_string(d->buffer->root); }
  // Runs the document's reload to its end, and any further reload it starts.
  void settle_reload(app::Document *doc) {
    // reload_finish may start a further job when another reload was requested meanwhile, hence a
    // loop and not a single wait. State 1 means that the worker is done, and reload_finish is
    // called only after that. With no job running the function returns at once, so callers check
    // the text afterwards.
    while (doc->reload_job) {
      // A failed ASSERT leaves this helper only; the test that called it goes on to its own
      // expectations.
      ASSERT_TRUE(eventually([&] { return doc->reload_job->state.load() == 1; }));
      app::reload_finish(doc);
    }
  }
  // Another program rewrites the file: new bytes and a stamp that surely differs.
  static void rewrite(const fs::path &p, std::string_view bytes) {
    // The new text goes into a sibling in the same folder, which keeps the rename on one volume.
    // The old inode is not written to, so whatever still has it open or mapped goes on seeing the
    // old bytes.
    fs::path tmp = p.string() + ".other";
    std::ofstream(tmp, std::ios::binary) << bytes;
    fs::rename(tmp, p);  // a new inode, whatever the clock's resolution
  }
};

using Loads = Doc_Jobs;

TEST_F(Loads, AWaitedOpenAdoptsTheFileAndAMissingPathOpensEmpty) {
  fs::path file = write("a.txt", "alpha\nbeta\n");
  app::Tab *t = app::open_loading_in(&w, ws.active, file.string(), false, app::Open_Line_Column{1, 2}, true);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->viewer, app::Viewer::Text) << "without a native window the open waits for its file";
  EXPECT_EQ(text_of(t->document), "alpha\nbeta\n");
  EXPECT_EQ(t->editor.selections[0].head, 8) << "the cursor placed as asked";

  fs::path missing = dir / "new" / "later.txt";
  app::Tab *m = app::open_loading_in(&w, ws.active, missing.string(), false, {}, true);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->document->has_path);
  EXPECT_EQ(text_of(m->document), "");
  // text::replace takes a start and an end offset in bytes and the new text, so two equal offsets
  // insert without removing anything.
  text::replace(m->document->buffer, 0, 0, "made");
  // A save does not create a folder that was not there when the document was opened, as
  // AFailedSaveSaysWhyAndTheDocumentStaysModified shows, so the folder has to exist before the
  // save below.
  fs::create_directories(missing.parent_path());
  EXPECT_TRUE(app::save_and_wait(m->document));
  EXPECT_EQ(read(missing), "made") << "saving creates the file";
}

TEST_F(Loads, AnUnreadablePathClosesThePlaceholderAndItsSharers) {
  fs::path sub = dir / "folder";
  fs::create_directories(sub);
  // This tab keeps the first group from running empty, so the single leaf expected at the end is
  // the group that still holds it.
  app::Tab *keep = show(app::document_new(ws, "kept"));
  app::Tab *t = app::open_loading_in(&w, ws.active, sub.string(), false, {}, false);
  ASSERT_TRUE(t);
  app::split(ws, ws.active, app::Axis::Columns, true);  // a second tab on the placeholder
  ASSERT_EQ(ws.active->group->tabs.size(), 1u);
  // The worker only sets the state; the tabs change in loads_poll on this thread. Waiting for
  // state 1 first makes a single poll enough.
  ASSERT_TRUE(eventually([&] { return t->loading->job->state.load() == 1; }));
  EXPECT_TRUE(app::loads_poll(&w));
  std::vector<app::Split_Node *> all = app::leaves(ws);
  ASSERT_EQ(all.size(), 1u) << "the emptied group went with its tab";
  ASSERT_EQ(all[0]->group->tabs.size(), 1u);
  EXPECT_EQ(all[0]->group->tabs[0], keep);
  EXPECT_EQ(shown_alerts,
            (std::vector<Shown>{{"Could not open folder", "\u201Cfolder\u201D is a folder, not a file."}}));
  EXPECT_EQ(app::open_loading_in(&w, ws.active, sub.string(), false, {}, true), nullptr)
      << "a waited open answers null";
  // The two tabs on the placeholder shared one load and raised one alert between them; the second
  // alert comes from the awaited open.
  EXPECT_EQ(shown_alerts.size(), 2u);
  EXPECT_EQ(ws.documents.size(), 1u) << "nothing of the failed loads is left";
}

TEST_F(Loads, DuplicatesMergeIntoTheGroupsTabWithoutMovingTheFocus) {
  fs::path file = write("d.txt", "0123456789");
  // Twice in a row in one group: one tab.
  app::Tab *a = app::open_loading_in(&w, ws.active, file.string(), false, {}, false);
  // The first load has not been polled yet, so this open joins its placeholder and only replaces
  // the place to go to, from none to offset 4.
  app::Tab *b = app::open_loading_in(&w, ws.active, file.string(), false, app::Open_Offset{4}, false);
  EXPECT_EQ(a, b);
  EXPECT_EQ(ws.active->group->tabs.size(), 1u);
  ASSERT_TRUE(eventually([&] { return a->loading->job->state.load() == 1; }));
  app::loads_poll(&w);
  EXPECT_EQ(a->viewer, app::Viewer::Text);
  EXPECT_EQ(a->editor.selections[0].head, 4) << "the later open's place wins";

  // A placeholder of a file that a tab of its group already shows goes; the other group stays
  // active.
  app::Editor_Group *first = ws.active->group;
  // Tab a has finished loading, so this open makes a new placeholder beside it. That it is a
  // duplicate is settled when the load is polled, which is why the group holds two tabs for a
  // while.
  app::Tab *dup = app::open_loading_in(&w, ws.active, file.string(), false, app::Open_Offset{7}, false);
  ASSERT_NE(dup, a);
  EXPECT_EQ(first->tabs.size(), 2u);
  // Moves the focus to a new group before the load ends, so that the merge has to happen in a
  // group that is not the active one.
  app::split(ws, ws.active, app::Axis::Columns, false);
  app::Split_Node *second = ws.active;
  ASSERT_NE(second->group, first);
  ASSERT_TRUE(eventually([&] { return dup->loading->job->state.load() == 1; }));
  // Closes dup and hands its offset 7 to a. The checks that follow must not use dup any more.
  app::loads_poll(&w);
  ASSERT_EQ(first->tabs.size(), 1u);
  EXPECT_EQ(first->tabs[0], a);
  EXPECT_EQ(ws.active, second) << "closing a duplicate never moves the focus to another group";
  EXPECT_EQ(a->editor.selections[0].head, 7);
  EXPECT_EQ(ws.documents.size(), 1u) << "one document for the path";
}

TEST_F(Loads, AClosedPlaceholderLeavesNothingBehind) {
  // 8 MiB make it likely that the worker is still reading when the tab closes. The expectations
  // hold whichever of the two comes first.
  std::string big(8 << 20, 'x');
  fs::path file = write("big.txt", big);
  app::Tab *t = app::open_loading_in(&w, ws.active, file.string(), false, {}, false);
  ASSERT_TRUE(t && t->loading);
  app::close_tab(ws, ws.active, 0);
  EXPECT_TRUE(ws.active->group->tabs.empty());
  // False means that the poll found no load to take over: closing the tab also took its job out of
  // the window's reach.
  EXPECT_FALSE(app::loads_poll(&w));
  EXPECT_TRUE(ws.documents.empty()) << "nothing appears later (the worker frees the abandoned job)";
}

using Reloads = Doc_Jobs;

TEST_F(Reloads, ACleanDocumentTakesTheNewTextAsOneUndoStepAndStaysClean) {
  fs::path file = write("r.txt", "old text");
  app::Tab *t = open_file(file);
  app::Document *doc = t->document;
  rewrite(file, "new text here");
  // Counted before the reload, so the difference shows that the new text came as one step however
  // much of it changed.
  size_t steps = doc->buffer->history.size();
  app::reload_start(doc);
  settle_reload(doc);
  EXPECT_EQ(text_of(doc), "new text here");
  EXPECT_FALSE(app::document_modified(doc));
  EXPECT_EQ(doc->buffer->history.size(), steps + 1);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Saving compares the file with this stamp. Were the old one kept, the next save would have to
  // treat the text just loaded as a change by another program.
  EXPECT_EQ(doc->stamp, text::stamp_of(st)) << "the document's stamp is the file's now";
  ASSERT_TRUE(editor::undo(t->editor));
  EXPECT_EQ(text_of(doc), "old text") << "one undo brings the old text back";
}

TEST_F(Reloads, ADirtyDocumentKeepsItsTextAndRemembersTheOutsideChange) {
  fs::path file = write("r.txt", "old");
  app::Document *doc = open_file(file)->document;
  text::replace(doc->buffer, 3, 3, " mine");
  rewrite(file, "theirs");
  app::reload_start(doc);
  settle_reload(doc);
  EXPECT_EQ(text_of(doc), "old mine");
  EXPECT_TRUE(app::document_modified(doc));
  EXPECT_TRUE(doc->changed_on_disk);

  // Edited while the reload ran: dropped too.
  fs::path other = write("s.txt", "one");
  app::Document *d2 = open_file(other)->document;
  rewrite(other, "two");
  app::reload_start(d2);
  // The document was clean when the reload started and is modified by the time reload_finish runs.
  // The edit comes before settle_reload on the same thread, so the order is fixed however fast the
  // worker is, and the check for edits has to be made at the finish as well as at the start.
  text::replace(d2->buffer, 0, 0, "x");
  settle_reload(d2);
  EXPECT_EQ(text_of(d2), "xone");
}

// Another program deletes an open file: the document is marked missing at the next look (once
// a second at most), keeps its text, and is read again when the file comes back.
TEST_F(Reloads, ADeletedFileIsMarkedAndReadAgainWhenItComesBack) {
  fs::path file = write("gone.txt", "before\n");
  app::Tab *t = open_file(file);
  app::Document *doc = t->document;
  // The time is an argument, so the test moves the clock by hand instead of sleeping. In units of
  // FILE_CHECK_NS the looks come at 10, 10.5, 11 and 12; the one at 10.5 is skipped, and a full
  // interval is enough for the one at 11.
  int64_t now = 10 * app::FILE_CHECK_NS;
  app::documents_check_files(&w, now);
  EXPECT_FALSE(doc->missing);
  fs::remove(file);
  app::documents_check_files(&w, now + app::FILE_CHECK_NS / 2);
  EXPECT_FALSE(doc->missing) << "not looked at again within a second";
  app::documents_check_files(&w, now + app::FILE_CHECK_NS);
  EXPECT_TRUE(doc->missing);
  EXPECT_EQ(text_of(doc), "before\n");
  EXPECT_FALSE(app::document_modified(doc));
  rewrite(file, "after\n");
  // This look both clears the mark and starts the reload that settle_reload then finishes.
  app::documents_check_files(&w, now + 2 * app::FILE_CHECK_NS);
  EXPECT_FALSE(doc->missing);
  settle_reload(doc);
  EXPECT_EQ(text_of(doc), "after\n");
}

TEST_F(Reloads, RequestsDuringARunCollapseIntoOneMore) {
  fs::path file = write("r.txt", "a");
  app::Document *doc = open_file(file)->document;
  rewrite(file, "b");
  app::reload_start(doc);
  // Kept to show that the two further requests leave the running job in place and only set
  // reload_again. The steps are written out here instead of calling settle_reload, because its
  // loop would hide how many reloads ran.
  app::Reload_Job *first = doc->reload_job;
  app::reload_start(doc);
  app::reload_start(doc);
  EXPECT_EQ(doc->reload_job, first);
  EXPECT_TRUE(doc->reload_again);
  ASSERT_TRUE(eventually([&] { return doc->reload_job->state.load() == 1; }));
  app::reload_finish(doc);
  ASSERT_TRUE(doc->reload_job) << "one further reload";
  // The flag is cleared as the further job starts; left set, each finish would start another
  // reload without end.
  EXPECT_FALSE(doc->reload_again);
  ASSERT_TRUE(eventually([&] { return doc->reload_job->state.load() == 1; }));
  app::reload_finish(doc);
  EXPECT_FALSE(doc->reload_job) << "and no more";
  EXPECT_EQ(text_of(doc), "b");
}

TEST_F(Reloads, TheSameTextOrAFailedReadChangesNothing) {
  fs::path file = write("r.txt", "same");
  app::Document *doc = open_file(file)->document;
  text::File_Stamp before = doc->stamp;
  // Any edit would raise the version, so comparing it also catches a replacement by equal text,
  // which text_of could not show.
  uint64_t version = doc->buffer->version;
  rewrite(file, "same");
  app::reload_start(doc);
  settle_reload(doc);
  EXPECT_EQ(doc->buffer->version, version) << "no edit, no undo step";
  EXPECT_EQ(doc->stamp, before) << "the stored stamp stays as it was";

  // Now the read itself fails. The document keeps its text and is not marked as modified.
  fs::remove(file);
  app::reload_start(doc);
  settle_reload(doc);
  EXPECT_EQ(text_of(doc), "same");
  EXPECT_FALSE(app::document_modified(doc));
}

TEST_F(Reloads, ADocumentThatGoesAbandonsItsReload) {
  fs::path file = write("r.txt", std::string(4 << 20, 'r'));
  app::Tab *t = open_file(file);
  rewrite(file, "short");
  // Nothing here waits for this job or finishes it, so the worker may still be running during
  // TearDown. It must not reach back into the document, which goes with its tab.
  app::reload_start(t->document);
  app::close_tab(ws, ws.active, 0);  // the worker frees the job when it ends
  EXPECT_TRUE(ws.documents.empty());
}

TEST_F(Reloads, AMappedFileChangedUnderACleanDocumentIsReadAgain) {
  std::string big(17 << 20, 'm');  // above the size that is mapped
  fs::path file = write("mapped.txt", big);
  app::Document *doc = open_file(file)->document;
  ASSERT_TRUE(doc->buffer->storage->original);
  if (doc->buffer->storage->original->kind != text::Source_Kind::Mapped)
    GTEST_SKIP() << "the temporary folder's volume is not mapped";
  // The cut has to happen in place. rewrite() would put a new inode under the name and leave the
  // mapped one whole, so the buffer's text would not be touched.
  ASSERT_EQ(truncate(file.c_str(), 5), 0);  // another program cuts the file short in place
  // The condition polls on every try because damage_reported is set from within reloads_poll;
  // waiting for the flag alone would never end.
  ASSERT_TRUE(eventually([&] {
    app::reloads_poll(&w);
    return doc->damage_reported;
  }));
  settle_reload(doc);
  EXPECT_EQ(text_of(doc), "mmmmm");
  EXPECT_FALSE(app::document_modified(doc));
}

TEST_F(Reloads, AMappedFileChangedUnderAModifiedDocumentIsToldAndTheSaveAsks) {
  std::string big(17 << 20, 'm');
  fs::path file = write("mapped.txt", big);
  app::Tab *t = open_file(file);
  app::Document *doc = t->document;
  if (doc->buffer->storage->original->kind != text::Source_Kind::Mapped)
    GTEST_SKIP() << "the temporary folder's volume is not mapped";
  // Cut short by another program, then edited before the next frame looked at the file: the
  // edit keeps the text as it was read when the file was opened.
  ASSERT_EQ(truncate(file.c_str(), 5), 0);
  // Inserted before the first poll, so the document is already modified when the damage is
  // noticed. That decides between reading the file again, as in the test above, and telling the
  // user.
  text::replace(doc->buffer, 0, 0, "mine ");
  ASSERT_TRUE(eventually([&] {
    app::reloads_poll(&w);
    return doc->damage_reported;
  }));
  ASSERT_EQ(shown_alerts.size(), 1u);
  EXPECT_EQ(shown_alerts[0].message, "mapped.txt has changed on disk");
  EXPECT_TRUE(app::document_modified(doc)) << "the edits are kept";
  EXPECT_FALSE(doc->reload_job) << "not replaced by the file";

  // No answer is prepared, so answer_alert picks the escape button. The file must then still hold
  // the 5 bytes that the cut left.
  EXPECT_FALSE(app::save_and_wait(&w, t)) << "Cancel in the question";
  ASSERT_EQ(shown_alerts.size(), 2u);
  EXPECT_EQ(shown_alerts[1].message, "mapped.txt has changed on disk. Do you want to overwrite it?");
  EXPECT_EQ(read(file), "mmmmm");
  answers = {platform::SECOND_BUTTON};  // Overwrite
  EXPECT_TRUE(app::save_and_wait(&w, t));
  EXPECT_EQ(int64_t(fs::file_size(file)), text::length(doc->buffer));
  // Five bytes of "mine " and the first five of the old text. The whole file is 17 MiB and 5 bytes
  // long.
  EXPECT_EQ(read(file).substr(0, 10), "mine mmmmm");
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 17 MiB strings on a failure.
  EXPECT_TRUE(read(file) == "mine " + big) << "the text as it was opened, not the zeros of the cut";
  EXPECT_FALSE(app::document_modified(doc));
}

using Saves = Doc_Jobs;

TEST_F(Saves, TypingDuringASaveAndQueuedSaves) {
  fs::path file = write("s.txt", "v0");
  app::Tab *t = open_file(file);
  app::Document *doc = t->document;
  text::replace(doc->buffer, 0, 2, "v1");
  // Starts the job with the text as it is now; later edits do not reach it. While it runs, one
  // further save can wait, and a newer request takes its place, so "v2" is given up for "v3".
  ASSERT_TRUE(app::save(&w, t));
  text::replace(doc->buffer, 0, 2, "v2");
  ASSERT_TRUE(app::save(&w, t));  // queued
  text::replace(doc->buffer, 0, 2, "v3");
  ASSERT_TRUE(app::save(&w, t));  // replaces the queued one
  text::replace(doc->buffer, 2, 2, "!");
  // Waits for the running save and the queued one. The "!" was typed after the last request, so it
  // is in neither.
  EXPECT_TRUE(app::save_wait(doc));
  EXPECT_EQ(read(file), "v3") << "the newest snapshot asked for";
  EXPECT_TRUE(app::document_modified(doc)) << "typed after the last save";
  EXPECT_TRUE(app::save_and_wait(&w, t));
  EXPECT_FALSE(app::document_modified(doc));
  EXPECT_EQ(read(file), "v3!");
}

TEST_F(Saves, FinalNewlineAndTrailingBlanksFromTheSettings) {
  struct Case {
    const char *what, *text;
    bool trim, final_newline;
    const char *saved;
  } cases[] = {
      {"a line feed appended", "a\nb", false, true, "a\nb\n"},
      {"the document's own line ending", "a\r\nb", false, true, "a\r\nb\r\n"},
      {"an empty text stays empty", "", false, true, ""},
      {"already ended", "a\n", false, true, "a\n"},
      {"blanks trimmed from every line", "a  \nb\t\n", true, false, "a\nb\n"},
      {"both", "x \ny  ", true, true, "x\ny\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Every case uses the same path, which is why the tab is closed at the end of the loop: a
    // document still open for the path would be shared with the next case.
    fs::path file = write("f.txt", c.text);
    app::Tab *t = open_file(file);
    t->editor.settings.trim_trailing_whitespace = c.trim;
    t->editor.settings.insert_final_newline = c.final_newline;
    // One byte into the text, or 0 for the empty text, where offset 1 would lie past the end.
    int64_t at = std::min<int64_t>(1, int64_t(std::string_view(c.text).size()));
    editor::select_range(t->editor, at, at);
    ASSERT_TRUE(app::save_and_wait(&w, t));
    EXPECT_EQ(read(file), c.saved);
    EXPECT_FALSE(app::document_modified(t->document));
    if (!c.trim) {
      EXPECT_EQ(t->editor.selections[0].head, at) << "the cursor does not move";
    }
    app::close_tab(ws, ws.active, app::tab_location(ws, t).index);
  }
}

TEST_F(Saves, ReadOnlyAndUnencodableDocumentsAreNotReportedSaved) {
  app::Tab *ro = show(app::document_read_only(ws, "shown.txt"));
  // The two calls answer differently on purpose: save reports that nothing went wrong, while
  // save_and_wait reports whether the text is in the file.
  EXPECT_TRUE(app::save(&w, ro)) << "the command leaves it alone";
  EXPECT_FALSE(app::save_and_wait(&w, ro)) << "a close must not take that as saved";

  // The byte E9 opens a longer UTF-8 sequence that never follows, so the bytes cannot be UTF-8. In
  // the buffer the letter takes two bytes, which makes the text 5 bytes long and not 4.
  fs::path file = write("latin.txt", "caf\xe9");  // not UTF-8: read as Latin-1
  app::Tab *t = open_file(file);
  ASSERT_EQ(t->document->encoding, text::Encoding::Latin1);
  text::replace(t->document->buffer, text::length(t->document->buffer), text::length(t->document->buffer),
                " \xe2\x82\xac");  // a euro sign has no Latin-1 byte
  EXPECT_FALSE(app::save_and_wait(&w, t));
  EXPECT_TRUE(app::document_modified(t->document));
  EXPECT_EQ(read(file), "caf\xe9") << "the file as it was";
}

TEST_F(Saves, AFailedSaveSaysWhyAndTheDocumentStaysModified) {
  struct Case {
    const char *what;
    // Run inside the loop, so each document is made only when its case begins and after the alerts
    // of the case before were cleared.
    std::function<app::Tab *()> make;
    Shown expected;
  } cases[] = {
      {"a read-only document",
       [&] { return show(app::document_read_only(ws, "shown.txt")); },
       {"Could not save shown.txt", "\u201Cshown.txt\u201D cannot be saved: you do not have permission."}},
      {"a character the file's encoding lacks",
       [&] {
         app::Tab *t = open_file(write("latin.txt", "caf\xe9"));
         text::replace(t->document->buffer, 5, 5, "\xe2\x82\xac");  // after the two bytes of the e
         return t;
       },
       {"Could not save latin.txt",
        "\u201Clatin.txt\u201D cannot be saved in Latin-1: \u201C\u20AC\u201D (U+20AC) on line "
        "1 has no place in it. Save it as UTF-8 to keep every character."}},
      {"a folder that never was",
       [&] {
         app::Tab *t = open_file(dir / "never" / "n.txt");
         text::replace(t->document->buffer, 0, 0, "n");
         return t;
       },
       {"Could not save n.txt", "The folder \u201C" + (dir / "never").string() + "\u201D does not exist."}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    shown_alerts.clear();
    app::Tab *t = c.make();
    EXPECT_FALSE(app::save_and_wait(&w, t));
    EXPECT_EQ(shown_alerts, std::vector<Shown>{c.expected});
    // The read-only document was never edited, so there are no changes for it to keep.
    if (!t->document->read_only) {
      EXPECT_TRUE(app::document_modified(t->document));
    }
  }
  EXPECT_EQ(read(dir / "latin.txt"), "caf\xe9") << "the file as it was";

  // A folder the user may not write into.
  fs::path locked = dir / "locked";
  fs::create_directories(locked);
  std::ofstream(locked / "l.txt") << "l";
  app::Tab *t = open_file(locked / "l.txt");
  text::replace(t->document->buffer, 1, 1, "!");
  // The unprivileged run must be able to pass through the test's folder to reach the locked one;
  // otherwise the save would fail for another reason than the one tested.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(locked,
                  fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
  // Root may write whatever the permission bits say, so the save has to run without privileges.
  // The function reports through its string, empty for success, and the expectation stands
  // outside, after the permissions are back.
  std::string failure = test_support::run_unprivileged([&]() -> std::string {
    shown_alerts.clear();
    if (app::save_and_wait(&w, t))
      return "reported saved";
    std::vector<Shown> want = {
        {"Could not save l.txt", "\u201Cl.txt\u201D cannot be saved: you do not have permission."}};
    if (shown_alerts != want)
      return shown_alerts.empty() ? "no alert" : shown_alerts[0].message + " / " + shown_alerts[0].informative;
    return app::document_modified(t->document) ? "" : "marked saved";
  });
  // Restored before anything is checked, because TearDown cannot delete l.txt from a folder
  // without write permission.
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(read(locked / "l.txt"), "l");
}

// Text the file's encoding cannot hold: the question names the character and offers UTF-8,
// which, taken, writes every character.
TEST_F(Saves, UnencodableTextIsOfferedUtf8) {
  fs::path file = write("latin.txt", "caf\xe9\n");
  app::Tab *t = open_file(file);
  app::Document *doc = t->document;
  ASSERT_EQ(doc->encoding, text::Encoding::Latin1);
  // Offset 6 is the start of the second line: three plain letters, two bytes for the accented one
  // and the line feed.
  text::replace(doc->buffer, 6, 6, "5 \xe2\x82\xac");
  // The first button accepts UTF-8. That starts a second save, so save_and_wait still answers
  // false for the first one, and save_wait below waits for the second.
  answers = {platform::FIRST_BUTTON};
  EXPECT_FALSE(app::save_and_wait(&w, t)) << "the save asked for did not write";
  EXPECT_TRUE(app::save_wait(doc));
  EXPECT_EQ(shown_alerts.size(), 1u);
  EXPECT_EQ(doc->encoding, text::Encoding::UTF8);
  EXPECT_EQ(read(file), "caf\xc3\xa9\n5 \xe2\x82\xac");
  EXPECT_FALSE(app::document_modified(doc));
}

// The first save of an untitled document under a chosen name that cannot be written leaves it
// untitled, as the save command leaves it when the panel's name fails.
TEST_F(Saves, AFailedFirstSaveOfAnUntitledDocumentKeepsItUntitled) {
  app::Tab *t = show(app::document_new(ws, "draft"));
  app::Document *doc = t->document;
  ASSERT_FALSE(doc->has_path);
  text::replace(doc->buffer, 5, 5, "!");
  // These steps do by hand what saving under a chosen name does: set the new path, start the
  // write, then tell the job which name to go back to.
  doc->path = (dir / "no-such-folder" / "draft.txt").string();
  doc->has_path = true;
  app::save_write(doc, doc->buffer->root);
  ASSERT_TRUE(doc->save_job);
  // Must come after save_write, which creates the job, and before save_wait, which ends it. False
  // with an empty path and stamp says that the document had no file before.
  app::save_renames(doc->save_job, false, "", {});
  EXPECT_FALSE(app::save_wait(doc));
  EXPECT_FALSE(doc->has_path);
  EXPECT_TRUE(doc->path.empty());
  EXPECT_TRUE(app::document_modified(doc));
  ASSERT_EQ(shown_alerts.size(), 1u);
  // The alert already uses the old name, so the name is put back before the alert is shown; the
  // folder it mentions is still the one that was tried.
  EXPECT_EQ(shown_alerts[0].message, "Could not save Untitled");
  EXPECT_EQ(shown_alerts[0].informative,
            "The folder \u201C" + (dir / "no-such-folder").string() + "\u201D does not exist.");
}

TEST_F(Saves, AFailedSaveUnderANewNameGoesBackToTheOldOne) {
  fs::path file = write("kept.txt", "kept");
  app::Tab *t = open_file(file);
  app::Document *doc = t->document;
  // Copied before the stamp is cleared below, since the job needs the old file's stamp to put it
  // back after the failure.
  const text::File_Stamp stamp = doc->stamp;
  ASSERT_TRUE(stamp.exists);
  text::replace(doc->buffer, 4, 4, "!");
  // Save As into a folder that is not there.
  doc->path = (dir / "no-such-folder" / "new.txt").string();
  // An empty stamp, because nothing is known yet about a file under the new name.
  doc->stamp = {};
  app::save_write(doc, doc->buffer->root);
  ASSERT_TRUE(doc->save_job);
  app::save_renames(doc->save_job, true, file.string(), stamp);
  EXPECT_FALSE(app::save_wait(doc));
  EXPECT_TRUE(doc->has_path);
  EXPECT_EQ(doc->path, file.string());
  EXPECT_TRUE(doc->stamp.exists) << "the old file's stamp: a save there is no overwrite of a changed file";
  EXPECT_TRUE(app::document_modified(doc));
  EXPECT_EQ(read(file), "kept");
  ASSERT_EQ(shown_alerts.size(), 1u);
  EXPECT_EQ(shown_alerts[0].message, "Could not save kept.txt");
  EXPECT_TRUE(app::save_and_wait(doc));
  EXPECT_EQ(read(file), "kept!");
}

TEST_F(Saves, TheSaveCommandsTrimAndEndTheLastLine) {
  app::register_commands();
  fs::path a = write("a.txt", "a  \nb");
  fs::path b = write("b.txt", "x  ");
  app::Tab *ta = open_file(a);
  app::Tab *tb = open_file(b);
  for (app::Tab *t : {ta, tb}) {
    t->editor.settings.trim_trailing_whitespace = true;
    t->editor.settings.insert_final_newline = true;
  }
  // No language server can format: the save goes ahead unformatted.
  ta->editor.settings.format_on_save = true;
  // This document was never edited, so everything that differs in the file afterwards comes from
  // the preparations: the blanks after "a" go and a line feed follows "b".
  app::save_tab(&w, ta);
  ASSERT_TRUE(app::save_wait(ta->document));
  EXPECT_EQ(read(a), "a\nb\n");
  EXPECT_FALSE(app::document_modified(ta->document));

  // The buffer now holds "y x" and two blanks; the save cuts the blanks and adds the line feed.
  text::replace(tb->document->buffer, 0, 0, "y ");
  app::run_command(&w, "workbench.action.files.saveAll");
  ASSERT_TRUE(app::save_wait(tb->document));
  EXPECT_EQ(read(b), "y x\n");
  EXPECT_TRUE(shown_alerts.empty());
}

TEST_F(Saves, AFileChangedOnDiskIsNotOverwrittenSilently) {
  fs::path file = write("c.txt", "base");
  app::Tab *t = open_file(file);
  app::Document *doc = t->document;
  text::replace(doc->buffer, 4, 4, " mine");
  rewrite(file, "theirs");
  // The question has no window here and answers Cancel.
  EXPECT_FALSE(app::save_and_wait(&w, t));
  EXPECT_EQ(read(file), "theirs");
  EXPECT_TRUE(app::document_modified(doc));
  EXPECT_TRUE(doc->changed_on_disk);

  // Written again with the same bytes (a checkout, a touch): nothing to ask.
  fs::path same = write("same.txt", "kept");
  app::Tab *u = open_file(same);
  // The stamp differs because the inode is new, but the bytes are those the document was read
  // from. The save therefore has to compare the contents before it asks.
  rewrite(same, "kept");
  text::replace(u->document->buffer, 4, 4, "!");
  EXPECT_TRUE(app::save_and_wait(&w, u));
  EXPECT_EQ(read(same), "kept!");
}

TEST_F(Saves, AFileDeletedWithItsFolderIsWrittenThereAgain) {
  fs::path sub = dir / "gone";
  fs::create_directories(sub);
  fs::path file = sub / "x.txt";
  std::ofstream(file) << "x";
  app::Tab *t = open_file(file);
  // The folder existed when the document was opened, so the save makes it again. For a folder that
  // never was, the save fails instead.
  fs::remove_all(sub);
  text::replace(t->document->buffer, 1, 1, "y");
  EXPECT_TRUE(app::save_and_wait(&w, t));
  EXPECT_EQ(read(file), "xy");
}

TEST_F(Saves, SavesUnderAPathAreFinishedAndClosingKeepsWhatTheSessionHolds) {
  // saves_finish_at is given a path and no window, so the window is listed in the application's
  // shared state for the call.
  app::shared.windows.push_back(&w);
  fs::path file = write("p.txt", "p");
  app::Tab *t = open_file(file);
  text::replace(t->document->buffer, 1, 1, "q");
  // Left unfinished on purpose: saves_finish_at has to wait for the job and take its result, after
  // which save_job is null.
  app::save_write(t->document, t->document->buffer->root);
  app::saves_finish_at(dir.string());
  EXPECT_FALSE(t->document->save_job);
  EXPECT_FALSE(app::document_modified(t->document));
  // The list holds a pointer to a member of this fixture, which would dangle after the test. No
  // ASSERT stands between the push and this line, so an early return cannot skip it.
  app::shared.windows.pop_back();

  text::replace(t->document->buffer, 2, 2, "r");
  show(app::document_new(ws, ""));
  text::replace(ws.active->group->tabs.back()->document->buffer, 0, 0, "untitled");
  EXPECT_FALSE(app::ask_close(&w, true))
      << "no session folder keeps the text: it asks (and the cancelled question stops)";
}

// Return (the first button) answers every question whose other answer throws something away
// with the answer that keeps it.
TEST_F(Saves, ReturnKeepsWhatEveryDestroyingQuestionWouldThrowAway) {
  // The command table outlives a single test, so it is filled here only if no earlier test in this
  // process has done so.
  if (app::commands.empty())
    app::register_commands();
  fs::path mine = write("mine.txt", "base"), other = write("other.txt", "other");
  app::Tab *t = open_file(mine);
  app::Tab *o = open_file(other);
  text::replace(o->document->buffer, 0, 0, "unsaved ");
  struct Case {
    const char *what;
    // ask brings up the question and kept tells afterwards whether the threatened thing is still
    // there. The cases run in order on the same two documents.
    std::function<void()> ask;
    std::function<bool()> kept;
  } cases[] = {
      {"overwrite a file another program changed",
       [&] {
         text::replace(t->document->buffer, 4, 4, " mine");
         // Written beside the file and renamed over it, so the save finds another inode and other
         // bytes and has to ask.
         fs::path theirs = write("theirs.tmp", "theirs");
         fs::rename(theirs, mine);
         EXPECT_FALSE(app::save_and_wait(&w, t));
       },
       [&] { return read(mine) == "theirs" && app::document_modified(t->document); }},
      {"replace another open copy with its unsaved edits",
       [&] { EXPECT_FALSE(app::replace_other_copy(&w, t->document, other.string())); },
       [&] { return o->document->tab_count == 1 && text_of(o->document) == "unsaved other"; }},
      {"clear the recently opened files",
       [&] {
         app::shared.recent_files = {mine.string()};
         app::run_command(&w, "workbench.action.clearRecentFiles");
       },
       [&] { return app::shared.recent_files == std::vector<std::string>{mine.string()}; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    shown_alerts.clear();
    answers = {platform::FIRST_BUTTON};
    c.ask();
    // Without this count kept would also hold if the action had done nothing at all and never
    // asked.
    EXPECT_EQ(shown_alerts.size(), 1u) << "the question was asked";
    EXPECT_TRUE(c.kept());
  }
  // The list belongs to the whole application and not to the fixture, so the entry would otherwise
  // stay for later tests.
  app::shared.recent_files.clear();
}

}
