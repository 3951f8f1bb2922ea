// Measuring text in grapheme clusters and display cells: a cluster's length and width, the
// code points drawn as labels, and the conversion between byte indices and visual columns in a
// piece of one line's content.
#pragma once
#include "base/units.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace editor {

struct Cluster {
  int64_t len;    // bytes
  int64_t width;  // cells; a tab counts 0 here, the column walk gives it its tab stop
};

// The cluster that begins at `offset` in `text` (a line's content or a part of it that starts at
// a cluster boundary), segmented over text[offset, end).
Cluster cluster_at(std::string_view text, int64_t offset);

// Invisible or blank code points that are shown as a "[U+XXXX]" label instead of nothing.
bool labelled(char32_t c);

// The label text of a labelled code point and true, or an empty string and false.
struct Label {
  std::string text;
  bool ok;
};
Label label_text(char32_t c);

// A combining mark (Mn, Mc, Me) other than a variation selector: a cluster that begins with one
// has no base character.
bool lone_mark(char32_t c);

// U+1F3F4, one or more tag characters U+E0020..U+E007E, and the cancel tag U+E007F as the last
// code point: a subdivision flag.
bool tag_flag(std::string_view cluster);

// The column reached after `text`, starting at `start_column`; tabs advance to the next multiple
// of `tab_size`.
base::Visual_Column columns_of(std::string_view text, int64_t tab_size, base::Visual_Column start_column);

// The byte index in `text` nearest to the wanted column: a cluster under the column gives its
// nearer edge, the start on a tie; past the end, the text length.
int64_t index_at_column(std::string_view text, base::Visual_Column wanted, int64_t tab_size,
                        base::Visual_Column start_column);

// The cells of the label "[U+XXXX]" of a code point up to U+FFFF (one more above).
constexpr int64_t LABEL_CELLS = 8;

// The width of an ASCII control character's cluster (nothing joins a control): its label's, and
// none for a tab (the column walk gives it its tab stop), a line feed or a carriage return.
inline int64_t control_width(unsigned char b) { return b == '\t' || b == '\n' || b == '\r' ? 0 : LABEL_CELLS; }

// The cell advance of the cluster at `offset` when it starts at `column`: its tab stop or width.
inline base::Visual_Column advance_at(std::string_view text, int64_t offset, Cluster c, base::Visual_Column column,
                                      int64_t tab_size) {
  if (c.len == 1 && text[offset] == '\t')
    return base::Visual_Column(tab_size - column.value % tab_size);
  return base::Visual_Column(c.width);
}

}
