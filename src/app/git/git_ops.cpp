/*
 * Runs the window's git operations one at a time and deals with their results. Starters check
 * op_ready, launch a job and hand it to op_begin, which records it with its kind and argument in
 * w->git. op_update polls that job, empties the slot, requests a refresh and then reloads
 * documents, reports a failure or adjusts the commit message. A failure may lead to a question
 * whose answer starts a follow-up operation, which is why the slot must be free by then.
 * merge_message_offer separately fills an empty message box during a merge.
 */
#include "app/git/git_ops.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <fmt/format.h>

#include "app/git/graph_view.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "base/ascii.h"
#include "base/utf8.h"
#include "git/job.h"
#include "git/ops.h"
#include "git/refresh.h"
#include "git/runner.h"
#include "git/status.h"
#include "platform/dialogs.h"
#include "text/buffer.h"

namespace app {

bool op_ready(const App_Window *w) { return w->git.repo && !w->git.operation; }

// Overwrites the slot without looking, so op_ready must hold first; otherwise the pointer to a
// running job would be lost. op_update later destroys the job.
void op_begin(App_Window *w, git::Job *job, Git_Op kind, std::string argument) {
  Git_State &g = w->git;
  g.operation = job;
  g.operation_kind = kind;
  g.operation_argument = std::move(argument);
}

void op_finish_saves(App_Window *w) { saves_finish_at(w->git.repo->root); }

void checkout(App_Window *w, std::string_view branch, bool track, bool discard) {
  if (!op_ready(w))
    return;
  op_finish_saves(w);
  op_begin(w, git::switch_branch(w->git.repo, branch, track, discard, w->workspace.wake, w->workspace.wake_data),
           Git_Op::Checkout, std::string(branch));
  // Kept so that a forced retry after a refused checkout can repeat the same tracking choice.
  w->git.operation_track = track;
}

void git_pull(App_Window *w) {
  if (!op_ready(w))
    return;
  op_finish_saves(w);
  op_begin(w, git::pull(w->git.repo, git::Pull_Mode::Default, w->workspace.wake, w->workspace.wake_data), Git_Op::Pull);
}

void git_push(App_Window *w) {
  if (!op_ready(w))
    return;
  op_finish_saves(w);
  op_begin(w, git::push(w->git.repo, "", true, w->workspace.wake, w->workspace.wake_data), Git_Op::Push);
}

void delete_branch(App_Window *w, std::string_view name, bool force) {
  if (!op_ready(w))
    return;
  op_begin(w, git::delete_branch(w->git.repo, name, force, w->workspace.wake, w->workspace.wake_data),
           Git_Op::Delete_Branch, std::string(name));
}

void create_branch(App_Window *w, std::string_view name) {
  if (!op_ready(w))
    return;
  op_begin(w, git::create_branch(w->git.repo, name, w->workspace.wake, w->workspace.wake_data), Git_Op::Create_Branch,
           std::string(name));
}

// `paths` holds names relative to `root`, separated by NUL: "a.c\0b/c.h\0" gives two files, and
// empty pieces are skipped.
void discard_reload(App_Window *w, std::string_view root, std::string_view paths) {
  const auto &versions = w->git.discard_versions;
  for (std::string_view rest = paths; !rest.empty();) {
    size_t nul = rest.find('\0');
    std::string_view path = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    if (path.empty())
      continue;
    std::string absolute = std::string(root) + "/" + std::string(path);
    // Stays at its default when the file no longer exists, so a document loaded from the file then
    // differs from it.
    text::File_Stamp now;
    struct stat st;
    if (stat(absolute.c_str(), &st) == 0)
      now = text::stamp_of(st);
    // The same file may be open in other windows too, so each workspace is searched. A document
    // whose stamp equals the one on disk needs no reload.
    for (App_Window *other : shared.windows) {
      Document *doc = find_document(other->workspace, absolute);
      if (!doc || doc->stamp == now)
        continue;
      // A document without a recorded version is reloaded as well; only a recorded version that
      // differs holds the reload back.
      auto it = versions.find(doc);
      if (it != versions.end() && it->second != doc->buffer->version)
        continue;  // edited after the discard began: the user's text stays
      reload_start(doc);
    }
  }
}

namespace {

// A question after a failure: true when the user took the way out.
bool ask(std::string_view message, std::string_view detail, std::string_view button) {
  return platform::confirm(message, detail, button, "Cancel", false);
}

// The files whose local changes a forced checkout throws away, one a line, from a status taken
// now: every change of the index or the work tree (staged new files too). Untracked files stay;
// those in the way are named by git's own text.
std::string discarded_by_force(App_Window *w) {
  constexpr size_t MAX_NAMED = 40;
  git::Exec exec;
  exec.args.assign(std::begin(git::STATUS_ARGS), std::end(git::STATUS_ARGS));
  exec.folder = w->git.repo->root;
  git::Exec_Result run = git::execute(*w->git_runner, exec);
  std::string out;
  // Without a list the question is still asked, with git's own error text alone.
  if (run.exit_code != 0)
    return out;
  std::unique_ptr<git::Status, void (*)(git::Status *)> status(git::status_parse(std::move(run.out), exec.folder),
                                                               git::status_destroy);
  size_t named = 0, total = 0;
  for (const git::Entry &e : status->entries) {
    // A conflict or an index change counts whatever the work tree says. A work tree change alone
    // counts unless the file is untracked or ignored.
    const bool tracked_change = e.conflict != git::Conflict_Kind::None || e.index != git::Change::None ||
                                (e.work_tree != git::Change::None && e.work_tree != git::Change::Untracked &&
                                 e.work_tree != git::Change::Ignored);
    if (!tracked_change)
      continue;
    total++;
    // Counting goes on after the naming stops: 45 changes give 40 names and "and 5 more".
    if (named == MAX_NAMED)
      continue;
    named++;
    out += "  ";
    out += e.path;
    if (e.index == git::Change::Added)
      out += " (new)";
    out += "\n";
  }
  if (total > named)
    out += fmt::format("  and {} more\n", total - named);
  return out;
}

// Takes the finished operation's details as arguments because op_update has already cleared them
// from w->git. The retries below go through op_ready and fill the slot anew.
void report_failure(App_Window *w, git::Job_State state, Git_Op kind, const std::string &argument, bool track,
                    const std::string &error) {
  if (kind == Git_Op::Push && state == git::Job_State::Rejected) {
    if (ask("Can't push refs to remote. Pull first to integrate the remote changes.", error, "Pull"))
      git_pull(w);
  } else if (kind == Git_Op::Delete_Branch && state == git::Job_State::Not_Merged) {
    if (platform::confirm_destructive(fmt::format("The branch '{}' is not fully merged. Delete it anyway?", argument),
                                      error, "Delete Branch", false))
      delete_branch(w, argument, true);
  } else if (kind == Git_Op::Checkout && error.find("would be overwritten") != std::string::npos) {
    // This refusal was recognised by the wording of git's message, not by a job state of its own.
    // The status is read now so that the question names the files as they stand.
    const std::string lost = discarded_by_force(w);
    const std::string detail =
        lost.empty()
            ? fmt::format("Discard them and check out '{}'?\n\n{}", argument, error)
            : fmt::format("Discard them and check out '{}'?\n\nForce Checkout discards the changes of:\n{}\n{}",
                          argument, lost, error);
    if (platform::confirm_destructive("Your local changes would be overwritten by checkout.", detail, "Force Checkout",
                                      false))
      checkout(w, argument, track, true);
  } else {
    platform::alert(fmt::format("Git: {} failed", OP_NAMES[size_t(kind)]), error);
  }
}

// Doesn't check the length: `text` must leave room for the final NUL, so callers cut it to
// COMMIT_MESSAGE_MAX - 1 bytes. Zeroing the whole buffer first provides that NUL, and an empty
// text clears the box.
void set_message(Git_State &g, std::string_view text) {
  std::memset(g.message, 0, sizeof g.message);
  if (!text.empty())
    std::memcpy(g.message, text.data(), text.size());
  g.message_replaced = true;
}

}

// Drops lines that begin with '#', then trailing white space. "Merge x\n\n# Conflicts:\n#\ta.c\n"
// becomes "Merge x". A '#' after a leading space doesn't count as a comment.
std::string prepared_message(std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    if (line.starts_with('#'))
      continue;
    out.append(line);
    out += '\n';
  }
  while (!out.empty() && base::is_ascii_space(out.back())) out.pop_back();
  return out;
}

