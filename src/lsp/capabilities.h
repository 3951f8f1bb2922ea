// What a server offers, read once from the "capabilities" object of its reply to "initialize".
// Every provider may be a boolean or an options object; a missing or null member means the
// feature is not offered.
#pragma once
#include "lsp/parse.h"

namespace lsp {

enum class Text_Sync_Kind : uint8_t { None = 0, Full = 1, Incremental = 2 };

struct Server_Capabilities {
  Encoding position_encoding = Encoding::UTF16;
  bool open_close = false;
  Text_Sync_Kind change = Text_Sync_Kind::None;
  bool save = false;
  bool save_include_text = false;
  bool completion = false;
  bool completion_resolve = false;
  Strings completion_triggers;
  bool hover = false;
  bool signature_help = false;
  Strings signature_triggers;
  Strings signature_retriggers;
  bool definition = false;
  bool type_definition = false;
  bool implementation = false;
  bool references = false;
  bool rename = false;
  bool prepare_rename = false;
  bool formatting = false;
  bool range_formatting = false;
  bool code_action = false;
  bool code_action_resolve = false;
  Strings code_action_kinds;
  bool execute_command = false;
  Strings commands;
  bool document_symbol = false;
  bool workspace_symbol = false;
  bool inlay_hint = false;
  // clangd's own "clangd/inlayHints" (clangd 14 answers only that one).
  bool clangd_inlay_hints = false;
};

// Never fails: a value that is not an object offers nothing (UTF-16 positions). The string lists
// are allocated from `memory`.
Server_Capabilities parse_capabilities(const Json *v, Memory &memory);

}
