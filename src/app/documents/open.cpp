// Opening paths into tabs and putting the cursor where the opener asked.
#include "app/documents/open.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/search/raw_offsets.h"
#include "app/viewers/viewer_table.h"
#include "app/shell/features.h"
#include "app/workspace/history.h"
#include "base/utf8.h"
#include "editor/selection.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "text/buffer.h"

namespace app {

namespace {

// The group's tab matching, or -1.
template <class Pred> int64_t find_in(Split_Node *leaf, Pred pred) {
  std::vector<Tab *> &tabs = leaf->group->tabs;
  auto it = std::find_if(tabs.begin(), tabs.end(), pred);
  return it == tabs.end() ? -1 : int64_t(it - tabs.begin());
}

// The offset `columns` characters into a line, never past its end (its line feed excluded). A
// byte that does not begin a valid sequence counts as one character.
int64_t step_columns(const text::Node *root, int64_t line_start, int64_t line_end, int64_t columns) {
  std::string bytes(size_t(line_end - line_start), '\0');
  text::read(root, line_start, {bytes.data(), bytes.size()});
  size_t at = 0;
  // Each step advances by the byte length of one decoded character. In "aéb", 4 bytes in UTF-8, 2
  // columns lead to byte 3 and 10 columns stop at byte 4.
  for (int64_t c = 0; c < columns && at < bytes.size(); c++) {
    at += size_t(base::decode_utf8(bytes, at).len);
  }
  return line_start + int64_t(std::min(at, bytes.size()));
}

// History entries are a path and an offset, so a document without a path leaves no entry.
void record_visit(App_Window *w, Tab *tab, int64_t offset) {
  if (!tab->document->has_path)
    return;
  history_visit(w->history, w->location, {tab->document->path, offset});
}

}

// Opening for good turns a preview tab into a lasting one; opening as a preview never turns a
// lasting tab back.
Tab *reuse_tab(Workspace &ws, Split_Node *leaf, int64_t index, bool preview) {
  Tab *tab = leaf->group->tabs[size_t(index)];
  if (!preview)
    tab->preview = false;
  focus_step(ws, leaf, index);
  return tab;
}

// A diff tab can hold the same document but does not count as the file being open, so a text tab
// is made beside it.
Tab *open_in(Workspace &ws, Split_Node *leaf, Document *doc, bool preview) {
  int64_t i = find_in(leaf, [&](const Tab *t) { return t->document == doc && t->viewer != Viewer::Diff; });
  if (i >= 0)
    return reuse_tab(ws, leaf, i, preview);
  Tab *tab = tab_new(ws);
  tab_bind(tab, doc);
  place_tab(ws, leaf, tab, preview);
  return tab;
}

// The tab gets an empty read-only document because the viewer works from viewer_path. Both viewer
// and viewer_path are set before viewer_attach, which picks the operations by tab->viewer.
Tab *open_viewer_in(Workspace &ws, Split_Node *leaf, Viewer viewer, std::string_view path, bool preview) {
  int64_t i = find_in(leaf, [&](const Tab *t) { return t->viewer == viewer && t->viewer_path == path; });
  if (i >= 0)
    return reuse_tab(ws, leaf, i, preview);
  Tab *tab = tab_new(ws);
  tab_bind(tab, document_read_only(ws, ""));
  tab->viewer = viewer;
  tab->viewer_path = std::string(path);
  viewer_attach(tab);
  place_tab(ws, leaf, tab, preview);
  return tab;
}

// A viewer without an entry in the table needs no attaching and is passed over.
void viewer_attach(Tab *tab) {
  if (const Viewer_Ops *ops = viewer_ops(tab->viewer))
    ops->attach(tab);
}

void viewers_reload(Workspace &ws, std::string_view path) {
  std::string cleaned;
  each_tab_and_inner(ws, [&](Tab *t) {
    const Viewer_Ops *ops = held_viewer(t);
    if (!ops)
      return;
    // Identical spellings match without any cleaning. The wanted path is cleaned only when a tab's
    // path differs, and the result is kept for the remaining tabs.
    if (t->viewer_path != path) {
      if (cleaned.empty())
        cleaned = clean_path(path);
      if (clean_path(t->viewer_path) != cleaned)
        return;
    }
    ops->reload(t);
  });
}

Tab *open_hex_in(Workspace &ws, Split_Node *leaf, std::string_view path, bool preview) {
  return open_viewer_in(ws, leaf, Viewer::Hex, path, preview);
}

Tab *open_cert_in(Workspace &ws, Split_Node *leaf, std::string_view path, bool preview) {
  return open_viewer_in(ws, leaf, Viewer::Certificate, path, preview);
}

// Makes only the placeholder: the pending load has no job yet, and the caller decides when reading
// starts. With `reuse`, a tab of the group already loading this exact path is taken instead, and
// the returned flag is false.
Loading_Tab open_loading_tab_in(Workspace &ws, Split_Node *leaf, std::string_view path, bool preview, bool reuse) {
  if (reuse) {
    int64_t i = find_in(leaf, [&](const Tab *t) { return t->loading && t->loading->path == path; });
    if (i >= 0)
      return {reuse_tab(ws, leaf, i, preview), false};
  }
  Tab *tab = tab_new(ws);
  tab_bind(tab, document_read_only(ws, ""));
  tab->viewer = Viewer::Loading;
  tab->viewer_path = std::string(path);
  tab->loading = new Pending_Load{std::string(path), nullptr, {}, platform::now_ns()};
  place_tab(ws, leaf, tab, preview);
  return {tab, true};
}

// Returns the placeholder while the read goes on, null when the load failed, and otherwise the tab
// that shows the file, which may be an older one of the group.
Tab *open_loading_in(App_Window *w, Split_Node *leaf, std::string_view path, bool preview, const Open_At &at, bool wait,
                     bool sniff) {
  Workspace &ws = w->workspace;
  Loading_Tab made = open_loading_tab_in(ws, leaf, path, preview, true);
  Tab *tab = made.tab;
  // A reused placeholder whose read is running keeps its job, so the file is not read twice. One
  // that was deferred has no job yet; a caller that waits starts it here and clears `deferred`, or
  // loads_poll would start a second read.
  if (!tab->loading->job) {
    tab->loading->sniff = sniff;
    // Behind others before the window's first frame: read after that frame (loads_poll).
    if (!wait && w->platform && !w->platform->closed && w->platform->frames == 0) {
      tab->loading->deferred = true;
    } else {
      tab->loading->job = load_start(path, ws.wake, ws.wake_data, sniff);
      tab->loading->deferred = false;
    }
    tab->loading->started = platform::now_ns();
    // Marks loads begun while open failures are being collected; start_up_loads_pending looks for
    // this mark.
    tab->loading->start_up = shared.holding_open_failures;
  }
  // The position can only be resolved once the text is there, so it travels with the load and
  // load_finish applies it. Opening the same loading path again replaces it, so the latest request
  // wins.
  tab->loading->at = at;
  if (!wait)
    return tab;
  // A small file is in at once: adopt it now, so the tab never shows its placeholder. A window on
  // screen waits no longer than its budget and shows the placeholder meanwhile; the window's
  // open_wait, when set, replaces either wait.
  Load_Job *job = tab->loading->job;
  // An open_wait of 0 does not wait at all, yet still adopts a read that is already done. With no
  // platform window and a negative open_wait the loop below has no time limit.
  const bool limited = w->open_wait >= 0 || w->platform;
  int64_t until = platform::now_ns() + (w->open_wait >= 0 ? w->open_wait : OPEN_WAIT_NS);
  // Only state 1 ends the wait. In state 3 the read is over but the worker is still making its
  // wake and will touch the job again, and load_finish deletes the job.
  while (job->state.load(std::memory_order_acquire) != 1 && (!limited || platform::now_ns() < until))
    std::this_thread::sleep_for(std::chrono::nanoseconds(OPEN_POLL_NS));
  if (job->state.load(std::memory_order_acquire) != 1)
    return tab;
  // load_finish frees the pending load and the job and may close the tab, so from here on `tab` is
  // only looked up in the workspace, not read.
  if (!load_finish(w, tab))
    return nullptr;
  // Merged into a tab of the group that already showed the document: that one, now active there.
  if (tab_location(ws, tab).found)
    return tab;
  Editor_Group &g = *leaf->group;
  return g.active_tab >= 0 ? g.tabs[size_t(g.active_tab)] : nullptr;
}

// A document already in the workspace is shown without reading the file. False comes back only
// when a load failed; without `wait`, true just means that the load is under way.
bool open_text(App_Window *w, std::string_view path, bool preview, const Open_At &at, bool wait) {
  w->focus = Focus::Editor;
  Document *doc = find_document(w->workspace, path);
  if (!doc)
    return open_loading_in(w, w->workspace.active, path, preview, at, wait) != nullptr;
  open_at(w, open_in(w->workspace, w->workspace.active, doc, preview), at, false);
  return true;
}

bool open_path_to_side(App_Window *w, std::string_view path) {
  Workspace &ws = w->workspace;
  std::vector<Split_Node *> list = leaves(ws);
  auto at = std::find(list.begin(), list.end(), ws.active);
  // Moves to the next group in leaf order. From the last group it splits, unless that group is
  // empty, in which case the file opens right there.
  if (at != list.end() && at + 1 != list.end())
    ws.active = *(at + 1);
  else if (!ws.active->group->tabs.empty())
    split(ws, ws.active, Axis::Columns, false);
  return open_path(w, path, false, {});
}

// A document already loaded as text wins over what the name suggests. Next the name decides, and
// only an undecided name has its content sniffed by the load. `at` plays no part when a viewer
// other than text is chosen.
bool open_path(App_Window *w, std::string_view path, bool preview, const Open_At &at, bool wait) {
  if (find_document(w->workspace, path))
    return open_text(w, path, preview, at, wait);
  std::optional<Editor_Kind> kind = editor_by_name(w->workspace, path);
  if (!kind) {
    // The name decided nothing: the load reads the first bytes before it reads any text.
    w->focus = Focus::Editor;
    return open_loading_in(w, w->workspace.active, path, preview, at, wait, true) != nullptr;
  }
  if (*kind == Editor_Kind::Text)
    return open_text(w, path, preview, at, wait);
  open_viewer_in(w->workspace, w->workspace.active, viewer_of(*kind), path, preview);
  w->focus = Focus::Editor;
  return true;
}

// The table is indexed by the numeric value of Editor_Kind, so its order must follow that enum. A
// kind added there without an entry here would read past the end.
Viewer viewer_of(Editor_Kind kind) {
  static constexpr Viewer VIEWERS[] = {Viewer::Text,  Viewer::Hex,         Viewer::Image,
                                       Viewer::Video, Viewer::Certificate, Viewer::Archive};
  return VIEWERS[size_t(kind)];
}

int64_t primary_line(const Tab *tab) {
  const editor::Editor &ed = tab->editor;
  return editor::line_of(ed, ed.selections[size_t(ed.primary)].head);
}

void open_at(App_Window *w, Tab *tab, const Open_At &at, bool quiet) {
  if (std::holds_alternative<std::monostate>(at))
    return;
  // A quiet opening, as load_finish makes for a file that arrives later, does not take the focus,
  // and it is recorded as a visit only if its tab is the active one.
  bool record = !quiet || active_tab(w) == tab;
  editor::Editor &ed = tab->editor;
  int64_t length = editor::text_length(ed);
  int64_t last_line = editor::line_count(ed) - 1;
  int64_t offset = 0;
  if (const auto *o = std::get_if<Open_Offset>(&at)) {
    offset = std::clamp<int64_t>(o->offset, 0, length);
  } else if (const auto *lc = std::get_if<Open_Line_Column>(&at)) {
    int64_t line = std::clamp<int64_t>(lc->line, 0, last_line);
    int64_t start = editor::line_start(ed, line);
    int64_t end = line < last_line ? editor::line_start(ed, line + 1) - 1 : length;
    offset =
        std::clamp<int64_t>(step_columns(ed.buffer->root, start, end, std::max<int64_t>(lc->column, 0)), 0, length);
  } else if (const auto *sel = std::get_if<Open_Select>(&at)) {
    Open_Select mapped = *sel;
    // Raw offsets are mapped through the document's encoding to offsets in the buffer. The end is
    // first raised to at least the start, so the second lookup on the same walk does not ask for
    // an earlier place than the first.
    if (sel->raw && sel->start >= 0 && tab->document && raw_offsets_differ(tab->document->encoding)) {
      Raw_Offsets walk = raw_offsets(ed.buffer->root, tab->document->encoding);
      mapped.start = decoded_of(walk, sel->start);
      mapped.end = decoded_of(walk, std::max(sel->end, sel->start));
    }
    const Open_Select *s = &mapped;
    // A negative start means that only the line is known: the cursor goes to its beginning.
    if (s->start < 0) {
      int64_t start = editor::line_start(ed, std::clamp<int64_t>(s->line, 0, last_line));
      editor::select_range(ed, start, start);
    } else {
      // Clamped because the text may be shorter than the opener assumed: in 100 bytes, 90 to 250
      // selects 90 to 100.
      editor::select_range(ed, std::min(s->start, length), std::min(std::max<int64_t>(s->end, 0), length));
    }
    tab->view.reveal_centred = true;
    return;
  } else if (const auto *l = std::get_if<Open_Lsp>(&at)) {
    offset = std::clamp<int64_t>(lsp::position_to_offset(ed.buffer->root, l->position, l->encoding).value, 0, length);
  } else if (const auto *h = std::get_if<Open_History>(&at)) {
    // Going to a place from the history is not recorded as a new visit; only last_tab is updated.
    int64_t to = std::clamp<int64_t>(h->offset, 0, length);
    editor::select_range(ed, to, to);
    if (record)
      w->last_tab = tab;
    return;
  }
  // Offset, line and column, and language server targets arrive here; selections and history
  // places have returned above.
  if (record)
    record_visit(w, tab, offset);
  editor::select_range(ed, offset, offset);
  tab->view.reveal_centred = true;
  if (!quiet)
    w->focus = Focus::Editor;
}

// Unlike open_at, the caller chooses recording and focus separately. The offset is clamped first,
// so the history gets a position that exists in the text.
void jump_to(App_Window *w, Tab *tab, int64_t offset, bool record, bool focus) {
  editor::Editor &ed = tab->editor;
  offset = std::clamp<int64_t>(offset, 0, editor::text_length(ed));
  if (record)
    record_visit(w, tab, offset);
  editor::select_range(ed, offset, offset);
  tab->view.reveal_centred = true;
  if (focus)
    w->focus = Focus::Editor;
}

// Takes the first that exists: the folder of the tab's file, the window's folder, HOME, then an
// empty string. A null tab stands for the active one.
std::string panel_folder(App_Window *w, const Tab *tab) {
  if (!tab)
    tab = active_tab(w);
  if (tab && tab->document && tab->document->has_path) {
    std::string_view path = tab->document->path;
    // "/a/b.txt" gives "/a". A file directly under the root has its slash at 0 and falls through
    // to the window's folder.
    if (size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0)
      return std::string(path.substr(0, slash));
  }
  if (!w->folder.empty())
    return w->folder;
  const char *home = std::getenv("HOME");
  return home ? home : "";
}

}
