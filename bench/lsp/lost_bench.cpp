// A lost server given up and relaunched on the main thread: lsp::lost_server (the process group
// killed, the reader and writer threads joined, the process reaped, 1,000 pending requests turned
// into lost replies, 100 documents marked closed, 100 diagnosed files given an empty list) plus
// lsp::launch of the next run (spawn, transport threads, initialize queued), beside spawning
// `true` through the platform layer and reaping it in the same run: the floor of any launch.
#include "lsp/client.h"
#include "lsp/document.h"
#include "lsp/send.h"
#include "platform/spawn.h"
#include "text/buffer.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <memory_resource>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <vector>

namespace {

int64_t wall_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void free_events(lsp::Client &c) {
  for (lsp::Client_Event &e : c.events) lsp::message_destroy(e.message);
  c.events.clear();
  for (auto &[id, r] : c.responses) lsp::response_destroy(r);
  c.responses.clear();
}

void BM_LostServerAndRelaunch(benchmark::State &state) {
  lsp::Server_Config config;
  config.name = "sleeper";
  config.command = "/bin/sleep";  // reads nothing and answers nothing: every request stays pending
  config.args.emplace_back("1000");
  lsp::Client *c = lsp::client_create(std::pmr::get_default_resource(), config, "/tmp", {});
  std::vector<text::Buffer *> buffers;
  for (int i = 0; i < 100; i++) {
    buffers.push_back(text::buffer_from_string("int f" + std::to_string(i) + "();\n"));
    lsp::document_open(*c, "/tmp/f" + std::to_string(i) + ".cpp", "cpp", buffers.back()->root, buffers.back()->storage,
                       1);
  }
  lsp::launch(*c);
  int64_t total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 1000; i++)
      lsp::send_request_raw(*c, lsp::Request_Kind::Hover, R"({"position":{"line":1,"character":2}})",
                            "file:///tmp/f.cpp", 1);
    for (int i = 0; i < 100; i++) c->diagnosed.emplace("file:///tmp/f" + std::to_string(i) + ".cpp");
    state.ResumeTiming();
    const int64_t t0 = wall_ns();
    lsp::lost_server(*c);
    lsp::launch(*c);
    total += wall_ns() - t0;
    state.PauseTiming();
    free_events(*c);
    state.ResumeTiming();
  }
  state.counters["ms_per_loss"] = double(total) / 1e6 / double(state.iterations());
  lsp::client_free(c);
  for (text::Buffer *b : buffers) text::buffer_destroy(b);
}
BENCHMARK(BM_LostServerAndRelaunch)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_SpawnTrue(benchmark::State &state) {
  platform::ignore_sigpipe();
  int64_t total = 0;
  for (auto _ : state) {
    const int64_t t0 = wall_ns();
    pid_t pid = 0;
    platform::Spawn_Pipes pipes;
    platform::Spawn_Options options;
    options.close_others = true;
    options.search_path = false;
    platform::spawn_piped({"/bin/true"}, options, true, true, true, pid, pipes);
    for (int fd : {pipes.in, pipes.out, pipes.err})
      if (fd >= 0)
        close(fd);
    while (pid > 0 && waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    total += wall_ns() - t0;
  }
  state.counters["ms_per_spawn"] = double(total) / 1e6 / double(state.iterations());
}
BENCHMARK(BM_SpawnTrue)->Unit(benchmark::kMillisecond)->Iterations(50);

}
