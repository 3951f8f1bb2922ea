#include "lsp/requests.h"

#include "lsp/send.h"

namespace lsp {

Document *doc_request(Client &client, std::string_view path, bool supported) {
  if (client.state != Client_State::Running || !supported)
    return nullptr;
  auto it = client.documents.find(path);
  if (it == client.documents.end())
    return nullptr;
  flush(client, *it->second);
  return it->second->opened ? it->second : nullptr;
}

void write_document_params(Json_Buffer &out, const Document &d) {
  out.append(R"({"textDocument":{"uri":)");
  write_json_string(out, d.uri);
  out.push_back('}');
}

void write_formatting_options(Json_Buffer &out, int64_t tab_size, bool insert_spaces) {
  out.append(R"(,"options":{"tabSize":)");
  write_integer(out, tab_size < 2 ? 1 : tab_size);
  out.append(R"(,"insertSpaces":)");
  out.append(insert_spaces ? "true" : "false");
  out.push_back('}');
}

namespace {

// "command" and, when there are any, "arguments": a command's members after its title, and the
// whole of an executeCommand's parameters.
void write_command_members(Json_Buffer &out, const Command &c) {
  out.append(R"("command":)");
  write_json_string(out, c.command);
  if (!c.arguments.empty()) {
    out.append(R"(,"arguments":)");
    out.append(c.arguments);
  }
}

}

void write_command(Json_Buffer &out, const Command &c) {
  out.append(R"({"title":)");
  write_json_string(out, c.title);
  out.push_back(',');
  write_command_members(out, c);
  out.push_back('}');
}

void write_diagnostics(Json_Buffer &out, std::span<const Diagnostic> diagnostics) {
  out.push_back('[');
  for (size_t i = 0; i < diagnostics.size(); i++) {
    const Diagnostic &d = diagnostics[i];
    if (i > 0)
      out.push_back(',');
    out.append(R"({"range":)");
    write_range(out, d.range);
    if (d.severity != Diagnostic_Severity::None) {
      out.append(R"(,"severity":)");
      write_integer(out, int64_t(d.severity));
    }
    if (!d.code.empty()) {
      out.append(R"(,"code":)");
      if (d.code_is_number)
        out.append(d.code);
      else
        write_json_string(out, d.code);
    }
    if (!d.source.empty()) {
      out.append(R"(,"source":)");
      write_json_string(out, d.source);
    }
    out.append(R"(,"message":)");
    write_json_string(out, d.message);
    if (d.tags & (Unnecessary | Deprecated)) {
      out.append(R"(,"tags":[)");
      if (d.tags & Unnecessary)
        out.push_back('1');
      if ((d.tags & Unnecessary) && (d.tags & Deprecated))
        out.push_back(',');
      if (d.tags & Deprecated)
        out.push_back('2');
      out.push_back(']');
    }
    if (!d.data.empty()) {
      out.append(R"(,"data":)");
      out.append(d.data);
    }
    out.push_back('}');
  }
  out.push_back(']');
}

Request_Id position_request(Client &client, Request_Kind kind, std::string_view path, int64_t line, int64_t character,
                            bool supported) {
  Document *d = doc_request(client, path, supported);
  if (!d)
    return 0;
  Json_Buffer params(client.allocator);
  write_document_params(params, *d);
  params.append(R"(,"position":)");
  write_position(params, line, character);
  params.push_back('}');
  return send_request_raw(client, kind, params, d->uri, d->version);
}

Request_Id request_completion(Client &client, std::string_view path, int64_t line, int64_t character,
                              Completion_Trigger trigger, std::string_view trigger_character) {
  Document *d = doc_request(client, path, client.capabilities.completion);
  if (!d)
    return 0;
  Json_Buffer params(client.allocator);
  write_document_params(params, *d);
  params.append(R"(,"position":)");
  write_position(params, line, character);
  params.append(R"(,"context":{"triggerKind":)");
  write_integer(params, int64_t(trigger));
  if (trigger == Completion_Trigger::Character) {
    params.append(R"(,"triggerCharacter":)");
    write_json_string(params, trigger_character);
  }
  params.append("}}");
  return send_request_raw(client, Request_Kind::Completion, params, d->uri, d->version);
}

void request_execute_command(Client &client, const Command &command) {
  if (client.state != Client_State::Running || !client.capabilities.execute_command)
    return;
  Json_Buffer params(client.allocator);
  params.push_back('{');
  write_command_members(params, command);
  params.push_back('}');
  send_request_raw(client, Request_Kind::Execute_Command, params);
}

}
