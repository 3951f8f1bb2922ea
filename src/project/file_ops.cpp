/*
 * Carries out file operations at two levels: on plain paths, where system errors become Op_Error
 * values through one table, and on tree nodes, where ids are checked, absolute paths built and the
 * path functions called. A failed disk step returns before the tree is changed. After a successful
 * one the children lists are edited and touched stamps the folders concerned. Paths are computed
 * from names and parents in the tree, so relocate must take the old path before it changes either.
 */
#include "project/file_ops.h"

#include "base/paths.h"
#include "project/maintenance.h"
#include "project/scanner.h"
#include "project/watcher.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace project {

namespace {

bool folder_id(const Project &p, Node_Id id) { return valid(p, id) && p.nodes[size_t(id)].kind == Node_Kind::Dir; }

// One directory entry reached under two spellings (a folding file system), not two links to a file.
bool same_entry(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  if (lstat(a.c_str(), &sa) != 0 || lstat(b.c_str(), &sb) != 0)
    return false;
  // Device and inode alone cannot tell one entry from two hard links, so a file must also have a
  // link count of 1. Folders skip that test, as their count often includes their subfolders.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && (S_ISDIR(sa.st_mode) || sa.st_nlink == 1);
}

std::string child_path(const Project &p, Node_Id folder, std::string_view name) {
  std::string path = build_path(p, folder, true);
  if (path.empty() || path.back() != '/')
    path += '/';
  path += name;
  return path;
}

}

Op_Error op_error_of(int e) {
  switch (e) {
  case EPERM:
  case EACCES:
  case EROFS: return Op_Error::Permission;
  case ENOENT: return Op_Error::Not_Found;
  case EEXIST:
  case ENOTEMPTY: return Op_Error::Exists;
  case ENOTDIR:
  case EISDIR:
  case EINVAL: return Op_Error::Bad_Target;
  case ENAMETOOLONG: return Op_Error::Bad_Name;
  default: return Op_Error::Other;
  }
}

Op_Error create_path(const std::string &path, bool is_folder) {
  if (is_folder)
    return mkdir(path.c_str(), 0755) == 0 ? Op_Error::None : op_error_of(errno);
  // O_EXCL makes the check and the creation one step, and it also refuses a name held by a
  // dangling link.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0)
    return op_error_of(errno);
  ::close(fd);
  return Op_Error::None;
}

Op_Error rename_path(const std::string &from, const std::string &to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return Op_Error::None;
  // Saved at once, because the lstat calls in same_entry may overwrite errno.
  int e = errno;
  // Where the system refuses the flag its error stands: a replacing rename could delete an item.
  if (e != EEXIST || base::parent_folder(from) != base::parent_folder(to) || !same_entry(from, to))
    return op_error_of(e);
  return rename(from.c_str(), to.c_str()) == 0 ? Op_Error::None : op_error_of(errno);
}

bool valid_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

void touched(Project &p, Node_Id folder) {
  // With seq at 7 the stamp becomes 8 and so does seq, above any number drawn from it earlier.
  dir_of(p, folder).stamp = p.seq.fetch_add(1) + 1;
  p.index_gen++;
}

Created create(Project &p, Node_Id folder, std::string_view name, bool is_folder) {
  if (!folder_id(p, folder))
    return {-1, Op_Error::Bad_Target};
  if (!valid_name(name))
    return {-1, Op_Error::Bad_Name};
  if (Op_Error e = create_path(child_path(p, folder, name), is_folder); e != Op_Error::None)
    return {-1, e};
  if (!p.nodes[size_t(folder)].listed)
    return {-1, Op_Error::None};
  bool ignored = p.nodes[size_t(folder)].ignored ||
                 main_ignored(p.rules, p.main_chain, build_path(p, folder, false), name, is_folder);
  Entry e{std::string(name), is_folder ? Node_Kind::Dir : Node_Kind::File, false, ignored};
  // crawl is false because no listing is on its way for a new folder, so its pending count must
  // start at 0.
  Node_Id id = create_node(p, folder, e, false);
  if (is_folder)
    p.nodes[size_t(id)].listed = true;
  link_child(p, folder, id);
  touched(p, folder);
  return {id, Op_Error::None};
}

Op_Error move(Project &p, Node_Id node, Node_Id new_folder) {
  if (!valid(p, node) || node == 0 || !folder_id(p, new_folder))
    return Op_Error::Bad_Target;
  if (p.nodes[size_t(node)].parent == new_folder)
    return Op_Error::None;
  // Climbs from the target to the root, whose negative parent ends the loop; meeting the node
  // means that /a would go into /a/b.
  for (Node_Id at = new_folder; at >= 0; at = p.nodes[size_t(at)].parent)
    if (at == node)
      return Op_Error::Bad_Target;
  // relocate takes only a view of the name, and the node that owns the text is changed or freed
  // there, so a copy is passed.
  return relocate(p, node, new_folder, std::string(p.nodes[size_t(node)].name));
}

Op_Error relocate(Project &p, Node_Id node, Node_Id new_folder, std::string_view new_name) {
  if (!valid(p, node) || node == 0 || !folder_id(p, new_folder))
    return Op_Error::Bad_Target;
  if (!valid_name(new_name))
    return Op_Error::Bad_Name;
  for (Node_Id at = new_folder; at >= 0; at = p.nodes[size_t(at)].parent)
    if (at == node)
      return Op_Error::Bad_Target;
  Node_Id old_parent = p.nodes[size_t(node)].parent;
  std::string from = build_path(p, node, true);
  std::string to = child_path(p, new_folder, new_name);
  if (Op_Error e = rename_path(from, to); e != Op_Error::None)
    return e;
  std::string old_rel = p.nodes[size_t(node)].kind == Node_Kind::Dir ? build_path(p, node, false) : std::string();
  unlink_child(p, old_parent, node);
  touched(p, old_parent);
  if (!p.nodes[size_t(new_folder)].listed) {
    remove_subtree(p, node);
    p.index_gen++;
    return Op_Error::None;
  }
  // The new name has to be in place before link_child, which picks the sorted position by it.
  Node &n = p.nodes[size_t(node)];
  if (n.name != new_name)
    n.name = new_name;
  link_child(p, new_folder, node);
  touched(p, new_folder);
  if (!old_rel.empty())
    watch_renamed(p, old_rel, build_path(p, node, false));
  bool is_folder = n.kind == Node_Kind::Dir && !n.link;
  bool ignored = p.nodes[size_t(new_folder)].ignored ||
                 main_ignored(p.rules, p.main_chain, build_path(p, new_folder, false), new_name, is_folder);
  set_ignored(p, node, ignored, false);
  // Anchored rules can judge the contents differently at the new path, so a listed folder is
  // listed again. This is tested after set_ignored, which unloads a folder that has become
  // ignored.
  const Node &moved = p.nodes[size_t(node)];
  if (moved.kind == Node_Kind::Dir && moved.listed && !moved.ignored)
    request_relist(p, node, Relist_Mode::Crawl);
  submit_jobs(p);
  return Op_Error::None;
}

Op_Error delete_path(std::string_view path) {
  struct stat st;
  // remove_all reports no error when nothing is there, so lstat supplies Not_Found; unlike stat it
  // also finds a dangling link.
  if (lstat(std::string(path).c_str(), &st) != 0)
    return op_error_of(errno);
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(path), ec);
  return ec ? op_error_of(ec.value()) : Op_Error::None;
}

}
