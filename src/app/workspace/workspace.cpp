/*
 * Makes, names, looks up and frees the documents of a workspace, and answers questions about the
 * tabs that show them. New documents pass through one maker that takes a reference on the buffer's
 * root as the saved snapshot; an adopted one brings that reference along. Whether a document is
 * modified is then only a matter of comparing the two roots. Freeing unlists the document first,
 * lets its helpers and background jobs go next, and gives up the snapshot and the buffer last.
 */
#include "app/documents/open.h"
#include "app/git/commit_tab.h"
#include "app/git/diff_tab.h"
#include "app/search/search_tab.h"

#include <fmt/format.h>

#include <algorithm>

#include "syntax/syntax.h"
#include "text/buffer.h"
#include "text/file_read.h"

namespace app {

std::atomic<int64_t> documents_made{0};

namespace {

// Saved and current root start as the same node, so a new document counts as unmodified until its
// first edit.
Document *document_make(Workspace &ws, text::Buffer *buffer, bool listed) {
  auto *doc = new Document;
  doc->buffer = buffer;
  doc->saved_root = buffer->root;
  // The snapshot needs its own reference: an edit gives the buffer another root, and
  // `document_free` releases this one.
  text::retain(doc->saved_root);
  doc->number = documents_made.fetch_add(1) + 1;
  if (listed)
    ws.documents.push_back(doc);
  return doc;
}

// The language decided, its parse state.
void set_language(Workspace &ws, Document *doc, syntax::Language *lang) {
  doc->language = lang;
  if (lang)
    doc->syntax = syntax::create(lang, doc->buffer, ws.wake, ws.wake_data);
}

}

// "a/b.txt" gives "b.txt" and "a/" gives an empty view. The view points into the argument and must
// not outlive it.
std::string_view last_element(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string element_or_dot(std::string_view path) {
  std::string_view e = last_element(path);
  return e.empty() ? std::string(".") : std::string(e);
}

void workspace_init(Workspace &ws) {
  ws.root = new Split_Node;
  ws.root->group = new Editor_Group;
  ws.active = ws.root;
  ws.uses = 0;
  ws.font_size = 14.0f;
}

void workspace_destroy(Workspace &ws) {
  if (ws.root)
    destroy_layout(ws, ws.root);
  // The list holds plain pointers, so clearing it frees no document; that happens with the tabs in
  // `destroy_layout`, which therefore runs first.
  ws.documents.clear();
  ws.documents.shrink_to_fit();
  ws = Workspace{};
}

Document *document_new(Workspace &ws, std::string_view text) {
  return document_make(ws, text::buffer_from_string(text), true);
}

Document *document_from_file(Workspace &ws, std::string_view path, text::Buffer *buffer, const text::File_Info &info) {
  Document *doc = document_make(ws, buffer, true);
  doc->path = std::string(path);
  doc->encoding = info.encoding;
  doc->line_ending = info.line_ending;
  doc->stamp = info.stamp;
  doc->has_path = true;
  set_language(ws, doc, language_for(ws, path, first_line_of(buffer->root)));
  return doc;
}

Document *document_missing(Workspace &ws, std::string_view path) {
  Document *doc = document_make(ws, text::buffer_from_string(""), true);
  doc->path = std::string(path);
  doc->has_path = true;
  return doc;
}

// Not_Found is turned into success here, so callers can tell a real failure by the null document.
Document_Opened document_open(Workspace &ws, std::string_view path) {
  text::Opened opened = text::open_file(path, text::DEFAULT_OPEN_OPTIONS);
  if (opened.error == text::File_Error::Not_Found)
    return {document_missing(ws, path), text::File_Error::None};
  if (opened.error != text::File_Error::None)
    return {nullptr, opened.error};
  return {document_from_file(ws, path, opened.buffer, opened.info), text::File_Error::None};
}

Document *document_read_only(Workspace &ws, std::string_view name) {
  Document *doc = document_make(ws, text::buffer_from_string(""), false);
  doc->path = std::string(name);
  doc->read_only = true;
  set_language(ws, doc, language_for(ws, name, ""));
  return doc;
}

void document_free(Workspace &ws, Document *doc) {
  auto it = std::find(ws.documents.begin(), ws.documents.end(), doc);
  // A read-only document was never listed, so not finding it is normal.
  if (it != ws.documents.end())
    ws.documents.erase(it);
  // The hook runs while the document's text and parse state are still there to be read.
  if (ws.on_document_free)
    ws.on_document_free(ws.hook_data, doc);
  doc_git_reset(doc->git);
  git_forget_document(doc);
  // A save in flight, and one queued behind it, is carried out before the document goes; a reload
  // is left to finish on its own.
  save_wait(doc);
  reload_abandon(doc);
  // The parse state was created over the buffer, so it goes before the buffer does.
  if (doc->syntax)
    syntax::destroy(doc->syntax);
  text::release(doc->saved_root);
  text::buffer_destroy(doc->buffer);
  delete doc;
}

// Retains nothing, unlike `document_make`: one more reference would never be released. As
// `saved_root` may differ from the buffer's root, an adopted document can start out modified.
Document *document_adopt(Workspace &ws, text::Buffer *buffer, const text::File_Info &info, const text::Node *saved_root,
                         syntax::Language *language) {
  auto *doc = new Document;
  doc->buffer = buffer;
  doc->saved_root = saved_root;  // its reference comes with it
  doc->number = documents_made.fetch_add(1) + 1;
  doc->path = info.path;
  doc->encoding = info.encoding;
  doc->line_ending = info.line_ending;
  doc->stamp = info.stamp;
  doc->has_path = !info.path.empty();
  set_language(ws, doc, language);
  ws.documents.push_back(doc);
  return doc;
}

void document_set_text(Document *doc, std::string_view text) {
  text::Buffer *b = doc->buffer;
  int64_t length = text::length(b);
  // Comparing lengths first avoids building a string of the whole text when the sizes already
  // differ.
  if (length == int64_t(text.size()) && text::to_string(b->root) == text)
    return;
  text::replace(b, 0, length, text);
  text::retain(b->root);
  text::release(doc->saved_root);
  doc->saved_root = b->root;
}

// Cleaning asks the file system about each candidate, so the cost grows with the open documents.
// The `has_path` test matters: `clean_path("")` resolves to the current directory, so an untitled
// document would otherwise match a search for that folder.
Document *find_document(const Workspace &ws, std::string_view path) {
  std::string wanted = clean_path(path);
  for (Document *doc : ws.documents)
    if (doc->has_path && clean_path(doc->path) == wanted)
      return doc;
  return nullptr;
}

std::string document_name(const Document *doc) {
  if (!doc->has_path)
    return "Untitled";
  return element_or_dot(doc->path);
}

// Compares addresses, not text: two roots with equal text still count as modified. The reference
// held on `saved_root` keeps its address from being reused by a newer node.
bool document_modified(const Document *doc) { return doc->buffer->root != doc->saved_root; }

// An untitled document whose text was typed and deleted again shows no mark, even though its root
// has changed.
bool tab_modified(const Tab *tab) {
  const Document *doc = tab->document;
  return doc && document_modified(doc) && (doc->has_path || text::length(doc->buffer) > 0);
}

Tab *tab_new(Workspace &ws) {
  auto *tab = new Tab;
  tab->workspace = &ws;
  return tab;
}

// A viewer tab without a path of its own falls back to its document's path.
std::string tab_path(const Tab *tab) {
  if (tab->viewer != Viewer::Text && !tab->viewer_path.empty())
    return tab->viewer_path;
  if (tab->document && tab->document->has_path)
    return tab->document->path;
  return {};
}

// The branches that end in `document_name` need `document` to be set, as it is read without a null
// test.
std::string tab_name(const Tab *tab) {
  switch (tab->viewer) {
  case Viewer::Hex:
  case Viewer::Certificate:
  case Viewer::Archive:
  case Viewer::Image:
  case Viewer::Video: return element_or_dot(tab->viewer_path);
  case Viewer::Loading: {
    std::string_view e = last_element(tab->viewer_path);
    // An empty path here means an untitled text, whereas the viewers above would show ".".
    return e.empty() ? std::string("Untitled") : std::string(e);
  }
  case Viewer::Diff:
    if (tab->diff)
      return diff_tab_name(tab);
    return document_name(tab->document);
  case Viewer::Commit: return commit_tab_name(tab);
  case Viewer::Search_Results:
    if (tab->search)
      return fmt::format("Search: {}", tab->search->view.inputs.query);
    return document_name(tab->document);
  default: return document_name(tab->document);
  }
}

// Test `found`, not `index`: a miss also has index 0, which is a valid place. The index counts
// within the leaf's own group.
Tab_Location tab_location(const Workspace &ws, const Tab *tab) {
  for (Split_Node *leaf : leaves(ws)) {
    const std::vector<Tab *> &tabs = leaf->group->tabs;
    auto it = std::find(tabs.begin(), tabs.end(), tab);
    if (it != tabs.end())
      return {leaf, it - tabs.begin(), true};
  }
  return {};
}

Tab *active_tab(App_Window *w) {
  Split_Node *leaf = w->workspace.active;
  // A negative `active_tab` means no tab is active; any other value has to be below the group's
  // tab count.
  if (!leaf || !leaf->group || leaf->group->active_tab < 0)
    return nullptr;
  return leaf->group->tabs[size_t(leaf->group->active_tab)];
}

// With a document open in several groups the focused tab wins, then the first in leaf order. A
// null `doc` matches a tab that has no document.
Tab *tab_of(App_Window *w, const Document *doc) {
  Tab *active = active_tab(w);
  if (active && active->document == doc)
    return active;
  for (Split_Node *leaf : leaves(w->workspace))
    for (Tab *tab : leaf->group->tabs)
      if (tab->document == doc)
        return tab;
  return nullptr;
}

}
