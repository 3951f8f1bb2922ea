// A key stroke as the window layer reports it and the key map matches it: the modifiers held and
// the key's name.
#pragma once
#include <cstdint>
#include <string>

namespace base {

// Modifier bits of a stroke ("cmd" is the Super key on Linux).
constexpr uint8_t MOD_CMD = 1;
constexpr uint8_t MOD_CTRL = 2;
constexpr uint8_t MOD_ALT = 4;
constexpr uint8_t MOD_SHIFT = 8;

struct Key_Stroke {
  uint8_t mods = 0;
  std::string key;  // a key name: "a", "enter", "f5", ...
  // The modifier byte first, then the key's length (the string's own test), then its bytes.
  bool operator==(const Key_Stroke &) const = default;
};

}
