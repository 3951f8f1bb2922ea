// Names the user types: comparing them ignoring case, and "did you mean" suggestions for a
// misspelt setting or language name.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace suggest {

// Full Unicode lower and upper case of UTF-8 text (root locale; "ß" upper-cases to "SS").
std::string lower_case(std::string_view s);
std::string upper_case(std::string_view s);

// Whether two names are equal ignoring case (Unicode case folding).
bool equal_ignoring_case(std::string_view a, std::string_view b);

// The Levenshtein distance of two texts over code points (invalid bytes count as U+FFFD each).
int64_t edit_distance(std::string_view a, std::string_view b);

// The suggestion for a typed word among candidates tried in order, as the candidate list writes
// it: a candidate that ends with the word after a full stop ("fontSize" gives "editor.fontSize")
// wins at once, else the closest within a quarter of the word's length (at least 1), the earlier
// of equally close ones. Compared in lower case.
std::optional<std::string_view> suggest(std::string_view word, std::span<const std::string_view> candidates);

}
