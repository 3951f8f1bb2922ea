// Texts cut into many pieces through the text package's own editing, for scanning tests.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "text/buffer.h"

namespace search_test {

struct Buffer_Deleter {
  void operator()(text::Buffer *b) const { text::buffer_destroy(b); }
};
using Buffer_Ptr = std::unique_ptr<text::Buffer, Buffer_Deleter>;

// The text with a piece boundary at every cut. Each piece is inserted on its own, back to front at
// offset 0, so neighbouring pieces never lie next to each other in memory: a read past a piece's
// end sees the wrong bytes.
inline Buffer_Ptr cut_text(std::string_view s, std::vector<int64_t> cuts) {
  cuts.push_back(0);
  cuts.push_back(int64_t(s.size()));
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  Buffer_Ptr b(text::buffer_from_string(""));
  for (size_t i = cuts.size() - 1; i > 0; --i)
    text::replace(b.get(), 0, 0, s.substr(size_t(cuts[i - 1]), size_t(cuts[i] - cuts[i - 1])));
  return b;
}

// Cuts at `count` random offsets.
inline Buffer_Ptr cut_randomly(std::string_view s, int count, std::mt19937 &rng) {
  std::vector<int64_t> cuts;
  for (int i = 0; i < count && !s.empty(); ++i) cuts.push_back(int64_t(rng() % s.size()));
  return cut_text(s, cuts);
}

inline Buffer_Ptr one_piece(std::string_view s) { return Buffer_Ptr(text::buffer_from_string(s)); }

}
