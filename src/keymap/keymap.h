// Key strokes, key bindings and the key map that turns key presses into command ids, with the
// "when" context that guards bindings.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace keymap {

// Modifier bits of a stroke.
constexpr uint8_t MOD_CMD = 1;
constexpr uint8_t MOD_CTRL = 2;
constexpr uint8_t MOD_ALT = 4;
constexpr uint8_t MOD_SHIFT = 8;

struct Key_Stroke {
  uint8_t mods = 0;
  std::string key;  // a key name: "a", "enter", "f5", ...
  bool operator==(const Key_Stroke &) const = default;
};

// The value of a "when" context key.
using Context_Value = std::variant<bool, std::string, double, std::vector<std::string>>;
using Context = std::map<std::string, Context_Value, std::less<>>;

// One node of a compiled "when" clause; the root is the last node of the list.
enum class When_Kind : uint8_t { True, False, Key, Not_Key, Equal, Not_Equal, Not, And, Or };
struct When_Node {
  When_Kind kind = When_Kind::True;
  uint16_t a = 0, b = 0;
  std::string key;
  std::string value;
};

struct Key_Binding {
  Key_Stroke strokes[2];
  int64_t stroke_count = 1;
  std::string key;      // the chord text, trimmed and lower-cased
  std::string command;
  std::string when;     // the clause text as written
  std::vector<When_Node> nodes;
};

struct Keymap {
  std::vector<Key_Binding> bindings;   // a later binding wins over an earlier one
  std::optional<Key_Stroke> pending;   // the first stroke of a chord, waiting for its second
};

enum class Press_Result : uint8_t { None = 0, Pending = 1, Matched = 2 };

struct Parse_Error {
  uint8_t in_when = 0;
  int64_t start = 0, end = 0;
  const char *message = "";
};

// One stroke ("ctrl+shift+p"); the message is empty on success.
Key_Stroke stroke_parse(std::string_view text, const char **message);
// A chord of one or two strokes separated by blanks (already lower-cased).
bool parse_keys(std::string_view text, Key_Stroke out[2], int64_t *count, Parse_Error *error);
// Compiles a "when" clause. This reader knows keys, "!key", "==" and "!=" with plain or quoted
// values, "true", "false", "&&", "||", "!" and parentheses; the full clause language replaces it.
bool parse_when(std::string_view text, std::vector<When_Node> *nodes, Parse_Error *error);
bool eval_node(const std::vector<When_Node> &nodes, size_t index, const Context &context);
// Adds a binding at the end; on failure the key map is unchanged.
bool bind(Keymap &map, std::string_view key_text, std::string_view command, std::string_view when,
          Parse_Error *error = nullptr);
// Presses one stroke: completes a pending chord, or starts one, or matches a one-stroke binding.
Press_Result press(Keymap &map, const Key_Stroke &stroke, const Context &context, std::string *command);
void destroy(Keymap &map);

}
