// Drawings converted and drawn on several threads at once, the first of them in a process that has
// not asked fontconfig anything yet, while the main thread asks it for the drawing fonts' families
// as the view does: the renderer's fonts are made known to fontconfig once, and nothing else asks
// it meanwhile (run under ThreadSanitizer too).
#include "app/viewers/image_view.h"
#include "excalidraw/fonts.h"
#include "fonts/fonts.h"
#include "ui/font_layer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// The font layer handed to the renderers, as the program hands it over at start.
struct Font_Layer_Handed_Over : testing::Environment {
  void SetUp() override { ui::use_font_layer(); }
};
const auto *environment = testing::AddGlobalTestEnvironment(new Font_Layer_Handed_Over);

// A text in each font id, the first of them in the hand-drawn font.
std::string scene_with_texts(int n) {
  std::string elements;
  for (int id = 1; id <= 10; id++) {
    if (!elements.empty())
      elements += ",";
    elements += R"({"type":"text","id":"t)" + std::to_string(id) + R"(","x":0,"y":)" + std::to_string(id * 30) +
                R"(,"width":300,"height":25,"fontSize":20,"fontFamily":)" + std::to_string(id) +
                R"(,"text":"Drawing )" + std::to_string(n) + R"( in font )" + std::to_string(id) +
                R"(","strokeColor":"#1e1e1e","opacity":100})";
  }
  return R"({"type":"excalidraw","elements":[)" + elements + "]}";
}

}  // namespace

TEST(Drawing_Fonts, ConversionsOnSeveralThreadsWhileTheViewAsksForFamilies) {
  constexpr int THREADS = 4, EACH = 3;
  std::atomic<int> drawn{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; t++)
    threads.emplace_back([t, &drawn] {
      for (int i = 0; i < EACH; i++) {
        auto *job = new app::Image_Job;
        job->path = "/nowhere/fonts.excalidraw";
        job->vector = job->fresh = job->excalidraw = true;
        job->text = scene_with_texts(t * EACH + i);
        job->fonts = excalidraw::first_font_families();
        job->scale = 1;
        job->state.store(0);
        app::image_job_run(job);  // hands the job over (state 1): it is ours to free
        if (job->ok && !job->picture.pixels.empty())
          drawn.fetch_add(1);
        app::image_job_free(job);
      }
    });
  // What a view asks before it starts a drawing's job, and what settings ask of families.
  std::thread asking([&done] {
    while (!done.load()) {
      EXPECT_FALSE(fonts::matched_family("Helvetica, sans-serif").empty());
      EXPECT_FALSE(fonts::first_installed_family("DejaVu Sans, Liberation Sans, sans-serif").empty());
    }
  });
  for (std::thread &t : threads) t.join();
  done.store(true);
  asking.join();
  EXPECT_EQ(drawn.load(), THREADS * EACH);
  EXPECT_FALSE(app::excalidraw_fonts()[2].empty());
}
