#include "lsp/json.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lsp {

Json_Kind json_kind(const Json *v) {
  if (!v)
    return Json_Kind::Absent;
  switch (v->GetType()) {
  case rapidjson::kNullType: return Json_Kind::Null;
  case rapidjson::kFalseType:
  case rapidjson::kTrueType: return Json_Kind::Boolean;
  case rapidjson::kStringType: return Json_Kind::String;
  case rapidjson::kArrayType: return Json_Kind::Array;
  case rapidjson::kObjectType: return Json_Kind::Object;
  case rapidjson::kNumberType: return v->IsInt64() ? Json_Kind::Integer : Json_Kind::Float;
  }
  return Json_Kind::Absent;
}

const Json *get(const Json *v, std::string_view key) {
  if (!v || !v->IsObject())
    return nullptr;
  for (auto m = v->MemberBegin(); m != v->MemberEnd(); ++m) {
    if (std::string_view(m->name.GetString(), m->name.GetStringLength()) == key)
      return &m->value;
  }
  return nullptr;
}

namespace {

// The nearest double of a JSON number's text, or nothing when it is too large for one.
std::optional<double> exact_double(std::string_view digits) {
  double d = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), d);
  if (r.ec == std::errc() && r.ptr == digits.data() + digits.size())
    return d;
  if (r.ec != std::errc::result_out_of_range)
    return std::nullopt;
  // Out of range either way: strtod tells underflow (a zero or a denormal) from overflow.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  const std::string text(digits);
  d = strtod_l(text.c_str(), nullptr, c_locale);
  if (std::isinf(d))
    return std::nullopt;
  return d;
}

// Forwards the reader's events to the document, with numbers (all of them arrive as their text)
// read by from_chars and exact_double, and stops at nesting past the bound.
struct Exact_Handler {
  rapidjson::Document &doc;
  int depth = 0;

  bool Null() { return doc.Null(); }
  bool Bool(bool b) { return doc.Bool(b); }
  bool Int(int i) { return doc.Int64(i); }
  bool Uint(unsigned u) { return doc.Int64(u); }
  bool Int64(int64_t i) { return doc.Int64(i); }
  bool Uint64(uint64_t u) { return doc.Double(double(u)); }
  bool Double(double d) { return doc.Double(d); }
  bool RawNumber(const char *str, rapidjson::SizeType length, bool) {
    // The reader hands only well-formed numbers: one whose digits all read as an integer is one
    // (a fraction or an exponent stops from_chars early, too many digits overflow it).
    int64_t n = 0;
    auto r = std::from_chars(str, str + length, n);
    if (r.ec == std::errc() && r.ptr == str + length)
      return doc.Int64(n);
    std::optional<double> d = exact_double({str, length});
    return d && doc.Double(*d);
  }
  bool String(const char *str, rapidjson::SizeType length, bool copy) { return doc.String(str, length, copy); }
  bool Key(const char *str, rapidjson::SizeType length, bool copy) { return doc.Key(str, length, copy); }
  bool StartObject() { return ++depth <= JSON_DEPTH_MAX && doc.StartObject(); }
  bool EndObject(rapidjson::SizeType members) {
    depth--;
    return doc.EndObject(members);
  }
  bool StartArray() { return ++depth <= JSON_DEPTH_MAX && doc.StartArray(); }
  bool EndArray(rapidjson::SizeType elements) {
    depth--;
    return doc.EndArray(elements);
  }
};

}

namespace {

// The reader descends by recursion, which is as deep as the nesting: the handler refuses an array
// or object past JSON_DEPTH_MAX before the reader enters it, so the stack a parse takes is bounded.
template <unsigned flags, class Stream> bool parse_stream(rapidjson::Document &doc, Stream &bytes) {
  bool ok = false;
  auto generate = [&](rapidjson::Document &d) {
    rapidjson::Reader reader;
    Exact_Handler handler{d};
    ok = !reader.Parse<flags | rapidjson::kParseNumbersAsStringsFlag>(bytes, handler).IsError();
    return ok;
  };
  doc.Populate(generate);
  if (!ok)
    doc.SetNull();
  return ok;
}

}

bool parse_json(rapidjson::Document &doc, std::string_view text) {
  rapidjson::MemoryStream bytes(text.data(), text.size());
  return parse_stream<rapidjson::kParseDefaultFlags>(doc, bytes);
}

bool parse_json_in_place(rapidjson::Document &doc, std::string &text) {
  // The stream ends at a NUL, as the other one ends at the size: c_str() puts one after the last byte.
  rapidjson::InsituStringStream bytes(text.data());
  return parse_stream<rapidjson::kParseInsituFlag>(doc, bytes);
}

