// The Markdown preview's costs beside their references, in one run:
// - parse and layout of an 8 MiB document and of a 50 KB README at 880 px, beside cmark's parse
//   and HTML rendering of the same bytes;
// - a frame scrolling the 8 MiB preview (main-thread CPU and wall), beside the editor view
//   scrolling the same text and an empty frame; the part of a preview frame that only visits the
//   item list; a hit test at its end; building its plain text, and a find-all of a common word;
// - a keystroke to the presented frame in a source pane while the same document's preview is
//   shown beside it, beside the keystroke with no preview;
// - the first frame of a 1 MB README's preview beside its first frame as text, and frames that
//   redraw an unchanged 20 KB hover box beside the empty frame.
// The documents are the project's README, repeated. Needs a display: without one the benchmark
// runs itself again on a private virtual screen (tools/run-xvfb).
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>
#include <cmark.h>
#include <imgui.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../thread_cpu.h"
#include "editor/editor.h"
#include "editor/selection.h"
#include "editor/typing.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/window.h"
#include "search/find.h"
#include "search/query.h"
#include "syntax/captures.h"
#include "syntax/syntax.h"
#include "text/buffer.h"
#include "text/piece_tree.h"
#include "theme/theme.h"
#include "ui/font_layer.h"
#include "ui/look_tables.h"
#include "ui/markdown.h"
#include "ui/markdown_preview.h"
#include "ui/paint.h"
#include "ui/shaped.h"
#include "ui/view.h"
#include "ui/widgets.h"

