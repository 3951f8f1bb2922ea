// Completing a user's settings text with the settings documented since it was written: the
// defaults' members whose keys the user's object lacks are appended inside it, each with its
// comment lines, and every byte the user wrote stays where it was.
#pragma once
#include <memory_resource>
#include <string_view>

namespace config {

struct Completed_Text {
  bool changed = false;
  std::string_view text;  // the whole new text (made in the given memory) when changed
};

// The user text with the missing members of the defaults object (`defaults`, normally
// DEFAULT_SETTINGS_TEXT) added; an empty or comment-only text becomes the new user settings text.
// Unchanged when the text's value is not an object or nothing is missing. The caller has made sure
// the text has no syntax errors.
Completed_Text add_missing_settings(std::string_view user, std::string_view defaults, std::pmr::memory_resource &mem);

}
