// The close a user asks for: the save question on a document's last modified tab, answered by the
// platform's scripted answers over a real window, and the list of recently closed paths.
#include "app/documents/open.h"
#include "app/shell/quit.h"
#include "app/workspace/workspace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../../platform/gui_fixture.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "text/buffer.h"

namespace {

namespace fs = std::filesystem;
constexpr int64_t MS = 1'000'000;

// Each test gets a real host window, a workspace inside `w` and a scratch folder. Tests put tabs
// in the active leaf with place() and close them with close(), which scripts one answer. Where two
// dialogs follow each other within one call, accept_two() presses the keys instead.
struct Closing : ::testing::Test {
  fixture::Test_Window *host = nullptr;
  fixture::Test_Window *pump = nullptr;  // draws while a dialog runs over the host
  app::App_Window w;
  // Refers into `w`, so it has to stay declared after it: members are initialised in declaration
  // order.
  app::Workspace &ws = w.workspace;
  fs::path dir;

  void SetUp() override {
    fixture::start();
    host = fixture::open(0, 0, 500, 400);
    ASSERT_TRUE(fixture::shown(host));
    platform::current = host->p;
    app::workspace_init(ws);
    // The process id keeps test programs running at the same time out of each other's folders.
    dir = fs::temp_directory_path() / ("orvex-closing-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  // Return pressed in two dialogs in a row, the first whose message starts with `first`, then
  // one starting with `second`.
  fixture::Driver accept_two(std::string first, std::string second) {
    auto showing = [this](std::string start) {
      // `start` is captured by value because the driver calls this predicate after accept_two()
      // has returned. A reference would dangle by then.
      return [this, start] {
        return fixture::dialog_ready(host->p) && platform::running_alert &&
               platform::running_alert->message.starts_with(start);
      };
    };
    // Opened by the first test that needs it and kept until TearDown, so tests answered by a
    // script run with the host alone.
    if (!pump) {
      pump = fixture::open(520, 0, 200, 200);
      EXPECT_TRUE(fixture::shown(pump));
    }
    EXPECT_TRUE(fixture::focus(host->p)) << "the keys go to the dialog over the host";
    // The frames run meanwhile leave the current window at the one that drew last, which may be
    // the pump: the dialogs would go over it and stop the frames that drive them.
    platform::current = host->p;
    // The steps run in order, each waiting for its own message, so the second Return cannot land
    // in the first dialog. Callers create the driver before the call that blocks in the dialogs
    // and finish it afterwards.
    return fixture::drive(pump, {{"a dialog: " + first, showing(first), "key Return"},
                                 {"a dialog: " + second, showing(second), "key Return"}});
  }
  void TearDown() override {
    app::workspace_destroy(ws);
    if (pump)
      fixture::close(pump);
    fixture::close(host);
    platform::current = nullptr;
    fs::remove_all(dir);
  }
  // Calling this twice with one document gives two tabs that share its buffer.
  app::Tab *place(app::Document *doc) {
    app::Tab *t = app::tab_new(ws);
    app::tab_bind(t, doc);
    app::place_tab(ws, ws.active, t, false);
    return t;
  }
  // Looked up anew for each close, since closing a tab shifts the index of those after it.
  int64_t index_of(const app::Tab *t) { return app::tab_location(ws, t).index; }
  // Closes with the question answered by `response` (nothing scripted when 0).
  bool close(app::Tab *t, int response) {
    // The answer has to be set before the close, which returns only once its question is answered.
    // With 0 the caller expects no question, or has a driver pressing the keys.
    if (response)
      platform::dialog_answer_after(50 * MS, response);
    platform::current = host->p;
    bool closed = app::close_tab_asking(&w, app::tab_location(ws, t).leaf, index_of(t));
    // An answer that no dialog took would otherwise wait and answer a later question in the same
    // program.
    platform::drop_stale_scripted_answer(INT64_MAX);
    return closed;
  }
};

TEST_F(Closing, CancelKeepsEverythingAndDontSaveDropsTheChanges) {
  app::Tab *t = place(app::document_new(ws, ""));
  text::replace(t->document->buffer, 0, 0, "unsaved");
  // The root node is remembered by address, so the check after Cancel compares identity and not
  // merely equal text.
  const text::Node *root = t->document->buffer->root;
  EXPECT_FALSE(close(t, platform::THIRD_BUTTON)) << "Cancel";
  ASSERT_EQ(ws.active->group->tabs.size(), 1u);
  EXPECT_EQ(t->document->buffer->root, root) << "text and document untouched";
  EXPECT_TRUE(close(t, platform::SECOND_BUTTON)) << "Don't Save";
  EXPECT_TRUE(ws.active->group->tabs.empty());
  // The document goes with its last tab.
  EXPECT_TRUE(ws.documents.empty());
  EXPECT_TRUE(w.closed.empty()) << "an untitled document leaves no path";
}

TEST_F(Closing, OnlyTheLastTabOfAModifiedDocumentAsks) {
  app::Document *doc = app::document_new(ws, "x");
  app::Tab *a = place(doc);
  app::Tab *b = place(doc);
  // One edit modifies the document behind both tabs, so what separates the two closes below is
  // only whether another tab still shows it.
  text::replace(doc->buffer, 0, 0, "y");
  // No answer scripted: a question would block the test.
  EXPECT_TRUE(close(a, 0)) << "one of two tabs closes without asking";
  EXPECT_FALSE(close(b, platform::THIRD_BUTTON)) << "the last one asks";
  EXPECT_TRUE(close(b, platform::SECOND_BUTTON));
}

TEST_F(Closing, SaveWritesTheFileAndAFailedSaveKeepsTheTab) {
  fs::path file = dir / "notes.txt";
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // document is opened.
  std::ofstream(file) << "old";
  app::Document_Opened opened = app::document_open(ws, file.string());
  ASSERT_TRUE(opened.document);
  app::Tab *t = place(opened.document);
  text::replace(t->document->buffer, 0, 3, "new");
  EXPECT_TRUE(close(t, platform::FIRST_BUTTON)) << "Save";
  std::stringstream got;
  got << std::ifstream(file).rdbuf();
  EXPECT_EQ(got.str(), "new");
  EXPECT_EQ(w.closed, std::vector<std::string>{file.string()});

  // A file in a folder that is gone cannot be written: the tab stays, modified.
  fs::path lost = dir / "gone" / "lost.txt";
  // Opening a path that does not exist still gives a document; only the write fails, because the
  // folder "gone" is never created.
  app::Document_Opened l = app::document_open(ws, lost.string());
  ASSERT_TRUE(l.document);
  app::Tab *u = place(l.document);
  text::replace(u->document->buffer, 0, 0, "text");
  // The save question and the failure's alert both come up inside the one close() below, so that
  // call scripts nothing and the driver presses Return in each.
  fixture::Driver driver = accept_two("Do you want to save", "Could not save lost.txt");
  EXPECT_FALSE(close(u, 0)) << "Save, then the failure's alert";
  fixture::finish(driver);
  EXPECT_TRUE(app::document_modified(u->document));
  EXPECT_EQ(ws.active->group->tabs.size(), 1u);
  EXPECT_TRUE(close(u, platform::SECOND_BUTTON));
}

TEST_F(Closing, TheClosedListKeepsTheLastTwenty) {
  // Twenty-one paths, f0 to f20, go through a list of twenty: f0 falls out, leaving f1 at the
  // front and f20 at the back. The files are never written, but their documents are unmodified and
  // close without a question.
  for (int i = 0; i < 21; i++) {
    app::Document_Opened d = app::document_open(ws, (dir / ("f" + std::to_string(i))).string());
    ASSERT_TRUE(d.document);
    place(d.document);
  }
  // Closed after the numbered files, so a path recorded for this tab or the untitled one would
  // displace f20 from the back of the list.
  app::Tab *diff = place(app::document_read_only(ws, "x.c"));
  diff->viewer = app::Viewer::Diff;
  diff->viewer_path = (dir / "x.c").string();
  place(app::document_new(ws, ""));
  while (!ws.active->group->tabs.empty()) ASSERT_TRUE(close(ws.active->group->tabs[0], 0));
  ASSERT_EQ(w.closed.size(), app::CLOSED_MAX);
  EXPECT_EQ(w.closed.front(), (dir / "f1").string()) << "the oldest was dropped";
  EXPECT_EQ(w.closed.back(), (dir / "f20").string()) << "diff tabs and untitled documents add nothing";
}

TEST_F(Closing, ARunningSaveFinishesBeforeTheQuestion) {
  fs::path file = dir / "running.txt";
  std::ofstream(file) << "a";
  app::Tab *t = place(app::document_open(ws, file.string()).document);
  text::replace(t->document->buffer, 0, 1, "b");
  // Starts the write without waiting for it here. The close that follows scripts no answer, so it
  // passes only if it lets the write finish before deciding whether to ask.
  app::save_write(t->document, t->document->buffer->root);
  // Saved by the time the close looks: nothing to ask.
  EXPECT_TRUE(close(t, 0));
  std::stringstream got;
  got << std::ifstream(file).rdbuf();
  EXPECT_EQ(got.str(), "b");
}

TEST_F(Closing, OfferingToCreateAMissingFile) {
  fs::path missing = dir / "new.txt";
  platform::current = host->p;
  platform::dialog_answer_after(50 * MS, platform::SECOND_BUTTON);
  EXPECT_FALSE(app::offer_to_create(&w, missing.string())) << "Cancel";
  EXPECT_FALSE(fs::exists(missing));
  platform::dialog_answer_after(50 * MS, platform::FIRST_BUTTON);
  EXPECT_TRUE(app::offer_to_create(&w, missing.string())) << "Create File";
  EXPECT_TRUE(fs::exists(missing));
  EXPECT_EQ(fs::file_size(missing), 0u);
  // Nothing is scripted for this call, so a question would block the test.
  EXPECT_TRUE(app::offer_to_create(&w, missing.string())) << "an existing file needs no question";
  // A folder that does not exist: Create File fails and says why.
  fixture::Driver driver = accept_two("Unable to open 'x.txt'", "Could not create 'x.txt'");
  EXPECT_FALSE(app::offer_to_create(&w, (dir / "nowhere/x.txt").string()));
  fixture::finish(driver);
  // The missing parent folder is not created along the way.
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST_F(Closing, AFileChangedOnDiskIsOverwrittenOnlyWhenTheUserSaysSo) {
  fs::path file = dir / "shared.txt";
  std::ofstream(file) << "base";
  app::Tab *t = place(app::document_open(ws, file.string()).document);
  // Inserted at offset 4, the end of "base", which makes "base mine".
  text::replace(t->document->buffer, 4, 4, " mine");
  fs::path other = dir / "shared.other";
  std::ofstream(other) << "theirs";
  // The new text is written beside the file and renamed over it, so the path leads to a different
  // file in one step and is never seen half written.
  fs::rename(other, file);
  auto contents = [&] {
    std::stringstream got;
    got << std::ifstream(file).rdbuf();
    return got.str();
  };
  platform::current = host->p;
  // Here the first button is Cancel, unlike in the save question, where it is Save: a hasty Return
  // must not destroy the other program's text.
  platform::dialog_answer_after(50 * MS, platform::FIRST_BUTTON);
  EXPECT_FALSE(app::save_and_wait(&w, t)) << "Return answers Cancel";
  EXPECT_EQ(contents(), "theirs");
  EXPECT_TRUE(app::document_modified(t->document));
  // Set again because frames drawn during the first dialog may have left another window current.
  platform::current = host->p;
  platform::dialog_answer_after(50 * MS, platform::SECOND_BUTTON);
  EXPECT_TRUE(app::save_and_wait(&w, t)) << "Overwrite";
  // Overwriting replaces the file with the buffer; nothing of "theirs" is merged in.
  EXPECT_EQ(contents(), "base mine");
  EXPECT_FALSE(app::document_modified(t->document));
  // These calls bypass close(), so the leftover answer is dropped by hand.
  platform::drop_stale_scripted_answer(INT64_MAX);
}

TEST_F(Closing, TheWindowsQuestionStopsAtCancelAndAtAReadOnlyDocument) {
  app::Tab *u = place(app::document_new(ws, ""));
  text::replace(u->document->buffer, 0, 0, "draft");
  platform::current = host->p;
  platform::dialog_answer_after(50 * MS, platform::THIRD_BUTTON);
  EXPECT_FALSE(app::ask_close(&w, false)) << "Cancel";
  platform::current = host->p;
  platform::dialog_answer_after(50 * MS, platform::SECOND_BUTTON);
  // ask_close only asks: the tab and its edits are still there, which is why the same draft could
  // be asked about twice.
  EXPECT_TRUE(app::ask_close(&w, false)) << "Don't Save passes the tab";
  EXPECT_TRUE(app::document_modified(u->document)) << "and leaves its text to the caller";
  platform::drop_stale_scripted_answer(INT64_MAX);
  // Closes the draft without a question, so that the read-only tab is the only one the next
  // ask_close meets.
  app::close_tab(ws, ws.active, app::tab_location(ws, u).index);

  // Saving cannot keep a read-only document's edits: the close stops after saying so.
  app::Tab *ro = place(app::document_read_only(ws, "log.txt"));
  text::replace(ro->document->buffer, 0, 0, "edited");
  fixture::Driver driver = accept_two("Do you want to save", "Could not save");
  platform::current = host->p;
  EXPECT_FALSE(app::ask_close(&w, false));
  fixture::finish(driver);
  app::close_tab(ws, ws.active, 0);
}

}
