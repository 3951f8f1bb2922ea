// A PDF's pages as the image jobs render them, with the find highlights of a word drawn over them
// (the selected match in the current-match colour): an upright page and one turned by a quarter,
// in a dark theme. Run it with tools/capture:
//   ORVEX_BIN=build/release/tests/app_pdf_matches_capture tools/capture OUTDIR
// It prints "capture: pdf-matches" once both pages are up with their highlights.
#include <imgui.h>

#include <chrono>
#include <string>
#include <thread>

#include "../../platform/gui_fixture.h"
#include "app/viewers/image_view.h"
#include "fonts/fonts.h"
#include "platform/gui.h"
#include "platform/picture_fixture.h"
#include "platform/window.h"
#include "support/temp_dir.h"
#include "text/buffer.h"
#include "text/piece_tree.h"
#include "theme/theme.h"
#include "ui/widgets.h"

namespace {

// The view points into `matches` instead of holding its own list, so the vector must outlive the
// view's use of it and must not grow once load() has handed it over.
struct Page {
  app::Image_View view;
  platform::Texture texture;
  std::vector<ui::Byte_Range> matches;
  float x = 0, y = 0;
};
Page pages[2];
int frames = 0;
// Taken from the font statistics of the latest frame; main() holds the capture back until it is
// zero.
int64_t deferred = 0;

void frame(platform::Platform_Window *p) {
  frames++;
  ImGui::SetCurrentContext(p->gui);
  platform::gui_new_frame(p);
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::gui_color(ui::look().palette.base));
  ImGui::Begin("pages", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ui::text_at(dl, 24, 16, ui::look().palette.subtext0, "find \"fox\": every match highlighted, the third one selected");
  for (Page &page : pages) {
    // A page has no texture until load() has made one; frames drawn before that show only the
    // caption.
    if (!page.texture.id)
      continue;
    const float w = float(page.texture.width), h = float(page.texture.height);
    dl->AddImage(ImTextureRef(ImTextureID(page.texture.id)), ImVec2(page.x, page.y), ImVec2(page.x + w, page.y + h));
    app::draw_pdf_matches(page.view, dl, page.x, page.y, ui::gui_rgba(ui::look().editor.find_match),
                          ui::gui_rgba(ui::look().editor.find_match_current));
  }
  ImGui::End();
  ImGui::PopStyleColor();
  deferred = fonts::frame_stats().deferred;
  const float clear[3] = {0, 0, 0};
  platform::gui_render(p, clear);
  platform::present(p);
  // Keeps frames coming without input, since main() waits for the frame count to rise.
  p->wants_frame = true;
}

// The page's picture and text, as the image view takes them from its jobs.
bool load(Page &page, const std::string &path, int index) {
  app::Image_View &v = page.view;
  v.path = path;
  v.index = index;
  v.raster_scale = 1.5f;
  app::image_load(v);
  if (!fixture::wait_until("the page's picture", [&] { return v.job->state.load() == 1; }))
    return false;
  // The job now belongs to this function. The document moves on to the view and the job's pointer
  // is cleared, so freeing the job leaves the document alone.
  app::Image_Job *job = std::exchange(v.job, nullptr);
  v.document = std::exchange(job->document, nullptr);
  v.frames = job->frames;
  v.index = v.shown = job->index;
  v.scale = job->scale_used;
  // The pixels belong to the job, so the upload has to come before image_job_free.
  page.texture = platform::texture_create(job->picture.width, job->picture.height, job->picture.pixels.data(),
                                          job->picture.pixels.size(), false);
  app::image_job_free(job);
  app::pdf_text_start(v);
  // The poll is what moves a finished extraction into the view, so it has to run on each try; the
  // text and page starts are read only after state 2.
  if (!fixture::wait_until("the document's text", [&] {
        app::pdf_text_poll(v);
        return v.text_state == 2;
      }))
    return false;
  const std::string all = text::to_string(v.text->root);
  const int64_t from = v.page_starts[size_t(index)];
  // A page's text ends where the next one starts, and the last page's at the end of the whole
  // text.
  const int64_t to = size_t(index) + 1 < v.page_starts.size() ? v.page_starts[size_t(index) + 1] : int64_t(all.size());
  // On the first page each line is 33 bytes and a line end, with "fox" at byte 24, so the matches
  // start at 24, 58, 92 and so on.
  for (size_t at = all.find("fox", size_t(from)); at != std::string::npos && int64_t(at) < to;
       at = all.find("fox", at + 1))
    page.matches.push_back({int64_t(at), int64_t(at + 3)});
  v.matches = page.matches.data();
  v.match_count = int64_t(page.matches.size());
  v.current_match = 2;
  return page.texture.id != 0;
}

}  // namespace

int main() {
  test_support::Temp_Dir dir;
  const std::string flat = dir / "flat.pdf", turned = dir / "doc.pdf";
  std::vector<std::string> lines;
  for (int l = 0; l < 8; l++) lines.push_back("Line " + std::to_string(l) + ": the quick brown fox jumps");
  picture_fixture::make_pdf(flat, {{400, 260, lines}, {400, 260, lines}});
  // qpdf counts pages from one, so this turns the page that load() knows as index 1.
  if (std::system(("qpdf '" + flat + "' --rotate=+90:2 '" + turned + "'").c_str()) != 0)
    return 1;
  platform::Platform_Window *p = fixture::capture_window(frame);
  if (!p || !fixture::shown(p))
    return 1;
  ui::set_look(*theme::find("Catppuccin Mocha"));
  ui::apply_style(ui::look().light);
  pages[0].x = 24;
  pages[0].y = 48;
  pages[1].x = 700;
  pages[1].y = 48;
  if (!load(pages[0], turned, 0) || !load(pages[1], turned, 1))
    return 1;
  // Counted from after both loads, so the three frames awaited all draw both pages; `deferred`
  // alone could still be zero from an earlier frame.
  const int start = frames;
  fixture::wait_until("frames with both pages and their glyphs", [&] { return frames >= start + 3 && deferred == 0; });
  fixture::announce_capture("pdf-matches");
  for (Page &page : pages) {
    platform::texture_release(page.texture);
    app::pdf_forget(page.view);
  }
  return 0;
}
