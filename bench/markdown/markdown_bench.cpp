// The parser beside cmark (cmark_parse_document) and md4c (md_parse with callbacks that do nothing)
// on the same bytes in the same run: a 10 MB document of mixed constructs, and each hostile input
// of the parser's tests at 8 MiB. Counters: input bytes per second, and the memory each parser took
// for one parse (the arena's blocks for the parser, the peak of live allocations for cmark).
#include <benchmark/benchmark.h>
#include <cmark.h>
#include <md4c.h>

#include <cstdlib>
#include <cstring>
#include <memory_resource>
#include <string>

#include "markdown/generator.h"
#include "markdown/hostile_inputs.h"
#include "markdown/markdown.h"
#include "support/counting_memory.h"

namespace {

// Built on the first call and kept for the whole run, so the three mixed benchmarks parse
// identical bytes; seeds count up from 1, and the last document appended may carry the text past
// 10,000,000 bytes.
const std::string &mixed_document() {
  static const std::string doc = [] {
    std::string out;
    for (uint32_t seed = 1; out.size() < 10'000'000; seed++)
      out += markdown_generator::Generator(seed, true).document() + "\n";
    return out;
  }();
  return doc;
}

// cmark's allocations, counted: each block carries its size in front of it.
struct Cmark_Count {
  size_t live = 0, peak = 0;
} cmark_count;

// Stores the requested size at the start of the block and hands out the address 16 bytes in, which
// keeps the 16-byte alignment malloc gives on 64-bit platforms. A request for 100 bytes allocates
// 116 and adds 100 to `live`, so the headers stay out of the figures.
void *counted(void *block, size_t size) {
  if (!block)
    std::abort();
  *static_cast<size_t *>(block) = size;
  cmark_count.live += size;
  cmark_count.peak = std::max(cmark_count.peak, cmark_count.live);
  return static_cast<char *>(block) + 16;
}
void *count_calloc(size_t n, size_t size) { return counted(std::calloc(1, n * size + 16), n * size); }
void *count_realloc(void *p, size_t size) {
  char *block = p ? static_cast<char *>(p) - 16 : nullptr;
  // The old size has to be read before realloc, which may free the block. Growing from 100 to 150
  // bytes takes 100 off `live`, then `counted` adds 150 and overwrites the header.
  if (block)
    cmark_count.live -= *reinterpret_cast<size_t *>(block);
  return counted(std::realloc(block, size + 16), size);
}
void count_free(void *p) {
  // Freeing null must do nothing; stepping back 16 bytes from it would give an invalid header
  // address.
  if (!p)
    return;
  char *block = static_cast<char *>(p) - 16;
  cmark_count.live -= *reinterpret_cast<size_t *>(block);
  std::free(block);
}
cmark_mem counting_mem = {count_calloc, count_realloc, count_free};

// Parses once with the counting allocator. Resetting the counters is only valid while no counted
// block is alive, since a later free would take `live` below zero and wrap it; both the tree and
// the parser are therefore freed before returning.
size_t cmark_peak(const std::string &doc) {
  cmark_count = {};
  cmark_parser *parser = cmark_parser_new_with_mem(CMARK_OPT_DEFAULT, &counting_mem);
  cmark_parser_feed(parser, doc.data(), doc.size());
  cmark_node *root = cmark_parser_finish(parser);
  cmark_node_free(root);
  cmark_parser_free(parser);
  return cmark_count.peak;
}

void bytes_and_memory(benchmark::State &state, const std::string &doc, size_t memory) {
  state.SetBytesProcessed(int64_t(state.iterations() * doc.size()));
  state.counters["memory MiB"] = double(memory) / (1 << 20);
}

void orvex(benchmark::State &state, const std::string &doc) {
  size_t memory = 0;
  for (auto _ : state) {
    // Declaration order matters: the arena hands its blocks back to `counting` when destroyed, so
    // `counting` must outlive it. Both are new in each iteration, so the timing includes obtaining
    // and releasing the memory.
    test_support::Counting_Memory counting;
    std::pmr::monotonic_buffer_resource arena(1 << 20, &counting);
    auto blocks = markdown::parse(doc, {}, &arena);
    benchmark::DoNotOptimize(blocks.data());
    memory = counting.bytes;
  }
  bytes_and_memory(state, doc, memory);
}

void cmark(benchmark::State &state, const std::string &doc) {
  for (auto _ : state) {
    cmark_node *root = cmark_parse_document(doc.data(), doc.size(), CMARK_OPT_DEFAULT);
    benchmark::DoNotOptimize(root);
    cmark_node_free(root);
  }
  // The counted parse runs after the timed loop, which uses cmark's default allocator, so the
  // bookkeeping does not slow the measured time.
  bytes_and_memory(state, doc, cmark_peak(doc));
}

// Zero tells md4c to go on; any other value would stop the parse early.
int enter_leave(MD_BLOCKTYPE, void *, void *) { return 0; }
int enter_leave_span(MD_SPANTYPE, void *, void *) { return 0; }
int text(MD_TEXTTYPE, const MD_CHAR *, MD_SIZE, void *) { return 0; }

void md4c(benchmark::State &state, const std::string &doc) {
  MD_PARSER parser{};
  parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS;
  parser.enter_block = parser.leave_block = enter_leave;
  parser.enter_span = parser.leave_span = enter_leave_span;
  parser.text = text;
  for (auto _ : state) benchmark::DoNotOptimize(md_parse(doc.data(), MD_SIZE(doc.size()), &parser, nullptr));
  state.SetBytesProcessed(int64_t(state.iterations() * doc.size()));
}

void BM_Mixed10MB_Orvex(benchmark::State &state) { orvex(state, mixed_document()); }
void BM_Mixed10MB_Cmark(benchmark::State &state) { cmark(state, mixed_document()); }
void BM_Mixed10MB_Md4c(benchmark::State &state) { md4c(state, mixed_document()); }
BENCHMARK(BM_Mixed10MB_Orvex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mixed10MB_Cmark)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mixed10MB_Md4c)->Unit(benchmark::kMillisecond);

// Each hostile input at 8 MiB, the parser and cmark side by side.
const int hostile = [] {
  // Static because the registered benchmarks run after this lambda has returned and keep pointers
  // to the sources. All inputs are added before the first pointer is taken, as growing the vector
  // later could move the strings.
  static std::vector<markdown_hostile::Input> inputs = markdown_hostile::deep_nesting(8 << 20);
  for (markdown_hostile::Input &input : markdown_hostile::unmatched_constructs(8 << 20))
    inputs.push_back(std::move(input));
  for (const markdown_hostile::Input &input : inputs) {
    const std::string *doc = &input.source;
    benchmark::RegisterBenchmark(("Hostile8MiB/" + input.name + "/orvex").c_str(), [doc](benchmark::State &s) {
      orvex(s, *doc);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Hostile8MiB/" + input.name + "/cmark").c_str(), [doc](benchmark::State &s) {
      cmark(s, *doc);
    })->Unit(benchmark::kMillisecond);
  }
  // The value is only there to initialize `hostile`, which makes the registration run before main.
  return 0;
}();

}

BENCHMARK_MAIN();
