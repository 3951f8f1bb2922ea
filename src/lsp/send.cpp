/*
 * Wraps JSON texts in envelopes, hands them to the transport and keeps the tables that tie replies
 * to requests. A request is entered in `pending` here, and its reply is later taken from
 * `responses` by response_poll; request_cancel looks in both. For requests made by the server,
 * new_reply stores the id under a handle and take_reply gives it back once. In this code `pending`
 * is used under `pending_lock`, the other tables without a lock.
 */
#include "lsp/send.h"

#include "lsp/transport.h"

#include <charconv>

namespace lsp {

namespace {

// Takes over the body and does not test the transport: each sender below returns early without
// one.
void queue(Client &client, Json_Buffer &&body) {
  transport_send(client.transport,
                 Outgoing{std::move(body), std::pmr::string(client.allocator), nullptr, nullptr, 0, false});
}

constexpr std::string_view CONFIGURATION_CHANGED = "workspace/didChangeConfiguration";

}

void write_request(Json_Buffer &out, Request_Id id, Request_Kind kind, std::string_view params) {
  out.append(R"({"jsonrpc":"2.0","id":)");
  write_integer(out, id);
  out.append(R"(,"method":")");
  // The kind is the index into METHODS, so the two must keep the same order. The name is put
  // between quotes without escaping, unlike a notification's method.
  out.append(METHODS[size_t(kind)]);
  out.append(R"(","params":)");
  out.append(params);
  out.push_back('}');
}

void write_notification(Json_Buffer &out, std::string_view method, std::string_view params) {
  out.append(R"({"jsonrpc":"2.0","method":)");
  write_json_string(out, method);
  out.append(R"(,"params":)");
  out.append(params);
  out.push_back('}');
}

void write_result(Json_Buffer &out, std::string_view id, std::string_view result) {
  out.append(R"({"jsonrpc":"2.0","id":)");
  // The id is appended as the JSON text it is, so a number 7 stays 7 and a string id brings its
  // own quotes; the server can then match it.
  out.append(id);
  out.append(R"(,"result":)");
  out.append(result);
  out.push_back('}');
}

void write_method_error(Json_Buffer &out, std::string_view id) {
  out.append(R"({"jsonrpc":"2.0","id":)");
  out.append(id);
  out.append(R"(,"error":{"code":)");
  write_integer(out, -32601);
  out.append(R"(,"message":)");
  write_json_string(out, "method not supported by the client");
  out.append("}}");
}

Request_Id send_request_raw(Client &client, Request_Kind kind, std::string_view params, std::string_view uri,
                            int64_t version) {
  if (!client.transport)
    return 0;
  const Request_Id id = client.next_id++;
  {
    // The entry is made before the body is queued, so even the fastest reply finds it. The block
    // ends the lock before the JSON is built and handed over.
    Pending_Request p;
    p.kind = uint8_t(kind);
    p.sent_at = monotonic_raw_ns();
    p.uri = uri;
    p.version = version;
    p.encoding = client.encoding;
    std::lock_guard lock(client.pending_lock);
    client.pending.insert_or_assign(id, std::move(p));
  }
  Json_Buffer body(client.allocator);
  write_request(body, id, kind, params);
  queue(client, std::move(body));
  return id;
}

void send_notification(Client &client, std::string_view method, std::string_view params) {
  if (!client.transport)
    return;
  Json_Buffer body(client.allocator);
  write_notification(body, method, params);
  Log_Entry e;
  e.kind = Log_Kind::Sent;
  e.method = method;
  // Settings may hold tokens: the log and the Output tab only learn their size.
  Json_Buffer size(client.allocator);
  // For this method the log text is, for example, "5120 bytes" instead of the parameters; the
  // server still gets them in full. `size` is declared outside the branch so that it is alive when
  // log_add runs.
  if (method == CONFIGURATION_CHANGED) {
    write_integer(size, int64_t(params.size()));
    size.append(" bytes");
    e.text = size;
  } else {
    e.text = params;
  }
  log_add(client.log, e);
  queue(client, std::move(body));
}

void send_response(Client &client, std::string_view id, std::string_view result) {
  if (!client.transport)
    return;
  Json_Buffer body(client.allocator);
  write_result(body, id, result);
  queue(client, std::move(body));
}

void send_error(Client &client, std::string_view id) {
  if (!client.transport)
    return;
  Json_Buffer body(client.allocator);
  write_method_error(body, id);
  queue(client, std::move(body));
}

// Follows the reply's path backwards: already stored, still pending, or in between. Id 0, the
// result of a request that was not sent, is ignored, so callers need not test for it.
void request_cancel(Client &client, Request_Id id) {
  if (id == 0)
    return;
  if (auto it = client.responses.find(id); it != client.responses.end()) {
    response_destroy(it->second);
    client.responses.erase(it);
    return;
  }
  bool pending = false;
  {
    std::lock_guard lock(client.pending_lock);
    if (auto it = client.pending.find(id); it != client.pending.end()) {
      // The entry is marked and not erased, so the mark is there when the reply comes. The
      // notification is sent after the lock is released.
      it->second.cancelled = true;
      pending = true;
    }
  }
  if (pending) {
    Json_Buffer params(client.allocator);
    params.append(R"({"id":)");
    write_integer(params, id);
    params.push_back('}');
    send_notification(client, "$/cancelRequest", params);
    return;
  }
  client.cancelled_ids.insert_or_assign(id, true);
}

// Null means that no reply is stored under the id. A reply is handed out once, as its entry is
// erased here.
Response *response_poll(Client &client, Request_Id id) {
  auto it = client.responses.find(id);
  if (it == client.responses.end())
    return nullptr;
  Response *r = it->second;
  client.responses.erase(it);
  return r;
}

// The id and actions are copied, so the views need not outlive the call. The current generation is
// stored for the check in take_reply.
int64_t new_reply(Client &client, std::string_view id, std::span<const std::string_view> actions) {
  Reply_Info info{std::pmr::string(id, client.allocator), client.generation,
                  std::pmr::vector<std::pmr::string>(client.allocator)};
  for (std::string_view a : actions) info.actions.emplace_back(a);
  const int64_t handle = client.next_reply++;
  client.replies.insert_or_assign(handle, std::move(info));
  return handle;
}

bool take_reply(Client &client, int64_t handle, Reply_Info &out) {
  out.id.clear();
  out.actions.clear();
  out.generation = 0;
  auto it = client.replies.find(handle);
  if (it == client.replies.end())
    return false;
  // Taken out before the checks, so a handle works at most once even when refused. An entry stored
  // in generation 3 is refused in generation 4, and `out` then stays cleared.
  Reply_Info info = std::move(it->second);
  client.replies.erase(it);
  if (info.generation != client.generation || !client.transport)
    return false;
  out = std::move(info);
  return true;
}

}
