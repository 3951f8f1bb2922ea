// Vi-style patterns (magic levels, \( \), \{n,m}, \< \>, \zs \ze, collections, "~") turned into
// PCRE2 expressions for the search module, which compiles them in UTF and multi-line mode
// without Unicode properties: "\w" and "\d" stay ASCII, "." stops at a line break.
#pragma once
#include "search/query.h"
#include "vim/vim.h"

#include <array>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>

namespace vim {

enum class Magic : uint64_t { Very_Nomagic = 0, Nomagic = 1, Magic = 2, Very_Magic = 3 };

enum class Atom_Kind : uint64_t {
  Text = 0,    // expression text: literals, classes, collections, ".", word bounds, back-references
  Break = 1,   // \n or a raw line feed
  Flag = 2,    // \c \C \v \m \M \V \Z
  Caret = 3,   // "^" where it may be an anchor
  Dollar = 4,  // "$" where it may be an anchor
  Multi = 5,   // * + = ? and counts
  Open = 6,
  Close = 7,
  Alt = 8,
  Zs = 9,
  Ze = 10,
  Bad = 11,  // text: the error
};

struct Atom {
  Atom_Kind kind = Atom_Kind::Text;
  std::pmr::string text;    // what it contributes to the expression
  std::pmr::string source;  // what it was read from, for messages
  bool always_anchor = false;
  bool matches_newline = false;
};

// What the previous atom leaves for a following multi.
enum class Place : uint64_t { Boundary = 0, Caret = 1, Newline = 2, Atom = 3, Multi = 4, Zero_Width = 5 };

// One row per ASCII letter (A to Z, then a to z): the letter, then the letters "[[=x=]]" takes as equal.
extern const std::array<std::string_view, 52> equivalence_classes;

struct Translation {
  std::pmr::string text;   // the expression; empty on failure
  std::pmr::string error;  // empty on success
  bool multiline = false;  // the expression can match a line break
  int case_flag = -1;      // the last \c (0) or \C (1) of the pattern, -1 when none
  bool ok = false;
};
// `shared` gives the last replacement for "~".
Translation vim_to_pcre(const Shared &shared, std::string_view pattern,
                        std::pmr::memory_resource *mem = std::pmr::get_default_resource());

// The pattern holds an upper-case character as typed (escape letters included): A to Z, or a
// character of category Lu or with the Other_Uppercase property.
bool has_upper(std::string_view pattern);

struct Compiled_Pattern {
  bool multiline = false;
  search::Query_Ptr query;  // null on failure
  std::pmr::string error;
};
// Translates, decides case (\c or \C, else ignorecase unless smartcase sees an upper-case
// character) and compiles; an expression the engine refuses gives "E486: " and its message.
Compiled_Pattern compile_pattern(const Shared &shared, std::string_view pattern,
                                 std::pmr::memory_resource *mem = std::pmr::get_default_resource());

}
