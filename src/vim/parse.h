// The command parser of Normal and Visual mode: the pending keys are matched against four
// constant tables of operators, motions and actions, after a prefix of register names and counts.
#pragma once
#include "vim/keys.h"

#include <bitset>
#include <cstdint>
#include <span>
#include <string_view>

namespace vim {

enum class Operator : uint8_t {
  None,
  Delete,
  Change,
  Yank,
  Shift_Right,
  Shift_Left,
  Reindent,
  Lowercase,
  Uppercase,
  Toggle_Case,
  Format,
  Format_Keep,
  Rot13,
};

enum class Motion : uint8_t {
  None,
  Left,
  Right,
  Back_Char,
  Forward_Char,
  Up,
  Down,
  Word_Forward,
  Bigword_Forward,
  Word_Back,
  Bigword_Back,
  Word_End,
  Bigword_End,
  Word_End_Back,
  Bigword_End_Back,
  Line_Start,
  First_Nonblank,
  Line_End,
  Last_Nonblank,
  Find_Char,
  Till_Char,
  Find_Char_Back,
  Till_Char_Back,
  Repeat_Find,
  Repeat_Find_Reverse,
  Document_Start,
  Document_End,
  Screen_Top,
  Screen_Middle,
  Screen_Bottom,
  Match_Pair,
  Paragraph_Forward,
  Paragraph_Back,
  Sentence_Forward,
  Sentence_Back,
  Star,
  Hash,
  Star_Partial,
  Hash_Partial,
  Search_Next,
  Search_Prev,
  Mark_Exact,
  Mark_Line,
  Next_Line_Start,
  Prev_Line_Start,
  Line_Down_Start,
  Column,
  Search_Forward,
  Search_Backward,
  Unmatched_Paren_Back,
  Unmatched_Brace_Back,
  Unmatched_Paren_Forward,
  Unmatched_Brace_Forward,
};

enum class Action : uint8_t {
  None,
  Insert,
  Append,
  Insert_Line_Start,
  Append_Line_End,
  Insert_Column_One,
  Insert_At_Last,
  Open_Below,
  Open_Above,
  Replace_Mode,
  Delete_Char,
  Delete_Char_Back,
  Delete_To_End,
  Change_To_End,
  Substitute_Char,
  Substitute_Line,
  Yank_Line,
  Replace_Char,
  Join,
  Join_Raw,
  Put_After,
  Put_Before,
  Put_After_Move,
  Put_Before_Move,
  Repeat_Last,
  Undo,
  Redo,
  Tilde,
  Start_Visual,
  Start_Visual_Line,
  Start_Visual_Block,
  Reselect,
  Record_Macro,
  Play_Macro,
  Set_Mark,
  Increment,
  Decrement,
  Scroll_Center,
  Scroll_Top,
  Scroll_Bottom,
  Scroll_Top_First,
  Scroll_Center_First,
  Scroll_Bottom_First,
  Scroll_Line_Down,
  Scroll_Line_Up,
  Half_Page_Down,
  Half_Page_Up,
  Page_Down,
  Page_Up,
  Ex_Command,
  Repeat_Substitute,
  Write_Quit,
  Quit_Discard,
  Jump_Older,
  Jump_Newer,
  Escape,
  // Visual mode only.
  Visual_Delete_Lines,
  Visual_Change_Lines,
  Visual_Yank_Lines,
  Visual_Replace,
  Visual_Put,
  Visual_Put_Keep,
  Visual_Other_End,
  Visual_Other_Corner,
  Visual_Insert,
  Visual_Append,
};

enum class Entry_Kind : uint8_t { Operator, Motion, Action };

// One row of a command table; `keys` is spelt in notation.
struct Command_Entry {
  std::string_view keys;
  Entry_Kind kind;
  Operator op = Operator::None;
  Motion motion = Motion::None;
  Action action = Action::None;
  bool needs_char = false;  // one more key follows as the character argument
};

extern const Command_Entry OPERATORS[12];
extern const Command_Entry MOTIONS[64];
extern const Command_Entry NORMAL_ACTIONS[62];
extern const Command_Entry VISUAL_COMMANDS[38];

enum class Command_Kind : uint8_t {
  None,  // incomplete or invalid
  Motion,
  Action,
  Operator_Motion,
  Operator_Object,
  Operator_Line,  // a doubled operator: dd, gUU, gugu
  Visual_Operator,
  Visual_Object,
};

struct Command {
  Command_Kind kind = Command_Kind::None;
  int64_t count = 0;  // 0 when no count was typed
  uint32_t register_name = 0;
  Operator op = Operator::None;
  Motion motion = Motion::None;
  Action action = Action::None;
  uint32_t object = 0;  // the text-object character
  bool inner = false;   // the object was introduced by "i" (else "a")
  uint32_t character = 0;
  std::bitset<128> count_keys;  // positions in the pending keys of the digits that formed counts
};

enum Parse_Status : uint8_t { Invalid = 0, Needs_More = 1, Complete = 2 };

// Each count typed stays at this.
constexpr int64_t COUNT_MAX = 99999999;

Parse_Status parse(std::span<const Key> keys, bool visual, Command &out);

// Matching the keys against tables tried in order, each table's rows in order: the first complete
// row wins; a row the keys are a prefix of makes the answer "needs more" when none completes.
struct Match {
  Parse_Status status = Invalid;
  const Command_Entry *row = nullptr;
  size_t consumed = 0;
  uint32_t character = 0;
};
Match match(std::span<const Key> keys, std::span<const std::span<const Command_Entry>> tables);

// A doubled operator after the operator row `row`, over the keys that follow it.
struct Doubled {
  Parse_Status status = Invalid;  // Invalid: not doubled
  size_t consumed = 0;
};
Doubled doubled(std::span<const Key> keys, const Command_Entry &row);

// The characters that may follow "i" or "a" as a text object.
bool valid_object(char32_t c);

}
