// The request, the job and the notes of extracting from an archive tab.
#include "app/viewers/archive_extract.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "app/documents/open.h"
#include "app/shell/window.h"
#include "app/viewers/archive_view.h"
#include "app/viewers/viewer_format.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/window.h"

namespace app {

namespace {

// Runs on the detached worker: password check first, then the conflict check, then the writing. A
// step that fails or finds something leaves its finding in the job and skips the rest, so a wrong
// password or an existing file is reported by arc_job_poll before anything is extracted.
void arc_extract_main(Arc_Extract_Job *job) {
  archive::Extraction &x = job->x;
  bool go_on = true;
  if (job->check_password) {
    std::string error;
    // A false return has two meanings: with an empty error the password did not fit and the sheet
    // comes back, with a text something else failed and the text becomes the note.
    if (!archive::password_opens(x, error)) {
      if (error.empty())
        job->password_failed = true;
      else
        x.result.error = error;
      go_on = false;
    }
  }
  // Candidates are only gathered for a request whose conflicts are unanswered. After the answer
  // the list is empty and the extraction goes ahead with it.
  if (go_on && !job->candidates.empty()) {
    job->conflicts = archive::conflicts(x.target, job->candidates);
    go_on = job->conflicts.empty();
  }
  if (go_on)
    archive::extract(x);
  // The swap from 0 to 1 publishes all the fields written above to the thread that polls. If it
  // fails, the view has already stored 2 and forgotten the job, so the worker is the last owner
  // and must free it.
  int64_t running = 0;
  if (!job->state.compare_exchange_strong(running, 1, std::memory_order_acq_rel)) {
    arc_extract_free(job);
    return;
  }
  platform::wake_all();
}

// Whether `path` resolves to something inside `folder` (both through their links).
bool arc_resolves_inside(const std::string &path, const std::string &folder) {
  // Resolving needs both paths to exist; a missing file or a dangling link counts as outside.
  char real_path[PATH_MAX], real_folder[PATH_MAX];
  if (!realpath(path.c_str(), real_path) || !realpath(folder.c_str(), real_folder))
    return false;
  // The slash keeps a sibling with the same beginning out: for the folder /tmp/a the path
  // /tmp/ab/x does not start with "/tmp/a/".
  const std::string p = real_path, f = std::string(real_folder) + "/";
  return p.rfind(f, 0) == 0;
}

}

// Gives "data" for "/home/data/" and for "data", and "." for an empty path, so that a note has
// something to name.
std::string arc_last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty())
    return ".";
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

void arc_extract_free(Arc_Extract_Job *job) { delete job; }

// The view forgets the job at once, and the cancel flag asks the worker to end early. Whether the
// worker or this call frees the job depends on who swaps the state first.
void arc_extract_abandon(Archive_View &view) {
  Arc_Extract_Job *job = view.extract_job;
  if (!job)
    return;
  view.extract_job = nullptr;
  job->x.cancel.store(true, std::memory_order_release);
  int64_t running = 0;
  // A failed swap means the state is already 1: the worker has finished with the job and no poll
  // will adopt it now, so it is freed here.
  if (!job->state.compare_exchange_strong(running, 2, std::memory_order_acq_rel))
    arc_extract_free(job);
}

void arc_request_clear(Arc_Request &request) { request = Arc_Request{}; }

void arc_request_drop(Arc_Request &request) {
  // Nothing was written: a folder made for the request goes again (only while it is empty).
  if (request.made_target)
    ::rmdir(request.target.c_str());
  arc_request_clear(request);
}

// Copies both texts, so callers may pass parts of a request that they clear right afterwards.
void arc_note(Archive_View &view, std::string_view text, std::string_view folder, bool is_error) {
  view.note = std::string(text);
  view.note_folder = std::string(folder);
  view.note_error = is_error;
  view.note_until = platform::now_ns() + NOTE_NS;
}

