// Workspace edits and code actions as a server sends them: a workspace edit changes several
// documents at once (the reply to a rename, a code action's edit, "workspace/applyEdit"), a code
// action is a fix or refactoring offered for a range. The parsers are total, as those of parse.h
// are, and copy every string and list into the memory given.
#pragma once
#include "lsp/parse.h"

#include <variant>

namespace lsp {

// version: the document version the edits were computed for, when has_version.
struct Document_Edit {
  std::string_view uri;
  int64_t version = 0;
  bool has_version = false;
  base::List<Text_Edit> edits;
};
struct Create_File {
  std::string_view uri;
  bool overwrite = false;
  bool ignore_if_exists = false;
};
struct Rename_File {
  std::string_view old_uri;
  std::string_view new_uri;
  bool overwrite = false;
  bool ignore_if_exists = false;
};
struct Delete_File {
  std::string_view uri;
  bool recursive = false;
  bool ignore_if_not_exists = false;
};
using Workspace_Edit_Op = std::variant<Document_Edit, Create_File, Rename_File, Delete_File>;

// ops in the order the server listed them ("changes" keys sorted bytewise).
struct Workspace_Edit {
  base::List<Workspace_Edit_Op> ops;
  bool has_file_ops = false;
};

// "documentChanges" when it is a non-empty array, else the "changes" map, else nothing.
Workspace_Edit parse_workspace_edit(const Json *v, Memory &memory);

// disabled: empty when enabled, else the server's reason ("disabled" when it gave none). data:
// the "data" member as JSON text (a null one included), empty when missing.
struct Code_Action {
  std::string_view title;
  std::string_view kind;
  base::List<Diagnostic> diagnostics;
  bool is_preferred = false;
  std::string_view disabled;
  Workspace_Edit edit;
  bool has_edit = false;
  Command command;
  bool has_command = false;
  bool is_command = false;  // the server sent a bare Command
  std::string_view data;
};

Code_Action parse_code_action(const Json *v, Memory &memory);
// The action as "codeAction/resolve" sends it back: title, kind, diagnostics, isPreferred,
// command and data (the edit and the disabled reason are left out).
void write_code_action(Json_Buffer &out, const Code_Action &action);

}
