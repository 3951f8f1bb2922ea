/*
 * Decides which paths a search skips, and finds the files that the project marks as ignored.
 * Fields and settings become compiled globs in a Search_Filter, which is then asked about one path
 * at a time. For ignored content, ignored_roots lists the topmost ignored entries and a walk on
 * its own thread gathers the files below them. That thread fills the walk's lists and then sets
 * done, so the lists may be read once done is seen with acquire order, or after a join.
 */
#include "app/search/search_filter.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "json5/json5.h"
#include "platform/window.h"
#include "project/project.h"
#include "project/scanner.h"

namespace app {

namespace {

// Keys of a settings object whose value is the boolean true, each expanded from its braces.
void true_keys(std::string_view object_text, std::vector<std::string> &out) {
  if (object_text.empty())
    return;
  json5::Json5_Document doc = json5::parse(object_text);
  // Only a literal true counts; false and object values add nothing. A key such as "*.{o,a}"
  // yields two patterns, "*.o" and "*.a".
  for (const json5::Json5_Member &m : doc.root.members())
    if (m.value.kind == json5::Json5_Kind::Bool && m.value.boolean())
      search::glob_expand_braces(m.key, &out);
}

// Whether some glob matches the path or one of its folder prefixes.
bool any_matches(const std::vector<search::Glob> &globs, std::string_view path) {
  for (const search::Glob &g : globs) {
    if (search::glob_matches(g, path))
      return true;
    // Testing the folder prefixes lets a glob that matches a folder cover all below it: for
    // "build/obj/a.o" the prefixes "build" and "build/obj" are tried too.
    for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
      if (search::glob_matches(g, path.substr(0, slash)))
        return true;
  }
  return false;
}

void walk_dir(Ignored_Walk &walk, const std::string &dir) {
  // The stop flag is looked at once per folder, so a folder already being read is finished first.
  if (walk.stop.load(std::memory_order_relaxed))
    return;
  DIR *d = opendir(dir.c_str());
  if (!d) {
    // Only a refusal of access is recorded; a folder that has vanished in the meantime is passed
    // over silently.
    if (errno == EACCES || errno == EPERM)
      walk.unreadable.push_back(dir);
    return;
  }
  std::vector<std::string> folders;
  while (dirent *e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == ".." || project::is_hidden(name))
      continue;
    std::string path = dir + "/" + std::string(name);
    unsigned char type = e->d_type;
    // Some file systems do not report the type in the entry. lstat is used so that a link is still
    // seen as a link and not as its target.
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (lstat(path.c_str(), &st) != 0)
        continue;
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    if (type == DT_REG) {
      walk.files.push_back(std::move(path));
    } else if (type == DT_LNK) {
      // A link to a file is searched; a link to a folder is not followed.
      struct stat st;
      if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        walk.files.push_back(std::move(path));
    } else if (type == DT_DIR) {
      folders.push_back(std::move(path));
    }
  }
  closedir(d);
  // Subfolders are walked after closedir, so only one directory is open at a time however deep the
  // tree goes.
  for (const std::string &f : folders) walk_dir(walk, f);
}

void visit(const project::Project &p, project::Node_Id folder, std::vector<std::string> &out) {
  const project::Node &node = p.nodes[folder];
  if (node.slot < 0 || size_t(node.slot) >= p.dirs.size())
    return;
  for (project::Node_Id child : p.dirs[size_t(node.slot)].children) {
    const project::Node &c = p.nodes[child];
    // An ignored entry is listed whole and not entered, so no result lies below another.
    if (c.ignored) {
      out.push_back(project::build_path(p, child, true));
      continue;
    }
    if (c.kind == project::Node_Kind::Dir && !c.link)
      visit(p, child, out);
  }
}

}

void search_filter_build(Search_Filter &filter, const Search_Filter_Inputs &in) {
  search_filter_clear(filter);
  filter.root = std::string(in.root);
  search::glob_field_patterns(in.include_text, filter.include);
  search::glob_field_patterns(in.exclude_text, filter.exclude);
  // The switch covers the settings' patterns only; those typed in the exclude field apply
  // regardless.
  if (in.use_exclude) {
    true_keys(in.files_exclude, filter.exclude);
    true_keys(in.search_exclude, filter.exclude);
  }
  for (const std::string &g : filter.include) filter.include_globs.push_back(search::glob_compile(g));
  for (const std::string &g : filter.exclude) filter.exclude_globs.push_back(search::glob_compile(g));
}

