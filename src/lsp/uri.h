// File URIs as servers read and write them. A path becomes "file://" and the path with every byte
// outside ASCII letters, digits and "-._~/" written as a %XX escape; a URI becomes a path only when
// it names a local file.
#pragma once
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>

namespace lsp {

// A relative or empty path is put under the root ("" gives "file:///").
std::pmr::string path_to_uri(std::string_view path, std::pmr::memory_resource &memory);

// The decoded path of a "file" URI (scheme in any case) whose authority is empty or "localhost"
// (any case), without its query and fragment. Nothing for another scheme or host, a URI without
// a path, a malformed escape ("%2", "%zz") and a NUL byte, escaped ("%00") or not (file calls
// would open a shorter path than the one shown).
std::optional<std::pmr::string> uri_to_path(std::string_view uri, std::pmr::memory_resource &memory);
// A path part with its %XX escapes decoded; nothing for a malformed escape or a NUL byte, escaped
// or not.
std::optional<std::pmr::string> percent_decode(std::string_view part, std::pmr::memory_resource &memory);

}
