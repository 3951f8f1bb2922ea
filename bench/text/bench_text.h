// Data shared by the text benchmarks: one gibibyte of generated text in a buffer's source, made on
// first use and kept for the whole run.
#pragma once
#include "text/buffer.h"

namespace text_bench {

constexpr int64_t GIB = int64_t(1) << 30;
// A buffer over a 1 GiB source (the source is the buffer's original).
text::Buffer *gib_buffer();

}
