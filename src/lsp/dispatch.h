// Turning one framed message body into a record the main thread uses without touching JSON: a
// reply is matched with its pending request, parsed by the request's kind into a Response that owns
// its memory and logged with its round-trip time; a server notification or request is parsed by
// its method into a Message. Both are queued on the client (push_incoming). Runs on the reader
// thread, in the reader's parse arena, which is emptied after every message.
#pragma once
#include "lsp/capabilities.h"
#include "lsp/symbols.h"
#include "lsp/transport.h"
#include "lsp/workspace_edit.h"

#include <memory_resource>
#include <string_view>
#include <variant>

namespace lsp {

enum class Request_Kind : uint8_t {
  Initialize = 0,
  Shutdown,
  Completion,
  Completion_Resolve,
  Hover,
  Signature_Help,
  Definition,
  Type_Definition,
  Implementation,
  References,
  Prepare_Rename,
  Rename,
  Formatting,
  Range_Formatting,
  Code_Action,
  Code_Action_Resolve,
  Execute_Command,
  Document_Symbol,
  Workspace_Symbol,
  Inlay_Hint,
  Clangd_Inlay_Hints,  // clangd's extension: the same hints, kinds by name
  Count
};
extern const std::string_view METHODS[size_t(Request_Kind::Count)];

struct Locations {
  base::List<Location> items;
};
struct Text_Edits {
  base::List<Text_Edit> items;
};
// The answer to "textDocument/prepareRename": a range with an optional placeholder, a bare range,
// or {"defaultBehavior": B} (the client finds the word itself).
struct Prepare_Rename {
  Range range;
  bool has_range = false;
  std::string_view placeholder;
  bool default_behavior = false;
};
struct Code_Actions {
  base::List<Code_Action> items;
};

enum class Inlay_Hint_Kind : uint8_t { None = 0, Type = 1, Parameter = 2 };
struct Inlay_Hint_Part {
  std::string_view value;
  std::string_view tooltip;
  Location location;
  bool has_location = false;
};
struct Inlay_Hint {
  Position position;
  std::string_view label;  // the parts' values joined when the label is a list of parts
  base::List<Inlay_Hint_Part> parts;
  Inlay_Hint_Kind kind = Inlay_Hint_Kind::None;
  std::string_view tooltip;
  bool padding_left = false;
  bool padding_right = false;
};
struct Inlay_Hints {
  base::List<Inlay_Hint> items;
};
struct Raw_Result {
  std::string_view json;
};

// index() is the tag: 0 when nothing was parsed.
using Result = std::variant<std::monostate, Completion_List, Completion_Item, Hover, Signature_Help, Locations,
                            Prepare_Rename, Workspace_Edit, Text_Edits, Code_Actions, Code_Action, Document_Symbols,
                            Workspace_Symbols, Inlay_Hints, Raw_Result, Server_Capabilities>;

struct Response {
  Request_Id id = 0;
  Request_Kind kind = Request_Kind::Initialize;
  uint8_t error = 0;  // 0 a result, 1 an error reply, 2 the server went away
  int64_t error_code = 0;
  std::string_view error_message;
  Result result;
  std::string_view uri;  // of the pending request, empty when none
  int64_t version = 0;
  int64_t duration = 0;
  std::pmr::monotonic_buffer_resource arena;  // every string and list above

  explicit Response(std::pmr::memory_resource *upstream) : arena(32 << 10, upstream) {}
};
Response *response_new(std::pmr::memory_resource *allocator);
void response_destroy(Response *r);

struct Publish_Diagnostics {
  std::string_view uri;
  base::List<Diagnostic> diagnostics;
  int64_t version = 0;
  bool has_version = false;
};
struct Show_Message {
  Message_Type type = Message_Type::None;
  std::string_view message;
  Strings actions;  // titles
};
struct Apply_Edit {
  std::string_view label;
  Workspace_Edit edit;
};
struct Progress_Params {
  std::string_view token;  // JSON text, so that string and number tokens compare exactly
  std::string_view kind;
  std::string_view title;
  std::string_view message;
  int64_t percentage = -1;
  bool cancellable = false;
};
struct Configuration_Params {
  Strings sections;
};
struct Registration_Item {
  std::string_view id;
  std::string_view method;
  Strings triggers;
  Strings retriggers;
  bool resolve = false;
  bool include_text = false;
  bool prepare_rename = false;
  Text_Sync_Kind change = Text_Sync_Kind::None;
  bool has_sync_kind = false;
};
struct Registration_Params {
  bool unregister = false;
  base::List<Registration_Item> items;
};
struct Work_Done_Create {
  std::string_view token;
};

using Server_Params = std::variant<std::monostate, Publish_Diagnostics, Show_Message, Apply_Edit, Progress_Params,
                                   Configuration_Params, Registration_Params, Work_Done_Create>;

struct Message {
  std::string_view method;
  std::string_view id;  // JSON text (a string keeps its quotes); empty for a notification
  Server_Params params;
  std::pmr::monotonic_buffer_resource arena;

  explicit Message(std::pmr::memory_resource *upstream) : arena(16 << 10, upstream) {}
};
Message *message_new(std::pmr::memory_resource *allocator);
void message_destroy(Message *m);

Locations parse_locations(const Json *v, Memory &memory);
// Never fails: a value that is not an object gives the empty record.
Prepare_Rename parse_prepare_rename(const Json *v, Memory &memory);
Inlay_Hint parse_inlay_hint(const Json *v, Memory &memory);
Server_Params parse_server_params(std::string_view method, const Json *params, Memory &memory);

// Reader thread. `body` is valid only during the call; `arena` is emptied before it returns.
void handle_body(Transport *t, std::string_view body, Parse_Arena &arena);

// Raw monotonic clock, nanoseconds.
int64_t monotonic_raw_ns();

}
