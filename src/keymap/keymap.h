// Key strokes, key bindings and the key map that turns key presses into command ids, with the
// "when" clauses that guard bindings and the labels shown for chords.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/key_stroke.h"

namespace search {
struct Regex;
}

namespace keymap {

// The strokes the key map matches are the window layer's (base/key_stroke.h).
using base::Key_Stroke;
using base::MOD_ALT;
using base::MOD_CMD;
using base::MOD_CTRL;
using base::MOD_SHIFT;

// The value of a "when" context key.
using Context_Value = std::variant<bool, std::string, double, std::vector<std::string>>;
using Context = std::map<std::string, Context_Value, std::less<>>;

// One node of a compiled "when" clause; children come before their parent, so the root is the
// last node of the list.
enum class When_Kind : uint8_t {
  True = 0,
  False = 1,
  Key = 2,
  Not_Key = 3,
  Equal = 4,
  Not_Equal = 5,
  Less = 6,
  Less_Equal = 7,
  Greater = 8,
  Greater_Equal = 9,
  Match = 10,
  In = 11,
  Not_In = 12,
  Not = 13,
  And = 14,
  Or = 15,
};
struct When_Node {
  When_Kind kind = When_Kind::True;
  uint16_t a = 0, b = 0;
  std::string key;    // the context key a leaf tests
  std::string value;  // the literal compared with; the list key of In / Not_In; the whole /.../flags
  double number = 0;  // the threshold of an ordering comparison (not-a-number when none reads)
  std::shared_ptr<const search::Regex> regex;  // Match only
};

// Limits that keep hostile clauses from exhausting the stack or the 16-bit node indexes.
constexpr int MAX_WHEN_PARENS = 256;  // nested parentheses
constexpr int MAX_WHEN_DEPTH = 1024;  // depth of the compiled tree (evaluation recurses on it)
constexpr size_t MAX_WHEN_NODES = 65535;

struct Key_Binding {
  Key_Stroke strokes[2];
  int64_t stroke_count = 1;
  std::string key;  // the chord text, trimmed and lower-cased
  std::string command;
  std::string when;  // the clause text as written
  std::vector<When_Node> nodes;
};

struct Keymap {
  std::vector<Key_Binding> bindings;  // a later binding wins over an earlier one
  // A number new with every change of the bindings, unique in the process (0 for a key map never
  // changed): what is worked out from the bindings can be kept until it moves.
  uint64_t version = 0;
  std::optional<Key_Stroke> pending;  // the first stroke of a chord, waiting for its second
};

enum class Press_Result : uint8_t { None = 0, Pending = 1, Matched = 2 };

struct Parse_Error {
  uint8_t in_when = 0;
  int64_t start = 0, end = 0;
  const char *message = "";
};

// True when `text` is `prefix` followed by one or two decimal digits; `value` gets their number.
bool number_suffix(std::string_view text, std::string_view prefix, int *value);
// A chord text as the reader compares it: ASCII capitals lower-cased, every other byte kept.
std::string lower_case(std::string_view text);
// One stroke ("ctrl+shift+p"); the message is empty on success.
Key_Stroke stroke_parse(std::string_view text, const char **message);
// A chord of one or two strokes separated by blanks (already lower-cased).
bool parse_keys(std::string_view text, Key_Stroke out[2], int64_t *count, Parse_Error *error);

// Compiles a "when" clause; a blank text gives the empty list, which always holds. On failure the
// list is empty and `error` tells why.
bool parse_when(std::string_view text, std::vector<When_Node> *nodes, Parse_Error *error);
// Evaluates the node at `index` (callers pass the last one) against a context.
bool eval_node(const std::vector<When_Node> &nodes, size_t index, const Context &context);
// True when a binding has no clause or its clause holds.
bool clause_holds(const std::vector<When_Node> &nodes, const Context &context);
// Structural equality of two compiled clauses (kinds, keys, values and children).
bool same(const std::vector<When_Node> &a, size_t index_a, const std::vector<When_Node> &b, size_t index_b);
// The same for whole clauses, the empty clause equal only to an empty one.
bool same_clause(const std::vector<When_Node> &a, const std::vector<When_Node> &b);

// Adds a binding at the end; on failure the key map is unchanged.
bool bind(Keymap &map, std::string_view key_text, std::string_view command, std::string_view when,
          Parse_Error *error = nullptr);
// Presses one stroke: completes a pending chord, or starts one, or matches a one-stroke binding.
Press_Result press(Keymap &map, const Key_Stroke &stroke, const Context &context, std::string *command);
// The binding shown as a command's shortcut: the last one of that command whose clause holds, or
// nothing. The binding still belongs to the key map.
const Key_Binding *binding_for(const Keymap &map, std::string_view command, const Context &context);
// The label of a chord as Linux shows it: "Ctrl+Shift+P", "Ctrl+K Ctrl+S", "Alt+Up", "F12".
std::pmr::string label(const Key_Binding &binding, std::pmr::memory_resource *mem = std::pmr::get_default_resource());
void destroy(Keymap &map);
// Gives the key map a new version; every procedure here that changes its bindings calls it.
void changed(Keymap &map);

}
