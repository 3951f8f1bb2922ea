// What the application shell reads of the modal editing engine: a tab's modal state, the
// parse of its pending keys, and the state a window's editors share.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vim {

enum class Mode : uint8_t { Normal, Insert, Replace, Visual, Visual_Line, Visual_Block, Command_Line, Search };

struct State {
  bool exists = false;
  Mode mode = Mode::Normal;
  std::string pending;  // keys typed towards a command that is not complete yet
};

// Ends one editor's modal editing: its state goes back to none.
void destroy(State &state);

enum Parse_Status : uint8_t { Invalid = 0, Needs_More = 1, Complete = 2 };

struct Parsed {
  Parse_Status status = Invalid;
  std::string op;  // the operator given, empty for none
};

// Reads pending keys. This reader knows counts, registers and operators; the engine's full
// command grammar replaces it.
Parsed parse(std::string_view pending);

// Registers and search state shared by the editors of one window.
struct Shared {
  bool ready = false;
};
void shared_init(Shared &shared);
void shared_destroy(Shared &shared);

}
