// The state of an image tab (and of the rendered preview of an SVG or drawing text tab), the jobs
// that decode and render its pictures, and the extraction of a PDF's text for the find bar.
//
// Everything that touches the file or renders runs on a job thread, one job at a time per view:
// the view asks for one frame or page at one scale, the job reads and renders it, and the view takes
// the result on the main thread. The view never waits for a job. Hand-over without waiting: a job's
// state word is 0 while it runs, 1 once it is done (the main thread then owns it), 2 once the view
// has let go. Each side swaps it from 0, and the side whose swap fails frees the job.
//
// A view's jobs run one after the other (its lane): a job the view let go of may still be drawing
// (a renderer cannot stop mid-draw), and the next one waits for it to end before it decodes or
// draws. So a view has at most two decoded pictures at once: the one waiting for the texture and
// the one being made.
//
// A PDF's document is shared by the view, its render jobs and its text job, each holding one
// reference; page renderers go before the text extractor (platform/pdf.h) and the main thread only
// ever tries the document's lock.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/window.h"
#include "excalidraw/fonts.h"
#include "platform/gui.h"
#include "platform/image.h"
#include "platform/pdf.h"
#include "ui/view.h"

struct ImDrawList;
namespace text {
struct Buffer;
}

namespace app {

// What is drawn behind pictures: one choice for every image view of the process (not saved).
enum class Image_Background : uint8_t { Checkerboard = 0, Theme = 1, Black = 2, White = 3 };
extern Image_Background image_background;

using Image_Frame = platform::Image_Frame;

// Keeps the count of jobs alive in the process (image_jobs_alive).
struct Image_Job_Count {
  Image_Job_Count();
  ~Image_Job_Count();
  Image_Job_Count(const Image_Job_Count &) = delete;
  Image_Job_Count &operator=(const Image_Job_Count &) = delete;
};

struct Image_View;

struct Image_Job {
  std::string path;
  std::atomic<int64_t> state{0};      // 0 running, 1 done, 2 abandoned
  platform::Image_Source_Ptr source;  // raster only; handed to the view when taken
  std::vector<Image_Frame> frames;    // filled when the job listed frames or pages
  int64_t index = 0;                  // in: the page wanted; out: the frame or page rendered
  platform::Picture picture;          // straight-alpha RGBA; empty when none was made
  platform::Picture preview;          // of a large raster picture (preview_of)
  bool ok = false;                    // the file or text could be read
  bool vector = false;                // SVG path
  std::string text;                   // SVG text or a drawing scene; after the job, the SVG text
  bool fresh = false;                 // the text and document are new and replace the view's
  bool excalidraw = false;            // `text` is a scene to convert first
  std::string scene_error;            // where a scene that is not JSON5 breaks, or the limit it passes
  bool scene_limit = false;           // the scene is valid but passes a limit (excalidraw::Svg_Result)
  bool own_svg = false;               // `text` is (or becomes) a drawing this program converted
  std::array<std::string, excalidraw::FONT_COUNT> fonts;  // the family of each scene font id
  bool dark = false;                                      // convert the scene in its dark variant
  float scale = 0;                                        // pixels per point asked for
  float scale_used = 0;                                   // pixels per point rendered; 0 when no picture was made
  bool pdf = false;                                       // PDF path
  bool partial = false;                                   // the picture is what decodes of a file that ends early
  platform::Pdf_Document *document = nullptr;             // one reference held
  bool size_tried = false, size_known = false;            // the job tried to open the file, and it opened
  int64_t file_size = 0;
  std::shared_ptr<std::mutex> lane;  // the view's, held while the job runs; none: the job runs at once
  Image_Job_Count counted;
};

struct Pdf_Text_Job {
  platform::Pdf_Document *document = nullptr;  // one reference held
  std::atomic<int64_t> state{0};               // 0 running, 1 done, 2 abandoned
  std::atomic<bool> cancel{false};             // set by the view: the job stops before its next page
  bool ok = false;                             // ran to the end without being cancelled
  text::Buffer *text = nullptr;                // the text of every page; none when it is empty
  std::vector<int64_t> page_starts;            // byte offset in the text of each page's start
};

// A highlight in page points, from the top left of the page as displayed.
struct Match_Rect {
  float x = 0, y = 0, width = 0, height = 0;
  bool current = false;  // part of the find bar's selected match
};

// A picture larger than one slice goes to the GPU as tiles of TILE_SIDE × TILE_SIDE pixels (less
// at its right and bottom edges), each its own texture with its levels reduced on the CPU: the
// tiles in view first, then the others row by row, at most UPLOAD_SLICE_BYTES of them a frame (one
// at least), and past a frame's first tile only those expected to be made within the frame's
// UPLOAD_FRAME_NS (each tile's making is timed). A worker reduces the levels of the tiles that come
// next while earlier ones go to the GPU, so that the main thread writes them only; level 0 goes
// from the picture's own rows. Until every tile is made, a preview of the picture (its longer side
// PREVIEW_SIDE pixels, made with the picture off the main thread) is drawn where tiles are
// missing, so that the frame that takes the picture shows it (that frame makes no tile: the
// preview's texture is its share). The picture's pixels are given back on a thread of their own,
// GIVE_BACK_SLICE_BYTES at a time.
constexpr size_t UPLOAD_SLICE_BYTES = size_t(8) << 20;
constexpr size_t GIVE_BACK_SLICE_BYTES = size_t(16) << 20;
constexpr int64_t UPLOAD_FRAME_NS = 4'000'000;
constexpr int TILE_SIDE = 1024;
constexpr int PREVIEW_SIDE = 1024;
struct Tile_Levels;
struct Image_Tiles {
  platform::Picture picture;  // the pixels the tiles are cut from; freed once every tile is made
  int width = 0, height = 0;  // the picture's size
  int columns = 0, rows = 0;
  std::vector<platform::Texture> tiles;  // row by row; id 0 until made (or when it could not be)
  std::vector<uint8_t> tried;            // of each tile, while the picture is kept
  int64_t made = 0;                      // tiles tried
  size_t written = 0;                    // bytes the last frame uploaded (read by tests)
  int64_t frames = 0;                    // frames that uploaded tiles of this picture (read by tests)
  int64_t last_ns = 0;                   // the time the last tile took to make, of `last_bytes`
  size_t last_bytes = 0;
  // The worker reducing levels ahead (it reads `picture`, so it ends before the picture goes);
  // none once every tile is made, or when no thread could be started.
  std::shared_ptr<Tile_Levels> ahead;
};

// Rows [y, y + rows) of the level below one of `width` × `height` RGBA pixels (each side halved,
// rounded down, at least 1): each channel the mean of the 2 × 2 pixels above it, rounded to
// nearest (a side of 1 takes its one pixel twice). The rows above are `stride` bytes apart (0:
// width × 4).
void reduce_rows(const uint8_t *above, int width, int height, int y, int rows, uint8_t *out, size_t stride = 0);

// The picture's rectangle [x0, x1) × [y0, y1) in its own pixels.
struct Pixel_Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// Cuts `picture` into tiles (none made yet); a picture of no pixels makes none.
void tiles_begin(Image_Tiles &tiles, platform::Picture picture);
// Makes the next tiles within `budget` bytes (taken from it; one tile at least while the budget is
// whole): first those that meet `visible`, then the others in order. Past the first, a tile is
// made only before `deadline` (platform::now_ns) and when the time the last tile took, per byte,
// says it ends by then.
void tiles_step(Image_Tiles &tiles, Pixel_Box visible, size_t &budget, int64_t deadline = INT64_MAX);
bool tiles_complete(const Image_Tiles &tiles);
void tiles_release(Image_Tiles &tiles);
// The RGBA of the picture's pixel (x, y) read back from its tile; false when that tile is not made.
bool tiles_texel(const Image_Tiles &tiles, int x, int y, uint8_t rgba[4]);
// The picture for a preview: `p` scaled to fit PREVIEW_SIDE, none when it has at most one slice of
// pixels.
platform::Picture preview_of(const platform::Picture &p);

// The actual pixels of the part of a picture in view, where the picture shown is a reduced copy of
// an image past the pixel budget and the zoom enlarges it: decoded from the file by a job at the
// image's own resolution (or at the zoom's, where that is less), and drawn over the reduced copy.
struct Region_Job {
  std::atomic<int64_t> state{0};    // 0 running, 1 done, 2 abandoned
  std::atomic<bool> cancel{false};  // set by the view: the decode stops at its next row
  std::string path;
  platform::Image_Source_Ptr source;  // in: the view's, or none (the file is opened); out: handed back
  int64_t index = 0;
  platform::Image_Rect rect;  // image pixels (oriented)
  int width = 0, height = 0;  // the picture made of them
  platform::Picture picture;
  bool ok = false;
  bool unsupported = false;  // the frame does not decode by region, or the file is damaged
  Image_Job_Count counted;
};
struct Image_Region {
  Image_Tiles tiles;            // the pixels; no tiles: none shown
  platform::Image_Rect rect;    // the image pixels they hold
  float scale = 0;              // their pixels per image pixel (1: the image's own)
  int64_t index = -1;           // the frame they are of
  Region_Job *job = nullptr;    // running
  bool unsupported = false;     // not asked again for this file
  platform::Image_Rect wanted;  // asked for since `wanted_since` (monotonic ns)
  float wanted_scale = 0;
  int64_t wanted_since = 0;
  bool covers = false;  // this frame, the view shows the image's own pixels (or the zoom's) all over
};
// Starts a region job for the view's frame: `rect` of the image made `width` × `height`.
void region_request(Image_View &view, platform::Image_Rect rect, int width, int height);
// Takes a finished region job: its picture goes to the region's tiles, its source back to the view.
void region_take(Image_View &view);
// Lets go of the region job and drops the region.
void region_forget(Image_View &view);
// The region job's body (its thread runs it; tests may call it on a job of their own).
void region_run(Region_Job *job);
void region_job_free(Region_Job *job);

struct Image_View {
  std::string path;         // the file shown; for a preview, the document's path
  std::string_view format;  // the format the file is shown as, from its content (image_load)
  int64_t file_size = 0;    // from the last job that read it; for a preview, the text's length
  Image_Job *job = nullptr;
  std::shared_ptr<std::mutex> lane = std::make_shared<std::mutex>();  // taken by each of its jobs in turn
  platform::Image_Source_Ptr source;  // a raster file's, kept for decoding further frames
  std::vector<Image_Frame> frames;    // a raster file's frames, a PDF's pages, one for an SVG
  int64_t index = 0;                  // the frame or page the user wants shown
  platform::Picture pending;          // decoded, not yet uploaded (empty pixels: none)
  platform::Picture pending_preview;  // its preview, when it has one
  int64_t shown = -1;                 // the frame or page in the texture; -1 when none
  platform::Texture texture;
  int64_t texture_width = 0, texture_height = 0;  // the picture's (a tiled one's, not its preview's)
  Image_Tiles tiles;                              // a large picture's; the texture then holds its preview
  Image_Region region;                            // actual pixels over a reduced copy
  int64_t waiting_since = 0;                      // monotonic ns since which nothing has been shown while a job runs
  std::string error;                              // the message of the error state; empty when there is none
  bool fit = false;                               // the zoom follows the view size
  float zoom = 0;                                 // the user's zoom, screen points per image unit
  float centre[2] = {};                           // the image point at the centre of the view
  float scale = 0;                                // the zoom in effect this frame
  float drag_mouse[2] = {}, drag_centre[2] = {};
  int32_t dragging = 0;  // 1 while the left button drags the picture
  bool playing = false;
  int64_t frame_started = 0;  // monotonic ns at which the current animation frame began
  int64_t probe[2] = {};      // the image pixel under the mouse
  bool probe_valid = false;
  uint32_t probe_color = 0;      // bytes R, G, B, A in memory order
  bool vector = false;           // drawn from vector data
  std::string svg_text;          // the SVG text last rendered (inflated, or the converted drawing)
  float raster_scale = 0;        // pixels per image unit of the vector picture; 0 when none
  float wanted_scale = 0;        // a raster scale waiting to be asked for
  int64_t wanted_since = 0;      // monotonic ns at which `wanted_scale` was first seen
  int64_t picture_index = 0;     // the frame or page `pending` belongs to
  bool preview = false;          // the rendered preview of a text tab's document
  bool excalidraw = false;       // the document is a drawing scene
  bool dark_used = false;        // the scene was last converted dark
  int64_t rendered_version = 0;  // the document version last sent for rendering; -1 none
  int64_t seen_version = 0, seen_at = 0;
  std::string notice;                          // a warning over a picture still shown
  platform::Pdf_Document *document = nullptr;  // the open PDF, one reference held

