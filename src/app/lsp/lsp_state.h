// A window's language servers: its server table (built-in rows and the "lsp" settings), one client
// per pair of server and project root, the diagnostics the servers published by document path,
// and the Output log of their messages. Once per frame `lsp_frame` attaches the window's documents
// to their servers, sends their changes after a short pause in typing, drains every client, acts
// on what the clients report and rebuilds the marks of documents whose diagnostics changed. All of
// it runs on the main thread.
#pragma once
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/lsp/completion.h"
#include "app/lsp/inlays.h"
#include "app/lsp/lsp_code.h"
#include "app/lsp/lsp_features.h"
#include "app/lsp/navigation.h"
#include "app/lsp/references.h"
#include "app/lsp/rename.h"
#include "lsp/client.h"
#include "lsp/config.h"
#include "ui/view.h"

namespace lsp {
struct Message;
struct Publish_Diagnostics;
}

namespace app {

struct App_Window;
struct Document;

struct Lsp_Client_Entry {
  std::string server, root;
  lsp::Client *client = nullptr;
  int64_t log_seq = 0;  // the newest log entry copied to the Output log
};

// The diagnostics a server published for one path; `message` owns `published`.
struct Lsp_Diagnostics {
  const lsp::Publish_Diagnostics *published = nullptr;
  lsp::Message *message = nullptr;
  lsp::Client *client = nullptr;
};

struct Output_Batch {
  std::string server;
  std::span<lsp::Log_Entry> entries;  // copies, freed with lsp::log_entries_destroy
};

// What a project's settings set for a server (its command line, settings and initialization
// options), as the user answered for one folder. `command_line` is empty when the project names
// none, and so are `settings` and `initialization_options` when it sets none.
struct Command_Answer {
  std::string folder, server, command_line, settings, initialization_options;
  bool allowed = false;
};

// What a project's settings set for a server, not answered yet: asked over the window once it
// shows. Until then the server's row keeps what it had without the project, and documents of the
// languages it serves wait for the answer. `command` and `args` are what would run.
struct Command_Question {
  std::string folder, server, command_line, settings, initialization_options;
  std::string command;
  std::vector<std::string> args;
};

// A file outside the window's folder that a server's answer led to (a definition, a reference, a
// symbol, a problem): served by the client of that server and root, which reached it, and not by
// a server of its own rooted where it lies.
struct Reached_File {
  std::string folder, server, root;  // the window's folder then, and the client's server and root
};

struct Lsp_State {
  lsp::Server_Table table;
  bool table_built = false;
  std::string settings_key;  // the "lsp" texts of the last rebuild
  std::vector<Lsp_Client_Entry> clients;
  std::unordered_map<std::string, Lsp_Diagnostics> diagnostics;  // by real path
  int64_t diagnostics_generation = 0;
  std::deque<Output_Batch> output;  // oldest first
  int64_t output_total = 0;
  bool output_changed = false;
  std::vector<Command_Answer> answers;  // read from the session folder once
  bool answers_read = false;
  std::vector<Command_Question> questions;                // oldest first
  std::unordered_map<std::string, Reached_File> reached;  // by real path; kept with the session
  std::string reached_session;                            // the session folder `reached` was read from
  bool reached_read = false;
  bool asking = false;  // a question runs over the window
  Completion_State completion;
  Snippet_Mode snippet;
  Lsp_Features features;
  Code_Action_State actions;
  Nav_Request nav;
  Reference_List references;  // the References tab
  Rename_State rename;
  std::unordered_map<const Document *, Doc_Inlays *> inlays;  // owned
};

// The window's state, made on first use.
Lsp_State &lsp_state(App_Window *window);

// Once per frame, from the frame's language-server step.
void lsp_frame(App_Window *window);
// With the window: every client stopped (one wait for all of them) and freed.
void lsp_destroy(App_Window *window);
// Outside any frame, from the main loop: asks the project's command-line questions of a window
// that has shown, one after another; an Allow rebuilds the table, and the documents that waited
// are attached on the next frames.
void lsp_ask_questions(App_Window *window);
// After the window's settings were read again: the table is rebuilt, and the clients restarted,
// only when an "lsp" text changed.
void lsp_settings_changed(App_Window *window);

// A path a server's answer names is about to be opened: when it lies outside the window's folder,
// the document is served by this client (when it is one of the window's) instead of a server of
// its own, also after a session restore.
void lsp_reached(App_Window *window, std::string_view path, const lsp::Client *by);

// The protocol's id of a syntax language ("c_sharp" is "csharp", "bash" "shellscript", "tsx"
// "typescriptreact"; the others as they are).
std::string_view protocol_language_id(std::string_view language_id);
// The text quoted for a question: in double quotes, with a quote and a backslash escaped by a
// backslash, line feeds, carriage returns, tabs and escapes written \n, \r, \t and \e, other
// control bytes and bytes that are not UTF-8 as \xNN, and invisible or blank code points (other
// than the space) as \u{XXXX}: what the text holds can be read from it, and one cannot end it.
std::string visible_quoted(std::string_view text);
// The project root of a document: the window's folder when the path lies inside it, else the
// document's own folder.
std::string lsp_root_for(std::string_view window_folder, std::string_view path);

// Documents and their clients (lsp_sync.cpp).
void lsp_doc_attach(App_Window *window, Document *doc, lsp::Client *client, std::string_view language_id);
// Stops listening to the document's changes, closes it on the server (unless the client stopped)
// and clears its language-server fields; it is tried again on a later frame.
void lsp_doc_detach(Document *doc);
// The document leaves its server for good under its present name (it moved, or took another
// language): what the features keep of it (symbols, hints) goes with the detach, since it came
// from the server under the old name and the document has no client until it is attached again.
void lsp_doc_leave(App_Window *window, Document *doc);
// The workspace's hook: a document is about to be freed.
void lsp_document_freed(void *window, Document *doc);

// Appends a batch to the Output log, then drops its oldest batches while the others still hold
// at least 1000 entries.
void lsp_output_append(Lsp_State &state, std::string_view server, std::span<lsp::Log_Entry> entries);

// Notes of the window's own, as one batch of the Output log under `source`.
void lsp_output_notes(Lsp_State &state, std::string_view source, const std::vector<std::string> &notes);

// The status bar's share: the language-server text when no message is shown.
std::string lsp_status_text(App_Window *window);
// A mark's severity for a diagnostic's (none counts as an error).
ui::Severity mark_severity(lsp::Diagnostic_Severity severity);

// "orvex.toggleInlayHints": the user's "editor.inlayHints.enabled" set to the opposite of what
// the active document's language resolves ("off" without an active tab).
void toggle_inlay_hints(App_Window *window);
// "orvex.restartLanguageServer": the active document's server given up and started again with a
// fresh crash count, whatever its state.
void restart_language_server(App_Window *window);

// For tests: applied to the options of every client made.
extern void (*lsp_client_options)(lsp::Client_Options &options);

}
