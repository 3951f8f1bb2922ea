/*
 * Keeps a document's gutter marks in step with two background line diffs and lets one hunk at a
 * time be staged, unstaged or reverted. Each frame `doc_git_update` takes over finished jobs,
 * starts the ones due, and after a takeover has `rebuild_changes` turn the hunks into marks.
 * Staged hunks are counted in index lines, so they are carried through the unstaged hunks to reach
 * buffer lines. The hunk actions take an index into the diff in use and work from the texts that
 * job holds.
 */
#include "app/git/doc_git.h"

#include <unistd.h>

#include <algorithm>

#include "app/git/conflicts.h"
#include "app/git/git_ops.h"
#include "app/shell/window.h"
#include "editor/editor.h"
#include "git/diff_job.h"
#include "git/patch.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "text/buffer.h"

namespace app {

namespace {

// The document's path made absolute against the working folder when it is relative.
std::string absolute_path(const std::string &path) {
  if (!path.empty() && path[0] == '/')
    return path;
  char cwd[4096];
  // If `getcwd` fails, for instance because the folder's name doesn't fit the buffer, the path is
  // resolved against "/".
  return git::resolve(path, getcwd(cwd, sizeof cwd) ? cwd : "/");
}

// Numbers the adopted unstaged diffs of every document, so that a view showing one can tell a newer
// one from it even when the newer one took the freed job's address.
uint64_t unstaged_serials = 0;

// Takes the finished job of a pair: the one in use goes, the finished one replaces it.
bool adopt(git::Diff_Job *&in_use, git::Diff_Job *&next) {
  // The done flag is read before any result. An unfinished job keeps its slot, which also stops
  // the caller from starting a second one.
  if (!next || !next->done.load(std::memory_order_seq_cst))
    return false;
  // Views into the old job's hunks and texts end here, so the caller rebuilds the marks in the
  // same frame.
  git::diff_destroy(in_use);
  in_use = next;
  next = nullptr;
  return true;
}

// The kind and lines of a hunk on its new side; a deletion marks one line, never past `last`.
Change_Mark mark_of_hunk(const git::Hunk &h, int64_t last, bool staged) {
  Change_Mark m;
  m.staged = staged;
  if (h.new_count == 0) {
    m.kind = uint8_t(Change_Kind::Deleted);
    m.first_line = m.last_line = std::min(h.new_start, last);
  } else {
    m.kind = uint8_t(h.old_count == 0 ? Change_Kind::Added : Change_Kind::Modified);
    m.first_line = h.new_start;
    m.last_line = h.new_start + h.new_count - 1;
  }
  return m;
}

// An index line moved to the buffer through the unstaged hunks (index against buffer): a line
// inside a changed range lands on that range's start.
int64_t to_buffer_line(std::span<const git::Hunk> unstaged, int64_t line) {
  // Needs hunks sorted by `old_start`. The search finds the first hunk starting after the line, so
  // the one before it is the last starting at or before it.
  auto after = std::upper_bound(unstaged.begin(), unstaged.end(), line,
                                [](int64_t l, const git::Hunk &h) { return l < h.old_start; });
  if (after == unstaged.begin())
    return line;
  const git::Hunk &h = *(after - 1);
  if (line < h.old_start + h.old_count)
    return h.new_start;
  return line + (h.new_start + h.new_count) - (h.old_start + h.old_count);
}

}

void doc_git_reset(Doc_Git &g) {
  git::diff_destroy(g.unstaged);
  git::diff_destroy(g.unstaged_next);
  git::diff_destroy(g.staged);
  git::diff_destroy(g.staged_next);
  // The jobs are destroyed first because this overwrites their pointers. The serial returns to 0,
  // but the file-wide counter runs on, so the next adoption still gets a new number.
  g = Doc_Git{};
}

// Only sets flags. A job already running finishes first, and the flag stays set until a new one
// starts.
void docs_git_stale(App_Window *w) {
  for (Document *doc : w->workspace.documents) {
    doc->git.unstaged_stale = true;
    doc->git.staged_stale = true;
  }
}

void rebuild_changes(Document *doc) {
  Doc_Git &g = doc->git;
  g.marks.clear();
  g.hunk_refs.clear();
  // The old marks are already cleared, so a file without an index version shows none, staged ones
  // included.
  if (!g.unstaged || g.unstaged->old_result != git::Blob_Result::Found)
    return;
  int64_t last = int64_t(text::tree_metrics(doc->buffer->root).newlines);
  std::span<const git::Hunk> unstaged(g.unstaged->hunks.data(), g.unstaged->hunks.size());
  if (g.staged && g.staged->old_result == git::Blob_Result::Found && g.staged->new_result == git::Blob_Result::Found)
    for (size_t j = 0; j < g.staged->hunks.size(); j++) {
      const git::Hunk &h = g.staged->hunks[j];
      Change_Mark m = mark_of_hunk(h, last, true);
      m.first_line = std::min(to_buffer_line(unstaged, m.first_line), last);
      int64_t end = std::min(to_buffer_line(unstaged, m.last_line), last);
      m.last_line = m.kind == uint8_t(Change_Kind::Deleted) || end <= m.first_line ? m.first_line : end;
      g.marks.push_back(m);
      g.hunk_refs.push_back({int64_t(j), true});
    }
  for (size_t i = 0; i < unstaged.size(); i++) {
    g.marks.push_back(mark_of_hunk(unstaged[i], last, false));
    g.hunk_refs.push_back({int64_t(i), false});
  }
}

void doc_git_update(App_Window *w, Document *doc, int64_t now) {
  const git::Repo *repo = w->git.repo;
  if (!repo || !doc->has_path || doc->read_only)
    return;
  Doc_Git &g = doc->git;
  // A document saved under another name is worked out again.
  if (g.resolved && g.resolved_from != doc->path)
    doc_git_reset(g);
  if (!g.resolved) {
    // Set even when the path turns out empty, so a document outside the repository isn't resolved
    // again every frame.
    g.resolved = true;
    g.resolved_from = doc->path;
    g.path = std::string(git::repo_relative(*repo, absolute_path(doc->path)));
  }
  if (g.path.empty())
    return;
  update_conflicts(w, doc);
  bool adopted = adopt(g.unstaged, g.unstaged_next);
  if (adopted)
    g.unstaged_serial = ++unstaged_serials;
  // `adopt` stands first because `||` would otherwise skip it whenever an unstaged diff had just
  // been adopted.
  adopted = adopt(g.staged, g.staged_next) || adopted;

  if (!g.unstaged_next) {
    bool start = g.unstaged_stale || !g.unstaged;
    if (!start && g.unstaged->version != doc->buffer->version) {
      if (g.first_change == 0)
        g.first_change = now;
      // Counted from the first differing frame, not the last keystroke, so steady typing can't put
      // the diff off: seen at 1000 ms, it starts in the first frame from 1150 ms on.
      start = now - g.first_change >= UNSTAGED_DIFF_WAIT_NS;
      if (!start && w->platform)
        w->platform->wants_frame = true;
    }
    if (start) {
      g.unstaged_next = git::diff_job_new(w->git.blob_reader, g.path, doc->buffer, doc->encoding, false,
                                          w->workspace.wake, w->workspace.wake_data);
      g.unstaged_stale = false;
      g.first_change = 0;
    }
  }
  // No version test here: neither HEAD nor the index changes with typing.
  if (!g.staged_next && (g.staged_stale || !g.staged)) {
    g.staged_next = git::staged_diff_start(w->git.blob_reader, g.path, w->workspace.wake, w->workspace.wake_data);
    g.staged_stale = false;
  }
  if (adopted)
    rebuild_changes(doc);
}

namespace {

// The diff whose hunk `index` an action names, or null when there is none.
git::Diff_Job *hunk_diff(Tab *tab, int64_t index, bool staged) {
  if (!tab || !tab->document)
    return nullptr;
  git::Diff_Job *d = staged ? tab->document->git.staged : tab->document->git.unstaged;
  // Callers index `hunks` unchecked, relying on this range test.
  if (!d || index < 0 || index >= int64_t(d->hunks.size()))
    return nullptr;
  return d;
}

// Copies both texts, so the request doesn't depend on a job that a later frame may free.
git::Patch_Request patch_of(const Doc_Git &g, const git::Diff_Job &d, int64_t index) {
  git::Patch_Request r;
  r.path = g.path;
  r.old_text = std::string(d.old_text);
  r.new_text = std::string(d.new_text);
  r.new_file = d.old_result == git::Blob_Result::Missing;
  r.hunks = {d.hunks[size_t(index)]};
  return r;
}

}

// A staged mark does nothing here. The patch comes from the buffer's text as diffed, so it can
// stage edits not yet saved.
void stage_hunk(App_Window *w, Tab *tab, int64_t index, bool staged) {
  git::Diff_Job *d = staged ? nullptr : hunk_diff(tab, index, false);
  if (!op_ready(w) || !d)
    return;
  const git::Repo &repo = *w->git.repo;
  op_begin(w,
           git::stage_hunks(repo.runner, repo.root, repo.git_dir, patch_of(tab->document->git, *d, index),
                            w->workspace.wake, w->workspace.wake_data),
           Git_Op::Stage);
}

void unstage_hunk(App_Window *w, Tab *tab, int64_t index, bool staged) {
  git::Diff_Job *d = staged ? hunk_diff(tab, index, true) : nullptr;
  if (!op_ready(w) || !d)
    return;
  const git::Repo &repo = *w->git.repo;
  git::Patch_Request r = patch_of(tab->document->git, *d, index);
  r.deleted_file = d->new_result == git::Blob_Result::Missing;
  op_begin(
      w,
      git::unstage_hunks(repo.runner, repo.root, repo.git_dir, std::move(r), w->workspace.wake, w->workspace.wake_data),
      Git_Op::Unstage);
}

void revert_hunk(App_Window *w, Tab *tab, int64_t index, bool staged) {
  git::Diff_Job *d = staged ? nullptr : hunk_diff(tab, index, false);
  if (!d)
    return;
  text::Buffer *b = tab->document->buffer;
  // The offsets below are measured in the job's copy of the text and fit the buffer only at that
  // same version.
  if (d->version != b->version) {
    platform::alert("The file changed", "Try again once its changes are marked.");
    return;
  }
  const git::Hunk &h = d->hunks[size_t(index)];
  std::string_view new_text = d->new_text, old_text = d->old_text;
  int64_t start = git::line_offset(new_text, h.new_start);
  int64_t end = git::line_offset(new_text, h.new_start + h.new_count, start, h.new_start);
  int64_t from = git::line_offset(old_text, h.old_start);
  int64_t to = git::line_offset(old_text, h.old_start + h.old_count, from, h.old_start);
  // A hunk with `new_count` 0 has `start` equal to `end`, so the old lines are inserted; with
  // `old_count` 0 the text is empty and the added lines are removed.
  replace_as_one_step(w, tab, start, end, std::string(old_text.substr(size_t(from), size_t(to - from))));
}

void replace_as_one_step(App_Window *w, Tab *tab, int64_t start, int64_t end, std::string text) {
  Workspace &ws = w->workspace;
  Tab *outer = ws.target;
  ws.target = tab;
  editor::Change_List changes = {{start, end, std::move(text)}};
  std::vector<editor::Selection> caret = {{start, start}};
  editor::replace_ranges(tab->editor, changes, &caret, 0);
  tab->preview = false;
  tab->editor.version++;
  ws.target = outer;
}

}
