/*
 * Runs a language server through its life: creating the client record, launching the process,
 * cleaning up after a run and deciding what follows. launch spawns the process, gives its pipes to
 * a transport and sends initialize. When the output ends, handle_closed has lost_server clear the
 * run, then schedules a restart or settles in Failed or Stopped. Both lost_server and set_state
 * report to the application by queuing events. A live transport has to be closed before launch is
 * called again, because launch overwrites the pointer.
 */
#include "lsp/client.h"

#include "lsp/dispatch.h"
#include "lsp/document.h"
#include "lsp/initialize.h"
#include "lsp/registrations.h"
#include "lsp/send.h"
#include "lsp/transport.h"
#include "lsp/uri.h"
#include "platform/spawn.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <sys/wait.h>

namespace lsp {

namespace {

int64_t or_default(int64_t value, int64_t fallback) { return value > 0 ? value : fallback; }

void note(Client &client, std::string_view text) {
  Log_Entry e;
  e.kind = Log_Kind::Info;
  e.text = text;
  log_add(client.log, e);
}

void free_incoming(std::pmr::vector<Incoming_Message> &list) {
  for (Incoming_Message &m : list) response_destroy(m.response), message_destroy(m.message);
  list.clear();
}

}

Client *client_create(std::pmr::memory_resource *allocator, const Server_Config &config, std::string_view root,
                      const Client_Options &o) {
  // The record is built in place on memory from `allocator`, so client_free ends it with an
  // explicit destructor call and a deallocate of the same size and alignment, not with delete.
  auto *c = new (allocator->allocate(sizeof(Client), alignof(Client))) Client(allocator);
  c->config = Server_Config(config, allocator);
  c->root = root;
  c->wake = o.wake;
  c->wake_data = o.wake_data;
  c->spawn = o.spawn ? o.spawn : spawn_launcher;
  // The data pointer is taken only together with the caller's own spawn function; the default one
  // ignores it.
  c->spawn_data = o.spawn ? o.spawn_data : nullptr;
  c->clock = o.clock;
  c->clock_data = o.clock_data;
  Client_Policy &p = c->policy;
  p.restart_delay = or_default(o.policy.restart_delay, RESTART_DELAY_DEFAULT);
  p.restart_delay_max = or_default(o.policy.restart_delay_max, RESTART_DELAY_MAX_DEFAULT);
  p.max_crashes = or_default(o.policy.max_crashes, MAX_CRASHES_DEFAULT);
  p.stable_run = or_default(o.policy.stable_run, STABLE_RUN_DEFAULT);
  p.shutdown_timeout = or_default(o.policy.shutdown_timeout, SHUTDOWN_TIMEOUT_DEFAULT);
  p.log_capacity = or_default(o.policy.log_capacity, LOG_CAPACITY_DEFAULT);
  c->root_uri = path_to_uri(root, *allocator);
  log_init(c->log, p.log_capacity, allocator);
  return c;
}

void client_free(Client *c) {
  if (!c)
    return;
  // The transport goes first, while the lock, queue and log its threads may reach still exist.
  transport_close(c->transport);
  c->transport = nullptr;
  {
    std::lock_guard lock(c->incoming_lock);
    free_incoming(c->incoming);
  }
  free_incoming(c->incoming_spare);
  for (auto &[id, r] : c->responses) response_destroy(r);
  c->responses.clear();
  // Events before events_read were already handed out and their messages belong to the
  // application; freeing them here would free them twice. With 5 events and events_read at 3, only
  // those at index 3 and 4 are freed.
  for (size_t i = size_t(c->events_read); i < c->events.size(); i++) message_destroy(c->events[i].message);
  c->events.clear();
  for (auto &[path, d] : c->documents) document_free(*c, d);
  c->documents.clear();
  response_destroy(c->initialize_reply);
  c->initialize_reply = nullptr;
  // Kept in a local because the destructor ends the record that holds the pointer.
  std::pmr::memory_resource *mem = c->allocator;
  c->~Client();
  mem->deallocate(c, sizeof(Client), alignof(Client));
}

int64_t client_now(const Client &client) { return client.clock ? client.clock(client.clock_data) : monotonic_raw_ns(); }

void push_event(Client &client, const Client_Event &event) { client.events.push_back(event); }

void set_state(Client &client, Client_State state) {
  if (client.state == state)
    return;
  client.state = state;
  Client_Event e;
  e.kind = Client_Event_Kind::State_Changed;
  e.state = state;
  push_event(client, e);
}

std::string spawn_launcher(void *, Client &client, Server_Process &out) {
  out = {};
  std::vector<std::string> argv;
  argv.emplace_back(client.config.command);
  for (const std::pmr::string &a : client.config.args) argv.emplace_back(a);
  platform::Spawn_Options options;
  options.folder = client.root;
  options.close_others = true;
  // The command is the path the server table found; searching PATH again could run a program of
  // the project folder (an empty PATH entry is the current folder).
  options.search_path = false;
  pid_t pid = 0;
  platform::Spawn_Pipes pipes;
  const int r = platform::spawn_piped(argv, options, true, true, true, pid, pipes);
  if (r != 0)
    return std::strerror(r);
  out = {pipes.in, pipes.out, pipes.err, int(pid)};
  return {};
}

void launch(Client &client) {
  Server_Process process;
  const std::string error = client.spawn(client.spawn_data, client, process);
  // A server that cannot be started goes straight to Failed: the crash count stays as it was and
  // no restart is scheduled.
  if (!error.empty()) {
    std::pmr::string text("could not start ", client.allocator);
    text.append(client.config.command).append(": ").append(error);
    fail(client, text);
    return;
  }
  // Raised before the transport starts, since the transport is given the number that marks this
  // run.
  client.generation++;
  client.transport =
      transport_start(&client, process.stdin_fd, process.stdout_fd, process.stderr_fd, process.pid, client.generation);
  if (!client.transport) {
    // No wake pipe or thread could be made: the process is ours to end.
    if (process.pid > 0) {
      // The process leads its own group, so its pid names the group and its children are killed
      // too. The wait then reaps it, repeating when a signal interrupts, so no zombie stays
      // behind.
      killpg(process.pid, SIGKILL);
      while (waitpid(process.pid, nullptr, 0) < 0 && errno == EINTR) {}
    }
    std::pmr::string text("could not start ", client.allocator);
    text.append(client.config.command).append(": no pipe or thread for its transport");
    fail(client, text);
    return;
  }
  client.started_at = client_now(client);
  std::pmr::string line("started ", client.allocator);
  line.append(client.config.command);
  for (const std::pmr::string &a : client.config.args) line.append(" ").append(a);
  note(client, line);
  // A new client is already Starting, so its first launch queues no event here; a launch after
  // Restarting, Failed or Stopped does.
  set_state(client, Client_State::Starting);
  const std::pmr::string params = initialize_params(client);
  client.initialize_id = send_request_raw(client, Request_Kind::Initialize, params);
}

void fail(Client &client, std::string_view text) {
  client.failure = text;
  note(client, text);
  set_state(client, Client_State::Failed);
}

int lost_server(Client &client) {
  int code = -1;
  if (client.transport) {
    code = transport_close(client.transport);
    client.transport = nullptr;
  }
  {
    // Each request still waiting is answered here, so its caller is not left waiting for a reply
    // that cannot come. Cancelled ones are dropped silently.
    std::lock_guard lock(client.pending_lock);
    for (auto &[id, p] : client.pending) {
      const auto kind = Request_Kind(p.kind);
      if (p.cancelled || kind == Request_Kind::Initialize || kind == Request_Kind::Shutdown)
        continue;
      Response *r = response_new(client.allocator);
      r->id = id;
      r->kind = kind;
      r->error = 2;
      // Copied into the response's own arena because the pending entry is erased below.
      r->uri = base::copy_string(r->arena, p.uri);
      r->version = p.version;
      client.responses.insert_or_assign(id, r);
    }
    client.pending.clear();
  }
  for (auto &[path, d] : client.documents) d->opened = false;
  clear_progress(client);
  for (const std::pmr::string &uri : client.diagnosed) {
    Message *m = message_new(client.allocator);
    m->method = "textDocument/publishDiagnostics";
    Publish_Diagnostics cleared;
    cleared.uri = base::copy_string(m->arena, uri);
    m->params = cleared;
    Client_Event e;
    e.kind = Client_Event_Kind::Diagnostics;
    // Points at the copy held by the message, not at the local `cleared`, which is gone after this
    // iteration.
    e.diagnostics = &std::get<Publish_Diagnostics>(m->params);
    e.message = m;
    push_event(client, e);
  }
  client.diagnosed.clear();
  client.replies.clear();
  client.registrations.clear();
  // Noted before the reply is destroyed. The capability lists point into that reply, so both
  // capability records are reset right after it, and the change is announced only if there was a
  // reply to lose.
  const bool had_reply = client.initialize_reply != nullptr;
  response_destroy(client.initialize_reply);
  client.initialize_reply = nullptr;
  client.server_capabilities = {};
  client.capabilities = {};
  if (had_reply) {
    Client_Event e;
    e.kind = Client_Event_Kind::Capabilities_Changed;
    push_event(client, e);
  }
  return code;
}

void handle_closed(Client &client, std::string_view reason) {
  const int code = lost_server(client);
  // Without a reason the exit code picks the word: code 1 logs "exited (exit code 1)", a signal
  // logs "killed (exit code -1)".
  std::pmr::string text(reason.empty() ? (code >= 0 ? "exited" : "killed") : reason, client.allocator);
  text.append(" (exit code ");
  write_integer(text, code);
  text.append(")");
  note(client, text);
  // lost_server leaves the state alone, so this still sees the state in which the output ended.
  switch (client.state) {
  case Client_State::Starting:
  case Client_State::Running: {
    const int64_t now = client_now(client);
    // A stable run restarts the count at 1, not 0, because this crash counts as well. With the
    // default of 60 s and 3 earlier crashes, a run of 75 s gives 1 and a run of 10 s gives 4.
    client.crashes = now - client.started_at >= client.policy.stable_run ? 1 : client.crashes + 1;
    if (client.crashes >= client.policy.max_crashes) {
      std::pmr::string failure(client.config.name, client.allocator);
      failure.append(" crashed ");
      write_integer(failure, client.crashes);
      failure.append(" times in a row");
      fail(client, failure);
      return;
    }
    int64_t delay = client.policy.restart_delay;
    // Doubles once for each crash after the first, up to the cap. With the defaults, crashes 1 to
    // 4 wait 1, 2, 4 and 8 s and the fifth fails above. If max_crashes allowed a sixth, doubling
    // would reach 32 s and the min would trim it to 30.
    for (int64_t i = 1; i < client.crashes && delay < client.policy.restart_delay_max; i++) delay *= 2;
    delay = std::min(delay, client.policy.restart_delay_max);
    // Only the due time is recorded, on the clock of client_now; nothing is launched here.
    client.restart_at = now + delay;
    std::pmr::string restarting("restarting in ", client.allocator);
    write_integer(restarting, delay / 1'000'000);
    restarting.append(" ms");
    note(client, restarting);
    set_state(client, Client_State::Restarting);
    return;
  }
  // The end was expected, so it neither counts as a crash nor leads to a restart.
  case Client_State::Stopping: set_state(client, Client_State::Stopped); return;
  default: return;
  }
}

// Giving up the old run this way bypasses handle_closed, so it is not counted as a crash.
void client_restart(Client &client) {
  if (client.transport)
    lost_server(client);
  client.crashes = 0;
  launch(client);
}

// "/home/proj//" gives "proj", a path without a slash gives itself, and "/" gives an empty view.
std::string_view base_name(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}
