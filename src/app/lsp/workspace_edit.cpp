/*
 * Resolves a server's text edits against the current text and applies them as one batch.
 * apply_workspace_edit hands each op to apply_document_edits, which takes the open path when a
 * document matches and the disk path otherwise. Both paths resolve the whole set of edits before
 * they change anything, so overlapping edits are refused with the text untouched. The cause of a
 * refusal travels back through an optional string, which the outer call folds into its message.
 */
#include "app/lsp/workspace_edit.h"

#include <memory_resource>

#include <fmt/format.h>

#include "app/documents/open.h"
#include "app/lsp/lsp_state.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "editor/editor.h"
#include "lsp/client.h"
#include "lsp/document.h"
#include "lsp/uri.h"
#include "text/buffer.h"
#include "text/file_read.h"
#include "text/file_save.h"

namespace app {

namespace {

// An empty folder contains nothing, so a missing server root or an unopened folder cannot admit a
// path. Only the folder is cleaned here; the caller passes a path that is cleaned already.
bool inside(const std::string &path, std::string_view folder) {
  if (folder.empty())
    return false;
  const std::string root = clean_path(folder);
  return root == "/" || path_under(path, root);
}

void fail(std::string *reason, std::string_view text) {
  if (reason)
    *reason = text;
}

// Columns count units of this encoding, so the wrong one shifts every edit after a non-ASCII
// character: "é" is one unit in UTF-16 and two in UTF-8. UTF-16 is the protocol's default.
lsp::Encoding encoding_of(const Edit_Source &source, const Document *doc) {
  if (source.client)
    return source.client->encoding;
  if (doc && doc->lsp.client)
    return doc->lsp.client->encoding;
  return lsp::Encoding::UTF16;
}

// An edit for a version other than the one the server was last sent is for another text.
bool version_holds(const Edit_Source &source, const Document *doc) {
  // With no version, client or document there is nothing to compare, and the edit passes. So does
  // one for a document the client does not list; an edit for version 7 is refused once version 8
  // was sent.
  if (!source.version || !source.client || !doc)
    return true;
  auto it = source.client->documents.find(std::string_view(doc->lsp.path));
  return it == source.client->documents.end() || it->second->version == *source.version;
}

// Every check comes before the first change, so a false return leaves the buffer as it was.
bool edit_open(App_Window *w, Document *doc, std::span<const lsp::Text_Edit> edits, const Edit_Source &source,
               std::string *reason) {
  if (doc->read_only || !doc->buffer) {
    fail(reason, "the document is read-only");
    return false;
  }
  if (!version_holds(source, doc)) {
    fail(reason, "the document changed since");
    return false;
  }
  std::pmr::monotonic_buffer_resource memory;
  auto resolved = lsp::resolve_edits(doc->buffer->root, edits, encoding_of(source, doc), memory);
  if (!resolved) {
    fail(reason, "the edits overlap");
    return false;
  }
  // No edits is a success that leaves the tab's version and preview flag alone.
  if (resolved->empty())
    return true;
  Tab *tab = tab_of(w, doc);
  Workspace &ws = w->workspace;
  Tab *outer = ws.target;
  // The workspace targets the edited tab, or none, only during the replacement. A return added
  // before the restore below would leave the wrong target behind.
  ws.target = tab;
  if (tab) {
    const editor::Change_List changes(resolved->begin(), resolved->end());
    editor::replace_ranges(tab->editor, changes, nullptr, 0);
    tab->preview = false;
    tab->editor.version++;
  } else {
    // No tab shows the document, so there is no editor to go through and the buffer is changed
    // directly.
    text::replace_batch(doc->buffer, {resolved->items, size_t(resolved->count)});
  }
  ws.target = outer;
  return true;
}

void log_written(App_Window *w, lsp::Client *client, std::string_view path) {
  const std::string text = fmt::format("edited {} on disk", path);
  if (client) {
    lsp::Log_Entry e;
    e.kind = lsp::Log_Kind::Info;
    e.text = text;
    lsp::log_add(client->log, e);
  } else {
    lsp_output_notes(lsp_state(w), "edits", {text});
  }
}

bool edit_closed(App_Window *w, const std::string &path, std::span<const lsp::Text_Edit> edits,
                 const Edit_Source &source, std::string *reason) {
  const std::string cleaned = clean_path(path);
  // Lying under either folder is enough. Without a client the first test gets an empty folder and
  // fails, which leaves the window's folder to decide.
  if (!inside(cleaned, source.client ? std::string_view(source.client->root) : std::string_view()) &&
      !inside(cleaned, w->folder)) {
    fail(reason, "outside the project");
    return false;
  }
  text::Opened opened = text::open_file(path, text::DEFAULT_OPEN_OPTIONS);
  if (opened.error != text::File_Error::None) {
    fail(reason, text::file_error_sentence(opened.error, path, "opened", opened.system_error));
    return false;
  }
  // From here on the buffer is open, so the branches set ok and fall through to buffer_destroy
  // instead of returning.
  bool ok = false;
  std::pmr::monotonic_buffer_resource memory;
  auto resolved = lsp::resolve_edits(opened.buffer->root, edits, encoding_of(source, nullptr), memory);
  if (!resolved) {
    fail(reason, "the edits overlap");
  } else if (resolved->empty()) {
    // Nothing to change: success, without rewriting the file.
    ok = true;
  } else {
    text::replace_batch(opened.buffer, {resolved->items, size_t(resolved->count)});
    text::Save_Report report;
    const text::File_Error e = text::save_file(opened.buffer->root, &opened.info, &report);
    if (e == text::File_Error::None) {
      ok = true;
      log_written(w, source.client, path);
    } else {
      fail(reason, text::save_error_sentence(e, opened.info, report));
    }
  }
  text::buffer_destroy(opened.buffer);
  return ok;
}

}

// The exact match is tried on all documents first, so it wins over an earlier document that only
// matches once cleaned.
Document *lsp_document(App_Window *w, std::string_view path) {
  for (Document *doc : w->workspace.documents)
    if (!doc->lsp.path.empty() && doc->lsp.path == path)
      return doc;
  return find_document(w->workspace, path);
}

bool apply_document_edits(App_Window *w, std::string_view path, std::span<const lsp::Text_Edit> edits,
                          const Edit_Source &source, std::string *reason) {
  if (Document *doc = lsp_document(w, path))
    return edit_open(w, doc, edits, source, reason);
  return edit_closed(w, std::string(path), edits, source, reason);
}

Edit_Outcome apply_workspace_edit(App_Window *w, const lsp::Workspace_Edit &edit, lsp::Client *client) {
  if (edit.has_file_ops)
    return {false, "Orvex does not create, rename or delete files from edits"};
  for (const lsp::Workspace_Edit_Op &op : edit.ops) {
    const auto *d = std::get_if<lsp::Document_Edit>(&op);
    if (!d)
      return {false, "Orvex does not create, rename or delete files from edits"};
    std::pmr::monotonic_buffer_resource memory;
    const std::optional<std::pmr::string> path = lsp::uri_to_path(d->uri, memory);
    if (!path)
      return {false, "bad URI"};
    // An absent version must stay nullopt, which turns the version check off; a default number
    // would be compared as if the server had sent it.
    Edit_Source source{client, d->has_version ? std::optional<int64_t>(d->version) : std::nullopt};
    std::string reason;
    if (!apply_document_edits(w, *path, {d->edits.items, size_t(d->edits.count)}, source, &reason))
      return {false, fmt::format("could not edit {}: {}", std::string_view(*path), reason)};
  }
  return {};
}

}
