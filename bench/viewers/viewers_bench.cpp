// Reading the system's CA bundle into certificate cards beside `openssl storeutl -noout -text
// -certs` on the same file, the content test over 10,000 files beside `file --mime-type` on
// them (one run over a list of the files), and the hex view's load of 64 MiB beside
// `dd bs=1M count=64 of=/dev/null` on the same file (the read floor; both from the page cache).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/viewers/cert_model.h"
#include "app/viewers/hex_view.h"
#include "app/viewers/viewer_choice.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *BUNDLE = "/etc/ssl/certs/ca-certificates.crt";

void Cert_Load_Bundle(benchmark::State &state) {
  app::Cert_View view;
  view.path = BUNDLE;
  for (auto _ : state) {
    app::cert_load(view);
    benchmark::DoNotOptimize(view.certs.data());
  }
  state.counters["certificates"] = double(view.certs.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(BUNDLE)));
}

void Cert_Bundle_Openssl_Storeutl(benchmark::State &state) {
  size_t out = 0;
  for (auto _ : state) out = bench::run_tool("openssl", {"storeutl", "-noout", "-text", "-certs"}, BUNDLE).size();
  state.counters["output_bytes"] = double(out);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(BUNDLE)));
}

// 10,000 files of a few kilobytes: source text, binary data with zero bytes, UTF-16 text, and
// certificate files (a PEM bundle's blocks, keys, and names that hold no certificate).
struct Tree {
  fs::path root;
  std::vector<std::string> files;
  std::string list;  // the file names, one a line
  Tree() {
    root = fs::temp_directory_path() / ("orvex-viewers-bench-" + std::to_string(getpid()));
    fs::create_directories(root);
    std::mt19937 rng(10000);
    std::ifstream in(BUNDLE, std::ios::binary);
    const std::string bundle((std::istreambuf_iterator<char>(in)), {});
    const size_t block = bundle.find("-----END CERTIFICATE-----");
    const std::string pem = block == std::string::npos ? std::string() : bundle.substr(0, block + 26);
    for (int i = 0; i < 10000; i++) {
      std::string name, body;
      switch (i % 10) {
      case 0: name = "c" + std::to_string(i) + ".pem", body = pem; break;
      case 1:
        name = "k" + std::to_string(i) + ".crt",
        body = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
        break;
      case 2:
      case 3: {
        name = "b" + std::to_string(i) + ".bin";
        body.resize(4096);
        for (char &c : body) c = char(rng() % 256);
        break;
      }
      case 4:
        name = "w" + std::to_string(i) + ".txt",
        body = std::string("\xFF\xFE", 2) + std::string(2000, 'a') + std::string(2000, '\0');
        break;
      default:
        name = "s" + std::to_string(i) + ".cpp";
        for (int line = 0; body.size() < 3000; line++)
          body += "int value_" + std::to_string(line) + " = " + std::to_string(rng()) + ";\n";
      }
      const fs::path p = root / name;
      std::ofstream(p, std::ios::binary) << body;
      files.push_back(p.string());
      list += p.string() + "\n";
    }
    std::ofstream(root / "list") << list;
  }
  ~Tree() { fs::remove_all(root); }
};

Tree &tree() {
  static Tree t;
  return t;
}

void Content_Test_10000(benchmark::State &state) {
  Tree &t = tree();
  size_t hex = 0;
  for (auto _ : state) {
    hex = 0;
    for (const std::string &f : t.files) hex += app::content_editor(f) == app::Editor_Kind::Hex;
  }
  state.counters["hex"] = double(hex);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(t.files.size()));
}

void Content_File_Mime_Type_10000(benchmark::State &state) {
  Tree &t = tree();
  size_t lines = 0;
  for (auto _ : state) {
    const std::string out = bench::run_tool("file", {"--mime-type", "-f"}, (t.root / "list").string());
    lines = size_t(std::count(out.begin(), out.end(), '\n'));
  }
  state.counters["files"] = double(lines);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(t.files.size()));
}

// 64 MiB of random bytes, made once.
struct Hex_File {
  fs::path path;
  Hex_File() {
    path = fs::temp_directory_path() / ("orvex-hex-bench-" + std::to_string(getpid()));
    std::mt19937_64 rng(64);
    std::vector<uint64_t> block(1 << 17);
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 64; i++) {
      for (uint64_t &v : block) v = rng();
      out.write(reinterpret_cast<const char *>(block.data()), std::streamsize(block.size() * 8));
    }
  }
  ~Hex_File() { fs::remove(path); }
};
Hex_File &hex_file() {
  static Hex_File f;
  return f;
}

void Hex_Load_64MiB(benchmark::State &state) {
  app::Hex_View view;
  view.path = hex_file().path.string();
  for (auto _ : state) {
    app::hex_load(view);
    benchmark::DoNotOptimize(view.bytes.get());
  }
  state.counters["bytes"] = double(view.length);
  state.SetBytesProcessed(int64_t(state.iterations()) * view.length);
}

void Hex_Dd_64MiB(benchmark::State &state) {
  const std::string input = "if=" + hex_file().path.string();
  for (auto _ : state) bench::run_tool("dd", {"bs=1M", "count=64", "of=/dev/null", "status=none"}, input);
  state.SetBytesProcessed(int64_t(state.iterations()) * app::HEX_LIMIT);
}

BENCHMARK(Hex_Load_64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(Hex_Dd_64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(Cert_Load_Bundle)->Unit(benchmark::kMillisecond);
BENCHMARK(Cert_Bundle_Openssl_Storeutl)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Content_Test_10000)->Unit(benchmark::kMillisecond);
BENCHMARK(Content_File_Mime_Type_10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
