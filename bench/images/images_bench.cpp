// Pictures beside the programs that do the same work: a 24-megapixel JPEG decoded, and a
// 200-megapixel one decoded within the pixel budget (8000 × 6250), beside ImageMagick's convert
// decoding and resizing to the same size (plainly, and with the decoder's own scaling asked for,
// as `-define jpeg:size` does); a PDF page at 2× beside `pdftoppm -r 144`; an SVG at 2× beside
// `rsvg-convert -z 2`. The files are made once under build/release/bench-data/images/.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "picture_fixture.h"
#include "platform/image.h"
#include "platform/pdf.h"
#include "platform/vector.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

// Times the platform's own decoding and rendering of pictures, PDF pages and SVG drawings, each
// beside command-line tools started through bench::run_tool. The inputs come from functions that
// make them on first use and remember the result for the rest of the run. The JPEG and PDF files
// are kept between runs, while the SVG is written anew by each process that asks for it. Two
// shared helpers, decode and convert, check the size of the result, so a failed decode is reported
// as an error and not as a fast time.
std::string data_file(const std::string &name) {
  fs::create_directories(ORVEX_BENCH_DATA);
  return std::string(ORVEX_BENCH_DATA) + "/" + name;
}

const std::string &jpeg_24mp() {
  static const std::string path = [] {
    const std::string p = data_file("24mp.jpg");
    // A file already there is used as it is, so a change to the size or quality below takes effect
    // only after the old file is deleted.
    if (!fs::exists(p))
      picture_fixture::write_jpeg(p, 6000, 4000, 85);
    return p;
  }();
  return path;
}

const std::string &jpeg_200mp() {
  static const std::string path = [] {
    const std::string p = data_file("200mp.jpg");
    // 16000 × 12500 is 200 million pixels. Halving both sides gives the 8000 × 6250 that the
    // benchmarks expect.
    if (!fs::exists(p))
      picture_fixture::write_jpeg(p, 16000, 12500, 85);
    return p;
  }();
  return path;
}

const std::string &pdf_file() {
  static const std::string path = [] {
    const std::string p = data_file("page.pdf");
    // As with the JPEGs, an existing file wins over any change to the page described here.
    if (!fs::exists(p)) {
      picture_fixture::Page_Spec page{595.3, 841.9, {}};
      for (int l = 0; l < 38; l++)
        page.lines.push_back("Line " + std::to_string(l) + ": the quick brown fox jumps over the lazy dog 0123456789");
      picture_fixture::make_pdf(p, {page});
    }
    return p;
  }();
  return path;
}

const std::string &svg_text() {
  static const std::string text = [] {
    std::string s = R"(<svg xmlns="http://www.w3.org/2000/svg" width="800" height="600">)";
    for (int i = 0; i < 400; i++) {
      // The multipliers scatter the shapes without random numbers, so each run draws the same
      // picture. For i = 21, x is 777 % 760 = 17 and y is 1113 % 560 = 553. The remainders keep
      // the circles inside the 800 × 600 drawing.
      const int x = (i * 37) % 760, y = (i * 53) % 560;
      // The fill is a decimal number read as six hex digits. It runs from 100000 to 592366 (i =
      // 399), so it has six digits for every shape.
      s += "<path d=\"M" + std::to_string(x) + " " + std::to_string(y) +
           " q 20 -30 40 0 t 40 10 l -30 30 z\" fill=\"#" + std::to_string(100000 + i * 1234 % 800000) +
           "\" fill-opacity=\"0.6\" stroke=\"black\"/>";
      s += "<circle cx=\"" + std::to_string(x + 20) + "\" cy=\"" + std::to_string(y + 15) +
           "\" r=\"9\" fill=\"none\" stroke=\"red\"/>";
    }
    s += "</svg>";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // text is returned.
    std::ofstream(data_file("drawing.svg")) << s;
    return s;
  }();
  return text;
}

// Opening and decoding are both inside the timed loop. `want_w` is the width the decoder should
// produce, which for a picture over the pixel budget is less than the width stored in the file.
void decode(benchmark::State &state, const std::string &path, int want_w) {
  int width = 0;
  for (auto _ : state) {
    platform::Opened_Image o = platform::image_open(path);
    std::optional<platform::Picture> p = o.ok ? platform::image_decode(o.source.get(), 0) : std::nullopt;
    // A failed open or decode leaves the width at 0, which the check after the loop turns into an
    // error. That check sees the last pass.
    width = p ? p->width : 0;
    benchmark::DoNotOptimize(p);
  }
  if (width != want_w)
    state.SkipWithError("the picture did not decode to the size wanted");
  state.counters["width"] = width;
}

