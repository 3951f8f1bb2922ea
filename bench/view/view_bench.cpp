// Frame time of a full-screen editor view (1280 × 800) scrolling one row a frame, main-thread CPU
// and wall, for plain text, a highlighted C file, a 10 MiB single-line file, 10,000 selections and
// a 1 GiB document, each beside an empty GUI frame in the same run; the time from a keystroke
// to the presented frame in a 100 MiB document; and opening a file (read, first frame presented)
// and its first keystroke for one line of 100 MB of "a", of 100 MB of NUL bytes and of 10 MB of
// minified JavaScript, side by side; a keystroke on a 5 MB single line (unwrapped and wrapped) and
// on a 4.5 MB minified JSON line beside one in a 100,000-line file. Needs a display: without one the benchmark runs itself again
// on a private virtual screen (tools/run-xvfb).
#include "editor/editor.h"
#include "editor/selection.h"
#include "editor/typing.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/window.h"
#include "syntax/captures.h"
#include "syntax/syntax.h"
#include "text/buffer.h"
#include "text/file_read.h"
#include "text/source.h"
#include "theme/theme.h"
#include "ui/font_layer.h"
#include "ui/look_tables.h"
#include "ui/paint.h"
#include "ui/shaped.h"
#include "ui/view.h"
#include "ui/widgets.h"

#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "../thread_cpu.h"
#include "../../tests/ui/editor_frame.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

platform::Platform_Window *window = nullptr;
ui::View *shown = nullptr;  // null: an empty frame
bool scroll_each_frame = true;
bool scroll_sideways = false;  // one cell to the right each frame instead of one row down

void frame(platform::Platform_Window *p) {
  editor_frame::draw(p, shown, [] {
    if (shown && scroll_sideways)
      shown->scroll_x += shown->cell_width;
    else if (shown && scroll_each_frame)
      ui::scroll_by(*shown, shown->row_height);
  });
  platform::present(p);
  glFinish();
}

