/*
 * Keeps the in-memory file tree: sorted children, lookup by name and path, paths built from parent
 * links, the file index, and the start and end of a project. Nodes are addressed by id, with 0 as
 * the root; a folder's slot names its Dir and an indexed file's slot its place in index.
 * find_child relies on the order of node_cmp, so a node must have its final kind and name when
 * link_child inserts it.
 */
#include "project/project.h"

#include "base/assert.h"
#include "base/paths.h"
#include "project/scanner.h"
#include "project/watcher.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace project {

namespace {

bool sort_digit(unsigned char c) { return c >= '0' && c <= '9'; }
unsigned char sort_fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

}

// Names are ordered without regard to ASCII case and with digit runs by value; 0 means the same
// kind and the same bytes.
int node_cmp(Node_Kind kind_a, std::string_view a, Node_Kind kind_b, std::string_view b) {
  if (kind_a != kind_b)
    return kind_a == Node_Kind::Dir ? -1 : 1;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    unsigned char ca = a[i], cb = b[j];
    if (!sort_digit(ca) || !sort_digit(cb)) {
      ca = sort_fold(ca), cb = sort_fold(cb);
      if (ca != cb)
        return ca < cb ? -1 : 1;
      i++, j++;
      continue;
    }
    while (i < a.size() && a[i] == '0') i++;
    while (j < b.size() && b[j] == '0') j++;
    // The zeros are skipped, so the longer run is the larger number and no value is computed that
    // could overflow: in "a2" and "a10" the runs are 1 and 2 long.
    size_t ri = i, rj = j;
    while (ri < a.size() && sort_digit(a[ri])) ri++;
    while (rj < b.size() && sort_digit(b[rj])) rj++;
    if (ri - i != rj - j)
      return ri - i < rj - j ? -1 : 1;
    for (; i < ri; i++, j++)
      if (a[i] != b[j])
        return (unsigned char)a[i] < (unsigned char)b[j] ? -1 : 1;
  }
  size_t left_a = a.size() - i, left_b = b.size() - j;
  if (left_a != left_b)
    return left_a < left_b ? -1 : 1;
  // "a01" and "a1" tie up to here; raw bytes put "a01" first, so different names do not compare
  // equal.
  int c = a.compare(0, std::min(a.size(), b.size()), b.substr(0, std::min(a.size(), b.size())));
  if (c != 0)
    return c < 0 ? -1 : 1;  // string_view compares bytes as unsigned char
  if (a.size() != b.size())
    return a.size() < b.size() ? -1 : 1;
  return 0;
}

bool entry_less(const Entry &a, const Entry &b) { return node_cmp(a.kind, a.name, b.kind, b.name) < 0; }

// The root has no parent; for other ids a negative parent marks a freed node.
bool valid(const Project &p, Node_Id id) {
  return id >= 0 && size_t(id) < p.nodes.size() && (id == 0 || p.nodes[size_t(id)].parent >= 0);
}

// The reference holds only until dirs grows or shrinks, and the id must be in range, since it is
// used before the assertion.
Dir &dir_of(Project &p, Node_Id folder) {
  const Node &n = p.nodes[size_t(folder)];
  ORVEX_ASSERT(n.kind == Node_Kind::Dir && n.slot >= 0 && size_t(n.slot) < p.dirs.size(),
               "every folder node has exactly one Dir");
  return p.dirs[size_t(n.slot)];
}

namespace {

const Dir &const_dir_of(const Project &p, Node_Id folder) { return dir_of(const_cast<Project &>(p), folder); }

// The first child that does not sort before (kind, name).
size_t lower_bound_child(const Project &p, const std::vector<Node_Id> &children, Node_Kind kind,
                         std::string_view name) {
  auto it = std::lower_bound(children.begin(), children.end(), name, [&](Node_Id c, std::string_view probe) {
    const Node &n = p.nodes[size_t(c)];
    return node_cmp(n.kind, n.name, kind, probe) < 0;
  });
  return size_t(it - children.begin());
}

}

