// libFuzzer harness for the protocol record parsers: any JSON a server sends must give records
// without a crash, and any value written back must read back as the same value. The bytes are also tried as a
// URI and as a signature label. Built only by `make fuzz` (clang).
#include <cstdio>
#include <cstdlib>

#include "lsp/capabilities.h"
#include "lsp/parse.h"
#include "lsp/symbols.h"
#include "lsp/uri.h"
#include "lsp/workspace_edit.h"

namespace {

[[noreturn]] void broken(const char *what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void parse_all(const lsp::Json *v) {
  base::Arena arena;
  lsp::parse_capabilities(v, arena);
  lsp::parse_completion_list(v, arena);
  lsp::parse_completion_item(v, {}, arena);
  lsp::parse_diagnostics(v, arena);
  lsp::parse_hover(v, arena);
  lsp::parse_location(v, arena);
  lsp::parse_text_edits(v, arena);
  lsp::parse_command(v, arena);
  lsp::parse_workspace_edit(v, arena);
  {
    // An action written back for resolving is JSON.
    lsp::Json_Buffer out;
    lsp::write_code_action(out, lsp::parse_code_action(v, arena));
    rapidjson::Document back;
    if (!lsp::parse_json(back, out))
      broken("an action written back is JSON");
  }
  lsp::parse_workspace_symbols(v, arena);
  // No symbol tree is deeper than the limit, and the walk of it ends.
  const base::List<lsp::Document_Symbol> symbols = lsp::parse_document_symbols(v, arena);
  for (const lsp::Document_Symbol &s : symbols) {
    int depth = 1;
    for (const lsp::Document_Symbol *c = &s; !c->children.empty(); c = &c->children[0])
      if (++depth > lsp::SYMBOL_DEPTH_MAX)
        broken("a symbol tree deeper than the limit");
  }
  lsp::symbols_at({symbols.items, size_t(symbols.count)}, lsp::Position{1, 1});
  for (lsp::Encoding e : {lsp::Encoding::UTF16, lsp::Encoding::UTF8}) {
    lsp::Signature_Help h = lsp::parse_signature_help(v, e, arena);
    for (const lsp::Signature &s : h.signatures)
      for (const lsp::Parameter &p : s.parameters)
        if (p.start > p.end || p.end > int64_t(s.label.size()))
          broken("a parameter lies outside its label");
  }
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  std::pmr::memory_resource &heap = *std::pmr::new_delete_resource();
  if (std::optional<std::pmr::string> path = lsp::uri_to_path(text, heap)) {
    if (path->empty() || (*path)[0] != '/' || path->find('\0') != std::string::npos)
      broken("a path from a URI is absolute and holds no NUL");
    if (lsp::uri_to_path(lsp::path_to_uri(*path, heap), heap) != path)
      broken("a decoded path encodes and decodes to itself");
  }
  for (int64_t units = 0; units <= int64_t(size) + 1; units += 3)
    if (lsp::units_to_byte(text, units, lsp::Encoding::UTF16).value > int64_t(size))
      broken("label units stay inside the label");

  rapidjson::Document doc;
  if (!lsp::parse_json(doc, text))
    return 0;
  parse_all(&doc);
  if (doc.IsObject())
    for (const auto &m : doc.GetObject()) parse_all(&m.value);
  lsp::Json_Buffer out;
  lsp::write_value(out, &doc);
  rapidjson::Document back;
  if (!lsp::parse_json(back, out))
    broken("written values are JSON");
  lsp::Json_Buffer again;
  lsp::write_value(again, &back);
  if (again != out)
    broken("a value written back writes the same text again");
  return 0;
}
