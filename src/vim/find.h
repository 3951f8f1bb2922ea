// The window's last search: setting it from a pattern, finding the count-th match after or
// before a position with wrap-around and its messages, and the two prompt histories.
#pragma once
#include "vim/vim.h"

#include <cstdint>
#include <memory_resource>
#include <string_view>

namespace vim {

enum class Motion_Type : uint8_t { Exclusive, Inclusive, Linewise };

// Where a motion lands.
struct Motion_Result {
  int64_t pos = 0;
  bool ok = false;
  Motion_Type type = Motion_Type::Exclusive;
  int64_t goal = -1;  // the column vertical motions keep, -1 for none
  bool jump = false;  // the motion is a jump: the position it started from goes to the jump list
};

// Compiles the pattern as the window's last search; an error goes to the key's message and
// leaves the last search as it was.
bool set_search(Ctx &ctx, std::string_view pattern, bool forward);

// The count-th match start after (forward) or before `from`, wrapping around the text's ends.
Motion_Result search_from(Ctx &ctx, int64_t from, int64_t count, bool forward);

struct Match_Before {
  bool found = false;
  int64_t start = 0, end = 0;
};
// The last match of the last search that starts before `limit`.
Match_Before match_before(Ctx &ctx, int64_t limit);

constexpr size_t HISTORY_MAX = 100;
// Records a prompt line: an equal older entry moves to the end, the oldest goes beyond 100.
void add_history(Shared &shared, std::pmr::vector<std::pmr::string> &history, std::string_view text);

}
