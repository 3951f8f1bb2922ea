// Texts of the log: shell words and URLs without their user information.
#include <string>

#include "git/log.h"

namespace git {
namespace {

// Bytes a shell takes literally anywhere in a word. Others, such as "*", "~", "$" and all bytes of
// non-ASCII characters, cause quoting.
bool plain_word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("%+,-./:=@_").find(char(c)) != std::string_view::npos;
}

bool scheme_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Where a URL's host part ends inside running text: at its path, or at anything that cannot be
// part of a URL printed by git (blanks, controls, quotes, brackets).
bool ends_authority_in_text(unsigned char c) {
  // The unsigned type matters for "c <= ' '": as negative chars, UTF-8 bytes would pass that test
  // and end the host early.
  return c == '/' || c <= ' ' || c == 0x7f || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`';
}

}

void write_shell_word(std::string &out, std::string_view word) {
  // An empty word is written as '', or the argument would vanish from the line.
  bool plain = !word.empty();
  for (unsigned char c : word)
    if (!plain_word_byte(c)) {
      plain = false;
      break;
    }
  if (plain) {
    out += word;
    return;
  }
  out += '\'';
  for (char c : word) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one written
    // and a new quote opened: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
}

std::string url_without_userinfo(std::string_view text) {
  size_t sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0)
    return std::string(text);
  for (size_t i = 0; i < sep; i++)
    if (!scheme_byte(static_cast<unsigned char>(text[i])))
      return std::string(text);
  size_t host = sep + 3;
  size_t end = text.find('/', host);
  std::string_view authority = text.substr(host, end == std::string_view::npos ? std::string_view::npos : end - host);
  // The last "@" counts, as the user information may itself contain one.
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos)
    return std::string(text);
  std::string out(text.substr(0, host));
  out += text.substr(host + at + 1);
  return out;
}

std::string text_without_userinfo(std::string_view text) {
  std::string out;
  // Input before `copied` is already written or dropped; `from` is where the next search starts.
  size_t copied = 0;
  size_t from = 0;
  while (true) {
    size_t sep = text.find("://", from);
    if (sep == std::string_view::npos)
      break;
    size_t scheme = sep;
    while (scheme > 0 && scheme_byte(static_cast<unsigned char>(text[scheme - 1]))) scheme--;
    size_t host = sep + 3;
    size_t end = host;
    while (end < text.size() && !ends_authority_in_text(static_cast<unsigned char>(text[end]))) end++;
    // Moved on before either "continue", so that each round advances.
    from = host;
    // No scheme byte stands before "://", so this is not treated as a URL.
    if (scheme == sep)
      continue;
    size_t at = text.substr(host, end - host).rfind('@');
    if (at == std::string_view::npos)
      continue;
    out += text.substr(copied, host - copied);
    copied = host + at + 1;
    from = copied;
  }
  // A cut leaves `copied` above 0, so 0 means there was none.
  if (copied == 0)
    return std::string(text);
  out += text.substr(copied);
  return out;
}

}