Node_Id find_child(const Project &p, Node_Id folder, std::string_view name) {
  if (!valid(p, folder) || p.nodes[size_t(folder)].kind != Node_Kind::Dir)
    return -1;
  const std::vector<Node_Id> &children = const_dir_of(p, folder).children;
  // Kind is part of the order, so a folder and a file of this name would sit in different places
  // and need a search each.
  for (Node_Kind kind : {Node_Kind::Dir, Node_Kind::File}) {
    size_t at = lower_bound_child(p, children, kind, name);
    if (at < children.size()) {
      const Node &n = p.nodes[size_t(children[at])];
      // The position alone proves nothing: a search for "README" stops at "readme" when only that
      // exists.
      if (n.kind == kind && n.name == name)
        return children[at];
    }
  }
  return -1;
}

void link_child(Project &p, Node_Id folder, Node_Id node) {
  std::vector<Node_Id> &children = dir_of(p, folder).children;
  const Node &n = p.nodes[size_t(node)];
  children.insert(children.begin() + ptrdiff_t(lower_bound_child(p, children, n.kind, n.name)), node);
  p.nodes[size_t(node)].parent = folder;
}

// Leaves the node's parent as it was, so build_path still gives the old path; remove_subtree needs
// it to drop the watches.
void unlink_child(Project &p, Node_Id folder, Node_Id node) {
  std::vector<Node_Id> &children = dir_of(p, folder).children;
  auto it = std::find(children.begin(), children.end(), node);
  if (it != children.end())
    children.erase(it);
}

void index_file(Project &p, Node_Id node) {
  p.nodes[size_t(node)].slot = int32_t(p.index.size());
  p.index.push_back(node);
}

void unindex_file(Project &p, Node_Id node) {
  int32_t slot = p.nodes[size_t(node)].slot;
  ORVEX_ASSERT(slot >= 0 && size_t(slot) < p.index.size() && p.index[size_t(slot)] == node,
               "an indexed file's slot names its place in the index");
  // The last entry fills the gap: removing 9 from [4, 9, 6] gives [4, 6], with slot 1 for 6.
  Node_Id last = p.index.back();
  p.index[size_t(slot)] = last;
  p.nodes[size_t(last)].slot = slot;
  p.index.pop_back();
  // Comes last, because a node that was itself the final entry has just been given its slot again.
  p.nodes[size_t(node)].slot = -1;
}

bool in_link(const Project &p, Node_Id node) {
  for (Node_Id at = node; at >= 0 && size_t(at) < p.nodes.size(); at = p.nodes[size_t(at)].parent)
    if (p.nodes[size_t(at)].link)
      return true;
  return false;
}

std::string build_path(const Project &p, Node_Id node, bool absolute) {
  if (!valid(p, node))
    return {};
  // The first walk measures and the second fills from the back, as the climb meets the last name
  // first. For root "/home/u" and src/c the size is 8 + 4 + 1 = 13.
  size_t length = 0, parts = 0;
  for (Node_Id at = node; at != 0; at = p.nodes[size_t(at)].parent) length += p.nodes[size_t(at)].name.size(), parts++;
  // The file-system root already ends in '/': its children are "/a", not "//a".
  bool root_slash = !p.root.empty() && p.root.back() == '/';
  size_t lead = absolute ? p.root.size() + (parts > 0 && !root_slash ? 1 : 0) : 0;
  std::string out(lead + length + (parts > 0 ? parts - 1 : 0), '/');
  if (absolute)
    out.replace(0, p.root.size(), p.root);
  size_t end = out.size();
  for (Node_Id at = node; at != 0; at = p.nodes[size_t(at)].parent) {
    const std::string &name = p.nodes[size_t(at)].name;
    end -= name.size();
    out.replace(end, name.size(), name);
    // After the topmost name of a relative path this wraps around, but end is not read again.
    end--;  // the '/' before it
  }
  return out;
}

Node_Id find(const Project &p, std::string_view path) {
  if (path.empty() || path[0] != '/')
    return find_rel(p, path);
  if (path == p.root)
    return 0;
  std::string_view root = p.root;
  if (!root.empty() && root.back() == '/')
    root.remove_suffix(1);  // the file-system root: every absolute path is under it
  // The byte after the root must be a slash: with root "/src", "/srcs/a" is outside.
  if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0 || path[root.size()] != '/')
    return -1;
  return find_rel(p, path.substr(root.size() + 1));
}

