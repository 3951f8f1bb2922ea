// Editing the user's settings text in place: the bytes of one value are replaced, or one member is
// inserted, and everything else (comments, blank lines, order, indentation, line endings, trailing
// commas) stays as the user wrote it. A text with syntax errors is never touched.
#pragma once
#include <cstdint>
#include <memory_resource>
#include <string_view>

namespace config {

enum class Set_Result : uint8_t {
  Ok = 0,
  File_Has_Errors = 1,  // the settings text has at least one Error diagnostic
  Not_An_Object = 2,    // its root is something other than an object or nothing
  Bad_Value = 3,        // the value text is not exactly one valid JSON5 value
};

struct Edited_Text {
  Set_Result result = Set_Result::Ok;
  std::string_view text;  // the whole new text, for Ok only
};

// Sets the root member `key` of a settings text to `value` (JSON5 text such as "16", "true" or a
// quoted name), returning the new text made in `mem`. Members of nested objects and language blocks
// are never touched, and the input is not modified.
Edited_Text set_value(std::string_view text, std::string_view key, std::string_view value,
                      std::pmr::memory_resource &mem);

// Sets the member `key` of the object under the root member `object_key` (as "files.associations")
// the same way, every other byte kept; a missing object, or a value that is not an object, becomes
// an object holding that member alone.
Edited_Text set_member_value(std::string_view text, std::string_view object_key, std::string_view key,
                             std::string_view value, std::pmr::memory_resource &mem);

// The text of a new user settings file: the user header, then the defaults object.
std::string_view new_user_settings(std::pmr::memory_resource &mem);

// The offset of the next token from `offset`, passing white space and comments (an unterminated
// block comment runs to the end).
int64_t skip_trivia_at(std::string_view text, int64_t offset);

// The start of the line holding `offset`.
int64_t line_start(std::string_view text, int64_t offset);

// Passes blanks and comments from `offset` (a block comment whole, even across lines; a line comment
// up to its line break), then answers the offset of the next line feed or carriage return, or the
// text length.
int64_t line_end(std::string_view text, int64_t offset);

// The leading blanks and tabs of the first line between an object's braces that has both leading
// white space and other content, or one tab when there is none.
std::string_view inner_indent(std::string_view text, int64_t open, int64_t close);

}
