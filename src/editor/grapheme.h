// Extended grapheme cluster boundaries (Unicode Standard Annex #29, Unicode 15.1, with GB9c).
#pragma once
#include <cstddef>
#include <string_view>

namespace editor {

// The end of the extended grapheme cluster that begins at `at` (which must be a cluster boundary
// and below text.size()). Segmentation looks only at text[at, size): the caller starts at a known
// boundary, so nothing before it can change the result.
size_t cluster_end(std::string_view text, size_t at);

}
