/*
 * Tracks which folders have listings under way and keeps nodes, folder records and the file index
 * consistent as they change. A folder's pending counts its outstanding listings; a relist asked
 * for meanwhile is noted in requested, and finish_listing queues it when pending reaches 0.
 * Removal fills gaps in dirs with the last element, so Dir references must be fetched again after
 * nodes are made or removed.
 */
#include "project/maintenance.h"

#include "project/scanner.h"
#include "project/watcher.h"

#include <algorithm>

namespace project {

void enqueue_relist(Project &p, Node_Id folder, Relist_Mode mode, bool front) {
  Dir &d = dir_of(p, folder);
  d.pending++;
  // This job answers what was asked for so far, so finish_listing must not queue it again.
  d.requested = Relist_Mode::None;
  const Node &n = p.nodes[size_t(folder)];
  Job job;
  job.path = build_path(p, folder, false);
  job.ignored = n.ignored;
  if (mode == Relist_Mode::Crawl) {
    job.counted = true;
    job.crawl = !n.ignored && !in_link(p, folder);
  } else
    job.counted = front;
  // Touches and changed_since travel with one job only and are cleared here, so a later one does
  // not carry them again.
  if (auto it = p.touches.find(folder); it != p.touches.end()) {
    job.touches = std::move(it->second);
    p.touches.erase(it);
  }
  job.changed_since = d.changed_since;
  d.changed_since = 0;
  if (folder == 0 && p.base_rules_stale) {
    job.load_base = true;
    p.base_rules_stale = false;
  }
  if (job.counted)
    p.in_flight.fetch_add(1);
  if (front)
    p.pending_jobs.insert(p.pending_jobs.begin(), std::move(job));
  else
    p.pending_jobs.push_back(std::move(job));
}

void request_relist(Project &p, Node_Id folder, Relist_Mode mode) {
  Dir &d = dir_of(p, folder);
  if (d.pending != 0)
    d.requested = std::max(d.requested, mode);
  else
    enqueue_relist(p, folder, mode, false);
}

void finish_listing(Project &p, const Result &r, Node_Id folder) {
  // Comes before the folder check: a job whose folder is gone was counted all the same.
  if (r.job.counted)
    p.in_flight.fetch_sub(1);
  if (folder < 0)
    return;
  Dir &d = dir_of(p, folder);
  // With pending 2 the first result leaves 1 and returns; the second reaches 0 and may start the
  // requested listing.
  if (d.pending != 0 && --d.pending != 0)
    return;
  if (d.requested != Relist_Mode::None)
    enqueue_relist(p, folder, d.requested, false);
}

void load(Project &p, Node_Id node) {
  if (!valid(p, node))
    return;
  const Node &n = p.nodes[size_t(node)];
  if (n.kind != Node_Kind::Dir || n.listed || dir_of(p, node).pending != 0)
    return;
  enqueue_relist(p, node, n.ignored ? Relist_Mode::List : Relist_Mode::Crawl, true);
  submit_jobs(p);
}

Node_Id create_node(Project &p, Node_Id parent, Entry &entry, bool crawl) {
  Node_Id id;
  // Ids are reused, so one kept after its node was removed may name a different node.
  if (!p.free_ids.empty()) {
    id = p.free_ids.back();
    p.free_ids.pop_back();
  } else {
    id = Node_Id(p.nodes.size());
    p.nodes.emplace_back();
  }
  Node &n = p.nodes[size_t(id)];
  n.name = std::move(entry.name);
  n.parent = parent;
  n.kind = entry.kind;
  n.link = entry.link;
  n.ignored = entry.ignored;
  n.listed = false;
  n.unreadable = false;
  n.slot = -1;
  if (n.kind == Node_Kind::Dir) {
    n.slot = int32_t(p.dirs.size());
    Dir d;
    d.node = id;
    // 1 stands for the listing the crawl brings, so load and request_relist do not queue another
    // meanwhile.
    d.pending = crawl && !entry.ignored && !entry.link ? 1 : 0;
    p.dirs.push_back(std::move(d));
  } else if (!n.ignored && (crawl || !in_link(p, parent)))
    index_file(p, id);
  return id;
}

namespace {

// Drops the watches of the folders below and at `node`, while their paths can still be built.
void unwatch_subtree(Project &p, Node_Id node) {
  if (p.nodes[size_t(node)].kind != Node_Kind::Dir)
    return;
  std::vector<std::pair<Node_Id, std::string>> stack;
  stack.emplace_back(node, build_path(p, node, false));
  while (!stack.empty()) {
    auto [id, path] = std::move(stack.back());
    stack.pop_back();
    const Dir &d = dir_of(p, id);
    unwatch_folder(p, path, d.stamp);
    for (Node_Id c : d.children)
      if (p.nodes[size_t(c)].kind == Node_Kind::Dir)
        stack.emplace_back(c, path + "/" + p.nodes[size_t(c)].name);
  }
}

}

void remove_subtree(Project &p, Node_Id node) {
  if (p.watcher.load())
    unwatch_subtree(p, node);
  std::vector<Node_Id> stack{node};
  while (!stack.empty()) {
    Node_Id id = stack.back();
    stack.pop_back();
    Node &n = p.nodes[size_t(id)];
    if (n.kind == Node_Kind::Dir) {
      int32_t slot = n.slot;
      Dir &d = p.dirs[size_t(slot)];
      // The children are taken before their Dir is overwritten or popped.
      stack.insert(stack.end(), d.children.begin(), d.children.end());
      // With 5 Dirs and slot 1, the Dir at 4 moves to 1 and its node's slot follows; the last Dir
      // needs no move.
      if (size_t(slot) + 1 != p.dirs.size()) {
        d = std::move(p.dirs.back());
        p.nodes[size_t(d.node)].slot = slot;
      }
      p.dirs.pop_back();
      p.touches.erase(id);
    } else if (n.slot >= 0)
      unindex_file(p, id);
    Node &freed = p.nodes[size_t(id)];
    // A default Node has no parent, which is how valid recognizes a freed id.
    freed = Node();
    p.free_ids.push_back(id);
  }
}

void unload(Project &p, Node_Id folder) {
  // The list is moved out first because remove_subtree shifts Dirs, and a reference into one would
  // not hold.
  std::vector<Node_Id> old = std::move(dir_of(p, folder).children);
  dir_of(p, folder).children.clear();
  for (Node_Id c : old) remove_subtree(p, c);
  p.nodes[size_t(folder)].listed = false;
  if (p.watcher.load())
    unwatch_folder(p, build_path(p, folder, false), dir_of(p, folder).stamp);
}

void set_ignored(Project &p, Node_Id node, bool ignored, bool crawl) {
  Node &n = p.nodes[size_t(node)];
  if (n.ignored == ignored)
    return;
  n.ignored = ignored;
  if (n.kind == Node_Kind::File) {
    if (ignored && n.slot >= 0)
      unindex_file(p, node);
    else if (!ignored && n.slot < 0 && !in_link(p, n.parent))
      index_file(p, node);
    return;
  }
  if (ignored) {
    unload(p, node);
    return;
  }
  if (crawl)
    return;
  // A folder inside a link is listed again only if it was listed before.
  if (n.listed || !in_link(p, node))
    request_relist(p, node, Relist_Mode::Crawl);
}

void emit(Project &p, std::string_view folder_path, std::string_view name, Change_Kind kind) {
  Change c;
  c.path.reserve(folder_path.size() + 1 + name.size());
  c.path.append(folder_path);
  if (c.path.empty() || c.path.back() != '/')
    c.path += '/';
  c.path.append(name);
  c.flags = uint32_t(kind);
  p.emitted.push_back(std::move(c));
}

}
