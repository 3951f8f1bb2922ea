#include "config/edit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "json5/json5.h"
#include "config/schema.h"
#include "json5/text_scan.h"

namespace config {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool only_blanks(std::string_view s) {
  for (char c : s)
    if (!is_blank(c))
      return false;
  return true;
}

bool only_white_space(std::string_view s) {
  for (char c : s)
    if (!(c == ' ' || (c >= '\t' && c <= '\r')))
      return false;
  return true;
}

// The key in double quotes. Control bytes are escaped too: a raw line break would leave the
// string open and the whole file unreadable.
std::string quoted_key(std::string_view key) {
  std::string q = "\"";
  for (char c : key) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      q += '\\';
      q += c;
    } else if (u < 0x20 || u == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      q += buf;
    } else {
      q += c;
    }
  }
  return q + "\"";
}

std::string_view join(std::pmr::memory_resource &mem, std::initializer_list<std::string_view> pieces) {
  size_t total = 0;
  for (std::string_view p : pieces) total += p.size();
  char *out = static_cast<char *>(mem.allocate(total ? total : 1, 1));
  size_t at = 0;
  for (std::string_view p : pieces) {
    if (p.empty())
      continue;  // an empty view may have no data at all
    std::memcpy(out + at, p.data(), p.size());
    at += p.size();
  }
  return {out, total};
}

}

int64_t skip_trivia_at(std::string_view text, int64_t offset) {
  // The same white space as the reader's, so that a comma the reader accepts is found here too.
  return json5::skip_json5_trivia(text.data(), int64_t(text.size()), offset, nullptr);
}

int64_t line_start(std::string_view text, int64_t offset) {
  if (offset <= 0)
    return 0;
  size_t lf = text.rfind('\n', size_t(offset - 1));
  return lf == std::string_view::npos ? 0 : int64_t(lf) + 1;
}

int64_t line_end(std::string_view text, int64_t offset) {
  const char *s = text.data();
  int64_t n = int64_t(text.size()), p = offset;
  for (;;) {
    while (p < n) {
      char c = s[p];
      int len = 0;
      if (is_blank(c) || c == '\v' || c == '\f')
        len = 1;
      else if (static_cast<unsigned char>(c) >= 0x80)
        len = json5::unicode_space_length(s, n, p);
      if (len == 0)
        break;
      p += len;
    }
    if (p + 1 < n && s[p] == '/' && s[p + 1] == '*') {
      p = json5::skip_comment(s, n, p, nullptr);
      continue;
    }
    if (p + 1 < n && s[p] == '/' && s[p + 1] == '/') {
      // A line comment runs to its line feed; in a CRLF file the new line goes before the
      // carriage return, after the whole comment.
      size_t lf = text.find('\n', size_t(p));
      if (lf == std::string_view::npos)
        return n;
      return s[lf - 1] == '\r' ? int64_t(lf) - 1 : int64_t(lf);
    }
    break;
  }
  size_t brk = text.find_first_of("\n\r", size_t(p));
  return brk == std::string_view::npos ? n : int64_t(brk);
}

std::string_view inner_indent(std::string_view text, int64_t open, int64_t close) {
  size_t lf = text.find('\n', size_t(open + 1));
  while (lf != std::string_view::npos && int64_t(lf) < close) {
    int64_t ls = int64_t(lf) + 1, i = ls;
    while (i < close && is_blank(text[size_t(i)])) i++;
    if (i > ls && i < close && text[size_t(i)] != '\n' && text[size_t(i)] != '\r')
      return text.substr(size_t(ls), size_t(i - ls));
    lf = text.find('\n', size_t(i));
  }
  return "\t";
}

