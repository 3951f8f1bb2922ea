#include "project/events.h"

#include "project/apply.h"
#include "project/maintenance.h"
#include "project/scanner.h"
#include "project/watcher.h"

#include "base/paths.h"

namespace project {

namespace {

bool hidden_component(std::string_view path) {
  while (!path.empty())
    if (is_hidden(base::take_element(path)))
      return true;
  return false;
}

// Its next listing reports the files changed since `since`.
void mark_changed_since(Project &p, Node_Id folder, int64_t since) {
  int64_t &at = dir_of(p, folder).changed_since;
  if (since > 0 && (at == 0 || since < at))
    at = since;
}

// The kernel dropped events: the root is crawled again, and so is every listed folder a crawl
// passes over (ignored, or reached through a link), each reporting the files changed since the
// events were lost; the folders watched outside the tree report theirs, and the repository's
// exclude file is read again.
void rescan_lost(Project &p) {
  std::vector<std::string> unlisted;
  const int64_t since = take_lost(p, unlisted);
  p.base_rules_stale = true;
  for (size_t i = 1; i < p.dirs.size(); i++) {
    Node_Id folder = p.dirs[i].node;
    const Node &n = p.nodes[size_t(folder)];
    if (!n.listed || (!n.ignored && !in_link(p, folder)))
      continue;
    mark_changed_since(p, folder, since);
    request_relist(p, folder, Relist_Mode::List);
  }
  mark_changed_since(p, 0, since);
  request_relist(p, 0, Relist_Mode::Crawl);
  if (since == 0)
    return;
  for (std::string &path : unlisted) {
    Job job;
    job.path = std::move(path);
    job.unlisted = job.ignored = job.counted = true;
    job.changed_since = since;
    p.in_flight.fetch_add(1);
    p.pending_jobs.push_back(std::move(job));
  }
}

}

bool route_event(Project &p, const Change &c) {
  if (c.flags & EVENT_ROOT_CHANGED) {
    if ((c.flags & EVENT_LOST) && p.root_state == Root_State::Ok)
      rescan_lost(p);  // both came in one batch: the check alone would not report what was lost
    queue_root_check(p);
    return false;
  }
  if (p.root_state != Root_State::Ok)
    return false;
  if (c.flags & EVENT_LOST) {
    rescan_lost(p);
    return false;
  }
  if (hidden_component(c.path)) {
    if (c.path == ".git/info/exclude") {
      p.base_rules_stale = true;  // the root's next listing reloads the base rules
      request_relist(p, 0, Relist_Mode::Crawl);
    }
    return false;
  }
  if (c.flags & EVENT_SCAN_SUBDIRS) {
    // A folder appeared under a name the tree may know: what the tree holds below it is stale. Its
    // parent is relisted as well, as a listing of it from before the folder came may still be
    // applied and take the folder away.
    Node_Id known = find_rel(p, c.path);
    if (known >= 0 && p.nodes[size_t(known)].kind == Node_Kind::Dir && p.nodes[size_t(known)].listed)
      request_relist(p, known, Relist_Mode::Crawl);
  }
  if (c.path.empty())
    return false;
  size_t slash = c.path.rfind('/');
  std::string_view parent_path =
      slash == std::string::npos ? std::string_view() : std::string_view(c.path).substr(0, slash);
  std::string_view name =
      slash == std::string::npos ? std::string_view(c.path) : std::string_view(c.path).substr(slash + 1);
  Node_Id parent = find_rel(p, parent_path);
  bool emit_it = false;
  if (parent < 0) {
    if (p.in_flight.load() > 0)
      return true;
    emit_it = true;
  } else if (p.nodes[size_t(parent)].kind != Node_Kind::Dir) {
    emit_it = true;
  } else if (!p.nodes[size_t(parent)].listed) {
    if (dir_of(p, parent).pending > 0)
      return true;
    emit_it = true;
  }
  if (emit_it) {
    if (!(c.flags & EVENT_IS_DIR))
      emit(p, p.root, c.path, c.flags & EVENT_REMOVED ? Change_Kind::Removed : Change_Kind::Changed);
    return false;
  }
  // A new folder needs no crawl of its parent: the merge crawls a folder it did not know.
  Relist_Mode mode = name == ".gitignore" || name == ".ignore" ? Relist_Mode::Crawl : Relist_Mode::List;
  p.touches[parent].push_back({std::string(name), c.flags});
  request_relist(p, parent, mode);
  return false;
}

bool drain_changes(Project &p, int64_t start_ns) {
  report_watch_limit(p);
  size_t routed = 0;
  for (;;) {
    if (p.change_next >= p.change_backlog.size()) {
      p.change_backlog.clear();
      p.change_next = 0;
      {
        std::lock_guard<std::mutex> hold(p.results_lock);
        std::swap(p.changes, p.change_backlog);
      }
      if (p.change_backlog.empty())
        return false;
    }
    Change &c = p.change_backlog[p.change_next++];
    if (route_event(p, c))
      p.deferred.push_back(std::move(c));
    if (++routed % 64 == 0 && upkeep_clock_ns() - start_ns > UPKEEP_BUDGET_NS)
      return true;
  }
}

void retry_deferred(Project &p) {
  if (p.deferred.empty() || (p.deferred.size() >= 256 && p.in_flight.load() > 0))
    return;
  std::vector<Change> taken = std::move(p.deferred);
  p.deferred.clear();
  for (Change &c : taken)
    if (route_event(p, c))
      p.deferred.push_back(std::move(c));
}

}
