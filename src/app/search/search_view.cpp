#include "app/search/search_view.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "app/documents/open.h"
#include "app/project/project_paths.h"
#include "app/search/replace_files.h"
#include "app/settings/apply_settings.h"
#include "app/shell/window.h"
#include "base/ascii.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/window.h"
#include "project/project.h"
#include "search/search_pool.h"
#include "text/buffer.h"

namespace app {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The workers' wake: the window's flag and the loop, and a test's hook.
void wake_host(void *data) {
  const Search_Host &host = *static_cast<const Search_Host *>(data);
  if (host.window)
    platform::wake(host.window);
  if (host.wake)
    host.wake(host.wake_data);
}

std::string display_path_of(std::string_view path, std::string_view root) {
  if (!root.empty() && path.size() > root.size() && path.starts_with(root)) {
    if (root.back() == '/')
      return std::string(path.substr(root.size()));
    if (path[root.size()] == '/')
      return std::string(path.substr(root.size() + 1));
  }
  return std::string(path);
}

Search_File adopt(const search::File_Result &r, std::string_view root) {
  Search_File f;
  f.path = std::string(r.path);
  f.display_path = display_path_of(f.path, root);
  f.open = r.open;
  f.hits.reserve(r.matches.size());
  for (const search::Match &m : r.matches) {
    Search_Hit h;
    h.start = m.start;
    h.end = m.end;
    h.line = m.line;
    h.line_start = m.line_start;
    int64_t blank = 0;
    while (blank < int64_t(m.preview.size()) && is_blank(m.preview[size_t(blank)])) blank++;
    const int64_t cut = std::min(blank, m.highlight_start);
    h.text = std::string(m.preview.substr(size_t(cut)));
    h.highlight_start = m.highlight_start - cut;
    h.highlight_end = m.highlight_end - cut;
    h.matched_whole = m.highlight_end - m.highlight_start == m.end - m.start;
    f.hits.push_back(std::move(h));
  }
  return f;
}

// The real path of a folder of the results, kept for the files and folders below it. Below the
// root a folder that is no link lies where its parent does, under its own name: only links are
// resolved, one lstat a new folder rather than the resolution of each of its components.
const std::string &folder_real_path(Search_View &view, const std::string &folder) {
  if (auto it = view.folder_real.find(folder); it != view.folder_real.end())
    return it->second;
  std::string_view root = view.host.root;
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  const size_t slash = folder.rfind('/');
  std::string real;
  struct stat st;
  if (folder == root) {
    real = view.real_root;
  } else if (slash != std::string::npos && slash > 0 && path_under(folder, root) && lstat(folder.c_str(), &st) == 0 &&
             !S_ISLNK(st.st_mode)) {
    real = folder_real_path(view, folder.substr(0, slash));
    if (real != "/")
      real += '/';
    real += std::string_view(folder).substr(slash + 1);
  } else {
    real = real_path(folder);
  }
  return view.folder_real.emplace(folder, std::move(real)).first->second;
}

// Whether the file's real path lies outside the view's real root: a file that is no link itself
// lies where its folder does. `link` says whether the path is a link when the search knows it,
// else it is asked.
bool lies_outside(Search_View &view, const std::string &path, std::optional<bool> link) {
  if (view.real_root.empty())
    return false;
  if (!link) {
    struct stat st;
    link = lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }
  if (*link)
    return !path_under(real_path(path), view.real_root);
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
  return !path_under(folder_real_path(view, folder), view.real_root);
}

// Whether the path is a link to a file of the folder: that file is searched by its own path, so
// that it is counted and replaced in once, as rg counts it. `link` says whether the path is a
// link when the caller knows it (the project's index), else it is asked.
bool links_into_folder(const Search_View &view, std::string_view path, std::optional<bool> link) {
  if (view.real_root.empty())
    return false;
  if (!link) {
    struct stat st;
    link = lstat(std::string(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }
  if (!*link)
    return false;
  const std::string real = real_path(path);
  return !real.empty() && real != path && path_under(real, view.real_root);
}

// Whether the "files to include" field names the path whole, as one of its entries.
bool named_whole(std::string_view include, std::string_view path) {
  for (size_t start = 0; start <= include.size();) {
    size_t comma = include.find(',', start);
    if (comma == std::string_view::npos)
      comma = include.size();
    if (base::trim_ascii_space(include.substr(start, comma - start)) == path)
      return true;
    start = comma + 1;
  }
  return false;
}

// Whether an open document belongs to the search: a file of the folder (by its path or its real
// path), or one outside it that the user names whole in the include field.
bool document_searched(const Search_View &view, const std::string &path) {
  if (path_under(path, view.host.root) || (!view.real_root.empty() && path_under(real_path(path), view.real_root)))
    return true;
  return named_whole(view.inputs.include, path);
}

bool file_before(const Search_File &a, const Search_File &b) {
  return path_order(a.display_path, b.display_path, true) < 0;
}

}

int path_order(std::string_view a, std::string_view b, bool folders_first) {
  for (;;) {
    const size_t sa = a.find('/'), sb = b.find('/');
    const bool a_file = sa == std::string_view::npos, b_file = sb == std::string_view::npos;
    if (a_file != b_file) {
      if (a_file)
        return folders_first ? 1 : -1;
      return folders_first ? -1 : 1;
    }
    if (a_file) {
      const int c = a.compare(b);
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    const int c = a.substr(0, sa).compare(b.substr(0, sb));
    if (c != 0)
      return c < 0 ? -1 : 1;
    a.remove_prefix(sa + 1);
    b.remove_prefix(sb + 1);
  }
}

// Inserting each file into place would move half the list per file, a quarter of n² moves for n
// files; one merge per frame moves the list once.
void merge_files(std::vector<Search_File> &files, std::vector<Search_File> batch) {
  if (batch.empty())
    return;
  std::stable_sort(batch.begin(), batch.end(), file_before);
  const size_t before = files.size();
  files.insert(files.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
  std::inplace_merge(files.begin(), files.begin() + int64_t(before), files.end(), file_before);
}

void stop_search(Search_View &view) {
  if (view.search) {
    search::project_search_stop(view.search);
    view.search = nullptr;
  }
  std::vector<std::string>().swap(view.paths);
  search_filter_clear(view.filter);
}

void clear_results(Search_View &view) {
  // The results' memory goes back to the system, not only to the allocator: a search of many
  // results would otherwise leave the process that much larger for the rest of its life.
  const bool held = !view.files.empty();
  std::vector<Search_File>().swap(view.files);
  std::unordered_map<std::string, bool>().swap(view.folded);
  view.hit_count = 0;
  view.limit_reached = false;
  view.total_found = view.total_files = 0;
  view.unreadable = 0;
  view.skipped_folders = 0;
  view.scroll = 0;
  view.selected_file = view.selected_hit = -1;
  if (held)
    platform::give_back_free_memory();
}

void start_search(const Search_Host &host, Search_View &view) {
  stop_search(view);
  clear_results(view);
  view.error.clear();
  view.query.reset();
  view.done = true;
  view.waiting_for_walk = false;
  view.host = host;
  view.real_root = host.root.empty() ? std::string() : real_path(host.root);
  view.folder_real.clear();

  const ui::Search_Inputs &in = view.inputs;
  if (in.query[0] == '\0' || host.root.empty())
    return;
  const search::Search_Options options{in.regex, in.case_sensitive, in.whole_word};
  search::Compiled first = search::compile(in.query, options);
  if (!first.query) {
    view.error = first.error.message;
    return;
  }
  view.query = search::compile(in.query, options).query;
  view.done = false;

  const bool ignored_too = !in.open_editors_only && !in.use_exclude;
  if (ignored_too) {
    std::vector<std::string> roots;
    if (host.project)
      roots = ignored_roots(*host.project);
    Ignored_Walk *&walk = view.ignored_walk;
    if (walk && (walk->project != host.project || walk->roots != roots)) {
      ignored_walk_destroy(walk);
      walk = nullptr;
    }
    if (!walk)
      walk = ignored_walk_start(host.project, std::move(roots), host.window);
    if (walk && !walk->done.load(std::memory_order_acquire)) {
      view.waiting_for_walk = true;
      return;
    }
  }

  if (!view.pool)
    view.pool = search::pool_create();

  if (!in.open_editors_only) {
    if (host.paths) {
      const Project_Paths &paths = *host.paths;
      // The index's own marks while the snapshot is of its current state, else the file system.
      const bool marks = host.project && paths.project == host.project && paths.index_gen == host.project->index_gen &&
                         paths.ids.size() == paths.absolute.size();
      view.paths.reserve(paths.absolute.size());
      for (size_t i = 0; i < paths.absolute.size(); i++) {
        const std::string_view path = paths.absolute[i];
        const std::optional<bool> link =
            marks ? std::optional<bool>(host.project->nodes[size_t(paths.ids[i])].link) : std::nullopt;
        if (!links_into_folder(view, path, link))
          view.paths.emplace_back(path);
      }
    }
    if (ignored_too && view.ignored_walk)
      view.paths.insert(view.paths.end(), view.ignored_walk->files.begin(), view.ignored_walk->files.end());
  }

  std::pmr::monotonic_buffer_resource mem;
  Search_Filter_Inputs fi;
  fi.root = host.root;
  fi.include_text = in.include;
  fi.exclude_text = in.exclude;
  fi.use_exclude = in.use_exclude;
  config::Settings settings{};
  if (host.workspace && in.use_exclude) {
    settings = workspace_settings(*host.workspace, mem);
    fi.files_exclude = settings.files_exclude;
    fi.search_exclude = settings.search_exclude;
  }
  search_filter_build(view.filter, fi);
  if (!in.open_editors_only) {
    std::vector<std::string> unreadable;
    if (host.project)
      unreadable = unreadable_folders(*host.project);
    if (ignored_too && view.ignored_walk)
      unreadable.insert(unreadable.end(), view.ignored_walk->unreadable.begin(), view.ignored_walk->unreadable.end());
    view.skipped_folders = skipped_folders(unreadable, view.filter);
  }

  // Open documents of the folder are searched from their text, modified or not, ignored or not;
  // one outside the folder only when the user names it (and then the filter's globs, written for
  // the folder's paths, do not apply to it).
  std::vector<search::Document_Snapshot> documents;
  if (host.workspace)
    for (Document *doc : host.workspace->documents) {
      if (!doc->has_path || !doc->buffer || !document_searched(view, doc->path))
        continue;
      if (!named_whole(in.include, doc->path) && search_filter_skips(doc->path, view.filter))
        continue;
      documents.push_back({doc->path, doc->buffer->root, doc->buffer->storage, text::length(doc->buffer)});
    }

  search::Search_Start start;
  start.query = std::move(first.query);
  start.paths = view.paths;
  start.skip = search_filter_skip_procedure;
  start.skip_data = &view.filter;
  start.documents = documents;
  start.wake = wake_host;
  start.wake_data = &view.host;
  view.search = search::project_search_start(view.pool, std::move(start));
  view.started_at = platform::now_ns();
  view.starts++;
}

bool search_state_update(const Search_Host &host, Search_View &view, int64_t now) {
  ui::Search_Inputs &in = view.inputs;
  bool another = false;
  replace_job_update(view);
  if (in.changed) {
    in.changed = false;
    view.restart_pending = true;
    view.changed_at = now;
  }
  if (in.submitted) {
    in.submitted = false;
    view.restart_pending = false;
    start_search(host, view);
  } else if (view.restart_pending) {
    if (now - view.changed_at >= SEARCH_RESTART_DELAY_NS) {
      view.restart_pending = false;
      start_search(host, view);
    } else {
      // A deadline rather than a frame after frame until the delay is over.
      if (host.window)
        platform::set_deadline(host.window, view.changed_at + SEARCH_RESTART_DELAY_NS);
      another = true;
    }
  }
  if (view.waiting_for_walk && (!view.ignored_walk || view.ignored_walk->done.load(std::memory_order_acquire)))
    start_search(host, view);

  if (view.search) {
    std::vector<search::File_Result> results;
    search::Poll_Result poll = search::project_search_poll(view.search, results);
    view.done = poll.done;
    std::vector<Search_File> batch;
    for (const search::File_Result &r : results) {
      if (r.matches.empty())
        continue;
      view.hit_count += int64_t(r.matches.size());
      batch.push_back(adopt(r, view.host.root));
      // A file the user named is replaced in as asked for.
      batch.back().outside = !named_whole(view.inputs.include, batch.back().path) &&
                             lies_outside(view, batch.back().path, r.open ? std::nullopt : std::optional<bool>(r.link));
    }
    merge_files(view.files, std::move(batch));
    if (poll.done) {
      view.limit_reached = poll.limit_reached;
      view.total_found = poll.found;
      view.total_files = poll.files_found;
      view.unreadable = poll.failed;
      stop_search(view);
    }
  }
  return another;
}

void search_destroy(Search_View &view) {
  replace_job_destroy(view);
  stop_search(view);
  ignored_walk_destroy(view.ignored_walk);
  view.ignored_walk = nullptr;
  view.waiting_for_walk = false;
  clear_results(view);
  view.files.shrink_to_fit();
  view.error.clear();
  view.query.reset();
  if (view.pool) {
    search::pool_destroy(view.pool);
    view.pool = nullptr;
  }
}

Search_Host search_host(App_Window *w) {
  Search_Host host;
  host.root = w->folder;
  host.project = w->sidebar.project;
  if (host.project)
    host.paths = project_paths(w, host.project);
  host.workspace = &w->workspace;
  host.window = w->platform;
  return host;
}

std::string unread_note(const Search_View &view) {
  if (!view.done || (view.unreadable <= 0 && view.skipped_folders <= 0))
    return {};
  std::string s = " - ";
  if (view.unreadable > 0)
    s += fmt::format("{} {} could not be read", view.unreadable, view.unreadable == 1 ? "file" : "files");
  if (view.unreadable > 0 && view.skipped_folders > 0)
    s += ", ";
  if (view.skipped_folders > 0)
    s +=
        fmt::format("{} unreadable {} skipped", view.skipped_folders, view.skipped_folders == 1 ? "folder" : "folders");
  return s;
}

std::string hit_counts(const Search_View &view, std::string_view between) {
  const int64_t files = int64_t(view.files.size());
  const char *results = view.hit_count == 1 ? "result" : "results";
  if (!view.limit_reached || view.total_found <= view.hit_count)
    return fmt::format("{} {}{}{} {}{}", view.hit_count, results, between, files, files == 1 ? "file" : "files",
                       view.limit_reached ? " (limit reached)" : "");
  // Past the limit: how many were kept of how many there are.
  const std::string of_files = view.total_files > files ? fmt::format(" of {}", view.total_files) : std::string();
  return fmt::format("{} of {} results{}{}{} {} (limit reached)", view.hit_count, view.total_found, between, files,
                     of_files, std::max(files, view.total_files) == 1 ? "file" : "files");
}

Search_Status search_status(const Search_View &view, bool has_folder) {
  Search_Status s;
  if (Replace_Progress p = replace_progress(view); p.running) {
    s.text = fmt::format("Replacing... {} of {} files", p.done, p.total);
    return s;
  }
  if (!view.error.empty()) {
    s.text = view.error;
    return s;
  }
  if (!has_folder) {
    s.text = "Open a folder to search its files.";
    return s;
  }
  if (view.inputs.query[0] == '\0' || !view.query)
    return s;
  if (view.hit_count == 0)
    s.text = view.done ? "No results found." : "Searching...";
  else
    s.text = hit_counts(view, " in ");
  s.text += unread_note(view);
  s.link = view.hit_count > 0;
  return s;
}

}
