// One key of the modal engine and the notation keys are written in: plain characters, and names
// in angle brackets ("<Esc>", "<CR>", "<C-r>", "<lt>"). Macros are stored in it, the status bar
// shows it, and the command tables spell their key sequences with it.
#pragma once
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vim {

enum class Special : uint8_t {
  None,
  Esc,
  CR,
  BS,
  Tab,
  Del,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  Page_Up,
  Page_Down,
  Insert,
};

// Compared as a whole: a plain character has `special` None and `ctrl` false; a special key has
// `rune` 0.
struct Key {
  int32_t rune = 0;
  Special special = Special::None;
  bool ctrl = false;
  uint8_t unused[2] = {0, 0};

  friend bool operator==(const Key &, const Key &) = default;
};
static_assert(sizeof(Key) == 8);

constexpr Key plain(char32_t c) { return {int32_t(c), Special::None, false}; }
constexpr Key special(Special s) { return {0, s, false}; }
constexpr Key control(char32_t c) { return {int32_t(c), Special::None, true}; }
constexpr bool is_plain(Key k) { return k.special == Special::None && !k.ctrl; }
constexpr bool is_plain(Key k, char32_t c) { return is_plain(k) && k.rune == int32_t(c); }

// The names of the special keys, indexed by `Special`.
extern const std::string_view KEY_NAMES[15];

using Keys = std::pmr::vector<Key>;

// Reads notation byte by byte: bytes 8 and 127 are BS, 9 Tab, 10 and 13 CR, 27 Esc, other bytes
// 1 to 26 Control letters; "<" opens a name when a valid one runs up to the next ">", else it is
// a plain "<"; anything else is one UTF-8 character (an ill-formed byte is U+FFFD).
Keys parse_keys(std::string_view text, std::pmr::memory_resource *mem = std::pmr::get_default_resource());

// "<C-w>", "<Esc>", "<lt>" for "<", any other character as itself.
std::string key_name(Key k);
std::string keys_to_string(std::span<const Key> keys);

// The key a name between "<" and ">" stands for, compared in lower case: "esc", "cr", "c-x", ...
std::optional<Key> key_from_name(std::string_view name);

// One key of a command table's spelling at `at` and the bytes it takes: a name in angle brackets
// when it is one, else the single byte.
struct Seq_Key {
  Key key;
  size_t len;
};
Seq_Key seq_key(std::string_view keys, size_t at);

}
