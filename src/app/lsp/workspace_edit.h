// Applying a server's edits to the window: a workspace edit document by document, and the text
// edits of one path, to its open document as one batch and one undo step, or to a file that is
// not open by rewriting it on disk (read and written in its own encoding, replaced atomically,
// logged in the Output tab). Files, never created, renamed or deleted here, are changed only when
// they are open in the window or lie under the server's root or the window's folder; an edit made
// for another version of a document than the one the server was sent is refused. Main thread.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lsp/edits.h"
#include "lsp/workspace_edit.h"

namespace lsp {
struct Client;
}

namespace app {

struct App_Window;
struct Document;

// The open document a server's path names: the first whose language-server path is the path byte
// for byte, else the one whose cleaned path is the path's.
Document *lsp_document(App_Window *window, std::string_view path);

// Where edits come from: the server (its position encoding, its root, its log, the versions it
// was sent), and the version the edits were computed for when the server gave one.
struct Edit_Source {
  lsp::Client *client = nullptr;
  std::optional<int64_t> version;
};

struct Edit_Outcome {
  bool ok = true;
  std::string message;  // why not, when !ok
};

// The ops in order; those before a failing one stay applied. Messages: "Orvex does not create,
// rename or delete files from edits" (nothing applied), "bad URI", "could not edit PATH: REASON".
Edit_Outcome apply_workspace_edit(App_Window *window, const lsp::Workspace_Edit &edit, lsp::Client *client);
// The edits of one path; false with `reason` set ("the edits overlap", "outside the project",
// "the document changed since", a file error) when nothing was changed.
bool apply_document_edits(App_Window *window, std::string_view path, std::span<const lsp::Text_Edit> edits,
                          const Edit_Source &source = {}, std::string *reason = nullptr);

}
