// Documents opened in a window without a folder, and files outside the window's folder: another
// process changes their files, and the window follows as it does for the files of its folder.
#include "app/project/explorer_fixture.h"

#include "app/documents/open.h"
#include "app/project/folder_open.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "support/temp_dir.h"
#include "text/buffer.h"
#include "text/piece_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> questions;
int cancel_every_question(const platform::Alert &a) {
  questions.push_back(a.message);
  for (size_t i = 0; i < a.buttons.size(); i++)
    if (a.buttons[i] == "Cancel")
      return platform::FIRST_BUTTON + int(i);
  ADD_FAILURE() << a.message << " has no Cancel";
  return platform::FIRST_BUTTON;
}

struct File_Watch : Explorer {
  void SetUp() override {
    questions.clear();
    open_window();
  }
  void TearDown() override {
    platform::alert_answerer = nullptr;
    Explorer::TearDown();
  }
  static std::string file_text(const std::string &path) {
    std::stringstream s;
    s << std::ifstream(path).rdbuf();
    return s.str();
  }
  // Another process writes the file: in place, or by a rename over it as editors and `sed -i` do.
  static int other_process_writes(const std::string &path, const std::string &text, bool by_rename) {
    return fixture::sh(by_rename ? "printf '" + text + "' > '" + path + ".new' && mv '" + path + ".new' '" + path + "'"
                                 : "printf '" + text + "' > '" + path + "'");
  }

  // A clean document follows its file and typing goes on from the new text; a modified one keeps
  // the user's text, is marked, and its save asks before it overwrites the other program's.
  void follows(const std::string &clean_path, const std::string &edited_path) {
    app::Document *clean = open_doc_at(clean_path);
    app::Document *edited = open_doc_at(edited_path);
    ASSERT_TRUE(clean && edited);
    ASSERT_EQ(other_process_writes(clean_path, "two", false), 0);
    ASSERT_TRUE(frames_until("the clean document reloaded", [&] { return text_of(clean) == "two"; }));
    ASSERT_EQ(other_process_writes(clean_path, "three", true), 0);
    ASSERT_TRUE(frames_until("reloaded after a rename over it", [&] { return text_of(clean) == "three"; }));
    text::replace(clean->buffer, text::length(clean->buffer), text::length(clean->buffer), "!");
    EXPECT_EQ(text_of(clean), "three!");

    text::replace(edited->buffer, 0, 0, "typed ");
    ASSERT_EQ(other_process_writes(edited_path, "theirs", false), 0);
    ASSERT_TRUE(frames_until("the edited document marked", [&] { return edited->changed_on_disk; }));
    EXPECT_EQ(text_of(edited), "typed mine") << "every byte the user typed stays";
    platform::alert_answerer = cancel_every_question;
    app::Tab *tab = nullptr;
    for (app::Split_Node *leaf : app::leaves(w->workspace))
      for (app::Tab *t : leaf->group->tabs)
        if (t->document == edited)
          tab = t;
    ASSERT_NE(tab, nullptr);
    app::save_and_wait(w, tab);
    ASSERT_TRUE(frames_until("the save's question", [&] { return !questions.empty(); }));
    EXPECT_EQ(questions[0], "mine.txt has changed on disk. Do you want to overwrite it?");
    EXPECT_EQ(file_text(edited_path), "theirs") << "Cancel leaves the other program's text";
  }
};

TEST_F(File_Watch, WithoutAFolderDocumentsFollowTheirFiles) {
  tmp.write("one.txt", "one");
  tmp.write("mine.txt", "mine");
  ASSERT_TRUE(w->folder.empty());
  follows(root + "/one.txt", root + "/mine.txt");
}

TEST_F(File_Watch, FilesOutsideTheWindowsFolderFollowTheirFiles) {
  tmp.write("folder/in.txt", "in");
  tmp.write("outside/one.txt", "one");
  tmp.write("outside/mine.txt", "mine");
  ASSERT_TRUE(app::open_folder(w, root + "/folder", {}));
  ASSERT_TRUE(frames_until("the folder open", [&] { return w->sidebar.project != nullptr; }));
  follows(root + "/outside/one.txt", root + "/outside/mine.txt");
  // Closing them stops the watch of their folder.
  for (bool closed = true; closed;) {
    closed = false;
    for (app::Split_Node *leaf : app::leaves(w->workspace))
      if (!closed && !leaf->group->tabs.empty()) {
        app::close_tab(w->workspace, leaf, 0);
        closed = true;
      }
  }
  ASSERT_TRUE(frames_until("no folder watched for documents", [&] { return w->document_watches.empty(); }));
}

}