// Walks the tree once to total the files the request covers, then hands a job its own copies of
// everything the worker needs. The request stays in the view: a password or conflict sheet needs
// it to start again.
void arc_request_start(Archive_View &view) {
  const Arc_Tree &tree = view.tree;
  Arc_Request &req = view.request;
  auto *job = new Arc_Extract_Job;
  bool encrypted = false;
  for (size_t n = 1; n < tree.nodes.size(); n++) {
    const Arc_Node &node = tree.nodes[n];
    if (node.kind == archive::Entry_Kind::Dir)
      continue;
    std::optional<std::string_view> dest = archive::target_of(node.path, req.paths);
    // Entries outside the selection or with an unsafe destination count neither towards the totals
    // nor as conflict candidates.
    if (!dest || !archive::safe_path(*dest))
      continue;
    job->total_files++;
    job->total_bytes += node.size;
    // Only files within the request matter here: an encrypted entry elsewhere in the archive asks
    // for no password.
    encrypted |= node.encrypted;
    if (!req.answered)
      job->candidates.emplace_back(*dest);
  }
  if (encrypted && (view.format != archive::Format::Zip || view.password.empty())) {
    // No thread has seen the job yet, so it is deleted directly, without the state swap.
    delete job;
    if (view.format != archive::Format::Zip) {
      arc_note(view, "Nothing extracted: Orvex can read encrypted files only in a ZIP", {}, true);
      arc_request_drop(req);
    } else {
      view.sheet = Arc_Sheet::Password;
      view.wrong_password = false;
    }
    return;
  }
  job->x.archive = view.path;
  job->x.password = view.password;
  job->x.target = req.target;
  job->x.paths = req.paths;
  job->x.answer = req.answer;
  job->check_password = encrypted;
  view.extract_job = job;
  try {
    std::thread(arc_extract_main, job).detach();
  } catch (const std::system_error &) {
    // Without a thread the job is marked done by hand, and the next arc_job_poll shows this error
    // and frees it like any other.
    job->x.result.error = "Orvex could not start the extraction";
    job->state.store(1, std::memory_order_release);
  }
}

// Starts with fresh defaults, so an answer given to an earlier request does not carry over and
// conflicts are asked about again.
void arc_extract_to(Archive_View &view, std::string_view target, const std::vector<std::string> &paths) {
  if (view.extract_job || view.sheet != Arc_Sheet::None)
    return;
  arc_request_clear(view.request);
  view.request.target = std::string(target);
  view.request.paths = paths;
  arc_request_start(view);
}

// Only counts above zero are named: 1 file extracted and 2 skipped into /home/data reads
// "Extracted 1 file to data · 2 skipped".
std::string arc_done_text(const archive::Extract_Result &r, std::string_view target) {
  std::string text = "Extracted " + thousands(r.extracted) + (r.extracted == 1 ? " file" : " files") + " to " +
                     arc_last_component(target);
  if (r.skipped > 0)
    text += " · " + thousands(r.skipped) + " skipped";
  if (r.unsafe > 0)
    text += " · " + thousands(r.unsafe) + " unsafe " + (r.unsafe == 1 ? "entry" : "entries") + " left out";
  if (r.special > 0)
    text += " · " + thousands(r.special) + (r.special == 1 ? " special file" : " special files") + " left out";
  return text;
}

