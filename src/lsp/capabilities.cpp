/*
 * Turns the capabilities JSON of a language server into a flat Server_Capabilities record.
 * parse_capabilities starts from a record with everything off and UTF-16 positions, then fills it
 * member by member; read_sync does the same for document sync, and provider handles features
 * offered by a boolean or an options object. The string lists use the caller's `memory`, so the
 * record is usable only while that memory lives.
 */
#include "lsp/capabilities.h"

#include <algorithm>

namespace lsp {

namespace {

// A boolean gives its value; any other present value (an options object) offers the feature.
bool provider(const Json *caps, std::string_view key) {
  const Json *v = get(caps, key);
  return present(v) && (!v->IsBool() || v->GetBool());
}

// The number comes from the server, so it is clamped to the enum's range before the cast: a
// missing value or -1 gives None, 7 gives Incremental.
Text_Sync_Kind sync_kind(std::optional<int64_t> n) { return Text_Sync_Kind(std::clamp<int64_t>(n.value_or(0), 0, 2)); }

void read_sync(Server_Capabilities &c, const Json *sync) {
  if (sync && sync->IsNumber()) {
    std::optional<int64_t> n = json_integer(sync);
    c.change = sync_kind(n);
    // The bare number form has no separate open/close or save settings, so a positive kind turns
    // both on: 2 gives Incremental with open_close and save true, 0 leaves both false.
    c.open_close = c.save = n.value_or(0) > 0;
    return;
  }
  if (!sync || !sync->IsObject())
    return;
  c.open_close = json_bool(get(sync, "openClose"));
  c.change = sync_kind(json_integer(get(sync, "change")));
  const Json *save = get(sync, "save");
  if (!present(save))
    return;
  if (save->IsBool()) {
    c.save = save->GetBool();
    return;
  }
  // An options object offers save by being there, even when empty; the document's text is sent
  // along only if includeText asks for it.
  c.save = true;
  c.save_include_text = json_bool(get(save, "includeText"));
}

}

Server_Capabilities parse_capabilities(const Json *v, Memory &memory) {
  Server_Capabilities c;
  if (!v || !v->IsObject())
    return c;
  // Only this exact name changes the default; another encoding, such as "utf-32", leaves UTF-16.
  if (json_string(get(v, "positionEncoding")) == "utf-8")
    c.position_encoding = Encoding::UTF8;
  read_sync(c, get(v, "textDocumentSync"));

  const Json *completion = get(v, "completionProvider");
  c.completion = present(completion);
  c.completion_resolve = json_bool(get(completion, "resolveProvider"));
  c.completion_triggers = parse_strings(get(completion, "triggerCharacters"), memory);

  c.hover = provider(v, "hoverProvider");
  const Json *signature = get(v, "signatureHelpProvider");
  c.signature_help = present(signature);
  c.signature_triggers = parse_strings(get(signature, "triggerCharacters"), memory);
  c.signature_retriggers = parse_strings(get(signature, "retriggerCharacters"), memory);

  c.definition = provider(v, "definitionProvider");
  c.type_definition = provider(v, "typeDefinitionProvider");
  c.implementation = provider(v, "implementationProvider");
  c.references = provider(v, "referencesProvider");
  c.rename = provider(v, "renameProvider");
  // prepareProvider belongs to the options form of renameProvider, so it is read one level deeper
  // than the feature itself.
  c.prepare_rename = json_bool(get(get(v, "renameProvider"), "prepareProvider"));
  c.formatting = provider(v, "documentFormattingProvider");
  c.range_formatting = provider(v, "documentRangeFormattingProvider");

  c.code_action = provider(v, "codeActionProvider");
  const Json *actions = get(v, "codeActionProvider");
  c.code_action_resolve = json_bool(get(actions, "resolveProvider"));
  c.code_action_kinds = parse_strings(get(actions, "codeActionKinds"), memory);

  const Json *commands = get(v, "executeCommandProvider");
  c.execute_command = present(commands);
  c.commands = parse_strings(get(commands, "commands"), memory);

  c.document_symbol = provider(v, "documentSymbolProvider");
  c.workspace_symbol = provider(v, "workspaceSymbolProvider");
  c.inlay_hint = provider(v, "inlayHintProvider");
  c.clangd_inlay_hints = provider(v, "clangdInlayHintsProvider");
  return c;
}

}