namespace {

// The text with the member `key` of `object` (an object of `text`) set to `value`: its value's
// bytes replaced, or the member added after the last one in the object's own layout.
std::string_view set_in_object(std::string_view text, const json5::Json5_Value &object, std::string_view key,
                               std::string_view value, std::pmr::memory_resource &mem) {
  std::string_view eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::string qkey_text = quoted_key(key);
  std::string_view qkey = qkey_text;
  auto before = [&](int64_t at) { return text.substr(0, size_t(at)); };
  auto from = [&](int64_t at) { return text.substr(size_t(at)); };
  auto span = [&](int64_t a, int64_t b) { return text.substr(size_t(a), size_t(b - a)); };

  if (const json5::Json5_Member *m = json5::find_member(object, key))
    return join(mem, {before(m->value.start), value, from(m->value.end)});

  int64_t open = object.start, close = object.end - 1;
  base::List<json5::Json5_Member> members = object.members();
  if (members.empty()) {
    int64_t ls = line_start(text, close);
    std::string_view indent = inner_indent(text, open, close);
    if (ls > open && only_blanks(span(ls, close)))
      return join(mem, {before(ls), indent, qkey, ": ", value, ",", eol, from(ls)});
    int64_t trimmed = close;
    while (trimmed > 0 && is_blank(text[size_t(trimmed - 1)])) trimmed--;
    return join(mem, {before(trimmed), eol, indent, qkey, ": ", value, ",", eol, from(close)});
  }

  const json5::Json5_Member &last = members[members.size() - 1];
  int64_t value_end = last.value.end;
  int64_t next = skip_trivia_at(text, value_end);
  bool comma = next < int64_t(text.size()) && text[size_t(next)] == ',';
  int64_t after = comma ? next + 1 : value_end;
  if (span(after, close).find('\n') == std::string_view::npos) {
    if (comma)
      return join(mem, {before(after), " ", qkey, ": ", value, ",", from(after)});
    return join(mem, {before(after), ", ", qkey, ": ", value, from(after)});
  }
  // A line break can hide inside a comment that ends on the closing brace's line; the new member
  // then goes just before the brace rather than after it.
  int64_t le = std::min(line_end(text, after), close);
  int64_t key_line = line_start(text, last.key_start);
  std::string_view lead = span(key_line, last.key_start);
  std::string_view indent = only_blanks(lead) ? lead : "\t";
  if (comma)
    return join(mem, {before(le), eol, indent, qkey, ": ", value, ",", from(le)});
  return join(mem, {before(value_end), ",", span(value_end, le), eol, indent, qkey, ": ", value, from(le)});
}

// The value text alone (a comment around it could swallow the comma written after it), or empty
// when it is not exactly one valid value.
std::string_view value_alone(std::string_view value) {
  json5::Json5_Document value_doc = json5::parse(value);
  if (value_doc.root.kind == json5::Json5_Kind::Invalid || value_doc.has_errors())
    return {};
  return value.substr(size_t(value_doc.root.start), size_t(value_doc.root.end - value_doc.root.start));
}

// Why a settings text cannot take a value, or Ok: a value that is not one valid value, a text with
// errors, a root that is neither an object nor nothing.
Set_Result refusal(std::string_view value, const json5::Json5_Document &doc) {
  if (value.empty())
    return Set_Result::Bad_Value;
  if (doc.has_errors())
    return Set_Result::File_Has_Errors;
  if (doc.root.kind != json5::Json5_Kind::Object && doc.root.kind != json5::Json5_Kind::Invalid)
    return Set_Result::Not_An_Object;
  return Set_Result::Ok;
}

}

Edited_Text set_value(std::string_view text, std::string_view key, std::string_view value,
                      std::pmr::memory_resource &mem) {
  value = value_alone(value);
  json5::Json5_Document doc = json5::parse(text);
  if (Set_Result r = refusal(value, doc); r != Set_Result::Ok)
    return {r};
  const json5::Json5_Value &root = doc.root;

  if (root.kind == json5::Json5_Kind::Invalid) {
    std::string_view eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    std::string qkey = quoted_key(key);
    std::string_view kept = only_white_space(text) ? std::string_view() : text;
    std::string_view kept_eol = kept.empty() || kept.ends_with('\n') ? std::string_view() : eol;
    return {Set_Result::Ok, join(mem, {kept, kept_eol, "{", eol, "\t", qkey, ": ", value, ",", eol, "}", eol})};
  }
  return {Set_Result::Ok, set_in_object(text, root, key, value, mem)};
}

Edited_Text set_member_value(std::string_view text, std::string_view object_key, std::string_view key,
                             std::string_view value, std::pmr::memory_resource &mem) {
  value = value_alone(value);
  json5::Json5_Document doc = json5::parse(text);
  if (Set_Result r = refusal(value, doc); r != Set_Result::Ok)
    return {r};
  const json5::Json5_Value &root = doc.root;
  const json5::Json5_Member *outer =
      root.kind == json5::Json5_Kind::Object ? json5::find_member(root, object_key) : nullptr;
  if (!outer || outer->value.kind != json5::Json5_Kind::Object) {
    const std::string object = "{ " + quoted_key(key) + ": " + std::string(value) + " }";
    return set_value(text, object_key, object, mem);
  }
  return {Set_Result::Ok, set_in_object(text, outer->value, key, value, mem)};
}

std::string_view new_user_settings(std::pmr::memory_resource &mem) {
  static const int64_t object_start = json5::parse(DEFAULT_SETTINGS_TEXT).root.start;
  return join(mem, {USER_SETTINGS_HEADER, DEFAULT_SETTINGS_TEXT.substr(size_t(object_start))});
}

}
