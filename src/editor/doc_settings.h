// The settings of one document that its editor, the save command and the editor view read. The
// per-document settings resolve it from the settings layers and .editorconfig; nothing reads the
// settings files themselves while editing.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace editor {

// Member defaults are the built-in defaults of the settings they come from.
struct Doc_Settings {
  int64_t tab_size = 4;       // editor.tabSize: columns per tab stop and indentation level, >= 1
  bool insert_spaces = true;  // editor.insertSpaces
  bool auto_close = true;     // editor.autoClosingBrackets is not "never"
  bool auto_indent = true;    // editor.autoIndent is not "none"
  bool word_wrap = false;     // editor.wordWrap is "on"
  std::string line_comment = "//";
  std::string block_comment_start = "/*";
  std::string block_comment_end = "*/";
  bool trim_trailing_whitespace = false;  // files.trimTrailingWhitespace, used when saving
  bool insert_final_newline = false;      // files.insertFinalNewline, used when saving
  bool format_on_save = false;            // editor.formatOnSave, used when saving
  bool indent_rainbow = true;             // editor.indentRainbow
  bool indent_guides = true;              // editor.guides.indentation
  bool inlay_hints = true;                // editor.inlayHints.enabled is "on"
  std::array<int64_t, 8> rulers = {100};  // editor.rulers, unused slots 0
};

}
