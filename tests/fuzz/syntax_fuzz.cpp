// libFuzzer harness for the syntax engine: a document in one of a set of grammars is parsed by the
// worker (its layers and folds adopted) and highlighted, whole and from its middle; the spans keep
// their order and bounds. The first byte picks the grammar, the second how many times the first of
// the parts that follow (separated by NUL bytes: opening, middle, closing) and the last are
// repeated, so that a few bytes make a document nested thousands deep. Built only by `make fuzz`.
#include "syntax/syntax.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr const char *LANGUAGES[] = {"markdown", "json",    "c",    "python", "html", "yaml",  "javascript",
                                     "cpp",      "rust",    "toml", "xml",    "bash", "lua",   "css",
                                     "latex",    "haskell", "ruby", "php",    "elm",  "fsharp"};
constexpr size_t TEXT_MAX = 1 << 17;

[[noreturn]] void broken(const char *what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void check(syntax::Syntax *s, int64_t from, int64_t to, int64_t size) {
  std::vector<syntax::Highlight_Span> spans;
  syntax::highlights(s, from, to, spans);
  int64_t at = std::max<int64_t>(from, 0);
  for (const syntax::Highlight_Span &span : spans) {
    if (span.start < at || span.end <= span.start)
      broken("spans in order and not empty");
    at = span.end;
  }
  if (at > std::min(to, size))
    broken("spans within the range and the text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2)
    return 0;
  syntax::Language *lang = syntax::language_by_id(LANGUAGES[data[0] % std::size(LANGUAGES)]);
  const size_t times = 1 + size_t(data[1]) * 16;
  std::string_view rest(reinterpret_cast<const char *>(data) + 2, size - 2);
  std::string_view parts[3];
  for (int i = 0; i < 2; i++) {
    const size_t nul = rest.find('\0');
    parts[i] = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  }
  parts[2] = rest;
  std::string text;
  for (size_t i = 0; i < times && text.size() < TEXT_MAX; i++) text += parts[0];
  text += parts[1];
  for (size_t i = 0; i < times && text.size() < 2 * TEXT_MAX; i++) text += parts[2];

  text::Buffer *buffer = text::buffer_from_string(text);
  syntax::Syntax *s = syntax::create(lang, buffer, nullptr, nullptr);
  for (;;) {
    syntax::update(s);
    if (s->layers_ready && s->folds_ready && s->layers_version == buffer->version &&
        s->folds_version == buffer->version)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const int64_t length = int64_t(text.size());
  check(s, 0, length, length);
  check(s, length / 2, length / 2 + 4096, length);
  syntax::destroy(s);
  text::buffer_destroy(buffer);
  return 0;
}
