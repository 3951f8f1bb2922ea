// The editor model's hot paths: the column of the last byte of a 10 MiB line once its marks exist,
// grapheme cluster stepping over 100 MiB of mixed scripts (beside ICU's character break iterator on
// the same text), wrapping a 1 MiB paragraph at 80 columns, and moving 10,000 cursors one word.
#include <benchmark/benchmark.h>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <cstring>
#include <memory>
#include <string>

#include "editor/clusters.h"
#include "editor/columns.h"
#include "bench_doc.h"
#include "editor/editor.h"
#include "editor/grapheme.h"
#include "editor/motions.h"
#include "editor/wrap.h"
#include "text/buffer.h"

namespace {

constexpr int64_t MIB = 1 << 20;

// Words of Latin, Greek, Cyrillic, CJK, Devanagari, Arabic and emoji text with combining marks,
// conjuncts, joiner sequences and flags, separated by spaces.
const char *const MIXED[] = {
    "hello",
    "na\xC3\xAFve",
    "cafe\xCC\x81",
    "\xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xBF\xCF\x82",
    "\xD0\xBC\xD0\xB8\xD1\x80",
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
    "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7\xE0\xA4\xBF",
    "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85",
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
    "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA",
    "x=y+1;",
};

// Builds the same text on each run: a xorshift generator with a fixed seed picks the words. With
// lines false the result is one long line without a newline; with lines true a newline takes the
// place of the space once a line passes 70 bytes.
std::string mixed_text(int64_t size, bool lines) {
  std::string s;
  s.reserve(size_t(size) + 64);
  // The state must not be zero, since the shifts and xors below would then give zero for ever.
  uint64_t x = 0x9E3779B97F4A7C15ull;
  int64_t line_len = 0;
  while (int64_t(s.size()) < size) {
    x ^= x >> 12, x ^= x << 25, x ^= x >> 27;
    const char *w = MIXED[(x >> 33) % std::size(MIXED)];
    s += w;
    // Counts bytes with the separator, not characters. The longest word is the 18-byte family
    // emoji, so a line ends at 70 + 19 = 89 bytes at most.
    line_len += int64_t(strlen(w)) + 1;
    if (lines && line_len > 70) {
      s += '\n';
      line_len = 0;
    } else {
      s += ' ';
    }
  }
  // Trims the overshoot so that byte rates can use the requested size. The cut may fall inside a
  // word, even inside a UTF-8 sequence.
  s.resize(size_t(size));
  return s;
}

using editor_bench::Doc;

void BM_ColumnOfLastByteOf10MiBLine(benchmark::State &state) {
  Doc d(std::string(10 * MIB, 'a'));
  // Each letter is one byte and one cell wide, so the expected column equals the offset,
  // 10,485,759, and the check after the loop can compare them directly.
  int64_t last = 10 * MIB - 1;
  editor::line_marks(d.ed, 0);  // the marks exist before the timed part
  for (auto _ : state) benchmark::DoNotOptimize(editor::visual_column(d.ed, last).value);
  if (editor::visual_column(d.ed, last).value != last)
    state.SkipWithError("wrong column");
}
BENCHMARK(BM_ColumnOfLastByteOf10MiBLine);

void BM_BuildMarksOf10MiBLine(benchmark::State &state) {
  Doc d(std::string(10 * MIB, 'a'));
  for (auto _ : state) {
    // Drops the stored marks so that each round builds them again instead of finding those of the
    // round before.
    d.ed.marks.lines.clear();
    benchmark::DoNotOptimize(editor::line_marks(d.ed, 0).size());
  }
  state.SetBytesProcessed(state.iterations() * 10 * MIB);
}
BENCHMARK(BM_BuildMarksOf10MiBLine)->Unit(benchmark::kMillisecond);

// Built once, on first use, and shared by the stepping, width and ICU benchmarks, so their byte
// rates refer to identical input.
const std::string &mixed_100mib() {
  static const std::string s = mixed_text(100 * MIB, false);
  return s;
}

void BM_ClusterStepping100MiBMixed(benchmark::State &state) {
  const std::string &s = mixed_100mib();
  for (auto _ : state) {
    int64_t clusters = 0;
    // Each call returns where the next cluster starts, so the loop ends only if it moves forward.
    // By the Unicode rules, "e" with its combining accent is one step of three bytes.
    for (size_t at = 0; at < s.size(); clusters++) at = editor::cluster_end(s, at);
    benchmark::DoNotOptimize(clusters);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(s.size()));
}
BENCHMARK(BM_ClusterStepping100MiBMixed)->Unit(benchmark::kMillisecond);

void BM_ClusterWidths100MiBMixed(benchmark::State &state) {
  const std::string &s = mixed_100mib();
  for (auto _ : state) {
    int64_t cells = 0;
    for (int64_t at = 0, n = int64_t(s.size()); at < n;) {
      editor::Cluster c = editor::cluster_at(s, at);
      cells += c.width;
      // Advancing by the whole cluster adds its width once: the family emoji, three people and two
      // joiners, counts as one cluster and not as three.
      at += c.len;
    }
    benchmark::DoNotOptimize(cells);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(s.size()));
}
BENCHMARK(BM_ClusterWidths100MiBMixed)->Unit(benchmark::kMillisecond);

// The reference: ICU's character (extended grapheme cluster) break iterator over the same UTF-8.
void BM_IcuCharacterBreaks100MiBMixed(benchmark::State &state) {
  const std::string &s = mixed_100mib();
  UErrorCode status = U_ZERO_ERROR;
  // The UText refers to the string's bytes without copying them, so the string must outlive it;
  // the static one does. Positions are byte offsets, and 104,857,600 fits the iterator's int32_t.
  UText *text = utext_openUTF8(nullptr, s.data(), int64_t(s.size()), &status);
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  it->setText(text, status);
  if (U_FAILURE(status))
    state.SkipWithError("ICU break iterator failed");
  for (auto _ : state) {
    int64_t clusters = 0;
    for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next()) clusters++;
    benchmark::DoNotOptimize(clusters);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(s.size()));
  utext_close(text);
}
BENCHMARK(BM_IcuCharacterBreaks100MiBMixed)->Unit(benchmark::kMillisecond);

