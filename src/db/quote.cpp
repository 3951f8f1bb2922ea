#include "db/quote.h"

#include <algorithm>
#include <array>

namespace db {

namespace {

// Every keyword the pinned engine reserves or keeps for types and functions (its duckdb_keywords()
// categories "reserved" and "type_function"), and "grant": none of them is taken as a bare table or
// column name everywhere (SELECT * FROM memory.main.left is a syntax error). Sorted, for the binary
// search; tests/db compares the list with the engine's own.
constexpr std::array<std::string_view, 111> KEYWORDS = {
    "all",        "analyse",  "analyze",    "and",       "anti",          "any",         "array",       "as",
    "asc",        "asof",     "asymmetric", "at",        "authorization", "binary",      "both",        "by",
    "case",       "cast",     "check",      "collate",   "collation",     "column",      "columns",     "concurrently",
    "constraint", "create",   "cross",      "default",   "deferrable",    "desc",        "describe",    "distinct",
    "do",         "else",     "end",        "except",    "false",         "fetch",       "for",         "foreign",
    "freeze",     "from",     "full",       "generated", "glob",          "grant",       "group",       "having",
    "ilike",      "in",       "initially",  "inner",     "intersect",     "into",        "is",          "isnull",
    "join",       "lambda",   "lateral",    "leading",   "left",          "like",        "limit",       "map",
    "natural",    "not",      "notnull",    "null",      "offset",        "on",          "only",        "or",
    "order",      "outer",    "overlaps",   "pivot",     "pivot_longer",  "pivot_wider", "placing",     "positional",
    "primary",    "qualify",  "references", "returning", "right",         "select",      "semi",        "show",
    "similar",    "some",     "struct",     "summarize", "symmetric",     "table",       "tablesample", "then",
    "to",         "trailing", "true",       "try_cast",  "union",         "unique",      "unpack",      "unpivot",
    "using",      "variadic", "verbose",    "when",      "where",         "window",      "with",
};

bool plain_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

std::pmr::string quoted(std::string_view text, char quote, std::pmr::memory_resource *mem) {
  std::pmr::string out(mem);
  out.reserve(text.size() + 2);
  out += quote;
  for (char c : text) {
    out += c;
    if (c == quote)
      out += quote;
  }
  out += quote;
  return out;
}

}  // namespace

bool keyword_needs_quotes(std::string_view word) { return std::binary_search(KEYWORDS.begin(), KEYWORDS.end(), word); }

std::pmr::string quote_ident(std::string_view name, std::pmr::memory_resource *mem) {
  bool plain = !name.empty() && !(name[0] >= '0' && name[0] <= '9') &&
               std::all_of(name.begin(), name.end(), plain_byte) && !keyword_needs_quotes(name);
  if (plain)
    return std::pmr::string(name, mem);
  return quoted(name, '"', mem);
}

std::pmr::string quote_literal(std::string_view value, std::pmr::memory_resource *mem) {
  return quoted(value, '\'', mem);
}

}  // namespace db
