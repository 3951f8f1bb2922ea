#include "project/apply.h"

#include "project/maintenance.h"
#include "project/watcher.h"

#include "base/paths.h"

#include <time.h>

#include <algorithm>
#include <cerrno>

namespace project {

int64_t upkeep_clock_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

namespace {

bool over_budget(int64_t start_ns) { return upkeep_clock_ns() - start_ns > UPKEEP_BUDGET_NS; }

// A folder whose listing was refused for want of the right to read it says so in the tree (a
// changed flag moves the index's generation on, so the rows are drawn again); any listing that
// opened it clears the flag.
void set_unreadable(Project &p, Node_Id folder, bool unreadable) {
  Node &n = p.nodes[size_t(folder)];
  if (n.unreadable == unreadable)
    return;
  n.unreadable = unreadable;
  p.index_gen++;
}

void drop(Project &p, const Result &r) {
  if (r.job.counted)
    p.in_flight.fetch_sub(1);
}

void apply_root_check(Project &p, Result &r) {
  p.root_check_queued = false;
  if (p.root_check_again) {
    p.root_check_again = false;
    queue_root_check(p);
  }
  if (r.root_state == Root_State::Ok) {
    if (p.root_state != Root_State::Ok) {
      p.moved_to.clear();
      p.root_state = Root_State::Ok;
      p.index_gen++;
    }
    request_relist(p, 0, Relist_Mode::Crawl);
    return;
  }
  if (p.root_state == Root_State::Ok) {
    p.emitted.push_back({p.root, uint32_t(Change_Kind::Removed)});
    unload(p, 0);
    p.index_gen++;
  }
  p.root_state = r.root_state;
  p.moved_to = std::move(r.moved_to);
}

// The folder a listing is for: the chain's positions are tried first, so a crawl result costs one
// index lookup per level.
Node_Id walk_to(const Project &p, const Job &job) {
  Node_Id at = 0;
  std::string_view rest = job.path;
  for (size_t i = 0; !rest.empty(); i++) {
    std::string_view part = base::take_element(rest);
    const Node &folder = p.nodes[size_t(at)];
    if (folder.kind != Node_Kind::Dir)
      return -1;
    Node_Id next = -1;
    if (i < job.depth) {
      const std::vector<Node_Id> &children = p.dirs[size_t(folder.slot)].children;
      int32_t hint = job.chain[i];
      if (hint >= 0 && size_t(hint) < children.size() && p.nodes[size_t(children[size_t(hint)])].name == part)
        next = children[size_t(hint)];
    }
    if (next < 0)
      next = find_child(p, at, part);
    if (next < 0)
      return -1;
    at = next;
  }
  return p.nodes[size_t(at)].kind == Node_Kind::Dir ? at : -1;
}

// Returns false when the budget ran out with entries left.
bool adopt(Project &p, Result &r, Node_Id folder, int64_t start_ns) {
  const bool appeared = dir_of(p, folder).appeared;
  const std::string folder_path = appeared ? build_path(p, folder, true) : std::string();
  for (size_t i = size_t(r.consumed); i < r.entries.size(); i++) {
    Node_Id id = create_node(p, folder, r.entries[i], r.job.crawl);
    dir_of(p, folder).children.push_back(id);
    if (appeared && p.nodes[size_t(id)].kind == Node_Kind::Dir)
      dir_of(p, id).appeared = true;
    else if (appeared)
      emit(p, folder_path, p.nodes[size_t(id)].name, Change_Kind::Created);
    r.consumed = int64_t(i + 1);
    if (r.consumed % 256 == 0 && over_budget(start_ns)) {
      p.index_gen++;
      if (size_t(r.consumed) < r.entries.size())
        return false;
    }
  }
  p.nodes[size_t(folder)].listed = true;
  p.nodes[size_t(folder)].unreadable = false;
  dir_of(p, folder).stamp = r.seq;
  finish_listing(p, r, folder);
  p.index_gen++;
  return true;
}

// The files of a rescan after lost events that changed since and are still the folder's, or every
// one of them for a folder outside the tree (`folder` -1).
void report_recent(Project &p, const Result &r, Node_Id folder) {
  if (!r.opened || r.job.changed_since == 0)
    return;
  std::string folder_path;
  for (const Entry &e : r.entries) {
    if (!e.recent)
      continue;
    if (folder >= 0) {
      Node_Id c = find_child(p, folder, e.name);
      if (c < 0 || p.nodes[size_t(c)].kind == Node_Kind::Dir)
        continue;
    }
    if (folder_path.empty())
      folder_path = folder >= 0 ? build_path(p, folder, true) : base::path_in(p.root, r.job.path);
    emit(p, folder_path, e.name, Change_Kind::Changed);
  }
}

void merge(Project &p, Result &r, Node_Id folder) {
  std::string folder_path = build_path(p, folder, true);
  std::vector<std::string_view> touched;
  for (const Touch &t : r.job.touches) {
    Node_Id c = find_child(p, folder, t.name);
    if (c >= 0 && p.nodes[size_t(c)].kind != Node_Kind::Dir)
      touched.push_back(t.name);
  }
  std::vector<std::string> recent;  // kept files that changed while events were lost
  std::vector<Node_Id> old = std::move(dir_of(p, folder).children);
  std::vector<Node_Id> now;
  now.reserve(r.entries.size());
  size_t i = 0, j = 0;
  while (i < old.size() || j < r.entries.size()) {
    int cmp;
    if (i == old.size())
      cmp = 1;
    else if (j == r.entries.size())
      cmp = -1;
    else {
      const Node &c = p.nodes[size_t(old[i])];
      const Entry &e = r.entries[j];
      cmp = node_cmp(c.kind, c.name, e.kind, e.name);
      if (cmp == 0 && c.link != e.link)
        cmp = -1;  // replaced by or with a link: gone now, new in the next step
    }
    if (cmp < 0) {
      emit(p, folder_path, p.nodes[size_t(old[i])].name, Change_Kind::Removed);
      remove_subtree(p, old[i]);
      i++;
    } else if (cmp > 0) {
      Entry &e = r.entries[j];
      if (e.kind != Node_Kind::Dir)
        emit(p, folder_path, e.name, Change_Kind::Created);
      Node_Id id = create_node(p, folder, e, r.job.crawl);
      if (e.kind == Node_Kind::Dir)
        dir_of(p, id).appeared = true;
      if (e.kind == Node_Kind::Dir && !e.ignored && !r.job.crawl && !in_link(p, id))
        request_relist(p, id, Relist_Mode::Crawl);
      now.push_back(id);
      j++;
    } else {
      Entry &e = r.entries[j];
      Node_Id c = old[i];
      if (e.recent && p.nodes[size_t(c)].kind != Node_Kind::Dir)
        recent.push_back(std::move(e.name));
      e.name.clear();
      set_ignored(p, c, e.ignored, r.job.crawl);
      if (r.job.crawl && p.nodes[size_t(c)].kind == Node_Kind::Dir && !e.link && !e.ignored)
        dir_of(p, c).pending++;
      now.push_back(c);
      i++, j++;
    }
  }
  r.consumed = int64_t(r.entries.size());
  dir_of(p, folder).children = std::move(now);
  for (std::string_view name : touched) {
    Node_Id c = find_child(p, folder, name);
    if (c >= 0 && p.nodes[size_t(c)].kind != Node_Kind::Dir)
      emit(p, folder_path, name, Change_Kind::Changed);
  }
  if (!recent.empty()) {
    std::sort(touched.begin(), touched.end());
    for (const std::string &name : recent)
      if (!std::binary_search(touched.begin(), touched.end(), std::string_view(name)))
        emit(p, folder_path, name, Change_Kind::Changed);
  }
  p.nodes[size_t(folder)].listed = true;
  p.nodes[size_t(folder)].unreadable = false;
  dir_of(p, folder).stamp = r.seq;
  finish_listing(p, r, folder);
  p.index_gen++;
}

// Returns false when the result is to be continued in the next frame.
bool apply_one(Project &p, Result &r, int64_t start_ns) {
  if (r.job.kind == Job_Kind::Check_Root) {
    apply_root_check(p, r);
    return true;
  }
  if (r.job.unlisted) {
    report_recent(p, r, -1);
    drop(p, r);
    return true;
  }
  Node_Id folder = walk_to(p, r.job);
  if (folder < 0) {
    unwatch_folder(p, r.job.path, r.seq);  // the folder went while it was listed
    drop(p, r);
    return true;
  }
  if (r.consumed > 0)
    return adopt(p, r, folder, start_ns);
  Dir &d = dir_of(p, folder);
  if (d.pending == 0 && in_link(p, folder)) {
    drop(p, r);
    return true;
  }
  if (!r.opened || r.seq < d.stamp) {
    if (!r.opened && r.seq >= d.stamp)
      set_unreadable(p, folder, r.error == EACCES || r.error == EPERM);
    report_recent(p, r, folder);  // a newer listing came first: its changes are still this one's
    finish_listing(p, r, folder);
    return true;
  }
  if (!p.nodes[size_t(folder)].listed && d.children.empty()) {
    d.children.reserve(r.entries.size());
    return adopt(p, r, folder, start_ns);
  }
  merge(p, r, folder);
  return true;
}

}

size_t apply_results(Project &p, int64_t start_ns) {
  size_t finished = 0;
  for (;;) {
    if (p.result_next >= p.result_backlog.size()) {
      p.result_backlog.clear();
      p.result_next = 0;
      {
        std::lock_guard<std::mutex> hold(p.results_lock);
        std::swap(p.results, p.result_backlog);
      }
      if (p.result_backlog.empty())
        return finished;
    }
    if (!apply_one(p, p.result_backlog[p.result_next], start_ns))
      return finished;
    p.result_next++;
    finished++;
    // Freeing a listing of 50,000 entries takes a good part of a budget: a result that ends over
    // budget is freed with the backlog at the start of a later upkeep instead.
    if (over_budget(start_ns))
      return finished;
    p.result_backlog[p.result_next - 1] = Result();
  }
}

void queue_root_check(Project &p) {
  if (p.root_check_queued) {
    // Still waiting in pending_jobs, it will see this change too; already handed to a thread, it
    // may not.
    bool waiting = std::any_of(p.pending_jobs.begin(), p.pending_jobs.end(),
                               [](const Job &j) { return j.kind == Job_Kind::Check_Root; });
    if (!waiting)
      p.root_check_again = true;
    return;
  }
  p.root_check_queued = true;
  Job job;
  job.kind = Job_Kind::Check_Root;
  p.pending_jobs.push_back(std::move(job));
}

}
