/*
 * Builds request parameters by appending JSON text straight to a buffer, with no value tree in
 * between. A request about a document first passes doc_request, which checks the client and
 * flushes the text; fragments are then written one after another and send_request_raw takes the
 * result. Some fragment writers leave an object open or begin with a comma, so their order
 * matters. Texts that are JSON already, such as arguments and data, are appended unchanged, while
 * plain strings go through write_json_string.
 */
#include "lsp/requests.h"

#include "lsp/send.h"

namespace lsp {

Document *doc_request(Client &client, std::string_view path, bool supported) {
  if (client.state != Client_State::Running || !supported)
    return nullptr;
  auto it = client.documents.find(path);
  if (it == client.documents.end())
    return nullptr;
  // Flushing first makes the request's positions refer to the text the server holds. `opened` is
  // read only afterwards, so that a change the flush makes to it counts.
  flush(client, *it->second);
  return it->second->opened ? it->second : nullptr;
}

void write_document_params(Json_Buffer &out, const Document &d) {
  out.append(R"({"textDocument":{"uri":)");
  write_json_string(out, d.uri);
  // Closes "textDocument" only; the caller adds its further members, each with a leading comma,
  // and the last brace.
  out.push_back('}');
}

// Begins with a comma, so it must follow a member of an open object. Tab sizes -4, 0 and 1 are all
// written as 1, and 2 and above as they are.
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
    // Already JSON text: quoting it would send one string instead of the argument array.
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
    // The enumerators have the protocol's numbers 1 to 4, so the value is written directly; None
    // has no number there and leaves the member out.
    if (d.severity != Diagnostic_Severity::None) {
      out.append(R"(,"severity":)");
      write_integer(out, int64_t(d.severity));
    }
    if (!d.code.empty()) {
      out.append(R"(,"code":)");
      // The code is held as text in both cases and goes back in the kind it came in: 2304 without
      // quotes, "E12" with them.
      if (d.code_is_number)
        out.append(d.code);
      else
        write_json_string(out, d.code);
    }
    if (!d.source.empty()) {
      out.append(R"(,"source":)");
      write_json_string(out, d.source);
    }
    // Written even when empty, because the protocol requires a message in a diagnostic.
    out.append(R"(,"message":)");
    write_json_string(out, d.message);
    // The bits become the protocol's tag numbers, in a list: tags 3 gives [1,2], and tags 2 gives
    // [2] without a leading comma.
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

// The shared body of requests whose parameters are just a document and a position; the caller
// chooses the kind and passes the matching capability as `supported`.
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
  // The URI and version are not added to the JSON here. They go into the pending record, and the
  // version is read after the flush in doc_request.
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
  // The protocol gives a trigger character only for this kind, so `trigger_character` is ignored
  // for the other two.
  if (trigger == Completion_Trigger::Character) {
    params.append(R"(,"triggerCharacter":)");
    write_json_string(params, trigger_character);
  }
  // Closes "context", then the parameters.
  params.append("}}");
  return send_request_raw(client, Request_Kind::Completion, params, d->uri, d->version);
}

