// One ignore file (a folder's ".gitignore" or ".ignore", a repository's "info/exclude", the user's
// excludes file) parsed into rules, and what those rules say about one path. The format is git's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace project {

enum Ignore_Rule_Flags : uint8_t {
  Negated = 1,       // the line began with '!'
  Folders_Only = 2,  // the line ended with '/'
  Basename = 4,      // no '/' in the pattern: matched against the last path component
  Suffix = 8,        // '*' followed by plain text: matched as a suffix of the last component
};

// One pattern line. The pattern is a slice of the list's source text, kept as offsets so that the
// list can move without its rules pointing into freed memory.
struct Ignore_Rule {
  uint32_t start = 0;  // offset of the pattern in `source` (after '!', before a trailing '/')
  uint32_t length = 0;
  uint32_t literal_len = 0;  // leading bytes before the first '*', '?', '[' or backslash
  uint8_t flags = 0;
};

struct Ignore_List {
  // The folder of the file relative to the top of the work tree (or of the project without a
  // repository); empty for lists outside the folders. Borrowed from the owner of the list.
  std::string_view base;
  std::string source;
  std::vector<Ignore_Rule> rules;
  bool ignore_case = false;

  std::string_view pattern(const Ignore_Rule &r) const { return std::string_view(source).substr(r.start, r.length); }
};

enum class Ignore_Verdict { Undecided, Ignored, Included };

// Far above what real rules need: no path of the comparison tests' random trees or of the
// benchmark's kernel-sized tree takes more than a few dozen.
inline constexpr size_t MAX_MATCH_STEPS = size_t(1) << 20;

// Takes the text of the file; nothing in it is rejected (a rule that cannot match simply never does).
Ignore_List ignore_list_parse(std::string text, std::string_view base, bool ignore_case);

// `path` is relative to the top of the work tree, '/'-separated, without a leading or trailing '/';
// its last component starts at `basename_start`. The last matching rule decides. The wildcard
// matcher gets MAX_MATCH_STEPS steps for all rules of one call together: a hostile file slows a
// path down by a few milliseconds at most, and the rules it leaves unfinished do not match.
Ignore_Verdict ignore_list_match(const Ignore_List &list, std::string_view path, size_t basename_start, bool is_dir);

// Same length and bytes, ASCII letters folded when `ignore_case`.
bool path_eq(std::string_view a, std::string_view b, bool ignore_case);

}
