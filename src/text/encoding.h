// Text encodings of files: recognising how a file's bytes are stored, converting them to the UTF-8
// the buffer holds, and converting UTF-8 back for saving. All of it works on plain byte spans.
#pragma once
#include <cstdint>
#include <string_view>

#include "text/file_info.h"

namespace text {

struct Detected {
  Encoding encoding;
  int64_t text_start;  // where the text begins: after the mark of UTF8_BOM, else 0
};

// A UTF-8 mark (EF BB BF, at least 3 bytes) gives UTF8_BOM; FE FF and FF FE (at least 2 bytes)
// give UTF16_BE and UTF16_LE. Anything else is UTF8 when its first `sniff_length` bytes are
// well-formed UTF-8 and Latin1 otherwise. When the bytes run on past that prefix, the prefix ends
// before the last of its final three bytes that begins a character, so that a character cut by
// the prefix's end is not judged. Bytes past the prefix are never examined.
Detected detect_encoding(std::string_view bytes, int64_t sniff_length);

// Well-formed as the Unicode Standard defines it: no overlong forms, no surrogates, nothing above
// U+10FFFF; a sequence running past the end is ill-formed.
bool utf8_well_formed(std::string_view bytes);

// Line endings among the first `limit` bytes of the text: a line feed after a carriage return
// is CRLF, every other line feed LF, a lone carriage return neither. Both: Mixed; only CRLF: CRLF;
// otherwise (also without any line feed) LF.
Line_Ending detect_line_endings(std::string_view text, int64_t limit);

// Conversion of a file's bytes in UTF16_LE, UTF16_BE or Latin1 to UTF-8 (UTF8 and UTF8_BOM are
// copied as they are). UTF-16 input starts with its mark, which is skipped unchecked; an odd
// trailing byte is dropped and input shorter than 4 bytes is empty text; a surrogate that is not
// part of a pair becomes U+FFFD. `decoded_length` is the exact size of the result, and
// `decode_into` writes it to `out` and returns it.
int64_t decoded_length(std::string_view bytes, Encoding encoding);
int64_t decode_into(std::string_view bytes, Encoding encoding, char *out);

// The byte-order mark a file in this encoding begins with (empty for UTF8 and Latin1).
std::string_view byte_order_mark(Encoding encoding);

// Conversion of UTF-8 text to UTF16_LE, UTF16_BE or Latin1 for saving, without the mark. Returns
// the bytes written to `out`, which must hold `encoded_capacity` bytes, or -1 when the text holds
// a character the encoding cannot represent (above U+00FF for Latin1) or an ill-formed byte:
// saving it would silently change the text, so the caller must not write it.
int64_t encoded_capacity(int64_t utf8_length, Encoding encoding);
int64_t encode_into(std::string_view utf8, Encoding encoding, char *out);

// Where encode_into gives up: the byte offset of the first character (or ill-formed byte) the
// encoding cannot hold, -1 when there is none.
int64_t first_unencodable(std::string_view utf8, Encoding encoding);

}
