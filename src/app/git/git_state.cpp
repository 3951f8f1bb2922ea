/*
 * Carries each new git status from the refresh to the window. git_frame_at collects it and
 * status_arrived starts a build of its marks. marks_adopt then puts status and marks in place
 * together, so the old pair stays shown until the new one is whole. At most one build runs and at
 * most one status waits behind it. git_open and git_close bracket all of this, and closing ends
 * the jobs before it frees the blob reader and repository they read.
 */
#include "app/git/git_state.h"

#include <system_error>

#include "app/git/commit_tab.h"
#include "app/git/diff_tab.h"
#include "app/git/git_ops.h"
#include "app/git/graph_view.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "git/blob.h"
#include "git/job.h"
#include "git/ops.h"
#include "git/refresh.h"
#include "git/runner.h"
#include "git/status.h"

namespace app {

namespace {

// Setting `done` hands the marks to the main thread, so nothing may write them after it. The
// record is still read for the wake, which is why marks_adopt joins the thread before deleting it.
void build_on_thread(Marks_Build *b) {
  build_marks(b->marks, *b->status, b->root);
  b->done.store(true, std::memory_order_seq_cst);
  if (b->wake)
    b->wake(b->wake_data);
}

}

// The order of the tests decides, not the priority in Git_Mark: a file renamed in the index and
// then edited is Renamed, and one added and then edited is Added. A deletion on either side comes
// before both.
Git_Mark entry_mark(const git::Entry &e) {
  using git::Change;
  if (e.conflict != git::Conflict_Kind::None)
    return Git_Mark::Conflict;
  if (e.work_tree == Change::Untracked)
    return Git_Mark::Untracked;
  if (e.work_tree == Change::Ignored)
    return Git_Mark::None;
  if (e.index == Change::Deleted || e.work_tree == Change::Deleted)
    return Git_Mark::Deleted;
  if (e.index == Change::Renamed || e.index == Change::Copied)
    return Git_Mark::Renamed;
  if (e.index != Change::None)
    return e.index == Change::Added ? Git_Mark::Added : Git_Mark::Modified;
  if (e.work_tree != Change::None)
    return Git_Mark::Modified;
  return Git_Mark::None;
}

Git_Mark mark_of(const Git_Marks &marks, std::string_view path) {
  auto it = marks.find(path);
  return it == marks.end() ? Git_Mark::None : it->second;
}

namespace {

// The map's mark of `key`, made None when missing.
Git_Mark &slot(Git_Marks &marks, std::string_view key) {
  auto it = marks.find(key);
  if (it == marks.end())
    it = marks.emplace(std::string(key), Git_Mark::None).first;
  return it->second;
}

}

// With root "/r", a modified "/r/a/b.c" marks itself and "/r/a". The next slash is at 2, which is
// not beyond the root's size of 2, so the walk ends and the root gets no mark.
void build_marks(Git_Marks &marks, const git::Status &status, std::string_view root) {
  marks.clear();
  for (const git::Entry &e : status.entries) {
    Git_Mark mark = entry_mark(e);
    if (mark == Git_Mark::None)
      continue;
    std::string_view key = e.absolute_path;
    Git_Mark &own = slot(marks, key);
    if (own < mark)
      own = mark;
    // Up the folders, stopping at the first that already holds as much: everything above it
    // holds at least that too.
    for (size_t slash = key.rfind('/'); slash != std::string_view::npos && slash > root.size();
         slash = key.rfind('/')) {
      key = key.substr(0, slash);
      Git_Mark &folder = slot(marks, key);
      if (folder >= mark)
        break;
      folder = mark;
    }
  }
}

void marks_build_destroy(Marks_Build *build) {
  if (!build)
    return;
  // The thread reads the status and writes the marks in this record, so it has to end before
  // either is freed. This blocks until the build is through.
  if (build->thread.joinable())
    build->thread.join();
  git::status_destroy(build->status);
  delete build;
}

// Takes ownership of `status`. The root is copied into the record because the thread, and the call
// from marks_adopt, need it beyond the life of the caller's view.
void status_arrived(Git_State &g, git::Status *status, std::string_view root, void (*wake)(void *), void *wake_data) {
  if (g.marks_build) {
    git::status_destroy(g.queued_status);
    g.queued_status = status;
    return;
  }
  auto *b = new Marks_Build;
  b->status = status;
  b->root = std::string(root);
  b->wake = wake;
  b->wake_data = wake_data;
  g.marks_build = b;
  if (status->entries.size() > MARKS_INLINE_MAX) {
    try {
      b->thread = std::thread(build_on_thread, b);
      return;
    } catch (const std::system_error &) {
      // Without a thread the marks are built here: late is better than never.
    }
  }
  // The inline build sets `done` too, so marks_adopt treats both kinds alike. It skips the wake,
  // since git_frame_at adopts right after this call.
  build_marks(b->marks, *status, b->root);
  b->done.store(true, std::memory_order_seq_cst);
}

bool marks_adopt(App_Window *w) {
  Git_State &g = w->git;
  bool adopted = false;
  while (g.marks_build && g.marks_build->done.load(std::memory_order_seq_cst)) {
    Marks_Build *b = g.marks_build;
    if (b->thread.joinable())
      b->thread.join();
    git::status_destroy(g.status);
    g.status = b->status;
    b->status = nullptr;
    g.marks = std::move(b->marks);
    g.status_generation++;
    // Must be null before status_arrived runs below, which would otherwise put the queued status
    // back in the queue.
    g.marks_build = nullptr;
    if (git::Status *queued = g.queued_status) {
      g.queued_status = nullptr;
      status_arrived(g, queued, b->root, b->wake, b->wake_data);
    }
    // Deleted only now because the call above was given a view of `b->root`. The status and marks
    // have already moved to the window.
    delete b;
    adopted = true;
  }
  // Every document compares with the new index and HEAD.
  if (adopted)
    docs_git_stale(w);
  return adopted;
}

void git_open(App_Window *w, git::Repo *repo, git::Repo_Watchers watchers) {
  git_close(w);
  if (!repo) {
    // No state will hold these watchers, so they are ended here.
    git::repo_unwatch(watchers);
    return;
  }
  Git_State &g = w->git;
  g.repo = repo;
  g.blob_reader = git::blob_reader_create(repo);
  g.refresh = git::refresh_create(repo, w->workspace.wake, w->workspace.wake_data);
  g.watchers = watchers;
  git::refresh_request(g.refresh);
}

void git_close(App_Window *w) {
  Git_State &g = w->git;
  for (Document *doc : w->workspace.documents) doc_git_reset(doc->git);
  // The diff tabs' jobs read through the blob reader that goes below.
  if (w->workspace.root)
    for (Split_Node *leaf : leaves(w->workspace))
      for (Tab *tab : leaf->group->tabs)
        if (tab->diff)
          diff_reset_jobs(*tab->diff);
  git::job_destroy(g.operation);
  g.operation = nullptr;
  // Commit loads read through the blob reader: they end before it does.
  commit_tabs_reset(w);
  // Opening a folder (or closing the window) cancels a clone: git is killed, its staging folder
  // removed in the background.
  git::job_destroy(g.clone);
  g.clone = nullptr;
  git::job_destroy(g.branch_listing);
  g.branch_listing = nullptr;
  // The graph's jobs read the repository that goes below.
  if (w->graph) {
    // graph_reset leaves the branches job alone, so that one is ended separately. The view itself
    // stays for the next repository.
    graph_reset(*w->graph);
    git::job_destroy(w->graph->branches);
    w->graph->branches = nullptr;
  }
  g.operation_kind = Git_Op::None;
  g.operation_argument.clear();
  g.operation_track = false;
  g.discard_versions.clear();
  git::repo_unwatch(g.watchers);
  git::refresh_destroy(g.refresh);
  g.refresh = nullptr;
  git::blob_reader_destroy(g.blob_reader);
  g.blob_reader = nullptr;
  git::status_destroy(g.status);
  g.status = nullptr;
  marks_build_destroy(g.marks_build);
  g.marks_build = nullptr;
  git::status_destroy(g.queued_status);
  g.queued_status = nullptr;
  git::repo_destroy(g.repo);
  g.repo = nullptr;
  g.marks.clear();
  g.merge_message_offered = false;
  g.rebasing.clear();
}

void git_destroy(App_Window *w) {
  git_close(w);
  // clear() may keep a map's buckets allocated, while swapping with an empty temporary frees them.
  Git_Marks().swap(w->git.marks);
  std::unordered_map<Document *, uint64_t>().swap(w->git.discard_versions);
}

void git_frame(App_Window *w) { git_frame_at(w, git::monotonic_ns()); }

void git_frame_at(App_Window *w, int64_t now) {
  Git_State &g = w->git;
  // A refresh exists only together with a repository, as git_open makes and git_close clears both,
  // so `g.repo` can be read here.
  if (g.refresh)
    if (git::Status *s = git::refresh_collect(g.refresh, git::repo_watch_take(g.watchers)))
      status_arrived(g, s, g.repo->root, w->workspace.wake, w->workspace.wake_data);
  // Runs after the collecting step, so a small status is shown in the frame it arrives in. The
  // prepared message and the rebased branch are read again only when a status was adopted.
  if (marks_adopt(w)) {
    merge_message_offer(w);
    g.rebasing = g.repo ? git::rebase_branch(*g.repo) : std::string();
  }
  if (g.repo)
    for (Document *doc : w->workspace.documents) doc_git_update(w, doc, now);
  op_update(w);
}

// The versions are keyed by address, so an entry left behind could be taken for that of a later
// document allocated at the same place.
void git_forget_document(Document *doc) {
  for (App_Window *w : shared.windows) w->git.discard_versions.erase(doc);
}

}
