// Ogg demultiplexing through libogg: pages of up to 16 logical streams, packets in file order.
#include <ogg/ogg.h>

#include <cstdio>
#include <new>

#include "media/decode.h"

namespace media {

// Reads an Ogg file in stages: fread fills libogg's sync buffer, next_page cuts pages from it, and
// orvex_ogg_packet gives each page to the stream with its serial number and drains the packets.
// Seeking empties the sync and stream states but keeps the list of streams, so a stream keeps its
// slot. The search for the last granule position moves the same file position, so the caller must
// seek again before reading on.
constexpr int MAX_STREAMS = 16;
constexpr long READ_SIZE = 65536;

struct Ogg_Stream {
  int serial = 0;
  ogg_stream_state state{};
};

struct Ogg_File {
  FILE *file = nullptr;
  int64_t size = 0;
  ogg_sync_state sync{};
  ogg_page page{};
  Ogg_Stream streams[MAX_STREAMS];
  int stream_count = 0;
  int current = -1;
  ogg_packet packet{};
  const std::atomic<bool> *stop = nullptr;
};

Ogg_File *orvex_ogg_open(const char *path) {
  FILE *file = std::fopen(path, "rb");
  if (!file)
    return nullptr;
  auto *f = new (std::nothrow) Ogg_File;
  if (!f) {
    std::fclose(file);
    return nullptr;
  }
  f->file = file;
  if (fseeko(file, 0, SEEK_END) == 0)
    f->size = ftello(file);
  if (f->size < 0)
    f->size = 0;
  fseeko(file, 0, SEEK_SET);
  ogg_sync_init(&f->sync);
  return f;
}

// The next page into f->page: 1, or 0 at the end of the file (or on a read error).
static int next_page(Ogg_File *f) {
  for (;;) {
    // A raised stop flag looks like the end of the file to callers, which also cuts short the scan
    // for the last granule position.
    if (f->stop && f->stop->load(std::memory_order_relaxed))
      return 0;
    int r = ogg_sync_pageout(&f->sync, &f->page);
    if (r > 0)
      return 1;
    if (r < 0)
      continue;  // unsynchronised bytes were skipped
    char *buffer = ogg_sync_buffer(&f->sync, READ_SIZE);
    if (!buffer)
      return 0;
    size_t n = std::fread(buffer, 1, size_t(READ_SIZE), f->file);
    if (n == 0)
      return 0;
    ogg_sync_wrote(&f->sync, long(n));
  }
}

// The returned data points into memory held by libogg, so the caller must use or copy it before
// the next call on this file.
int orvex_ogg_packet(Ogg_File *f, int *serial, const uint8_t **data, size_t *size, int64_t *granule, int *bos) {
  for (;;) {
    if (f->current >= 0) {
      int r = ogg_stream_packetout(&f->streams[f->current].state, &f->packet);
      if (r > 0) {
        *serial = f->streams[f->current].serial;
        *data = f->packet.packet;
        *size = size_t(f->packet.bytes);
        *granule = f->packet.granulepos;
        *bos = f->packet.b_o_s ? 1 : 0;
        return 1;
      }
      if (r < 0)
        continue;  // a gap in the data
      // No whole packet is left in this stream; the start of an unfinished one stays in its state
      // until a later page completes it.
      f->current = -1;
    }
    if (!next_page(f))
      return 0;
    int page_serial = ogg_page_serialno(&f->page);
    int index = -1;
    for (int i = 0; i < f->stream_count; i++)
      if (f->streams[i].serial == page_serial)
        index = i;
    if (index < 0) {
      if (f->stream_count == MAX_STREAMS)
        continue;  // a 17th stream is never delivered
      index = f->stream_count++;
      f->streams[index].serial = page_serial;
      ogg_stream_init(&f->streams[index].state, page_serial);
    }
    ogg_stream_pagein(&f->streams[index].state, &f->page);
    f->current = index;
  }
}

static void reset_streams(Ogg_File *f) {
  ogg_sync_reset(&f->sync);
  for (int i = 0; i < f->stream_count; i++) ogg_stream_reset(&f->streams[i].state);
  f->current = -1;
}

int orvex_ogg_seek(Ogg_File *f, int64_t offset) {
  if (offset < 0)
    offset = 0;
  // The sync buffer may hold bytes read ahead from the old position, which must not be joined to
  // those at the new one.
  reset_streams(f);
  return fseeko(f->file, off_t(offset), SEEK_SET) == 0 ? 0 : -1;
}

int64_t orvex_ogg_size(const Ogg_File *f) { return f->size; }

int64_t orvex_ogg_last_granule(Ogg_File *f, int serial) {
  // The window at the file's end doubles until a granule position turns up. For 200000 bytes the
  // scans start at 134464, 68928 and 0, and the third is the last.
  for (int64_t window = READ_SIZE;; window *= 2) {
    int64_t start = f->size > window ? f->size - window : 0;
    reset_streams(f);
    if (fseeko(f->file, off_t(start), SEEK_SET) != 0)
      return -1;
    int64_t last = -1;
    // A page on which no packet ends has granule position -1 and is passed over.
    while (next_page(f))
      if (ogg_page_serialno(&f->page) == serial && ogg_page_granulepos(&f->page) >= 0)
        last = ogg_page_granulepos(&f->page);
    if (last >= 0 || window >= f->size || (f->stop && f->stop->load(std::memory_order_relaxed)))
      return last;
  }
}

// Only the pointer is kept, so the flag must outlive all reading from the file.
void orvex_ogg_stop_when(Ogg_File *f, const std::atomic<bool> *flag) { f->stop = flag; }

void orvex_ogg_close(Ogg_File *f) {
  if (!f)
    return;
  for (int i = 0; i < f->stream_count; i++) ogg_stream_clear(&f->streams[i].state);
  ogg_sync_clear(&f->sync);
  std::fclose(f->file);
  delete f;
}

}  // namespace media
