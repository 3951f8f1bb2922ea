// The .editorconfig properties that apply to one file, found by reading the .editorconfig files
// from the file's folder upwards until one declares itself the root.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "editor/doc_settings.h"

namespace editorconfig {

enum class Indent_Style : uint8_t { Tab, Space };

// indent_size is a number of columns or "tab" (the tab width).
struct Indent_Size {
  bool tab = false;
  int64_t columns = 0;  // >= 1 when not tab
  bool operator==(const Indent_Size &) const = default;
};

// Only these five keys take effect; each is absent until a matching section sets it.
struct Properties {
  std::optional<Indent_Style> indent_style;
  std::optional<Indent_Size> indent_size;
  std::optional<int64_t> tab_width;
  std::optional<bool> trim_trailing_whitespace;
  std::optional<bool> insert_final_newline;
  bool operator==(const Properties &) const = default;
};

// Bytes read of each .editorconfig: the files come with any cloned repository, so one of any size
// (or a sparse one of gigabytes) costs at most this; the lines that end past it are ignored.
constexpr int64_t MAX_FILE_BYTES = 1048576;
// Longer section globs match nothing: compiling one takes memory in proportion to its length, and
// no real section needs more.
constexpr size_t MAX_GLOB_BYTES = 4096;

// Never fails: an untitled document (empty path) gets nothing, an .editorconfig that exists but
// cannot be read switches .editorconfig off for the document, malformed lines and unknown values
// are skipped, and a section glob longer than MAX_GLOB_BYTES matches nothing. An indent_size or
// tab_width that is not a whole number within the bounds of the "editor.tabSize" setting is
// skipped too, and said once (per file, key and value) on standard error. The files are read
// again on every call.
Properties resolve(std::string_view path);

// Copies the resolved properties into a document's settings, after the settings layers.
void apply_properties(const Properties &props, editor::Doc_Settings &settings);

}
