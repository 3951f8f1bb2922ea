// PDF documents through poppler: the page list, pages rendered to pictures, a page's text and the
// rectangles of a range of it. One document is shared by the viewer's page renderer, its text
// extractor and the view itself, each holding a reference; the poppler document is touched only
// under the record's lock, where page renderers go first: the extractor takes the lock once a page
// and steps aside whenever a renderer waits, so that a page is never kept behind the text of a
// whole document, and the view's rectangle query never waits at all.
#pragma once
#include "platform/image.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

typedef struct _PopplerDocument PopplerDocument;

namespace platform {

struct Pdf_Document {
  PopplerDocument *document = nullptr;  // owned; used only while `lock` is held
  std::atomic<int64_t> refs{1};         // holders of the record
  std::mutex lock;
  std::condition_variable cond;
  std::atomic<int64_t> waiting{0};  // page renderers waiting for `lock`
};

// Whether the PDF library is there (once; any thread).
bool load_pdfkit();

// The document of a regular file, with one reference; null when it cannot be opened (not a PDF,
// damaged, encrypted with a password). The caller may then show the file as a vector picture.
Pdf_Document *pdf_open_file(const std::string &path);
// A holder that passes the record on adds a reference for the new holder.
void pdf_retain(Pdf_Document *document);
// Drops a reference; the last one frees the document. Nothing for null.
void pdf_close(Pdf_Document *document);

// One frame per page, in page order: the crop box's size in points (exchanged for a page turned by
// a quarter), each side rounded up to a whole point; delay 0. As a renderer.
std::vector<Image_Frame> pdf_pages(Pdf_Document *document);
int pdf_page_count(Pdf_Document *document);

struct Pdf_Render {
  Picture picture;
  double scale = 0;  // the scale used (see bitmap_size)
  bool ok = false;
};
// The page's crop box, as displayed (its rotation applied), on opaque white at `scale` pixels a
// point; not ok for an index out of range or a bitmap that cannot be made. As a renderer.
Pdf_Render pdf_render_page(Pdf_Document *document, int index, double scale);

// The page's plain text as UTF-8 (empty when it has none or the index is out of range). As the
// text extractor.
std::string pdf_page_text(Pdf_Document *document, int index);

struct Pdf_Rect {
  float x = 0, y = 0, width = 0, height = 0;  // points, from the top left of the displayed page
};
struct Pdf_Rects {
  std::vector<Pdf_Rect> rects;  // one per line of the range
  bool ok = false;
};
// The rectangles of the characters [start, start + length) of the page's text, counted in UTF-16
// units, one rectangle per line. Never waits: not ok when another thread holds the document (ask
// again later). Ok with no rectangles for no document, a page out of range or an empty range.
Pdf_Rects pdf_text_rects(Pdf_Document *document, int page, int64_t start, int64_t length);

}
