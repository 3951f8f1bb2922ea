// Compact text forms of a JSON5 tree and its diagnostics, so that test tables can state both.
#pragma once
#include <string>

#include <fmt/format.h>

#include "json5/json5.h"

namespace json5_dump {

// Recurses into elements and members. An Invalid node prints its byte span, so "[tru, 1]" gives
// "[!1..4,1]" and a test sees where the bad value stands.
inline std::string dump(const json5::Json5_Value &v) {
  using json5::Json5_Kind;
  switch (v.kind) {
  case Json5_Kind::Invalid: return fmt::format("!{}..{}", v.start, v.end);
  case Json5_Kind::Null: return "null";
  case Json5_Kind::Bool: return v.boolean() ? "true" : "false";
  case Json5_Kind::Number: return fmt::format("{}", v.number());
  case Json5_Kind::String: return fmt::format("\"{}\"", v.string());
  case Json5_Kind::Array: {
    std::string s = "[";
    // The size is compared with 1, not 0, because the string already holds its opening bracket.
    for (const json5::Json5_Value &e : v.elements()) s += (s.size() > 1 ? "," : "") + dump(e);
    return s + "]";
  }
  case Json5_Kind::Object: {
    std::string s = "{";
    for (const json5::Json5_Member &m : v.members())
      s += fmt::format("{}{}:{}", s.size() > 1 ? "," : "", m.key, dump(m.value));
    return s + "}";
  }
  }
  return "?";
}

// Keeps the order of the list and does not sort by position, so a test also fixes the order of
// reporting.
inline std::string diags(const std::vector<json5::Config_Diagnostic> &list) {
  std::string s;
  for (const json5::Config_Diagnostic &d : list)
    s += fmt::format("{}{} {}..{} {}", s.empty() ? "" : "|", d.severity == json5::Severity::Error ? "E" : "W", d.start,
                     d.end, d.message);
  return s;
}

inline std::string diags(const json5::Json5_Document &d) { return diags(d.diagnostics); }

}
