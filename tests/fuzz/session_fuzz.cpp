// libFuzzer harness for the reader of "session.json": any bytes must read without a crash or a
// hang, and whatever reads as a session must be one the restore can walk (every check holds) and
// must survive a write and a second read unchanged. Built only by `make fuzz` (clang).
#include <cstdio>
#include <cstdlib>

#include "session/session_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  std::optional<session::Session> s = session::parse_text(text);
  if (!s)
    return 0;
  int64_t nodes = int64_t(s->layout.size());
  if (nodes == 0 || s->active < 0 || s->active >= nodes || s->layout[size_t(s->active)].first != 0)
    std::abort();
  for (int64_t i = 0; i < nodes; i++) {
    const session::Layout_Node &n = s->layout[size_t(i)];
    if (n.first != 0 && (n.first != i + 1 || n.second <= n.first || n.second >= nodes))
      std::abort();
    if (n.first == 0)
      for (const session::Tab &t : n.tabs)
        if (t.document >= int64_t(s->documents.size()))
          std::abort();
  }
  std::string again = session::write_text(*s);
  std::optional<session::Session> back = session::parse_text(again);
  if (!back || session::write_text(*back) != again) {
    std::fprintf(stderr, "a session read back differently after writing it\n");
    std::abort();
  }
  return 0;
}
