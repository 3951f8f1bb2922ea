// The image view's jobs from opening a file to its picture, each beside the program that does the
// same work on the same file in the same run: a 24-megapixel JPEG beside djpeg, a 4000 × 3000 PNG
// beside `convert x.png rgba:/dev/null`, the first page of a 100-page PDF at 2× beside
// `pdftocairo -png -r 144 -f 1 -l 1`, a complex SVG at 2× beside `rsvg-convert -z 2`; and the text
// of a 500-page PDF beside pdftotext, with the main thread's longest turn of the view's work while
// that text is read and pages render. The files are made once under build/release/bench-data/.
// Then each picture the image script opens, made by tools/viewer-fixtures, to its first frame beside
// `convert FILE null:` (every frame or page) and, for files of several, `convert 'FILE[0]' null:`
// (the first alone); where ImageMagick here cannot read the format (no coder, or its policy) the
// reference says so and ours stands alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/viewers/image_view.h"
#include "picture_fixture.h"
#include "run_tool.h"
#include "script_fixtures.h"
#include "text/buffer.h"
#include "text/piece_tree.h"
#include "ui/font_layer.h"

#include <png.h>

namespace {

namespace fs = std::filesystem;

std::string data_file(const std::string &name) {
  fs::create_directories(ORVEX_BENCH_DATA);
  return std::string(ORVEX_BENCH_DATA) + "/" + name;
}

const std::string &jpeg_24mp() {
  static const std::string path = [] {
    const std::string p = data_file("24mp.jpg");
    if (!fs::exists(p))
      picture_fixture::write_jpeg(p, 6000, 4000, 85);
    return p;
  }();
  return path;
}

const std::string &png_12mp() {
  static const std::string path = [] {
    const std::string p = data_file("4000x3000.png");
    if (fs::exists(p))
      return p;
    FILE *f = fopen(p.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, 4000, 3000, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(16000);
    for (int y = 0; y < 3000; y++) {
      // A photograph-like gradient with some noise, so that the filters and the inflation work.
      for (int x = 0; x < 4000; x++) {
        const uint32_t n = uint32_t(x * 2654435761u ^ y * 40503u) >> 28;
        row[size_t(x) * 4] = uint8_t(x / 16 + n);
        row[size_t(x) * 4 + 1] = uint8_t(y / 12 + n);
        row[size_t(x) * 4 + 2] = uint8_t((x + y) / 28);
        row[size_t(x) * 4 + 3] = uint8_t(255 - n);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return p;
  }();
  return path;
}

std::string pdf_of_pages(const std::string &name, int pages) {
  const std::string p = data_file(name);
  if (!fs::exists(p)) {
    std::vector<picture_fixture::Page_Spec> all;
    for (int i = 0; i < pages; i++) {
      picture_fixture::Page_Spec page{595.3, 841.9, {}};
      for (int l = 0; l < 38; l++)
        page.lines.push_back("Page " + std::to_string(i) + " line " + std::to_string(l) +
                             ": the quick brown fox jumps over the lazy dog 0123456789");
      all.push_back(page);
    }
    picture_fixture::make_pdf(p, all);
  }
  return p;
}

const std::string &pdf_100() {
  static const std::string path = pdf_of_pages("100pages.pdf", 100);
  return path;
}
const std::string &pdf_500() {
  static const std::string path = pdf_of_pages("500pages.pdf", 500);
  return path;
}

const std::string &svg_file() {
  static const std::string path = [] {
    const std::string p = data_file("complex.svg");
    if (fs::exists(p))
      return p;
    std::string s = R"(<svg xmlns="http://www.w3.org/2000/svg" width="1200" height="900"><defs>)"
                    R"(<linearGradient id="g"><stop offset="0" stop-color="#fc0"/><stop offset="1" stop-color="#06c"/>)"
                    R"(</linearGradient></defs>)";
    for (int i = 0; i < 2000; i++) {
      const int x = (i * 37) % 1160, y = (i * 53) % 860;
      s += "<path d=\"M" + std::to_string(x) + " " + std::to_string(y) + " q 20 -30 40 0 t 40 10 l -30 30 z\" fill=\"" +
           (i % 3 ? "url(#g)" : "#3a7") + "\" fill-opacity=\"0.6\" stroke=\"black\" stroke-width=\"0.7\"/>";
      if (i % 10 == 0)
        s += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
             "\" font-family=\"DejaVu Sans\" font-size=\"11\">label " + std::to_string(i) + "</text>";
    }
    s += "</svg>";
    std::ofstream(p) << s;
    return p;
  }();
  return path;
}

// One job from the request to its picture, as the view asks for it; `want_width` 0: any.
void open_to_picture(benchmark::State &state, const std::string &path, int want_width) {
  ui::use_font_layer();  // as the program hands it over at start
  int width = 0;
  for (auto _ : state) {
    app::Image_View view;
    view.path = path;
    app::image_load(view);
    while (view.job->state.load() != 1) std::this_thread::yield();
    app::Image_Job *job = std::exchange(view.job, nullptr);
    width = job->picture.width;
    app::image_job_free(job);
    app::pdf_forget(view);
  }
  if (want_width ? width != want_width : width <= 0)
    state.SkipWithError("the picture is not of the size wanted");
  state.counters["width"] = width;
}

void tool(benchmark::State &state, const std::string &command, const std::string &path) {
  for (auto _ : state) bench::run_tool("sh", {"-c", command, "sh"}, path);
}

void Jpeg_24mp_Open_To_Picture(benchmark::State &state) { open_to_picture(state, jpeg_24mp(), 6000); }
void Jpeg_24mp_Djpeg(benchmark::State &state) { tool(state, "djpeg \"$1\" > /dev/null", jpeg_24mp()); }
void Png_4000x3000_Open_To_Picture(benchmark::State &state) { open_to_picture(state, png_12mp(), 4000); }
void Png_4000x3000_Convert(benchmark::State &state) { tool(state, "convert \"$1\" rgba:/dev/null", png_12mp()); }
void Pdf_100_Pages_First_Page_2x_Open_To_Picture(benchmark::State &state) { open_to_picture(state, pdf_100(), 1191); }
void Pdf_100_Pages_First_Page_Pdftocairo_R144(benchmark::State &state) {
  const std::string out = data_file("pdftocairo-out");
  tool(state, "pdftocairo -png -r 144 -f 1 -l 1 \"$1\" " + out, pdf_100());
}
void Svg_Complex_2x_Open_To_Picture(benchmark::State &state) { open_to_picture(state, svg_file(), 2400); }
void Svg_Complex_Rsvg_Convert_2x(benchmark::State &state) {
  tool(state, "rsvg-convert -z 2 \"$1\" > /dev/null", svg_file());
}

// The whole text of 500 pages, from the extraction's start until the view takes it, alone and while
// a page renders after each finished one (renderers go first); beside it the longest turn of the
// main thread's work for the view (taking results, the highlights of a page's matches).
void pdf_text(benchmark::State &state, bool render) {
  ui::use_font_layer();
  app::Image_View view;
  view.path = pdf_500();
  app::image_load(view);
  while (view.job->state.load() != 1) std::this_thread::yield();
  app::Image_Job *first = std::exchange(view.job, nullptr);
  view.document = std::exchange(first->document, nullptr);
  app::image_job_free(first);
  double longest = 0;
  int64_t bytes = 0;
  std::vector<ui::Byte_Range> matches = {{0, 4}, {60, 70}, {200, 205}};
  for (auto _ : state) {
    app::pdf_text_start(view);
    while (view.text_job) {
      const auto start = std::chrono::steady_clock::now();
      app::pdf_text_poll(view);
      if (view.job && view.job->state.load() == 1)
        app::image_job_free(std::exchange(view.job, nullptr));
      if (!view.job && render) {
        view.index = (view.index + 7) % 500;
        app::pdf_request(view, false, 2.0f);
      }
      longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      std::this_thread::yield();
    }
    // The highlights once the text is in.
    const auto start = std::chrono::steady_clock::now();
    view.matches = matches.data();
    view.match_count = int64_t(matches.size());
    view.shown = 0;
    view.rects_count = -1;
    app::pdf_rects_update(view);
    longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    bytes = view.text ? text::length(view.text) : 0;
    state.PauseTiming();
    app::image_abandon(view);
    platform::Pdf_Document *keep = view.document;
    platform::pdf_retain(keep);
    app::pdf_forget(view);
    view.document = keep;
    state.ResumeTiming();
  }
  app::pdf_forget(view);
  if (bytes == 0)
    state.SkipWithError("no text");
  state.counters["bytes"] = double(bytes);
  state.counters["main_longest_ms"] = longest * 1000;
}
void Pdf_500_Pages_Text(benchmark::State &state) { pdf_text(state, false); }
void Pdf_500_Pages_Text_While_Pages_Render(benchmark::State &state) { pdf_text(state, true); }
void Pdf_500_Pages_Pdftotext(benchmark::State &state) { tool(state, "pdftotext \"$1\" - > /dev/null", pdf_500()); }

// The image script's pictures (broken.png, which no reader opens, left out), with the width of the
// first frame as the view renders it (vector pictures at 2×; the PDF's page size is the machine's
// paper size, so any width).
struct Script_Picture {
  const char *name;
  int width;
  bool several;  // frames or pages
};
constexpr Script_Picture SCRIPT_PICTURES[] = {
    {"glow.png", 256, false},     {"heart.png", 32, false},   {"spinner.gif", 64, true},
    {"logo.tiff", 320, true},     {"pages.pdf", 0, true},     {"workspace.webp", 800, false},
    {"desktop.heic", 800, false}, {"Orvex.icns", 1024, true}, {"shapes.svg", 480, false},
    {"shapes.svgz", 480, false},
};

std::string script_picture(benchmark::State &state, const char *name) {
  const bench::Script_Fixtures &f = bench::script_fixtures("image");
  if (f.dir.empty()) {
    state.SkipWithError(f.why.c_str());
    return {};
  }
  return f.dir + "/" + name;
}

void script_open(benchmark::State &state, const Script_Picture &p) {
  const std::string path = script_picture(state, p.name);
  if (!path.empty())
    open_to_picture(state, path, p.width);
}

// `convert` on the file (or its first frame) when ImageMagick here reads it; otherwise what it said.
void script_convert(benchmark::State &state, const Script_Picture &p, bool first) {
  std::string path = script_picture(state, p.name);
  if (path.empty())
    return;
  if (first)
    path += "[0]";
  const std::string command = "convert \"$1\" null: 2>&1";
  const std::string said = bench::run_tool("sh", {"-c", command + " && echo ok", "sh"}, path);
  if (said.size() < 3 || said.compare(said.size() - 3, 3, "ok\n") != 0) {
    state.SkipWithError(("ImageMagick here cannot read it: " + said.substr(0, said.find('\n'))).c_str());
    return;
  }
  tool(state, "convert \"$1\" null:", path);
}

// Each picture's open beside its references, registered in the table's order.
const bool script_pictures_registered = [] {
  for (const Script_Picture &p : SCRIPT_PICTURES) {
    const std::string name = std::string("Script_Picture/") + p.name;
    benchmark::RegisterBenchmark((name + "/Open_To_Picture").c_str(), [&p](benchmark::State &s) { script_open(s, p); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((name + "/Convert").c_str(),
                                 [&p](benchmark::State &s) { script_convert(s, p, false); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    if (p.several)
      benchmark::RegisterBenchmark((name + "/Convert_First_Frame").c_str(),
                                   [&p](benchmark::State &s) { script_convert(s, p, true); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  }
  // ImageMagick's own start, reading a one-pixel canvas it makes: the floor under every row above.
  benchmark::RegisterBenchmark("Script_Picture/Convert_Start_Floor",
                               [](benchmark::State &s) { tool(s, "convert \"$1\" null:", "xc:"); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  return true;
}();

}  // namespace

BENCHMARK(Jpeg_24mp_Open_To_Picture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Jpeg_24mp_Djpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Png_4000x3000_Open_To_Picture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Png_4000x3000_Convert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Pdf_100_Pages_First_Page_2x_Open_To_Picture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Pdf_100_Pages_First_Page_Pdftocairo_R144)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Svg_Complex_2x_Open_To_Picture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Svg_Complex_Rsvg_Convert_2x)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Pdf_500_Pages_Text)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Pdf_500_Pages_Text_While_Pages_Render)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Pdf_500_Pages_Pdftotext)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