Node_Id find_rel(const Project &p, std::string_view rel) {
  while (!rel.empty() && rel.back() == '/') rel.remove_suffix(1);
  Node_Id at = 0;
  if (p.nodes.empty())
    return -1;
  while (!rel.empty()) {
    std::string_view part = base::take_element(rel);
    if (part.empty() || part == ".")
      continue;
    if (p.nodes[size_t(at)].kind != Node_Kind::Dir)
      return -1;
    at = find_child(p, at, part);
    if (at < 0)
      return -1;
  }
  return at;
}

std::string descriptor_path(int fd, bool *deleted) {
  if (deleted)
    *deleted = false;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char buf[PATH_MAX + 16];
  ssize_t n = readlink(link, buf, sizeof buf);
  if (n <= 0 || size_t(n) >= sizeof buf)  // a path that may have been cut short is no path
    return {};
  std::string path(buf, size_t(n));
  constexpr std::string_view DELETED = " (deleted)";
  if (path.size() > DELETED.size() && path.compare(path.size() - DELETED.size(), DELETED.size(), DELETED) == 0) {
    // A folder named "x (deleted)" is told apart by its link count: a removed folder has none.
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_nlink == 0) {
      path.resize(path.size() - DELETED.size());
      if (deleted)
        *deleted = true;
    }
  }
  return path;
}

Open_Root open_root(std::string_view path) {
  Open_Root r;
  std::string z(path);
  int fd = ::open(z.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    r.error = e == EACCES || e == EPERM ? Open_Error::Permission
              : e == ENOENT             ? Open_Error::Not_Found
              : e == ENOTDIR            ? Open_Error::Not_Dir
                                        : Open_Error::Other;
    return r;
  }
  bool deleted = false;
  // Taken from the descriptor and not from the argument, so path and fd name the same folder even
  // if the argument is relative or a link.
  std::string real = descriptor_path(fd, &deleted);
  if (real.empty() || real[0] != '/' || deleted) {
    ::close(fd);
    r.error = Open_Error::Other;
    return r;
  }
  while (real.size() > 1 && real.back() == '/') real.pop_back();
  r.fd = fd;
  r.path = std::move(real);
  return r;
}

Project *create(Project_Inputs in) {
  auto *p = new Project;
  p->root = std::move(in.opened.path);
  p->root_fd = in.opened.fd;
  p->home = std::move(in.home);
  p->xdg_config_home = std::move(in.xdg_config_home);
  p->xdg_data_home = std::move(in.xdg_data_home);
  p->wake = in.wake;
  p->wake_data = in.wake_data;
  Node root;
  root.kind = Node_Kind::Dir;
  root.slot = 0;
  p->nodes.push_back(std::move(root));
  Dir d;
  d.node = 0;
  // The first job goes straight into queue without enqueue_relist, so pending and in_flight are
  // set to 1 by hand.
  d.pending = 1;
  p->dirs.push_back(std::move(d));
  p->in_flight.store(1);
  Job first;
  first.crawl = first.counted = first.load_base = first.watch = true;
  // Queued before a worker exists, so job_lock is not needed here.
  p->queue.push_back(std::move(first));
  for (int i = 0; i < 4; i++) p->workers.emplace_back(worker_main, p);
  return p;
}

void close(Project *p) {
  if (!p)
    return;
  {
    std::lock_guard<std::mutex> hold(p->job_lock);
    // Set under the lock so that a worker about to wait cannot miss both the flag and the wake-up.
    p->stopping = true;
  }
  p->job_cond.notify_all();
  // The workers were given p, so they must have ended before the descriptor is closed and p
  // deleted.
  for (std::thread &t : p->workers) t.join();
  watch_stop(*p);
  if (p->root_fd >= 0)
    ::close(p->root_fd);
  // Jobs, results, changes, nodes and the rule sets are owned by their containers.
  delete p;
}

}
