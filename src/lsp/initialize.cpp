/*
 * Builds the parameters of the initialize request and completes the handshake when its reply
 * arrives. handle_response passes the reply to handle_initialized, which either gives up on the
 * server or stores the capabilities and encoding, sends the follow-up notifications and moves the
 * client to Running. Documents recorded before that point wait in client.documents and are opened
 * last, when both state and encoding are settled.
 */
#include "lsp/initialize.h"

#include "lsp/dispatch.h"
#include "lsp/document.h"
#include "lsp/send.h"

#include <unistd.h>

namespace lsp {

// One constant text, members in a fixed order, no blanks.
const std::string_view CLIENT_CAPABILITIES =
    R"({"general":{"positionEncodings":["utf-8","utf-16"]},"window":{"workDoneProgress":true,"showMessage":{"messageActionItem":{"additionalPropertiesSupport":false}}},)"
    R"("workspace":{"applyEdit":true,"workspaceEdit":{"documentChanges":true,"resourceOperations":["create",)"
    R"("rename","delete"],"failureHandling":"abort"},"configuration":true,"workspaceFolders":true,"didChangeConfiguration":{"dynamicRegistration":false},)"
    R"("symbol":{"symbolKind":{"valueSet":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,)"
    R"(24,25,26]},"tagSupport":{"valueSet":[1]}},"executeCommand":{},"inlayHint":{"refreshSupport":true}},)"
    R"("textDocument":{"synchronization":{"didSave":true,"willSave":false,"willSaveWaitUntil":false},"publishDiagnostics":{"relatedInformation":true,)"
    R"("versionSupport":true,"tagSupport":{"valueSet":[1,2]},"codeDescriptionSupport":true,"dataSupport":true},)"
    R"("completion":{"completionItem":{"snippetSupport":true,"commitCharactersSupport":true,"documentationFormat":["markdown",)"
    R"("plaintext"],"deprecatedSupport":true,"preselectSupport":true,"tagSupport":{"valueSet":[1]},"insertReplaceSupport":true,)"
    R"("resolveSupport":{"properties":["documentation","detail","additionalTextEdits","command"]},"labelDetailsSupport":true},)"
    R"("completionItemKind":{"valueSet":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,)"
    R"(25]},"contextSupport":true,"completionList":{"itemDefaults":["commitCharacters","editRange","insertTextFormat",)"
    R"("data"]}},"hover":{"contentFormat":["markdown","plaintext"]},"signatureHelp":{"signatureInformation":{"documentationFormat":["markdown",)"
    R"("plaintext"],"parameterInformation":{"labelOffsetSupport":true},"activeParameterSupport":true},)"
    R"("contextSupport":true},"definition":{"linkSupport":true},"typeDefinition":{"linkSupport":true},)"
    R"("implementation":{"linkSupport":true},"references":{},"documentSymbol":{"hierarchicalDocumentSymbolSupport":true,)"
    R"("symbolKind":{"valueSet":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26]},)"
    R"("tagSupport":{"valueSet":[1]}},"formatting":{},"rangeFormatting":{},"codeAction":{"codeActionLiteralSupport":{"codeActionKind":{"valueSet":["",)"
    R"("quickfix","refactor","refactor.extract","refactor.inline","refactor.rewrite","source","source.organizeImports",)"
    R"("source.fixAll"]}},"isPreferredSupport":true,"disabledSupport":true,"dataSupport":true,"resolveSupport":{"properties":["edit",)"
    R"("command"]}},"rename":{"prepareSupport":true,"prepareSupportDefaultBehavior":1},"inlayHint":{}}})";

// Assembles the object by hand around CLIENT_CAPABILITIES, which is pasted in as finished JSON.
// The root goes out as a path, as a URI and as the only workspace folder, so client.root and
// client.root_uri must name the same directory.
std::pmr::string initialize_params(const Client &client) {
  std::pmr::string out(client.allocator);
  out.append(R"({"processId":)");
  // Lets the server watch this process and exit when it is gone.
  write_integer(out, int64_t(getpid()));
  out.append(R"(,"clientInfo":{"name":"orvex"},"rootPath":)");
  write_json_string(out, client.root);
  out.append(R"(,"rootUri":)");
  write_json_string(out, client.root_uri);
  out.append(R"(,"workspaceFolders":[{"uri":)");
  write_json_string(out, client.root_uri);
  out.append(R"(,"name":)");
  write_json_string(out, base_name(client.root));
  out.append(R"(}],"capabilities":)");
  out.append(CLIENT_CAPABILITIES);
  // The configured text is inserted unescaped and unparsed, so it must be one valid JSON value or
  // the whole object is malformed. When it is empty the member is left out, since a name without a
  // value would break the syntax.
  if (!client.config.initialization_options.empty()) {
    out.append(R"(,"initializationOptions":)");
    out.append(client.config.initialization_options);
  }
  out.append(R"(,"trace":"off"})");
  return out;
}

void handle_initialized(Client &client, Response *reply) {
  if (reply->error != 0 || client.state != Client_State::Starting) {
    // The error text is copied out of the reply before the reply is destroyed.
    std::pmr::string text("initialize failed: ", client.allocator);
    text.append(reply->error_message.empty() ? std::string_view("no answer") : reply->error_message);
    response_destroy(reply);
    lost_server(client);
    fail(client, text);
    return;
  }
  response_destroy(client.initialize_reply);
  // The accepted reply is kept, not destroyed; the one from an earlier handshake is freed first.
  client.initialize_reply = reply;
  if (const auto *caps = std::get_if<Server_Capabilities>(&reply->result)) {
    client.server_capabilities = *caps;
    client.capabilities = *caps;
    client.encoding = caps->position_encoding;
  } else {
    client.server_capabilities = {};
    client.capabilities = {};
    // UTF-16 is the protocol's default when no encoding was agreed.
    client.encoding = Encoding::UTF16;
  }
  // The protocol wants this ahead of other notifications, so settings and documents follow it.
  send_notification(client, "initialized", "{}");
  if (!client.config.settings.empty()) {
    std::pmr::string params(R"({"settings":)", client.allocator);
    params.append(client.config.settings);
    params.push_back('}');
    send_notification(client, "workspace/didChangeConfiguration", params);
  }
  // Running has to be set before the loop below, because document_sync_open returns at once in any
  // other state.
  set_state(client, Client_State::Running);
  Client_Event changed;
  changed.kind = Client_Event_Kind::Capabilities_Changed;
  push_event(client, changed);
  // Opens what was recorded while the server was starting; entries already open or too long are
  // passed over.
  for (auto &[path, d] : client.documents) document_sync_open(client, *d);
}

}
