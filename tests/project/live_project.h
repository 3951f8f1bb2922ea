// A real project with its four scanner threads on a folder, and the upkeep a window's frames would
// run: apply results within the budget, hand new jobs over.
#pragma once
#include "project/apply.h"
#include "project/events.h"
#include "project/maintenance.h"
#include "project/project.h"
#include "project/scanner.h"
#include "support/eventually.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace project_test {

struct Live_Project {
  project::Project *p = nullptr;

  explicit Live_Project(const std::string &root, const std::string &home = "", const std::string &xdg = "",
                        const std::string &data_home = "") {
    project::Open_Root r = project::open_root(root);
    if (r.error == project::Open_Error::None)
      p = project::create({std::move(r), home, xdg, data_home});
  }
  ~Live_Project() { project::close(p); }
  Live_Project(const Live_Project &) = delete;
  Live_Project &operator=(const Live_Project &) = delete;

  // Relists the upkeep asked for, per folder path and mode, and root checks.
  std::map<std::string, int> lists, crawls;
  int root_checks = 0;
  size_t changes_seen = 0;                // as the watcher handed them over
  std::map<std::string, int> changes_in;  // per folder
  std::map<std::string, int> bursts_in;   // frames in which the folder had changes or appeared
  std::vector<project::Change> change_log;

  void frame() {
    int64_t start = project::upkeep_clock_ns();
    {
      // Taken from the watcher's list here and put in front of the routing's own backlog, so that
      // each change is seen exactly once and routed in order.
      std::vector<project::Change> taken;
      {
        std::lock_guard<std::mutex> hold(p->results_lock);
        std::swap(taken, p->changes);
      }
      changes_seen += taken.size();
      std::set<std::string> folders;
      for (const project::Change &c : taken) {
        change_log.push_back(c);
        size_t slash = c.path.rfind('/');
        std::string folder = slash == std::string::npos ? std::string() : c.path.substr(0, slash);
        changes_in[folder]++;
        folders.insert(folder);
        if (c.flags & project::EVENT_SCAN_SUBDIRS)
          bursts_in[c.path]++;  // a folder that appeared is listed for its own sake
      }
      for (const std::string &f : folders) bursts_in[f]++;
      for (project::Change &c : taken) p->change_backlog.push_back(std::move(c));
    }
    bool out_of_budget = project::drain_changes(*p, start);
    size_t applied = project::apply_results(*p, start);
    if (applied > 0 || out_of_budget || p->result_next < p->result_backlog.size())
      project::retry_deferred(*p);
    for (const project::Job &j : p->pending_jobs) {
      if (j.kind == project::Job_Kind::Check_Root)
        root_checks++;
      else
        (j.counted ? crawls : lists)[j.path]++;  // a Crawl relist is always counted
    }
    project::submit_jobs(*p);
  }
  // Every folder's listings are done and nothing waits: the tree is as up to date as it gets.
  bool settled() {
    frame();
    if (p->in_flight.load() != 0 || !idle() || p->result_next < p->result_backlog.size() || !p->pending_jobs.empty() ||
        !p->deferred.empty() || p->change_next < p->change_backlog.size())
      return false;
    {
      std::lock_guard<std::mutex> hold(p->results_lock);
      if (!p->changes.empty())
        return false;
    }
    for (const project::Dir &d : p->dirs)
      if (d.pending != 0)
        return false;
    return true;
  }
  bool settled_eventually() {
    return test_support::eventually([&] { return settled(); });
  }
  bool idle() {
    std::lock_guard<std::mutex> hold(p->results_lock);
    return p->results.empty();
  }
  // Frames until the crawl ends and every result is applied.
  bool crawl_done() {
    return test_support::eventually([&] {
      frame();
      return p->in_flight.load() == 0 && idle() && p->result_next >= p->result_backlog.size() &&
             p->pending_jobs.empty();
    });
  }
  std::set<std::string> indexed() {
    std::set<std::string> out;
    for (project::Node_Id id : p->index) out.insert(project::build_path(*p, id, false));
    return out;
  }
};

}
