// The query texts assembled into the program at build time (src/syntax/embed_queries.cmake): for
// each row id its five texts in the order of Query_Kind; an empty view means the row has none.
#pragma once
#include <cstddef>
#include <string_view>

namespace syntax {

struct Embedded_Text {
  const char *bytes;
  size_t size;
  std::string_view view() const { return bytes ? std::string_view(bytes, size) : std::string_view(); }
};

struct Row_Query_Texts {
  const char *id;
  Embedded_Text texts[5];
};

extern const Row_Query_Texts QUERY_TEXTS[];
extern const size_t QUERY_TEXT_ROWS;
// Distinct texts assembled.
extern const size_t QUERY_TEXT_COUNT;

}
