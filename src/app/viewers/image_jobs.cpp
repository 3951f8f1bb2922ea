/*
 * Decodes raster pictures and renders PDF pages and SVG text on detached threads. image_load picks
 * the route by the file's format; each route makes a job through job_new, which lets go of the one
 * before, and job_start runs image_job_run on it. Region jobs follow the same pattern:
 * region_request lends the view's source, region_run decodes, region_take collects. A side whose
 * swap of the state word from 0 succeeds must not touch the job afterwards, unless it later reads
 * 1.
 */
#include "app/viewers/image_view.h"

#include "app/viewers/viewer_choice.h"
#include "base/read_file.h"
#include "excalidraw/excalidraw.h"
#include "fonts/fonts.h"
#include "platform/vector.h"
#include "platform/window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory_resource>
#include <new>
#include <thread>

namespace app {

Image_Background image_background = Image_Background::Checkerboard;

namespace {

std::atomic<int64_t> image_jobs_unfreed{0};

// The file's size, from the one open that tells whether it can be read at all.
void job_note_size(Image_Job &job) {
  job.size_tried = true;
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; S_ISREG then turns such a
  // path down, so its size stays unknown.
  const int fd = ::open(job.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    job.size_known = true;
    job.file_size = int64_t(st.st_size);
  }
  ::close(fd);
}

bool job_abandoned(const Image_Job &job) { return job.state.load(std::memory_order_acquire) == 2; }

// Hands the job over, or frees it when the view let go of it first.
void job_finish(Image_Job *job) {
  // The exchange needs a variable for the expected 0. Once it succeeds the main thread may free
  // the job at any moment, so nothing below reads it.
  int64_t running = 0;
  if (!job->state.compare_exchange_strong(running, 1, std::memory_order_acq_rel)) {
    image_job_free(job);
    return;
  }
  platform::wake_all();
}

// Sets view.job before the thread exists, so even a job that ends at once is found. Without a
// thread, the view meets an ordinary finished job whose ok is false.
void job_start(Image_View &view, Image_Job *job) {
  view.job = job;
  try {
    std::thread([job] { image_job_run(job); }).detach();
  } catch (...) {
    // No thread: the job ends here, on the caller's, having read nothing.
    job_finish(job);
  }
}

// Abandons the running job first, so the view waits for one at most. The lane is shared, so its
// mutex lasts as long as a job still holds it.
Image_Job *job_new(Image_View &view) {
  image_abandon(view);
  auto *job = new Image_Job;
  job->path = view.path;
  job->index = view.index;
  job->lane = view.lane;
  return job;
}

void job_pdf(Image_Job &job) {
  if (!job.document) {
    if (platform::load_pdfkit())
      job.document = platform::pdf_open_file(job.path);
    if (!job.document) {
      // Not a document poppler reads: drawn as an SVG picture, which fails as damaged.
      vector_draw(job);
      return;
    }
  }
  if (job.fresh) {
    job.frames = platform::pdf_pages(job.document);
    if (job.frames.empty())
      return;
  }
  const int64_t pages = job.fresh ? int64_t(job.frames.size()) : platform::pdf_page_count(job.document);
  // A reloaded document may have fewer pages: index 6 in a file now 5 pages long falls back to 0,
  // while index 4 stays.
  if (job.index >= pages || job.index < 0)
    job.index = 0;
  if (pages == 0 || job_abandoned(job))
    return;
  platform::Pdf_Render r = platform::pdf_render_page(job.document, int(job.index), job.scale);
  // Set even when the page itself does not render: the document was read, and scale_used left at 0
  // tells that no picture was made.
  job.ok = true;
  if (r.ok) {
    job.picture = std::move(r.picture);
    job.scale_used = float(r.scale);
  }
}

void job_raster(Image_Job &job) {
  platform::Opened_Image image = platform::image_open(job.path);
  if (!image.ok || image.frames.empty())
    return;
  job.frames = std::move(image.frames);
  int64_t index = 0;
  const bool animated =
      std::any_of(job.frames.begin(), job.frames.end(), [](const Image_Frame &f) { return f.delay > 0; });
  // A still icon file shows its largest frame: areas 256, 65536 and 1024 give index 1. The strict
  // comparison keeps the first of equal areas.
  if (is_icon_path(job.path) && !animated) {
    int64_t best = -1;
    for (size_t i = 0; i < job.frames.size(); i++) {
      const int64_t area = int64_t(job.frames[i].width) * job.frames[i].height;
      if (area > best) {
        best = area;
        index = int64_t(i);
      }
    }
  }
  job.index = index;
  std::optional<platform::Picture> p = platform::image_decode(image.source.get(), int(index));
  // The partial decode takes no index, so it stands in for frame 0 only; another frame that fails
  // leaves ok false.
  if (!p && index == 0) {
    // A PNG or JPEG that ends early shows what decodes of it, with a notice.
    p = platform::image_decode_partial(image.source.get());
    job.partial = p.has_value();
  }
  job.ok = p.has_value();
  if (p) {
    job.picture = std::move(*p);
    job.preview = preview_of(job.picture);
  }
  job.source = std::move(image.source);
}

bool region_abandoned(const Region_Job &job) { return job.state.load(std::memory_order_acquire) == 2; }

}  // namespace

Image_Job_Count::Image_Job_Count() { image_jobs_unfreed.fetch_add(1); }
Image_Job_Count::~Image_Job_Count() { image_jobs_unfreed.fetch_sub(1); }
int64_t image_jobs_alive() { return image_jobs_unfreed.load(); }

bool image_jobs_wait_freed(int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (image_jobs_unfreed.load() > 0) {
    if (std::chrono::steady_clock::now() >= until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

const std::array<std::string, excalidraw::FONT_COUNT> &excalidraw_fonts() {
  static const std::array<std::string, excalidraw::FONT_COUNT> fonts = [] {
    std::array<std::string, excalidraw::FONT_COUNT> f;
    for (int id = 0; id < excalidraw::FONT_COUNT; id++) {
      const std::string_view candidates = excalidraw::FONT_CANDIDATES[id];
      if (candidates.empty())
        continue;
      f[size_t(id)] = std::string(fonts::first_installed_family(candidates));
      // None installed: fontconfig's family for them or for their class (Helvetica is often
      // missing, and an empty family draws in the renderer's serif face).
      if (f[size_t(id)].empty())
        f[size_t(id)] =
            fonts::matched_family(std::string(candidates) + ", " + std::string(excalidraw::FONT_CLASSES[id]));
    }
    return f;
  }();
  return fonts;
}

void image_abandon(Image_View &view) {
  Image_Job *job = std::exchange(view.job, nullptr);
  if (!job)
    return;
  // Swapping 0 to 2 passes ownership to the thread, whose own swap in job_finish then fails and
  // frees the job. A failed swap here means the state was already 1.
  int64_t running = 0;
  if (!job->state.compare_exchange_strong(running, 2, std::memory_order_acq_rel))
    image_job_free(job);  // it had ended and was not taken
}

void image_job_free(Image_Job *job) {
  if (!job)
    return;
  // Image_Job has no destructor that drops the reference behind this raw pointer, so a job must be
  // freed here and not by a bare delete.
  platform::pdf_close(job->document);
  delete job;
}

std::string_view image_job_error(const Image_Job &job) {
  return job.size_tried && !job.size_known ? IMAGE_UNREADABLE : IMAGE_DAMAGED;
}

void image_load(Image_View &view) {
  // region_forget keeps `unsupported`, so the flag is cleared after it: the file loaded now may
  // try region decoding again.
  region_forget(view);
  view.region.unsupported = false;
  // By the content where the name says another format: a PDF named .png is drawn as a PDF.
  view.format = image_file_format(view.path);
  const std::string_view format = view.format;
  view.vector = false;
  for (const Image_Format &row : IMAGE_FORMATS)
    if (row.name == format)
      view.vector = row.vector;
  if (view.vector) {
    if (view.text_job)
      view.text_job->cancel.store(true);
    const float scale = view.raster_scale > 0 ? view.raster_scale : 2.0f;
    if (format == "PDF" || format == "Illustrator")
      pdf_request(view, true, scale);
    else
      vector_request(view, nullptr, true, false, scale);
    return;
  }
  Image_Job *job = job_new(view);
  job->index = 0;
  job_start(view, job);
}

void pdf_request(Image_View &view, bool reload, float scale) {
  Image_Job *job = job_new(view);
  job->pdf = true;
  job->scale = scale;
  job->fresh = reload || !view.document;
  if (!job->fresh) {
    // The job's own reference lets the view drop its document while the page is still being drawn;
    // image_job_free gives it back.
    platform::pdf_retain(view.document);
    job->document = view.document;
  }
  job_start(view, job);
}

// The text comes from one of three places: the caller's string, which is moved from; the view's
// svg_text, copied; or, with job->text left empty, the file, which vector_draw reads on the job's
// thread.
void vector_request(Image_View &view, std::string *text, bool reload, bool excalidraw, float scale) {
  Image_Job *job = job_new(view);
  job->vector = true;
  job->scale = scale;
  if (text)
    job->text = std::move(*text);
  job->excalidraw = text && excalidraw;
  job->fresh = text || reload || view.svg_text.empty();
  if (!job->fresh)
    job->text = view.svg_text;
  // A drawing's preview keeps the converted SVG, drawn again at each new scale.
  job->own_svg = job->excalidraw || (!job->fresh && view.excalidraw);
  if (job->excalidraw) {
    job->fonts = excalidraw_fonts();
    job->dark = image_background == Image_Background::Black;
    view.dark_used = job->dark;
  }
  job_start(view, job);
}

bool gunzip(std::string_view bytes, std::string &out, int64_t limit) {
  out.clear();
  // 1f 8b is the gzip signature. The input length is handed to zlib as a uInt, so a longer buffer
  // is refused before the cast could cut it.
  if (bytes.size() < 2 || uint8_t(bytes[0]) != 0x1f || uint8_t(bytes[1]) != 0x8b || bytes.size() > UINT32_MAX)
    return false;
  z_stream z{};
  // 16 + 15: gzip only, its header read and its CRC-32 and length checked by zlib.
  if (inflateInit2(&z, 16 + 15) != Z_OK)
    return false;
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
  z.avail_in = uInt(bytes.size());
  std::vector<char> chunk(size_t(1) << 16);
  bool ok = false;
  while (true) {
    z.next_out = reinterpret_cast<Bytef *>(chunk.data());
    z.avail_out = uInt(chunk.size());
    const int rc = inflate(&z, Z_NO_FLUSH);
    const size_t made = chunk.size() - z.avail_out;
    // Tested before the append, so `out` never passes the limit. With a limit of 100000, a full
    // chunk of 65536 is kept and a second, making 131072, ends in failure.
    if (int64_t(out.size() + made) > limit)
      break;
    out.append(chunk.data(), made);
    if (rc == Z_STREAM_END) {
      // Input left after a member's end must be another member. inflateReset leaves next_in and
      // avail_in alone, so the next turn reads on and appends to the same output.
      if (z.avail_in == 0) {
        ok = true;
        break;
      }
      // The next member; bytes that do not begin one fail as damage.
      if (inflateReset(&z) != Z_OK)
        break;
      continue;
    }
    if (rc != Z_OK)
      break;  // damaged, or cut short (no progress once the input is used up)
  }
  inflateEnd(&z);
  if (!ok) {
    out.clear();
    out.shrink_to_fit();
  }
  return ok;
}

void vector_draw(Image_Job &job) {
  if (job.text.empty()) {
    std::string bytes;
    if (base::read_regular_file(job.path, SIZE_MAX - 1, true, bytes) == 0) {
      if (path_extension(job.path) == ".svgz") {
        std::string inflated;
        if (gunzip(bytes, inflated))
          job.text = std::move(inflated);
      } else {
        job.text = std::move(bytes);
      }
    }
  }
  // Renders until the view lets go of the job: not a bitmap more.
  platform::Vector_Render r = platform::vector_render(
      job.text, job.scale, [&job] { return !job_abandoned(job); }, job.own_svg);
  if (!r.ok)
    return;
  job.frames = {r.frame};
  job.ok = true;
  if (!r.picture.pixels.empty()) {
    job.picture = std::move(r.picture);
    job.scale_used = float(r.scale);
  }
  if (job.index >= 1)
    job.index = 0;
}

void image_job_run(Image_Job *job) {
  // After the view's job before this one, which may still be drawing a picture nobody wants; held
  // until this one has been handed over or has freed itself.
  const std::shared_ptr<std::mutex> lane = job->lane;
  // Declared after `lane`, so it unlocks before that local reference goes. By then job_finish may
  // have freed the job and the view may be gone, leaving `lane` the last owner of the mutex.
  std::unique_lock<std::mutex> turn;
  if (lane)
    turn = std::unique_lock(*lane);
  if (job_abandoned(*job)) {
    job_finish(job);
    return;
  }
  if (job->text.empty() && !job->document)
    job_note_size(*job);
  bool go = true;
  if (job->excalidraw) {
    // The SVG is copied into job->text inside this block, before the arena's memory goes with it.
    std::pmr::monotonic_buffer_resource arena(size_t(1) << 20);
    excalidraw::Svg_Result svg = excalidraw::to_svg(job->text, job->fonts, arena, job->dark);
    if (svg.ok) {
      job->text.assign(svg.svg.data(), svg.svg.size());
    } else {
      // Once the job ends, `text` stands for SVG, so a scene that did not convert must not stay in
      // it.
      job->text.clear();
      job->text.shrink_to_fit();
      job->scene_error = std::move(svg.error);
      job->scene_limit = svg.limit;
      go = false;
    }
  }
  if (go && !job_abandoned(*job)) {
    if (job->pdf)
      job_pdf(*job);
    else if (job->vector)
      vector_draw(*job);
    else
      job_raster(*job);
  }
  job_finish(job);
}

platform::Picture preview_of(const platform::Picture &p) {
  if (p.pixels.size() <= UPLOAD_SLICE_BYTES || p.width <= 0 || p.height <= 0)
    return {};
  const int longer = std::max(p.width, p.height);
  // 4000 × 3000 becomes 1024 × 768. A very long strip, 300000 × 10, would round to a height of 0,
  // which the maximum raises to 1.
  const int w = std::max(1, int(int64_t(p.width) * PREVIEW_SIDE / longer));
  const int h = std::max(1, int(int64_t(p.height) * PREVIEW_SIDE / longer));
  std::optional<platform::Picture> scaled = platform::image_scaled(p, w, h);
  return scaled ? std::move(*scaled) : platform::Picture{};
}

void region_job_free(Region_Job *job) { delete job; }

void region_run(Region_Job *job) {
  // A file that does not open leaves ok and unsupported both false, so a region may be asked for
  // again.
  if (!job->source && !region_abandoned(*job)) {
    platform::Opened_Image image = platform::image_open(job->path);
    if (image.ok)
      job->source = std::move(image.source);
  }
  if (job->source && !region_abandoned(*job)) {
    if (!platform::image_decodes_regions(job->source.get(), int(job->index))) {
      job->unsupported = true;
    } else {
      // No picture can mean that the decode was stopped or that it failed. Only a failure marks
      // the frame unsupported, so a cancelled job does not bar later requests.
      std::optional<platform::Picture> p = platform::image_decode_region(
          job->source.get(), int(job->index), job->rect, job->width, job->height,
          [job] { return !job->cancel.load(std::memory_order_relaxed) && !region_abandoned(*job); });
      if (p) {
        job->picture = std::move(*p);
        job->ok = true;
      } else if (!job->cancel.load() && !region_abandoned(*job)) {
        job->unsupported = true;  // damaged where the whole decode was not (or an interlaced PNG)
      }
    }
  }
  int64_t running = 0;
  if (!job->state.compare_exchange_strong(running, 1, std::memory_order_acq_rel)) {
    region_job_free(job);
    return;
  }
  platform::wake_all();
}

// Does nothing while a region job is held. The source moves into the job, so view.source is null
// until region_take or the failure path below puts it back.
void region_request(Image_View &view, platform::Image_Rect rect, int width, int height) {
  if (view.region.job)
    return;
  auto *job = new Region_Job;
  job->path = view.path;
  job->index = view.index;
  job->rect = rect;
  job->width = width;
  job->height = height;
  // A still picture's source is not needed on the main thread: the job borrows it.
  job->source = std::move(view.source);
  view.region.job = job;
  try {
    std::thread([job] { region_run(job); }).detach();
  } catch (...) {
    view.source = std::move(job->source);
    view.region.job = nullptr;
    delete job;
  }
}

void region_take(Image_View &view) {
  Region_Job *job = view.region.job;
  // The acquire load pairs with the release in region_run's swap: after reading 1, the job's
  // results are visible here.
  if (!job || job->state.load(std::memory_order_acquire) != 1)
    return;
  view.region.job = nullptr;
  if (!view.source)
    view.source = std::move(job->source);
  if (job->unsupported)
    view.region.unsupported = true;
  if (job->ok && job->index == view.index) {
    tiles_release(view.region.tiles);
    view.region.rect = job->rect;
    // Picture pixels per image pixel: a rectangle 2000 wide decoded 1000 wide gives 0.5.
    view.region.scale = float(job->width) / float(job->rect.width);
    view.region.index = job->index;
    tiles_begin(view.region.tiles, std::move(job->picture));
  }
  region_job_free(job);
}

// An abandoned job frees the source it borrowed along with itself, so view.source is not restored
// here.
void region_forget(Image_View &view) {
  if (Region_Job *job = std::exchange(view.region.job, nullptr)) {
    int64_t running = 0;
    if (!job->state.compare_exchange_strong(running, 2, std::memory_order_acq_rel))
      region_job_free(job);  // it had ended and was not taken
  }
  tiles_release(view.region.tiles);
  const bool unsupported = view.region.unsupported;
  view.region = {};
  view.region.unsupported = unsupported;
}

}
