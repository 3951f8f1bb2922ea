// Binding tabs to documents, following edits made through other tabs, freeing tabs, and the
// close that asks about unsaved changes.
#include "app/workspace/workspace.h"

#include "app/database/sql_tab.h"
#include "app/git/commit_tab.h"
#include "app/git/diff_tab.h"
#include "app/markdown/markdown_view.h"
#include "app/search/search_tab_panel.h"
#include "app/viewers/viewer_table.h"
#include "app/vim/vim_mode.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "syntax/indent.h"
#include "text/buffer.h"

namespace app {

namespace {

// The tab's own buffer listener, after every committed edit: its view's folds follow the edit.
// The editor's listener (editor::attach) brings its selections and line caches along.
void tab_on_change(void *data, std::span<const text::Change> changes) {
  Tab *tab = static_cast<Tab *>(data);
  ui::view_on_change(tab->view, changes);
  if (const text::Buffer *b = tab->editor.buffer)
    vim_hits_follow(tab->vim_hits, b->id, b->version, changes);
}

// The language's indentation for a line, from the document's parse state; the tab is the data.
editor::Indent_Answer syntax_indent(void *data, int64_t line) {
  Tab *tab = static_cast<Tab *>(data);
  if (!tab->document->syntax)
    return {};
  syntax::Indent_Result r = syntax::indent_for_line(tab->document->syntax, line, tab->editor.settings.tab_size);
  return {r.columns, r.answered};
}

// "\r\n" when the first line (of at least one byte) ends in a carriage return.
std::string_view newline_of(const text::Node *root) {
  int64_t lf = text::line_start(root, 1) - 1;
  if (lf <= 0 || lf >= text::tree_length(root))
    return "\n";
  char before = 0;
  text::read(root, lf - 1, {&before, 1});
  return before == '\r' ? "\r\n" : "\n";
}

void unbind(Tab *tab) {
  text::remove_listener(tab->document->buffer, tab);
  editor::detach(tab->editor);
  tab->view = ui::View{};
  editor::editor_destroy(tab->editor);
  tab->smart_ranges.clear();
}

void release_document(Workspace &ws, Document *doc) {
  if (--doc->tab_count == 0)
    document_free(ws, doc);
}

}

void tab_attach_syntax(Tab *tab) {
  bool parsed = tab->document->syntax != nullptr;
  tab->editor.indent_for_line = parsed ? syntax_indent : nullptr;
  tab->editor.indent_data = parsed ? tab : nullptr;
}

void tab_bind(Tab *tab, Document *doc) {
  tab->document = doc;
  doc->tab_count++;
  editor::Doc_Settings settings = document_settings(*tab->workspace, doc);
  if (settings.tab_size <= 0)
    settings.tab_size = 4;
  editor::editor_init(tab->editor, {doc->buffer, settings, doc->read_only});
  tab_attach_syntax(tab);
  tab->editor.newline = newline_of(doc->buffer->root);
  editor::attach(tab->editor);
  tab->view.editor = &tab->editor;
  tab->view.lightbulb_line = -1;
  tab->view.find_current = -1;
  if (tab->workspace->font)
    ui::view_set_font(tab->view, tab->workspace->font, tab->workspace->font_size);
  tab->view.blink_epoch = platform::now_ns();
  text::add_listener(doc->buffer, tab_on_change, tab);
}

void tab_rebind(Tab *tab, Document *doc) {
  Workspace &ws = *tab->workspace;
  if (ws.on_tab_free)
    ws.on_tab_free(ws.hook_data, tab);
  vim_tab_freed(tab);
  Document *old = tab->document;
  unbind(tab);
  tab_bind(tab, doc);
  release_document(ws, old);
}

void tab_free(Workspace &ws, Tab *tab) {
  if (ws.on_tab_free)
    ws.on_tab_free(ws.hook_data, tab);
  search_tab_free(tab);
  tab->sql.reset();
  diff_destroy(ws, tab);
  commit_tab_destroy(ws, tab);
  set_markdown_preview(tab, false);
  viewers_detach(tab);
  if (Pending_Load *load = tab->loading) {
    // Another tab on the placeholder waits for the same document: it takes the load over.
    tab->loading = nullptr;
    std::vector<Tab *> sharing = tabs_sharing(ws, tab);
    if (!sharing.empty()) {
      sharing[0]->loading = load;
      sharing[0]->viewer = Viewer::Loading;
      sharing[0]->viewer_path = load->path;
    } else {
      doc_load_destroy(load);
    }
  }
  Document *doc = tab->document;
  vim_tab_freed(tab);
  if (doc)
    unbind(tab);
  delete tab;
  if (doc)
    release_document(ws, doc);
}

bool close_tab_asking(App_Window *w, Split_Node *leaf, int64_t index) {
  Tab *tab = leaf->group->tabs[size_t(index)];
  Document *doc = tab->document;
  // A save still running finishes first (and a save queued behind it starts).
  if (doc)
    save_wait(doc);
  if (doc && doc->tab_count == 1 && document_modified(doc)) {
    int answer = platform::confirm_save(document_name(doc));
    if (answer == 2)
      return false;
    if (answer == 0 && !save_and_wait(w, tab))
      return false;
  }
  if (tab->viewer != Viewer::Diff) {
    std::string path = tab_path(tab);
    if (!path.empty()) {
      w->closed.push_back(std::move(path));
      if (w->closed.size() > CLOSED_MAX)
        w->closed.erase(w->closed.begin());
    }
  }
  if (w->last_tab == tab)
    w->last_tab = nullptr;
  close_tab(w->workspace, leaf, index);
  return true;
}

}
