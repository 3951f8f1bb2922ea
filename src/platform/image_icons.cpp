// BMP, TGA, ICO and ICNS. BMP pictures and the bitmap images of an icon file are decoded by
// gdk-pixbuf's loaders; an icon file's PNG images by the PNG reader; TGA pictures (whose rows
// gdk-pixbuf 2.42 turns upside down when they are stored from the bottom, as most are) and the
// run-length images of an ICNS file here; its JPEG 2000 images by OpenJPEG, loaded when first needed (a machine without
// it shows those images as damaged and the others as usual). Icon files list every image as a
// frame, in the order the file stores them.
#include "platform/image_codec.h"

#include <dlfcn.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform::codec {

namespace {

// These readers check no bounds: the caller must have made sure the bytes are there. The casts to
// uint8_t stop a byte of 0x80 or more from being sign-extended. The bytes 34 12 give 0x1234.
uint32_t le16(std::string_view b, size_t at) { return uint8_t(b[at]) | uint32_t(uint8_t(b[at + 1])) << 8; }
uint32_t le32(std::string_view b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }
// The same for ICNS, which stores its lengths with the high byte first.
uint32_t be32(std::string_view b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
         uint8_t(b[at + 3]);
}

// A picture of its stored size, made `width` × `height` (only ever smaller).
std::optional<Picture> sized(std::optional<Picture> p, int width, int height) {
  if (!p || (p->width == width && p->height == height))
    return p;
  // Row_Scaler only makes pictures smaller or equal, so a request to enlarge is refused.
  if (width > p->width || height > p->height)
    return std::nullopt;
  return scale_picture(*p, width, height);
}

// A whole file through one of gdk-pixbuf's loaders, as straight RGBA.
std::optional<Picture> pixbuf_decode(std::string_view bytes, const char *type) {
  GError *error = nullptr;
  // The loader is chosen by name, so the bytes are not tried against gdk-pixbuf's other formats.
  GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type(type, &error);
  if (!loader) {
    g_clear_error(&error);
    return std::nullopt;
  }
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar *>(bytes.data()), bytes.size(), &error);
  g_clear_error(&error);
  // A loader must be closed before it is released, even after a failed write; `&& ok` stands last
  // so that the close is run in either case. The error is cleared between the calls because each
  // needs it null on entry.
  ok = gdk_pixbuf_loader_close(loader, &error) && ok;
  g_clear_error(&error);
  // The pixbuf is borrowed from the loader and goes with it, so the pixels are copied before the
  // unref below.
  GdkPixbuf *pb = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::optional<Picture> out;
  if (pb && gdk_pixbuf_get_bits_per_sample(pb) == 8 && gdk_pixbuf_get_colorspace(pb) == GDK_COLORSPACE_RGB) {
    const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb), n = gdk_pixbuf_get_n_channels(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    const guchar *px = gdk_pixbuf_read_pixels(pb);
    out = make_picture(w, h, MAX_CODED_PIXELS);
    if (out && (n == 3 || n == 4))
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
          // Rows are found by the stride, as they may be padded, and pixels by the channel count;
          // three-channel ones become opaque.
          const guchar *s = px + size_t(y) * size_t(stride) + size_t(x) * size_t(n);
          uint8_t *d = out->pixels.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
          d[3] = n == 4 ? s[3] : 255;
        }
    else
      out.reset();
  }
  g_object_unref(loader);
  return out;
}

// ---- BMP and TGA: a header to size them; BMP through gdk-pixbuf.

bool bmp_size(std::string_view b, Frame_Info &f) {
  // 26 bytes reach the end of the last field read here, the four bytes at 22.
  if (b.size() < 26 || b.substr(0, 2) != "BM")
    return false;
  const uint32_t header = le32(b, 14);
  // The oldest header, 12 bytes long, has 16-bit sizes; the later ones have signed 32-bit sizes.
  if (header == 12) {
    f.width = int(le16(b, 18));
    f.height = int(le16(b, 20));
  } else {
    f.width = int32_t(le32(b, 18));
    // A negative height marks rows stored from the top: -480 is a picture 480 high.
    f.height = std::abs(int32_t(le32(b, 22)));
  }
  return f.width > 0 && f.height > 0;
}

