/*
 * Turns row buttons, group buttons and the commit box into git jobs. An action first asks op_ready
 * whether an operation may start, gathers its paths or runs its checks, and then hands the new job
 * to op_begin together with its Git_Op. Staging, discarding and committing call op_finish_saves
 * before the job is made; unstaging does not. Discarding is split in two around its question, and
 * the second half asks op_ready again.
 */
#include "app/git/scm_ops.h"

#include <fmt/format.h>

#include "app/documents/open.h"
#include "app/git/git_ops.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "base/ascii.h"
#include "git/job.h"
#include "git/ops.h"
#include "platform/dialogs.h"
#include "text/buffer.h"

namespace app {

namespace {

using git::Change;

bool conflicted(const git::Entry &e) { return e.conflict != git::Conflict_Kind::None; }
bool work_tree_changed(const git::Entry &e) { return e.work_tree != Change::None && e.work_tree != Change::Ignored; }

void stage_paths(App_Window *w, const std::vector<std::string> &paths) {
  // Pending saves are finished before the job is created, so that git reads the files as saved and
  // not an older state.
  op_finish_saves(w);
  op_begin(w, git::stage(w->git.repo, paths, w->workspace.wake, w->workspace.wake_data), Git_Op::Stage);
}

void unstage_paths(App_Window *w, const std::vector<std::string> &paths) {
  op_begin(w, git::unstage(w->git.repo, paths, w->workspace.wake, w->workspace.wake_data), Git_Op::Unstage);
}

// A warning with the sentence alone, run to its end.
void warn(std::string_view sentence) {
  platform::Alert a;
  a.message = std::string(sentence);
  a.buttons = {"OK"};
  // The index into `buttons`: Escape answers with the only one, OK.
  a.escape_button = 0;
  a.caution = true;
  platform::run_alert(a);
}

}

void row_action(App_Window *w, const git::Entry &entry, uint32_t glyph) {
  switch (glyph) {
  case GLYPH_OPEN:
    // A file deleted in the work tree is no longer there to open, so the button does nothing.
    if (entry.work_tree != Change::Deleted)
      open_path(w, entry.absolute_path, false, {});
    break;
  case GLYPH_STAGE:
    if (op_ready(w))
      stage_paths(w, {std::string(entry.path)});
    break;
  case GLYPH_UNSTAGE:
    if (op_ready(w)) {
      // A staged rename touches two paths in the index. Unstaging the new one alone would leave
      // the old path's removal staged.
      std::vector<std::string> paths = {std::string(entry.path)};
      if (!entry.old_path.empty())
        paths.emplace_back(entry.old_path);
      unstage_paths(w, paths);
    }
    break;
  case GLYPH_DISCARD: discard(w, std::span<const git::Entry>(&entry, 1)); break;
  default: break;
  }
}

// A conflicted entry belongs to Merge alone. Any other may be in both Staged and Changes, for
// example a file staged and then edited again. Staged can return more paths than it has entries,
// since a rename adds its old path.
std::vector<std::string> group_paths(const git::Status &status, Change_Group group) {
  std::vector<std::string> paths;
  for (const git::Entry &e : status.entries) {
    switch (group) {
    case Change_Group::Changes:
      if (!conflicted(e) && work_tree_changed(e))
        paths.emplace_back(e.path);
      break;
    case Change_Group::Merge:
      if (conflicted(e))
        paths.emplace_back(e.path);
      break;
    case Change_Group::Staged:
      if (!conflicted(e) && e.index != Change::None) {
        paths.emplace_back(e.path);
        if (!e.old_path.empty())
          paths.emplace_back(e.old_path);
      }
      break;
    }
  }
  return paths;
}

void stage_group(App_Window *w, Change_Group group) {
  if (!op_ready(w) || !w->git.status)
    return;
  std::vector<std::string> paths = group_paths(*w->git.status, group);
  if (paths.empty())
    return;
  // Only Staged goes the other way; Merge and Changes are both staged.
  if (group == Change_Group::Staged)
    unstage_paths(w, paths);
  else
    stage_paths(w, paths);
}

void discard(App_Window *w, std::span<const git::Entry> entries) {
  if (!op_ready(w) || entries.empty())
    return;
  std::vector<std::string> tracked, untracked;
  // Everything that is not Untracked counts as tracked. The paths are copied before the question,
  // so nothing is needed from `entries` once the question's own loop has run.
  for (const git::Entry &e : entries) (e.work_tree == Change::Untracked ? untracked : tracked).emplace_back(e.path);
  std::string message, button;
  if (entries.size() == 1) {
    std::string name(last_element(entries[0].path));
    bool deletes = !untracked.empty();
    message = deletes ? fmt::format("Are you sure you want to DELETE '{}'?", name)
                      : fmt::format("Are you sure you want to discard changes in '{}'?", name);
    button = deletes ? "Delete File" : "Discard File";
  } else {
    message = fmt::format("Are you sure you want to discard ALL changes in {} files?", entries.size());
    button = "Discard All";
  }
  // The count covers only the files to be deleted: for 5 entries of which 2 are untracked, the
  // message says 5 files and the detail 2.
  std::string detail = untracked.empty()
                           ? std::string("This is IRREVERSIBLE!")
                           : fmt::format("{} untracked files will be DELETED. This is IRREVERSIBLE!", untracked.size());
  if (platform::confirm_destructive(message, detail, button, true))
    discard_start(w, tracked, untracked);
}

void discard_start(App_Window *w, const std::vector<std::string> &tracked, const std::vector<std::string> &untracked) {
  // The question ran a loop of its own: the state may have moved meanwhile.
  if (!op_ready(w))
    return;
  op_finish_saves(w);
  Git_State &g = w->git;
  // Only the tracked paths are joined. The separator is a zero byte, which no path can contain, so
  // names with spaces or line breaks stay whole.
  std::string joined;
  for (const std::string &p : tracked) {
    if (!joined.empty())
      joined += '\0';
    joined += p;
  }
  op_begin(w, git::discard(g.repo, tracked, untracked, w->workspace.wake, w->workspace.wake_data), Git_Op::Discard,
           joined);
  // Replaces what an earlier discard noted with the buffer version of each tracked file that is
  // open, in whichever window. Taken after op_finish_saves, it is the version the discard started
  // from, so a later edit shows as a different number.
  g.discard_versions.clear();
  for (const std::string &p : tracked) {
    // Status paths are relative to the repository's root, while documents are looked up by
    // absolute path.
    std::string absolute = g.repo->root + "/" + p;
    for (App_Window *other : shared.windows)
      if (Document *doc = find_document(other->workspace, absolute))
        g.discard_versions[doc] = doc->buffer->version;
  }
}

void commit_from_view(App_Window *w, Commit_Scope scope, bool amend, bool signoff) {
  Git_State &g = w->git;
  if (!op_ready(w) || !g.status)
    return;
  std::string message(base::trim_ascii_space(std::string_view(g.message)));
  // A file staged and then edited again counts as both staged and unstaged. Conflicted and
  // untracked files count as neither. Conflicts are tested first and stop an amend or a rebase
  // step as well.
  int64_t conflicts = 0, staged = 0, unstaged = 0;
  bool any_untracked = false;
  for (const git::Entry &e : g.status->entries) {
    if (conflicted(e)) {
      conflicts++;
    } else if (e.work_tree == Change::Untracked) {
      any_untracked = true;
    } else {
      if (e.index != Change::None)
        staged++;
      if (work_tree_changed(e))
        unstaged++;
    }
  }
  if (conflicts > 0)
    return warn("Resolve the merge conflicts before committing.");
  // A rebase stopped on a conflict: the commit is the rebase's own step, with the stopped
  // commit's message and author, and the rebase goes on.
  if (!amend && !g.rebasing.empty()) {
    // Comes before the check for an empty message, so the rebase can go on with nothing in the
    // box. The scope and sign-off are not passed on; `message` goes only to op_begin.
    op_finish_saves(w);
    op_begin(w, git::rebase_continue(g.repo, w->workspace.wake, w->workspace.wake_data), Git_Op::Commit, message);
    return;
  }
  if (!amend && message.empty())
    return warn("Please provide a commit message.");
  // An amend may change just the message, and a merge may be concluded with no changes of its own,
  // so neither is refused for having nothing to commit.
  if (!amend && !g.status->merging) {
    if (scope == Commit_Scope::Staged && staged == 0)
      return warn("There are no staged changes to commit.");
    if (staged == 0 && unstaged == 0)
      return warn(any_untracked ? "There are no tracked changes to commit. Stage new files to commit them."
                                : "There are no changes to commit.");
  }
  if (amend && g.status->initial)
    return warn("There is no commit to amend.");
  // A plain commit with an empty index takes all changes: 0 staged and 3 unstaged sets `all`, 1
  // staged and 3 unstaged commits just the staged one. This holds for an amend too. The Staged
  // scope never sets it.
  bool all = scope == Commit_Scope::All || (scope == Commit_Scope::Commit && staged == 0);
  op_finish_saves(w);
  op_begin(w, git::commit(g.repo, message, amend, signoff, all, w->workspace.wake, w->workspace.wake_data),
           Git_Op::Commit, message);
}

// Both a phase and a percentage of 0 or more are needed: "Pulling" with phase "Receiving" at 40
// gives "Pulling… Receiving 40%", while at -1 the phase is left out too.
std::string job_label(std::string_view label, git::Job *job) {
  git::Job_Progress p = git::job_progress(job);
  if (p.percent >= 0 && !p.phase.empty())
    return fmt::format("{}\u2026 {} {}%", label, p.phase, p.percent);
  return fmt::format("{}\u2026", label);
}

}
