// Cloning from a window without a folder, on real repositories over file://: the save panel's
// proposal from the URL, a taken target refused and asked again, the job adopted (the new folder
// opened, or git's failure shown), a window with a folder starting nothing, the status text while
// it runs, and opening a folder cancelling it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "app/git/git_clone.h"
#include "app/project/folder_open.h"
#include "git/clone.h"
#include "git_window_fixture.h"

namespace git_clone_test {

using git_fixture::Home;
using git_window::Git_Window;
namespace fs = std::filesystem;

struct Clone : Git_Window {
  static inline std::vector<std::string> proposals;  // what the panel was asked with
  static inline std::vector<std::string> choices;    // its answers, in turn; after them, cancel
  static std::string panel(const std::string &proposed) {
    proposals.push_back(proposed);
    if (choices.empty())
      return {};
    std::string c = choices.front();
    choices.erase(choices.begin());
    return c;
  }
  std::string parent = home.dir / "clones";
  Clone() {
    fs::create_directories(parent);
    proposals.clear();
    choices.clear();
    app::clone_panel_answer = panel;
  }
  ~Clone() override {
    app::folder_close(&w);
    app::clone_panel_answer = nullptr;
  }
  // Frames of the clone step until the job is adopted.
  void adopt() {
    EXPECT_TRUE(test_support::eventually([&] {
      app::clone_update(&w);
      return w.git.clone == nullptr;
    }));
  }
};

TEST_F(Clone, ATakenTargetIsRefusedThenTheCloneOpensItsFolder) {
  const std::string url = home.bare_remote(home.repo("source"), "tool.git");
  home.dir.write("clones/taken/keep.txt", "mine\n");
  choices = {parent + "/taken", parent + "/tool"};
  app::clone_chosen(&w, url);
  EXPECT_EQ(proposals, (std::vector<std::string>{"tool", "taken"}));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].message, "\u201ctaken\u201d already exists and isn't empty.");
  EXPECT_EQ(asked[0].informative, "Choose another name, or an empty folder, to clone into.");
  ASSERT_NE(w.git.clone, nullptr);
  adopt();
  EXPECT_TRUE(fs::exists(parent + "/tool/.git"));
  EXPECT_EQ(Home::out(parent + "/tool", "cat file.txt"), "one\n");
  EXPECT_TRUE(w.folder_open || w.folder == parent + "/tool") << "the clone's folder is being opened";
  EXPECT_EQ(asked.size(), 1u) << "no failure shown";
}

TEST_F(Clone, AFailureIsShownWithGitsTextAndAWindowWithAFolderStartsNothing) {
  choices = {parent + "/missing"};
  app::clone_chosen(&w, "file://" + (home.dir / "nothing-here.git"));
  ASSERT_NE(w.git.clone, nullptr);
  EXPECT_FALSE(app::clone_status_text(&w).empty());
  EXPECT_TRUE(app::clone_status_text(&w).starts_with("Cloning\u2026"));
  adopt();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].message, "Git: clone failed");
  EXPECT_NE(asked[0].informative.find("does not appear to be a git repository"), std::string::npos)
      << asked[0].informative;
  EXPECT_FALSE(fs::exists(parent + "/missing"));
  EXPECT_EQ(w.folder_open, nullptr);

  // With a folder, accepting the URL asks nothing and starts nothing.
  w.folder = parent;
  app::clone_chosen(&w, "file:///elsewhere/x.git");
  EXPECT_EQ(proposals.size(), 1u);
  EXPECT_EQ(w.git.clone, nullptr);
  w.folder.clear();
  // A cancelled panel starts nothing either.
  app::clone_chosen(&w, "file:///elsewhere/x.git");
  EXPECT_EQ(proposals.back(), "x");
  EXPECT_EQ(w.git.clone, nullptr);
}

// Opening a folder meanwhile (its adoption closes the window's git state) cancels the clone
// silently: git is killed and its staging folder goes.
TEST_F(Clone, OpeningAFolderCancelsTheCloneAndItsStagingFolderGoes) {
  // A server that takes the connection and never answers: git waits until it is killed.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t size = sizeof at;
  getsockname(listener, reinterpret_cast<sockaddr *>(&at), &size);
  choices = {parent + "/hang"};
  home.set("GIT_TERMINAL_PROMPT", "0");
  app::clone_chosen(&w, "http://127.0.0.1:" + std::to_string(ntohs(at.sin_port)) + "/team/hang.git");
  ASSERT_NE(w.git.clone, nullptr);
  auto staging = [&] {
    int n = 0;
    for (const fs::directory_entry &e : fs::directory_iterator(parent))
      n += e.path().filename().string().starts_with(".orvex-cloning-");
    return n;
  };
  EXPECT_TRUE(test_support::eventually([&] { return staging() == 1; }));
  EXPECT_FALSE(w.git.clone->done.load());
  app::git_close(&w);
  EXPECT_EQ(w.git.clone, nullptr);
  app::clone_update(&w);
  EXPECT_TRUE(asked.empty()) << asked[0].message;
  EXPECT_TRUE(test_support::eventually([&] { return staging() == 0; }));
  EXPECT_FALSE(fs::exists(parent + "/hang"));
  close(listener);
}

}