// TGA has no signature, so the header is accepted only when its fields agree with each other: a
// known type, a known depth, and a colour map exactly when the type (1 or 9) uses one. A type 2
// file that declares a map is refused.
bool tga_size(std::string_view b, Frame_Info &f) {
  if (b.size() < 18)
    return false;
  const uint8_t colour_map = uint8_t(b[1]), type = uint8_t(b[2]), depth = uint8_t(b[16]);
  const bool types = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
  const bool depths = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
  if (colour_map > 1 || !types || !depths || ((type == 1 || type == 9) != (colour_map == 1)))
    return false;
  f.width = int(le16(b, 12));
  f.height = int(le16(b, 14));
  return f.width > 0 && f.height > 0;
}

// ---- ICO: a directory of PNG images and bitmaps.

struct Ico_Entry {
  // A view into the file's bytes, which must outlive the entry.
  std::string_view data;
  bool png = false;
};

// Fills `entries` and, when given, `frames` in step, so one index serves both. A single bad entry
// refuses the whole file, and what was appended before it stays in the vectors: callers must drop
// them on false.
bool ico_entries(std::string_view b, std::vector<Ico_Entry> &entries, std::vector<Frame_Info> *frames) {
  if (b.size() < 6 || le16(b, 0) != 0 || (le16(b, 2) != 1 && le16(b, 2) != 2))
    return false;
  const size_t count = le16(b, 4);
  // Six bytes of header and sixteen an entry: three images need at least 54 bytes.
  if (count == 0 || b.size() < 6 + count * 16)
    return false;
  for (size_t i = 0; i < count; i++) {
    const size_t at = 6 + i * 16;
    const uint32_t size = le32(b, at + 8), offset = le32(b, at + 12);
    // The offset is tested first so that the subtraction cannot wrap. At least 16 bytes are
    // required because the header fields up to the bit depth at 14 are read without another check.
    if (offset > b.size() || size > b.size() - offset || size < 16)
      return false;
    Ico_Entry e{b.substr(offset, size), false};
    e.png = e.data.substr(0, 8) == "\x89PNG\r\n\x1a\n";
    Frame_Info f;
    if (e.png) {
      // Sizes come from the image itself, not from the directory, whose one-byte fields cannot
      // express 256 or more.
      std::vector<Frame_Info> one;
      if (!png_frames(e.data, one) || one.size() != 1)
        return false;
      f = one[0];
    } else {
      // A bitmap's header: its height counts the colour rows and the mask's.
      if (le32(e.data, 0) < 40)
        return false;
      f.width = int32_t(le32(e.data, 4));
      // An entry stating 64 rows is a picture 32 high.
      f.height = int32_t(le32(e.data, 8)) / 2;
    }
    if (f.width <= 0 || f.height <= 0)
      return false;
    entries.push_back(e);
    if (frames)
      frames->push_back(f);
  }
  return true;
}

// A bitmap entry as an icon file of its own, for gdk-pixbuf's icon loader.
std::optional<Picture> ico_bitmap(std::string_view data, const Frame_Info &f) {
  // A directory of one entry, zeroed, with type 1 (icon) and a count of 1 set next.
  std::string one(6 + 16, '\0');
  one[2] = 1;
  one[4] = 1;
  // The directory's size fields are single bytes, in which 0 stands for 256.
  one[6] = char(f.width >= 256 ? 0 : f.width);
  one[7] = char(f.height >= 256 ? 0 : f.height);
  one[10] = 1;
  one[12] = data.size() >= 16 ? data[14] : 0;  // bits per pixel
  // The image starts straight after the 6 + 16 bytes built here.
  const uint32_t size = uint32_t(data.size()), offset = 22;
  for (int i = 0; i < 4; i++) {
    // Written byte by byte, low byte first, whatever the machine's own order.
    one[size_t(14 + i)] = char(size >> (8 * i));
    one[size_t(18 + i)] = char(offset >> (8 * i));
  }
  one.append(data);
  return pixbuf_decode(one, "ico");
}

