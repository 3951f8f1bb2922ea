// Reading a pattern's predicate steps into its Pattern_Info (used by query compilation).
#pragma once
#include "syntax/query.h"

#include <string>

namespace syntax {

// Parses every predicate and directive of one pattern; on the first rejection returns its error
// and the rejected name.
Compile_Error parse_pattern_steps(const TSQuery *query, uint32_t pattern, Pattern_Info &info,
                                  std::string &rejected_name);
void pattern_free(Pattern_Info &info);

}
