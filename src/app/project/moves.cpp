/*
 * Lets files be moved under open documents in two steps. moves_settle blocks its caller and goes
 * window by window, first through the session restore and then the loading tabs, and only after
 * that through the saves of all windows. follow_moved then rewrites the document paths, so a
 * caller runs it after moves_settle returned true and the files have moved. Both compare paths as
 * given and in cleaned form, because a document may hold another spelling of the same place.
 */
#include "app/project/moves.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "app/documents/open.h"
#include "app/git/git_state.h"
#include "app/lsp/lsp_state.h"
#include "app/session/app_session.h"
#include "app/workspace/workspace.h"
#include "platform/clock.h"
#include "text/buffer.h"

namespace app {

namespace {

// Compared as passed and, failing that, cleaned.
bool at_or_under(std::string_view path, std::string_view folder, const std::string &cleaned_folder) {
  return path_under(path, folder) || path_under(clean_path(path), cleaned_folder);
}

void pause_1ms() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

bool restore_reads_under(const Session_Restore *r, std::string_view path, const std::string &cleaned) {
  int64_t made = r->made.load(std::memory_order_acquire);
  // Entries of `order` before `made` are done and no longer count. With 5 entries and `made` at 3,
  // only order[3] and order[4] are looked up among the session's documents.
  for (size_t k = size_t(made); k < r->order.size(); k++) {
    const std::string &doc_path = r->session.documents[size_t(r->order[k])].path;
    if (!doc_path.empty() && at_or_under(doc_path, path, cleaned))
      return true;
  }
  return false;
}

bool load_running_under(App_Window *w, std::string_view path, const std::string &cleaned) {
  for (Split_Node *leaf : leaves(w->workspace))
    for (Tab *t : leaf->group->tabs) {
      if (!t->loading || !t->loading->job)
        continue;
      uint8_t state = t->loading->job->state.load(std::memory_order_acquire);
      // State 1 is the one value that does not count as running; a matching load in another state
      // keeps moves_settle waiting.
      if (state != 1 && at_or_under(t->loading->path, path, cleaned))
        return true;
    }
  return false;
}

}  // namespace

int64_t settle_limit_ns = 3'000'000'000;

bool moves_settle(std::string_view path) {
  const std::string cleaned = clean_path(path);
  // One deadline for the whole call, not one for each wait: 2 s spent on a restore leave 1 s for
  // loads and saves. The loops test it only while something still runs, so a path with no work
  // under it gives true even with a limit of 0.
  const int64_t deadline = platform::monotonic_ns() + settle_limit_ns;
  for (App_Window *w : shared.windows) {
    if (Session_Restore *r = w->session.restore) {
      while (restore_reads_under(r, path, cleaned)) {
        if (platform::monotonic_ns() >= deadline)
          return false;
        pause_1ms();
      }
      // Called even when there was nothing to wait for, and before the tabs are scanned, so that
      // the scan sees them as the poll leaves them.
      session_restore_poll(w, nullptr, true);
    }
    bool waited = false;
    while (load_running_under(w, path, cleaned)) {
      if (platform::monotonic_ns() >= deadline)
        return false;
      waited = true;
      pause_1ms();
    }
    if (waited)
      loads_poll(w, true);
  }
  // A second pass over all windows, so that documents added while restores and loads were
  // completed are looked at too.
  for (App_Window *w : shared.windows)
    for (Document *doc : w->workspace.documents) {
      if (!doc->has_path || !doc->save_job || !at_or_under(doc->path, path, cleaned))
        continue;
      // The job is tested again after save_finish: if another save follows on the same document,
      // it is waited for as well.
      while (doc->save_job) {
        if (save_done(doc)) {
          save_finish(doc);
          continue;
        }
        if (platform::monotonic_ns() >= deadline)
          return false;
        pause_1ms();
      }
    }
  return true;
}

void follow_moved(std::string_view old_raw, std::string_view new_path) {
  // A copy, because the argument may be a view into one of the document paths that the loop
  // assigns.
  const std::string old_path(old_raw);
  const std::string cleaned = clean_path(old_path);
  for (App_Window *w : shared.windows)
    for (Document *doc : w->workspace.documents) {
      if (!doc->has_path)
        continue;
      std::string rest;
      if (path_under(doc->path, old_path)) {
        rest = doc->path.substr(old_path.size());
      } else {
        std::string mine = clean_path(doc->path);
        if (!path_under(mine, cleaned))
          continue;
        rest = mine.substr(cleaned.size());
      }
      // Moving "/a/b" to "/a/d" turns "/a/b/c.txt" into "/a/d" plus "/c.txt"; for the moved file
      // itself `rest` is empty.
      doc->path = std::string(new_path) + rest;
      // The session on disk names the old path: it is written again on the next frame, so that a
      // start after a crash or a kill does not bring the document back under the old name.
      w->session.last_save = INT64_MIN / 2;
      lsp_doc_leave(w, doc);
      git_forget_document(doc);
      if (!doc->language_chosen)
        document_set_language(w->workspace, doc,
                              language_for(w->workspace, doc->path, first_line_of(doc->buffer->root)));
    }
}

}
