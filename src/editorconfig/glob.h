// Section globs of .editorconfig files: *, **, ?, [set], [!set], {a,b}, {n..m} and \c escapes,
// matched byte-wise and case-sensitively against a whole path.
#pragma once
#include <string_view>

namespace editorconfig {

// Whether the glob matches the whole path. Globs come from files in cloned repositories, so the
// matcher runs in time bounded by glob length × path length whatever the pattern (no backtracking
// over runs of stars) and compares {n..m} bounds as digit strings (no overflow).
bool match(std::string_view glob, std::string_view path);

}
