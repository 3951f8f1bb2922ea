// The server of the client benchmark: answers every framed request with its own params as the
// result, as fast as a server can, without parsing more than the id.
#include "lsp/transport.h"

#include <string>
#include <unistd.h>

namespace {

bool write_all_out(const std::string &bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = write(1, bytes.data() + at, bytes.size() - at);
    if (n <= 0)
      return false;
    at += size_t(n);
  }
  return true;
}

}

int main() {
  lsp::Framer framer;
  std::string out;
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(0, chunk, sizeof chunk);
    if (n <= 0)
      return 0;
    lsp::framer_feed(framer, {chunk, size_t(n)});
    out.clear();
    for (lsp::Frame f = lsp::next_frame(framer); f.status == lsp::Frame_Status::Message; f = lsp::next_frame(framer)) {
      const std::string_view body = f.body;
      const size_t id_at = body.find(R"("id":)");
      const size_t params_at = body.find(R"("params":)");
      if (id_at == std::string_view::npos || params_at == std::string_view::npos ||
          body.find(R"("method":"$/)") != std::string_view::npos)
        continue;  // a notification
      const size_t id_end = body.find(',', id_at);
      std::string reply = R"({"jsonrpc":"2.0","id":)";
      reply.append(body.substr(id_at + 5, id_end - id_at - 5));
      reply.append(R"(,"result":)");
      reply.append(body.substr(params_at + 9, body.size() - params_at - 10));
      reply.push_back('}');
      out += "Content-Length: " + std::to_string(reply.size()) + "\r\n\r\n" + reply;
    }
    if (!out.empty() && !write_all_out(out))
      return 0;
  }
}
