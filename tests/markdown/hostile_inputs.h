// Inputs built to exhaust the stack or to make the parser's scans quadratic, shared by the hostile
// tests and the benchmark that times them beside cmark.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace markdown_hostile {

struct Input {
  std::string name;
  std::string source;
};

inline std::string repeat_piece(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; i++) out += piece;
  return out;
}

// Markers nested as deep as fits in about `bytes`: quotes, items, link texts.
inline std::vector<Input> deep_nesting(size_t bytes) {
  return {{"quotes", repeat_piece(">", bytes) + " a"},
          {"bullets", repeat_piece("- ", bytes / 2) + "a"},
          {"links", repeat_piece("[", bytes / 5) + "a" + repeat_piece("](b)", bytes / 5)},
          {"numbers", repeat_piece("1. ", bytes / 3) + "a"},
          {"quoted bullets", repeat_piece("> - ", bytes / 4) + "a"}};
}

// A table whose body row holds backtick runs of every length from 1 up, none of them closed.
inline std::string table_of_tick_runs(size_t bytes) {
  std::string out = "| a |\n|---|\n|";
  for (size_t k = 1; out.size() < bytes; k++) out += std::string(k, '`') + " x ";
  return out;
}

// Constructs that never complete, each repeated to about `bytes`: a naive scan looks to the end of
// the text from every one of them.
inline std::vector<Input> unmatched_constructs(size_t bytes) {
  size_t n = bytes;
  return {{"[", repeat_piece("[", n)},
          {"a* ", repeat_piece("a* ", n / 3)},
          {"` a``", "`" + repeat_piece("a``", n / 3)},
          {"[a][", repeat_piece("[a][", n / 4)},
          {"<a ", repeat_piece("<a ", n / 3)},
          {"<!--", repeat_piece("<!--", n / 4)},
          {"&", repeat_piece("&", n)},
          {"*a _b ", repeat_piece("*a _b ", n / 6)},
          {"``` ` `` ```", "``` " + repeat_piece("` `` ``` ", n / 9)},
          {"[a](", repeat_piece("[a](", n / 4)},
          {"[a](<", repeat_piece("[a](<", n / 5)},
          {"[a](b \"", repeat_piece("[a](b \"", n / 7)},
          {"[a](b (", repeat_piece("[a](b (", n / 7)},
          {"defined [[[]]]", "[x]: /y\n\n" + repeat_piece("[", n / 2) + repeat_piece("]", n / 2)},
          {"table of ticks", table_of_tick_runs(n)}};
}

}
