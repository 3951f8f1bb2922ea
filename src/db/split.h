// Cutting an SQL script into statements. The engine is handed one statement at a time, so a script
// is first split at the semicolons that end statements: one forward scan over bytes that knows just
// enough SQL lexis to skip the semicolons inside comments (line and nested block), quoted strings
// and identifiers, escape strings (E'...') and dollar-quoted bodies ($$...$$, $tag$...$tag$). It
// never fails: an unterminated construct runs to the end of the text.
#pragma once
#include <cstdint>
#include <memory_resource>
#include <string_view>
#include <vector>

namespace db {

// One statement of a text, as byte offsets into it.
struct Span {
  int64_t start = 0;  // the first byte of the statement's first token
  int64_t end = 0;    // one past its last token: [start, end) is what runs (no ';', no trailing blanks or comment)
  int64_t next = 0;   // one past the ';' that ends it, or the text's length for the last statement
};

// The statements of `text` in order. Empty statements (only blanks and comments before a ';') give
// no span.
std::pmr::vector<Span> split(std::string_view text, std::pmr::memory_resource *mem = std::pmr::get_default_resource());

}  // namespace db
