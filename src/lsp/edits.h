// Protocol positions and byte offsets. A server counts a position's character in UTF-16 code units
// or in bytes of its line, as the position encoding agreed at initialisation says; the conversions
// here go between those positions and byte offsets of a piece-tree snapshot, each one descent of
// the tree by its sums plus a scan of at most one checkpoint block, and never fail: lines and
// characters out of range are clamped. `resolve_edits` turns a server's text edits into a batch
// the buffer can apply in one step.
#pragma once
#include "base/units.h"
#include "base/arena.h"
#include "text/edits.h"
#include "text/piece_tree.h"

#include <cstdint>
#include <memory_resource>
#include <optional>
#include <span>
#include <string_view>

namespace lsp {

enum class Encoding : uint8_t { UTF16 = 0, UTF8 = 1 };

// Zero-based line and character, the character counted in the server's units.
struct Position {
  int64_t line = 0;
  int64_t character = 0;
  friend bool operator==(const Position &, const Position &) = default;
};

// End exclusive.
struct Range {
  Position start;
  Position end;
  friend bool operator==(const Range &, const Range &) = default;
};

// The text lives in the reply's arena.
struct Text_Edit {
  Range range;
  std::string_view new_text;
};

// An offset outside the text is clamped to it first. An offset inside a multi-byte character
// counts the UTF-16 units of the bytes before it, as the text metrics count them.
Position offset_to_position(const text::Node *root, base::Byte_Offset offset, Encoding encoding);

// A negative line gives 0 and a negative character counts as 0; a line past the last one gives
// the text length. A column inside a character gives that character's first byte (a UTF-16 column
// inside a surrogate pair too), and a column beyond the line's end gives the line's end (before
// its line feed).
base::Byte_Offset position_to_offset(const text::Node *root, int64_t line, int64_t character, Encoding encoding);
inline base::Byte_Offset position_to_offset(const text::Node *root, Position p, Encoding encoding) {
  return position_to_offset(root, p.line, p.character, encoding);
}

struct Offsets {
  base::Byte_Offset start;
  base::Byte_Offset end;  // never before start
};
Offsets range_to_offsets(const text::Node *root, Range range, Encoding encoding);

// The byte offset of a column inside a short string (a signature's label): UTF-8 columns move back
// to the start of the character they fall into; UTF-16 columns count the string's characters,
// each ill-formed byte as one U+FFFD, and stop at the first character reached; the string's length
// when it ends first.
base::Byte_Offset units_to_byte(std::string_view s, int64_t units, Encoding encoding);

// The edits as replacements sorted by start, then end, edits with equal ranges in the order sent
// (insertions at one point apply in that order), their texts shared with the edits; an end before
// its start is raised to it. Nothing when two replacements overlap (touching ones do not); the
// list is then freed. The list is allocated from `memory`.
std::optional<base::List<text::Replacement>> resolve_edits(const text::Node *root, std::span<const Text_Edit> edits,
                                                           Encoding encoding, std::pmr::memory_resource &memory);

}
