// Compiled queries: a row's five texts turned once into tree-sitter queries plus the program's own
// form of every pattern's predicates and directives, and what consumers need of each capture.
// Everything that runs a query (highlights, the parse worker, indentation, symbols...) evaluates
// matches through match_passes and capture_range.
#pragma once
#include "syntax/languages.h"

#include <tree_sitter/api.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace search {
struct Regex;
}
namespace text {
struct Node;
}

namespace syntax {

enum class Predicate_Op : uint8_t {
  Eq = 0,
  Any_Of = 1,
  Match = 2,
  Lua_Match = 3,
  Contains = 4,
  Has_Parent = 5,
  Has_Ancestor = 6,
  Kind_Eq = 7
};

struct Predicate {
  Predicate_Op op = Predicate_Op::Eq;
  bool negated = false;
  bool any = false;
  uint32_t capture = 0;
  uint32_t capture2 = 0;
  bool capture2_is_capture = false;
  std::vector<std::string> args;
  search::Regex *regex = nullptr;  // Match only; owned
};

struct Offset_Directive {
  uint32_t capture = 0;
  int64_t start_row = 0, start_column = 0, end_row = 0, end_column = 0;
};

struct Gsub_Directive {
  uint32_t capture = 0;
  std::string pattern;  // a Lua pattern
  std::string replacement;
};

struct Pattern_Info {
  std::vector<Predicate> predicates;
  int64_t priority = 100;
  bool needs_text = false;
  bool rejected = false;
  std::vector<Offset_Directive> offsets;
  uint32_t trim_capture = 0;
  bool has_trim = false;
  std::vector<Gsub_Directive> gsubs;
  std::string injection_language;
  bool combined = false, include_children = false, own_language = false;
  bool immediate = false, start_at_same_line = false, avoid_last_matching_next = false;
  std::string open_delimiter, close_delimiter;
  int64_t increment = 0;
  bool has_increment = false;
};

enum class Indent_Kind : uint8_t { Begin, End, Dedent, Branch, Ignore, Auto, Align, Zero };
enum class Symbol_Kind : uint8_t { Function, Method, Type, Enum, Field, Constant, Macro, Namespace, Heading };

struct Symbol_Capture {
  Symbol_Kind kind = Symbol_Kind::Function;
  bool present = false;
};

constexpr uint32_t NO_CAPTURE = 0xFFFFFFFFu;

struct Compiled_Query {
  TSQuery *query = nullptr;
  std::vector<Pattern_Info> patterns;
  std::vector<int16_t> highlight_ids;                // per capture; -1 for none
  std::vector<std::vector<uint32_t>> text_captures;  // per pattern
  uint32_t content_capture = NO_CAPTURE, language_capture = NO_CAPTURE, fold_capture = NO_CAPTURE;
  std::vector<uint8_t> indent_flags;         // per capture: 1 << Indent_Kind
  std::vector<Symbol_Capture> symbol_kinds;  // per capture
  bool enabled = false;
};

enum class Compile_Error : uint8_t { None = 0, Unknown_Predicate = 1, Invalid_Arguments = 2 };
std::string_view compile_error_name(Compile_Error e);

// Compiles the row's queries that every parse uses (highlights, injections, folds) unless done;
// any thread; returns once those entries of `compiled` are final.
void ensure_queries(Language *row);
// The same for one kind (indents and locals compile only here, on their first use).
void ensure_query(Language *row, Query_Kind kind);
inline const Compiled_Query *compiled(const Language *row, Query_Kind kind) { return row->compiled[int(kind)]; }

// Compiles one query text of `kind` for `language` (used by ensure_queries; tests use it to compile
// texts of their own). Nil when the text does not compile; the error is logged.
Compiled_Query *compile_query(std::string_view row_id, Query_Kind kind, const TSLanguage *language,
                              std::string_view text);
void compiled_query_destroy(Compiled_Query *q);

// The names of the indentation and symbol captures, in the order of their kinds.
extern const std::string_view INDENT_CAPTURES[8];
extern const std::string_view SYMBOL_CAPTURES[9];

struct Capture_Text {
  uint32_t index = 0;
  std::string_view text;  // empty when not read
  TSNode node{};
  std::string storage;  // backs `text` when it spans pieces
};

// Whether a match passes its pattern's predicates; `root` is the snapshot the tree was parsed from.
bool match_passes(const Compiled_Query &q, const TSQueryMatch &match, const text::Node *root,
                  std::vector<Capture_Text> &scratch);
// The bytes [start, end) of a snapshot: a view into a piece when they lie in one, else a copy into
// `storage`.
std::string_view node_text(const text::Node *root, int64_t start, int64_t end, std::string &storage);
// A capture's range: the node moved by the pattern's "#offset!" directives for that capture.
TSRange capture_range(const Pattern_Info &pattern, uint32_t capture, TSNode node, const text::Node *root);

// Lua 5.4 string patterns.
constexpr int LUA_MAX_CAPTURES = 32;
constexpr int LUA_MAX_DEPTH = 200;
struct Lua_Match_State {
  std::string_view subject;
  std::string_view pattern;
  int level = 0;
  int depth = LUA_MAX_DEPTH;
  uint8_t error = 0;
  struct {
    int64_t start;
    int64_t length;  // -1 open, -2 position capture
  } captures[LUA_MAX_CAPTURES];
};
constexpr int64_t LUA_CAP_UNFINISHED = -1;
constexpr int64_t LUA_CAP_POSITION = -2;
uint8_t lua_validate(std::string_view pattern);
// End position of a match of pattern[p..] at subject[s..], or -1.
int64_t lua_do_match(Lua_Match_State &ms, int64_t s, int64_t p);
int64_t lua_class_end(Lua_Match_State &ms, int64_t p);
bool lua_single_match(Lua_Match_State &ms, int64_t s, int64_t p, int64_t ep);
bool lua_match_bracket(Lua_Match_State &ms, int c, int64_t p, int64_t ec);
bool lua_match_class(int c, int cl);
int64_t lua_max_expand(Lua_Match_State &ms, int64_t s, int64_t p, int64_t ep);
int64_t lua_min_expand(Lua_Match_State &ms, int64_t s, int64_t p, int64_t ep);
int64_t lua_start_capture(Lua_Match_State &ms, int64_t s, int64_t p, int64_t what);
int64_t lua_end_capture(Lua_Match_State &ms, int64_t s, int64_t p);
// Whether the pattern matches somewhere in text (anchored by a leading "^").
bool lua_find(std::string_view pattern, std::string_view text);
// Lua's string.gsub over text; the text unchanged when the matcher reports an error.
std::string lua_gsub(std::string_view text, std::string_view pattern, std::string_view replacement);

// Log sink of the engine ("syntax: ..." lines); tests replace it to read the messages.
enum class Log_Level : uint8_t { Warning, Error };
extern void (*log_sink)(Log_Level level, std::string_view message);

}
