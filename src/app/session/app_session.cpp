/*
 * Captures a window's documents, split layout, side bar, panel and terminals into a session and
 * writes it to a folder the window holds under a lock. The window's session record (folder, lock,
 * writer, time of the last save) is the shared state, and an empty folder there means the window
 * keeps no session, so saves and autosaves return early. Switching saves and lets go of the old
 * folder, claims the new one, reads it, and then starts a writer on it. While a session is held,
 * frames poll a pending restore and save in the background at intervals; shutdown saves in the
 * foreground, and forgetting deletes the folder instead.
 */
#include "app/session/app_session.h"

#include "app/database/database_tree.h"
#include "app/database/sql_tab.h"

#include "app/git/diff_tab.h"
#include "app/git/graph_view.h"
#include "app/shell/panel.h"
#include "app/shell/status_bar.h"
#include "app/shell/window.h"
#include "app/terminal/terminal.h"
#include "app/workspace/workspace.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "platform/work_area.h"
#include "session/store.h"
#include "syntax/languages.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <unordered_map>

namespace app {
namespace {

// The name a viewer tab is kept under; none for a text editor.
const char *viewer_name(const Tab *tab) {
  // Tested first, so a tab still loading is kept as "Loading" whatever its diff or viewer fields
  // say.
  if (tab->loading)
    return "Loading";
  if (tab->diff)
    return DIFF_KIND_NAMES[size_t(tab->diff->kind)].data();
  switch (tab->viewer) {
  case Viewer::Commit: return "Commit";
  case Viewer::Hex: return "Hex";
  case Viewer::Certificate: return "Certificate";
  case Viewer::Archive: return "Archive";
  case Viewer::Image: return "Image";
  case Viewer::Video: return "Video";
  case Viewer::Search_Results: return "Search_Results";
  default: return nullptr;
  }
}

// Appends the node and everything below it to the session's layout, parents before children, with
// links as indices into that list. A split whose first child is a split of two leaves gives root
// 0, first child 1, its leaves 2 and 3, and the root's second child 4.
void capture_node(const Split_Node *n, const std::unordered_map<const Document *, int64_t> &index, session::Session &s,
                  const Split_Node *active) {
  size_t at = s.layout.size();
  s.layout.emplace_back();
  if (n == active)
    s.active = int64_t(at);
  if (n->group) {
    // This reference holds because a leaf appends nothing more to the layout. The split branch
    // below indexes anew each time, since the recursion grows the vector and may move its
    // elements.
    session::Layout_Node &leaf = s.layout[at];
    leaf.active_tab = n->group->active_tab;
    for (const Tab *tab : n->group->tabs) {
      session::Tab t;
      auto it = index.find(tab->document);
      t.document = it == index.end() ? -1 : it->second;
      // A tab whose document is not in the index is known by its path alone; for a named viewer
      // the path is replaced below.
      if (t.document < 0)
        t.path = tab_path(tab);
      t.pinned = tab->pinned;
      t.preview = tab->preview;
      for (const editor::Selection &sel : tab->editor.selections) t.selections.push_back({sel.anchor, sel.head});
      t.primary = tab->editor.primary;
      t.scroll = tab->view.scroll;
      t.scroll_x = tab->view.scroll_x;
      t.folds = tab->view.folds;
      if (tab->sql)
        t.connection = tab->sql->connection;
      if (const char *name = viewer_name(tab)) {
        t.diff = name;
        t.path = tab->loading ? tab->loading->path : tab->viewer_path;
      }
      leaf.tabs.push_back(std::move(t));
    }
    return;
  }
  s.layout[at].axis = n->axis == Axis::Rows ? session::Axis::Rows : session::Axis::Columns;
  s.layout[at].ratio = n->ratio;
  // The child's index is the list's size just before the child is appended, so the second one is
  // known only after the whole first subtree is in.
  s.layout[at].first = int64_t(s.layout.size());
  capture_node(n->first, index, s, active);
  s.layout[at].second = int64_t(s.layout.size());
  capture_node(n->second, index, s, active);
}

}  // namespace

namespace {

// Every tab closed without questions, and the leaves with them: the text is in the session left.
void close_every_tab(App_Window *w) {
  Workspace &ws = w->workspace;
  for (;;) {
    // Listed anew each round, because removing a leaf changes the tree. The loop ends when the
    // front leaf is empty and has no parent.
    std::vector<Split_Node *> all = leaves(ws);
    Split_Node *leaf = all.front();
    if (leaf->group->tabs.empty()) {
      if (!leaf->parent)
        break;
      remove_leaf(ws, leaf);
      continue;
    }
    close_tab(ws, leaf, 0);
  }
  w->last_tab = nullptr;
}

// A session file that cannot be read (damaged, newer, unreadable, missing beside the payloads it
// named) is moved aside with the payloads, so that the next save (which removes every payload its
// own file does not name) cannot destroy unsaved text they still hold. Each time into a folder of
// its own: an earlier set-aside may hold the only copy of other text. Answers that folder, empty
// when there was nothing to set aside or it could not be made.
std::string set_aside(const std::string &folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Names are gathered before anything moves, as creating and renaming entries during the
  // iteration could change what it visits. A folder that cannot be opened gives an empty list.
  std::vector<fs::path> moving;
  for (const fs::directory_entry &e : fs::directory_iterator(folder, ec)) {
    std::string name = e.path().filename().string();
    if (name == "session.json" || name.ends_with(".doc"))
      moving.push_back(e.path());
  }
  if (moving.empty())
    return {};
  std::time_t now = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
  std::string aside;
  for (int n = 1; n < 1000 && aside.empty(); n++) {
    std::string candidate = folder + "/unreadable-" + stamp + (n > 1 ? "-" + std::to_string(n) : "");
    // An existing folder makes this return false without an error, and the next name is tried: the
    // plain stamp first, then the stamp with -2, -3 and so on up to -999.
    if (fs::create_directory(candidate, ec) && !ec)
      aside = candidate;  // new, never one that already held files
  }
  if (aside.empty()) {
    std::fprintf(stderr, "orvex: the session in %s could not be read, and no folder could be made to keep its files\n",
                 folder.c_str());
    return {};
  }
  for (const fs::path &p : moving) fs::rename(p, aside + "/" + p.filename().string(), ec);
  std::fprintf(stderr, "orvex: the session in %s could not be read; its files were kept in %s\n", folder.c_str(),
               aside.c_str());
  return aside;
}

}  // namespace

// A document with a path and no changes can be read from its file again; one without a path has
// its text only in the payload.
bool has_unsaved(const session::Document &d) { return d.dirty || (d.path.empty() && !d.payload.empty()); }

bool has_unsaved(const session::Session &s) {
  for (const session::Document &d : s.documents)
    if (has_unsaved(d))
      return true;
  return false;
}

// Answers true once the window holds the folder for the root, false when there is no session base
// or the claim fails. With unsaved_only, a stored session without unsaved text gives back just the
// window's frame.
bool session_switch(App_Window *w, std::string_view root, bool unsaved_only, std::string_view slot) {
  if (!w->session.folder.empty()) {
    for (Document *doc : w->workspace.documents) save_wait(doc);
    // The save needs the tabs and the writer still in place, and the lock is released last, after
    // the writer that used the folder is gone.
    session_save(w);
    session::writer_destroy(w->session.writer);
    close_every_tab(w);
    session::release(w->session.lock);
    w->session.lock = -1;
    w->session.folder.clear();
  }
  if (shared.session_base.empty())
    return false;
  session::Session_Dir d = session::claim_dir(shared.session_base, root, slot);
  if (d.folder.empty()) {
    // Another process holds the folder's session (two starts at the same moment): nothing this
    // window holds is kept for it, so it says so before any text can be lost.
    status_message(w,
                   "Another Orvex process keeps this folder's session: text in this window is kept only by "
                   "saving it.");
    std::fprintf(stderr, "orvex: the session of %s is held by another process; this window keeps none\n",
                 root.empty() ? "the window" : std::string(root).c_str());
    return false;
  }
  w->session.folder = d.folder;
  w->session.lock = d.fd;
  if (std::optional<session::Session> s = session::read(d.folder)) {
    if (unsaved_only && !has_unsaved(*s)) {
      session_restore_frame(w, s->window);
    } else {
      session_restore(w, std::move(*s));
    }
  } else if (std::string aside = set_aside(d.folder); !aside.empty()) {
    status_message(w, "The last session could not be read: its files were kept in " + aside);
  }
  // Started after the read and any set-aside, so that no save can replace the files before they
  // are restored or moved.
  session::writer_init(w->session.writer, d.folder);
  // Counts the interval from here, so the first autosave does not come on the very next frame.
  w->session.last_save = platform::now_ns();
  return true;
}

session::Session session_capture(App_Window *w) {
  session::Session s;
  s.project = w->folder;
  if (w->platform && !w->platform->closed) {
    platform::Window_Frame f = platform::window_frame(w->platform);
    s.window = {float(f.x), float(f.y), float(f.w), float(f.h), false};
  }
  // Indexed by the side bar view's enum value, so the order here must follow that enum.
  static constexpr const char *views[] = {"Explorer", "Search", "Source_Control", "Database"};
  s.sidebar.visible = w->sidebar_visible;
  s.sidebar.width = w->sidebar_width;
  s.sidebar.view = views[int(w->sidebar_view)];
  s.sidebar.graph_height = w->graph ? w->graph->height : 0;
  s.sidebar.queries_height = w->db_tree ? w->db_tree->heights[int(Db_Pane::Queries)] : 0;
  s.sidebar.summary_height = w->db_tree ? w->db_tree->heights[int(Db_Pane::Summary)] : 0;
  s.panel.visible = w->panel.visible;
  s.panel.height = w->panel.height;
  s.panel.tab = std::string(panel_tab_name(w->panel.tab));
  // Maps each document to its place in the session's list; it must be filled before the layout is
  // captured, where tabs refer to documents by that number.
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
  // A terminal with no known directory is stored with the window's folder.
  for (const Terminal *term : w->terminals)
    s.terminals.push_back({term->cwd.empty() ? w->folder : term->cwd, term->title});
  s.active_terminal = w->active_terminal;
  return s;
}

// True without a session folder, as there is nothing to save. A foreground save answers with the
// writer's last result.
bool session_save(App_Window *w, bool background) {
  if (w->session.folder.empty())
    return true;
  // A background save gives way rather than wait. Capturing during a restore could record a window
  // that is only partly filled and write that over the full session.
  if (background && (w->session.restore || session::busy(w->session.writer)))
    return false;
  session_restore_wait(w);
  session::Session s = session_capture(w);
  if (background)
    return session::save(w->session.writer, s, true);
  session::save(w->session.writer, s, false);
  return w->session.writer.last_ok;
}

void session_frame(App_Window *w) {
  // Polled before the autosave, which is refused while a restore is pending.
  session_restore_poll(w, nullptr);
  session_autosave(w, platform::now_ns());
}

void session_autosave(App_Window *w, int64_t now) {
  if (w->session.folder.empty())
    return;
  // The time moves on only when the save was accepted, so a refused one is tried again at the next
  // call and not a whole interval later.
  if (now - w->session.last_save >= SAVE_INTERVAL && session_save(w, true))
    w->session.last_save = now;
}

void sessions_autosave(int64_t now) {
  for (App_Window *w : shared.windows) session_autosave(w, now);
}

bool session_shutdown(App_Window *w) {
  if (w->session.folder.empty())
    return true;
  // The result is taken before the writer is destroyed. Clearing the folder afterwards makes a
  // second call return true at once.
  bool ok = session_save(w);
  session::writer_destroy(w->session.writer);
  session::release(w->session.lock);
  w->session.lock = -1;
  w->session.folder.clear();
  return ok;
}

void session_forget(App_Window *w) {
  if (w->session.folder.empty())
    return;
  // The restore and the writer are finished with before the folder is deleted, and the lock is
  // held until the deletion is over, so that another process cannot claim a folder that is half
  // gone.
  session_restore_wait(w);
  session::writer_destroy(w->session.writer);
  std::error_code ec;
  // With an error code a failed removal does not throw, and the lock is still released.
  std::filesystem::remove_all(w->session.folder, ec);
  session::release(w->session.lock);
  w->session.lock = -1;
  w->session.folder.clear();
}

}
