/*
 * Converts between file paths and file URIs byte by byte, so an absolute path without NUL bytes
 * survives the round trip even when it is not valid UTF-8. uri_to_path checks the scheme and
 * authority, cuts the path part out still escaped and leaves the decoding to percent_decode. No
 * state is kept, and results are allocated from the caller's memory resource.
 */
#include "lsp/uri.h"

#include "base/utf8.h"

#include <unicode/uchar.h>

namespace lsp {

namespace {

// "%", "?" and "#" must stay outside this set: uri_to_path would read them as an escape or as the
// end of the path.
bool unreserved_in_path(unsigned char b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
         b == '/' || b == '_' || b == '~';
}

// Equal under Unicode's simple case folding, character by character.
bool equal_folded(std::string_view a, std::string_view b) {
  // Each side has its own index because characters that fold together can differ in length: "ſ"
  // takes two bytes and folds to the one-byte "s".
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const base::Utf8_Char ca = base::decode_utf8(a, i), cb = base::decode_utf8(b, j);
    if (ca.well_formed != cb.well_formed ||
        u_foldCase(UChar32(ca.c), U_FOLD_CASE_DEFAULT) != u_foldCase(UChar32(cb.c), U_FOLD_CASE_DEFAULT))
      return false;
    i += size_t(ca.len), j += size_t(cb.len);
  }
  return i == a.size() && j == b.size();
}

int hex_value(unsigned char b) {
  if (b >= '0' && b <= '9')
    return b - '0';
  if (b >= 'a' && b <= 'f')
    return b - 'a' + 10;
  if (b >= 'A' && b <= 'F')
    return b - 'A' + 10;
  return -1;
}

}

std::pmr::string path_to_uri(std::string_view path, std::pmr::memory_resource &memory) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::pmr::string uri(&memory);
  uri.reserve(path.size() + 8);
  uri.append("file://");
  if (path.empty() || path[0] != '/')
    uri.push_back('/');
  for (char c : path) {
    // Where char is signed, a byte above 127 would index HEX with a negative number without this
    // cast. Byte 0xC3 gives HEX[12] and HEX[3], so "%C3".
    const unsigned char b = static_cast<unsigned char>(c);
    if (unreserved_in_path(b)) {
      uri.push_back(c);
    } else {
      const char e[3] = {'%', HEX[b >> 4], HEX[b & 15]};
      uri.append(e, 3);
    }
  }
  return uri;
}

std::optional<std::pmr::string> uri_to_path(std::string_view uri, std::pmr::memory_resource &memory) {
  constexpr std::string_view SCHEME = "file://";
  if (uri.size() < SCHEME.size() || !equal_folded(uri.substr(0, SCHEME.size()), SCHEME))
    return std::nullopt;
  std::string_view rest = uri.substr(SCHEME.size());
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos)
    return std::nullopt;
  const std::string_view authority = rest.substr(0, slash);
  if (!authority.empty() && !equal_folded(authority, "localhost"))
    return std::nullopt;
  std::string_view part = rest.substr(slash);
  // The cut comes before decoding, so an escaped "%3F" stays in the path as "?" instead of ending
  // it.
  return percent_decode(part.substr(0, part.find_first_of("?#")), memory);
}

std::optional<std::pmr::string> percent_decode(std::string_view part, std::pmr::memory_resource &memory) {
  std::pmr::string path(&memory);
  path.reserve(part.size());
  for (size_t i = 0; i < part.size(); i++) {
    if (part[i] == '\0')
      return std::nullopt;
    if (part[i] != '%') {
      path.push_back(part[i]);
      continue;
    }
    if (part.size() - i < 3)
      return std::nullopt;
    const int h = hex_value(static_cast<unsigned char>(part[i + 1]));
    const int l = hex_value(static_cast<unsigned char>(part[i + 2]));
    if (h < 0 || l < 0 || (h == 0 && l == 0))
      return std::nullopt;
    path.push_back(char(h << 4 | l));
    // With the loop's own step this passes the whole escape, so decoded bytes are not decoded
    // again: "%2541" gives "%41".
    i += 2;
  }
  return path;
}

}