// ImageMagick's policy here (an area of 128 megapixels at most) refuses the plain decode of 200
// megapixels: the run says so instead of timing a failure.
void convert(benchmark::State &state, const std::string &path, const std::string &options) {
  std::string bytes;
  // The second "sh" fills $0, which leaves $1 for the picture's path. Piping into wc makes convert
  // produce all its pixels while only a count comes back.
  for (auto _ : state)
    bytes = bench::run_tool(
        "sh", {"-c", "convert " + options + " \"$1\" -resize 8000x6250 -depth 8 rgba:- | wc -c", "sh"}, path);
  // Raw RGBA at 8 bits a channel takes 4 bytes a pixel, so 8000 × 6250 pixels make 200,000,000
  // bytes. The pipeline's exit status is that of wc, so the count is what reveals a failed
  // convert; text without a number reads as 0.
  if (std::atoll(bytes.c_str()) != 8000LL * 6250 * 4)
    state.SkipWithError("convert made no picture of 8000 x 6250");
}

// The path is worked out as an argument, so a missing file is made before decode starts its loop.
void Jpeg_24mp_Decode(benchmark::State &state) { decode(state, jpeg_24mp(), 6000); }
void Jpeg_24mp_Convert(benchmark::State &state) {
  for (auto _ : state) bench::run_tool("sh", {"-c", "convert \"$1\" -depth 8 rgba:- | wc -c", "sh"}, jpeg_24mp());
}
void Jpeg_200mp_Decode_Within_The_Budget(benchmark::State &state) { decode(state, jpeg_200mp(), 8000); }
void Jpeg_200mp_Convert_Resize(benchmark::State &state) { convert(state, jpeg_200mp(), ""); }
void Jpeg_200mp_Convert_Scaled_Decode(benchmark::State &state) {
  // The hint lets the JPEG decoder scale down while it decodes, leaving less for -resize to do.
  convert(state, jpeg_200mp(), "-define jpeg:size=8000x6250");
}

void Pdf_Page_2x(benchmark::State &state) {
  // Opened once outside the loop, so the passes time rendering alone.
  platform::Pdf_Document *d = platform::pdf_open_file(pdf_file());
  for (auto _ : state) {
    platform::Pdf_Render r = platform::pdf_render_page(d, 0, 2);
    benchmark::DoNotOptimize(r.picture.pixels.data());
  }
  platform::pdf_close(d);
}
// Opening the document is part of every pdftoppm run; the one-off open is timed beside it too.
void Pdf_Open_And_Page_2x(benchmark::State &state) {
  for (auto _ : state) {
    platform::Pdf_Document *d = platform::pdf_open_file(pdf_file());
    platform::Pdf_Render r = platform::pdf_render_page(d, 0, 2);
    benchmark::DoNotOptimize(r.picture.pixels.data());
    platform::pdf_close(d);
  }
}
void Pdf_Page_Pdftoppm_R144(benchmark::State &state) {
  // A PDF point is 1/72 inch, so 144 dots per inch equals the scale of 2 used above. Page 1 here
  // is page index 0 there.
  for (auto _ : state) bench::run_tool("pdftoppm", {"-r", "144", "-f", "1", "-l", "1"}, pdf_file());
}

void Svg_2x(benchmark::State &state) {
  for (auto _ : state) {
    platform::Vector_Render r = platform::vector_render(svg_text(), 2);
    benchmark::DoNotOptimize(r.picture.pixels.data());
  }
}
void Svg_Rsvg_Convert_2x(benchmark::State &state) {
  // Called for its side effect: it writes drawing.svg, which would otherwise be absent or left
  // from an earlier run when this benchmark runs alone.
  svg_text();
  for (auto _ : state) bench::run_tool("rsvg-convert", {"-z", "2"}, data_file("drawing.svg"));
}

}  // namespace

// Real time is used throughout because the tools' work happens in child processes, which this
// process's own processor time does not include.
BENCHMARK(Jpeg_24mp_Decode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Jpeg_24mp_Convert)->Unit(benchmark::kMillisecond)->UseRealTime();
// The 200-megapixel runs have a fixed, small number of passes; the others leave the number to the
// library.
BENCHMARK(Jpeg_200mp_Decode_Within_The_Budget)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Jpeg_200mp_Convert_Resize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(Jpeg_200mp_Convert_Scaled_Decode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Pdf_Page_2x)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Pdf_Open_And_Page_2x)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Pdf_Page_Pdftoppm_R144)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Svg_2x)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Svg_Rsvg_Convert_2x)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
