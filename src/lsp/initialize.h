// The handshake every run of a server begins with: "initialize" with the client's identity, the
// project root, the configured options and one fixed statement of what the client can do; then,
// on its reply, the server's capabilities kept, "initialized" and the settings sent, the client
// Running and its documents opened.
#pragma once
#include "lsp/client.h"

#include <memory_resource>
#include <string>
#include <string_view>

namespace lsp {

// What the client can do, always the same bytes.
extern const std::string_view CLIENT_CAPABILITIES;

// The params of "initialize" for the client's root and configuration.
std::pmr::string initialize_params(const Client &client);
// Handles the reply to this run's initialize (taking it over): Running with the server's
// capabilities, or, for an error reply or a client no longer Starting, the server killed and the
// client Failed with "initialize failed: " and the server's message.
void handle_initialized(Client &client, Response *reply);

}
