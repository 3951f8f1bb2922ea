// Quoting for SQL text the workbench builds from names and values it did not write itself
// (database, schema, table and column names, paths, connection strings, secrets), so that no name
// or value can end an identifier or a literal early.
#pragma once
#include <memory_resource>
#include <string>
#include <string_view>

namespace db {

// The name as an identifier: unchanged when it is a plain lower-case word (ASCII letters, digits
// and '_', not starting with a digit, not a keyword the engine refuses as a bare name), else in
// double quotes with every double quote doubled (which also keeps its case).
std::pmr::string quote_ident(std::string_view name, std::pmr::memory_resource *mem = std::pmr::get_default_resource());

// The value as a string literal: in single quotes with every single quote doubled; no other byte
// changes (backslashes, line breaks and zero bytes pass through).
std::pmr::string quote_literal(std::string_view value,
                               std::pmr::memory_resource *mem = std::pmr::get_default_resource());

// True when `word` (lower case) is one of the keywords quote_ident always quotes.
bool keyword_needs_quotes(std::string_view word);

}  // namespace db