struct Doc {
  text::Buffer *buffer = nullptr;
  editor::Editor ed;
  ui::View view;
  syntax::Syntax *syntax = nullptr;
  explicit Doc(text::Buffer *b) : buffer(b) {
    editor::editor_init(ed, {buffer, {}});
    // Attached as a tab's editor is: its long-line caches follow its edits.
    editor::attach(ed);
    view.editor = &ed;
    ui::view_set_font(view, platform::gui_shared.mono, 14);
    view.focused = true;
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

// A buffer over one block of memory, without a second copy of the text.
text::Buffer *big_buffer(int64_t bytes, char fill, int64_t line_every) {
  std::span<char> mem = text::alloc_bytes(bytes, std::pmr::new_delete_resource());
  std::memset(mem.data(), fill, size_t(bytes));
  if (line_every > 0)
    for (int64_t i = line_every - 1; i < bytes; i += line_every) mem[size_t(i)] = '\n';
  text::Source *src = text::source_make_memory(mem, mem, std::pmr::new_delete_resource());
  return text::buffer_make(src);
}

void measure(benchmark::State &state, ui::View *view) {
  shown = view;
  for (int i = 0; i < 30; i++) frame(window);  // glyphs and caches warm
  int64_t cpu = 0, wall = 0;
  for (auto _ : state) {
    const int64_t c0 = bench::process_cpu_ns(), t0 = platform::monotonic_ns();
    frame(window);
    cpu += bench::process_cpu_ns() - c0;
    wall += platform::monotonic_ns() - t0;
  }
  const double n = double(state.iterations());
  state.counters["cpu_ms"] = double(cpu) / n / 1e6;
  state.counters["wall_ms"] = double(wall) / n / 1e6;
  shown = nullptr;
}

void empty_frame(benchmark::State &state) { measure(state, nullptr); }
BENCHMARK(empty_frame)->Unit(benchmark::kMillisecond)->UseRealTime();

void plain_text(benchmark::State &state) {
  std::string text;
  for (int i = 0; i < 20000; i++) text += "plain text line " + std::to_string(i) + " with a few more words on it\n";
  Doc d(text::buffer_from_string(text));
  measure(state, &d.view);
}
BENCHMARK(plain_text)->Unit(benchmark::kMillisecond)->UseRealTime();

void highlighted_c(benchmark::State &state) {
  std::string text;
  for (int i = 0; i < 2000; i++)
    text += "static int f" + std::to_string(i) +
            "(const char *s, int n) {\n    for (int i = 0; i < n; i++)\n"
            "        if (s[i] == '\\n') return i; /* newline */\n    return -1;\n}\n";
  Doc d(text::buffer_from_string(text));
  d.syntax = syntax::create(syntax::language_by_id("c"), d.buffer, nullptr, nullptr);
  d.view.syntax = d.syntax;
  for (int i = 0; i < 60000 && !(d.syntax->layers_ready && d.syntax->layers_version == d.buffer->version); i++) {
    syntax::update(d.syntax);
    usleep(1000);
  }
  measure(state, &d.view);
}
BENCHMARK(highlighted_c)->Unit(benchmark::kMillisecond)->UseRealTime();

void single_line_10mib(benchmark::State &state) {
  Doc d(big_buffer(10 << 20, 'x', 0));
  // Scroll sideways through the middle of the line.
  scroll_sideways = true;
  d.view.scroll_x = 5e6f * d.view.cell_width;
  d.view.widest_column = 10 << 20;
  measure(state, &d.view);
  scroll_sideways = false;
  // The bounded work: the bytes of the line the last frame drew.
  if (!d.view.rows.empty())
    state.counters["drawn_bytes"] = double(d.view.rows[0].hi - d.view.rows[0].lo);
}
BENCHMARK(single_line_10mib)->Unit(benchmark::kMillisecond)->UseRealTime();

void selections_10000(benchmark::State &state) {
  std::string text;
  for (int i = 0; i < 10000; i++) text += "word " + std::to_string(i) + "\n";
  Doc d(text::buffer_from_string(text));
  std::vector<editor::Selection> sels;
  for (int i = 0; i < 10000; i++) {
    const int64_t s = editor::line_start(d.ed, i);
    sels.push_back({s, s + 4});
  }
  editor::set_selections(d.ed, sels, 0);
  measure(state, &d.view);
}
BENCHMARK(selections_10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void document_1gib(benchmark::State &state) {
  Doc d(big_buffer(int64_t(1) << 30, 'y', 100));
  d.view.scroll = {5000000, 0, 0};
  measure(state, &d.view);
}
BENCHMARK(document_1gib)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

// A character typed into a 100 MiB document, then the frame that shows it presented.
void keystroke_100mib(benchmark::State &state) {
  Doc d(big_buffer(int64_t(100) << 20, 'z', 80));
  editor::select_range(d.ed, int64_t(50) << 20, int64_t(50) << 20);
  shown = &d.view;
  scroll_each_frame = false;
  for (int i = 0; i < 30; i++) frame(window);
  int64_t cpu = 0, wall = 0;
  for (auto _ : state) {
    const int64_t c0 = bench::process_cpu_ns(), t0 = platform::monotonic_ns();
    editor::type_text(d.ed, "a");
    frame(window);
    cpu += bench::process_cpu_ns() - c0;
    wall += platform::monotonic_ns() - t0;
  }
  const double n = double(state.iterations());
  state.counters["cpu_ms"] = double(cpu) / n / 1e6;
  state.counters["wall_ms"] = double(wall) / n / 1e6;
  scroll_each_frame = true;
  shown = nullptr;
}
BENCHMARK(keystroke_100mib)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

// A character typed in the middle of a long single line, then the frame that shows it presented,
// beside the same keystroke in a file of 100,000 short lines, in one run: the line of 5 MB of
// text unwrapped and wrapped, and a 4.5 MB line of minified JSON with its syntax state (the
// keystroke's parse runs on the worker; its frame shows the highlights it has).
std::string minified_json(int64_t bytes) {
  std::string out = "[";
  for (int i = 0; int64_t(out.size()) < bytes - 64; i++)
    out += "{\"id\":" + std::to_string(i) + ",\"name\":\"item " + std::to_string(i) +
           "\",\"tags\":[\"a\",\"b\"],\"ok\":true,\"v\":" + std::to_string(i % 97) + ".5},";
  out.back() = ']';
  return out;
}

std::string words_text(int64_t bytes) {
  std::string out;
  out.reserve(size_t(bytes));
  for (int i = 0; int64_t(out.size()) < bytes; i++) out += "word" + std::to_string(i % 1000) + " ";
  out.resize(size_t(bytes));
  return out;
}

void keystroke_in(benchmark::State &state, text::Buffer *buffer, int64_t at, bool wrap, const char *language) {
  Doc d(buffer);
  d.ed.settings.word_wrap = wrap;
  if (language) {
    d.syntax = syntax::create(syntax::language_by_id(language), d.buffer, nullptr, nullptr);
    d.view.syntax = d.syntax;
    for (int i = 0; i < 60000 && !(d.syntax->layers_ready && d.syntax->layers_version == d.buffer->version); i++) {
      syntax::update(d.syntax);
      usleep(1000);
    }
  }
  editor::select_range(d.ed, at, at);
  d.view.reveal = true;
  shown = &d.view;
  scroll_each_frame = false;
  for (int i = 0; i < 30; i++) frame(window);
  int64_t cpu = 0, wall = 0, worst = 0;
  for (auto _ : state) {
    const int64_t c0 = bench::process_cpu_ns(), t0 = platform::monotonic_ns();
    editor::type_text(d.ed, "a");
    if (d.syntax)
      syntax::update(d.syntax);
    frame(window);
    const int64_t t = platform::monotonic_ns() - t0;
    cpu += bench::process_cpu_ns() - c0;
    wall += t;
    worst = std::max(worst, t);
  }
  const double n = double(state.iterations());
  state.counters["cpu_ms"] = double(cpu) / n / 1e6;
  state.counters["wall_ms"] = double(wall) / n / 1e6;
  state.counters["worst_ms"] = double(worst) / 1e6;
  scroll_each_frame = true;
  shown = nullptr;
}

constexpr int64_t LONG_LINE_BYTES = 5000000;
void keystroke_5mb_line(benchmark::State &state) {
  keystroke_in(state, text::buffer_from_string(words_text(LONG_LINE_BYTES)), LONG_LINE_BYTES / 2, false, nullptr);
}
void keystroke_5mb_line_wrapped(benchmark::State &state) {
  keystroke_in(state, text::buffer_from_string(words_text(LONG_LINE_BYTES)), LONG_LINE_BYTES / 2, true, nullptr);
}
void keystroke_4_5mb_minified_json(benchmark::State &state) {
  const std::string json = minified_json(4500000);
  keystroke_in(state, text::buffer_from_string(json), int64_t(json.size()) / 2, false, "json");
}
void keystroke_100000_lines(benchmark::State &state) {
  std::string text;
  for (int i = 0; i < 100000; i++) text += "line " + std::to_string(i) + " of a file of short lines\n";
  const int64_t at = int64_t(text.size()) / 2;
  keystroke_in(state, text::buffer_from_string(text), at, false, nullptr);
}
BENCHMARK(keystroke_100000_lines)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();
BENCHMARK(keystroke_5mb_line)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();
BENCHMARK(keystroke_5mb_line_wrapped)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();
BENCHMARK(keystroke_4_5mb_minified_json)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();

// A file of one line written once per run: `bytes` of `fill`, or of minified JavaScript.
std::string one_line_file(const char *name, int64_t bytes, char fill) {
  std::string path = "/tmp/orvex-bench-" + std::to_string(getpid()) + "-" + name;
  std::string block;
  if (fill) {
    block.assign(size_t(1) << 20, fill);
  } else {
    for (int i = 0; block.size() < (size_t(1) << 20); i++)
      block += "function f" + std::to_string(i) + "(a,b){var c=a+b*" + std::to_string(i % 97) +
               ";if(c>10){return{k:'v',n:[1,2,3]}}else{return c/2}};var x" + std::to_string(i) + "=f" +
               std::to_string(i) + "(1,2);";
  }
  FILE *f = std::fopen(path.c_str(), "wb");
  for (int64_t at = 0; f && at < bytes; at += int64_t(block.size()))
    std::fwrite(block.data(), 1, size_t(std::min<int64_t>(int64_t(block.size()), bytes - at)), f);
  if (f)
    std::fclose(f);
  return path;
}

// A file of `bytes` NUL bytes that holds no blocks on disk (a hole, as a sparse image has).
std::string sparse_file(const char *name, int64_t bytes) {
  std::string path = "/tmp/orvex-bench-" + std::to_string(getpid()) + "-" + name;
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f) {
    if (ftruncate(fileno(f), off_t(bytes)) != 0)
      std::perror("ftruncate");
    std::fclose(f);
  }
  return path;
}

// Each iteration opens the file as a document does, presents its first frame (open_ms), then
// types a character in the middle of the line and presents that (key_ms).
void open_and_type(benchmark::State &state, const char *name, int64_t bytes, char fill, const char *language,
                   bool sparse = false) {
  const std::string path = sparse ? sparse_file(name, bytes) : one_line_file(name, bytes, fill);
  scroll_each_frame = false;
  int64_t open_ns = 0, key_ns = 0;
  for (auto _ : state) {
    const int64_t t0 = platform::monotonic_ns();
    text::Opened o = text::open_file(path, text::DEFAULT_OPEN_OPTIONS);
    if (o.error != text::File_Error::None) {
      state.SkipWithError("cannot open the file");
      break;
    }
    {
      Doc d(o.buffer);
      if (language) {
        d.syntax = syntax::create(syntax::language_by_id(language), d.buffer, nullptr, nullptr);
        d.view.syntax = d.syntax;
      }
      shown = &d.view;
      frame(window);
      const int64_t t1 = platform::monotonic_ns();
      editor::select_range(d.ed, bytes / 2, bytes / 2);
      frame(window);
      const int64_t t2 = platform::monotonic_ns();
      editor::type_text(d.ed, "a");
      if (d.syntax)
        syntax::update(d.syntax);
      frame(window);
      const int64_t t3 = platform::monotonic_ns();
      open_ns += t1 - t0;
      key_ns += t3 - t2;
      shown = nullptr;
    }
  }
  const double n = double(state.iterations());
  state.counters["open_ms"] = double(open_ns) / n / 1e6;
  state.counters["key_ms"] = double(key_ns) / n / 1e6;
  scroll_each_frame = true;
  std::remove(path.c_str());
}

void open_100mb_of_a(benchmark::State &state) { open_and_type(state, "a", 100000000, 'a', nullptr); }
void open_100mb_of_nul(benchmark::State &state) { open_and_type(state, "nul", 100000000, '\0', nullptr); }
void open_10mb_minified_js(benchmark::State &state) { open_and_type(state, "min.js", 10000000, 0, "javascript"); }
void open_2gb_sparse(benchmark::State &state) { open_and_type(state, "sparse", int64_t(2) << 30, '\0', nullptr, true); }
BENCHMARK(open_100mb_of_a)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(open_100mb_of_nul)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(open_10mb_minified_js)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(open_2gb_sparse)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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
  window = platform::create(nullptr, frame);
  window->gui = platform::gui_context_create(window->handle);
  glfwSetWindowSize(window->handle, 1280, 800);
  glfwShowWindow(window->handle);
  for (int i = 0; i < 5; i++) glfwPollEvents();
  glfwSwapInterval(0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
