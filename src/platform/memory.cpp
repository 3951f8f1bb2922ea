#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace platform {

// glibc's trim walks every arena (the worker threads' too) and gives back the free pages inside
// them, not only the top of the main heap that it gives back on its own.
void give_back_free_memory() { malloc_trim(0); }

void give_back_pages(void *data, size_t size, size_t slice, const std::function<void()> &between) {
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t start = uintptr_t(data), end = (start + size) & ~(page - 1);
  slice = std::max(page, slice & ~(page - 1));
  for (uintptr_t at = (start + page - 1) & ~(page - 1); at < end;) {
    const uintptr_t to = end - at > slice ? at + slice : end;
    madvise(reinterpret_cast<void *>(at), to - at, MADV_DONTNEED);
    at = to;
    if (at < end && between)
      between();
  }
}

}
