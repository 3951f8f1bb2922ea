// libFuzzer harness for what the reader thread does with a server's output: framing the bytes
// must give the same messages whether they arrive in one piece or in arbitrary pieces, no body
// may lie outside the bytes fed, and every framed body, handed to the dispatcher with a request
// of each kind pending, must give records or log lines without a crash. Built only by
// `make fuzz` (clang).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lsp/dispatch.h"
#include "lsp/transport.h"

namespace {

[[noreturn]] void broken(const char *what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

struct Framed {
  std::vector<std::string> bodies;
  lsp::Frame_Status last = lsp::Frame_Status::More;
};

// The first byte chooses the piece size.
Framed frame_all(std::string_view bytes, size_t piece) {
  lsp::Framer f;
  Framed out;
  for (size_t at = 0; at < bytes.size() && out.last != lsp::Frame_Status::Malformed; at += piece) {
    lsp::framer_feed(f, bytes.substr(at, piece));
    for (;;) {
      const lsp::Frame frame = lsp::next_frame(f);
      out.last = frame.status;
      if (frame.status != lsp::Frame_Status::Message)
        break;
      if (frame.body.data() < f.input.data() || frame.body.data() + frame.body.size() > f.input.data() + f.input.size())
        broken("a body lies inside the bytes fed");
      out.bodies.emplace_back(frame.body);
    }
  }
  return out;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const size_t piece = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
  const Framed whole = frame_all(bytes, bytes.size() + 1);
  const Framed pieces = frame_all(bytes, piece);
  if (whole.bodies != pieces.bodies || whole.last != pieces.last)
    broken("framing does not depend on how the bytes arrive");

  static lsp::Parse_Arena arena(1 << 20);
  lsp::Client client;
  lsp::log_init(client.log, 3, client.allocator);
  lsp::Transport transport(&client);
  std::vector<std::string_view> bodies(whole.bodies.begin(), whole.bodies.end());
  // The whole input as one body too, so that the dispatcher sees JSON the framing did not cut.
  bodies.push_back(bytes);
  for (std::string_view body : bodies) {
    for (int kind = 0; kind < int(lsp::Request_Kind::Count); kind++) {
      lsp::Pending_Request p;
      p.kind = uint8_t(kind);
      p.cancelled = kind == 3;
      client.pending.emplace(kind, std::move(p));
    }
    client.pending.emplace(-1, lsp::Pending_Request{});
    lsp::handle_body(&transport, body, arena);
  }
  for (lsp::Incoming_Message &m : client.incoming) {
    lsp::response_destroy(m.response);
    lsp::message_destroy(m.message);
  }
  return 0;
}
