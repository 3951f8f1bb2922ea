// Lexical path cleaning: the one place that turns two spellings of a path into one string.
#pragma once

#include <string>
#include <string_view>

namespace base {

// The path with repeated separators collapsed, "." elements dropped, ".." resolved against the
// element before it (at the root of an absolute path it is dropped; a relative path keeps leading
// ones) and no trailing separator; "." for an empty result. Nothing on the file system is consulted.
std::string lexical_clean(std::string_view path);

// Takes the first element of `rest` (everything before its first "/", possibly empty) and leaves
// what follows that "/" in `rest` (nothing when there was none).
inline std::string_view take_element(std::string_view &rest) {
  size_t slash = rest.find('/');
  std::string_view part = rest.substr(0, slash);
  rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  return part;
}

// `name` inside `folder`, with one "/" between them ("/" + name for the top folder).
std::string path_in(std::string_view folder, std::string_view name);

// The folder that holds a path: everything before its last "/" ("/" for a top-level entry, "." for
// a bare name).
std::string parent_folder(std::string_view path);

}
