// The offsets the project search reports for a file on disk count the file's bytes (after a UTF-8
// byte-order mark, as the editor's text does); an editor's text of the same file is its decoded
// text. The two differ for a Latin-1 file: one byte a character on disk, one or two in the text.
// This maps one to the other, walking forward, for the offsets of one text in increasing order.
#pragma once
#include <cstdint>
#include <string>

#include "text/file_info.h"

namespace text {
struct Node;
}

namespace app {

struct Raw_Offsets {
  text::Encoding encoding = text::Encoding::UTF8;
  std::string text;        // a Latin-1 file's decoded text, else empty
  int64_t at = 0;          // the walk's place in the decoded text
  int64_t characters = 0;  // the characters before it: its raw offset
};

// A walk over the decoded text of a file read in `encoding`.
Raw_Offsets raw_offsets(const text::Node *root, text::Encoding encoding);
// Whether the encoding's offsets differ at all.
bool raw_offsets_differ(text::Encoding encoding);
// The raw offset of a decoded offset, and the decoded offset of a raw one. Each call must not go
// back from the previous one of the same kind.
int64_t raw_of(Raw_Offsets &walk, int64_t decoded);
int64_t decoded_of(Raw_Offsets &walk, int64_t raw);

}
