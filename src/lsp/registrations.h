// What a server's dynamic registrations, "workspace/configuration" requests and "$/progress"
// reports change between requests: the effective capabilities, the answers made from the
// configured settings, and the list of work in progress the status bar shows.
#pragma once
#include "lsp/client.h"
#include "lsp/dispatch.h"

namespace lsp {

// Registers or unregisters the items, then rebuilds the effective capabilities from the server's
// own and every registration in order. Registrations only switch capabilities on; an unknown
// unregistration is ignored.
void apply_registrations(Client &client, const Registration_Params &params);
void rebuild_capabilities(Client &client);

// "begin" adds the token's entry (once) and sets its title; "report" updates the message (an
// empty one keeps the last), the percentage and the cancellable flag; "end" removes the entry.
// Reports for a token that never began are ignored.
void update_progress(Client &client, const Progress_Params &report);
void clear_progress(Client &client);

}
