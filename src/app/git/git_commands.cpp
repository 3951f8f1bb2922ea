// The git commands of a window: showing the Source Control view and the Git output, refreshing,
// the nine commits, the operations on the repository, staging and discarding, and the diff tab's
// file and its change navigation, and the clone and branch pickers. Operations that need a
// repository do nothing without one or while another operation runs; those that touch the work
// tree first finish the saves of documents under it.
#include "app/commands/command_groups.h"

#include <vector>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/git/branch_picker.h"
#include "app/git/diff_tab.h"
#include "app/git/git_clone.h"
#include "app/git/git_log.h"
#include "app/git/git_ops.h"
#include "app/git/scm_ops.h"
#include "app/git/scm_view.h"
#include "app/project/sidebar.h"
#include "app/project/sidebar_views.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "git/ops.h"
#include "git/refresh.h"
#include "git/repo.h"

namespace app {

namespace {

void show_scm(App_Window *w) {
  w->sidebar_visible = true;
  select_view(w, Sidebar_View::Source_Control);
}

void refresh(App_Window *w) {
  if (w->git.repo && w->git.refresh)
    git::refresh_request(w->git.refresh);
}

template <Commit_Scope Scope, bool Amend, bool Signoff> void commit(App_Window *w) {
  commit_from_view(w, Scope, Amend, Signoff);
}

// The steps of every guarded operation: a repository and no running operation, the saves under
// the work tree finished when asked, then the job as the window's operation of `kind`.
template <typename Start> void guarded(App_Window *w, bool saves_first, Git_Op kind, Start start) {
  if (!op_ready(w))
    return;
  if (saves_first)
    op_finish_saves(w);
  op_begin(w, start(w->git.repo, w->workspace.wake, w->workspace.wake_data), kind);
}

void undo_commit(App_Window *w) { guarded(w, true, Git_Op::Undo_Commit, git::undo_commit); }
void abort_rebase(App_Window *w) { guarded(w, true, Git_Op::Abort_Rebase, git::abort_rebase); }
void fetch(App_Window *w) { guarded(w, true, Git_Op::Fetch, git::fetch); }
void sync(App_Window *w) { guarded(w, true, Git_Op::Sync, git::sync); }
void pull_rebase(App_Window *w) {
  guarded(w, true, Git_Op::Pull, [](git::Repo *repo, git::Done_Callback cb, void *data) {
    return git::pull(repo, git::Pull_Mode::Rebase, cb, data);
  });
}

// The active tab's document path relative to the work tree; empty when it has none or lies
// outside.
std::string active_relative(App_Window *w) {
  Tab *tab = active_tab(w);
  if (!w->git.repo || !tab || !tab->document || !tab->document->has_path)
    return {};
  return std::string(git::repo_relative(*w->git.repo, tab->document->path));
}

void stage_active(App_Window *w) {
  std::string path = active_relative(w);
  if (path.empty())
    return;
  guarded(w, true, Git_Op::Stage,
          [&](git::Repo *repo, git::Done_Callback cb, void *data) { return git::stage(repo, {path}, cb, data); });
}

void unstage_active(App_Window *w) {
  std::string path = active_relative(w);
  if (path.empty())
    return;
  guarded(w, false, Git_Op::Unstage,
          [&](git::Repo *repo, git::Done_Callback cb, void *data) { return git::unstage(repo, {path}, cb, data); });
}

// Every change of the work tree but conflicts and ignored files, after the question.
void clean_all(App_Window *w) {
  if (!w->git.status)
    return;
  std::vector<git::Entry> entries;
  for (const git::Entry &e : w->git.status->entries)
    if (e.conflict == git::Conflict_Kind::None && e.work_tree != git::Change::None &&
        e.work_tree != git::Change::Ignored)
      entries.push_back(e);
  discard(w, entries);
}

void open_diff_file(App_Window *w) {
  Tab *tab = active_tab(w);
  if (tab && tab->viewer == Viewer::Diff && !tab_path(tab).empty())
    open_path(w, tab_path(tab), false, {});
}

struct Git_Command {
  const char *id;
  Command handler;  // null: not built yet
};

// In the order of registration.
const Git_Command GIT_COMMANDS[] = {
    {"workbench.view.scm", show_scm},
    {"git.showOutput", show_git_log},
    {"git.refresh", refresh},
    {"git.commit", commit<Commit_Scope::Commit, false, false>},
    {"git.commitStaged", commit<Commit_Scope::Staged, false, false>},
    {"git.commitAll", commit<Commit_Scope::All, false, false>},
    {"git.commitAmend", commit<Commit_Scope::Commit, true, false>},
    {"git.commitStagedAmend", commit<Commit_Scope::Staged, true, false>},
    {"git.commitAllAmend", commit<Commit_Scope::All, true, false>},
    {"git.commitSigned", commit<Commit_Scope::Commit, false, true>},
    {"git.commitStagedSigned", commit<Commit_Scope::Staged, false, true>},
    {"git.commitAllSigned", commit<Commit_Scope::All, false, true>},
    {"git.undoCommit", undo_commit},
    {"git.rebaseAbort", abort_rebase},
    {"git.clone", open_clone_picker},
    {"git.fetch", fetch},
    {"git.pull", git_pull},
    {"git.pullRebase", pull_rebase},
    {"git.push", git_push},
    {"git.publish", git_push},
    {"git.sync", sync},
    {"git.checkout", [](App_Window *w) { open_branch_picker(w, ui::Picker_Kind::Checkout); }},
    {"git.branch", [](App_Window *w) { open_branch_picker(w, ui::Picker_Kind::Create_Branch); }},
    {"git.deleteBranch", [](App_Window *w) { open_branch_picker(w, ui::Picker_Kind::Delete_Branch); }},
    {"git.stageAll", [](App_Window *w) { stage_group(w, Change_Group::Changes); }},
    {"git.unstageAll", [](App_Window *w) { stage_group(w, Change_Group::Staged); }},
    {"git.cleanAll", clean_all},
    {"git.stage", stage_active},
    {"git.unstage", unstage_active},
    {"git.openFile", open_diff_file},
    {"workbench.action.compareEditor.nextChange", [](App_Window *w) { diff_go_to_change(w, true); }},
    {"workbench.action.compareEditor.previousChange", [](App_Window *w) { diff_go_to_change(w, false); }},
};

}

void register_git_commands() {
  for (const Git_Command &c : GIT_COMMANDS) {
    if (c.handler)
      commands[c.id] = c.handler;
    else
      commands[c.id] = not_built;
  }
}

void scm_view_request(App_Window *w) { scm_view(w).focus_request = true; }

}
