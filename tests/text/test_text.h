// Text generated in memory for the tests of the text package.
#pragma once
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "text/buffer.h"

namespace text_test {

// Reproducible text of n bytes: lowercase words, spaces, line feeds, and now and then a two- or
// four-byte character (which may be cut at the end). Fast enough for 100 MiB.
inline std::string make_text(size_t n, uint64_t seed = 1) {
  static const char *const words[] = {"alpha ",    "beta\n", "gamma ", "d\xC3\xA9lta ", "\xF0\x9F\x98\x80 ",
                                      "epsilon\n", "z ",     "\n",     "eta theta ",    "iota\r\n"};
  std::string s;
  s.resize(n);
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  size_t i = 0;
  while (i < n) {
    x ^= x >> 12, x ^= x << 25, x ^= x >> 27;
    const char *w = words[((x * 0x2545F4914F6CDD1Dull) >> 32) % 10];
    size_t k = std::min(std::strlen(w), n - i);
    std::memcpy(s.data() + i, w, k);
    i += k;
  }
  return s;
}

// n bytes made of copies of one random mebibyte, each copy starting at a different place in it, so
// that large texts are made quickly even under the sanitizers.
inline std::string make_big_text(size_t n, uint64_t seed = 1) {
  const size_t tile = 1 << 20;
  std::string base = make_text(2 * tile, seed);
  std::string s;
  s.resize(n);
  for (size_t i = 0, k = 0; i < n; i += tile, k++)
    std::memcpy(s.data() + i, base.data() + (k * 40503) % tile, std::min(tile, n - i));
  return s;
}

// A change listener that keeps every call's changes.
struct Recorder {
  std::vector<std::vector<text::Change>> calls;
  std::vector<std::string> order;  // shared log of which listener ran
  std::string name;
  static void notify(void *data, std::span<const text::Change> changes) {
    static_cast<Recorder *>(data)->calls.emplace_back(changes.begin(), changes.end());
  }
};

}
