// Document symbols: clangd's documentSymbol answer for a 10,000-line C++ file (1,000 structs of 3
// fields and 1 method, 1,000 functions), asked once of clangd itself, read into records beside
// RapidJSON's parse of the same body alone (what any reader of it pays at the least), and through
// the client's reader beside RapidJSON in the same iteration; and
// the breadcrumb's walk at a caret over 50,000 symbols.
#include "clangd_pipe.h"
#include "lsp/json.h"
#include "lsp/symbols.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <signal.h>
#include <sys/wait.h>

#include <memory_resource>
#include <string>

namespace {

std::string range(int l0, int c0, int l1, int c1) {
  return R"({"start":{"line":)" + std::to_string(l0) + R"(,"character":)" + std::to_string(c0) + R"(},"end":{"line":)" +
         std::to_string(l1) + R"(,"character":)" + std::to_string(c1) + "}}";
}

std::string symbol(const std::string &name, const char *detail, int kind, int l0, int l1, const std::string &children) {
  std::string s = R"({"name":")" + name + R"(","detail":")" + detail + R"(","kind":)" + std::to_string(kind) +
                  R"(,"range":)" + range(l0, 0, l1, 1) + R"(,"selectionRange":)" +
                  range(l0, 7, l0, 7 + int(name.size()));
  if (!children.empty())
    s += R"(,"children":[)" + children + "]";
  return s + "}";
}

// Each struct takes 6 lines and each function 4: 1,000 of each is 10,000 lines. The reply's body
// as clangd sent it; empty when clangd gave none.
const std::string &answer() {
  static const std::string body = [] {
    std::string source;  // JSON-escaped
    for (int i = 0; i < 1000; i++)
      source += "struct S" + std::to_string(i) +
                " {\\n  int field0;\\n  int field1;\\n  int field2;\\n  int method() const { return field0; }\\n};\\n";
    for (int i = 0; i < 1000; i++)
      source += "int function" + std::to_string(i) + "(int a, int b) {\\n  return a + b;\\n}\\n\\n";
    int to = -1, from = -1;
    const pid_t pid = bench::spawn_piped({"clangd", "--background-index=false"}, to, from);
    if (pid <= 0)
      return std::string();
    const std::string uri = "file:///tmp/orvex-bench-symbols.cpp";
    bench::send_frame(
        to, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"processId":null,"rootUri":null,)"
            R"("capabilities":{"textDocument":{"documentSymbol":{"hierarchicalDocumentSymbolSupport":true}}}}})");
    lsp::Framer f;
    bench::reply_body(from, f, 1);
    bench::send_frame(to, R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
    bench::send_frame(to, R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":")" +
                              uri + R"(","languageId":"cpp","version":1,"text":")" + source + R"("}}})");
    bench::reply_body(from, f, 0);  // parsed
    bench::send_frame(
        to, R"({"jsonrpc":"2.0","id":2,"method":"textDocument/documentSymbol","params":{"textDocument":{"uri":")" +
                uri + R"("}}})");
    std::string out = bench::reply_body(from, f, 2);
    close(to), close(from);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return out;
  }();
  return body;
}

void BM_document_symbols_read(benchmark::State &state) {
  const std::string &body = answer();
  if (body.empty()) {
    state.SkipWithError("clangd gave no answer");
    return;
  }
  int64_t symbols = 0;
  for (auto _ : state) {
    rapidjson::Document doc;
    lsp::parse_json(doc, body);
    std::pmr::monotonic_buffer_resource memory;
    const base::List<lsp::Document_Symbol> top = lsp::parse_document_symbols(lsp::get(&doc, "result"), memory);
    symbols = top.size();
    for (const lsp::Document_Symbol &s : top) symbols += s.children.size();
  }
  state.counters["symbols"] = double(symbols);
  state.counters["body_MB"] = double(body.size()) / 1e6;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}

void BM_rapidjson_parse_alone(benchmark::State &state) {
  const std::string &body = answer();
  if (body.empty()) {
    state.SkipWithError("clangd gave no answer");
    return;
  }
  for (auto _ : state) {
    rapidjson::Document doc;
    doc.Parse(body.data(), body.size());
    benchmark::DoNotOptimize(doc.IsObject());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}

// The same answer through the client's reader (records included) beside RapidJSON in the same iteration.
void BM_document_symbols_beside_rapidjson(benchmark::State &state) {
  const std::string &body = answer();
  if (body.empty()) {
    state.SkipWithError("clangd gave no answer");
    return;
  }
  bench::read_beside_rapidjson(state, body, lsp::Request_Kind::Document_Symbol, 2);
}

// 10,000 structs of 4 members: 50,000 symbols; the caret in the last struct's last member.
void BM_breadcrumb_walk(benchmark::State &state) {
  static rapidjson::Document doc;
  static std::pmr::monotonic_buffer_resource memory;
  static const base::List<lsp::Document_Symbol> symbols = [] {
    std::string out = "[";
    for (int i = 0; i < 10000; i++) {
      std::string members;
      for (int f = 0; f < 4; f++)
        members += (f ? "," : "") + symbol("m" + std::to_string(f), "int", 8, i * 6 + 1 + f, i * 6 + 1 + f, "");
      out += (i ? "," : "") + symbol("S" + std::to_string(i), "struct", 23, i * 6, i * 6 + 5, members);
    }
    lsp::parse_json(doc, out + "]");
    return lsp::parse_document_symbols(&doc, memory);
  }();
  const lsp::Position caret{9999 * 6 + 4, 0};
  for (auto _ : state) benchmark::DoNotOptimize(lsp::symbols_at({symbols.items, size_t(symbols.count)}, caret).size());
}

}

BENCHMARK(BM_document_symbols_read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rapidjson_parse_alone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_document_symbols_beside_rapidjson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_breadcrumb_walk)->Unit(benchmark::kMicrosecond);
