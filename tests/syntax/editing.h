// An editor on a parsed document whose indentation provider is the syntax state, as a tab's is.
#pragma once
#include "support.h"

#include "syntax/indent.h"

#include "editor/editor.h"

namespace syntax_test {

// Parses the text, then attaches an editor to the same buffer, so text() shows what editing
// commands did. Indent requests reach answer() with this object's address as data, so it must not
// move. doc is declared first: it exists before the editor and outlives its detach and destroy.
struct Editing {
  Parsed_Doc doc;
  editor::Editor ed;
  Editing(const char *lang, std::string_view text, editor::Doc_Settings settings = {}) : doc(lang, text) {
    editor::Editor_Source source{doc.buffer, settings};
    source.indent_for_line = answer;
    source.indent_data = this;
    editor::editor_init(ed, source);
    editor::attach(ed);
  }
  ~Editing() {
    editor::detach(ed);
    editor::editor_destroy(ed);
  }
  static editor::Indent_Answer answer(void *data, int64_t line) {
    auto *e = static_cast<Editing *>(data);
    syntax::Indent_Result r = syntax::indent_for_line(e->doc.syntax, line, e->ed.settings.tab_size);
    return {r.columns, r.answered};
  }
  std::string text() const { return text::to_string(doc.buffer->root); }
};

}
