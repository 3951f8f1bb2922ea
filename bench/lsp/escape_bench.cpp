// Escaping an 8 MiB source file for a JSON string (what the writer thread does to a document it
// streams into a didOpen), beside RapidJSON's Writer::String of the same bytes.
#include "lsp/json.h"

#include <benchmark/benchmark.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fstream>
#include <sstream>

namespace {

// The repository's own C++ (quotes, backslashes, tabs in places, a line feed per line), repeated
// to 8 MiB.
const std::string &source_file() {
  static const std::string text = [] {
    std::ifstream in(std::string(ORVEX_SOURCE_DIR) + "/src/text/piece_tree.cpp", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string one = s.str(), all;
    if (one.empty())
      one = "int main() { return printf(\"%s\\n\", \"x\"); }\n";
    while (all.size() < (size_t(8) << 20)) all += one;
    all.resize(size_t(8) << 20);
    return all;
  }();
  return text;
}

void BM_write_json_escaped(benchmark::State &state) {
  const std::string &text = source_file();
  lsp::Json_Buffer out;
  for (auto _ : state) {
    out.clear();
    lsp::write_json_escaped(out, text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_rapidjson_writer_string(benchmark::State &state) {
  const std::string &text = source_file();
  rapidjson::StringBuffer buffer;
  for (auto _ : state) {
    buffer.Clear();
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.String(text.data(), rapidjson::SizeType(text.size()));
    benchmark::DoNotOptimize(buffer.GetString());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

BENCHMARK(BM_write_json_escaped);
BENCHMARK(BM_rapidjson_writer_string);

}