  // The PDF's text (pdf_text.cpp).
  uint8_t text_state = 0;  // 0 no text, 1 reading, 2 ready, 3 read and empty
  text::Buffer *text = nullptr;
  std::vector<int64_t> page_starts;  // byte offset in `text` of each page's start
  Pdf_Text_Job *text_job = nullptr;
  const ui::Byte_Range *matches = nullptr;  // the find bar's, in text order (borrowed, every frame)
  int64_t match_count = 0;
  int64_t current_match = -1;                        // the selected match's position in `matches`; -1 none
  int64_t selection_start = -1, selection_end = -1;  // the find bar's selected match
  bool reveal = false;                               // bring the selected match into view on the next frame
  std::vector<Match_Rect> rects;                     // the highlights of the shown page
  int64_t rects_matches = 0, rects_count = 0, rects_page = 0, rects_current = 0;  // what built them
  bool text_changed = false;  // the text came or went: an open find bar searches again
};

// The texts of a failed job's two outcomes.
constexpr std::string_view IMAGE_UNREADABLE = "The file could not be read.";
constexpr std::string_view IMAGE_DAMAGED = "The file is damaged, or in a form Orvex can't decode.";
// The notice over a PNG or JPEG that ends early, shown as far as it decodes.
constexpr std::string_view IMAGE_CUT_SHORT = "The file ends early: the rest of the picture is missing.";

// At most this many bytes of SVG text come out of a compressed file; more fails as damaged.
constexpr int64_t SVGZ_LIMIT = int64_t(128) << 20;

// (Re)loads the view's file: a raster job for frame 0, a PDF or SVG job at the current raster
// scale (2 when none yet). A running text extraction is cancelled.
void image_load(Image_View &view);
// Starts a PDF job for page `index` at `scale`; `reload` reopens the document.
void pdf_request(Image_View &view, bool reload, float scale);
// Starts an SVG job for page `index` at `scale`; a given `text` (SVG, or a drawing scene when
// `excalidraw`) is the picture's, else the view's `svg_text` or, on `reload` or without one, the file.
void vector_request(Image_View &view, std::string *text, bool reload, bool excalidraw, float scale);
// Lets go of the view's running job without waiting: it frees itself when it ends, or is freed
// here when it had already ended.
void image_abandon(Image_View &view);
// Frees a job nobody else holds, with everything it still owns.
void image_job_free(Image_Job *job);
// Jobs made and not yet freed, in the whole process.
int64_t image_jobs_alive();
// Waits until every job is freed, at most `timeout_ms`; whether they all were. A job let go of
// ends on its own thread, inside a decoder's library: the process must not end meanwhile, or the
// library's own state is destroyed under it (poppler crashed so at exit).
bool image_jobs_wait_freed(int timeout_ms);
// The message a finished job that is not ok calls for.
std::string_view image_job_error(const Image_Job &job);
// The job's body (its thread runs it; tests may call it on a job of their own).
void image_job_run(Image_Job *job);

// Draws an SVG job: reads (and for ".svgz" inflates) the file when the job has no text, sizes the
// picture and renders it at `scale` on a transparent background.
void vector_draw(Image_Job &job);
// Every gzip member of `bytes`, each one's CRC-32 and length checked; false when the bytes are not
// gzip, a member is damaged or cut, or the text would pass `limit` bytes.
bool gunzip(std::string_view bytes, std::string &out, int64_t limit = SVGZ_LIMIT);

// The family of each scene font id installed here, looked up once per process.
const std::array<std::string, excalidraw::FONT_COUNT> &excalidraw_fonts();

// PDF text and search highlights.
void pdf_text_start(Image_View &view);
// Takes a finished extraction (at the start of the view's frame); true when an open find bar must
// search again (the text came or went). Clears `text_changed`.
bool pdf_text_poll(Image_View &view);
// What the find bar and the "when" context read of the view's text.
Pdf_Text pdf_text_of(const Image_View &view);
struct Pdf_Match_Rects {
  std::vector<Match_Rect> rects;
  bool ok = false;  // false: the document was busy; ask again on a later frame
};
// The rectangles of the text's bytes [start, end) on a page, one per line.
Pdf_Match_Rects pdf_match_rects(const Image_View &view, int64_t page, int64_t start, int64_t end);
// UTF-16 units of UTF-8 bytes (a byte that starts no valid sequence counts one).
int64_t utf16_length(std::string_view bytes);
// Drops the document and everything made of it (text, matches, highlights).
void pdf_forget(Image_View &view);
void pdf_text_free(Pdf_Text_Job *job);
// The highlights of the shown page, rebuilt when the matches, the page or the selected match
// changed (kept while the document is busy); true when `rects` are up to date.
bool pdf_rects_update(Image_View &view);
// Brings the selected match into view (when `reveal` is set): its page, and in zoom mode its first
// rectangle inside the visible part of the page of `visible_width` × `visible_height` points.
void pdf_reveal(Image_View &view, float visible_width, float visible_height);
// Draws the highlights of the shown page (when the texture shows the wanted one) over the picture
// whose top left is at `origin`, in `color`, the selected match's in `current_color` (ABGR).
void draw_pdf_matches(Image_View &view, ImDrawList *list, float origin_x, float origin_y, uint32_t color,
                      uint32_t current_color);
// The last page whose start is at or before `offset` (0 when none is).
int64_t pdf_page_of(const Image_View &view, int64_t offset);

}