// gdk-pixbuf's icon loader draws a 1-bit bitmap in black and white whatever its two colours are, so
// such an entry is read as a BMP of its colour rows, and its mask (1 = transparent) applied here.
std::optional<Picture> ico_two_colours(std::string_view data, const Frame_Info &f) {
  // 40 bytes cover the colour count at 32. A count of 0 means the full two colours, so only an
  // explicit 1 gives a shorter table.
  if (data.size() < 40 || le32(data, 32) > 2)
    return std::nullopt;
  const uint32_t header = le32(data, 0), colours = le32(data, 32) == 1 ? 1 : 2;
  // Rows of one bit a pixel are padded to four bytes: 16 pixels take 4 bytes, 48 take 8.
  const size_t stride = (size_t(f.width) + 31) / 32 * 4;
  // Header, colour table, colour rows, then the mask with the same stride. For 32 × 32 with a
  // 40-byte header and two colours, the rows start at 48, the mask at 176, and the entry needs 304
  // bytes.
  const size_t rows = size_t(header) + colours * 4, mask = rows + stride * size_t(f.height);
  if (mask + stride * size_t(f.height) > data.size())
    return std::nullopt;
  std::string bmp = "BM";
  auto put32 = [&](std::string &s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + size_t(i)] = char(v >> (8 * i));
  };
  // The 14-byte file header, its remaining fields zero. The total size can be written only once
  // the data is appended.
  bmp.resize(14);
  bmp.append(data.substr(0, mask));
  put32(bmp, 2, uint32_t(bmp.size()));
  // Where the colour rows start in the new file: 14 + 48 = 62 in the example above.
  put32(bmp, 10, uint32_t(14 + rows));
  put32(bmp, 14 + 8, uint32_t(f.height));  // the colour rows alone
  std::optional<Picture> p = pixbuf_decode(bmp, "bmp");
  // The mask is applied by `f`'s size, so a picture of another size could not be indexed with it.
  if (!p || p->width != f.width || p->height != f.height)
    return std::nullopt;
  for (int y = 0; y < f.height; y++) {
    // Mask rows are stored from the bottom, so the top row of the picture reads the last one.
    const std::string_view row = data.substr(mask + stride * size_t(f.height - 1 - y), stride);
    for (int x = 0; x < f.width; x++)
      if (uint8_t(row[size_t(x) / 8]) >> (7 - x % 8) & 1)
        p->pixels[(size_t(y) * size_t(f.width) + size_t(x)) * 4 + 3] = 0;
  }
  return p;
}

// ---- ICNS: typed chunks; images by type, their masks beside them.

struct Icns_Type {
  const char *type;
  // The picture's side in pixels; run-length and JPEG 2000 images must match it, while a PNG goes
  // by its own header.
  int side;
  const char *mask;  // the 8-bit mask of a run-length image; null for PNG or JPEG 2000 ones
};
// Each code appears once, so a chunk makes at most one entry. Chunks of types not in this table,
// the masks among them, are not listed as frames.
constexpr Icns_Type ICNS_TYPES[] = {
    {"is32", 16, "s8mk"},   {"il32", 32, "l8mk"},   {"ih32", 48, "h8mk"},    {"it32", 128, "t8mk"},
    {"icp4", 16, nullptr},  {"icp5", 32, nullptr},  {"icp6", 64, nullptr},   {"ic07", 128, nullptr},
    {"ic08", 256, nullptr}, {"ic09", 512, nullptr}, {"ic10", 1024, nullptr}, {"ic11", 32, nullptr},
    {"ic12", 64, nullptr},  {"ic13", 256, nullptr}, {"ic14", 512, nullptr},
};

struct Icns_Entry {
  // Points into ICNS_TYPES, which lives as long as the program.
  const Icns_Type *type;
  // Views into the file; `mask` stays empty when the type has none or the file lacks it.
  std::string_view data, mask;
};

// Splits the file into pairs of type and contents. A damaged chunk ends the walk, and those before
// it are kept.
std::vector<std::pair<std::string_view, std::string_view>> icns_chunks(std::string_view b) {
  std::vector<std::pair<std::string_view, std::string_view>> chunks;
  if (b.size() < 8 || b.substr(0, 4) != "icns")
    return chunks;
  // The length the file declares may exceed what is there, so the smaller of the two bounds the
  // walk.
  const size_t end = std::min<size_t>(b.size(), be32(b, 4));
  for (size_t at = 8; at + 8 <= end;) {
    const uint32_t length = be32(b, at + 4);
    // A length counts its own 8-byte header, so 1032 means 1024 bytes of contents. One below 8
    // would underflow the subtraction below, and 0 would never move on.
    if (length < 8 || length > end - at)
      break;
    chunks.push_back({b.substr(at, 4), b.substr(at + 8, length - 8)});
    at += length;
  }
  return chunks;
}

bool jp2_like(std::string_view d) {
  // The length 12 is given because the signature begins with zero bytes, at which a plain literal
  // would end. The second test is for a bare code stream.
  return d.substr(0, 12) == std::string_view("\0\0\0\x0CjP  \r\n\x87\n", 12) || d.substr(0, 4) == "\xFF\x4F\xFF\x51";
}

