// Read-only private mappings of whole files that survive the file being truncated by another
// program. Touching a mapped page past a file's new end raises SIGBUS, which would end the whole
// editor; a guarded mapping instead gets zero pages in place of the vanished part and is marked
// damaged, so the document can report that its file changed. Writes into the file are watched
// too (inotify) and mark the mapping damaged the same way, and `keep_mapping` puts a copy in
// place of the pages once the text must no longer follow the file (a document about to be
// edited); `prepare_keep` makes that copy ahead, on the thread that opens the file, so that the
// first edit does not copy the file.
#pragma once
#include <cstdint>
#include <span>

namespace text {

enum class Map_Status : uint8_t {
  Mapped,
  Failed,     // mmap failed; errno holds why
  Unguarded,  // every guard slot is taken: nothing was mapped, read the file instead
};

struct Guarded_Mapping {
  Map_Status status;
  std::span<char> bytes;
};

// Maps the first `size` bytes (> 0) of the open file.
Guarded_Mapping map_file_guarded(int fd, int64_t size);
// Unmaps a mapping made by map_file_guarded and drops its guard.
void unmap_guarded(std::span<char> mapping);
// Whether the bytes of the mapping that begins at `start` may differ from the file's bytes when
// it was mapped: another program wrote into the file or truncated it (the vanished part reads as
// zeros) before the mapping's pages were kept. The pages of a private mapping that this process
// never wrote are the file's own, so until then every change of the file shows through.
bool mapping_damaged(const void *start);
// Puts a copy of the mapping's bytes in its place (anonymous memory at the same address), so that
// later writes into the file or its truncation no longer reach them; what changed before is what
// mapping_damaged reports. The copy made by prepare_keep is used when there is one (the bytes as
// they were then, which is cheap); otherwise the bytes are copied now. False when the copy could
// not be made; the mapping then stays the file's.
bool keep_mapping(std::span<char> mapping);
// Copies the mapping's bytes as they are now into memory of their own, to be put in their place
// by keep_mapping; until then the mapping stays the file's. A change of the file that arrives
// while copying is reported by mapping_damaged. False (nothing prepared) when the mapping is not
// guarded or already kept, or when the copy would take more than half of the memory the system
// has available (a file too large to be edited can still be read).
bool prepare_keep(std::span<char> mapping);

// Whether the file's volume is local (network and user-space file systems are not), so that
// mapping it is safe and cheap. False when the volume cannot be examined.
bool on_local_volume(int fd);

}
