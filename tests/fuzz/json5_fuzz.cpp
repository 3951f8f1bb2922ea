// libFuzzer harness for the JSON5 reader and the settings layers: any bytes must parse, load and
// resolve without a crash, a hang or a broken invariant. Built only by `make fuzz` (clang).
#include <cstdio>
#include <cstdlib>
#include <memory_resource>

#include "json5/json5.h"
#include "config/layers.h"
#include "json5_invariants.h"

namespace {

const std::string_view GO_ALIASES[] = {"golang"};
const std::string_view CPP_ALIASES[] = {"c++", "C"};
const config::Language_Names LANGUAGES[] = {
    {"go", "Go", GO_ALIASES}, {"cpp", "C++", CPP_ALIASES}, {"json", "JSON", {}}};

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  json5::Json5_Document d = json5::parse(text);
  std::string broken = json5_invariants::check(d, text);
  if (!broken.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  std::pmr::monotonic_buffer_resource mem;
  json5::string_list(text, mem);

  config::load_defaults();
  config::Settings_Layer layer =
      config::load(text, size % 2 ? std::span(LANGUAGES) : std::span<const config::Language_Names>());
  for (const json5::Config_Diagnostic &g : layer.diagnostics)
    if (g.start < 0 || g.end > int64_t(size) || g.start > g.end || g.message.empty())
      std::abort();
  const config::Settings_Layer *layers[] = {&layer, nullptr};
  config::resolve(layers, LANGUAGES[0], mem);
  config::resolve(layers, {}, mem);
  return 0;
}
