// The settings one document's editors hold: the window's layers for the document's language, its
// detected indentation, then the .editorconfig files above its file.
#include "app/workspace/workspace.h"

#include <array>
#include <cstdlib>
#include <memory_resource>

#include "json5/json5.h"
#include "config/layers.h"
#include "editorconfig/resolve.h"
#include "syntax/languages.h"
#include "text/piece_tree.h"

namespace app {

// Each line that isn't blank votes for tabs or spaces, and the changes of indentation between
// neighbouring space-indented lines vote for the size. Indents of 0, 4, 8, 4, 0 give four steps of
// 4, so the size is 4.
Detected_Indent detect_indentation(const text::Node *root) {
  int64_t lines = std::min<int64_t>(int64_t(text::tree_metrics(root).newlines) + 1, DETECT_LINES);
  int64_t length = text::tree_length(root);
  int64_t tab_lines = 0, space_lines = 0;
  int64_t previous = -1;  // the last indentation remembered, -1 for none
  std::array<int64_t, 9> steps{};
  char bytes[DETECT_LINE_BYTES];
  for (int64_t line = 0; line < lines; line++) {
    int64_t start = text::line_start(root, line);
    // The read may run past the line's end into the next lines; the scan below stops at the line
    // feed, so those bytes never count.
    int64_t n = text::read(root, start, {bytes, size_t(std::min<int64_t>(DETECT_LINE_BYTES, length - start))});
    int64_t spaces = 0;
    bool tab = false;
    int64_t i = 0;
    for (; i < n; i++) {
      char c = bytes[i];
      if (c == ' ')
        spaces++;
      else if (c == '\t')
        tab = true;
      else if (c != '\r')
        break;
    }
    // `previous` survives a blank line, so the lines on both sides of it are still compared.
    if (i == n || bytes[i] == '\n')
      continue;  // only blanks: ignored entirely
    // One tab anywhere in the indentation makes it a tab line. Its width in columns is unknown
    // here, so the next space line has nothing to be compared with.
    if (tab) {
      tab_lines++;
      previous = -1;
      continue;
    }
    if (spaces > 0)
      space_lines++;
    if (previous >= 0) {
      // Steps of 0 say nothing about the size, and those above 8 are more likely alignment than a
      // level.
      int64_t d = std::llabs(spaces - previous);
      if (d >= 1 && d <= 8)
        steps[size_t(d)]++;
    }
    previous = spaces;
  }
  Detected_Indent out;
  if (tab_lines == 0 && space_lines == 0)
    return out;
  out.found = true;
  // A tie goes to tabs. The size stays 0, which leaves the configured tab size in force.
  if (tab_lines >= space_lines)
    return out;
  out.spaces = true;
  int64_t count = 0;
  // The order settles ties, since a later size must have strictly more steps: with three steps
  // each of 2 and 4, 2 wins. Without a counted step the size stays 0.
  for (int64_t size : {2, 4, 8, 3, 6, 5, 7, 1}) {
    if (steps[size_t(size)] > count) {
      count = steps[size_t(size)];
      out.size = size;
    }
  }
  return out;
}

// Later sources overwrite earlier ones in `d`, so the order of the steps below is the precedence.
editor::Doc_Settings document_settings(Workspace &ws, Document *doc) {
  if (!config::default_layer.arena)
    config::load_defaults();
  const syntax::Language *lang = doc->language;
  config::Language_Names names;
  if (lang)
    names = {lang->id, lang->name, lang->aliases};
  std::pmr::monotonic_buffer_resource mem;
  const config::Settings_Layer *layers[2] = {ws.layers[0], ws.layers[1]};
  config::Settings s = config::resolve(layers, names, mem);

  editor::Doc_Settings d;
  // Not checked here; `tab_bind` puts 4 in place of a size of 0 or less.
  d.tab_size = s.editor_tab_size;
  d.insert_spaces = s.editor_insert_spaces;
  d.auto_close = s.editor_auto_closing_brackets != 3;  // "never"
  d.auto_indent = s.editor_auto_indent != 0;           // "none"
  d.word_wrap = s.editor_word_wrap == 1;               // "on"
  d.trim_trailing_whitespace = s.files_trim_trailing_whitespace;
  d.insert_final_newline = s.files_insert_final_newline;
  d.format_on_save = s.editor_format_on_save;
  d.indent_rainbow = s.editor_indent_rainbow;
  d.indent_guides = s.editor_guides_indentation;
  d.inlay_hints = s.editor_inlay_hints_enabled == 0;
  // Plain text has no comments: toggling one changes nothing there.
  d.line_comment = lang ? lang->line_comment : "";
  d.block_comment_start = lang ? lang->block_comment_start : "";
  d.block_comment_end = lang ? lang->block_comment_end : "";

  d.rulers = {};
  json5::Json5_Document rulers = json5::parse(s.editor_rulers);
  // `kept` advances only for an accepted number, so other elements leave no gap, and numbers
  // beyond the array's size are dropped.
  size_t kept = 0;
  for (const json5::Json5_Value &v : rulers.root.elements())
    if (v.kind == json5::Json5_Kind::Number && kept < d.rulers.size())
      d.rulers[kept++] = int64_t(v.number());

  if (s.editor_detect_indentation) {
    // The scan runs once per document and its answer is shared by all its tabs, so later edits
    // don't change the detected indentation.
    if (!doc->indent_detected_once) {
      doc->indent_detected_once = true;
      Detected_Indent found = detect_indentation(doc->buffer->root);
      doc->indent_detected = found.found;
      doc->detected_spaces = found.spaces;
      doc->detected_size = found.size;
    }
    if (doc->indent_detected) {
      d.insert_spaces = doc->detected_spaces;
      if (doc->detected_size >= 1)
        d.tab_size = doc->detected_size;
    }
  }

  // Last, so that a project's .editorconfig wins over the detected indentation.
  if (doc->has_path)
    editorconfig::apply_properties(editorconfig::resolve(doc->path), d);
  return d;
}

}
