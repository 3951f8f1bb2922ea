// What every document the scene converter writes must satisfy, whatever the scene: well-formed XML
// (one root "svg", balanced tags, quoted attributes, each once per tag, known entities only, no
// character XML forbids, valid UTF-8) and the same bytes on a second conversion. Shared by the
// converter's tests, which hold it against xmllint, and its fuzzer. Returns the first broken rule,
// or an empty string.
#pragma once
#include <array>
#include <memory_resource>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "excalidraw/excalidraw.h"

namespace svg_invariants {

// Converts one scene twice with the same made-up fonts, compares the results, and scans the text
// of a success as XML. The scan first decodes every character, then tests the fixed beginning and
// end, then goes through the tags once with a stack of open names. It is stricter than XML, since
// it accepts just the forms listed here: a name stops at "_" or ".", for example.
inline bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':';
}

// An "&" must begin one of the entities the writer uses.
inline bool entity_at(std::string_view s, size_t at) {
  // Near the end substr gives a shorter piece, so a cut "&am" matches nothing. Other references,
  // such as "&#10;", are refused too.
  for (std::string_view e : {"&amp;", "&quot;", "&lt;", "&gt;"})
    if (s.substr(at, e.size()) == e)
      return true;
  return false;
}

inline std::string check_xml(std::string_view s) {
  // This pass has to come first: in valid UTF-8 no byte of a multi-byte character equals an ASCII
  // one, which lets the tag scan below compare single bytes.
  for (size_t i = 0; i < s.size();) {
    const base::Utf8_Char d = base::decode_utf8(s, i);
    if (!d.well_formed)
      return "an ill-formed UTF-8 byte";
    if ((d.c < 0x20 && d.c != '\t' && d.c != '\n' && d.c != '\r') || d.c == 0xFFFE || d.c == 0xFFFF)
      return "a character XML forbids";
    i += size_t(d.len);
  }
  if (!s.starts_with("<svg ") || !s.ends_with("</svg>\n"))
    return "not one svg document";
  // Names of the elements still open, innermost last, as views into s.
  std::vector<std::string_view> open;
  size_t i = 0;
  bool root_closed = false;
  while (i < s.size()) {
    if (s[i] != '<') {
      if (s[i] == '&' && !entity_at(s, i))
        return "a bare ampersand in text";
      if (s[i] == '>')
        return "a bare greater-than sign in text";
      // The newline that ends the document is still read after the root has closed, so newlines
      // must pass here.
      if (root_closed && s[i] != '\n')
        return "text after the root";
      i++;
      continue;
    }
    if (root_closed)
      return "a second root";
    i++;
    const bool closing = i < s.size() && s[i] == '/';
    if (closing)
      i++;
    const size_t name_start = i;
    while (i < s.size() && name_char(s[i])) i++;
    const std::string_view name = s.substr(name_start, i - name_start);
    if (name.empty())
      return "a tag without a name";
    if (closing) {
      if (i >= s.size() || s[i] != '>')
        return "a closing tag with more than its name";
      if (open.empty() || open.back() != name)
        return "a closing tag that closes nothing open";
      open.pop_back();
      i++;
      // In "<g></g></svg>" inside the root, "</g>" leaves svg on the stack and the root stays
      // open; "</svg>" empties it.
      root_closed = open.empty();
      continue;
    }
    std::set<std::string_view> attributes;
    for (;;) {
      if (i >= s.size())
        return "a tag cut by the end";
      if (s[i] == '>') {
        open.push_back(name);
        i++;
        break;
      }
      if (s.substr(i, 2) == "/>") {
        i += 2;
        // A self-closed tag is never pushed, so an empty stack here means that the tag was the
        // root itself.
        root_closed = open.empty();
        break;
      }
      // Exactly one space: a second one, or the one in "<g />", leads to an empty attribute name
      // and is refused below.
      if (s[i] != ' ')
        return "attributes not separated by a space";
      i++;
      const size_t attr_start = i;
      while (i < s.size() && name_char(s[i])) i++;
      const std::string_view attr = s.substr(attr_start, i - attr_start);
      if (attr.empty() || s.substr(i, 2) != "=\"")
        return "an attribute without a quoted value";
      if (!attributes.insert(attr).second)
        return "an attribute given twice";
      i += 2;
      // A ">" may stand inside a value, though not in text.
      for (; i < s.size() && s[i] != '"'; i++) {
        if (s[i] == '<')
          return "a less-than sign in an attribute";
        if (s[i] == '&' && !entity_at(s, i))
          return "a bare ampersand in an attribute";
      }
      if (i >= s.size())
        return "an attribute value cut by the end";
      i++;
    }
  }
  if (!open.empty())
    return "a tag left open";
  return {};
}

inline std::array<std::string, excalidraw::FONT_COUNT> some_fonts() {
  std::array<std::string, excalidraw::FONT_COUNT> fonts;
  // The ampersand makes a family name written without escaping fail the scan, and the cleared
  // entry covers a font without a name.
  for (int id = 0; id < excalidraw::FONT_COUNT; id++) fonts[size_t(id)] = "Family " + std::to_string(id) + " & co";
  fonts[4].clear();
  return fonts;
}

inline std::string check(std::string_view scene, bool dark) {
  const auto fonts = some_fonts();
  const excalidraw::Svg_Result a = excalidraw::to_svg(scene, fonts, *std::pmr::new_delete_resource(), dark);
  const excalidraw::Svg_Result b = excalidraw::to_svg(scene, fonts, *std::pmr::new_delete_resource(), dark);
  // Compared before looking at ok, so failures must repeat as well.
  if (a.ok != b.ok || a.svg != b.svg)
    return "two conversions differ";
  if (!a.ok)
    return a.svg.empty() ? std::string() : "text returned with a failure";
  return check_xml(a.svg);
}

}
