// Memory the program has freed and the C library still keeps: after a large structure is let go
// (the results of a big search), its pages go back to the system instead of staying resident. A
// block of hundreds of megabytes about to be freed gives its pages back in slices first.
#pragma once

#include <cstddef>
#include <functional>

namespace platform {

// Returns every allocator arena's free pages to the system; takes a few milliseconds on a large
// heap, so it is called once something large was freed, not every frame.
void give_back_free_memory();

// Gives the pages wholly inside [data, data + size), memory the caller owns and is about to free,
// back to the system `slice` bytes at a time, `between` called after each slice but the last; they
// read as zeros afterwards. Unmapping a few hundred megabytes in one call holds the process's map
// of its memory for tens of milliseconds, and every other thread that maps or unmaps memory
// meanwhile (the GPU driver making a texture, the allocator growing) waits for it; the free that
// follows has no pages left to give back.
void give_back_pages(void *data, size_t size, size_t slice, const std::function<void()> &between);

}
