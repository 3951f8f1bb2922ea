// Reading a regular expression for the literals every match must contain, and where they can lie.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/query.h"

namespace search {

struct Quantifier {
  bool ok = true;            // false: the planner gives up
  int64_t min = 1, max = 1;  // max UNBOUNDED_OFFSET for no upper bound
  bool quantified = false;
  size_t next = 0;  // position after the quantifier
};

Quantifier parse_quant(std::string_view pattern, size_t position);

struct Run {
  std::string bytes;   // the literal bytes of consecutive literal atoms
  int64_t offset = 0;  // most bytes a match can hold before the run; UNBOUNDED_OFFSET if no bound
};

struct Branch {
  std::vector<Run> runs;  // in pattern order
  bool pure = false;      // the whole alternative is exactly one literal
};

// The top-level branches of the pattern, or false when the planner cannot read it.
bool extract_literals(std::string_view pattern, bool caseless, std::vector<Branch> &branches);

struct Regex_Plan {
  Search_Plan plan = Search_Plan::Regex_Only;
  int64_t max_prefix = 0;
  std::vector<std::string> literals;  // one per branch, in branch order
};

Regex_Plan plan_regex(std::string_view pattern, bool caseless);

// True when no match of the expression can hold a line feed and \G does not occur, read
// conservatively: anything that might match a line feed (\s, \D, a negated class, (?s), a
// hexadecimal escape, ...) makes it false.
bool expression_line_bound(std::string_view pattern);

}