// Entries follow the order of the chunks, which is what gives a frame its index. Masks are looked
// up over the whole file since they may stand before or after their image; if one is repeated, the
// last is used.
bool icns_entries(std::string_view b, std::vector<Icns_Entry> &entries) {
  const auto chunks = icns_chunks(b);
  for (const auto &[type, data] : chunks)
    for (const Icns_Type &t : ICNS_TYPES)
      if (type == t.type) {
        Icns_Entry e{&t, data, {}};
        if (t.mask)
          for (const auto &[other, bytes] : chunks)
            if (other == t.mask)
              e.mask = bytes;
        entries.push_back(e);
      }
  return !entries.empty();
}

// Apple's run-length channels: red, then green, then blue, each of side × side bytes.
std::optional<Picture> icns_rle(const Icns_Entry &e) {
  const int side = e.type->side;
  std::string_view d = e.data;
  // This type has four bytes ahead of its runs; the `min` keeps a shorter chunk from throwing in
  // substr.
  if (std::strcmp(e.type->type, "it32") == 0)
    d = d.substr(std::min<size_t>(4, d.size()));
  std::optional<Picture> p = make_picture(side, side);
  if (!p)
    return p;
  const size_t pixels = size_t(side) * size_t(side);
  size_t at = 0;
  // Recognised by the exact length alone: 1024 bytes for a side of 16. The first byte of each
  // pixel is passed over, as the alpha is set at the end for both forms.
  if (d.size() == pixels * 4) {
    // Stored plain (an old form of the 16 and 32 sizes): ARGB.
    for (size_t i = 0; i < pixels; i++)
      for (int c = 0; c < 3; c++) p->pixels[i * 4 + size_t(c)] = uint8_t(d[i * 4 + 1 + size_t(c)]);
  } else {
    // `i` starts again for each channel while `at` runs on through the data, and a run may not
    // cross from one channel into the next.
    for (int c = 0; c < 3; c++)
      for (size_t i = 0; i < pixels;) {
        if (at >= d.size())
          return std::nullopt;
        const uint8_t n = uint8_t(d[at++]);
        // Below 0x80, n + 1 bytes follow as they are, so 1 to 128 of them.
        if (n < 0x80) {
          const size_t run = size_t(n) + 1;
          if (at + run > d.size() || i + run > pixels)
            return std::nullopt;
          for (size_t k = 0; k < run; k++) p->pixels[(i + k) * 4 + size_t(c)] = uint8_t(d[at + k]);
          at += run;
          i += run;
        } else {
          // From 0x80 up, one byte is repeated: 0x80 gives 3 times, 0xFF gives 130.
          const size_t run = size_t(n) - 125;
          if (at >= d.size() || i + run > pixels)
            return std::nullopt;
          for (size_t k = 0; k < run; k++) p->pixels[(i + k) * 4 + size_t(c)] = uint8_t(d[at]);
          at++;
          i += run;
        }
      }
  }
  // A mask too short for every pixel is ignored as a whole, and the image is opaque.
  for (size_t i = 0; i < pixels; i++) p->pixels[i * 4 + 3] = e.mask.size() >= pixels ? uint8_t(e.mask[i]) : 255;
  return p;
}

// ---- OpenJPEG, loaded at run time: the calls and records of its version 2 interface used here.

using Opj_Bool = int32_t;
// This and Opj_Image are read from memory the library allocates, so the order and types of the
// fields must match its own records exactly, including those not used here.
struct Opj_Image_Comp {
  uint32_t dx, dy, w, h, x0, y0, prec, bpp, sgnd, resno_decoded, factor;
  int32_t *data;
  uint16_t alpha;
};
struct Opj_Image {
  uint32_t x0, y0, x1, y1, numcomps;
  int32_t color_space;
  Opj_Image_Comp *comps;
  uint8_t *icc_profile_buf;
  uint32_t icc_profile_len;
};
// Handles the library keeps opaque (codec, stream, parameters) are plain pointers here. The
// function types are not checked against the library, so each must agree with its real signature.
struct Opj {
  void *(*create_decompress)(int format);
  void (*set_default_decoder_parameters)(void *parameters);
  Opj_Bool (*setup_decoder)(void *codec, void *parameters);
  void *(*stream_create)(size_t buffer_size, Opj_Bool input);
  void (*stream_set_read_function)(void *stream, size_t (*)(void *, size_t, void *));
  void (*stream_set_skip_function)(void *stream, int64_t (*)(int64_t, void *));
  void (*stream_set_seek_function)(void *stream, Opj_Bool (*)(int64_t, void *));
  void (*stream_set_user_data)(void *stream, void *data, void (*)(void *));
  void (*stream_set_user_data_length)(void *stream, uint64_t length);
  Opj_Bool (*read_header)(void *stream, void *codec, Opj_Image **image);
  Opj_Bool (*decode)(void *codec, void *stream, Opj_Image *image);
  Opj_Bool (*end_decompress)(void *codec, void *stream);
  void (*image_destroy)(Opj_Image *image);
  void (*stream_destroy)(void *stream);
  void (*destroy_codec)(void *codec);
  // True only when every call above was found; the pointers must not be used otherwise.
  bool ok = false;
};

