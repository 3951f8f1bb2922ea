// GIF through giflib: every frame is the canvas as it stands after that frame is drawn over the
// frames before it, under their disposal methods. A canvas larger than the budget is never held
// whole: its first frame is scaled row by row while it is read (later frames of such a file would
// need the canvas, and are not decoded).
#include "platform/image_codec.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace platform::codec {

// The reader and the canvas are held by Gif_Cursor, which the header names, so they are not in the
// file's anonymous namespace.
struct Gif_Input {
  std::string_view bytes;
  size_t at = 0;
};

namespace {

int gif_read(GifFileType *gif, GifByteType *out, int n) {
  auto *in = static_cast<Gif_Input *>(gif->UserData);
  const size_t take = std::min(size_t(n < 0 ? 0 : n), in->bytes.size() - in->at);
  std::memcpy(out, in->bytes.data() + in->at, take);
  in->at += take;
  return int(take);
}

}  // namespace

struct Gif_File {
  Gif_Input input;
  GifFileType *gif = nullptr;
  explicit Gif_File(std::string_view bytes) : input{bytes} {
    int error = 0;
    gif = DGifOpen(&input, gif_read, &error);
  }
  ~Gif_File() {
    int error = 0;
    if (gif)
      DGifCloseFile(gif, &error);
  }
};

// The canvas as a whole, for files within the budget.
struct Gif_Canvas {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels, saved, line;
};

namespace {

// What a frame's graphic control extension says.
struct Gif_Control {
  int disposal = DISPOSAL_UNSPECIFIED;
  int transparent = NO_TRANSPARENT_COLOR;
  int delay = 0;  // hundredths of a second
};

bool gif_extension(GifFileType *gif, Gif_Control &control) {
  int code = 0;
  GifByteType *ext = nullptr;
  if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR)
    return false;
  if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
    GraphicsControlBlock gcb;
    if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) {
      control.disposal = gcb.DisposalMode;
      control.transparent = gcb.TransparentColor;
      control.delay = gcb.DelayTime;
    }
  }
  while (ext)
    if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR)
      return false;
  return true;
}

bool gif_skip_image(GifFileType *gif) {
  int size = 0;
  GifByteType *block = nullptr;
  if (DGifGetCode(gif, &size, &block) == GIF_ERROR)
    return false;
  while (block)
    if (DGifGetCodeNext(gif, &block) == GIF_ERROR)
      return false;
  return true;
}

// The rows of the current image in the order the file holds them (interlaced images in four passes).
std::vector<int> gif_row_order(int height, bool interlaced) {
  std::vector<int> order;
  order.reserve(size_t(height));
  if (!interlaced) {
    for (int y = 0; y < height; y++) order.push_back(y);
    return order;
  }
  static const int START[4] = {0, 4, 2, 1}, STEP[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; pass++)
    for (int y = START[pass]; y < height; y += STEP[pass]) order.push_back(y);
  return order;
}

bool gif_draw(GifFileType *gif, Gif_Canvas &c, const Gif_Control &control) {
  const GifImageDesc &d = gif->Image;
  const ColorMapObject *map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (d.Width <= 0 || d.Height <= 0)
    return false;
  c.line.resize(size_t(d.Width));
  for (int y : gif_row_order(d.Height, d.Interlace)) {
    if (DGifGetLine(gif, c.line.data(), d.Width) == GIF_ERROR)
      return false;
    const int cy = d.Top + y;
    if (cy < 0 || cy >= c.height)
      continue;
    for (int x = 0; x < d.Width; x++) {
      const int cx = d.Left + x, index = c.line[size_t(x)];
      if (cx < 0 || cx >= c.width || index == control.transparent)
        continue;
      uint8_t *p = c.pixels.data() + (size_t(cy) * size_t(c.width) + size_t(cx)) * 4;
      if (map && index < map->ColorCount) {
        p[0] = map->Colors[index].Red;
        p[1] = map->Colors[index].Green;
        p[2] = map->Colors[index].Blue;
      } else {
        p[0] = p[1] = p[2] = 0;
      }
      p[3] = 255;
    }
  }
  return true;
}

void gif_clear(Gif_Canvas &c, const GifImageDesc &d) {
  const int x0 = std::max(0, d.Left), x1 = std::min(c.width, d.Left + d.Width);
  const int y0 = std::max(0, d.Top), y1 = std::min(c.height, d.Top + d.Height);
  for (int y = y0; y < y1; y++)
    if (x1 > x0)
      std::memset(c.pixels.data() + (size_t(y) * size_t(c.width) + size_t(x0)) * 4, 0, size_t(x1 - x0) * 4);
}