namespace {

// The path the globs are tested on: relative to the root when it lies inside it, else whole.
std::string_view filter_tested_path(std::string_view path, const Search_Filter &filter) {
  const std::string &root = filter.root;
  // With root "/w/app", "/w/app/src/a.c" is tested as "src/a.c", while "/w/app2/a.c" only shares
  // the letters and is tested whole.
  if (!root.empty() && path.size() > root.size() && path.starts_with(root)) {
    // The file-system root already ends in its "/".
    if (root.back() == '/')
      return path.substr(root.size());
    if (path[root.size()] == '/')
      return path.substr(root.size() + 1);
  }
  return path;
}

}  // namespace

bool search_filter_skips(std::string_view path, const Search_Filter &filter) {
  std::string_view tested = filter_tested_path(path, filter);
  // Without include globs every path is let in. The exclude globs are asked afterwards, so they
  // win over an include.
  if (!filter.include_globs.empty() && !any_matches(filter.include_globs, tested))
    return true;
  return any_matches(filter.exclude_globs, tested);
}

int64_t skipped_folders(const std::vector<std::string> &folders, const Search_Filter &filter) {
  int64_t n = 0;
  // Counts the folders that no exclude glob covers; the include globs play no part.
  for (const std::string &f : folders) n += any_matches(filter.exclude_globs, filter_tested_path(f, filter)) ? 0 : 1;
  return n;
}

bool search_filter_skip_procedure(std::string_view path, void *filter) {
  // The untyped pointer must be a Search_Filter that lives as long as the callback is in use.
  return search_filter_skips(path, *static_cast<const Search_Filter *>(filter));
}

void search_filter_clear(Search_Filter &filter) { filter = Search_Filter{}; }

std::vector<std::string> ignored_roots(const project::Project &project) {
  std::vector<std::string> out;
  if (project.nodes.size() > 0)
    visit(project, 0, out);
  return out;
}

std::vector<std::string> unreadable_folders(const project::Project &project) {
  std::vector<std::string> out;
  for (const project::Dir &d : project.dirs) {
    const project::Node &n = project.nodes[size_t(d.node)];
    // Ignored folders are left out here; a walk keeps its own list of those it could not read.
    if (n.unreadable && !n.ignored && !project::in_link(project, d.node))
      out.push_back(project::build_path(project, d.node, true));
  }
  return out;
}

void ignored_walk_run(Ignored_Walk &walk) {
  for (const std::string &root : walk.roots) {
    if (walk.stop.load(std::memory_order_relaxed))
      break;
    struct stat st;
    // stat follows links, so a root that links to a folder is walked, though links to folders met
    // further down are not. Roots that no longer exist are skipped.
    if (stat(root.c_str(), &st) != 0)
      continue;
    if (S_ISDIR(st.st_mode))
      walk_dir(walk, root);
    else
      walk.files.push_back(root);
  }
}

Ignored_Walk *ignored_walk_start(const project::Project *project, std::vector<std::string> roots,
                                 platform::Platform_Window *window) {
  auto *walk = new Ignored_Walk;
  walk->project = project;
  walk->roots = std::move(roots);
  walk->window = window;
  try {
    // The thread works on the heap object through its pointer, so the walk must stay allocated
    // until the thread is joined.
    walk->thread = std::thread([walk] {
      ignored_walk_run(*walk);
      // Stored after the results and before the wake, so a window woken by it can already see that
      // the walk is done.
      walk->done.store(true, std::memory_order_release);
      if (walk->window)
        platform::wake(walk->window);
    });
  } catch (const std::system_error &) {
    delete walk;
    return nullptr;
  }
  return walk;
}

void ignored_walk_destroy(Ignored_Walk *walk) {
  if (!walk)
    return;
  // Stop, join, delete, in that order: the thread uses the walk up to its last step, and after the
  // join it can no longer wake the window either.
  walk->stop.store(true, std::memory_order_relaxed);
  if (walk->thread.joinable())
    walk->thread.join();
  delete walk;
}

}
