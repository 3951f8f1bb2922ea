// libFuzzer harness for completion snippets: any text a server sends parses and renders in bounded
// time, with every stop's ranges inside the rendered text and the stops ascending with 0 last.
// Built only by `make fuzz` (clang).
#include <cstdio>
#include <cstdlib>

#include "lsp/snippet.h"

namespace {

[[noreturn]] void broken(const char *what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  lsp::Parsed_Snippet p = lsp::parse_snippet(text);
  if (p.stops.empty() || p.stops.back().number != 0)
    broken("the last stop is 0");
  for (size_t i = 0; i < p.stops.size(); i++) {
    const lsp::Snippet_Stop &s = p.stops[i];
    if (s.ranges.empty())
      broken("a stop without ranges");
    if (i + 1 < p.stops.size() && (s.number == 0 || (i > 0 && p.stops[i - 1].number >= s.number)))
      broken("stops ascending, 0 only last");
    for (const lsp::Snip_Range &r : s.ranges)
      if (r.start < 0 || r.start > r.end || r.end > int64_t(p.text.size()))
        broken("a range outside the text");
  }
  return 0;
}
