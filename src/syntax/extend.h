// What extensions contribute to the language table: file names, file-name patterns and extensions
// that select existing rows, comment tokens and replacement query texts. Extensions never add rows.
#pragma once
#include "syntax/languages.h"

#include <map>
#include <memory_resource>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace syntax {

struct Name_Association {
  std::string_view pattern;  // owned by the arena of `extra`
  Language *language;
};

struct Saved_Comments {
  std::string_view line_comment, block_comment_start, block_comment_end;
};

struct Extra {
  std::shared_mutex lock;
  std::optional<std::pmr::monotonic_buffer_resource> arena;  // blocks of 1 MiB, made on first use
  std::vector<Name_Association> file_names;
  std::vector<Name_Association> globs;
  std::vector<Name_Association> extensions;  // without the dot
  std::map<Language *, Saved_Comments> saved_comments;
  std::map<Language *, std::vector<std::string>> saved_queries;
};
extern Extra extra;

// The interned copy of s (empty for an empty s); never freed. Callers hold the write lock of extra.
std::string_view token(std::string_view s);

// One contributed language: the row its id names gets the selectors, in the order given.
void associate(Language *row, std::span<const std::string_view> file_names, std::span<const std::string_view> globs,
               std::span<const std::string_view> extensions);
void set_comment_tokens(Language *row, std::string_view line, std::string_view block_start, std::string_view block_end);
// Replaces one query text of a row; once the row's queries are compiled, changes nothing and
// returns the message for the extension's errors.
std::optional<std::string> override_query(Language *row, Query_Kind kind, std::string_view text);
// Undoes every contribution (extensions are unloaded before a reload).
void reset_extensions();

}
