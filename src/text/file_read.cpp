#include "text/file_read.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "text/encoding.h"
#include "text/mapped_file.h"

namespace text {

namespace {

// The raw bytes of a file: allocated, or a guarded mapping.
struct Raw {
  std::span<char> bytes;
  bool mapped = false;
  std::pmr::memory_resource *allocator = nullptr;

  void release() {
    if (mapped)
      unmap_guarded(bytes);
    else
      free_bytes(bytes, allocator);
    bytes = {};
  }
  bool damaged() const { return mapped && mapping_damaged(bytes.data()); }
};

std::optional<std::span<char>> allocate(int64_t n, std::pmr::memory_resource *allocator) {
  try {
    return alloc_bytes(n, allocator);
  } catch (const std::bad_alloc &) {
    return std::nullopt;
  }
}

File_Error read_all(int fd, std::span<char> into) {
  size_t done = 0;
  while (done < into.size()) {
    ssize_t got = ::read(fd, into.data() + done, std::min<size_t>(into.size() - done, SSIZE_MAX));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return File_Error::IO;
    done += size_t(got);
  }
  return File_Error::None;
}

File_Error get_bytes(int fd, int64_t size, const Open_Options &options, std::pmr::memory_resource *allocator,
                     Raw &raw) {
  raw.allocator = allocator;
  if (size > options.map_threshold && on_local_volume(fd)) {
    Guarded_Mapping m = map_file_guarded(fd, size);
    if (m.status == Map_Status::Failed)
      return File_Error::IO;
    if (m.status == Map_Status::Mapped) {
      raw.bytes = m.bytes;
      raw.mapped = true;
      return File_Error::None;
    }
    // No guard left for another mapping: read the file instead.
  }
  std::optional<std::span<char>> block = allocate(size, allocator);
  if (!block)
    return File_Error::IO;
  raw.bytes = *block;
  File_Error e = read_all(fd, raw.bytes);
  if (e != File_Error::None)
    raw.release();
  return e;
}

// Files that report no size but have bytes (those under /proc and /sys): read until the end, as
// much as a converted file may hold at most. Too_Large past that; IO when a read fails. A read
// that would wait (nothing to read yet) ends the text there.
File_Error read_unsized(int fd, const Open_Options &options, std::pmr::memory_resource *allocator, Raw &raw) {
  raw.allocator = allocator;
  std::string bytes;
  char chunk[65536];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      break;
    if (got < 0)
      return File_Error::IO;
    if (got == 0)
      break;
    if (int64_t(bytes.size()) + got > options.convert_limit)
      return File_Error::Too_Large;
    bytes.append(chunk, size_t(got));
  }
  if (bytes.empty())
    return File_Error::None;
  std::optional<std::span<char>> block = allocate(int64_t(bytes.size()), allocator);
  if (!block)
    return File_Error::IO;
  std::memcpy(block->data(), bytes.data(), bytes.size());
  raw.bytes = *block;
  return File_Error::None;
}

Opened fail(File_Error e) { return {nullptr, {}, e}; }

}

std::optional<std::span<char>> decode_to_utf8(std::string_view bytes, Encoding encoding,
                                              std::pmr::memory_resource *allocator) {
  std::optional<std::span<char>> out = allocate(decoded_length(bytes, encoding), allocator);
  if (out)
    decode_into(bytes, encoding, out->data());
  return out;
}

bool source_damaged(const Source *src) {
  return src->kind == Source_Kind::Mapped && !src->backing.empty() && mapping_damaged(src->backing.data());
}

void source_keep(Source *src) {
  if (!src || src->kind != Source_Kind::Mapped || src->kept || src->backing.empty())
    return;
  // Without memory for the copy the source stays the file's, and changes to the file are still
  // reported by source_damaged; it is not tried again on every edit.
  keep_mapping(src->backing);
  src->kept = true;
}

Opened open_file(std::string_view path, const Open_Options &options, std::pmr::memory_resource *allocator) {
  // A FIFO, a device or a socket is refused before it is opened: opening one may wait for a
  // writer, rewind a tape or take a terminal. Opening is still non-blocking, should the name
  // change to one of them in between, and the open file is looked at again.
  std::string cpath(path);
  struct stat st;
  if (stat(cpath.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    return fail(File_Error::Not_Regular);
  int fd = open(cpath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    Opened failed = fail(file_error_from_errno(errno));
    failed.system_error = errno;
    return failed;
  }
  if (fstat(fd, &st) != 0) {
    close(fd);
    return fail(File_Error::IO);
  }
  if (S_ISDIR(st.st_mode) || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail(S_ISDIR(st.st_mode) ? File_Error::Is_Directory : File_Error::Not_Regular);
  }
  Opened result;
  result.info.path = cpath;
  result.info.stamp = stamp_of(st);
  int64_t size = int64_t(st.st_size);

  Raw raw;
  File_Error e = size > 0 ? get_bytes(fd, size, options, allocator, raw) : read_unsized(fd, options, allocator, raw);
  close(fd);
  if (e != File_Error::None)
    return fail(e);
  if (raw.bytes.empty()) {
    result.buffer = buffer_make(nullptr, allocator);
    return result;
  }
  size = int64_t(raw.bytes.size());

  std::string_view bytes(raw.bytes.data(), raw.bytes.size());
  Detected detected = detect_encoding(bytes, options.sniff_length);
  result.info.encoding = detected.encoding;
  Source *source = nullptr;
  if (detected.encoding == Encoding::UTF8 || detected.encoding == Encoding::UTF8_BOM) {
    std::span<char> text = raw.bytes.subspan(size_t(detected.text_start));
    if (text.empty()) {
      raw.release();
    } else {
      try {
        source = source_make_memory(text, raw.bytes, allocator);
      } catch (const std::bad_alloc &) {
        raw.release();
        return fail(File_Error::IO);
      }
      if (raw.mapped) {
        source->kind = Source_Kind::Mapped;
        // The first edit must keep these bytes whatever happens to the file later; copied here, on
        // the thread that opens, that edit only puts the copy in place.
        prepare_keep(raw.bytes);
      }
      // Truncated by another program while it was being indexed: what was read is not the file.
      if (source_damaged(source)) {
        source_destroy(source);
        return fail(File_Error::IO);
      }
    }
  } else {
    if (size > options.convert_limit) {
      raw.release();
      return fail(File_Error::Too_Large);
    }
    std::optional<std::span<char>> text = decode_to_utf8(bytes, detected.encoding, allocator);
    bool damaged = raw.damaged();
    raw.release();
    if (!text || damaged) {
      if (text)
        free_bytes(*text, allocator);
      return fail(File_Error::IO);
    }
    if (!text->empty()) {
      try {
        source = source_make_memory(*text, {}, allocator);
      } catch (const std::bad_alloc &) {
        free_bytes(*text, allocator);
        return fail(File_Error::IO);
      }
    }
  }

  if (source)
    result.info.line_ending =
        detect_line_endings(std::string_view(source->data.data(), source->data.size()), options.sniff_length);
  result.buffer = buffer_make(source, allocator);
  return result;
}

}
