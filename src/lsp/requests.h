// What every request about a document has in common: the document's record at the server, the
// server brought up to date with its text, and params written as compact JSON; three whole
// requests (at a position, completion, command execution) and the params fragments several
// requests share.
#pragma once
#include "lsp/client.h"
#include "lsp/dispatch.h"
#include "lsp/document.h"
#include "lsp/json.h"
#include "lsp/parse.h"

#include <memory_resource>
#include <span>
#include <string_view>

namespace lsp {

enum class Completion_Trigger : uint8_t { Invoked = 1, Character = 2, Incomplete = 3 };

// The record of `path` when the client runs, `supported` (the request's capability) holds and,
// after a flush, the document is open at the server; else none.
Document *doc_request(Client &client, std::string_view path, bool supported);

// {"textDocument":{"uri":U} with the outer object left open.
void write_document_params(Json_Buffer &out, const Document &document);
// ,"options":{"tabSize":N,"insertSpaces":B} with a tab size below 2 written as 1.
void write_formatting_options(Json_Buffer &out, int64_t tab_size, bool insert_spaces);
void write_command(Json_Buffer &out, const Command &command);
void write_diagnostics(Json_Buffer &out, std::span<const Diagnostic> diagnostics);

// 0 when no request was sent.
Request_Id position_request(Client &client, Request_Kind kind, std::string_view path, int64_t line, int64_t character,
                            bool supported);
Request_Id request_completion(Client &client, std::string_view path, int64_t line, int64_t character,
                              Completion_Trigger trigger, std::string_view trigger_character = {});
// The item written back as the server sent it (members in a fixed order, each only when set).
void write_completion_item(Json_Buffer &out, const Completion_Item &item);
// "completionItem/resolve" for the item, about no document; 0 when nothing was sent.
Request_Id request_completion_resolve(Client &client, const Completion_Item &item);
// The reply is not waited for.
void request_execute_command(Client &client, const Command &command);

}