// The label comes first and without a condition, so every later member can begin with a comma
// whichever ones are left out.
void write_completion_item(Json_Buffer &out, const Completion_Item &item) {
  out.append(R"({"label":)");
  write_json_string(out, item.label);
  // One non-empty part is enough to write both: a detail of "(x)" alone gives an empty
  // "description" beside it.
  if (!item.label_detail.empty() || !item.label_description.empty()) {
    out.append(R"(,"labelDetails":{"detail":)");
    write_json_string(out, item.label_detail);
    out.append(R"(,"description":)");
    write_json_string(out, item.label_description);
    out.push_back('}');
  }
  if (item.kind != Completion_Item_Kind::None) {
    out.append(R"(,"kind":)");
    write_integer(out, int64_t(item.kind));
  }
  if (!item.detail.empty()) {
    out.append(R"(,"detail":)");
    write_json_string(out, item.detail);
  }
  if (!item.documentation.value.empty()) {
    out.append(R"(,"documentation":{"kind":)");
    out.append(item.documentation.kind == Markup_Kind::Markdown ? R"("markdown")" : R"("plaintext")");
    out.append(R"(,"value":)");
    write_json_string(out, item.documentation.value);
    out.push_back('}');
  }
  if (item.deprecated)
    out.append(R"(,"deprecated":true)");
  if (item.preselect)
    out.append(R"(,"preselect":true)");
  // Sort text, filter text and insert text format are written without a test, even when the texts
  // are empty.
  out.append(R"(,"sortText":)");
  write_json_string(out, item.sort_text);
  out.append(R"(,"filterText":)");
  write_json_string(out, item.filter_text);
  if (!item.insert_text.empty()) {
    out.append(R"(,"insertText":)");
    write_json_string(out, item.insert_text);
  }
  out.append(R"(,"insertTextFormat":)");
  // The protocol's numbers are one above the enum's values (Plain 0 is sent as 1, Snippet 1 as 2),
  // so a plain cast would be wrong.
  out.push_back(item.insert_text_format == Insert_Text_Format::Snippet ? '2' : '1');
  if (item.edit.present) {
    out.append(R"(,"textEdit":{"newText":)");
    write_json_string(out, item.edit.new_text);
    // Equal ranges go out as a plain text edit with one "range". If insert ends at character 5 and
    // replace at 8, both are written, which makes it an insert-replace edit.
    if (item.edit.insert == item.edit.replace) {
      out.append(R"(,"range":)");
      write_range(out, item.edit.insert);
    } else {
      out.append(R"(,"insert":)");
      write_range(out, item.edit.insert);
      out.append(R"(,"replace":)");
      write_range(out, item.edit.replace);
    }
    out.push_back('}');
  }
  if (!item.additional_text_edits.empty()) {
    out.append(R"(,"additionalTextEdits":[)");
    for (int64_t i = 0; i < item.additional_text_edits.size(); i++) {
      if (i > 0)
        out.push_back(',');
      out.append(R"({"range":)");
      write_range(out, item.additional_text_edits[i].range);
      out.append(R"(,"newText":)");
      write_json_string(out, item.additional_text_edits[i].new_text);
      out.push_back('}');
    }
    out.push_back(']');
  }
  if (!item.commit_characters.empty()) {
    out.append(R"(,"commitCharacters":[)");
    for (int64_t i = 0; i < item.commit_characters.size(); i++) {
      if (i > 0)
        out.push_back(',');
      write_json_string(out, item.commit_characters[i]);
    }
    out.push_back(']');
  }
  if (item.has_command) {
    out.append(R"(,"command":)");
    write_command(out, item.command);
  }
  if (!item.data.empty()) {
    out.append(R"(,"data":)");
    // Raw JSON, so the server gets back the same value, be it an object, a number or a string.
    out.append(item.data);
  }
  out.push_back('}');
}

Request_Id request_completion_resolve(Client &client, const Completion_Item &item) {
  if (client.state != Client_State::Running || !client.capabilities.completion_resolve)
    return 0;
  Json_Buffer params(client.allocator);
  write_completion_item(params, item);
  // No URI or version is passed, so the pending record holds an empty URI and version 0.
  return send_request_raw(client, Request_Kind::Completion_Resolve, params);
}

void request_execute_command(Client &client, const Command &command) {
  if (client.state != Client_State::Running || !client.capabilities.execute_command)
    return;
  Json_Buffer params(client.allocator);
  params.push_back('{');
  write_command_members(params, command);
  params.push_back('}');
  // The id is dropped, so the caller can neither poll for the reply nor cancel the request; the
  // pending entry is made all the same.
  send_request_raw(client, Request_Kind::Execute_Command, params);
}

}