std::optional<int64_t> json_integer(const Json *v) {
  if (!v || !v->IsNumber())
    return std::nullopt;
  if (v->IsInt64())
    return v->GetInt64();
  // Truncating a value outside the integers' range (or not finite) is undefined in C++: such a
  // number counts as missing. -2^63 is in range, 2^63 is not.
  const double d = std::trunc(v->GetDouble());
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
    return std::nullopt;
  return int64_t(d);
}

std::string_view json_string(const Json *v) {
  if (!v || !v->IsString())
    return {};
  return {v->GetString(), v->GetStringLength()};
}

namespace {

bool needs_escape(unsigned char b) { return b < 0x20 || b == '"' || b == '\\'; }

// The first byte at or after p that needs an escape, or end. Source text is mostly long runs that
// need none, so they are passed sixteen bytes at a time.
const char *next_escape(const char *p, const char *end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), control_max = _mm_set1_epi8(0x1F);
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    // Unsigned b <= 0x1F exactly when max(b, 0x1F) is 0x1F.
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                     _mm_cmpeq_epi8(_mm_max_epu8(v, control_max), control_max));
    if (int mask = _mm_movemask_epi8(hit))
      return p + __builtin_ctz(unsigned(mask));
  }
#endif
  while (p < end && !needs_escape(static_cast<unsigned char>(*p))) p++;
  return p;
}

}

void write_json_escaped(Json_Buffer &out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  const char *p = text.data(), *end = p + text.size();
  for (;;) {
    const char *run = p;
    p = next_escape(p, end);
    out.append(run, size_t(p - run));
    if (p == end)
      return;
    const unsigned char b = static_cast<unsigned char>(*p++);
    switch (b) {
    case '"': out.append("\\\"", 2); break;
    case '\\': out.append("\\\\", 2); break;
    case '\t': out.append("\\t", 2); break;
    case '\n': out.append("\\n", 2); break;
    case '\r': out.append("\\r", 2); break;
    default: {
      const char u[6] = {'\\', 'u', '0', '0', HEX[b >> 4], HEX[b & 15]};
      out.append(u, 6);
    }
    }
  }
}

void write_json_string(Json_Buffer &out, std::string_view text) {
  out.push_back('"');
  write_json_escaped(out, text);
  out.push_back('"');
}

void write_integer(Json_Buffer &out, int64_t n) {
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, size_t(r.ptr - digits));
}

namespace {

void append_float(Json_Buffer &out, double d) {
  if (!std::isfinite(d)) {
    // JSON has no spelling for these; the parser never makes them.
    out.append("null");
    return;
  }
  char digits[40];
  auto r = std::to_chars(digits, digits + sizeof digits, d, std::chars_format::general);
  for (const char *c = digits; c < r.ptr; c++) {
    if (*c != '+')
      out.push_back(*c);
  }
}

void write_nested(Json_Buffer &out, const Json *v, int depth) {
  switch (json_kind(v)) {
  case Json_Kind::Absent:
  case Json_Kind::Null: out.append("null"); return;
  case Json_Kind::Integer: write_integer(out, v->GetInt64()); return;
  case Json_Kind::Float: append_float(out, v->GetDouble()); return;
  case Json_Kind::Boolean: out.append(v->GetBool() ? "true" : "false"); return;
  case Json_Kind::String: write_json_string(out, json_string(v)); return;
  case Json_Kind::Array:
  case Json_Kind::Object: break;
  }
  if (depth >= JSON_DEPTH_MAX) {
    out.append("null");
    return;
  }
  if (v->IsArray()) {
    out.push_back('[');
    bool first = true;
    for (const Json &e : v->GetArray()) {
      if (!first)
        out.push_back(',');
      first = false;
      write_nested(out, &e, depth + 1);
    }
    out.push_back(']');
    return;
  }
  out.push_back('{');
  bool first = true;
  for (auto m = v->MemberBegin(); m != v->MemberEnd(); ++m) {
    if (!first)
      out.push_back(',');
    first = false;
    write_json_string(out, json_string(&m->name));
    out.push_back(':');
    write_nested(out, &m->value, depth + 1);
  }
  out.push_back('}');
}

}

void write_value(Json_Buffer &out, const Json *v) { write_nested(out, v, 0); }

void write_position(Json_Buffer &out, int64_t line, int64_t character) {
  out.append("{\"line\":");
  write_integer(out, line);
  out.append(",\"character\":");
  write_integer(out, character);
  out.push_back('}');
}

void write_range(Json_Buffer &out, Range r) {
  out.append("{\"start\":");
  write_position(out, r.start);
  out.append(",\"end\":");
  write_position(out, r.end);
  out.push_back('}');
}

}
