/*
 * Drains the queue of parsed server messages: client_update swaps it out under the lock, then
 * hands each reply to handle_response and each server message to handle_message. Those two settle
 * who owns the entry: it is destroyed, stored in client.responses, given to handle_initialized, or
 * attached to a pushed event. The restart and stop timers run after the drain, so a reply already
 * queued is handled before a deadline is checked.
 */
#include "lsp/incoming.h"

#include "lsp/initialize.h"
#include "lsp/registrations.h"
#include "lsp/send.h"
#include "lsp/transport.h"

#include <rapidjson/document.h>

#include <array>

namespace lsp {

namespace {

// Type and text are filled in only for Server_Log entries whose params hold a Show_Message; other
// messages are logged by method alone.
void log_message(Client &client, Log_Kind kind, const Message &m) {
  Log_Entry e;
  e.kind = kind;
  e.method = m.method;
  if (kind == Log_Kind::Server_Log)
    if (const auto *show = std::get_if<Show_Message>(&m.params)) {
      e.message_type = show->type;
      e.text = show->message;
    }
  log_add(client.log, e);
}

// Requests answered with null and nothing else to do.
constexpr std::array<std::string_view, 6> ANSWERED_WITH_NULL = {
    "window/workDoneProgress/create", "workspace/semanticTokens/refresh", "workspace/codeLens/refresh",
    "workspace/diagnostic/refresh",   "workspace/foldingRange/refresh",   "workspace/inlineValue/refresh",
};

bool answered_with_null(std::string_view method) {
  for (std::string_view m : ANSWERED_WITH_NULL)
    if (m == method)
      return true;
  return false;
}

// The event carries m onwards and its typed pointers point into m's params, so the caller must not
// destroy m afterwards. The typed pointer is null when the params hold another type.
void event_with(Client &client, Client_Event_Kind kind, Message *m, int64_t reply = 0) {
  Client_Event e;
  e.kind = kind;
  e.message = m;
  e.reply = reply;
  if (kind == Client_Event_Kind::Diagnostics)
    e.diagnostics = std::get_if<Publish_Diagnostics>(&m->params);
  else if (kind == Client_Event_Kind::Edit_Request)
    e.edit = std::get_if<Apply_Edit>(&m->params);
  else
    e.show = std::get_if<Show_Message>(&m->params);
  push_event(client, e);
}

void run_timers(Client &client) {
  const int64_t now = client_now(client);
  if (client.state == Client_State::Restarting && now - client.restart_at >= 0) {
    launch(client);
  } else if (client.state == Client_State::Stopping && now - client.stop_deadline >= 0) {
    Log_Entry e;
    e.kind = Log_Kind::Info;
    e.text = "shutdown timed out; killed the server";
    log_add(client.log, e);
    lost_server(client);
    set_state(client, Client_State::Stopped);
  }
}

}

std::pmr::string configuration_result(const Client &client, const Configuration_Params &params) {
  std::pmr::string out(client.allocator);
  rapidjson::Document settings;
  const Json *root = nullptr;
  // Settings that are empty or do not parse leave root null, so each section is answered with null
  // and the array still has one entry per section.
  if (!client.config.settings.empty() && parse_json(settings, client.config.settings))
    root = &settings;
  out.push_back('[');
  for (int64_t i = 0; i < params.sections.size(); i++) {
    if (i > 0)
      out.push_back(',');
    const Json *v = root;
    std::string_view section = params.sections[i];
    // Walks one name per dot: "a.b" first takes "a" and leaves "b", then looks up "b" in that
    // member. An empty section skips the loop and yields the whole root, empty parts as in "a..b"
    // are passed over, and a value that is not an object ends the walk with null.
    while (v && !section.empty()) {
      const size_t dot = section.find('.');
      const std::string_view part = section.substr(0, dot);
      section = dot == std::string_view::npos ? std::string_view() : section.substr(dot + 1);
      if (part.empty())
        continue;
      v = v->IsObject() ? get(v, part) : nullptr;
    }
    write_value(out, v);
  }
  out.push_back(']');
  return out;
}

void handle_response(Client &client, Response *r) {
  // handle_initialized takes over r on this path, so it is not destroyed here.
  if (r->id == client.initialize_id && r->kind == Request_Kind::Initialize) {
    handle_initialized(client, r);
    return;
  }
  if (r->kind == Request_Kind::Shutdown) {
    response_destroy(r);
    // The protocol wants exit only after shutdown has been answered, so it is sent from here.
    if (client.state == Client_State::Stopping)
      send_notification(client, "exit", "null");
    return;
  }
  // A cancelled request can still be answered; its reply is thrown away and the mark removed, so
  // the table does not keep ids that are finished.
  if (auto it = client.cancelled_ids.find(r->id); it != client.cancelled_ids.end() && it->second) {
    client.cancelled_ids.erase(it);
    response_destroy(r);
    return;
  }
  // A second reply with one id cannot come from the reader (it takes the pending entry), but the
  // table must not leak the first.
  auto [it, inserted] = client.responses.try_emplace(r->id, r);
  if (!inserted) {
    response_destroy(it->second);
    it->second = r;
  }
}

void handle_message(Client &client, Message *m) {
  const std::string_view method = m->method;
  if (method == "window/showMessage") {
    log_message(client, Log_Kind::Server_Log, *m);
    event_with(client, Client_Event_Kind::Message, m);
    return;
  }
  if (method == "window/logMessage") {
    log_message(client, Log_Kind::Server_Log, *m);
    message_destroy(m);
    return;
  }
  log_message(client, Log_Kind::Received, *m);
  if (method == "textDocument/publishDiagnostics") {
    if (const auto *d = std::get_if<Publish_Diagnostics>(&m->params)) {
      if (d->diagnostics.size() == 0) {
        // client.diagnosed holds the URIs whose latest list was not empty; an empty list is how a
        // server clears a file's diagnostics.
        if (auto it = client.diagnosed.find(std::pmr::string(d->uri, client.allocator)); it != client.diagnosed.end())
          client.diagnosed.erase(it);
      } else {
        client.diagnosed.emplace(d->uri);
      }
    }
    event_with(client, Client_Event_Kind::Diagnostics, m);
    return;
  }
  if (method == "$/progress") {
    if (const auto *report = std::get_if<Progress_Params>(&m->params))
      update_progress(client, *report);
    message_destroy(m);
    return;
  }
  if (method == "window/showMessageRequest") {
    std::span<const std::string_view> actions;
    if (const auto *show = std::get_if<Show_Message>(&m->params))
      actions = {show->actions.begin(), show->actions.end()};
    // The request is not answered here: the event carries the value new_reply returned for m->id.
    event_with(client, Client_Event_Kind::Message_Request, m, new_reply(client, m->id, actions));
    return;
  }
  if (method == "workspace/applyEdit") {
    event_with(client, Client_Event_Kind::Edit_Request, m, new_reply(client, m->id));
    return;
  }
  if (method == "client/registerCapability" || method == "client/unregisterCapability") {
    if (const auto *params = std::get_if<Registration_Params>(&m->params))
      apply_registrations(client, *params);
    send_response(client, m->id, "null");
    Client_Event changed;
    changed.kind = Client_Event_Kind::Capabilities_Changed;
    push_event(client, changed);
    message_destroy(m);
    return;
  }
  if (method == "workspace/configuration") {
    const auto *params = std::get_if<Configuration_Params>(&m->params);
    send_response(client, m->id, params ? configuration_result(client, *params) : std::pmr::string("[]"));
    message_destroy(m);
    return;
  }
  if (method == "workspace/workspaceFolders") {
    std::pmr::string folders(R"([{"uri":)", client.allocator);
    write_json_string(folders, client.root_uri);
    folders.append(R"(,"name":)");
    write_json_string(folders, base_name(client.root));
    folders.append("}]");
    send_response(client, m->id, folders);
    message_destroy(m);
    return;
  }
  if (method == "workspace/inlayHint/refresh") {
    send_response(client, m->id, "null");
    Client_Event refresh;
    refresh.kind = Client_Event_Kind::Refresh_Inlay_Hints;
    push_event(client, refresh);
    message_destroy(m);
    return;
  }
  if (answered_with_null(method)) {
    send_response(client, m->id, "null");
  } else if (!m->id.empty()) {
    // Only a message with an id expects an answer; an unknown notification is logged above and
    // dropped.
    send_error(client, m->id);
  }
  message_destroy(m);
}

void client_update(Client &client) {
  {
    std::lock_guard lock(client.incoming_lock);
    // Only the swap runs under the lock, so new entries can be queued while these are handled.
    // incoming_spare must be empty at this point, which the clear at the end of the previous call
    // provides.
    client.incoming.swap(client.incoming_spare);
  }
  std::pmr::vector<Incoming_Message> &taken = client.incoming_spare;
  for (Incoming_Message &in : taken) {
    // Checked for each entry, because handling an earlier one, such as a failed initialize reply,
    // can lose the server. An entry of another generation belongs to a different run and must not
    // touch this one's state.
    if (in.generation != client.generation || !client.transport) {
      response_destroy(in.response);
      message_destroy(in.message);
      continue;
    }
    switch (in.kind) {
    case Incoming_Kind::Reply: handle_response(client, in.response); break;
    case Incoming_Kind::Server_Message: handle_message(client, in.message); break;
    case Incoming_Kind::Closed: handle_closed(client, in.error); break;
    }
  }
  taken.clear();
  run_timers(client);
}

}
