/*
 * Stops clients on the calling thread: stop_begin moves each one out of its active state, then
 * clients_destroy polls client_update until none is Stopping and only then frees them.
 * client_destroy goes the same way with an array of one.
 */
#include "lsp/stop.h"

#include "lsp/dispatch.h"
#include "lsp/incoming.h"
#include "lsp/send.h"

#include <time.h>

namespace lsp {

void stop_begin(Client &c) {
  switch (c.state) {
  case Client_State::Starting:
    lost_server(c);
    set_state(c, Client_State::Stopped);
    return;
  case Client_State::Restarting:
  case Client_State::Failed: set_state(c, Client_State::Stopped); return;
  case Client_State::Running:
    send_request_raw(c, Request_Kind::Shutdown, "null");
    c.stop_deadline = client_now(c) + c.policy.shutdown_timeout;
    set_state(c, Client_State::Stopping);
    return;
  case Client_State::Stopping:
  case Client_State::Stopped: return;
  }
}

void clients_destroy(std::span<Client *const> clients) {
  for (Client *c : clients)
    if (c)
      stop_begin(*c);
  for (;;) {
    bool stopping = false;
    for (Client *c : clients)
      if (c && c->state == Client_State::Stopping) {
        client_update(*c);
        // Tested again because client_update may just have ended this client; otherwise the loop
        // would sleep once more for nothing.
        stopping |= c->state == Client_State::Stopping;
      }
    if (!stopping)
      break;
    const timespec ms = {0, 1'000'000};
    nanosleep(&ms, nullptr);
  }
  for (Client *c : clients) client_free(c);
}

void client_destroy(Client *client) {
  Client *one[] = {client};
  clients_destroy(one);
}

}
