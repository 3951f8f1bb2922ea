// Reading a file into a new buffer whose text is always UTF-8, with the report of how the file was
// stored (encoding, line endings, stamp) so that it can be written back the same way. Runs on
// whatever thread calls it; it touches no shared state but the buffer-id counter.
#pragma once
#include <memory_resource>
#include <optional>
#include <span>
#include <string_view>

#include "text/buffer.h"
#include "text/file_info.h"

namespace text {

struct Opened {
  Buffer *buffer = nullptr;  // null on failure
  File_Info info;            // empty on failure
  File_Error error = File_Error::None;
  int system_error = 0;  // the errno of a failed open, for the reason users read (ELOOP, ...)
};

// Files above options.map_threshold on local volumes are mapped (guarded against truncation by
// other programs, see mapped_file.h), others read into memory; a file that reports size 0 (those
// under /proc) is read to its end. Files that need converting and are larger than
// options.convert_limit give Too_Large; memory that cannot be had gives IO. FIFOs, devices and
// sockets give Not_Regular without being opened. The descriptor is closed before returning on
// every path.
Opened open_file(std::string_view path, const Open_Options &options,
                 std::pmr::memory_resource *allocator = std::pmr::new_delete_resource());

// A file's bytes in UTF16_LE, UTF16_BE or Latin1 (UTF-8 is copied) as UTF-8 text in memory from
// `allocator` (free it with free_bytes); nullopt when that memory cannot be had.
std::optional<std::span<char>> decode_to_utf8(std::string_view bytes, Encoding encoding,
                                              std::pmr::memory_resource *allocator);

// Whether a mapped source's bytes may no longer be the ones read when its file was opened:
// another program wrote into the file in place or truncated it (the vanished part reads as
// zeros) while the pages were still the file's. The text's line index then no longer matches all
// of its bytes; queries stay safe but a clean document should be read again, and a modified one
// keeps what it has and tells the user that its file changed. The document's file stamp says
// whether the file changed at all.
bool source_damaged(const Source *src);

// Makes a mapped source's bytes its own (a copy of every page, see keep_mapping), so that
// nothing another program does to the file changes them afterwards: called before the first edit
// of a buffer, since from then on its text is no longer the file's and must keep every byte the
// user sees. The copy was made when the file was opened (see prepare_keep), so this only puts it
// in place: the text is then the one read at the open, even if the file changed since. Nothing
// for other kinds and for a source already kept.
void source_keep(Source *src);

}
