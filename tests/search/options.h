// The search options the tests name most: a case-sensitive literal and a case-sensitive pattern.
#pragma once
#include "search/query.h"

namespace search_test {

inline constexpr search::Search_Options LIT{false, true, false}, RE{true, true, false};

}