// The first call loads the library, and call_once makes other threads wait for it. The outcome is
// kept, so a failed load is not tried again, and the library is never closed, which keeps the
// pointers valid.
const Opj &openjpeg() {
  static Opj o;
  static std::once_flag once;
  std::call_once(once, [] {
    void *lib = dlopen("libopenjp2.so.7", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
      return;
    bool all = true;
    auto get = [&](auto &fn, const char *name) {
      // The pointer type comes from the field being filled, so each `get` below needs only the
      // name.
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      all = all && fn;
    };
    get(o.create_decompress, "opj_create_decompress");
    get(o.set_default_decoder_parameters, "opj_set_default_decoder_parameters");
    get(o.setup_decoder, "opj_setup_decoder");
    get(o.stream_create, "opj_stream_create");
    get(o.stream_set_read_function, "opj_stream_set_read_function");
    get(o.stream_set_skip_function, "opj_stream_set_skip_function");
    get(o.stream_set_seek_function, "opj_stream_set_seek_function");
    get(o.stream_set_user_data, "opj_stream_set_user_data");
    get(o.stream_set_user_data_length, "opj_stream_set_user_data_length");
    get(o.read_header, "opj_read_header");
    get(o.decode, "opj_decode");
    get(o.end_decompress, "opj_end_decompress");
    get(o.image_destroy, "opj_image_destroy");
    get(o.stream_destroy, "opj_stream_destroy");
    get(o.destroy_codec, "opj_destroy_codec");
    o.ok = all;
  });
  return o;
}

struct Opj_Input {
  std::string_view bytes;
  // Stays within 0 and the size of `bytes`: all three callbacks below keep it so, and the read
  // relies on it when it subtracts.
  size_t at = 0;
};

// Decodes one image and insists on `side` × `side`. Failures after the codec is made fall through
// to the clean-up at the end instead of returning, so nothing stays allocated.
std::optional<Picture> jpeg2000_decode(std::string_view d, int side) {
  const Opj &o = openjpeg();
  if (!o.ok)
    return std::nullopt;
  const bool jp2 = d.substr(0, 4) != "\xFF\x4F\xFF\x51";
  void *codec = o.create_decompress(jp2 ? 2 : 0);  // the JP2 container, or a bare code stream
  if (!codec)
    return std::nullopt;
  // The decoder's parameters are filled by the library; this is room enough for every version's.
  alignas(16) static thread_local unsigned char parameters[65536];
  // One buffer a thread, kept off the stack for its size and cleared because the last call left
  // its values in it.
  std::memset(parameters, 0, sizeof parameters);
  o.set_default_decoder_parameters(parameters);
  std::optional<Picture> out;
  // The stream holds a pointer to this local, which is fine as the stream is destroyed before the
  // function returns.
  Opj_Input in{d};
  // Without a successful setup no stream is made, and the decoding below is skipped.
  void *stream = o.setup_decoder(codec, parameters) ? o.stream_create(65536, 1) : nullptr;
  Opj_Image *image = nullptr;
  if (stream) {
    o.stream_set_read_function(stream, [](void *buf, size_t n, void *user) -> size_t {
      auto *i = static_cast<Opj_Input *>(user);
      const size_t left = i->bytes.size() - i->at;
      if (left == 0)
        return size_t(-1);
      n = std::min(n, left);
      std::memcpy(buf, i->bytes.data() + i->at, n);
      i->at += n;
      return n;
    });
    o.stream_set_skip_function(stream, [](int64_t n, void *user) -> int64_t {
      auto *i = static_cast<Opj_Input *>(user);
      // Held inside the data, and the distance really moved is reported: skipping 100 bytes with
      // 40 left returns 40.
      const int64_t to = std::clamp<int64_t>(int64_t(i->at) + n, 0, int64_t(i->bytes.size()));
      const int64_t moved = to - int64_t(i->at);
      i->at = size_t(to);
      return moved;
    });
    o.stream_set_seek_function(stream, [](int64_t to, void *user) -> Opj_Bool {
      auto *i = static_cast<Opj_Input *>(user);
      if (to < 0 || uint64_t(to) > i->bytes.size())
        return 0;
      i->at = size_t(to);
      return 1;
    });
    // No function to free the data is given, since `in` is not the library's to free.
    o.stream_set_user_data(stream, &in, nullptr);
    o.stream_set_user_data_length(stream, d.size());
    // The order is the library's: the header creates the image, decoding fills it. The image may
    // therefore exist even when a later step fails, which is why it is destroyed outside this
    // block.
    if (o.read_header(stream, codec, &image) && image && o.decode(codec, stream, image) &&
        o.end_decompress(codec, stream)) {
      const uint32_t n = image->numcomps;
      const int w = n ? int(image->comps[0].w) : 0, h = n ? int(image->comps[0].h) : 0;
      // One component is grey, two grey with alpha, three RGB, four RGB with alpha.
      bool same = n == 3 || n == 4 || n == 1 || n == 2;
      for (uint32_t c = 0; same && c < n; c++)
        same = image->comps[c].w == uint32_t(w) && image->comps[c].h == uint32_t(h) && image->comps[c].data &&
               image->comps[c].prec >= 1 && image->comps[c].prec <= 16;
      // icns_frames announced the type's side for this image, so another size counts as damage.
      if (same && w == side && h == side)
        out = make_picture(w, h);
      if (out) {
        auto value = [&](uint32_t c, size_t i) {
          const Opj_Image_Comp &k = image->comps[c];
          // Signed samples are moved up by half their range first, so that they start at 0 as
          // unsigned ones do.
          int64_t v = k.data[i] + (k.sgnd ? int64_t(1) << (k.prec - 1) : 0);
          v = std::clamp<int64_t>(v, 0, (int64_t(1) << k.prec) - 1);
          // Scaled to 0…255 with rounding: a 12-bit 2048 becomes (2048 × 255 + 2047) / 4095 = 128.
          return uint8_t(k.prec == 8 ? v : (v * 255 + ((int64_t(1) << k.prec) - 1) / 2) / ((int64_t(1) << k.prec) - 1));
        };
        const bool grey = n <= 2;
        for (size_t i = 0; i < size_t(w) * size_t(h); i++) {
          uint8_t *p = out->pixels.data() + i * 4;
          p[0] = value(0, i);
          p[1] = grey ? p[0] : value(1, i);
          p[2] = grey ? p[0] : value(2, i);
          p[3] = n == 2 || n == 4 ? value(n - 1, i) : 255;
        }
      }
    }
  }
  if (image)
    o.image_destroy(image);
  if (stream)
    o.stream_destroy(stream);
  o.destroy_codec(codec);
  return out;
}

// The contents decide before the type does: a PNG or JPEG 2000 image is recognised by its
// signature under any code, and only then is a type with a mask taken as run-length. Anything else
// gives none.
std::optional<Picture> icns_image(const Icns_Entry &e) {
  if (e.data.substr(0, 8) == "\x89PNG\r\n\x1a\n") {
    std::vector<Frame_Info> one;
    if (!png_frames(e.data, one) || one.size() != 1)
      return std::nullopt;
    // Decoded at its own size; icns_decode does the scaling.
    return png_decode(e.data, 0, one[0].width, one[0].height);
  }
  if (jp2_like(e.data))
    return jpeg2000_decode(e.data, e.type->side);
  if (e.type->mask)
    return icns_rle(e);
  return std::nullopt;
}

}  // namespace

