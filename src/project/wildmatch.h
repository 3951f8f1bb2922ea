// git's wildcard matcher with '/'-aware semantics: '*' and '?' never cross a '/', "**" between
// slashes spans folders. Ignore files use it for every pattern that is not a plain literal or suffix.
#pragma once
#include <cstddef>
#include <string_view>

namespace project {

// Besides a match or not, the two abort results prune the search of the stars further out:
// `Abort_All` says no later text position can match, `Abort_To_Double_Star` says only a "**" further
// out may still move on.
enum class Wild_Result { Match, No_Match, Abort_All, Abort_To_Double_Star };

// Matches `pattern` from index `p` against `text` from index `t`. With `ignore_case`, 'A'-'Z' fold to
// lower case, except inside brackets and after a backslash, where only ranges fold (as in git).
Wild_Result dowild(std::string_view pattern, size_t p, std::string_view text, size_t t, bool ignore_case);

// Runs of "**/" make the matcher's work grow exponentially with their number (git's own matcher
// spins for ever on a line of a thousand of them), and an ignore file comes with the folder it is
// in. So a match may take at most `steps` steps, counted down, and nest at most
// MAX_WILD_DEPTH deep; beyond either it gives `Abort_All`: the rule does not match.
inline constexpr size_t MAX_WILD_DEPTH = 4096;
Wild_Result dowild_bounded(std::string_view pattern, size_t p, std::string_view text, size_t t, bool ignore_case,
                           size_t &steps);

}
