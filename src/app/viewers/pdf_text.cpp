// A PDF's text for the find bar: every page's text read once on a job thread into one buffer, the
// rectangles of a found range on its page, and the highlights of the shown page.
#include "app/viewers/image_view.h"

#include "base/utf8.h"
#include "platform/window.h"
#include "text/buffer.h"
#include "text/piece_tree.h"

#include <imgui.h>

#include <algorithm>
#include <limits>
#include <thread>

namespace app {

namespace {

// Reads the pages and then settles who frees the job. A state of 0 means running; this function
// moves it to 1 when finished, and pdf_forget moves it to 2 when the view gives the job up. Both
// move it only from 0, so whichever comes second finds the other's value and is the one to free
// the job.
void pdf_text_extract(Pdf_Text_Job *job) {
  const int pages = platform::pdf_page_count(job->document);
  std::vector<int64_t> starts;
  starts.reserve(size_t(pages));
  std::string all;
  bool any = false;
  for (int page = 0; page < pages && !job->cancel.load(); page++) {
    if (page > 0)
      all += "\n\n";
    // Page texts "ab" and "c" give "ab\n\nc" with starts 0 and 4. A page without text gets a start
    // too, so that an index into the starts is a page number.
    starts.push_back(int64_t(all.size()));
    // Waits while a page renderer wants the document, so that a page is drawn first.
    const std::string text = platform::pdf_page_text(job->document, page);
    any = any || !text.empty();
    all += text;
  }
  // A cancelled run leaves `ok` false, so partial text never reaches the view. The results have to
  // be stored before the exchange below, whose release makes them visible to pdf_text_poll.
  if (!job->cancel.load()) {
    job->page_starts = std::move(starts);
    job->ok = true;
    // Pages that all have no text leave only their separators: nothing to search.
    if (any)
      job->text = text::buffer_from_string(all);
  }
  int64_t running = 0;
  // Once this succeeds the job belongs to the view, which may free it at any moment, so nothing
  // after it may touch `job`.
  if (!job->state.compare_exchange_strong(running, 1, std::memory_order_acq_rel)) {
    pdf_text_free(job);
    return;
  }
  platform::wake_all();
}

}  // namespace

void pdf_text_free(Pdf_Text_Job *job) {
  if (!job)
    return;
  if (job->text)
    text::buffer_destroy(job->text);
  // Gives back the reference that pdf_text_start took for the job.
  platform::pdf_close(job->document);
  delete job;
}

void pdf_text_start(Image_View &view) {
  if (!view.document)
    return;
  auto *job = new Pdf_Text_Job;
  // The job holds a reference of its own, so the document outlives a pdf_forget that closes the
  // view's while pages are still being read.
  platform::pdf_retain(view.document);
  job->document = view.document;
  view.text_state = 1;
  view.text_changed = true;
  // The old pointer is overwritten unseen, so no other job may be pending when this is called.
  view.text_job = job;
  try {
    std::thread(pdf_text_extract, job).detach();
  } catch (...) {
    // If no thread can be started, the job runs here with `cancel` set: it reads no page, ends as
    // finished but not ok, and is freed by the next pdf_text_poll.
    job->cancel.store(true);
    pdf_text_extract(job);
  }
}

bool pdf_text_poll(Image_View &view) {
  Pdf_Text_Job *job = view.text_job;
  if (job && job->state.load(std::memory_order_acquire) == 1) {
    view.text_job = nullptr;
    if (job->ok && !job->cancel.load()) {
      if (view.text)
        text::buffer_destroy(view.text);
      // Taking the buffer out leaves null in the job, so that pdf_text_free below does not destroy
      // what the view now owns.
      view.text = std::exchange(job->text, nullptr);
      view.page_starts = std::move(job->page_starts);
      // A 3 records a document that was read but holds no text; pdf_text_of answers `None` for it,
      // as for 0.
      view.text_state = view.text ? 2 : 3;
      view.text_changed = true;
    }
    pdf_text_free(job);
  }
  // Reports a change once and clears it, including those noted by pdf_text_start and pdf_forget.
  return std::exchange(view.text_changed, false);
}

Pdf_Text pdf_text_of(const Image_View &view) {
  switch (view.text_state) {
  case 1: return Pdf_Text::Reading;
  case 2: return Pdf_Text::Ready;
  default: return Pdf_Text::None;
  }
}

int64_t utf16_length(std::string_view bytes) {
  int64_t units = 0;
  for (size_t at = 0; at < bytes.size();) {
    const base::Utf8_Char c = base::decode_utf8(bytes, at);
    // Characters from 0x10000 up take a surrogate pair in UTF-16, and an ill-formed sequence
    // counts as one unit. An "a", a three-byte and a four-byte character are 8 bytes but 1 + 1 + 2
    // = 4 units.
    units += c.well_formed && c.c >= 0x10000 ? 2 : 1;
    at += size_t(c.len);
  }
  return units;
}

void pdf_forget(Image_View &view) {
  platform::pdf_close(std::exchange(view.document, nullptr));
  // Must be tested before the pointers are cleared below.
  if (view.text || view.text_job)
    view.text_changed = true;
  if (Pdf_Text_Job *job = std::exchange(view.text_job, nullptr)) {
    job->cancel.store(true);
    int64_t running = 0;
    // On success the job's thread finds the 2 and frees the job, so the view never waits for it.
    // On failure the job had already finished and nobody else would free it.
    if (!job->state.compare_exchange_strong(running, 2, std::memory_order_acq_rel))
      pdf_text_free(job);
  }
  if (view.text)
    text::buffer_destroy(view.text);
  view.text = nullptr;
  view.page_starts.clear();
  view.page_starts.shrink_to_fit();
  view.text_state = 0;
  view.matches = nullptr;
  view.match_count = 0;
  view.selection_start = view.selection_end = -1;
  view.rects.clear();
  view.rects_matches = view.rects_count = view.rects_page = view.rects_current = 0;
}

Pdf_Match_Rects pdf_match_rects(const Image_View &view, int64_t page, int64_t start, int64_t end) {
  Pdf_Match_Rects out;
  // Nothing to look up counts as success with no rectangles; a false `ok` is kept for a lookup
  // that should be tried again.
  if (page < 0 || page >= int64_t(view.page_starts.size()) || !view.text)
    return out.ok = true, out;
  const int64_t page_start = view.page_starts[size_t(page)];
  const int64_t length = text::length(view.text);
  start = std::clamp(start, page_start, length);
  end = std::clamp(end, start, length);
  // The buffer is addressed in bytes from its start, the PDF page in UTF-16 units from the page's
  // start. With the page at 4 and a match at 6 to 9, plain ASCII gives location 2 and 3 units.
  const int64_t location = utf16_length(text::slice_string(view.text->root, page_start, start));
  const int64_t units = utf16_length(text::slice_string(view.text->root, start, end));
  if (!view.document)
    return out.ok = true, out;
  platform::Pdf_Rects r = platform::pdf_text_rects(view.document, int(page), location, units);
  out.ok = r.ok;
  for (const platform::Pdf_Rect &rect : r.rects) out.rects.push_back({rect.x, rect.y, rect.width, rect.height, false});
  return out;
}

int64_t pdf_page_of(const Image_View &view, int64_t offset) {
  // Finds the last start not after the offset. With starts 0, 40 and 90, offset 40 is on page 1
  // and 39 on page 0, so separators count towards the page before them.
  const auto after = std::upper_bound(view.page_starts.begin(), view.page_starts.end(), offset);
  return after == view.page_starts.begin() ? 0 : int64_t(after - view.page_starts.begin()) - 1;
}

bool pdf_rects_update(Image_View &view) {
  const int64_t key_matches = int64_t(reinterpret_cast<intptr_t>(view.matches));
  if (key_matches == view.rects_matches && view.match_count == view.rects_count && view.shown == view.rects_page &&
      view.current_match == view.rects_current)
    return true;
  const int64_t page = view.shown;
  if (page < 0 || page >= int64_t(view.page_starts.size()))
    return false;
  const int64_t from = view.page_starts[size_t(page)];
  const int64_t to = size_t(page) + 1 < view.page_starts.size() ? view.page_starts[size_t(page) + 1]
                                                                : std::numeric_limits<int64_t>::max();
  std::vector<Match_Rect> built;
  for (int64_t i = 0; i < view.match_count; i++) {
    const ui::Byte_Range m = view.matches[i];
    if (m.start < from)
      continue;
    // Stopping at the first match past the page relies on the matches being sorted by start. The
    // limit on rectangles is checked between matches, so the last match taken may run past it.
    if (m.start >= to || built.size() > 5000)
      break;
    Pdf_Match_Rects r = pdf_match_rects(view, page, m.start, m.end);
    if (!r.ok)
      return false;  // busy: the old ones this frame, a new try the next
    for (Match_Rect &rect : r.rects) {
      rect.current = i == view.current_match;
      built.push_back(rect);
    }
  }
  // The keys are stored only after a complete build, so a build given up halfway is tried again on
  // the next call.
  view.rects_matches = key_matches;
  view.rects_count = view.match_count;
  view.rects_page = page;
  view.rects_current = view.current_match;
  view.rects.assign(built.begin(), built.end());
  return true;
}

void draw_pdf_matches(Image_View &view, ImDrawList *list, float origin_x, float origin_y, uint32_t color,
                      uint32_t current_color) {
  // While the page on screen is not yet the one asked for, no highlights are drawn.
  if (!view.text || view.shown != view.index)
    return;
  pdf_rects_update(view);
  for (const Match_Rect &r : view.rects) {
    const ImVec2 a(origin_x + r.x * view.scale, origin_y + r.y * view.scale);
    const ImVec2 b(a.x + r.width * view.scale, a.y + r.height * view.scale);
    list->AddRectFilled(a, b, r.current ? current_color : color, 2.0f);
  }
}

void pdf_reveal(Image_View &view, float visible_width, float visible_height) {
  if (!view.reveal)
    return;
  // Cleared first so that a request moves the view once; only a busy document sets it again, for
  // another try.
  view.reveal = false;
  if (!view.text || view.selection_start < 0)
    return;
  const int64_t page = pdf_page_of(view, view.selection_start);
  if (page != view.index) {
    view.index = page;
    view.playing = false;
  }
  if (view.fit)
    return;
  Pdf_Match_Rects r = pdf_match_rects(view, page, view.selection_start, view.selection_end);
  if (!r.ok) {
    view.reveal = true;
    return;
  }
  if (r.rects.empty())
    return;
  const Match_Rect &first = r.rects.front();
  const float half_w = visible_width / 2, half_h = visible_height / 2;
  // The visible size is in page units, like the centre. With centre 300 and width 200 the view
  // spans 200 to 400, so a match from 390 to 410 is not inside and the centre moves to 400.
  const bool inside = first.x >= view.centre[0] - half_w && first.x + first.width <= view.centre[0] + half_w &&
                      first.y >= view.centre[1] - half_h && first.y + first.height <= view.centre[1] + half_h;
  if (!inside) {
    view.centre[0] = first.x + first.width / 2;
    view.centre[1] = first.y + first.height / 2;
  }
}

}