// The order matters, from the clearest mark to the vaguest. A cursor file begins 00 00 02 00,
// which tga_size could read as an uncompressed picture without a map, so the icon directory is
// tried before TGA.
std::optional<Format> sniff_icon(std::string_view b) {
  if (b.size() >= 8 && b.substr(0, 4) == "icns")
    return Format::Icns;
  Frame_Info f;
  if (bmp_size(b, f))
    return Format::Bmp;
  std::vector<Ico_Entry> entries;
  if (ico_entries(b, entries, nullptr))
    return Format::Ico;
  if (tga_size(b, f))
    return Format::Tga;
  return std::nullopt;
}

// Only the header is looked at, so missing rows come to light in bmp_decode.
bool bmp_frames(std::string_view b, std::vector<Frame_Info> &frames) {
  Frame_Info f;
  if (!bmp_size(b, f))
    return false;
  frames.push_back(f);
  return true;
}

bool tga_frames(std::string_view b, std::vector<Frame_Info> &frames) {
  Frame_Info f;
  if (!tga_size(b, f))
    return false;
  frames.push_back(f);
  return true;
}

std::optional<Picture> bmp_decode(std::string_view b, int index, int width, int height) {
  Frame_Info f;
  if (index != 0 || !bmp_size(b, f) || int64_t(f.width) * f.height > MAX_CODED_PIXELS)
    return std::nullopt;
  // gdk-pixbuf answers a file cut short with the rows it read: uncompressed rows must all be there.
  const uint32_t header = le32(b, 14);
  // The 12-byte header has no compression field, so its files skip this check.
  if (header >= 40 && b.size() >= 34) {
    const uint32_t bits = le16(b, 28), compression = le32(b, 30);
    // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, which take 16 bytes.
    const uint64_t stride = (uint64_t(f.width) * bits + 31) / 32 * 4;
    // Only these two kinds have rows of a known length; a run-length picture's size cannot be told
    // from its header. The sum is in 64 bits so that large sizes do not wrap.
    if ((compression == 0 || compression == 3) && uint64_t(le32(b, 10)) + stride * uint64_t(f.height) > b.size())
      return std::nullopt;
  }
  return sized(pixbuf_decode(b, "bmp"), width, height);
}

