// Text runs: a line cut into the pieces HarfBuzz shapes one at a time. HarfBuzz shapes a run in
// one direction, one script and one font, so a line is split by the bidirectional levels ICU
// resolves for it, each level run by script, and each script run by the face that draws its
// characters; the runs come back in visual order, left to right.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <hb.h>

namespace fonts {

struct Face;

struct Text_Run {
  const Face *face;
  size_t start, end;  // byte range of the text, in logical order within the run
  bool rtl;           // laid out right to left (an odd level)
  hb_script_t script;
};

// The runs of a line shaped in `face` (characters it lacks take the symbols font, then
// fontconfig's fallback), in visual order. With `rtl` the paragraph runs right to left; without
// it its direction is that of its first strong character (left to right when it has none).
std::vector<Text_Run> text_runs(const Face *face, std::string_view text, bool rtl);

}
