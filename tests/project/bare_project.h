// A project record with its root and no scanner threads, for the tests that drive the main thread's
// side by hand: nodes are made as listings would make them, and results are posted as the scanner
// would post them.
#pragma once
#include "project/apply.h"
#include "project/maintenance.h"
#include "project/project.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace project_test {

// Tests reach into p directly. Counts that queueing a job would raise, `pending` and in_flight,
// have to be set by hand before a result that takes them back is posted.
struct Bare_Project {
  project::Project p;

  explicit Bare_Project(std::string root = "/w/p") {
    p.root = std::move(root);
    project::Node r;
    r.kind = project::Node_Kind::Dir;
    // The root is node 0 and its Dir is dirs[0]; slot and node name each other, as
    // check_invariants demands of every folder. `listed` is not set, so tests of merging set it
    // themselves.
    r.slot = 0;
    p.nodes.push_back(r);
    project::Dir d;
    d.node = 0;
    p.dirs.push_back(d);
  }

  project::Node_Id add(project::Node_Id parent, std::string name, project::Node_Kind kind, bool link = false,
                       bool ignored = false) {
    project::Entry e{std::move(name), kind, link, ignored};
    project::Node_Id id = project::create_node(p, parent, e, false);
    project::link_child(p, parent, id);
    return id;
  }
  project::Node_Id file(project::Node_Id parent, std::string name) {
    return add(parent, std::move(name), project::Node_Kind::File);
  }
  project::Node_Id dir(project::Node_Id parent, std::string name) {
    project::Node_Id id = add(parent, std::move(name), project::Node_Kind::Dir);
    // Makes the folder count as already listed and empty. A test that needs an unlisted folder
    // calls add, which leaves this flag alone.
    p.nodes[size_t(id)].listed = true;
    return id;
  }

  // A listing result as a scanner thread posts it.
  void post(std::string path, std::vector<project::Entry> entries, int64_t seq, bool counted = false,
            bool crawl = false, std::vector<project::Touch> touches = {}) {
    project::Result r;
    r.job.path = std::move(path);
    r.job.counted = counted;
    r.job.crawl = crawl;
    r.job.touches = std::move(touches);
    r.opened = true;
    r.seq = seq;
    // The result carries its entries in entry_less order, so tests may write them in any order.
    std::sort(entries.begin(), entries.end(), project::entry_less);
    r.entries = std::move(entries);
    std::lock_guard<std::mutex> hold(p.results_lock);
    p.results.push_back(std::move(r));
  }

  // One frame's results phase with a fresh budget.
  size_t upkeep() { return project::apply_results(p, project::upkeep_clock_ns()); }

  std::vector<std::string> child_names(project::Node_Id folder) {
    std::vector<std::string> names;
    for (project::Node_Id c : project::dir_of(p, folder).children) names.push_back(p.nodes[size_t(c)].name);
    return names;
  }

  // Reads p.emitted without clearing it, so a call after a further upkeep still returns the
  // earlier reports as well.
  std::vector<std::string> emitted() {
    std::vector<std::string> out;
    for (const project::Change &c : p.emitted)
      out.push_back((c.flags == 0 ? "created " : c.flags == 1 ? "changed " : "removed ") + c.path);
    return out;
  }
};

inline project::Entry file_entry(std::string name, bool link = false) {
  return {std::move(name), project::Node_Kind::File, link, false};
}
inline project::Entry dir_entry(std::string name, bool link = false) {
  return {std::move(name), project::Node_Kind::Dir, link, false};
}

// Every invariant of the tree: one Dir per folder naming its node, children sorted, live and
// parented, and the index holding exactly the files that are neither ignored nor below a link.
inline void check_invariants(const project::Project &p) {
  using namespace project;
  // A failed ASSERT returns from this function only, so the calling test goes on.
  size_t folders = 0;
  std::vector<bool> is_free(p.nodes.size(), false);
  for (Node_Id f : p.free_ids) {
    ASSERT_TRUE(f > 0 && size_t(f) < p.nodes.size());
    ASSERT_FALSE(is_free[size_t(f)]) << "id " << f << " freed twice";
    is_free[size_t(f)] = true;
    const Node &n = p.nodes[size_t(f)];
    ASSERT_TRUE(n.name.empty() && n.parent == -1 && n.kind == Node_Kind::File && !n.link && !n.ignored && !n.listed &&
                n.slot == -1)
        << "freed node " << f << " is in the freed state";
  }
  size_t indexed = 0;
  // Counted over all folders before the nodes are looked at: a live node other than the root must
  // come to exactly 1, where 0 means no folder holds it and 2 that two places do.
  std::vector<int> seen_as_child(p.nodes.size(), 0);
  for (const Dir &d : p.dirs)
    for (Node_Id c : d.children) {
      ASSERT_TRUE(c > 0 && size_t(c) < p.nodes.size());
      seen_as_child[size_t(c)]++;
    }
  for (size_t id = 0; id < p.nodes.size(); id++) {
    const Node &n = p.nodes[id];
    if (is_free[id])
      continue;
    ASSERT_TRUE(id == 0 || n.parent >= 0) << "node " << id << " is live or on free_ids";
    if (n.kind == Node_Kind::Dir) {
      folders++;
      ASSERT_TRUE(n.slot >= 0 && size_t(n.slot) < p.dirs.size());
      ASSERT_EQ(p.dirs[size_t(n.slot)].node, Node_Id(id)) << "the Dir at a folder's slot names it";
    } else {
      // in_link is asked about the parent, so a link's own node is not below a link but its
      // children are.
      bool below_link = n.parent >= 0 && in_link(p, n.parent);
      bool should = !n.ignored && !below_link;
      ASSERT_EQ(n.slot >= 0, should) << "file " << build_path(p, Node_Id(id), false) << " indexed";
      if (n.slot >= 0) {
        ASSERT_LT(size_t(n.slot), p.index.size());
        // Each indexed file must be found at its own slot. With that, equal sizes in the check
        // after the loop leave no room for an entry of the index that belongs to no live file.
        ASSERT_EQ(p.index[size_t(n.slot)], Node_Id(id));
        indexed++;
      }
    }
    if (id != 0) {
      ASSERT_EQ(seen_as_child[id], 1) << "node " << id << " is once among the children";
    }
  }
  ASSERT_EQ(folders, p.dirs.size()) << "every folder node has exactly one Dir";
  ASSERT_EQ(indexed, p.index.size());
  for (const Dir &d : p.dirs)
    for (size_t i = 0; i < d.children.size(); i++) {
      const Node &c = p.nodes[size_t(d.children[i])];
      ASSERT_EQ(c.parent, d.node);
      if (i > 0) {
        const Node &b = p.nodes[size_t(d.children[i - 1])];
        // Strictly below zero, so two children of the same kind and name fail as well as a wrong
        // order.
        ASSERT_LT(node_cmp(b.kind, b.name, c.kind, c.name), 0) << "children in sibling order";
      }
    }
}

}
