// Ending clients politely: a running server is asked to shut down and given its time-out to exit
// before it is killed; a starting one is given up at once. Several clients stop together, so the
// owner waits once for all of them (about one time-out), not one time-out per client.
#pragma once
#include "lsp/client.h"

#include <span>

namespace lsp {

// The first step of a stop, by state: Starting is given up (lost_server) and Stopped; Restarting
// and Failed become Stopped; Running is sent "shutdown" and becomes Stopping until its deadline.
void stop_begin(Client &client);
// Stops every client (stop_begin on each first, then one wait while any is Stopping, driving
// client_update about every millisecond) and frees them. Nil entries are ignored.
void clients_destroy(std::span<Client *const> clients);
// One client; null is ignored.
void client_destroy(Client *client);

}
