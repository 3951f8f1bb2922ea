// A real project with its four scanner threads on a folder, and the upkeep a window's frames would
// run: apply results within the budget, hand new jobs over.
#pragma once
#include "project/apply.h"
#include "project/maintenance.h"
#include "project/project.h"
#include "project/scanner.h"
#include "support/eventually.h"

#include <algorithm>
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

  void frame() {
    project::apply_results(*p, project::upkeep_clock_ns());
    project::submit_jobs(*p);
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
    for (project::Node_Id id : p->index)
      out.insert(project::build_path(*p, id, false));
    return out;
  }
};

}
