// A window without a display whose git state is made directly on a fixture repository: the
// runner, the repository opened as a folder open hands it over (without watchers), frames of the
// git step run until the window has settled, and every alert and question recorded and answered
// from a script (after it, with the cancel button).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../git/git_fixture.h"
#include "../../support/eventually.h"
#include "app/documents/open.h"
#include "app/git/doc_git.h"
#include "app/git/git_ops.h"
#include "app/git/git_state.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "git/diff_job.h"
#include "git/job.h"
#include "git/refresh.h"
#include "git/repo.h"
#include "git/runner.h"
#include "git/status.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "text/buffer.h"

namespace git_window {

// One alert or question as the user saw it.
struct Asked {
  std::string message, informative;
  std::vector<std::string> buttons;
  bool caution = false;
};

struct Git_Window : testing::Test {
  static inline Git_Window *current = nullptr;
  git_fixture::Home home;
  platform::Platform_Window p;
  app::App_Window w;
  std::vector<Asked> asked;
  std::vector<int> answers;  // the next questions' responses; after them, the cancel button

  static int answer(const platform::Alert &a) {
    Git_Window &f = *current;
    f.asked.push_back({a.message, a.informative, a.buttons, a.caution});
    if (!f.answers.empty()) {
      int r = f.answers.front();
      f.answers.erase(f.answers.begin());
      return r;
    }
    return platform::FIRST_BUTTON + std::max(a.escape_button, 0);
  }
  static void wake(void *data) { platform::wake(static_cast<platform::Platform_Window *>(data)); }

  Git_Window() {
    current = this;
    app::workspace_init(w.workspace);
    w.platform = &p;
    w.workspace.wake = wake;
    w.workspace.wake_data = &p;
    w.git_runner = git::runner_create();
    app::shared.windows.push_back(&w);
    platform::alert_answerer = answer;
  }
  ~Git_Window() override {
    app::git_destroy(&w);
    app::workspace_destroy(w.workspace);
    git::runner_destroy(w.git_runner);
    auto &ws = app::shared.windows;
    ws.erase(std::remove(ws.begin(), ws.end(), &w), ws.end());
    platform::alert_answerer = nullptr;
    current = nullptr;
  }

  // The repository of `folder` handed to the window, and its first status adopted.
  void open(const std::string &folder) {
    git::Repo *repo = git::repo_open(folder, w.git_runner);
    ASSERT_TRUE(repo) << folder;
    app::git_open(&w, repo, {});
    settle();
  }

  // Nothing runs any more: no operation, no status run or one queued, no marks being built.
  bool settled() const {
    const app::Git_State &g = w.git;
    return !g.operation && !g.marks_build && !g.queued_status &&
           (!g.refresh || (!g.refresh->job && !g.refresh->pending && g.refresh->cancelled.empty()));
  }
  // Runs the git step of frames until the window has settled.
  void settle() {
    EXPECT_TRUE(test_support::eventually([&] {
      app::git_frame(&w);
      return settled();
    })) << "the window's git work did not end";
  }
  // Runs frames until the operation has ended and been reported (its status not waited for).
  void finish_operation() {
    EXPECT_TRUE(test_support::eventually([&] {
      app::git_frame(&w);
      return !w.git.operation;
    }));
  }

  // A document of the file, shown in a tab of the window.
  app::Document *open_document(const std::string &path) {
    app::Document_Opened o = app::document_open(w.workspace, path);
    EXPECT_TRUE(o.document) << path;
    app::open_in(w.workspace, w.workspace.active, o.document, false);
    return o.document;
  }

  // A repository "r" whose main branch tracks origin/main of a bare remote "remote.git"; then
  // `then` runs in it.
  std::string repo_with_upstream(const std::string &then = "true") {
    std::string r = home.repo("r");
    std::string remote = home.bare_remote(r, "remote.git");
    git_fixture::Home::sh(
        r, "git remote add origin " + remote + " && git fetch -q origin && git branch -q -u origin/main && " + then);
    return r;
  }
  std::string bare() { return home.dir / "remote.git"; }

  std::string root() const { return w.git.repo->root; }
  // The command lines the runner logged since `from`.
  std::vector<std::string> commands_since(int64_t from) const {
    std::vector<std::string> out;
    for (const git::Log_Entry &e : git::log_entries(w.git_runner->log, from)) out.push_back(e.command);
    return out;
  }
  int64_t log_mark() const { return w.git_runner->log.sequence.load(); }
  static std::string sh_out(const std::string &folder, const std::string &command) {
    return git_fixture::chomp(git_fixture::Home::out(folder, command));
  }
};

// The lines "1\n" … "N\n".
inline std::string numbered(int n) {
  std::string s;
  for (int i = 1; i <= n; i++) s += std::to_string(i) + "\n";
  return s;
}

// The window with documents of the repository, its frames run on an injected clock.
struct Marks_Window : Git_Window {
  int64_t clock = 1'000'000'000;  // the injected clock, raw monotonic ns

  // Frames at one-second steps until every document's diffs describe its buffer.
  void settle_marks() {
    EXPECT_TRUE(test_support::eventually([&] {
      clock += 1'000'000'000;
      app::git_frame_at(&w, clock);
      if (!settled())
        return false;
      for (app::Document *doc : w.workspace.documents) {
        const app::Doc_Git &g = doc->git;
        if (g.path.empty())
          continue;
        if (g.unstaged_next || g.staged_next || !g.unstaged || g.unstaged->version != doc->buffer->version)
          return false;
      }
      return true;
    })) << "the diffs did not end";
  }
  app::Tab *tab_of(app::Document *doc) {
    for (app::Tab *t : w.workspace.active->group->tabs)
      if (t->document == doc)
        return t;
    return nullptr;
  }
  static void edit(app::Document *doc, int64_t start, int64_t end, std::string_view text) {
    text::replace(doc->buffer, start, end, text);
  }
  static std::string text_of(const app::Document *doc) { return text::to_string(doc->buffer->root); }
};

}
