// The font layer's hot paths: cold rasterising of the prewarm set, frames until a screen of new
// CJK text is complete, shaping a long Arabic line and a long line of mixed scripts, and the
// texture memory shaped text holds while scrolling through many files of mixed scripts.
#include "base/utf8.h"
#include "fonts/faces.h"
#include "fonts/glyphs.h"
#include "fonts/shaping.h"
#include "fonts/font_fixture.h"
#include "ui/shaped.h"

#include <benchmark/benchmark.h>
#include <hb.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

fixture::Fonts &gui() { return fixture::Fonts::get(); }

// Every code point prewarming queues, for each of the four faces, rasterised on this thread at a
// size never used before.
void BM_ColdPrewarmSet(benchmark::State &state) {
  static const char32_t RANGES[][2] = {{0x20, 0x7E}, {0xA0, 0xFF}, {0x2500, 0x257F}, {0xE0A0, 0xE0B3}};
  ImFont *faces[4];
  const int n = fonts::faces_of(gui().mono, faces);
  float size = 14.01f;
  int64_t glyphs = 0;
  for (auto _ : state) {
    size += 0.01f;
    for (int i = 0; i < n; i++)
      for (auto &r : RANGES)
        for (char32_t c = r[0]; c <= r[1]; c++) {
          benchmark::DoNotOptimize(fonts::rasterize(*fonts::source_of(faces[i]), c, size, 1));
          glyphs++;
        }
  }
  state.counters["glyphs/s"] = benchmark::Counter(double(glyphs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ColdPrewarmSet)->Unit(benchmark::kMillisecond);

// A screen of 45 rows of 60 new ideographs (2,700 distinct), drawn at 120 frames a second: the
// frames until no character is left blank. Each row is drawn on its own line inside the display,
// where nothing clips it: the GUI library never asks for the glyphs of clipped text.
void BM_FramesUntilCjkScreenComplete(benchmark::State &state) {
  static char32_t next = 0x4E00;
  double frames_total = 0;
  const ImVec2 display = ImGui::GetIO(gui().context).DisplaySize;
  ImGui::GetIO(gui().context).DisplaySize = ImVec2(1920, 1080);
  for (auto _ : state) {
    std::vector<std::string> rows(45);
    for (auto &row : rows)
      for (int i = 0; i < 60; i++) base::append_utf8(row, next++);
    if (next > 0x9F00)
      next = 0x4E00;
    static float size = 13;
    size += 0.25f;  // new keys every run
    std::string buffer(60 * 4 * 4, '\0');
    int frames = 0;
    for (;;) {
      auto start = std::chrono::steady_clock::now();
      gui().begin();
      ImGui::PushFont(gui().mono, size);
      ImFontBaked *baked = ImGui::GetFontBaked();
      int64_t blank = 0;
      float y = 0;
      for (auto &row : rows) {
        std::string_view shown = fonts::prepare_text(gui().mono, baked, row, buffer.data());
        ImGui::GetForegroundDrawList()->AddText(ImVec2(0, y), 0xFFFFFFFF, shown.data(), shown.data() + shown.size());
        y += size;
      }
      blank = fonts::frame_stats().deferred;
      ImGui::PopFont();
      gui().end();
      frames++;
      if (blank == 0)
        break;
      std::this_thread::sleep_until(start + std::chrono::microseconds(8333));
    }
    frames_total += frames;
  }
  ImGui::GetIO(gui().context).DisplaySize = display;
  state.counters["frames"] = frames_total / double(state.iterations());
}
BENCHMARK(BM_FramesUntilCjkScreenComplete)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// `chars` characters of the words, one after another between spaces.
std::string words_line(const std::vector<std::u32string> &words, size_t chars) {
  std::string s;
  size_t n = 0;
  for (size_t i = 0; n < chars; i++) {
    for (char32_t c : words[i % words.size()]) {
      if (n++ >= chars)
        break;
      base::append_utf8(s, c);
    }
    if (n++ < chars)
      s += ' ';
  }
  return s;
}

std::string arabic_line(size_t chars) {
  return words_line({U"مرحبا", U"بالعالم", U"كيف", U"حالك", U"اليوم", U"الكتابة", U"العربية"}, chars);
}

void BM_ShapeArabicLine10000(benchmark::State &state) {
  const std::string text = arabic_line(10000);
  const fonts::Face *face = fonts::source_of(gui().mono)->font;
  for (auto _ : state) benchmark::DoNotOptimize(fonts::shape_line(face, 14, text, true));
  state.counters["chars/s"] = benchmark::Counter(10000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShapeArabicLine10000)->Unit(benchmark::kMillisecond);

// Words of Hebrew, Arabic and Latin with numbers, as a right-to-left box of mixed text holds them.
std::string mixed_line(size_t chars) {
  return words_line({U"שלום", U"مرحبا", U"hello", U"123", U"עולם", U"بالعالم", U"(world)", U"4.5"}, chars);
}

// Shaped and fitted into its cells as a right-to-left box (a new width each time, so that the
// fitted-line cache never answers).
void BM_ShapeAndFitMixedLine10000(benchmark::State &state) {
  const std::string text = mixed_line(10000);
  int64_t cells = 10000;
  for (auto _ : state) benchmark::DoNotOptimize(fonts::fitted_line(fixture::mono_source(), text, ++cells, 14, 1));
  state.counters["chars/s"] = benchmark::Counter(10000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShapeAndFitMixedLine10000)->Unit(benchmark::kMillisecond);

// The reference: HarfBuzz shaping the same text as one right-to-left run in one face that has
// Hebrew, Arabic and Latin, without splitting it into levels, scripts and fonts.
void BM_HarfBuzzMixedLine10000OneRun(benchmark::State &state) {
  const std::string text = mixed_line(10000);
  const fonts::Face *face = fonts::find_face("DejaVu Sans", false, false, true);
  if (!face) {
    state.SkipWithError("DejaVu Sans is not installed");
    return;
  }
  hb_face_t *hbf = fonts::hb_face_of(face);
  for (auto _ : state) {
    hb_font_t *font = hb_font_create(hbf);
    hb_buffer_t *buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, text.data(), int(text.size()), 0, int(text.size()));
    hb_buffer_set_direction(buf, HB_DIRECTION_RTL);
    hb_buffer_guess_segment_properties(buf);
    hb_shape(font, buf, nullptr, 0);
    benchmark::DoNotOptimize(hb_buffer_get_length(buf));
    hb_buffer_destroy(buf);
    hb_font_destroy(font);
  }
  state.counters["chars/s"] = benchmark::Counter(10000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HarfBuzzMixedLine10000OneRun)->Unit(benchmark::kMillisecond);

// Shaped, fitted and rasterised into one 2048-pixel tile, as the view draws the visible part.
void BM_ArabicLine10000OneTile(benchmark::State &state) {
  const std::string text = arabic_line(10000);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        fonts::shape_bitmaps(gui().mono, text, 10000, true, {fonts::Bitmap_Layer{}}, 14, 1, 0, 2048));
}
BENCHMARK(BM_ArabicLine10000OneTile)->Unit(benchmark::kMillisecond);

// 1,000 files of 40 lines in five scripts, one file a frame at 10 frames a second of the shaped
// cache's clock: the texture bytes of shaped text stay bounded by what two seconds show.
std::map<uint64_t, int64_t> live;
int64_t now_ns = 1;
void BM_ShapedMemoryScrolling1000Files(benchmark::State &state) {
  ui::set_shaped_textures({[](int w, int h, const unsigned char *) {
                             static uint64_t id = 0;
                             live[++id] = int64_t(w) * h * 4;
                             return id;
                           },
                           [](uint64_t, int, int, int, int, const unsigned char *) {},
                           [](uint64_t t) { live.erase(t); }});
  ui::shaped_clock = [] { return now_ns; };
  const char *samples[] = {"שלום עולם", "مرحبا بالعالم", "नमस्ते दुनिया", "ελληνικά", "漢字かな"};
  int64_t peak = 0, peak_entries = 0;
  for (auto _ : state) {
    for (int file = 0; file < 1000; file++) {
      gui().begin();
      ui::shaped_begin_frame();
      ui::Shaped_Place place{gui().mono, 14, fonts::cell_width(*fonts::source_of(gui().mono), 14, 1), 0, 1280};
      for (int line = 0; line < 40; line++) {
        std::string text = std::string(samples[line % 5]) + " " + std::to_string(file) + ":" + std::to_string(line);
        ui::Shaped_Request r;
        r.text = text;
        r.cells = 24;
        r.rtl = line % 5 < 2;
        r.styles = {{0, int64_t(text.size()), 0xFFFFFFFF}};
        ui::draw_shaped(place, ImGui::GetWindowDrawList(), r, 0xFF808080, fonts::Font_Style::Regular, 0,
                        float(line * 20));
      }
      gui().end();
      now_ns += 100000000;
      int64_t bytes = 0;
      for (auto &[id, b] : live) bytes += b;
      peak = std::max(peak, bytes);
      peak_entries = std::max(peak_entries, ui::shaped_stats().entries);
    }
  }
  state.counters["peak_texture_MiB"] = double(peak) / (1 << 20);
  state.counters["peak_images"] = double(peak_entries);
  state.counters["atlas_MiB"] = double(gui().atlas->TexData->Width) * gui().atlas->TexData->Height * 4 / (1 << 20);
}
BENCHMARK(BM_ShapedMemoryScrolling1000Files)->Unit(benchmark::kMillisecond)->Iterations(1);

}

BENCHMARK_MAIN();
