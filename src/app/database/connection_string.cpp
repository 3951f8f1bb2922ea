#include "app/database/connection_string.h"

#include <algorithm>
#include <limits>

#include "base/ascii.h"
#include "platform/keyring.h"

namespace app {

namespace {

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '%' && i + 2 < s.size() && base::hex_value(s[i + 1]) >= 0 && base::hex_value(s[i + 2]) >= 0) {
      out += char(base::hex_value(s[i + 1]) * 16 + base::hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

void parse_url(std::string_view rest, Connection_Fields &f) {
  rest = rest.substr(0, rest.find('?'));
  std::string_view host_part = rest;
  if (size_t at = rest.find('@'); at != std::string_view::npos) {
    std::string_view info = rest.substr(0, at);
    host_part = rest.substr(at + 1);
    size_t colon = info.find(':');
    f.user = percent_decode(info.substr(0, colon));
    if (colon != std::string_view::npos) {
      std::string password = percent_decode(info.substr(colon + 1));
      f.password = password;
      platform::zero_secret(password);
    }
  }
  std::string_view host_port = host_part;
  if (size_t slash = host_part.find('/'); slash != std::string_view::npos) {
    host_port = host_part.substr(0, slash);
    f.database = percent_decode(host_part.substr(slash + 1));
  }
  // A bracketed host (an IPv6 address) is the text inside the brackets; its port follows "]:".
  if (!host_port.empty() && host_port[0] == '[') {
    if (size_t close = host_port.find(']'); close != std::string_view::npos) {
      f.host = std::string(host_port.substr(1, close - 1));
      std::string_view after = host_port.substr(close + 1);
      if (!after.empty() && after[0] == ':')
        f.port = read_port(after.substr(1));
      return;
    }
  }
  size_t colon = host_port.find(':');
  f.host = std::string(host_port.substr(0, colon));
  if (colon != std::string_view::npos)
    f.port = read_port(host_port.substr(colon + 1));
}

void parse_pairs(std::string_view text, Connection_Fields &f) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && text[i] == ' ') i++;
    if (i >= n)
      break;
    size_t key_start = i;
    while (i < n && text[i] != ' ' && text[i] != '=') i++;
    std::string key = base::ascii_lower(text.substr(key_start, i - key_start));
    if (i >= n || text[i] != '=')
      continue;  // a word without a value
    i++;
    std::string value;
    if (i < n && text[i] == '\'') {
      i++;
      while (i < n && text[i] != '\'') {
        if (text[i] == '\\' && i + 1 < n) {
          value += text[i + 1];
          i += 2;
        } else {
          value += text[i++];
        }
      }
      if (i < n)
        i++;  // the closing quote
    } else {
      size_t value_start = i;
      while (i < n && text[i] != ' ') i++;
      value = std::string(text.substr(value_start, i - value_start));
    }
    if (key == "host")
      f.host = value;
    else if (key == "port")
      f.port = read_port(value);
    else if (key == "dbname" || key == "db" || key == "database")
      f.database = value;
    else if (key == "user")
      f.user = value;
    else if (key == "password" || key == "passwd")
      f.password = value;
    else if (key == "account")
      f.account = value;
    else if (key == "warehouse")
      f.warehouse = value;
    else if (key == "role")
      f.role = value;
    platform::zero_secret(value);  // it may have been the password
  }
}

}  // namespace

Connection_Fields::~Connection_Fields() { platform::zero_secret(password); }

int64_t read_port(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  int base = 10;
  if (i + 2 < text.size() && text[i] == '0') {
    char p = char(text[i + 1] | 0x20);
    int prefixed = p == 'b' ? 2 : p == 'o' ? 8 : p == 'd' ? 10 : p == 'z' ? 12 : p == 'x' ? 16 : 0;
    // The prefix counts only when a digit of its base follows it ("0b" alone is the number 0).
    if (prefixed && base::digit_value(text[i + 2]) < prefixed) {
      base = prefixed;
      i += 2;
    }
  }
  const uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max());
  uint64_t value = 0;
  bool any = false;
  for (; i < text.size(); i++) {
    char c = text[i];
    if (c == '_' && any && i + 1 < text.size() && base::digit_value(text[i + 1]) < base)
      continue;
    int d = base::digit_value(c);
    if (d >= base)
      break;
    any = true;
    value = value > (limit - uint64_t(d)) / uint64_t(base) ? limit : value * uint64_t(base) + uint64_t(d);
  }
  return negative ? -int64_t(value) : int64_t(value);
}

Url_Password url_password(std::string_view url) {
  Url_Password out;
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0)
    return out;
  for (char c : url.substr(0, scheme_end))
    if (base::digit_value(c) >= 36 && c != '+' && c != '-' && c != '.')
      return out;
  const size_t start = scheme_end + 3;
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const size_t at = url.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < start)
    return out;
  out.at = at;
  out.colon = std::min(url.substr(0, at).find(':', start), at);
  return out;
}

Connection_Fields parse_connection_string(std::string_view text) {
  Connection_Fields f;
  size_t scheme_end = text.find("://");
  bool url = scheme_end != std::string_view::npos && scheme_end + 3 < text.size() &&
             text.substr(0, scheme_end).find(' ') == std::string_view::npos;
  if (url)
    parse_url(text.substr(scheme_end + 3), f);
  else
    parse_pairs(text, f);
  return f;
}

}  // namespace app
