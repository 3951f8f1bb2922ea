// Talking to a language server over pipes for benchmarks that time its real answers: the server
// started with its standard input and output piped, a frame sent, and a reply's body read.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lsp/json.h"
#include "lsp/transport.h"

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
    for (lsp::Frame frame = lsp::next_frame(f); frame.status == lsp::Frame_Status::Message; frame = lsp::next_frame(f)) {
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

}
