// The main thread's side of what a server sends: the reader thread parses everything and queues
// it on the client; client_update, called for every client once per frame, drains that queue,
// routes replies (to the handshake, the shutdown sequence or the table features poll), answers the
// server's requests, turns its notifications into log entries and events, and runs the restart
// and stop timers.
#pragma once
#include "lsp/client.h"
#include "lsp/dispatch.h"

#include <memory_resource>
#include <string>

namespace lsp {

void client_update(Client &client);
// The two routing steps of the drain, for entries of the current run.
void handle_response(Client &client, Response *reply);
void handle_message(Client &client, Message *message);

// The answer to "workspace/configuration": one value of the configured settings per section
// ("a.b" the member b of the member a; the empty section the whole object), null where there is none.
std::pmr::string configuration_result(const Client &client, const Configuration_Params &params);

}
