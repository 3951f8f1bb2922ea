// Commands that need the window system: the close commands asking about unsaved documents (the
// questions answered by scripted answers over a real window), Save As failing or replacing, full screen through the window
// library, and copying and pasting a line through the real clipboard.
#include "app/commands/commands.h"
#include "app/commands/editor_commands.h"
#include "app/workspace/workspace.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../../platform/gui_fixture.h"
#include "editor/selection.h"
#include "editor/typing.h"
#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "platform/titlebar.h"
#include "platform/window.h"
#include "text/buffer.h"

namespace {

namespace fs = std::filesystem;
constexpr int64_t MS = 1'000'000;
std::vector<std::string> failed_save_alerts;

struct Command_Window : ::testing::Test {
  fixture::Test_Window *host = nullptr;
  app::App_Window w;
  app::Workspace &ws = w.workspace;

  void SetUp() override {
    fixture::start();
    host = fixture::open(0, 0, 500, 400);
    ASSERT_TRUE(fixture::shown(host));
    platform::current = host->p;
    w.platform = host->p;
    app::register_commands();
    app::workspace_init(ws);
  }
  void TearDown() override {
    app::workspace_destroy(ws);
    app::free_commands();
    glfwSetWindowShouldClose(host->p->handle, GLFW_FALSE);
    fixture::close(host);
    platform::current = nullptr;
  }
  app::Tab *open(const char *text) {
    app::Tab *t = app::tab_new(ws);
    app::tab_bind(t, app::document_new(ws, text));
    app::place_tab(ws, ws.active, t, false);
    return t;
  }
  // Runs a command whose question the scripted answer settles (nothing scripted when 0).
  void run(const char *id, int response) {
    if (response)
      platform::dialog_answer_after(50 * MS, response);
    platform::current = host->p;
    app::run_command(&w, id);
    platform::drop_stale_scripted_answer(INT64_MAX);
  }
  bool closing() { return glfwWindowShouldClose(host->p->handle); }
};

TEST_F(Command_Window, CancellingACloseAllQuestionLeavesEveryRemainingTabAlone) {
  open("first");
  app::Tab *dirty = open("dirty");
  editor::type_text(dirty->editor, "!");
  app::split(ws, ws.active, app::Axis::Columns, false);
  open("later group");
  run("workbench.action.closeAllEditors", platform::THIRD_BUTTON);
  std::vector<app::Split_Node *> leaves = app::leaves(ws);
  ASSERT_EQ(leaves.size(), 2u);
  EXPECT_EQ(leaves[0]->group->tabs.size(), 2u) << "the last tab asked first, and Cancel closed nothing";
  EXPECT_EQ(leaves[0]->group->tabs.back(), dirty);
  EXPECT_EQ(leaves[1]->group->tabs.size(), 1u) << "later groups are untouched";
}

TEST_F(Command_Window, ClosingTheWindowAsksAboutUnsavedDocuments) {
  app::Tab *t = open("");
  editor::type_text(t->editor, "unsaved");
  run("workbench.action.closeWindow", platform::THIRD_BUTTON);
  EXPECT_FALSE(closing()) << "Cancel keeps the window";
  run("workbench.action.closeWindow", platform::SECOND_BUTTON);
  EXPECT_TRUE(closing()) << "Don't Save lets it close";
  glfwSetWindowShouldClose(host->p->handle, GLFW_FALSE);

  // Closing the active editor of the empty root group closes the window the same way.
  app::close_tab(ws, ws.active, 0);
  run("workbench.action.closeActiveEditor", 0);
  EXPECT_TRUE(closing());
}

// Save As onto the file of another open document: that document would be a second copy of the
// file, each save overwriting the other's. The question decides: Cancel changes nothing, Replace
// closes the other document's editors and saves.
TEST_F(Command_Window, SavingAsTheFileOfAnotherOpenDocumentAsksToReplaceIt) {
  fixture::Test_Window *pump = fixture::open(520, 0, 300, 200);
  ASSERT_TRUE(fixture::shown(pump));
  fs::path dir = fs::temp_directory_path() / ("orvex-save-as-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string target = (dir / "Untitled").string();  // the name the panel suggests for untitled text
  // Return keeps the other document (Cancel is the default); Tab goes to Replace.
  struct Case {
    std::vector<const char *> answer;
    bool replaced;
  } cases[] = {{{"key Escape"}, false}, {{"key Return"}, false}, {{"key Tab", "key Return"}, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.answer.back());
    fs::remove(target);
    // The panel starts in the window's folder for untitled text.
    w.folder = dir.string();
    app::Tab *other = open("the other copy");
    other->document->path = target;
    other->document->has_path = true;
    app::Tab *fresh = open("new text");
    auto alert_ready = [&] { return platform::running_alert && fixture::dialog_ready(host->p, 1); };
    std::vector<fixture::Step> steps = {{"the save panel",
                                         [&] { return !platform::running_alert && fixture::dialog_ready(host->p, 1); },
                                         "key Return"}};
    for (const char *key : c.answer) steps.push_back({"the replace question", alert_ready, key});
    fixture::Driver d = fixture::drive(pump, steps);
    run("workbench.action.files.saveAs", 0);
    fixture::finish(d);
    EXPECT_EQ(app::tab_location(ws, other).found, !c.replaced);
    EXPECT_EQ(fresh->document->has_path, c.replaced);
    if (c.replaced) {
      EXPECT_EQ(fresh->document->path, target);
      EXPECT_TRUE(fixture::wait_until("the saved file", [&] {
        app::save_wait(fresh->document);
        std::ifstream in(target);
        return std::string(std::istreambuf_iterator<char>(in), {}) == "new text";
      }));
    } else {
      EXPECT_FALSE(fs::exists(target));
      app::close_tab(ws, ws.active, 1);
      app::close_tab(ws, ws.active, 0);
    }
  }
  w.folder.clear();
  fixture::close(pump);
  fs::remove_all(dir);
}

// Save As whose write fails (the chosen name is a named pipe, which a save never replaces): the
// tab keeps the name it had, here none, and its text stays unsaved.
TEST_F(Command_Window, AFailedSaveAsLeavesTheTabOnItsOldName) {
  fixture::Test_Window *pump = fixture::open(520, 0, 300, 200);
  ASSERT_TRUE(fixture::shown(pump));
  fs::path dir = fs::temp_directory_path() / ("orvex-failed-save-as-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string target = (dir / "Untitled").string();  // the name the panel suggests
  ASSERT_EQ(mkfifo(target.c_str(), 0644), 0);
  failed_save_alerts.clear();
  w.folder = dir.string();
  app::Tab *t = open("draft");
  editor::type_text(t->editor, "!");
  // The panel asks over itself whether to replace the file (Cancel is the default: Tab goes to
  // Replace).
  auto alert_ready = [&] { return platform::running_alert && fixture::dialog_ready(host->p, 2); };
  fixture::Driver d = fixture::drive(
      pump,
      {{"the save panel", [&] { return !platform::running_alert && fixture::dialog_ready(host->p, 1); }, "key Return"},
       {"the replace question", alert_ready, "key Tab"},
       {"the replace question's Replace", alert_ready, "key Return"}});
  platform::alert_answerer = nullptr;
  run("workbench.action.files.saveAs", 0);
  fixture::finish(d);
  int (*answer)(const platform::Alert &) = [](const platform::Alert &a) {
    failed_save_alerts.push_back(a.message);
    return platform::FIRST_BUTTON;
  };
  platform::alert_answerer = answer;
  app::save_wait(t->document);
  platform::alert_answerer = nullptr;
  EXPECT_FALSE(t->document->has_path) << t->document->path;
  EXPECT_TRUE(t->document->path.empty());
  EXPECT_TRUE(app::document_modified(t->document));
  EXPECT_EQ(failed_save_alerts, std::vector<std::string>{"Could not save Untitled"});
  struct stat st;
  EXPECT_TRUE(stat(target.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "the pipe is still there";
  w.folder.clear();
  fixture::close(pump);
  fs::remove_all(dir);
}

TEST_F(Command_Window, FullScreenGoesThroughTheWindowSystem) {
  run("workbench.action.toggleFullScreen", 0);
  EXPECT_TRUE(fixture::wait_until("the window to be full screen", [&] { return platform::is_full_screen(host->p); }));
  run("workbench.action.toggleFullScreen", 0);
  EXPECT_TRUE(
      fixture::wait_until("the window to leave full screen", [&] { return !platform::is_full_screen(host->p); }));
}

TEST_F(Command_Window, ALineCopiedThroughTheClipboardIsPastedAboveTheCursorsLine) {
  app::Tab *t = open("one\ntwo\n");
  editor::select_range(t->editor, 1, 1);
  run("editor.action.clipboardCopyAction", 0);
  EXPECT_TRUE(fixture::wait_until("the clipboard to hold the line",
                                  [&] { return platform::clipboard_get(host->p) == "one\n"; }));
  editor::select_range(t->editor, 6, 6);
  run("editor.action.clipboardPasteAction", 0);
  EXPECT_EQ(text::to_string(t->document->buffer->root), "one\none\ntwo\n");
}

}
