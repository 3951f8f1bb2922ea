// Protocol positions on a 100 MiB document after 10,000 edits, at its start, middle and end, in
// both encodings, beside ICU's preflight count of the UTF-16 length of the same line (what a
// conversion that copies the line out and counts it would pay at the least).
#include "lsp/edits.h"
#include "text/test_text.h"

#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <random>
#include <string>

namespace {

constexpr int64_t DOCUMENT_BYTES = int64_t(100) << 20;

text::Buffer *edited_document() {
  static text::Buffer *b = [] {
    text::Buffer *d = text::buffer_from_string(text_test::make_big_text(size_t(DOCUMENT_BYTES), 73));
    std::mt19937_64 rng(73);
    static const char *const inserts[] = {"x", "\xC3\xA9", "\xF0\x9F\x98\x80", "word ", "\r\n", ""};
    for (int i = 0; i < 10000; i++) {
      int64_t len = text::length(d);
      int64_t at = int64_t(rng() % uint64_t(len));
      text::replace(d, at, std::min(len, at + int64_t(rng() % 3)), inserts[rng() % std::size(inserts)]);
    }
    return d;  // kept for the whole run
  }();
  return b;
}

// Where in the document: 0 start, 1 middle, 2 end.
int64_t offset_at(int where) {
  const int64_t len = text::length(edited_document());
  return where == 0 ? 0 : where == 1 ? len / 2 : len;
}

void label(benchmark::State &state) {
  static const char *const WHERE[] = {"start", "middle", "end"};
  state.SetLabel(std::string(WHERE[state.range(0)]) + (state.range(1) ? " utf-8" : " utf-16"));
}

void BM_offset_to_position(benchmark::State &state) {
  const text::Node *root = edited_document()->root;
  const base::Byte_Offset at(offset_at(int(state.range(0))));
  const auto encoding = lsp::Encoding(state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(lsp::offset_to_position(root, at, encoding));
  state.counters["pieces"] = text::node_count(root);
  label(state);
}

void BM_position_to_offset(benchmark::State &state) {
  const text::Node *root = edited_document()->root;
  const auto encoding = lsp::Encoding(state.range(1));
  const lsp::Position p = lsp::offset_to_position(root, base::Byte_Offset(offset_at(int(state.range(0)))), encoding);
  for (auto _ : state) benchmark::DoNotOptimize(lsp::position_to_offset(root, p, encoding));
  label(state);
}

// ICU's u_strFromUTF8 with no destination counts the UTF-16 units of the line that holds the
// offset, copied out beforehand.
void BM_icu_line_preflight(benchmark::State &state) {
  const text::Node *root = edited_document()->root;
  const int64_t at = offset_at(int(state.range(0)));
  const int64_t line = text::line_of(root, at);
  const std::string bytes = text::slice_string(root, text::line_start(root, line), text::line_start(root, line + 1));
  for (auto _ : state) {
    int32_t units = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strFromUTF8(nullptr, 0, &units, bytes.data(), int32_t(bytes.size()), &error);
    benchmark::DoNotOptimize(units);
  }
  state.counters["line_bytes"] = double(bytes.size());
  label(state);
}

void where_and_encoding(benchmark::internal::Benchmark *b) {
  for (int where = 0; where < 3; where++)
    for (int encoding = 0; encoding < 2; encoding++) b->Args({where, encoding});
}

BENCHMARK(BM_offset_to_position)->Apply(where_and_encoding);
BENCHMARK(BM_position_to_offset)->Apply(where_and_encoding);
BENCHMARK(BM_icu_line_preflight)->ArgsProduct({{0, 1, 2}, {0}});

}

BENCHMARK_MAIN();