// Runs on the view's side and does nothing until the state is 1. The sheets keep view.request for
// the next attempt, while each final outcome clears it. `r` refers into the job, which is
// therefore freed last.
void arc_job_poll(App_Window *w, Archive_View &view) {
  Arc_Extract_Job *job = view.extract_job;
  if (!job || job->state.load(std::memory_order_acquire) != 1)
    return;
  view.extract_job = nullptr;
  const archive::Extract_Result &r = job->x.result;
  if (r.wrong_password || job->password_failed) {
    const bool had_password = !job->x.password.empty();
    archive::wipe(view.password);
    explicit_bzero(view.password_buf, sizeof view.password_buf);
    view.sheet = Arc_Sheet::Password;
    // The sheet calls the password wrong only if one was tried; when the archive turns out to need
    // one and none was given, it simply asks.
    view.wrong_password = job->password_failed || had_password;
  } else if (!job->conflicts.empty()) {
    view.conflicts = job->conflicts;
    view.sheet = Arc_Sheet::Conflicts;
  } else {
    if (!r.error.empty()) {
      arc_note(view, "Couldn't extract: " + r.error, {}, true);
    } else if (r.cancelled) {
      arc_note(view, "Extraction cancelled", view.request.target, false);
    } else if (!view.request.open_after.empty()) {
      // A link entry may lead anywhere: only what lies inside the private folder is opened.
      if (arc_resolves_inside(view.request.open_after, view.temp_dir)) {
        if (w)
          open_path(w, view.request.open_after, false, {});
      } else
        arc_note(view, "Not opened: " + arc_last_component(view.request.open_after) + " leads outside the archive", {},
                 true);
    } else {
      arc_note(view, arc_done_text(r, view.request.target), view.request.target, false);
    }
    // Only now, since the notes and the opening above still read the request's target and file.
    arc_request_clear(view.request);
  }
  arc_extract_free(job);
}

// Node 0 is the root and cannot be opened. The private folder is made on the first call and reused
// by the later ones; arc_job_poll opens the file once the job has succeeded.
void arc_open_entry(App_Window *w, Archive_View &view, int32_t node) {
  if (view.extract_job || view.sheet != Arc_Sheet::None || node <= 0 || size_t(node) >= view.tree.nodes.size())
    return;
  if (view.temp_dir.empty()) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp");
    if (pattern.back() != '/')
      pattern += '/';
    pattern += "orvex-archive-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so `pattern` holds the real folder
    // afterwards.
    if (!mkdtemp(pattern.data())) {
      platform::alert("The file can't be opened", std::strerror(errno));
      return;
    }
    view.temp_dir = pattern;
  }
  const Arc_Node &n = view.tree.nodes[size_t(node)];
  arc_request_clear(view.request);
  view.request.target = view.temp_dir;
  view.request.open_after = view.temp_dir + "/" + std::string(n.name());
  // The folder is reused, so a copy from an earlier opening may still be there. It is replaced,
  // and `answered` keeps the conflict sheet away.
  view.request.answer = archive::Conflict_Answer::Replace;
  view.request.answered = true;
  view.request.paths = {std::string(n.path)};
  arc_request_start(view);
}

// Selected nodes without a row, say in a collapsed folder or filtered out, still count. With "a"
// and "a/b.txt" selected, top_only gives just "a", whose extraction covers the other.
std::vector<std::string> arc_selected_paths(const Archive_View &view, bool top_only) {
  std::vector<std::string> out;
  std::vector<int32_t> shown, hidden;
  for (const Arc_Row &row : view.rows) {
    auto it = view.selection.find(row.node);
    if (it != view.selection.end() && it->second)
      shown.push_back(row.node);
  }
  for (const auto &[node, on] : view.selection)
    if (on && std::find(shown.begin(), shown.end(), node) == shown.end())
      hidden.push_back(node);
  // Sorted by path, so the result does not hang on the order in which the selection map is walked.
  std::sort(hidden.begin(), hidden.end(),
            [&](int32_t a, int32_t b) { return view.tree.nodes[size_t(a)].path < view.tree.nodes[size_t(b)].path; });
  for (const std::vector<int32_t> *list : {&shown, &hidden})
    for (int32_t node : *list)
      if (!top_only || !arc_under_selected(view, node))
        out.emplace_back(view.tree.nodes[size_t(node)].path);
  return out;
}

// Starts at the parent, so the node's own selection does not count, and stops before the root at
// 0.
bool arc_under_selected(const Archive_View &view, int32_t node) {
  for (int32_t p = view.tree.nodes[size_t(node)].parent; p > 0; p = view.tree.nodes[size_t(p)].parent) {
    auto it = view.selection.find(p);
    if (it != view.selection.end() && it->second)
      return true;
  }
  return false;
}

}
