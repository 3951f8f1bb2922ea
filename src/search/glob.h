// The application's own glob dialect, used by the search filter's include and exclude fields, the
// exclude settings, language detection by file name and the archive viewer's filter: byte-wise,
// case-sensitive, '/'-separated paths, with '?', classes, '*', '**' and '**/'. Brace alternatives
// are not part of matching; they are expanded into plain globs first. Ignore files use git's rules
// elsewhere, and .editorconfig sections have a dialect of their own (editorconfig::match).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace search {

// A glob compiled once for matching many paths. Matching runs a bit-parallel automaton with one
// bit per pattern element, so its time is bounded by pattern length x path length whatever the
// pattern (runs of stars never backtrack).
struct Glob {
  int words = 1;                     // 64-bit words per state set
  int accept = 0;                    // the state bit reached when the whole pattern is consumed
  std::vector<uint64_t> advance;     // [byte * words + w]: elements that consume the byte and move on
  std::vector<uint64_t> stay;        // [w]: stars that may swallow any byte but '/'
  std::vector<uint64_t> stay_slash;  // [w]: stars that may swallow '/' too
  std::vector<uint64_t> star;        // [w]: stars, which may also match nothing
  std::vector<uint64_t> skip;        // [w]: the '**' of each '**/', which may skip its '/' too
  bool skips = false;                // some '**/' exists
  std::string head, tail;            // literal bytes every matching path starts and ends with
};

Glob glob_compile(std::string_view pattern);
bool glob_matches(const Glob &glob, std::string_view path);

// Whether the whole path matches the pattern; an empty pattern matches only an empty path.
bool glob_match(std::string_view pattern, std::string_view path);

// Appends the plain globs that the pattern's '{a,b}' groups stand for, in order, to `out` (nothing
// is appended when it is null). A '{' without its closing '}' leaves the pattern as it is.
// Patterns come from project settings, so one pattern yields at most GLOB_EXPANSION_LIMIT globs:
// ten groups of ten alternatives would otherwise ask for ten billion strings. The first globs in
// order are kept and the rest are dropped.
constexpr size_t GLOB_EXPANSION_LIMIT = 4096;
void glob_expand_braces(std::string_view pattern, std::vector<std::string> *out);

// Appends the globs of an include or exclude field: comma-separated pieces (commas inside braces
// do not separate), trimmed and without trailing '/'; "./x" and "/x" match from the start of a
// path, a plain "x" at any folder depth ("**/x").
void glob_field_patterns(std::string_view field, std::vector<std::string> &out);

}
