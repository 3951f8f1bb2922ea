// The text that replaces one match: group references of a regular-expression query expanded from
// the user's template, and optionally recased to follow the casing of the matched text. Find and
// replace, replace in files and its preview call both; the modal editor's substitution fetches one
// group by expanding "${N}".
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "search/query.h"
#include "text/piece_tree.h"

namespace search {

// The expansion of `replacement_template` for the match [start, end) of `query` in the snapshot
// `root`. A literal query copies the template as it is. A regular-expression query re-matches at
// `start` to find its groups and expands: $N and $NN (group numbers that exist, two digits first),
// ${N} and ${name}, $$ for '$', backslash-backslash, \t and \n. Anything malformed is copied as it
// stands; a group that did not take part, or a failed re-match, adds nothing.
std::string expand_replacement(const Search_Query *query, const text::Node *root, int64_t start, int64_t end,
                               std::string_view replacement_template);

// The replacement recased like the matched text: all capitals, all lower case or a capitalised
// first character carry over; texts joined by '-' or '_' (the same number in both) are recased part
// by part.
std::string preserve_case(std::string_view matched, std::string_view replacement);

}
