#include "text/compare.h"

#include <cstring>
#include <vector>

namespace text {

bool same_text(const Node *a, const Node *b) {
  if (a == b)
    return true;
  int64_t length = tree_length(a);
  if (length != tree_length(b))
    return false;
  // Each piece of `a` is compared in place with the same range of `b` read into a window.
  std::vector<char> window(size_t(1) << 16);
  return each_span(a, 0, length, [&](const Span &span, int64_t at) {
    std::string_view bytes = span_bytes(span);
    for (size_t done = 0; done < bytes.size();) {
      size_t n = std::min(window.size(), bytes.size() - done);
      read(b, at + int64_t(done), {window.data(), n});
      if (std::memcmp(window.data(), bytes.data() + done, n) != 0)
        return false;
      done += n;
    }
    return true;
  });
}

}
