// Clients in the tests: one over a transport without threads or process, whose queued messages
// the test reads and into which it feeds the server's bodies through the reader's own dispatcher;
// and one launched for real on the fake server of fake_server.py (or a real server), driven by
// client_update until what the test checks holds.
#pragma once
#include "lsp/client.h"
#include "lsp/dispatch.h"
#include "lsp/document.h"
#include "lsp/incoming.h"
#include "lsp/send.h"
#include "lsp/transport.h"
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace lsp_test {

inline const char *PYTHON = "/usr/bin/python3";

inline lsp::Server_Config server_config(const std::string &command, const std::vector<std::string> &args = {}) {
  lsp::Server_Config c;
  c.name = "fake";
  c.command = command;
  for (const std::string &a : args) c.args.emplace_back(a);
  return c;
}

inline std::string body_of(const lsp::Outgoing &o) {
  std::string body(o.head);
  if (o.has_text) {
    lsp::Json_Buffer text;
    if (o.root)
      text::each_chunk(o.root, [&](std::string_view chunk) {
        lsp::write_json_escaped(text, chunk);
        return true;
      });
    body += '"' + std::string(text) + '"' + std::string(o.tail);
  }
  return body;
}

// The message bodies fake_server.py recorded in the file at `path`, in the order read.
inline std::vector<std::string> recorded_bodies(const std::string &path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    rapidjson::Document doc;
    if (!lsp::parse_json(doc, line))
      continue;
    const std::string_view hex = lsp::json_string(lsp::get(&doc, "body_hex"));
    std::string body;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) body += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    out.push_back(body);
  }
  return out;
}

// The transport is made as the real one is (on the client's allocator), so that lost_server can
// close it; it has no process and no threads.
struct Bare_Client {
  lsp::Client *client;
  lsp::Parse_Arena arena{1 << 20};

  explicit Bare_Client(const lsp::Server_Config &config = server_config("server"),
                       const std::string &root = "/work/proj") {
    client = lsp::client_create(std::pmr::get_default_resource(), config, root, {});
    attach();
  }
  ~Bare_Client() {
    drop_sent();
    lsp::client_free(client);
  }
  // A new run: what launch does, without a process.
  void attach() {
    client->generation++;
    auto *t = new (client->allocator->allocate(sizeof(lsp::Transport), alignof(lsp::Transport))) lsp::Transport(client);
    t->generation = client->generation;
    client->transport = t;
  }
  lsp::Client &operator*() { return *client; }
  lsp::Client *operator->() { return client; }

  // The bodies queued since the last call.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    if (!client->transport)
      return out;
    for (lsp::Outgoing &o : client->transport->outgoing) {
      out.push_back(body_of(o));
      lsp::outgoing_free(client->allocator, o);
    }
    client->transport->outgoing.clear();
    return out;
  }
  void drop_sent() { (void)sent(); }
  // A body from the server, as the reader thread hands it on; then one drain.
  void from_server(std::string_view body) { lsp::handle_body(client->transport, body, arena); }
  void update() { lsp::client_update(*client); }
  std::vector<lsp::Client_Event> take_events() {
    std::vector<lsp::Client_Event> out(client->events.begin(), client->events.end());
    client->events.clear();
    client->events_read = 0;
    return out;
  }
};

inline std::vector<std::string> log_texts(lsp::Client &c, lsp::Log_Kind kind) {
  std::vector<std::string> out;
  std::pmr::memory_resource *mem = std::pmr::get_default_resource();
  auto entries = lsp::log_entries(c.log, 0, mem);
  for (const lsp::Log_Entry &e : entries)
    if (e.kind == kind)
      out.emplace_back(e.text);
  lsp::log_entries_destroy(entries, mem);
  return out;
}

inline bool has_line_starting(const std::vector<std::string> &lines, const std::string &prefix,
                              std::string *found = nullptr) {
  for (const std::string &l : lines)
    if (l.rfind(prefix, 0) == 0) {
      if (found)
        *found = l.substr(prefix.size());
      return true;
    }
  return false;
}

// A client launched on a real process: the fake server on a scenario, or any command.
struct Live_Client {
  Woken woken;
  lsp::Client *client = nullptr;
  std::string scenario_path, record_path;
  std::vector<lsp::Client_Event> events;  // every event so far, their messages freed

  ~Live_Client() {
    collect();
    lsp::client_free(client);
    if (!scenario_path.empty())
      unlink(scenario_path.c_str()), unlink(record_path.c_str());
  }
  lsp::Client_Options options() {
    lsp::Client_Options o;
    o.wake = &Woken::wake;
    o.wake_data = &woken;
    return o;
  }
  void create(const lsp::Server_Config &config, const std::string &root = "") {
    client = lsp::client_create(std::pmr::get_default_resource(), config, root, options());
  }
  // The fake server's command line for `scenario`, with `extra` arguments after the record path.
  lsp::Server_Config fake(const std::string &scenario, const std::vector<std::string> &extra = {}) {
    char path[] = "/tmp/orvex-lsp-client-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, scenario.data(), scenario.size()), ssize_t(scenario.size()));
    ::close(fd);
    scenario_path = path;
    record_path = scenario_path + ".record";
    std::vector<std::string> args = {FAKE_SERVER, scenario_path, record_path};
    args.insert(args.end(), extra.begin(), extra.end());
    return server_config(PYTHON, args);
  }
  void collect() {
    if (!client)
      return;
    for (lsp::Client_Event &e : client->events) {
      events.push_back(e);
      lsp::message_destroy(e.message);
      events.back().message = nullptr;
    }
    client->events.clear();
  }
  // Drains the client until `condition` holds, waking when the reader queues something.
  bool until(const std::string &what, const std::function<bool()> &condition, int seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      lsp::client_update(*client);
      collect();
      if (condition())
        return true;
      std::unique_lock lock(woken.mutex);
      if (std::chrono::steady_clock::now() >= deadline) {
        ADD_FAILURE() << "timed out waiting for " << what;
        return false;
      }
      // Log lines and timers announce nothing: look again soon.
      woken.condition.wait_for(lock, std::chrono::milliseconds(20));
    }
  }
  std::vector<std::string> stderr_lines() { return log_texts(*client, lsp::Log_Kind::Stderr); }
  // A standard-error line of the server beginning with `prefix`, without it.
  std::string line_after(const std::string &prefix) {
    std::string found;
    until("a line " + prefix, [&] { return has_line_starting(stderr_lines(), prefix, &found); });
    return found;
  }
  // The bodies the fake server read, in order.
  std::vector<std::string> recorded() { return recorded_bodies(record_path); }
  std::vector<lsp::Client_State> states() const {
    std::vector<lsp::Client_State> out;
    for (const lsp::Client_Event &e : events)
      if (e.kind == lsp::Client_Event_Kind::State_Changed)
        out.push_back(e.state);
    return out;
  }
};

// The method of a JSON-RPC body, or "" when it has none.
inline std::string method_of(const std::string &body) {
  rapidjson::Document doc;
  if (!lsp::parse_json(doc, body))
    return "<not json>";
  return std::string(lsp::json_string(lsp::get(&doc, "method")));
}

}