// The first frame of a canvas above the budget, scaled row by row.
std::optional<Picture> gif_first_scaled(GifFileType *gif, const Gif_Control &control, int width, int height) {
  const GifImageDesc &d = gif->Image;
  const ColorMapObject *map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (d.Interlace || d.Width <= 0 || d.Height <= 0)
    return std::nullopt;
  Row_Scaler scaler;
  if (!scaler.begin(gif->SWidth, gif->SHeight, width, height))
    return std::nullopt;
  // The frame's columns on the canvas; the rest of every row, and the rows above and below it,
  // are transparent.
  const int x0 = std::clamp(d.Left, 0, gif->SWidth), x1 = std::clamp(d.Left + d.Width, 0, gif->SWidth);
  std::vector<uint8_t> line(size_t(d.Width)), span(size_t(std::max(0, x1 - x0)) * 4);
  for (int cy = 0; cy < gif->SHeight; cy++) {
    const int y = cy - d.Top;
    if (y < 0 || y >= d.Height) {
      scaler.add_span(nullptr, 0, 0);
      continue;
    }
    if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR)
      return std::nullopt;
    std::fill(span.begin(), span.end(), 0);
    for (int cx = x0; cx < x1; cx++) {
      const int index = line[size_t(cx - d.Left)];
      if (index == control.transparent)
        continue;
      uint8_t *p = span.data() + size_t(cx - x0) * 4;
      if (map && index < map->ColorCount) {
        p[0] = map->Colors[index].Red;
        p[1] = map->Colors[index].Green;
        p[2] = map->Colors[index].Blue;
      }
      p[3] = 255;
    }
    scaler.add_span(span.data(), x0, x1);
  }
  return scaler.take();
}

}  // namespace

bool gif_frames(std::string_view bytes, std::vector<Frame_Info> &frames) {
  Gif_File f(bytes);
  if (!f.gif || f.gif->SWidth <= 0 || f.gif->SHeight <= 0)
    return false;
  Gif_Control control;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(f.gif, &type) == GIF_ERROR)
      return !frames.empty();
    if (type == TERMINATE_RECORD_TYPE)
      return true;
    if (type == EXTENSION_RECORD_TYPE) {
      if (!gif_extension(f.gif, control))
        return !frames.empty();
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(f.gif) == GIF_ERROR)
        return !frames.empty();
      frames.push_back({f.gif->SWidth, f.gif->SHeight, 1, float(control.delay) / 100.0f});
      control = {};
      if (!gif_skip_image(f.gif))
        return true;
    }
  }
}

// Where a decoding stands in a file: the canvas as the frames before `next` left it, and the
// disposal the last frame drawn asks for before the next one is drawn.
struct Gif_Cursor {
  Gif_File file;
  Gif_Canvas c;
  int next = 0;
  bool ended = false;  // an error or the end of the file: nothing more comes from here
  bool pending = false;
  GifImageDesc desc{};
  int disposal = DISPOSAL_UNSPECIFIED;
  explicit Gif_Cursor(std::string_view bytes) : file(bytes) {}
};

void Gif_Cursor_Free::operator()(Gif_Cursor *cursor) const { delete cursor; }

namespace {

// Draws frames from the cursor on until frame `index`, which comes back as a copy of the canvas.
std::optional<Picture> gif_step(Gif_Cursor &cur, int index, int width, int height) {
  GifFileType *gif = cur.file.gif;
  if (!gif || gif->SWidth <= 0 || gif->SHeight <= 0 || index < cur.next || cur.ended)
    return std::nullopt;
  const bool whole = int64_t(gif->SWidth) * gif->SHeight <= PIXEL_BUDGET;
  if (!whole && index > 0)
    return std::nullopt;
  Gif_Canvas &c = cur.c;
  if (whole && c.pixels.empty()) {
    std::optional<Picture> canvas = make_picture(gif->SWidth, gif->SHeight);
    if (!canvas)
      return std::nullopt;
    c.width = canvas->width;
    c.height = canvas->height;
    c.pixels = std::move(canvas->pixels);
  }
  Gif_Control control;
  for (;;) {
    if (cur.pending) {
      if (cur.disposal == DISPOSE_BACKGROUND)
        gif_clear(c, cur.desc);
      else if (cur.disposal == DISPOSE_PREVIOUS && !c.saved.empty())
        c.pixels.swap(c.saved);
      cur.pending = false;
    }
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR || type == TERMINATE_RECORD_TYPE) {
      cur.ended = true;
      return std::nullopt;
    }
    if (type == EXTENSION_RECORD_TYPE) {
      if (!gif_extension(gif, control)) {
        cur.ended = true;
        return std::nullopt;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE)
      continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
      cur.ended = true;
      return std::nullopt;
    }
    if (!whole) {
      cur.ended = true;
      return gif_first_scaled(gif, control, width, height);
    }
    const GifImageDesc desc = gif->Image;
    if (control.disposal == DISPOSE_PREVIOUS)
      c.saved = c.pixels;
    if (!gif_draw(gif, c, control)) {
      cur.ended = true;
      return std::nullopt;
    }
    const int frame = cur.next++;
    cur.pending = true;
    cur.desc = desc;
    cur.disposal = control.disposal;
    if (frame == index) {
      Picture p;
      p.width = c.width;
      p.height = c.height;
      p.pixels = c.pixels;
      if (p.width == width && p.height == height)
        return p;
      return scale_picture(p, width, height);
    }
    control = {};
  }
}

}  // namespace

std::optional<Picture> gif_decode(std::string_view bytes, int index, int width, int height) {
  if (index < 0)
    return std::nullopt;
  Gif_Cursor cursor(bytes);
  return gif_step(cursor, index, width, height);
}

std::optional<Picture> gif_decode_from(std::string_view bytes, int index, int width, int height,
                                       Gif_Cursor_Ptr &cursor) {
  if (index < 0)
    return std::nullopt;
  if (!cursor || cursor->ended || cursor->next > index)
    cursor.reset(new Gif_Cursor(bytes));
  return gif_step(*cursor, index, width, height);
}

}
