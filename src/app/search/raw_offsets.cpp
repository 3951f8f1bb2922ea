/*
 * Converts offsets by counting the bytes that start a UTF-8 character, resuming where the last
 * call stopped, so increasing offsets share one pass over the text.
 */
#include "app/search/raw_offsets.h"

#include <algorithm>

#include "base/utf8.h"
#include "text/piece_tree.h"

namespace app {

bool raw_offsets_differ(text::Encoding encoding) { return encoding == text::Encoding::Latin1; }

Raw_Offsets raw_offsets(const text::Node *root, text::Encoding encoding) {
  Raw_Offsets w;
  w.encoding = encoding;
  if (encoding == text::Encoding::Latin1)
    w.text = text::to_string(root);
  return w;
}

int64_t raw_of(Raw_Offsets &w, int64_t decoded) {
  if (w.encoding != text::Encoding::Latin1)
    return decoded;
  // An offset past the end counts the whole text.
  decoded = std::clamp<int64_t>(decoded, 0, int64_t(w.text.size()));
  for (; w.at < decoded; w.at++)
    if (!base::is_utf8_continuation(static_cast<unsigned char>(w.text[size_t(w.at)])))
      w.characters++;
  return w.characters;
}

int64_t decoded_of(Raw_Offsets &w, int64_t raw) {
  if (w.encoding != text::Encoding::Latin1)
    return raw;
  const int64_t n = int64_t(w.text.size());
  // Stops at the start of the character that number `raw` begins.
  while (w.at < n) {
    const bool starts = !base::is_utf8_continuation(static_cast<unsigned char>(w.text[size_t(w.at)]));
    // The count alone would stop inside a character: in bytes C3 A9 3D it is already 1 at A9, but
    // raw 1 is decoded 2.
    if (starts && w.characters == raw)
      break;
    if (starts)
      w.characters++;
    w.at++;
  }
  return w.at;
}

}