std::optional<Picture> tga_decode(std::string_view b, int index, int width, int height) {
  Frame_Info f;
  if (index != 0 || !tga_size(b, f) || int64_t(f.width) * f.height > MAX_CODED_PIXELS)
    return std::nullopt;
  const uint8_t type = uint8_t(b[2]), depth = uint8_t(b[16]), descriptor = uint8_t(b[17]);
  const uint32_t map_first = le16(b, 3), map_length = le16(b, 5), map_depth = uint8_t(b[7]);
  // `type >= 9` is enough for run-length because tga_size lets only 9, 10 and 11 through.
  const bool mapped = type == 1 || type == 9, grey = type == 3 || type == 11, rle = type >= 9;
  // The low four bits count the attribute bits of a pixel. When they are 0, the spare bits mean
  // nothing and the picture is opaque.
  const bool alpha = (descriptor & 0x0F) != 0;
  // The pixels, or the colour map before them, follow the 18-byte header and an identification
  // field whose length is the first byte.
  size_t at = 18 + uint8_t(b[0]);
  // A pixel of `bits` at `p` (15 and 16 bits: five each of red, green and blue, and an attribute bit).
  auto colour = [&](const uint8_t *p, uint32_t bits, uint8_t out[4]) {
    if (bits == 8) {
      out[0] = out[1] = out[2] = p[0];
      out[3] = 255;
    } else if (bits == 15 || bits == 16) {
      const uint32_t v = p[0] | uint32_t(p[1]) << 8;
      // Spreads 0…31 over 0…255, rounding down: 31 gives 255, 16 gives 131.
      auto five = [](uint32_t c) { return uint8_t(c * 255 / 31); };
      out[0] = five(v >> 10 & 31);
      out[1] = five(v >> 5 & 31);
      out[2] = five(v & 31);
      out[3] = bits == 16 && alpha && !(v & 0x8000) ? 0 : 255;
    } else {
      // Stored as blue, green, red.
      out[0] = p[2];
      out[1] = p[1];
      out[2] = p[0];
      out[3] = bits == 32 && alpha ? p[3] : 255;
    }
  };
  std::vector<uint8_t> map;
  // Whole bytes an entry: 15 bits take 2.
  const uint32_t map_bytes = (map_depth + 7) / 8;
  if (uint8_t(b[1]) == 1) {
    if (at + size_t(map_length) * map_bytes > b.size())
      return std::nullopt;
    if (mapped) {
      // The map is turned into RGBA once, so that a mapped pixel is a plain copy later.
      map.resize(size_t(map_length) * 4);
      for (uint32_t i = 0; i < map_length; i++)
        colour(reinterpret_cast<const uint8_t *>(b.data()) + at + size_t(i) * map_bytes, map_depth,
               &map[size_t(i) * 4]);
    }
    at += size_t(map_length) * map_bytes;
  }
  // `put` takes an index from a single byte, so other depths are refused, as is an empty map.
  if (mapped && (depth != 8 || map.empty()))
    return std::nullopt;
  if (grey && depth != 8)
    return std::nullopt;
  const uint32_t bytes = (depth + 7) / 8;
  std::optional<Picture> p = make_picture(f.width, f.height, MAX_CODED_PIXELS);
  if (!p)
    return p;
  const size_t count = size_t(f.width) * size_t(f.height);
  const bool right_to_left = descriptor & 0x10, top_down = descriptor & 0x20;
  // Places the i-th pixel in file order. With 4 × 3 pixels, i = 9 is row 2, column 1: stored from
  // the bottom it lands at y = 0, and at x = 2 if the rows also run right to left.
  auto put = [&](size_t i, const uint8_t *src) {
    uint8_t px[4];
    if (mapped) {
      const uint32_t k = src[0];
      // The map may begin at an index other than 0; one outside it gives a transparent pixel
      // instead of a read past the map.
      if (k < map_first || k - map_first >= map_length)
        std::memset(px, 0, 4);
      else
        std::memcpy(px, &map[size_t(k - map_first) * 4], 4);
    } else {
      colour(src, grey ? 8 : depth, px);
    }
    const size_t row = i / size_t(f.width), column = i % size_t(f.width);
    const size_t y = top_down ? row : size_t(f.height) - 1 - row;
    const size_t x = right_to_left ? size_t(f.width) - 1 - column : column;
    std::memcpy(p->pixels.data() + (y * size_t(f.width) + x) * 4, px, 4);
  };
  const uint8_t *d = reinterpret_cast<const uint8_t *>(b.data());
  for (size_t i = 0; i < count;) {
    if (!rle) {
      if (at + bytes > b.size())
        return std::nullopt;
      put(i++, d + at);
      at += bytes;
      continue;
    }
    if (at >= b.size())
      return std::nullopt;
    const uint8_t packet = d[at++];
    // The count is cut to the pixels still wanted, so a last packet that is too long cannot write
    // past the picture. Packets may run over the end of a row, as `i` counts through the whole
    // picture.
    const size_t run = std::min<size_t>((packet & 0x7F) + 1, count - i);
    // 0x83 repeats the one pixel that follows 4 times; 0x03 is followed by 4 pixels of their own.
    if (packet & 0x80) {
      if (at + bytes > b.size())
        return std::nullopt;
      for (size_t k = 0; k < run; k++) put(i++, d + at);
      at += bytes;
    } else {
      if (at + run * bytes > b.size())
        return std::nullopt;
      for (size_t k = 0; k < run; k++, at += bytes) put(i++, d + at);
    }
  }
  return sized(std::move(p), width, height);
}

