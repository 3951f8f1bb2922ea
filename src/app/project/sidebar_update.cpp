#include "app/project/sidebar_update.h"

#include <sys/stat.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "app/documents/open.h"
#include "app/project/explorer_tree.h"
#include "app/settings/config_files.h"
#include "app/shell/input.h"
#include "app/workspace/workspace.h"
#include "base/paths.h"
#include "project/apply.h"
#include "project/events.h"
#include "project/scanner.h"
#include "project/watcher.h"
#include "text/buffer.h"
#include "text/file_read.h"
#include "text/piece_tree.h"

namespace app {

void (*upkeep_trace)(App_Window *window, int step) = nullptr;

namespace {

void step(App_Window *w, int n) {
  if (upkeep_trace)
    upkeep_trace(w, n);
}

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Every tab of the window, in every group.
template <typename F> void each_tab(App_Window *w, F &&f) {
  for (Split_Node *leaf : leaves(w->workspace))
    for (Tab *t : leaf->group->tabs) f(t);
}

void follow_active(App_Window *w) {
  Sidebar &s = w->sidebar;
  Tab *tab = active_tab(w);
  Document *doc = tab ? tab->document : nullptr;
  if (!doc || doc == s.revealed_document || !doc->has_path)
    return;
  if (doc->path == s.reveal_retry_path && s.project->index_gen == s.reveal_retry_gen)
    return;
  if (reveal_path(s, doc->path)) {
    s.revealed_document = doc;
  } else {
    s.reveal_retry_path = doc->path;
    s.reveal_retry_gen = s.project->index_gen;
  }
}

// An open document in a folder the tree does not list (an ignored one, say) gets its folder
// watched, so that its changes are reported like the others'.
void watch_document_folders(App_Window *w) {
  Sidebar &s = w->sidebar;
  project::Project &p = *s.project;
  for (const Document *doc : w->workspace.documents) {
    if (!doc->has_path || !path_under(doc->path, p.root) || doc->path == p.root)
      continue;
    std::string_view folder = std::string_view(doc->path).substr(0, doc->path.rfind('/'));
    if (folder.size() <= p.root.size())
      continue;  // the root is always watched
    project::Node_Id id = project::find(p, folder);
    if (id >= 0 && p.nodes[size_t(id)].listed)
      continue;
    std::string key(folder);
    if (s.unlisted_watched.count(key))
      continue;
    // The watcher comes with the first listing: until then this is tried again.
    if (project::watch_unlisted(p, key))
      s.unlisted_watched.insert(std::move(key));
  }
}

}  // namespace

void changed_on_disk(App_Window *w, std::string_view path, Document *doc) {
  std::string p(path);
  if (doc) {
    if (doc->missing && exists(p))
      doc->missing = false;
    if (doc->save_job)
      doc->changed_while_saving = true;
    else if (!document_modified(doc))
      reload_start(doc);
    else
      // The user's edits stay; the next save asks before it overwrites the other program's change.
      doc->changed_on_disk = true;
  } else {
    std::string cleaned;
    each_tab(w, [&](Tab *t) {
      if (!t->loading || t->loading->session_document >= 0)
        return;
      if (t->loading->path == path) {
        t->loading->stale = true;
        return;
      }
      if (cleaned.empty())
        cleaned = clean_path(path);
      if (clean_path(t->loading->path) == cleaned)
        t->loading->stale = true;
    });
  }
  // The viewers (hex, certificate, archive, image, video) reload here once they are in the program.
  viewers_reload(w->workspace, path);
}

text::File_Error reload_document(Document *doc) {
  text::Opened opened = text::open_file(doc->path, text::DEFAULT_OPEN_OPTIONS);
  if (opened.error != text::File_Error::None)
    return opened.error;
  text::Buffer *b = doc->buffer;
  std::string fresh = text::to_string(opened.buffer->root);
  if (fresh != text::to_string(b->root))
    text::replace(b, 0, text::length(b), fresh);
  text::retain(b->root);
  text::release(doc->saved_root);
  doc->saved_root = b->root;
  doc->path = opened.info.path;
  doc->encoding = opened.info.encoding;
  doc->line_ending = opened.info.line_ending;
  doc->stamp = opened.info.stamp;
  doc->missing = false;
  doc->changed_on_disk = false;
  text::buffer_destroy(opened.buffer);
  return text::File_Error::None;
}

void sidebar_update(App_Window *w) {
  Sidebar &s = w->sidebar;
  if (!s.project)
    return;
  project::Project &p = *s.project;
  // The tree's name field says again whether it has the keyboard when it is drawn in this frame.
  hold_keyboard(w, Keyboard_Field::Item_Name, false);
  step(w, 1);
  const int64_t start = project::upkeep_clock_ns();
  const int64_t gen_before = p.index_gen;
  const size_t emitted_before = p.emitted.size();
  step(w, 2);
  bool out_of_budget = project::drain_changes(p, start);
  step(w, 3);
  size_t applied = project::apply_results(p, start);
  step(w, 4);
  if (applied > 0 || out_of_budget || p.result_next < p.result_backlog.size())
    project::retry_deferred(p);
  step(w, 5);
  project::submit_jobs(p);
  step(w, 6);
  if (p.index_gen != gen_before || p.emitted.size() > emitted_before || s.rows_gen != p.index_gen)
    s.rows_dirty = true;

  step(w, 7);
  p.drained.clear();
  std::swap(p.drained, p.emitted);
  std::vector<const std::string *> changed, removed;
  for (const project::Change &c : p.drained) {
    if (config_file_of(w, c.path) == Config_File::Project_Settings)
      config_reload(w, config_bit(Config_File::Project_Settings));
    if (project::Change_Kind(c.flags) == project::Change_Kind::Removed)
      removed.push_back(&c.path);
    else
      changed.push_back(&c.path);
  }

  step(w, 8);
  if (!changed.empty()) {
    std::unordered_map<std::string, Document *> by_path;
    for (Document *doc : w->workspace.documents)
      if (doc->has_path)
        by_path.emplace(clean_path(doc->path), doc);
    for (const std::string *path : changed) {
      auto it = by_path.find(clean_path(*path));
      changed_on_disk(w, *path, it == by_path.end() ? nullptr : it->second);
    }
  }

  step(w, 9);
  if (!removed.empty()) {
    // One clean per distinct folder: deleting a folder of thousands of files stays cheap.
    std::unordered_map<std::string, std::string> folders;
    std::vector<std::string> cleaned;
    cleaned.reserve(removed.size());
    for (const std::string *path : removed) {
      size_t slash = path->rfind('/');
      std::string parent = slash == std::string::npos ? std::string() : path->substr(0, slash);
      auto [it, fresh] = folders.try_emplace(parent);
      if (fresh)
        it->second = clean_path(parent.empty() ? "/" : parent);
      cleaned.push_back(base::path_in(it->second, std::string_view(*path).substr(slash + 1)));
    }
    for (Document *doc : std::vector<Document *>(w->workspace.documents)) {
      if (!doc->has_path || doc->missing)
        continue;
      std::string mine = clean_path(doc->path);
      for (const std::string &gone : cleaned) {
        if (!path_under(mine, gone))
          continue;
        if (exists(doc->path))
          changed_on_disk(w, doc->path, find_document(w->workspace, doc->path));
        else
          doc->missing = true;
        break;
      }
    }
  }

  step(w, 10);
  follow_active(w);
  if (!s.select_when_listed.empty()) {
    // A node made in a folder that was not listed yet: selected once its listing brings it.
    if (project::find(p, s.select_when_listed) >= 0) {
      reveal_path(s, s.select_when_listed);
      s.select_when_listed.clear();
    } else if (!path_under(s.select_when_listed, p.root)) {
      s.select_when_listed.clear();
    }
  }
  watch_document_folders(w);
}

}