// Offers the text once per merge. The flag falls back when no merge is in progress, ready for the
// next one.
void merge_message_offer(App_Window *w) {
  Git_State &g = w->git;
  if (!g.status || !g.status->merging || !g.repo) {
    g.merge_message_offered = false;
    return;
  }
  if (g.merge_message_offered)
    return;
  // Set before the box is examined, so a user who had a draft, or who empties the box later, isn't
  // given the text again in this merge.
  g.merge_message_offered = true;
  if (g.message[0] != '\0')
    return;
  // A file that can't be opened reads as empty text, and then the box is left alone.
  std::ifstream in(g.repo->git_dir + "/MERGE_MSG", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string message = prepared_message(text);
  if (!message.empty())
    set_message(g, base::utf8_prefix(message, COMMIT_MESSAGE_MAX - 1));
}

void op_update(App_Window *w) {
  Git_State &g = w->git;
  git::Job *job = g.operation;
  if (!job || !job->done.load(std::memory_order_seq_cst))
    return;
  // Copied out because job_destroy below ends the job's life, while the texts are needed to the
  // end.
  git::Job_State state = job->state;
  std::string error = job->error, output = job->output;
  Git_Op kind = g.operation_kind;
  std::string argument = std::move(g.operation_argument);
  bool track = g.operation_track;
  git::job_destroy(job);
  // Cleared before report_failure, whose follow-up pull, checkout or delete would otherwise be
  // turned away by op_ready.
  g.operation = nullptr;
  g.operation_kind = Git_Op::None;
  g.operation_argument.clear();
  // Requested for each outcome, as a failed or cancelled operation may still have changed the
  // repository.
  git::refresh_request(g.refresh);

  // Also after a failure: a discard may have restored some files before it stopped.
  if (kind == Git_Op::Discard && !argument.empty()) {
    // For a discard the argument is the NUL-separated path list. The recorded versions are used by
    // this reload and dropped after it.
    discard_reload(w, g.repo->root, argument);
    g.discard_versions.clear();
  }
  if (state == git::Job_State::Cancelled)
    return;
  if (state != git::Job_State::Ok) {
    report_failure(w, state, kind, argument, track, error);
    return;
  }
  // What the history shows may have moved.
  if (w->graph && kind != Git_Op::Stage && kind != Git_Op::Unstage && kind != Git_Op::Discard)
    graph_reset(*w->graph);
  // The job's output goes into the box as the message, but only when the box is empty, so a draft
  // isn't lost.
  if (kind == Git_Op::Undo_Commit) {
    if (g.message[0] == '\0')
      // Cut where no character is split, so the box never holds half of one.
      set_message(g, base::utf8_prefix(output, COMMIT_MESSAGE_MAX - 1));
  } else if (kind == Git_Op::Commit) {
    // Emptied only while the box still holds the committed text; anything typed during the commit
    // stays.
    if (base::trim_ascii_space(std::string_view(g.message)) == argument)
      set_message(g, {});
  }
}

}