bool ico_frames(std::string_view b, std::vector<Frame_Info> &frames) {
  std::vector<Ico_Entry> entries;
  // Collected apart so that `frames` is left as it was when a later entry turns out bad.
  std::vector<Frame_Info> listed;
  if (!ico_entries(b, entries, &listed))
    return false;
  frames.insert(frames.end(), listed.begin(), listed.end());
  return true;
}

std::optional<Picture> ico_decode(std::string_view b, int index, int width, int height) {
  std::vector<Ico_Entry> entries;
  std::vector<Frame_Info> frames;
  if (!ico_entries(b, entries, &frames) || index < 0 || size_t(index) >= entries.size())
    return std::nullopt;
  const Ico_Entry &e = entries[size_t(index)];
  const Frame_Info &f = frames[size_t(index)];
  // The PNG reader scales by itself, so its result does not go through `sized`.
  if (e.png)
    return png_decode(e.data, 0, width, height);
  // The bit depth in the bitmap's header; ico_entries made sure of the 16 bytes this needs.
  if (le16(e.data, 14) == 1)
    return sized(ico_two_colours(e.data, f), width, height);
  return sized(ico_bitmap(e.data, f), width, height);
}

bool icns_frames(std::string_view b, std::vector<Frame_Info> &frames) {
  std::vector<Icns_Entry> entries;
  if (!icns_entries(b, entries))
    return false;
  for (const Icns_Entry &e : entries) {
    Frame_Info f{e.type->side, e.type->side, 1, 0};
    std::vector<Frame_Info> one;
    // A PNG may differ from the side its type names, and icns_image decodes it at its own size, so
    // that size is the one to list. An unreadable PNG keeps the type's side and still takes its
    // place in the order.
    if (e.data.substr(0, 8) == "\x89PNG\r\n\x1a\n" && png_frames(e.data, one) && one.size() == 1)
      f.width = one[0].width, f.height = one[0].height;
    frames.push_back(f);
  }
  return true;
}

std::optional<Picture> icns_decode(std::string_view b, int index, int width, int height) {
  std::vector<Icns_Entry> entries;
  if (!icns_entries(b, entries) || index < 0 || size_t(index) >= entries.size())
    return std::nullopt;
  // The index counts the entries in the order icns_frames listed them, as both go through
  // icns_entries.
  return sized(icns_image(entries[size_t(index)]), width, height);
}

}
