// TIFF through libtiff: each directory is an image (the pages of a multi-page file). Plain 8-bit
// RGB, RGBA and grey pictures are read as stored, by scanline or by tile; every other layout goes
// through the library's RGBA reader a band of rows at a time (its output is premultiplied, and is
// turned to straight alpha). Rows are scaled as they come, so a picture above the budget is never
// held whole. The orientation tag is applied by the caller, not by the library.
#include "platform/image_codec.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace platform::codec {

namespace {

// Decodes TIFF files held in memory and lists their directories. Both entry points open their own
// Tiff_File, whose callbacks let libtiff read from the caller's bytes and whose failed flag
// records the errors it reports. For a decode, the directory is selected first, then its size
// starts the Row_Scaler, then tiff_rows feeds it RGBA rows from top to bottom, and the picture is
// taken only once the scaler reports done. The bytes must outlive the Tiff_File, since they are
// viewed and not copied.
constexpr int MAX_DIRECTORIES = 4096;

struct Tiff_Memory {
  std::string_view bytes;
  uint64_t at = 0;
  bool failed = false;
};

// Gives what is left when less than n remains: with 100 bytes and the position at 90, a request
// for 20 copies 10. At or past the end it returns 0.
tmsize_t tiff_read(thandle_t h, void *out, tmsize_t n) {
  auto *m = static_cast<Tiff_Memory *>(h);
  if (n <= 0 || m->at >= m->bytes.size())
    return 0;
  const size_t take = std::min<size_t>(size_t(n), m->bytes.size() - m->at);
  std::memcpy(out, m->bytes.data() + m->at, take);
  m->at += take;
  return tmsize_t(take);
}
tmsize_t tiff_write(thandle_t, void *, tmsize_t) { return 0; }
// A position past the end is accepted, and the next read there returns 0. Only a sum that would
// wrap around 64 bits is refused, with the position left as it was.
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
  auto *m = static_cast<Tiff_Memory *>(h);
  uint64_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->bytes.size() : 0;
  if (off > UINT64_MAX - base)
    return toff_t(-1);
  m->at = base + off;
  return m->at;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<Tiff_Memory *>(h)->bytes.size(); }
// Returning 0 declines the mapping, so the library fetches its data through tiff_read.
int tiff_map(thandle_t, void **, toff_t *) { return 0; }
void tiff_unmap(thandle_t, void *, toff_t) {}

// The nonzero result tells libtiff that the message is dealt with, so its global handler does not
// run as well. The flag matters because some library calls carry on after an error.
int tiff_error(TIFF *, void *user, const char *, const char *, va_list) {
  static_cast<Tiff_Memory *>(user)->failed = true;
  return 1;
}
int tiff_warning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// The open TIFF keeps the address of memory, so an object of this type must stay where it was
// built and not be copied. A failed open leaves tif null, which callers test before use. The
// destructor closes the handle while memory still exists, as the callbacks may use it until then.
struct Tiff_File {
  Tiff_Memory memory;
  TIFF *tif = nullptr;
  explicit Tiff_File(std::string_view bytes) : memory{bytes} {
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (!options)
      return;
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_error, &memory);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_warning, &memory);
    // No single buffer of the library's larger than a band of the budget's pictures needs.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(256) << 20);
    tif = TIFFClientOpenExt("image", "rm", &memory, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, tiff_map,
                            tiff_unmap, options);
    TIFFOpenOptionsFree(options);
  }
  ~Tiff_File() {
    if (tif)
      TIFFClose(tif);
  }
};

// A size that is missing or does not fit an int leaves the defaults of Frame_Info in place, and so
// does an orientation outside 1 to 8.
Frame_Info tiff_frame(TIFF *tif) {
  Frame_Info f;
  uint32_t w = 0, h = 0;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) && w <= INT32_MAX &&
      h <= INT32_MAX) {
    f.width = int(w);
    f.height = int(h);
  }
  if (TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 && orientation <= 8)
    f.orientation = orientation;
  return f;
}