namespace {

constexpr int WIDTH = 1280, HEIGHT = 800;

std::string readme() {
  std::ifstream in(std::string(ORVEX_SOURCE_DIR) + "/README.md");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string repeated(size_t bytes) {
  const std::string one = readme();
  std::string out;
  while (out.size() + one.size() + 2 <= bytes) out += one + "\n\n";
  // Filled up to the size with whole paragraphs of plain words.
  while (out.size() + 40 <= bytes) out += "Plain words make up the rest of it.\n\n";
  out.resize(bytes, ' ');
  return out;
}

const std::string &doc_8mib() {
  static const std::string d = repeated(size_t(ui::PREVIEW_LIMIT));
  return d;
}
const std::string &doc_50kb() {
  static const std::string d = repeated(50000);
  return d;
}

struct Doc {
  text::Buffer *buffer = nullptr;
  editor::Editor ed;
  ui::View view;
  syntax::Syntax *syntax = nullptr;
  explicit Doc(const std::string &text) : buffer(text::buffer_from_string(text)) {
    editor::editor_init(ed, {buffer, {}});
    editor::attach(ed);
    view.editor = &ed;
    ui::view_set_font(view, platform::gui_shared.mono, 14);
    view.focused = true;
  }
  void parse() {
    syntax = syntax::create(syntax::language_by_id("markdown"), buffer, nullptr, nullptr);
    view.syntax = syntax;
    for (int i = 0; i < 120000 && !(syntax->layers_ready && syntax->layers_version == buffer->version); i++) {
      syntax::update(syntax);
      usleep(1000);
    }
  }
  ~Doc() {
    if (syntax)
      syntax::destroy(syntax);
    ui::view_destroy(view);
    editor::detach(ed);
    editor::editor_destroy(ed);
    text::buffer_destroy(buffer);
  }
};

platform::Platform_Window *window = nullptr;
// What a frame shows: the editor view and/or the preview (of the same document), side by side
// when both are set.
ui::View *source = nullptr;
ui::Markdown_Preview *preview = nullptr;
ui::View *preview_of = nullptr;
ui::Markdown_Settings settings;
float scroll_step = 0;              // pixels the shown pane scrolls each frame
ui::Info_Box *hover_box = nullptr;  // shown at a fixed anchor when set
std::string hover_text;

void frame(platform::Platform_Window *p) {
  ImGui::SetCurrentContext(p->gui);
  platform::gui_new_frame(p);
  ui::shaped_begin_frame();
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("bench", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollWithMouse |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground);
  const float half = source && preview ? std::floor(size.x / 2) : 0;
  if (source) {
    if (!preview && scroll_step > 0)
      ui::scroll_by(*source, source->row_height);
    ui::draw_editor(*source, p, 0, 0, preview ? half : size.x, size.y);
  }
  if (preview) {
    if (scroll_step > 0)
      preview->scroll += scroll_step;
    std::string link;
    ui::draw_markdown_preview(*preview, *preview_of, settings, true, link, half, 0, size.x - half, size.y);
  }
  ImGui::End();
  ImGui::PopStyleVar();
  if (hover_box) {
    bool over = false;
    ui::Info_Context context;
    context.code_font = platform::gui_shared.mono;
    ui::draw_info_box(*hover_box, "##hover", hover_text, context, false, &over, 200, 500, 20);
  }
  const uint32_t base = ui::look().palette.base;
  const float clear[3] = {float((base >> 16) & 0xff) / 255, float((base >> 8) & 0xff) / 255, float(base & 0xff) / 255};
  platform::gui_render(p, clear);
  platform::present(p);
  glFinish();
}

// Runs `work` inside a GUI frame of the window (the layout measures with the GUI's fonts); the
// frame is rendered but not presented.
void in_gui_frame(const std::function<void()> &work) {
  ImGui::SetCurrentContext(window->gui);
  platform::gui_new_frame(window);
  ImGui::Begin("work");
  work();
  ImGui::End();
  const float clear[3] = {0, 0, 0};
  platform::gui_render(window, clear);
}

void frames(benchmark::State &state, const std::function<void()> &before = {}) {
  for (int i = 0; i < 30; i++) frame(window);  // glyphs and caches warm
  int64_t cpu = 0, wall = 0;
  for (auto _ : state) {
    const int64_t c0 = bench::thread_cpu_ns(), t0 = platform::monotonic_ns();
    if (before)
      before();
    frame(window);
    cpu += bench::thread_cpu_ns() - c0;
    wall += platform::monotonic_ns() - t0;
  }
  const double n = double(state.iterations());
  state.counters["main_cpu_ms"] = double(cpu) / n / 1e6;
  state.counters["wall_ms"] = double(wall) / n / 1e6;
}

ui::Preview_Style style_880() {
  ui::Preview_Style s;
  s.width = 880;
  s.code_font = platform::gui_shared.mono;
  s.size = settings.font_size;
  s.line_height = settings.line_height;
  return s;
}

void layout(benchmark::State &state, const std::string &doc) {
  ui::Markdown_Preview p;
  in_gui_frame([&] {
    ui::preview_layout(p, style_880(), nullptr, doc);  // glyphs loaded
    for (auto _ : state) {
      ui::preview_layout(p, style_880(), nullptr, doc);
      benchmark::DoNotOptimize(p.items.data());
    }
  });
  state.SetBytesProcessed(int64_t(state.iterations() * doc.size()));
  state.counters["items"] = double(p.items.size());
  state.counters["arena_MiB"] = double(p.arena->reserved()) / (1 << 20);
  ui::preview_destroy(p);
}

void cmark_html(benchmark::State &state, const std::string &doc) {
  for (auto _ : state) {
    char *html = cmark_markdown_to_html(doc.data(), doc.size(), CMARK_OPT_DEFAULT);
    benchmark::DoNotOptimize(html);
    std::free(html);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * doc.size()));
}

void layout_8mib(benchmark::State &state) { layout(state, doc_8mib()); }
void cmark_html_8mib(benchmark::State &state) { cmark_html(state, doc_8mib()); }
void layout_50kb_readme(benchmark::State &state) { layout(state, doc_50kb()); }
void cmark_html_50kb_readme(benchmark::State &state) { cmark_html(state, doc_50kb()); }
BENCHMARK(layout_8mib)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(cmark_html_8mib)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(layout_50kb_readme)->Unit(benchmark::kMicrosecond);
BENCHMARK(cmark_html_50kb_readme)->Unit(benchmark::kMicrosecond);

void empty_frame(benchmark::State &state) { frames(state); }
BENCHMARK(empty_frame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both scroll the same document 20 px a frame (the editor one 20 px row).
void editor_scrolling_8mib(benchmark::State &state) {
  Doc d(doc_8mib());
  d.parse();
  source = &d.view;
  scroll_step = 20;
  frames(state);
  scroll_step = 0;
  source = nullptr;
}
BENCHMARK(editor_scrolling_8mib)->Unit(benchmark::kMillisecond)->UseRealTime();

void preview_scrolling_8mib(benchmark::State &state) {
  Doc d(doc_8mib());
  d.parse();
  ui::Markdown_Preview p;
  preview = &p;
  preview_of = &d.view;
  scroll_step = 20;
  frames(state, [&] {
    if (p.scroll + 20 >= p.height + 48 - HEIGHT)
      p.scroll = 0;
  });
  scroll_step = 0;
  state.counters["items"] = double(p.items.size());
  // The part of each frame that only looks at every item to find the visible ones.
  // What finding the visible items costs, through the layout's index and by a visit of every item
  // (a band in the middle of the document in which nothing is drawn: the skipped items' cost).
  in_gui_frame([&] {
    constexpr int VISITS = 20;
    auto visit = [&] {
      const int64_t t0 = platform::monotonic_ns();
      for (int i = 0; i < VISITS; i++)
        ui::draw_items(p, nullptr, nullptr, ImGui::GetWindowDrawList(), ImVec2(0, 0), p.height / 2, p.height / 2, false,
                       ImVec2(), {}, {}, 0);
      return double(platform::monotonic_ns() - t0) / VISITS / 1e6;
    };
    state.counters["find_visible_ms"] = visit();
    const std::span<float> reach = p.reach, lowest = p.lowest;
    p.reach = p.lowest = {};
    state.counters["visit_every_item_ms"] = visit();
    p.reach = reach;
    p.lowest = lowest;
  });
  preview = nullptr;
  preview_of = nullptr;
  ui::preview_destroy(p);
}
BENCHMARK(preview_scrolling_8mib)->Unit(benchmark::kMillisecond)->UseRealTime();

// The preview's text side on the 8 MiB layout.
struct Laid_Out {
  ui::Markdown_Preview p;
  Laid_Out() {
    in_gui_frame([&] { ui::preview_layout(p, style_880(), nullptr, doc_8mib()); });
  }
  ~Laid_Out() { ui::preview_destroy(p); }
};

void hit_test_at_the_end_8mib(benchmark::State &state) {
  Laid_Out l;
  for (auto _ : state)
    benchmark::DoNotOptimize(ui::preview_pos_at(l.p.items, 100, l.p.height - 5, l.p.reach, l.p.lowest));
}
BENCHMARK(hit_test_at_the_end_8mib)->Unit(benchmark::kMillisecond);

void plain_text_8mib(benchmark::State &state) {
  Laid_Out l;
  for (auto _ : state) {
    if (l.p.plain) {
      text::buffer_destroy(l.p.plain);
      l.p.plain = nullptr;
    }
    benchmark::DoNotOptimize(ui::markdown_preview_text(l.p));
  }
  state.counters["plain_MiB"] = double(text::length(l.p.plain)) / (1 << 20);
}
BENCHMARK(plain_text_8mib)->Unit(benchmark::kMillisecond)->Iterations(5);

void find_all_common_word_8mib(benchmark::State &state) {
  Laid_Out l;
  const text::Buffer *plain = ui::markdown_preview_text(l.p);
  search::Compiled q = search::compile("the", {});
  std::vector<search::Match_Range> found;
  for (auto _ : state) {
    found.clear();
    search::find_all(q.query.get(), plain->root, 0, text::length(plain), &found, 200000, nullptr);
  }
  state.counters["matches"] = double(found.size());
}
BENCHMARK(find_all_common_word_8mib)->Unit(benchmark::kMillisecond)->Iterations(5);

// A character typed into the source pane, then the frame that shows it presented; with the
// preview of the same document beside it, and alone.
void keystroke(benchmark::State &state, bool with_preview) {
  Doc d(doc_8mib());
  d.parse();
  editor::select_range(d.ed, 4 << 20, 4 << 20);
  source = &d.view;
  ui::Markdown_Preview p;
  if (with_preview) {
    preview = &p;
    preview_of = &d.view;
  }
  frames(state, [&] { editor::type_text(d.ed, "a"); });
  if (with_preview)
    state.counters["layout_ms"] = double(p.layout_ns) / 1e6;
  source = nullptr;
  preview = nullptr;
  preview_of = nullptr;
  ui::preview_destroy(p);
}
void keystroke_source_beside_preview_8mib(benchmark::State &state) { keystroke(state, true); }
void keystroke_source_alone_8mib(benchmark::State &state) { keystroke(state, false); }
BENCHMARK(keystroke_source_beside_preview_8mib)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();
BENCHMARK(keystroke_source_alone_8mib)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();

// The first frame of a 1 MB README shown as its preview (the layout included), beside the first
// frame of the same text in the editor view, in one run.
void first_frame(benchmark::State &state, bool as_preview) {
  const std::string text = repeated(1000000);
  int64_t cpu = 0, wall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Doc d(text);
    ui::Markdown_Preview p;
    state.ResumeTiming();
    const int64_t c0 = bench::thread_cpu_ns(), t0 = platform::monotonic_ns();
    if (as_preview) {
      preview = &p;
      preview_of = &d.view;
    } else {
      source = &d.view;
    }
    frame(window);
    cpu += bench::thread_cpu_ns() - c0;
    wall += platform::monotonic_ns() - t0;
    state.PauseTiming();
    preview = nullptr;
    preview_of = nullptr;
    source = nullptr;
    ui::preview_destroy(p);
    state.ResumeTiming();
  }
  const double n = double(state.iterations());
  state.counters["main_cpu_ms"] = double(cpu) / n / 1e6;
  state.counters["wall_ms"] = double(wall) / n / 1e6;
}
void first_frame_1mb_readme_preview(benchmark::State &state) { first_frame(state, true); }
void first_frame_1mb_readme_as_text(benchmark::State &state) { first_frame(state, false); }
BENCHMARK(first_frame_1mb_readme_preview)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(first_frame_1mb_readme_as_text)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Frames redrawing an unchanged 20 KB hover box (laid out once), beside the empty frame above.
void frame_with_20kb_hover_box(benchmark::State &state) {
  ui::Info_Box box;
  hover_text = repeated(20000);
  hover_box = &box;
  frames(state);
  state.counters["layouts"] = double(box.preview.generation);
  hover_box = nullptr;
  ui::info_box_destroy(box);
}
BENCHMARK(frame_with_20kb_hover_box)->Unit(benchmark::kMillisecond)->UseRealTime();

}

int main(int argc, char **argv) {
  if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
    std::string xvfb = std::string(ORVEX_SOURCE_DIR) + "/tools/run-xvfb";
    std::vector<char *> args = {xvfb.data()};
    for (int i = 0; i < argc; i++) args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(xvfb.c_str(), args.data());
    return 1;
  }
  ui::use_font_layer();
  if (!glfwInit() || !platform::init() || !platform::gui_init())
    return 1;
  const theme::Theme *t = theme::find("Catppuccin Mocha");
  ui::set_look(*t);
  syntax::set_syntax_styles(ui::syntax_theme, t->syntax);
  settings.font_size = 14;
  settings.line_height = 1.6f;
  window = platform::create(nullptr, frame);
  window->gui = platform::gui_context_create(window->handle);
  glfwSetWindowSize(window->handle, WIDTH, HEIGHT);
  glfwShowWindow(window->handle);
  for (int i = 0; i < 5; i++) glfwPollEvents();
  glfwSwapInterval(0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
