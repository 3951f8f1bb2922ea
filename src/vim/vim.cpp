#include "vim/vim.h"

namespace vim {
namespace {

constexpr std::string_view OPERATORS[] = {"g~", "gu", "gU", "gq", "gw", "g?", "zf", "d", "c", "y", "<", ">", "=", "!"};

}

Parsed parse(std::string_view keys) {
  size_t i = 0;
  if (i + 1 < keys.size() && keys[i] == '"')
    i += 2;  // a register
  while (i < keys.size() && keys[i] >= (i == 0 ? '1' : '0') && keys[i] <= '9') i++;
  if (i == keys.size())
    return {Needs_More, {}};
  for (std::string_view op : OPERATORS) {
    if (keys.substr(i, op.size()) != op)
      continue;
    size_t j = i + op.size();
    while (j < keys.size() && keys[j] >= '0' && keys[j] <= '9') j++;
    if (j == keys.size())
      return {Needs_More, std::string(op)};
    return {Complete, std::string(op)};
  }
  return {Complete, {}};
}

void shared_init(Shared &s) { s.ready = true; }
void shared_destroy(Shared &s) { s.ready = false; }

void destroy(State &state) { state = State{}; }

}
