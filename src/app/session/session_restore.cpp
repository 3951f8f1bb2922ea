// Rebuilding a window from its session: the layout with placeholder tabs at once, the documents
// on a thread of their own, adopted by the frames that follow.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "app/session/app_session.h"

#include "app/database/database_store.h"
#include "app/database/database_tree.h"
#include "app/database/sql_tab.h"
#include "app/documents/open.h"
#include "app/git/commit_tab.h"
#include "app/git/diff_tab.h"
#include "app/git/graph_view.h"
#include "app/shell/panel.h"
#include "app/shell/status_bar.h"
#include "app/shell/window.h"
#include "app/terminal/terminal.h"
#include "app/viewers/image_commands.h"
#include "app/workspace/workspace.h"
#include "editor/selection.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "platform/work_area.h"
#include "syntax/languages.h"
#include "text/piece_tree.h"

#include <fmt/format.h>

namespace app {
namespace {

// Follows the first child down to the nearest node with a group. The result is null only when the
// links run out before one is found.
Split_Node *first_leaf_of(Split_Node *n) {
  while (n && !n->group) n = n->first;
  return n;
}

// Opens a saved tab that needs no restored document, chosen by its `diff` text; null means the tab
// is left out. restore_layout passes an empty `docs`, so a plain tab whose document index is out
// of range ends here with null.
Tab *restore_tab(App_Window *w, Split_Node *leaf, const session::Tab &s, const std::vector<Document *> &docs) {
  Workspace &ws = w->workspace;
  if (s.diff.empty()) {
    if (s.document >= 0 && s.document < int64_t(docs.size()) && docs[size_t(s.document)])
      return open_in(ws, leaf, docs[size_t(s.document)], false);
    return nullptr;
  }
  static constexpr std::pair<std::string_view, Viewer> viewers[] = {
      {"Commit", Viewer::Commit},   {"Hex", Viewer::Hex},     {"Certificate", Viewer::Certificate},
      {"Archive", Viewer::Archive}, {"Image", Viewer::Image}, {"Video", Viewer::Video}};
  for (auto [name, viewer] : viewers)
    if (s.diff == name) {
      // These viewers are opened from a path alone, so a saved tab without one has nothing to
      // show.
      if (s.path.empty())
        return nullptr;
      return viewer == Viewer::Commit ? open_commit_in(ws, leaf, s.path, false)
                                      : open_viewer_in(ws, leaf, viewer, s.path, false);
    }
  if (s.diff == "Loading")
    return s.path.empty() ? nullptr : open_loading_in(w, leaf, s.path, false, {}, false, true);
  // A staged diff is read again; a working-tree diff waits for its document (restore_layout);
  // comparisons of two files and of a commit are not kept.
  if (s.diff == DIFF_KIND_NAMES[size_t(Diff_Kind::Index)] && !s.path.empty())
    return open_diff_in(ws, leaf, document_read_only(ws, s.path), Diff_Kind::Index, s.path, false, "");
  return nullptr;
}

// Builds the saved node at `index` and everything below it. Children are named by index into
// `s.layout`; the root is 0 and is nobody's child, so a `first` of 0 marks a leaf. Indexes are not
// checked here: the session must already be valid, without cycles.
Split_Node *restore_layout(App_Window *w, const session::Session &s, int64_t index, Split_Node *parent) {
  const session::Layout_Node &n = s.layout[size_t(index)];
  auto *node = new Split_Node;
  node->parent = parent;
  if (n.first != 0) {
    node->axis = n.axis == session::Axis::Rows ? Axis::Rows : Axis::Columns;
    node->ratio = n.ratio;
    node->first = restore_layout(w, s, n.first, node);
    node->second = restore_layout(w, s, n.second, node);
    return node;
  }
  node->group = new Editor_Group;
  Workspace &ws = w->workspace;
  int64_t now = platform::now_ns();
  for (const session::Tab &t : n.tabs) {
    Tab *tab = nullptr;
    if ((t.diff.empty() || t.diff == "Working_Tree") && t.document >= 0 && t.document < int64_t(s.documents.size())) {
      tab = open_loading_tab_in(ws, node, s.documents[size_t(t.document)].path, false, false).tab;
      // The placeholder keeps the document's index, by which session_tab_arrived finds it, and its
      // own copy of the saved tab, because the session is moved to the restore thread's state
      // afterwards.
      tab->loading->session_document = t.document;
      tab->loading->session_tab = t;
      tab->loading->started = now;
    } else if ((tab = restore_tab(w, node, t, {}))) {
      restore_tab_state(tab, t);
    }
    if (tab)
      tab->pinned = t.pinned, tab->preview = t.preview;
  }
  Editor_Group &g = *node->group;
  if (!g.tabs.empty()) {
    // Provisional: the last leaf with tabs wins until session_restore picks the active leaf from
    // the saved index.
    ws.active = node;
    // Tabs left out make the group shorter than the saved one. With five saved tabs, the last
    // active and two left out, index 4 becomes 2.
    g.active_tab = std::clamp<int64_t>(n.active_tab, 0, int64_t(g.tabs.size()) - 1);
    g.tabs[size_t(g.active_tab)]->last_use = ++ws.uses;
  }
  return node;
}

// Walks the built tree and the saved layout side by side, since a Split_Node does not know the
// index it came from. Null when `target` is a split or is not reached; the caller then takes the
// first leaf.
Split_Node *find_leaf(Split_Node *node, const session::Session &s, int64_t target, int64_t index) {
  if (index == target)
    return node->group ? node : nullptr;
  if (s.layout[size_t(index)].first == 0 || node->group)
    return nullptr;
  if (Split_Node *found = find_leaf(node->first, s, target, s.layout[size_t(index)].first))
    return found;
  return find_leaf(node->second, s, target, s.layout[size_t(index)].second);
}

// Runs on the restore thread. `made` counts positions of `order`, not document indexes: with the
// order 2, 0, 1 the first round fills results[2] and sets `made` to 1. The result is written
// before the release store, so whoever reads the count with acquire sees it whole, and the wake
// comes last so the woken side finds the new count.
void restore_thread(Session_Restore *r, void (*wake)(void *), void *wake_data) {
  for (size_t p = 0; p < r->order.size(); p++) {
    int64_t i = r->order[p];
    r->results[size_t(i)] = session::restore_document(r->session, r->folder, i);
    r->made.store(int64_t(p + 1), std::memory_order_release);
    if (wake)
      wake(wake_data);
  }
}

void session_restore_start(App_Window *w, session::Session s) {
  // Scripts saved in the database folder's older script folders were moved with the store's
  // conversion: their documents reopen where they are now.
  for (session::Document &d : s.documents)
    if (std::string moved = moved_script_path(d.path); !moved.empty())
      d.path = moved;
  auto *r = new Session_Restore;
  // Has to run before `s` is moved away on the next line.
  r->order = restore_order(s, &r->shown);
  r->session = std::move(s);
  r->folder = w->session.folder;
  // Sized in full before the thread starts and indexed by document: the thread writes elements in
  // place while the main thread reads others, so the vector must not grow afterwards.
  r->results.resize(r->session.documents.size());
  r->documents.assign(r->session.documents.size(), nullptr);
  w->session.restore = r;
  r->thread = std::thread(restore_thread, r, w->workspace.wake, w->workspace.wake_data);
}

// True once every result may be read. The thread itself may still be in its last wake call, which
// is why the poll joins it before freeing anything.
bool all_made(const Session_Restore *r) { return r->made.load(std::memory_order_acquire) == int64_t(r->order.size()); }

// Returns a list of its own, so the caller can rebind the tabs while going through it.
std::vector<Tab *> tabs_of(Workspace &ws, const Document *doc) {
  std::vector<Tab *> out;
  for (Split_Node *leaf : leaves(ws))
    for (Tab *t : leaf->group->tabs)
      if (t->document == doc)
        out.push_back(t);
  return out;
}

bool placeholder_for(const Tab *t, int64_t i) {
  return t->loading && !t->loading->job && t->loading->session_document == i;
}

// The placeholders of document i become tabs of d.
void session_tab_arrived(App_Window *w, int64_t i, Document *d, Tab **followed) {
  Workspace &ws = w->workspace;
  // Closing a tab changes the lists being walked, so each close leaves both inner loops and starts
  // over. This ends because a handled placeholder is either closed or has lost its loading state
  // and no longer matches.
  for (bool again = true; again;) {
    again = false;
    for (Split_Node *leaf : leaves(ws)) {
      Editor_Group &g = *leaf->group;
      for (size_t k = 0; k < g.tabs.size(); k++) {
        Tab *t = g.tabs[k];
        if (!placeholder_for(t, i))
          continue;
        // Both are copied out because they are still used after the loading state that holds them
        // is gone.
        const session::Tab s = t->loading->session_tab;
        Open_At at = t->loading->at;
        if (s.diff.empty()) {
          // A diff of the same document does not count as its text tab, and neither does a tab
          // still loading.
          auto shown = std::find_if(g.tabs.begin(), g.tabs.end(), [&](const Tab *u) {
            return u != t && u->document == d && u->viewer != Viewer::Diff && !u->loading;
          });
          if (shown != g.tabs.end()) {
            // A second tab of the same document in one group: the first one stays.
            Tab *u = *shown;
            bool was_active = g.active_tab == int64_t(k);
            // The followed tab is about to be closed; the caller must not be left with a pointer
            // to it.
            if (followed && *followed == t)
              *followed = u;
            close_tab(ws, leaf, int64_t(k));
            if (was_active) {
              // The close shifts positions, so the remaining tab is looked up again: at 3 before
              // the placeholder at 1 is closed, it is at 2 after.
              auto at_u = std::find(g.tabs.begin(), g.tabs.end(), u);
              g.active_tab = at_u - g.tabs.begin();
            }
            open_at(w, u, at, true);
            again = true;
            break;
          }
        }
        for (Tab *other : tabs_sharing(ws, t)) {
          other->viewer = Viewer::Text;
          other->viewer_path.clear();
          tab_rebind(other, d);
          svg_preview_on_open(other);
        }
        if (!s.diff.empty() && !d->has_path) {
          // A working-tree diff needs its file.
          if (followed && *followed == t)
            *followed = nullptr;
          close_tab(ws, leaf, int64_t(k));
          again = true;
          break;
        }
        doc_load_destroy(t->loading);
        // A null `loading` is also what keeps placeholder_for from matching this tab on the next
        // pass.
        t->loading = nullptr;
        t->viewer = Viewer::Text;
        t->viewer_path.clear();
        tab_rebind(t, d);
        svg_preview_on_open(t);
        if (!s.diff.empty())
          diff_attach(ws, t, Diff_Kind::Working_Tree, d->path, "");
        // The saved state goes on before `at`; the other way round the saved selections and scroll
        // would replace the place asked for.
        restore_tab_state(t, s);
        open_at(w, t, at, true);
      }
      if (again)
        break;
    }
  }
}

// One restored result turned into a workspace document (or dropped for the user's own copy).
Document *adopt(App_Window *w, const session::Document &sd, session::Restore_Result &r) {
  // The result ends in one of four ways: a new document, a new document that takes over the tabs
  // of an unedited open copy, the open copy itself with the result freed, or an untitled document
  // beside an edited copy.
  Workspace &ws = w->workspace;
  syntax::Language *language = sd.language.empty() ? nullptr : syntax::language_by_id(sd.language);
  // Moves the buffer and saved root into a document and clears them in the result, so it can be
  // used once per result. It reads `language` by reference and therefore picks up the detection
  // done further down.
  auto make = [&](const text::File_Info &info) {
    Document *doc = document_adopt(ws, r.buffer, info, r.saved_root, language);
    doc->language_chosen = sd.language_chosen;
    r.buffer = nullptr, r.saved_root = nullptr;
    return doc;
  };
  if (r.info.path.empty())
    return make(r.info);
  // A language picked by hand is kept; otherwise it is worked out again from the path and first
  // line, whatever the session recorded.
  if (!sd.language_chosen)
    language = language_for(ws, r.info.path, first_line_of(r.buffer->root));
  Document *e = find_document(ws, r.info.path);
  if (!e)
    return make(r.info);
  std::vector<Tab *> shown = tabs_of(ws, e);
  bool diffs = std::any_of(shown.begin(), shown.end(), [](const Tab *t) { return t->viewer == Viewer::Diff; });
  // An open copy without edits or diff tabs gives way to the restored document, which may hold
  // unsaved edits.
  if (!diffs && !document_modified(e)) {
    Document *d = make(r.info);
    for (Tab *t : shown) tab_rebind(t, d);
    return d;
  }
  // The same root means the restored text has no edits, so nothing is lost by keeping the open
  // copy. This compares pointers, not text.
  if (r.buffer->root == r.saved_root) {
    session::restore_result_free(r);
    return e;
  }
  // Both the user's copy and the session's text are modified: neither is thrown away.
  text::File_Info untitled = r.info;
  // The open copy keeps the path. The restored text loses its tie to the file but keeps the
  // language found from that path.
  untitled.path.clear();
  untitled.stamp = {};
  status_message(w, fmt::format("Unsaved edits to {} from the last session are in an untitled document",
                                last_element(r.info.path)));
  return make(untitled);
}

}  // namespace

// Example: leaf 1 shows document 2, leaf 2 is active and shows document 0, and there are four
// documents. The visible ones are 0, 2, the order is 0, 2, 1, 3 and `shown` is 2.
std::vector<int64_t> restore_order(const session::Session &s, int64_t *shown) {
  std::vector<int64_t> visible;
  for (size_t n = 0; n < s.layout.size(); n++) {
    const session::Layout_Node &node = s.layout[n];
    if (node.first != 0 || node.tabs.empty())
      continue;
    int64_t active = std::clamp<int64_t>(node.active_tab, 0, int64_t(node.tabs.size()) - 1);
    int64_t doc = node.tabs[size_t(active)].document;
    if (int64_t(n) == s.active)
      visible.insert(visible.begin(), doc);
    else
      visible.push_back(doc);
  }
  std::vector<int64_t> order;
  std::vector<bool> taken(s.documents.size(), false);
  // A visible tab may have no document, and two leaves may show the same one. `taken` drops both
  // cases, so the order holds each document index exactly once and the thread fills each result
  // once.
  for (int64_t i : visible)
    if (i >= 0 && i < int64_t(s.documents.size()) && !taken[size_t(i)])
      taken[size_t(i)] = true, order.push_back(i);
  if (shown)
    *shown = int64_t(order.size());
  for (size_t i = 0; i < s.documents.size(); i++)
    if (!taken[i])
      order.push_back(int64_t(i));
  return order;
}

// The text may differ from what the session saw, so saved offsets are fitted to it: in a text of
// length 100 a selection from 90 to 140 becomes 90 to 100. Without a document nothing is applied.
void restore_tab_state(Tab *tab, const session::Tab &s) {
  if (!tab->document)
    return;
  const text::Node *root = tab->document->buffer->root;
  int64_t length = text::tree_length(root);
  std::vector<editor::Selection> sels;
  for (const session::Selection &sel : s.selections)
    sels.push_back({std::clamp<int64_t>(sel.anchor, 0, length), std::clamp<int64_t>(sel.head, 0, length)});
  if (!sels.empty())
    editor::set_selections(tab->editor, sels, std::clamp<int64_t>(s.primary, 0, int64_t(sels.size()) - 1));
  // Lines count from 0, so the number of newlines is the index of the last line.
  tab->view.scroll.line = std::clamp<int64_t>(s.scroll.line, 0, text::tree_metrics(root).newlines);
  tab->view.scroll.row = std::max<int64_t>(s.scroll.row, 0);
  tab->view.scroll.pixel = s.scroll.pixel;
  tab->view.scroll_x = s.scroll_x;
  // Folds are dropped rather than clamped when they do not fit, since a shortened range would hide
  // something else than what was folded.
  for (const session::Fold &f : s.folds)
    if (0 <= f.start && f.start < f.end && f.end <= length)
      tab->view.folds.push_back(f);
  tab->view.reveal = false;
  if (!s.connection.empty()) {
    // A tab saved before the store's conversion names an old connection id: it binds to the name
    // that id became.
    db_store();
    const std::string *renamed = find_in(db_shared.upgrade.names, s.connection);
    sql_bind(tab, renamed ? *renamed : s.connection);
  }
}

// Takes results in restore order, going on from where the last call stopped. The call that adopts
// the last one also joins the thread and deletes the restore, so no pointer to it may be used
// afterwards.
void session_restore_poll(App_Window *w, Tab **tab, bool all) {
  Session_Restore *r = w->session.restore;
  if (!r)
    return;
  // Read once: a result finished during the loop waits for the next call.
  int64_t made = r->made.load(std::memory_order_acquire);
  // Without a window on screen (tests, scripts) nothing is drawn between frames: all at once.
  all = all || !w->platform || w->platform->closed;
  int64_t until = platform::now_ns() + BEHIND_ADOPT_BUDGET_NS;
  for (; r->adopted < made; r->adopted++) {
    // The time is checked between documents, so one slow adoption can overrun it. The visible
    // documents spend from the same budget, and the rest may then wait for the next frame.
    if (!all && r->adopted >= r->shown && platform::now_ns() >= until) {
      if (w->platform)
        w->platform->wants_frame = true;
      return;
    }
    int64_t i = r->order[size_t(r->adopted)];
    session::Restore_Result &res = r->results[size_t(i)];
    // Read before adopt, which may free the result.
    session::Restore_Outcome outcome = res.outcome;
    Document *d = adopt(w, r->session.documents[size_t(i)], res);
    r->documents[size_t(i)] = d;
    if (outcome != session::Restore_Outcome::Ok)
      r->lost++;
    session_tab_arrived(w, i, d, tab);
    // Unsaved text whose tab was left out (damaged, or of a kind that does not come back) still
    // comes back, in a tab of its own.
    if (d->tab_count == 0 && has_unsaved(r->session.documents[size_t(i)]) && w->workspace.active)
      open_in(w->workspace, w->workspace.active, d, false);
    // With no tab and nothing unsaved to show, the document would stay open unseen; the slot is
    // cleared so it does not point to freed memory.
    if (d->tab_count == 0)
      document_free(w->workspace, d), r->documents[size_t(i)] = nullptr;
  }
  if (r->adopted < int64_t(r->order.size()))
    return;
  // After its last store the thread still reads the restore and calls the wake, so it must have
  // ended before the delete.
  r->thread.join();
  if (r->lost > 0)
    status_message(w, fmt::format("{} files changed on disk or lost unsaved edits since the last session", r->lost));
  delete r;
  w->session.restore = nullptr;
}

// Blocks the calling thread without a time limit. As everything is made and `all` is set, the poll
// runs to its end and no restore is left on return.
void session_restore_wait(App_Window *w) {
  Session_Restore *r = w->session.restore;
  if (!r)
    return;
  while (!all_made(r)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  session_restore_poll(w, nullptr, true);
}

void session_restore_frame(App_Window *w, const session::Window &f) {
  if (w->platform && !w->platform->closed && f.w >= 400 && f.h >= 300) {
    platform::set_frame(w->platform, {int(f.x), int(f.y), int(f.w), int(f.h)});
  }
}

void session_restore(App_Window *w, session::Session s) {
  session_restore_frame(w, s.window);
  // The side bar comes back shown, on the Database view when it showed that, else the Explorer.
  w->sidebar_visible = true;
  w->sidebar_view = s.sidebar.view == "Database" ? Sidebar_View::Database : Sidebar_View::Explorer;
  // A size of zero or less counts as not saved and leaves the current one.
  if (s.sidebar.width > 0)
    w->sidebar_width = s.sidebar.width;
  if (s.sidebar.graph_height > 0)
    graph_of(w).height = s.sidebar.graph_height;
  if (s.sidebar.queries_height > 0)
    db_tree(w).heights[int(Db_Pane::Queries)] = s.sidebar.queries_height;
  if (s.sidebar.summary_height > 0)
    db_tree(w).heights[int(Db_Pane::Summary)] = s.sidebar.summary_height;
  w->panel.visible = s.panel.visible;
  w->panel.height = s.panel.height;
  if (std::optional<Panel_Tab> tab = panel_tab_named(s.panel.tab))
    w->panel.tab = *tab;

  Workspace &ws = w->workspace;
  // The old tree is handed over for release only once the new root and active leaf are in place.
  Split_Node *old = ws.root;
  Split_Node *root = restore_layout(w, s, 0, nullptr);
  ws.root = root;
  Split_Node *active = find_leaf(root, s, s.active, 0);
  ws.active = active ? active : first_leaf_of(root);
  // It could still name a tab of the old layout.
  w->last_tab = nullptr;
  layout_carry_free(ws, old, ws.active);

  terminals_restore(w, s.terminals, s.active_terminal);

  if (s.documents.empty())
    return;
  session_restore_start(w, std::move(s));
  Session_Restore *r = w->session.restore;
  // A window on screen waits (within its budget) only for what its first frame draws: the
  // documents of the visible tabs, which come first. The others arrive in later frames, their
  // tabs showing the loading state meanwhile.
  bool windowless = !w->platform || w->platform->closed;
  // A negative `restore_wait` means the default; 0 means no waiting at all.
  int64_t limit = w->session.restore_wait >= 0 ? w->session.restore_wait : RESTORE_WAIT;
  int64_t start = platform::now_ns();
  // Without a window on screen the wait is for every document and has no limit. With one it ends
  // at `shown`, at once when that is 0.
  auto waited_for = [&] { return windowless ? all_made(r) : r->made.load(std::memory_order_acquire) >= r->shown; };
  while (!waited_for() && (windowless || platform::now_ns() - start < limit))
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  // This may finish and delete the restore, so `r` must not be used after it.
  session_restore_poll(w, nullptr);
}

}
