#include "platform/pdf.h"

#include "base/utf8.h"
#include "platform/bitmap.h"
#include "platform/font_layer.h"

#include <cairo.h>
#include <poppler.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace platform {

namespace {

// A page renderer's hold on the document: it announces itself in `waiting`, so that the text
// extractor steps aside at its next page, and wakes the extractor when it is done.
class Render_Lock {
 public:
  explicit Render_Lock(Pdf_Document &d) : d_(d) {
    d_.waiting.fetch_add(1);
    d_.lock.lock();
    d_.waiting.fetch_sub(1);
  }
  ~Render_Lock() {
    d_.lock.unlock();
    d_.cond.notify_all();
  }
  Render_Lock(const Render_Lock &) = delete;
  Render_Lock &operator=(const Render_Lock &) = delete;

 private:
  Pdf_Document &d_;
};

struct Page {
  PopplerPage *p = nullptr;
  Page(Pdf_Document &d, int index) : p(poppler_document_get_page(d.document, index)) {}
  ~Page() {
    if (p)
      g_object_unref(p);
  }
};

int count_pages(Pdf_Document &d) { return d.document ? poppler_document_get_n_pages(d.document) : 0; }

// The area a page's text is read from: poppler's own (the crop box) selects glyph by glyph, drops
// the glyphs of a line that runs past the box's edge and, after such a line, whole lines below it.
// A selection well beyond every edge reads what pdftotext reads; the text and the characters'
// boxes come from the same area, so that they stay one for one.
PopplerRectangle text_area(PopplerPage *page) {
  double w = 0, h = 0;
  poppler_page_get_size(page, &w, &h);
  const double margin = 4 * std::max({w, h, 1000.0});
  PopplerRectangle r;
  r.x1 = -margin;
  r.y1 = -margin;
  r.x2 = w + margin;
  r.y2 = h + margin;
  return r;
}

}  // namespace

bool load_pdfkit() {
  static const bool available = [] { return poppler_get_version() != nullptr; }();
  return available;
}

Pdf_Document *pdf_open_file(const std::string &path) {
  if (!load_pdfkit())
    return nullptr;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return nullptr;
  GError *error = nullptr;
  gchar *uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) {
    g_clear_error(&error);
    return nullptr;
  }
  PopplerDocument *doc = poppler_document_new_from_file(uri, nullptr, &error);
  g_free(uri);
  g_clear_error(&error);
  if (!doc)
    return nullptr;
  auto *d = new (std::nothrow) Pdf_Document;
  if (!d) {
    g_object_unref(doc);
    return nullptr;
  }
  d->document = doc;
  return d;
}

void pdf_retain(Pdf_Document *d) {
  if (d)
    d->refs.fetch_add(1);
}

void pdf_close(Pdf_Document *d) {
  if (!d || d->refs.fetch_sub(1) != 1)
    return;
  if (d->document)
    g_object_unref(d->document);
  delete d;
}

std::vector<Image_Frame> pdf_pages(Pdf_Document *d) {
  std::vector<Image_Frame> frames;
  if (!d)
    return frames;
  Render_Lock hold(*d);
  const int n = count_pages(*d);
  for (int i = 0; i < n; i++) {
    Page page(*d, i);
    double w = 0, h = 0;
    // poppler answers the crop box's size with the page's rotation applied.
    if (page.p)
      poppler_page_get_size(page.p, &w, &h);
    frames.push_back({int(std::ceil(w)), int(std::ceil(h)), 0});
  }
  return frames;
}

int pdf_page_count(Pdf_Document *d) {
  if (!d)
    return 0;
  std::lock_guard<std::mutex> hold(d->lock);
  return count_pages(*d);
}

