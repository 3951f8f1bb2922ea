// Running a language server over real pipes in the transport tests: the fake server of
// tests/lsp/fake_server.py driven by a scenario, or a real one. The client's wake procedure
// signals a condition, so tests wait for what they check (with a generous time-out) and never
// for a fixed time.
#pragma once
#include "lsp/dispatch.h"
#include "lsp/transport.h"
#include "support/eventually.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace lsp_test {

inline const std::string FAKE_SERVER = std::string(ORVEX_SOURCE_DIR) + "/tests/lsp/fake_server.py";

struct Woken {
  std::mutex mutex;
  std::condition_variable condition;
  static void wake(void *data) {
    auto *w = static_cast<Woken *>(data);
    { std::lock_guard lock(w->mutex); }
    w->condition.notify_all();
  }
};

// Starts `argv` in a process group of its own with three pipes, SIGPIPE back to its default.
inline lsp::Transport *spawn_server(lsp::Client *client, const std::vector<std::string> &argv, int64_t generation = 1) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
    return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int r = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(in[0]), close(out[1]), close(err[1]);
  if (r != 0) {
    close(in[1]), close(out[0]), close(err[0]);
    return nullptr;
  }
  return lsp::transport_start(client, in[1], out[0], err[0], pid, generation);
}

// Processes of a process group that are still running (zombies do not count).
inline int live_in_group(int pgid) {
  int n = 0;
  DIR *d = opendir("/proc");
  if (!d)
    return -1;
  while (dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    FILE *f = fopen(("/proc/" + name + "/stat").c_str(), "r");
    if (!f)
      continue;
    char buf[1024] = {};
    const size_t got = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    const std::string stat(buf, got);
    const size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos)
      continue;
    char state = 0;
    int ppid = 0, pgrp = 0;
    if (sscanf(stat.c_str() + close_paren + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 && pgrp == pgid &&
        state != 'Z' && state != 'X')
      n++;
  }
  closedir(d);
  return n;
}

// A client whose incoming queue the test reads; the transport is closed at the end.
struct Server {
  lsp::Client client;
  Woken woken;
  lsp::Transport *transport = nullptr;
  std::vector<lsp::Incoming_Message> received;  // taken from the client so far
  std::string scenario_path, record_path;

  Server() {
    client.wake = &Woken::wake;
    client.wake_data = &woken;
    lsp::log_init(client.log, 0, client.allocator);
  }
  ~Server() {
    close();
    for (lsp::Incoming_Message &m : received) lsp::response_destroy(m.response), lsp::message_destroy(m.message);
    for (lsp::Incoming_Message &m : client.incoming) lsp::response_destroy(m.response), lsp::message_destroy(m.message);
    if (!scenario_path.empty())
      unlink(scenario_path.c_str()), unlink(record_path.c_str());
  }
  int close() {
    const int code = lsp::transport_close(transport);
    transport = nullptr;
    return code;
  }

  // Starts the fake server on a scenario (JSON text of its steps).
  bool start(const std::string &scenario) {
    char path[] = "/tmp/orvex-lsp-scenario-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
      return false;
    const ssize_t wrote = write(fd, scenario.data(), scenario.size());
    ::close(fd);
    scenario_path = path;
    record_path = scenario_path + ".record";
    transport = spawn_server(&client, {"python3", FAKE_SERVER, scenario_path, record_path});
    return wrote == ssize_t(scenario.size()) && transport;
  }

  // Waits until `condition` holds over the messages received so far.
  bool wait_for(const std::string &what, const std::function<bool()> &condition, int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::unique_lock lock(woken.mutex);
    for (;;) {
      {
        std::lock_guard in(client.incoming_lock);
        for (lsp::Incoming_Message &m : client.incoming) received.push_back(m);
        client.incoming.clear();
      }
      if (condition())
        return true;
      if (woken.condition.wait_until(lock, deadline) == std::cv_status::timeout) {
        ADD_FAILURE() << "timed out waiting for " << what;
        return false;
      }
    }
  }
  // Polls a condition that is not announced by a wake (the log, the record file).
  static bool poll_for(const std::string &what, const std::function<bool()> &condition, int seconds = 20) {
    if (test_support::eventually(condition, seconds))
      return true;
    ADD_FAILURE() << "timed out waiting for " << what;
    return false;
  }
  bool closed() const {
    for (const lsp::Incoming_Message &m : received)
      if (m.kind == lsp::Incoming_Kind::Closed)
        return true;
    return false;
  }
  bool wait_closed() {
    return wait_for("the reader to report the end", [&] { return closed(); });
  }
  std::vector<std::string> log_texts(lsp::Log_Kind kind) {
    std::vector<std::string> out;
    std::pmr::memory_resource *mem = std::pmr::get_default_resource();
    auto entries = lsp::log_entries(client.log, 0, mem);
    for (const lsp::Log_Entry &e : entries)
      if (e.kind == kind)
        out.emplace_back(e.text);
    lsp::log_entries_destroy(entries, mem);
    return out;
  }
};

}
