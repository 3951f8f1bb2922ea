// A count raised whenever the content of a texture the GUI draws with is written (an upload, a
// partial update, a texture deleted whose name may come back with other pixels): a window that
// redraws only what its draw lists changed draws everything again after it moves. Main thread.
#pragma once
#include <cstdint>

namespace base {

inline uint64_t texture_epoch = 0;
inline void textures_written() { texture_epoch++; }

}
