/*
 * Turns a window into a session value and ties it to a claimed folder. A non-empty
 * w->session.folder marks that the window holds a session: session_switch sets it with the lock
 * and writer, and session_shutdown and session_forget clear it, so that repeating either does
 * nothing. Capturing numbers the documents first, so that tabs in the flattened layout can refer
 * to them by position.
 */
#include "app/app_session.h"

#include "app/window.h"
#include "app/workspace.h"
#include "platform/window.h"
#include "session/store.h"
#include "syntax/languages.h"

#include <GLFW/glfw3.h>

#include <filesystem>
#include <unordered_map>

namespace app {
namespace {

void capture_node(const Split_Node *n, const std::unordered_map<const Document *, int64_t> &index, session::Session &s,
                  const Split_Node *active) {
  // Nodes are stored parent first, so a node's index is the size before it is added. A root whose
  // first child is itself a split of two leaves gets index 0, first = 1 and second = 4.
  size_t at = s.layout.size();
  s.layout.emplace_back();
  if (n == active)
    s.active = int64_t(at);
  if (n->group) {
    session::Layout_Node &leaf = s.layout[at];
    leaf.active_tab = n->group->active_tab;
    for (const Tab *tab : n->group->tabs) {
      session::Tab t;
      auto it = index.find(tab->document);
      // -1 marks a tab whose document is not in the list; such a tab is kept by its path instead.
      t.document = it == index.end() ? -1 : it->second;
      if (t.document < 0)
        t.path = tab_path(tab);
      t.pinned = tab->pinned;
      t.preview = tab->preview;
      for (const editor::Selection &sel : tab->editor.selections) t.selections.push_back({sel.anchor, sel.head});
      t.primary = tab->editor.primary;
      leaf.tabs.push_back(std::move(t));
    }
    return;
  }
  s.layout[at].axis = n->axis == Axis::Rows ? session::Axis::Rows : session::Axis::Columns;
  s.layout[at].ratio = n->ratio;
  // s.layout is indexed anew each time because the recursive calls append to it and may move its
  // elements.
  s.layout[at].first = int64_t(s.layout.size());
  capture_node(n->first, index, s, active);
  s.layout[at].second = int64_t(s.layout.size());
  capture_node(n->second, index, s, active);
}

}  // namespace

bool session_switch(App_Window *w, std::string_view root, std::string_view slot) {
  if (!w->session.folder.empty())
    session_shutdown(w);
  if (shared.session_base.empty())
    return false;
  session::Session_Dir d = session::claim_dir(shared.session_base, root, slot);
  if (d.folder.empty())
    return false;
  w->session.folder = d.folder;
  w->session.lock = d.fd;
  session::writer_init(w->session.writer, d.folder);
  return true;
}

session::Session session_capture(App_Window *w) {
  session::Session s;
  s.project = w->folder;
  if (w->platform && !w->platform->closed) {
    int x = 0, y = 0, width = 0, height = 0;
    glfwGetWindowPos(w->platform->handle, &x, &y);
    glfwGetWindowSize(w->platform->handle, &width, &height);
    s.window = {float(x), float(y), float(width), float(height), false};
  }
  std::unordered_map<const Document *, int64_t> index;
  for (Document *doc : w->workspace.documents) {
    index[doc] = int64_t(s.documents.size());
    session::Document d;
    if (doc->has_path)
      d.path = doc->path;
    if (doc->language)
      d.language = std::string(doc->language->id);
    d.language_chosen = doc->language_chosen;
    d.encoding = doc->encoding;
    d.line_ending = doc->line_ending;
    d.buffer = doc->buffer;
    d.saved_root = doc->saved_root;
    d.stamp = doc->stamp;
    s.documents.push_back(std::move(d));
  }
  if (w->workspace.root)
    capture_node(w->workspace.root, index, s, w->workspace.active);
  return s;
}

bool session_save(App_Window *w) {
  if (w->session.folder.empty())
    return true;
  session::Session s = session_capture(w);
  session::save(w->session.writer, s, false);
  return w->session.writer.last_ok;
}

bool session_shutdown(App_Window *w) {
  if (w->session.folder.empty())
    return true;
  bool ok = session_save(w);
  // The writer ends before the lock goes, so this window is done writing by the time another can
  // claim the folder.
  session::writer_destroy(w->session.writer);
  session::release(w->session.lock);
  w->session.lock = -1;
  w->session.folder.clear();
  return ok;
}

void session_forget(App_Window *w) {
  if (w->session.folder.empty())
    return;
  session::writer_destroy(w->session.writer);
  std::error_code ec;
  // The lock is held until the removal is over, and the error_code overload reports failure
  // without throwing, so the release below is still reached.
  std::filesystem::remove_all(w->session.folder, ec);
  session::release(w->session.lock);
  w->session.lock = -1;
  w->session.folder.clear();
}

}
