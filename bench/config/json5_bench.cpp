// Reading a 10 MB settings-like document: Orvex's JSON5 reader beside RapidJSON on the same bytes.
// The documents are made in memory: strict JSON (both readers), JSON with comments and trailing
// commas (RapidJSON with its relaxed flags), and full JSON5 (Orvex only).
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <rapidjson/document.h>

#include "json5/json5.h"

namespace {

// Each flavour is one generated text of the same entries: Strict is plain JSON, Commented adds
// comments and trailing commas, and Json5 further adds bare keys, single quotes and hex numbers.
// The values index the array in document(), so their order must match it.
enum class Flavour { Strict, Commented, Json5 };

// Whole entries are appended until the text reaches `target` (10 MiB by default), so it ends
// slightly over it.
std::string make_document(Flavour f, size_t target = 10u << 20) {
  bool j5 = f == Flavour::Json5, comments = f != Flavour::Strict;
  auto key = [&](std::string_view k) { return j5 ? std::string(k) : fmt::format("\"{}\"", k); };
  auto str = [&](std::string_view s) { return j5 ? fmt::format("'{}'", s) : fmt::format("\"{}\"", s); };
  std::string t = "{\n";
  for (int i = 0; t.size() < target; i++) {
    if (comments)
      t += fmt::format("  // entry {} of the generated settings\n", i);
    // Quoted in every flavour: the dot keeps this key from being a bare JSON5 name.
    t += fmt::format("  \"item.{}\": {{\n", i);
    t += fmt::format("    {}: {},\n", key("name"), str(fmt::format("Entry number {} \\u00e9 \\\"quoted\\\"", i)));
    // Entry 10 has size 130, written 0x82 in JSON5.
    t += fmt::format("    {}: {},\n", key("size"), j5 ? fmt::format("0x{:x}", i * 13) : std::to_string(i * 13));
    // Entry 1234 gives 234.25e-1, which is 23.425.
    t += fmt::format("    {}: {}.25e-1,\n", key("ratio"), i % 1000);
    t += fmt::format("    {}: [{}, {}, {}, {}],\n", key("tags"), str("alpha"), str("beta"), i, i % 2 ? "true" : "null");
    t += fmt::format("    {}: {{ {}: false, {}: [80, 100, 120] }}{}\n", key("nested"), key("on"), key("rulers"),
                     comments ? "," : "");
    t += "  },\n";
  }
  // Every entry ends in a comma, so this closing member keeps the strict text valid.
  t += fmt::format("  \"last\": 0{}\n}}\n", comments ? "," : "");
  return t;
}

const std::string &document(Flavour f) {
  // The first call builds all three texts; the readers call this before their loops, so that work
  // stays untimed.
  static const std::string docs[] = {make_document(Flavour::Strict), make_document(Flavour::Commented),
                                     make_document(Flavour::Json5)};
  return docs[int(f)];
}

void read_json5(benchmark::State &state, Flavour f) {
  const std::string &text = document(f);
  for (auto _ : state) {
    // The document is destroyed within the iteration, so freeing it is timed too, as with
    // RapidJSON's below.
    json5::Json5_Document d = json5::parse(text);
    if (!d.diagnostics.empty())
      state.SkipWithError("the document has diagnostics");
    benchmark::DoNotOptimize(d.root);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Parse takes its flags as a template argument, hence the template.
template <unsigned Flags> void read_rapidjson_with(benchmark::State &state, Flavour f) {
  const std::string &text = document(f);
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse<Flags>(text.data(), text.size());
    if (d.HasParseError())
      state.SkipWithError("RapidJSON could not read the document");
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

constexpr unsigned RELAXED = rapidjson::kParseCommentsFlag | rapidjson::kParseTrailingCommasFlag;
void read_rapidjson(benchmark::State &state, Flavour f) {
  read_rapidjson_with<rapidjson::kParseDefaultFlags>(state, f);
}
void read_rapidjson_relaxed(benchmark::State &state, Flavour f) { read_rapidjson_with<RELAXED>(state, f); }

BENCHMARK_CAPTURE(read_json5, strict_json, Flavour::Strict)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_rapidjson, strict_json, Flavour::Strict)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_json5, commented_json, Flavour::Commented)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_rapidjson_relaxed, commented_json, Flavour::Commented)->Unit(benchmark::kMillisecond);
// No RapidJSON partner: its relaxed flags still refuse bare keys and single quotes.
BENCHMARK_CAPTURE(read_json5, full_json5, Flavour::Json5)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
