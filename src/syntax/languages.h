// The languages the editor knows: one static row per language in REGISTRY, with its comment
// tokens, the selectors that pick it for a file, its grammar and its five query texts, and the
// detection of a file's language from its path and first line.
//
// Rows live for the whole process and are referred to by pointer. Extensions change a row's comment
// tokens and query texts at run time (extend.h); query compilation fills `compiled` once (query.h).
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct TSLanguage;

namespace syntax {

struct Compiled_Query;

enum class Query_Kind : uint8_t { Highlights = 0, Injections = 1, Folds = 2, Indents = 3, Locals = 4 };
constexpr int QUERY_KINDS = 5;
// "Highlights", "Injections", ... as log messages write the kind.
std::string_view query_kind_name(Query_Kind kind);

struct Language {
  std::string_view id;
  std::string_view name;
  std::string_view line_comment;
  std::string_view block_comment_start;
  std::string_view block_comment_end;
  std::vector<std::string_view> file_names;
  std::vector<std::string_view> globs;
  std::vector<std::string_view> extensions;
  std::vector<std::string_view> interpreters;
  std::vector<std::string_view> aliases;
  bool hidden = false;
  bool fresh_parse = false;
  // Nil for a row whose grammar is not built here: the row keeps detection, names and comments.
  const TSLanguage *(*grammar)(void) = nullptr;
  // Indexed by Query_Kind; empty when the kind is absent. Read and written under sources_lock.
  std::string queries[QUERY_KINDS];
  std::mutex compile_lock;
  // Set by the first compile of any kind: the texts are final from then on.
  std::atomic<bool> compiled_ready{false};
  std::atomic<unsigned> compiled_kinds{0};  // 1 << Query_Kind for each kind compiled
  Compiled_Query *compiled[QUERY_KINDS] = {};
};

constexpr size_t REGISTRY_COUNT = 123;
// The rows in table order. Reach them through all_languages() (which fills them on first use).
extern Language REGISTRY[REGISTRY_COUNT];

// Every row in table order, and the rows offered in language lists (not hidden).
std::span<Language *const> all_languages();
std::span<Language *const> visible_languages();

// Guards every row's `queries` texts.
extern std::mutex sources_lock;

// The row for a file, or null. `first_line` is the file's first line without its line break.
Language *detect_language(std::string_view path, std::string_view first_line);
// The program a "#!" line names ("python3" for "#!/usr/bin/env -S python3 -u"), or empty.
std::string shebang_program(std::string_view first_line);
// The first row whose id or one of whose aliases equals name without regard to case (hidden rows
// count), or null.
Language *language_by_name(std::string_view name);
// The row with exactly this id, or null.
Language *language_by_id(std::string_view id);

// Comparison under Unicode simple case folding.
bool equal_fold(std::string_view a, std::string_view b);
// Shell-style match of a whole name: *, ?, [...] with ranges and ^ or ! negation, \ escapes.
bool glob_match(std::string_view pattern, std::string_view name);

}
