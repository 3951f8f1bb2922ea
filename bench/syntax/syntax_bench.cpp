// The syntax engine beside the tree-sitter runtime on the same bytes: initial parse of a 10 MB C
// file and of a 1 MB Markdown file with 100 fenced code blocks, reparse after one keystroke, and
// the highlight spans of one screen (60 lines). The engine's figures count until the main thread
// has adopted the worker's result; the runtime's are ts_parser_parse_string (and, for highlights,
// a capture walk of the same query over the same range). Also the document symbols of the 10 MB C
// file (beside the runtime's match walk of the same locals query) and bracket matching at the end
// of a 100,000-line file. And documents nested far deeper than real ones, opened and shown.
#include "syntax/captures.h"
#include "syntax/nodes.h"
#include "syntax/symbols.h"
#include "syntax/syntax.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <string>

namespace {

// Appends whole functions until the text reaches `size`, so the last one may run past it, by less
// than one function. Each is 11 lines with the blank one, and its number goes into the comment,
// the name and the comparison, so the functions differ from one another.
std::string make_c(int64_t size) {
  std::string s = "#include <stdio.h>\n\n";
  for (int i = 0; int64_t(s.size()) < size; i++) {
    std::string n = std::to_string(i);
    s += "/* Function " + n + ": sums a table. */\nstatic long sum_" + n +
         "(const int *v, int n) {\n"
         "  long total = 0;\n  for (int i = 0; i < n; i++) {\n    if (v[i] > " +
         n +
         ") total += v[i];\n"
         "    else total -= 1;\n  }\n  printf(\"%ld\\n\", total);\n  return total;\n}\n\n";
  }
  return s;
}

// Builds `fences` sections, each a heading, filler paragraphs and one fenced block, to a total of
// about `size` bytes.
std::string make_markdown(int64_t size, int fences) {
  const char *langs[] = {"c", "python", "js", "rust", "go", "bash", "json", "cpp", "html", "css"};
  std::string s;
  std::string paragraph =
      "Some *emphasis*, a `code span`, a [link](https://example.com) and **strong** words in a paragraph "
      "that runs on for a while to fill the line.\n\n";
  for (int f = 0; f < fences; f++) {
    s += "## Section " + std::to_string(f) + "\n\n";
    // The target is counted from the start of the text, so overshoot does not add up from section
    // to section. The 400 bytes leave room for the last paragraph and the fence: with 1,000,000
    // bytes and 100 fences the first section fills to 9,600, and its block still ends before
    // 10,000.
    int64_t until = (int64_t(f) + 1) * size / fences - 400;
    while (int64_t(s.size()) < until) s += paragraph;
    // The ten languages take turns, so 100 fences give each of them ten blocks. The two lines
    // inside are the same whatever the tag says; only the number changes.
    s += std::string("```") + langs[f % 10] + "\nlet x = " + std::to_string(f) + ";\nfoo(x, \"text\");\n```\n\n";
  }
  return s;
}

// Built on the first call and kept for the run. The benchmarks call it for an argument or before
// their loops, so making the text is never timed.
const std::string &c_text() {
  static std::string s = make_c(10 * 1000 * 1000);
  return s;
}
const std::string &md_text() {
  static std::string s = make_markdown(1000 * 1000, 100);
  return s;
}

// Lets the benchmark thread sleep until the engine calls back. It is handed to syntax::create by
// address, so it has to outlive the Syntax: each user below destroys the Syntax while its Waiter
// is still in scope.
struct Waiter {
  std::mutex m;
  std::condition_variable cv;
  // A count rather than a flag: a waiter compares it with the value it saw before, and nobody has
  // to reset it.
  uint64_t wakes = 0;
  // Static, to be passed as a plain function pointer; `d` is the Waiter given to create beside it.
  static void wake(void *d) {
    auto *w = static_cast<Waiter *>(d);
    {
      std::lock_guard l(w->m);
      w->wakes++;
    }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    w->cv.notify_one();
  }
  // Adopts until the layers of the buffer's current version are in (with folds when asked).
  void wait(syntax::Syntax *s, bool folds) {
    for (;;) {
      syntax::update(s);
      // Ready is not enough by itself: the version must also match, or layers belonging to the
      // text before an edit would end the wait too early.
      if (s->layers_ready && s->layers_version == s->buffer->version &&
          (!folds || (s->folds_ready && s->folds_version == s->buffer->version)))
        return;
      std::unique_lock l(m);
      uint64_t seen = wakes;
      // A wake that lands between update and the lock is already counted in `seen` and would not
      // end this sleep; the 5 ms limit makes the loop call update again anyway. The predicate
      // sends spurious wake-ups back to sleep.
      cv.wait_for(l, std::chrono::milliseconds(5), [&] { return wakes != seen; });
    }
  }
};

// The row is used unchecked, so `id` must be one that language_by_id knows.
const TSLanguage *grammar(const char *id) { return syntax::language_by_id(id)->grammar(); }

// Times a parse from nothing: every iteration has a new buffer, Waiter and Syntax. The queries are
// seen to before the loop, which keeps that work out of the first iteration's figure.
void engine_initial(benchmark::State &state, const char *id, const std::string &text) {
  syntax::ensure_queries(syntax::language_by_id(id));
  size_t layers = 0;
  for (auto _ : state) {
    text::Buffer *b = text::buffer_from_string(text);
    Waiter w;
    // The clock starts once the buffer is built, so copying the text in is not counted.
    auto t0 = std::chrono::steady_clock::now();
    syntax::Syntax *s = syntax::create(syntax::language_by_id(id), b, Waiter::wake, &w);
    w.wait(s, false);
    auto t1 = std::chrono::steady_clock::now();
    // Goes on from the wait above, so t2 - t0 covers layers and folds together; if the folds are
    // already in, it returns after one update.
    w.wait(s, true);
    auto t2 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    // Assigned, not summed: the counter shows the last iteration's value.
    state.counters["with_folds_ms"] = std::chrono::duration<double, std::milli>(t2 - t0).count();
    layers = s->layers.size();
    // The reported time is the one set by hand above; the pause keeps the teardown out of the
    // library's own timers.
    state.PauseTiming();
    // The Syntax goes first, as it holds a pointer to the buffer.
    syntax::destroy(s);
    text::buffer_destroy(b);
    state.ResumeTiming();
  }
  state.counters["layers"] = double(layers);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Parses with the one grammar of `id` over the whole text; the languages inside Markdown's fenced
// blocks get no parse of their own here.
void runtime_initial(benchmark::State &state, const char *id, const std::string &text) {
  TSParser *p = ts_parser_new();
  ts_parser_set_language(p, grammar(id));
  for (auto _ : state) {
    // No old tree is passed, so nothing is reused and each iteration is a full parse, though the
    // parser object is the same. The runtime takes 32-bit lengths, which 10 MB fits easily.
    TSTree *t = ts_parser_parse_string(p, nullptr, text.data(), uint32_t(text.size()));
    benchmark::DoNotOptimize(t);
    state.PauseTiming();
    ts_tree_delete(t);
    state.ResumeTiming();
  }
  ts_parser_delete(p);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// One keystroke in a word in the middle of the text, as typing does (typed, then deleted on the
// next iteration): after "total" in C, after "emphasis" in Markdown.
int64_t keystroke_at(const std::string &text) {
  // Only the declaration "long total = 0;" matches, since the other uses read "total +=" and
  // "total -=". Adding 5 steps over the word, so the typed x makes it "totalx".
  size_t at = text.find("total =", text.size() / 2);
  if (at != std::string::npos)
    return int64_t(at + 5);
  // Reached when the text has no "total =", as in the Markdown; 8 is the length of "emphasis". The
  // word has to occur in the second half of the text.
  return int64_t(text.find("emphasis", text.size() / 2) + 8);
}

// Times one edit plus the wait for its layers. The first full wait, before the loop, keeps the
// initial parse out.
void engine_keystroke(benchmark::State &state, const char *id, const std::string &text) {
  text::Buffer *b = text::buffer_from_string(text);
  Waiter w;
  syntax::Syntax *s = syntax::create(syntax::language_by_id(id), b, Waiter::wake, &w);
  w.wait(s, true);
  int64_t at = keystroke_at(text);
  bool typed = false;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    // Insert and delete alternate at the same offset, so the text is never more than one byte
    // longer than it began and `at` stays right for both.
    text::transaction_begin(b, text::Edit_Kind::Typing);
    if (typed)
      text::replace(b, at, at + 1, "");
    else
      text::replace(b, at, at, "x");
    text::transaction_end(b);
    typed = !typed;
    w.wait(s, false);
    auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    state.PauseTiming();
    // Untimed: lets the folds of this version come in too, so that the next keystroke does not
    // start while they are still pending.
    w.wait(s, true);
    state.ResumeTiming();
  }
  syntax::destroy(s);
  text::buffer_destroy(b);
}

// Times the reparse alone. Changing the string, working out the points and editing the tree all
// happen while the clock is paused.
void runtime_keystroke(benchmark::State &state, const char *id, const std::string &text) {
  TSParser *p = ts_parser_new();
  ts_parser_set_language(p, grammar(id));
  std::string now = text;
  TSTree *tree = ts_parser_parse_string(p, nullptr, now.data(), uint32_t(now.size()));
  uint32_t at = uint32_t(keystroke_at(text));
  bool typed = false;
  for (auto _ : state) {
    state.PauseTiming();
    TSPoint point{0, 0};
    // The runtime wants the position as a row and a byte column as well as an offset, so the
    // newlines before `at` are counted.
    for (uint32_t i = 0; i < at; i++) {
      if (now[i] == '\n')
        point = {point.row + 1, 0};
      else
        point.column++;
    }
    TSInputEdit e;
    if (typed) {
      now.erase(at, 1);
      // The fields are start, old end and new end, first in bytes and then as points. With `at`
      // 100, deleting gives 100, 101, 100, and the insertion below gives 100, 100, 101.
      e = {at, at + 1, at, point, {point.row, point.column + 1}, point};
    } else {
      now.insert(at, "x");
      e = {at, at, at + 1, point, point, {point.row, point.column + 1}};
    }
    typed = !typed;
    // Has to come before the parse: it shifts the old tree's positions to fit the new text, and
    // without it the parser would reuse nodes at the wrong places.
    ts_tree_edit(tree, &e);
    state.ResumeTiming();
    TSTree *next = ts_parser_parse_string(p, tree, now.data(), uint32_t(now.size()));
    state.PauseTiming();
    // The new tree keeps its own references to the nodes it shares with the old one, so the old
    // one can go now.
    ts_tree_delete(tree);
    tree = next;
    state.ResumeTiming();
  }
  ts_tree_delete(tree);
  ts_parser_delete(p);
}

// The byte range of 60 lines from the middle of the text.
std::pair<int64_t, int64_t> screen(const text::Node *root) {
  // The range ends where the 60th following line starts, so it takes in the last shown line's
  // newline.
  int64_t first = text::line_of(root, text::tree_length(root) / 2);
  return {text::line_start(root, first), text::line_start(root, first + 60)};
}

// Highlights of one screen; `cached` leaves the cache on, as between edits.
void engine_screen(benchmark::State &state, const char *id, const std::string &text, bool cached) {
  text::Buffer *b = text::buffer_from_string(text);
  Waiter w;
  syntax::Syntax *s = syntax::create(syntax::language_by_id(id), b, Waiter::wake, &w);
  w.wait(s, true);
  auto [start, end] = screen(b->root);
  std::vector<syntax::Highlight_Span> out;
  for (auto _ : state) {
    // The clearing is inside the timed loop, so its cost is part of the uncached figure.
    if (!cached)
      s->cache.clear();  // every call paints, as after an edit
    syntax::highlights(s, start, end, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["spans"] = double(out.size());
  state.counters["layers"] = double(s->layers.size());
  syntax::destroy(s);
  text::buffer_destroy(b);
}

// The runtime's own capture walk of the root language's highlights query over the same range.
void runtime_screen(benchmark::State &state, const char *id, const std::string &text) {
  syntax::Language *row = syntax::language_by_id(id);
  // Needed before compiled() below, whose result is used without a check.
  syntax::ensure_queries(row);
  TSParser *p = ts_parser_new();
  ts_parser_set_language(p, grammar(id));
  TSTree *tree = ts_parser_parse_string(p, nullptr, text.data(), uint32_t(text.size()));
  // This buffer serves only to find the range, so that both sides of the comparison cover the same
  // 60 lines.
  text::Buffer *b = text::buffer_from_string(text);
  auto [start, end] = screen(b->root);
  TSQueryCursor *cursor = ts_query_cursor_new();
  const TSQuery *q = syntax::compiled(row, syntax::Query_Kind::Highlights)->query;
  size_t captures = 0;
  for (auto _ : state) {
    // The range is a setting of the cursor that exec then follows; exec also restarts the walk, so
    // one cursor serves every iteration.
    ts_query_cursor_set_byte_range(cursor, uint32_t(start), uint32_t(end));
    ts_query_cursor_exec(cursor, q, ts_tree_root_node(tree));
    TSQueryMatch m;
    uint32_t index;
    // Reset each time, so the counter gives one walk's captures. The runtime leaves text
    // predicates such as #eq? to its caller, and none are applied here.
    captures = 0;
    while (ts_query_cursor_next_capture(cursor, &m, &index)) captures++;
    benchmark::DoNotOptimize(captures);
  }
  state.counters["captures"] = double(captures);
  ts_query_cursor_delete(cursor);
  ts_tree_delete(tree);
  ts_parser_delete(p);
  text::buffer_destroy(b);
}

// From symbols_start until the job has woken the document.
void BM_symbols_c_engine(benchmark::State &state) {
  text::Buffer *b = text::buffer_from_string(c_text());
  Waiter w;
  syntax::Syntax *s = syntax::create(syntax::language_by_id("c"), b, Waiter::wake, &w);
  w.wait(s, true);
  size_t symbols = 0;
  double cpu_ms = 0;
  for (auto _ : state) {
    uint64_t seen;
    {
      // Read before the job starts, so that even a wake that comes before the wait below counts as
      // new; that wait has no time limit to fall back on.
      std::lock_guard l(w.m);
      seen = w.wakes;
    }
    auto t0 = std::chrono::steady_clock::now();
    std::clock_t c0 = std::clock();
    syntax::Symbols_Job *job = syntax::symbols_start(s);
    {
      std::unique_lock l(w.m);
      // A wake alone could be for other work, so the job itself must also say it is done.
      w.cv.wait(l, [&] { return w.wakes != seen && job->done.load(); });
    }
    auto t1 = std::chrono::steady_clock::now();
    // Processor time of the whole process: the job's thread, as the main thread only waits.
    cpu_ms += 1000.0 * double(std::clock() - c0) / CLOCKS_PER_SEC;
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    symbols = job->symbols.size();
    syntax::symbols_destroy(job);
  }
  state.counters["symbols"] = double(symbols);
  // The mean over the iterations, while "symbols" is the last job's count.
  state.counters["process_cpu_ms"] = cpu_ms / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c_text().size()));
  syntax::destroy(s);
  text::buffer_destroy(b);
}

// The runtime's own walk of the C locals query over the whole tree, matches counted only.
void BM_symbols_c_runtime(benchmark::State &state) {
  syntax::Language *row = syntax::language_by_id("c");
  syntax::ensure_queries(row);
  TSParser *p = ts_parser_new();
  ts_parser_set_language(p, grammar("c"));
  const std::string &text = c_text();
  TSTree *tree = ts_parser_parse_string(p, nullptr, text.data(), uint32_t(text.size()));
  TSQueryCursor *cursor = ts_query_cursor_new();
  const TSQuery *q = syntax::compiled(row, syntax::Query_Kind::Locals)->query;
  size_t matches = 0;
  for (auto _ : state) {
    // No byte range is set on this cursor, so the walk covers the whole tree.
    ts_query_cursor_exec(cursor, q, ts_tree_root_node(tree));
    TSQueryMatch m;
    matches = 0;
    while (ts_query_cursor_next_match(cursor, &m)) matches++;
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = double(matches);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  ts_query_cursor_delete(cursor);
  ts_tree_delete(tree);
  ts_parser_delete(p);
}

// A function whose body is 100,000 lines; the caret after its closing brace (the pair's walk
// passes every statement) or after the last line's ")" (a short walk).
const std::string &long_function() {
  static std::string s = [] {
    std::string t = "int f(int x) {\n";
    // 99,998 statements, with the opening line and the closing brace, make 100,000 lines.
    for (int i = 0; i < 99998; i++) t += "  x = g(x, " + std::to_string(i) + ");\n";
    return t + "}\n";
  }();
  return s;
}

void bracket_end(benchmark::State &state, bool brace) {
  const std::string &text = long_function();
  text::Buffer *b = text::buffer_from_string(text);
  Waiter w;
  syntax::Syntax *s = syntax::create(syntax::language_by_id("c"), b, Waiter::wake, &w);
  w.wait(s, true);
  // The text ends in "}\n", so its size less one is the offset just after the brace. The other
  // case lands between the last call's ")" and its semicolon.
  int64_t offset = brace ? int64_t(text.size()) - 1 : int64_t(text.rfind(')')) + 1;
  syntax::Byte_Range open, close;
  bool found = false;
  for (auto _ : state) {
    found = syntax::matching_bracket(s, offset, open, close);
    benchmark::DoNotOptimize(found);
  }
  // Lines count from 0 and the text ends in a newline, so the line of its end is the number of
  // lines, 100,000.
  state.counters["lines"] = double(text::line_of(b->root, int64_t(text.size())));
  // Shown as 1 or 0, so a fast figure from a search that found no pair can be told apart.
  state.counters["found"] = found;
  syntax::destroy(s);
  text::buffer_destroy(b);
}

void BM_bracket_end_brace(benchmark::State &s) { bracket_end(s, true); }
void BM_bracket_end_paren(benchmark::State &s) { bracket_end(s, false); }

// Documents nested far deeper than real ones: open until the layers and folds are adopted, then the
// highlights of the first 60 lines as the editor asks for them (a line under 64 KB whole).
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

// Every document passed in is a single line with a newline at its end. The reported time is the
// opening, folds included; painting goes into screen_ms, from the last iteration.
void hostile_open(benchmark::State &state, const char *id, const std::string &text) {
  syntax::ensure_queries(syntax::language_by_id(id));
  size_t spans = 0, layers = 0;
  for (auto _ : state) {
    text::Buffer *b = text::buffer_from_string(text);
    Waiter w;
    auto t0 = std::chrono::steady_clock::now();
    syntax::Syntax *s = syntax::create(syntax::language_by_id(id), b, Waiter::wake, &w);
    w.wait(s, true);
    auto t1 = std::chrono::steady_clock::now();
    std::vector<syntax::Highlight_Span> out;
    syntax::highlights(s, 0, text::line_start(b->root, 60), out);
    auto t2 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    state.counters["screen_ms"] = std::chrono::duration<double, std::milli>(t2 - t1).count();
    spans = out.size();
    layers = s->layers.size();
    state.PauseTiming();
    syntax::destroy(s);
    text::buffer_destroy(b);
    state.ResumeTiming();
  }
  state.counters["spans"] = double(spans);
  state.counters["layers"] = double(layers);
}

// On one line each "- " opens a list inside the item before it, so 605 bytes nest 300 lists; the
// quotes below do the same with "> ".
void BM_hostile_list_300(benchmark::State &s) { hostile_open(s, "markdown", repeat("- ", 300) + "deep\n"); }
void BM_hostile_quotes_300(benchmark::State &s) { hostile_open(s, "markdown", repeat("> ", 300) + "deep\n"); }
// Each image sits in the description of the one around it: three levels would read
// "![![![x](y)](y)](y)". The whole is 60,002 bytes.
void BM_hostile_images_10000(benchmark::State &s) {
  hostile_open(s, "markdown", repeat("![", 10000) + "x" + repeat("](y)", 10000) + "\n");
}
// Every element is closed again, so the depth comes from well-formed input of 330,002 bytes.
void BM_hostile_html_30000(benchmark::State &s) {
  hostile_open(s, "html", repeat("<div>", 30000) + "x" + repeat("</div>", 30000) + "\n");
}
void BM_hostile_json_30000(benchmark::State &s) {
  hostile_open(s, "json", repeat("[", 30000) + "1" + repeat("]", 30000) + "\n");
}

void BM_initial_c_engine(benchmark::State &s) { engine_initial(s, "c", c_text()); }
void BM_initial_c_runtime(benchmark::State &s) { runtime_initial(s, "c", c_text()); }
void BM_initial_markdown_engine(benchmark::State &s) { engine_initial(s, "markdown", md_text()); }
void BM_initial_markdown_runtime(benchmark::State &s) { runtime_initial(s, "markdown", md_text()); }
void BM_keystroke_c_engine(benchmark::State &s) { engine_keystroke(s, "c", c_text()); }
void BM_keystroke_c_runtime(benchmark::State &s) { runtime_keystroke(s, "c", c_text()); }
void BM_keystroke_markdown_engine(benchmark::State &s) { engine_keystroke(s, "markdown", md_text()); }
void BM_keystroke_markdown_runtime(benchmark::State &s) { runtime_keystroke(s, "markdown", md_text()); }
void BM_screen_c_engine(benchmark::State &s) { engine_screen(s, "c", c_text(), false); }
void BM_screen_c_engine_cached(benchmark::State &s) { engine_screen(s, "c", c_text(), true); }
void BM_screen_c_runtime(benchmark::State &s) { runtime_screen(s, "c", c_text()); }
void BM_screen_markdown_engine(benchmark::State &s) { engine_screen(s, "markdown", md_text(), false); }
void BM_screen_markdown_engine_cached(benchmark::State &s) { engine_screen(s, "markdown", md_text(), true); }
void BM_screen_markdown_runtime(benchmark::State &s) { runtime_screen(s, "markdown", md_text()); }

// UseManualTime goes with the functions that call SetIterationTime; the runtime's rows use the
// library's clock with its pauses. Iterations fixes the count for slow rows, and those without it,
// such as the screens, run as often as the library finds necessary.
BENCHMARK(BM_initial_c_engine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_initial_c_runtime)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_initial_markdown_engine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_initial_markdown_runtime)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_keystroke_c_engine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_keystroke_c_runtime)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_keystroke_markdown_engine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_keystroke_markdown_runtime)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_screen_c_engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_screen_c_engine_cached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_screen_c_runtime)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_screen_markdown_engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_screen_markdown_engine_cached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_screen_markdown_runtime)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_symbols_c_engine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_symbols_c_runtime)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_bracket_end_brace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_bracket_end_paren)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_hostile_list_300)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_hostile_quotes_300)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_hostile_images_10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_hostile_html_30000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_hostile_json_30000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}

// The library's own main is enough, as nothing has to be set up before the benchmarks run.
BENCHMARK_MAIN();