// 8-bit contiguous RGB, RGBA (straight alpha) or grey, read as stored (by scanline or by tile).
bool tiff_plain(TIFF *tif, int &channels) {
  uint16_t bits = 0, samples = 0, planar = 0, photometric = 0, extra_count = 0;
  uint16_t *extra = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) || bits != 8 || planar != PLANARCONFIG_CONTIG)
    return false;
  const bool straight = extra_count == 0 || (extra_count == 1 && extra && extra[0] == EXTRASAMPLE_UNASSALPHA);
  if (!straight)
    return false;
  if (photometric == PHOTOMETRIC_RGB && (samples == 3 || (samples == 4 && extra_count == 1))) {
    channels = samples;
    return true;
  }
  if (photometric == PHOTOMETRIC_MINISBLACK && (samples == 1 || (samples == 2 && extra_count == 1))) {
    channels = samples;
    return true;
  }
  return false;
}

// Needs a positive width, which tiff_decode checks first, since the band size below divides by it.
// On false the scaler may already hold some rows, so its result must be dropped.
bool tiff_rows(Tiff_File &f, const Frame_Info &info, Row_Scaler &scaler) {
  TIFF *tif = f.tif;
  const size_t w = size_t(info.width);
  std::vector<uint8_t> row(w * 4);
  int channels = 0;
  if (tiff_plain(tif, channels)) {
    auto emit = [&](const uint8_t *line) {
      for (size_t x = 0; x < w; x++) {
        const uint8_t *s = line + x * size_t(channels);
        uint8_t *d = row.data() + x * 4;
        if (channels >= 3) {
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
          d[3] = channels == 4 ? s[3] : 255;
        } else {
          d[0] = d[1] = d[2] = s[0];
          d[3] = channels == 2 ? s[1] : 255;
        }
      }
      scaler.add_row(row.data());
    };
    if (!TIFFIsTiled(tif)) {
      // TIFFReadScanline fills a whole scanline by the library's own reckoning, so that must equal
      // the buffer: 300 bytes for 100 RGB pixels. A mismatch would overrun it.
      if (TIFFScanlineSize64(tif) != uint64_t(w) * uint64_t(channels))
        return false;
      std::vector<uint8_t> line(w * size_t(channels));
      for (int y = 0; y < info.height; y++) {
        if (TIFFReadScanline(tif, line.data(), uint32_t(y), 0) < 0 || f.memory.failed)
          return false;
        emit(line.data());
      }
      return true;
    }
    // A row of tiles at a time, laid out as whole rows.
    uint32_t tw = 0, th = 0;
    // The tile size must match what the buffers below are sized for, and a row of tiles may take
    // at most 256 MiB. A zero tile size would also keep the loops from advancing.
    if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &th) || !tw || !th ||
        TIFFTileSize64(tif) != uint64_t(tw) * th * uint64_t(channels) || uint64_t(w) * th * channels > (256u << 20))
      return false;
    std::vector<uint8_t> tile(size_t(tw) * th * size_t(channels)), band(w * th * size_t(channels));
    const size_t pixel = size_t(channels);
    for (uint32_t y = 0; y < uint32_t(info.height); y += th) {
      for (uint32_t x = 0; x < w; x += tw) {
        if (TIFFReadTile(tif, tile.data(), x, y, 0, 0) < 0 || f.memory.failed)
          return false;
        // Edge tiles are stored at full size with padding. With a width of 1000 and tiles of 256,
        // the tile at x = 768 gives 232 columns, and the rest is skipped.
        const size_t cols = std::min<size_t>(tw, w - x);
        for (uint32_t r = 0; r < th; r++)
          std::memcpy(band.data() + (size_t(r) * w + x) * pixel, tile.data() + size_t(r) * tw * pixel, cols * pixel);
      }
      // The last row of tiles can reach below the picture: with a height of 1000 and tiles of 256,
      // only 232 rows are passed on from y = 768.
      for (uint32_t r = 0; r < th && y + r < uint32_t(info.height); r++) emit(band.data() + size_t(r) * w * pixel);
    }
    return true;
  }
  char message[1024] = "";
  if (!TIFFRGBAImageOK(tif, message))
    return false;
  TIFFRGBAImage img;
  // The 0 asks the library to go on after read errors, so the failed flag is checked after each
  // band to turn such an error into a failure.
  if (!TIFFRGBAImageBegin(&img, tif, 0, message))
    return false;
  // Rows top to bottom as stored: the orientation is applied once, by the caller.
  img.req_orientation = ORIENTATION_TOPLEFT;
  // Begin has set this from the file's tag; making it equal to the requested orientation leaves
  // the library nothing to flip.
  img.orientation = ORIENTATION_TOPLEFT;
  uint32_t per_strip = 0;
  if (TIFFIsTiled(tif))
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &per_strip);
  else
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &per_strip);
  // Caps the raster at 64 MiB: a width of 4000 allows 67108864 / 16000 = 4194 rows. At least one
  // row remains for very wide pictures, which also keeps the clamp's bounds in order.
  const size_t band_limit = std::max<size_t>(1, (size_t(64) << 20) / (w * 4));
  // Bands follow the strip or tile height, so that a strip within the cap is not decoded again for
  // the next band. An unset ROWSPERSTRIP defaults to a huge value and ends up at the cap.
  const size_t band = std::clamp<size_t>(per_strip ? per_strip : 64, 1, band_limit);
  std::vector<uint32_t> raster;
  bool ok = true;
  // Caught here so that TIFFRGBAImageEnd still runs and releases what Begin set up.
  try {
    raster.resize(w * band);
  } catch (const std::bad_alloc &) {
    ok = false;
  }
  for (int y = 0; ok && y < info.height; y += int(band)) {
    const uint32_t rows = uint32_t(std::min<size_t>(band, size_t(info.height - y)));
    img.row_offset = y;
    img.col_offset = 0;
    if (!TIFFRGBAImageGet(&img, raster.data(), uint32_t(w), rows) || f.memory.failed) {
      ok = false;
      break;
    }
    for (uint32_t r = 0; r < rows; r++) {
      const uint32_t *s = raster.data() + size_t(r) * w;
      for (size_t x = 0; x < w; x++) {
        uint8_t *d = row.data() + x * 4;
        d[0] = uint8_t(TIFFGetR(s[x]));
        d[1] = uint8_t(TIFFGetG(s[x]));
        d[2] = uint8_t(TIFFGetB(s[x]));
        d[3] = uint8_t(TIFFGetA(s[x]));
      }
      unpremultiply(row.data(), w);
      scaler.add_row(row.data());
    }
  }
  TIFFRGBAImageEnd(&img);
  return ok;
}

}  // namespace

// Opening has already read the first directory, hence the loop that tests last. A later directory
// that cannot be read ends the list without failing the call.
bool tiff_frames(std::string_view bytes, std::vector<Frame_Info> &frames) {
  Tiff_File f(bytes);
  if (!f.tif)
    return false;
  do {
    frames.push_back(tiff_frame(f.tif));
  } while (frames.size() < MAX_DIRECTORIES && TIFFReadDirectory(f.tif));
  return true;
}

std::optional<Picture> tiff_decode(std::string_view bytes, int index, int width, int height) {
  Tiff_File f(bytes);
  if (!f.tif || index < 0 || index >= MAX_DIRECTORIES || !TIFFSetDirectory(f.tif, tdir_t(index)))
    return std::nullopt;
  // Errors reported while opening the file or finding the directory are forgotten, so that they do
  // not fail a picture whose own data reads well.
  f.memory.failed = false;
  const Frame_Info info = tiff_frame(f.tif);
  Row_Scaler scaler;
  if (info.width <= 0 || info.height <= 0 || !scaler.begin(info.width, info.height, width, height) ||
      !tiff_rows(f, info, scaler) || !scaler.done())
    return std::nullopt;
  return scaler.take();
}

}
