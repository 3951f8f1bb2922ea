// The temporary allocator: everything made for one frame or one loop turn. It is reset after
// each frame and each loop turn, except while a dialog runs, because the code below the dialog
// still holds temporary memory.
//
// Every thread has one of its own. The main thread's is the frame's and is reset by free_temp; a
// worker thread takes its scratch memory inside a Temp_Region, which gives it back at the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string_view>

namespace platform {

void *temp_alloc(size_t size, size_t align = alignof(std::max_align_t));
// A NUL-terminated copy in temporary memory.
char *temp_string(std::string_view text);
// Frees everything in the temporary allocator unless `modal_depth` is above zero.
void free_temp();
// Counts the resets, so that callers can tell whether memory they hold is still valid.
uint64_t temp_generation();
size_t temp_bytes_in_use();

// The calling thread's temporary allocator as a memory resource. Deallocating does nothing: the
// memory comes back with the next reset or at the end of the region it was taken in.
std::pmr::memory_resource *temp_resource();

// A scope of the calling thread's temporary memory: what is allocated while it is open is given
// back when it closes. Regions nest; one closes on the thread that opened it.
class Temp_Region {
 public:
  Temp_Region();
  ~Temp_Region();
  Temp_Region(const Temp_Region &) = delete;
  Temp_Region &operator=(const Temp_Region &) = delete;

 private:
  size_t blocks_;        // blocks in use when the region opened
  size_t used_;          // bytes used of the last of them
  uint64_t generation_;  // a reset since then has given everything back already
};

}