// Stepping through the editor, one next_grapheme per cluster, over 1 MiB of lines.
void BM_NextGraphemeThroughTheBuffer1MiB(benchmark::State &state) {
  // Uses short lines, so the steps also cross line ends.
  Doc d(mixed_text(MIB, true));
  int64_t len = text::length(d.buffer);
  for (auto _ : state) {
    int64_t steps = 0;
    for (int64_t at = 0; at < len; steps++) at = editor::right_of(d.ed, at);
    benchmark::DoNotOptimize(steps);
  }
  state.SetBytesProcessed(state.iterations() * len);
}
BENCHMARK(BM_NextGraphemeThroughTheBuffer1MiB)->Unit(benchmark::kMillisecond);

void BM_Wrap1MiBParagraphAt80(benchmark::State &state) {
  Doc d(mixed_text(MIB, false));
  int64_t rows = 0;
  for (auto _ : state) {
    // A new vector each round keeps the row count to a single wrap, and its growth is part of the
    // measured time.
    std::vector<int64_t> starts;
    editor::wrap_into(d.ed, base::Line(0), base::Visual_Column(80), starts);
    rows = int64_t(starts.size());
    benchmark::DoNotOptimize(starts.data());
  }
  state.counters["rows"] = double(rows);
  state.SetBytesProcessed(state.iterations() * MIB);
}
BENCHMARK(BM_Wrap1MiBParagraphAt80)->Unit(benchmark::kMillisecond);

void BM_Move10000CursorsOneWord(benchmark::State &state) {
  std::string text;
  for (int i = 0; i < 10000; i++) text += "alpha beta.gamma delta_epsilon zeta(eta) theta iota kappa lambda\n";
  Doc d(text);
  std::vector<editor::Selection> cursors;
  for (int64_t line = 0; line < 10000; line++) {
    // Line starts give each cursor its own line. The empty line after the last newline gets none.
    int64_t at = text::line_start(d.buffer->root, line);
    cursors.push_back({at, at});
  }
  editor::Viewport vp;
  for (auto _ : state) {
    state.PauseTiming();
    // Puts the cursors back at the line starts and clears their history while the clock is
    // stopped, so each round makes the same move from the same state.
    d.ed.selections.assign(cursors.begin(), cursors.end());
    d.ed.primary = 0;
    editor::clear_cursor_history(d.ed);
    state.ResumeTiming();
    editor::move(d.ed, editor::Motion::Word_Right, false, vp);
  }
  // No cursors may merge, and each stops after "alpha". Lines are 65 bytes long, so the second
  // cursor goes from 65 to 70.
  if (d.ed.selections.size() != 10000 || d.ed.selections[1].head != text::line_start(d.buffer->root, 1) + 5)
    state.SkipWithError("cursors did not move one word");
}
BENCHMARK(BM_Move10000CursorsOneWord)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
