// Requests through one client: send_request_raw, the writer thread, a server that echoes the
// params back (echo_server), the reader thread's dispatch, the drain and response_poll, with 1 and
// 64 requests in flight; beside the same echo over a bare pipe pair, framed by hand and parsed
// with RapidJSON alone, on the same thread. The CPU column is the calling (main) thread's time per
// request.
#include "lsp/client.h"
#include "lsp/incoming.h"
#include "lsp/send.h"
#include "lsp/transport.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <climits>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// The server binary is looked for beside the running one: /b/bench/x gives
// /b/bench/lsp/lsp_echo_server. readlink writes no terminating zero, so the string is built from
// the length it returns. If it fails the path is empty, rfind's npos plus 1 wraps to 0, and the
// result is relative to the working directory.
std::string echo_server_path() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? size_t(n) : 0);
  return path.substr(0, path.rfind('/') + 1) + "lsp/lsp_echo_server";
}

constexpr std::string_view PARAMS =
    R"({"command":"orvex.echo","arguments":[{"uri":"file:///work/proj/main.cpp","line":41}]})";

// The flag keeps a wake that comes before the wait, which a bare condition variable would lose.
// Several wakes before one wait count as one.
struct Woken {
  std::mutex mutex;
  std::condition_variable condition;
  bool flag = false;
  static void wake(void *data) {
    auto *w = static_cast<Woken *>(data);
    {
      std::lock_guard lock(w->mutex);
      w->flag = true;
    }
    // Notified after the lock is released, so the woken thread need not block on the mutex.
    w->condition.notify_one();
  }
  void wait() {
    std::unique_lock lock(mutex);
    // Returns after 100 ms even with no wake, so callers must test their own condition again in a
    // loop.
    condition.wait_for(lock, std::chrono::milliseconds(100), [&] { return flag; });
    flag = false;
  }
};

void BM_client_requests(benchmark::State &state) {
  const int64_t in_flight = state.range(0);
  Woken woken;
  lsp::Server_Config config;
  config.name = "echo";
  config.command = echo_server_path();
  lsp::Client_Options options;
  options.wake = &Woken::wake;
  options.wake_data = &woken;
  lsp::Client *c = lsp::client_create(std::pmr::get_default_resource(), config, "", options);
  lsp::launch(*c);
  while (c->state == lsp::Client_State::Starting) {
    woken.wait();
    lsp::client_update(*c);
  }
  if (c->state != lsp::Client_State::Running) {
    state.SkipWithError(("the echo server did not start: " + std::string(c->failure)).c_str());
    lsp::client_free(c);
    return;
  }
  std::vector<lsp::Request_Id> ids;
  for (auto _ : state) {
    ids.clear();
    for (int64_t i = 0; i < in_flight; i++)
      ids.push_back(lsp::send_request_raw(*c, lsp::Request_Kind::Execute_Command, PARAMS));
    // Replies may be taken in any order: a taken one sets its id to 0, so it is neither polled nor
    // counted again.
    for (size_t done = 0; done < ids.size();) {
      lsp::client_update(*c);
      for (lsp::Request_Id &id : ids)
        if (id != 0)
          if (lsp::Response *r = lsp::response_poll(*c, id)) {
            benchmark::DoNotOptimize(r->result.index());
            lsp::response_destroy(r);
            id = 0;
            done++;
          }
      // Skipped once the last reply is in, since waiting then could add up to 100 ms to the
      // iteration.
      if (done < ids.size())
        woken.wait();
    }
  }
  state.SetItemsProcessed(state.iterations() * in_flight);
  lsp::client_free(c);
}
// Wall time decides the iteration count, as much of a round trip is spent outside this thread.
BENCHMARK(BM_client_requests)->Arg(1)->Arg(64)->UseRealTime();

void BM_bare_pipe_requests(benchmark::State &state) {
  const int64_t in_flight = state.range(0);
  int in[2], out[2];
  // Close-on-exec keeps these descriptors out of the child, which gets just the copies made by
  // dup2 as 0 and 1.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) {
    state.SkipWithError("no pipes");
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const std::string path = echo_server_path();
  char *argv[] = {const_cast<char *>(path.c_str()), nullptr};
  pid_t pid = 0;
  const int r = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the child's ends closed here, read sees end of file if the server exits, instead of
  // blocking.
  close(in[0]), close(out[1]);
  if (r != 0) {
    state.SkipWithError("the echo server did not start");
    return;
  }
  const int to = in[1], from = out[0];
  lsp::Framer framer;
  std::string frames;
  char chunk[65536];
  int64_t next_id = 1;
  for (auto _ : state) {
    frames.clear();
    for (int64_t i = 0; i < in_flight; i++) {
      const std::string body = R"({"jsonrpc":"2.0","id":)" + std::to_string(next_id++) +
                               R"(,"method":"workspace/executeCommand","params":)" + std::string(PARAMS) + "}";
      frames += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    // The whole batch is written before a reply is read. It fits: 64 frames of under 200 bytes are
    // below 13 KB, and a Linux pipe holds 64 KB by default.
    for (size_t at = 0; at < frames.size();) {
      const ssize_t n = write(to, frames.data() + at, frames.size() - at);
      if (n <= 0)
        break;
      at += size_t(n);
    }
    for (int64_t got = 0; got < in_flight;) {
      lsp::Frame f = lsp::next_frame(framer);
      // Frames already buffered are used up before the next read, as one read may bring several
      // replies or part of one.
      if (f.status != lsp::Frame_Status::Message) {
        const ssize_t n = read(from, chunk, sizeof chunk);
        if (n <= 0)
          break;
        lsp::framer_feed(framer, {chunk, size_t(n)});
        continue;
      }
      rapidjson::Document doc;
      doc.Parse(f.body.data(), f.body.size());
      benchmark::DoNotOptimize(doc["id"].GetInt64());
      got++;
    }
  }
  state.SetItemsProcessed(state.iterations() * in_flight);
  close(to), close(from);
  kill(pid, SIGKILL);
  // Reaps the killed server, so no zombie is left for the next run.
  waitpid(pid, nullptr, 0);
}
BENCHMARK(BM_bare_pipe_requests)->Arg(1)->Arg(64)->UseRealTime();

}