Pdf_Render pdf_render_page(Pdf_Document *d, int index, double scale) {
  Pdf_Render r;
  if (!d)
    return r;
  // poppler looks for substitute fonts through fontconfig, which must not meet the one change the
  // drawing fonts make to its configuration.
  if (font_layer().use_drawing_fonts)
    font_layer().use_drawing_fonts();
  Render_Lock hold(*d);
  if (index < 0 || index >= count_pages(*d))
    return r;
  Page page(*d, index);
  if (!page.p)
    return r;
  double w = 0, h = 0;
  poppler_page_get_size(page.p, &w, &h);
  Bitmap_Context b = bitmap_context(w, h, scale);
  r.scale = b.scale;
  if (!b.context)
    return r;
  cairo_save(b.context);
  cairo_set_source_rgb(b.context, 1, 1, 1);
  cairo_paint(b.context);
  cairo_restore(b.context);
  cairo_scale(b.context, b.scale, b.scale);
  poppler_page_render(page.p, b.context);
  r.picture = bitmap_finish(b);
  r.ok = !r.picture.pixels.empty();
  return r;
}

std::string pdf_page_text(Pdf_Document *d, int index) {
  std::string text;
  if (!d)
    return text;
  std::unique_lock<std::mutex> hold(d->lock);
  d->cond.wait(hold, [&] { return d->waiting.load() == 0; });
  if (index < 0 || index >= count_pages(*d))
    return text;
  Page page(*d, index);
  if (!page.p)
    return text;
  PopplerRectangle area = text_area(page.p);
  if (gchar *t = poppler_page_get_text_for_area(page.p, &area)) {
    text = t;
    g_free(t);
  }
  return text;
}

Pdf_Rects pdf_text_rects(Pdf_Document *d, int page_index, int64_t start, int64_t length) {
  Pdf_Rects out;
  if (!d) {
    out.ok = true;
    return out;
  }
  std::unique_lock<std::mutex> hold(d->lock, std::try_to_lock);
  if (!hold.owns_lock())
    return out;
  out.ok = true;
  if (page_index < 0 || page_index >= count_pages(*d) || length <= 0 || start < 0)
    return out;
  Page page(*d, page_index);
  if (!page.p)
    return out;
  PopplerRectangle area = text_area(page.p);
  gchar *text = poppler_page_get_text_for_area(page.p, &area);
  PopplerRectangle *boxes = nullptr;
  guint box_count = 0;
  if (!text || !poppler_page_get_text_layout_for_area(page.p, &area, &boxes, &box_count)) {
    g_free(text);
    return out;
  }
  // poppler's boxes are one per character of the page's text, in the displayed page's points from
  // its top left (a turned page's lines run down it); its text breaks lines with a newline, where
  // a range's rectangle ends. The range comes in UTF-16 units.
  const std::string_view t(text);
  int64_t unit = 0;
  size_t character = 0;
  bool open = false;
  Pdf_Rect line;
  double line_x1 = 0, line_y1 = 0;
  auto flush = [&] {
    if (open)
      out.rects.push_back(line);
    open = false;
  };
  for (size_t at = 0; at < t.size() && unit < start + length; character++) {
    const base::Utf8_Char c = base::decode_utf8(t, at);
    at += size_t(c.len);
    const int units = c.c >= 0x10000 ? 2 : 1;
    const bool inside = unit + units > start;
    unit += units;
    if (!inside || character >= box_count)
      continue;
    if (c.c == '\n' || c.c == '\r') {
      flush();
      continue;
    }
    const PopplerRectangle &b = boxes[character];
    const double x0 = std::min(b.x1, b.x2), x1 = std::max(b.x1, b.x2);
    const double y0 = std::min(b.y1, b.y2), y1 = std::max(b.y1, b.y2);
    if (!open) {
      line = {float(x0), float(y0), float(x1 - x0), float(y1 - y0)};
      line_x1 = x1;
      line_y1 = y1;
      open = true;
      continue;
    }
    const double lx0 = std::min<double>(line.x, x0), ly0 = std::min<double>(line.y, y0);
    line_x1 = std::max(line_x1, x1);
    line_y1 = std::max(line_y1, y1);
    line = {float(lx0), float(ly0), float(line_x1 - lx0), float(line_y1 - ly0)};
  }
  flush();
  g_free(boxes);
  g_free(text);
  return out;
}

}
