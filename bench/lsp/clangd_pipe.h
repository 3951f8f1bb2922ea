// Talking to a language server over pipes for benchmarks that time its real answers: the server
// started with its standard input and output piped, a frame sent, and a reply's body read; and
// reading such a body the way the client's reader does, beside RapidJSON's parse of the same bytes.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../thread_cpu.h"
#include "lsp/dispatch.h"
#include "lsp/json.h"
#include "lsp/transport.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

extern char **environ;

namespace bench {

inline pid_t spawn_piped(std::vector<const char *> argv, int &to, int &from) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC))
    return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char **>(argv.data()), environ) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]), close(out[1]);
  to = in[1], from = out[0];
  return pid;
}

inline void send_frame(int fd, const std::string &body) {
  const std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  for (size_t at = 0; at < frame.size();) {
    const ssize_t n = write(fd, frame.data() + at, frame.size() - at);
    if (n <= 0)
      return;
    at += size_t(n);
  }
}

// The body of the reply with `id` (or, for id 0, of the first publishDiagnostics), read from a
// blocking descriptor; empty when none comes within a minute.
inline std::string reply_body(int fd, lsp::Framer &f, int id) {
  char chunk[65536];
  for (;;) {
    for (lsp::Frame frame = lsp::next_frame(f); frame.status == lsp::Frame_Status::Message;
         frame = lsp::next_frame(f)) {
      rapidjson::Document doc;
      if (!lsp::parse_json(doc, frame.body))
        continue;
      const std::string_view method = lsp::json_string(lsp::get(&doc, "method"));
      if (id == 0 ? method == "textDocument/publishDiagnostics"
                  : method.empty() && lsp::json_integer(lsp::get(&doc, "id")) == id)
        return std::string(frame.body);
    }
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 60'000) <= 0)
      return {};
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0)
      return {};
    lsp::framer_feed(f, {chunk, size_t(n)});
  }
}

// The client's reader on `body` (lsp::handle_body: parsed, made into its records, queued; the records
// freed again counted too), with a
// request of `kind` pending as `id` when it is a reply, then RapidJSON's Document::Parse of the same
// bytes into a reused memory pool, and its in-place parse of a copy of them (the copy counted), one
// after the other in each iteration on this thread. The counters give each one's time per read and
// the reader's over RapidJSON's (on a shared machine the ratios are the figures).
inline void read_beside_rapidjson(benchmark::State &state, const std::string &body, lsp::Request_Kind kind,
                                  lsp::Request_Id id) {
  lsp::Client client;
  lsp::log_init(client.log, 0, client.allocator);
  lsp::Transport transport(&client);
  lsp::Parse_Arena arena(1 << 20);
  rapidjson::MemoryPoolAllocator<> pool(1 << 20);
  std::string copy;
  int64_t reader = 0, parse = 0, in_place = 0;
  for (auto _ : state) {
    client.pending.emplace(id, lsp::Pending_Request{uint8_t(kind), 0, false, {}, 0, {}});
    int64_t t0 = thread_cpu_ns();
    lsp::handle_body(&transport, body, arena);
    const bool queued = client.incoming.size() == 1;
    for (lsp::Incoming_Message &m : client.incoming) lsp::response_destroy(m.response), lsp::message_destroy(m.message);
    client.incoming.clear();
    reader += thread_cpu_ns() - t0;
    if (!queued) {
      state.SkipWithError("the reader queued no record");
      return;
    }
    client.pending.clear();
    t0 = thread_cpu_ns();
    {
      rapidjson::Document doc(&pool);
      doc.Parse(body.data(), body.size());
      benchmark::DoNotOptimize(doc.IsObject());
    }
    pool.Clear();
    parse += thread_cpu_ns() - t0;
    t0 = thread_cpu_ns();
    {
      copy.assign(body);
      rapidjson::Document doc(&pool);
      doc.ParseInsitu(copy.data());
      benchmark::DoNotOptimize(doc.IsObject());
    }
    pool.Clear();
    in_place += thread_cpu_ns() - t0;
  }
  const double n = double(state.iterations());
  state.counters["reader_ms"] = double(reader) / n / 1e6;
  state.counters["rapidjson_ms"] = double(parse) / n / 1e6;
  state.counters["rapidjson_in_place_ms"] = double(in_place) / n / 1e6;
  state.counters["reader_over_rapidjson"] = double(reader) / double(parse);
  state.counters["reader_over_in_place"] = double(reader) / double(in_place);
  state.counters["body_MB"] = double(body.size()) / 1e6;
}

}
