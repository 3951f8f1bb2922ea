// Read-only private mappings of whole files that survive the file being truncated by another
// program. Touching a mapped page past a file's new end raises SIGBUS, which would end the whole
// editor; a guarded mapping instead gets zero pages in place of the vanished part and is marked
// damaged, so the document can report that its file changed.
#pragma once
#include <cstdint>
#include <span>

namespace text {

enum class Map_Status : uint8_t {
  Mapped,
  Failed,    // mmap failed; errno holds why
  Unguarded, // every guard slot is taken: nothing was mapped, read the file instead
};

struct Guarded_Mapping {
  Map_Status status;
  std::span<char> bytes;
};

// Maps the first `size` bytes (> 0) of the open file.
Guarded_Mapping map_file_guarded(int fd, int64_t size);
// Unmaps a mapping made by map_file_guarded and drops its guard.
void unmap_guarded(std::span<char> mapping);
// Whether part of the mapping that begins at `start` vanished from its file since it was mapped.
bool mapping_damaged(const void *start);

// Whether the file's volume is local (network and user-space file systems are not), so that
// mapping it is safe and cheap. False when the volume cannot be examined.
bool on_local_volume(int fd);

}
