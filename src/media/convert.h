// The integer factors of the Y'CbCr to RGB conversion, in 16.16 fixed point.
#pragma once

namespace media {

struct Bgra_Factors {
  int luma = 0;
  int cr_red = 0;
  int cb_blue = 0;
  int cb_green = 0;
  int cr_green = 0;
};

// The factors for an H.273 matrix code; an unspecified matrix (2) is BT.709 from 720 rows up and
// BT.601 below.
Bgra_Factors bgra_factors(int matrix, int height, int full_range);

}  // namespace media
