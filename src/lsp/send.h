// Everything the editor sends to a server: a request of one of the fixed kinds, a notification, a
// result for a request the server made, and the one error the client ever returns, each built as
// a JSON-RPC 2.0 envelope and queued on the transport's writer. Features never wait: a request
// returns its id at once and its reply is polled for on a later frame. All of it runs on the main
// thread.
#pragma once
#include "lsp/client.h"
#include "lsp/dispatch.h"

#include <optional>
#include <span>
#include <string_view>

namespace lsp {

// The envelopes, appended to `out`; the params, result and id texts must already be JSON.
void write_request(Json_Buffer &out, Request_Id id, Request_Kind kind, std::string_view params);
void write_notification(Json_Buffer &out, std::string_view method, std::string_view params);
void write_result(Json_Buffer &out, std::string_view id, std::string_view result);
void write_method_error(Json_Buffer &out, std::string_view id);

// The new id, or 0 when the client has no transport (then nothing is recorded or sent).
Request_Id send_request_raw(Client &client, Request_Kind kind, std::string_view params, std::string_view uri = {},
                            int64_t version = 0);
// Logged (the params cut by the log), then queued; nothing without a transport.
void send_notification(Client &client, std::string_view method, std::string_view params);
void send_response(Client &client, std::string_view id, std::string_view result);
// The -32601 error "method not supported by the client".
void send_error(Client &client, std::string_view id);

// A stored reply is freed; a pending request is marked so its reply is dropped, and the server is
// asked to cancel it; a reply already taken off the pending table but not yet drained is dropped
// when it arrives.
void request_cancel(Client &client, Request_Id id);
// The arrived reply of `id`, which the caller then owns (response_destroy), or nothing.
Response *response_poll(Client &client, Request_Id id);

// Keeps what answering a server's request later needs; returns its handle.
int64_t new_reply(Client &client, std::string_view id, std::span<const std::string_view> actions = {});
// Whether the reply may still be sent; the entry leaves the table either way. A request of an
// earlier run is refused: the server that asked is gone.
bool take_reply(Client &client, int64_t handle, Reply_Info &out);

}
