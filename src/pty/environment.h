// The environment a terminal's shell gets: the editor's own, with the terminal type and the few
// variables that tell programs what the terminal can do put in place of any inherited ones.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace pty {

// The emulator is libvterm, which xterm-256color describes; no richer description is looked for.
inline constexpr const char *TERMINAL_TYPE = "xterm-256color";
// Added when none of LANG, LC_ALL and LC_CTYPE is set, so programs print UTF-8; every Debian system
// has this locale.
inline constexpr const char *DEFAULT_LOCALE = "C.UTF-8";

struct Term_Env {
  std::string type;                    // TERM
  std::vector<std::string> overrides;  // NAME=value, in the order they are appended
};

// The terminal type and the overrides: TERM, COLORTERM=truecolor, TERM_PROGRAM=orvex, and LANG when
// `environment` (NAME=value entries, null-terminated) sets none of LANG, LC_ALL and LC_CTYPE.
Term_Env term_env(const char *const *environment);

// The name part of an entry: the text before its first "=", the whole entry when it has none.
std::string_view env_key(std::string_view entry);

// `environment` without the entries whose names the overrides set (exact, case-sensitive names),
// then the overrides.
std::vector<std::string> build_env(const char *const *environment, const std::vector<std::string> &overrides);

}
