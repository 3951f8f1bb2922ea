/*
 * Translates between written key notation and Key values. key_from_name is the one judge of names
 * in angle brackets, used by parse_keys for whole strings and by seq_key for a single table entry,
 * while key_name writes a key back. Several spellings fold to one Key, so a round trip yields one
 * standard form: "<enter>" comes back as "<CR>".
 */
#include "vim/keys.h"

#include "base/utf8.h"

namespace vim {

// The order must follow Special, because key_name indexes by its value. A new special key needs an
// entry here and in NAMED_KEYS to be both written and read.
const std::string_view KEY_NAMES[15] = {"",     "Esc",   "CR",   "BS",  "Tab",    "Del",      "Up",    "Down",
                                        "Left", "Right", "Home", "End", "PageUp", "PageDown", "Insert"};

namespace {

struct Named {
  std::string_view name;
  Key key;
};

// The names must be in lower case, since equals_folded folds only the name it is given.
const Named NAMED_KEYS[] = {
    {"esc", special(Special::Esc)},
    {"cr", special(Special::CR)},
    {"return", special(Special::CR)},
    {"enter", special(Special::CR)},
    {"nl", special(Special::CR)},
    {"bs", special(Special::BS)},
    {"backspace", special(Special::BS)},
    {"tab", special(Special::Tab)},
    {"del", special(Special::Del)},
    {"delete", special(Special::Del)},
    {"up", special(Special::Up)},
    {"down", special(Special::Down)},
    {"left", special(Special::Left)},
    {"right", special(Special::Right)},
    {"home", special(Special::Home)},
    {"end", special(Special::End)},
    {"pageup", special(Special::Page_Up)},
    {"pagedown", special(Special::Page_Down)},
    {"insert", special(Special::Insert)},
    {"space", plain(' ')},
    {"lt", plain('<')},
    {"bar", plain('|')},
    {"bslash", plain('\\')},
};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// `name` equals `lower` (which is in lower case) but for the case of ASCII letters.
bool equals_folded(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size())
    return false;
  for (size_t i = 0; i < name.size(); i++)
    if (ascii_lower(name[i]) != lower[i])
      return false;
  return true;
}

}

// Looked up for each table row of a key name at each key the engine parses: nothing allocated.
std::optional<Key> key_from_name(std::string_view name) {
  for (const Named &n : NAMED_KEYS)
    if (equals_folded(name, n.name))
      return n.key;
  if (name.size() > 2 && equals_folded(name.substr(0, 2), "c-")) {
    // Exactly one well-formed character must follow "c-": "c-ab" is no name.
    base::Utf8_Char d = base::decode_utf8(name, 2);
    if (!d.well_formed || size_t(d.len) != name.size() - 2)
      return std::nullopt;
    // Control letters have no case, so "<C-W>" and "<C-w>" are the same key.
    if (d.c >= 'A' && d.c <= 'Z')
      d.c += 'a' - 'A';
    // These three give the key parse_keys makes of the bytes 8, 13 and 27. Control i and j stay
    // Control keys here, although the raw bytes 9 and 10 read as Tab and CR.
    switch (d.c) {
    case 'h': return special(Special::BS);
    case 'm': return special(Special::CR);
    case '[': return special(Special::Esc);
    default: return control(d.c);
    }
  }
  return std::nullopt;
}

Keys parse_keys(std::string_view text, std::pmr::memory_resource *mem) {
  Keys keys(mem);
  for (size_t at = 0; at < text.size();) {
    auto b = static_cast<unsigned char>(text[at]);
    // Must come before the Control range below, which also covers 8, 9, 10 and 13.
    switch (b) {
    case 8:
    case 127: keys.push_back(special(Special::BS)), at++; continue;
    case 9: keys.push_back(special(Special::Tab)), at++; continue;
    case 10:
    case 13: keys.push_back(special(Special::CR)), at++; continue;
    case 27: keys.push_back(special(Special::Esc)), at++; continue;
    default: break;
    }
    if (b == '<') {
      size_t close = text.find('>', at + 1);
      if (close != std::string_view::npos && close > at + 1) {
        if (std::optional<Key> k = key_from_name(text.substr(at + 1, close - at - 1))) {
          keys.push_back(*k);
          at = close + 1;
          continue;
        }
      }
      // Only the "<" is used up; what follows is read on its own, so "<x>" gives three plain keys.
      keys.push_back(plain('<'));
      at++;
      continue;
    }
    if (b >= 1 && b <= 26) {
      // Adding 0x60 turns the byte into its letter: 23 becomes 0x77, "w".
      keys.push_back(control(char32_t(b + 0x60)));
      at++;
      continue;
    }
    base::Utf8_Char d = base::decode_utf8(text, at);
    keys.push_back(plain(d.c));
    at += size_t(d.len);
  }
  return keys;
}

std::string key_name(Key k) {
  if (k.ctrl)
    return "<C-" + base::utf8_of(char32_t(k.rune)) + ">";
  if (k.special != Special::None)
    return "<" + std::string(KEY_NAMES[size_t(k.special)]) + ">";
  // A bare "<" could open a name when the string is parsed again.
  if (k.rune == '<')
    return "<lt>";
  return base::utf8_of(char32_t(k.rune));
}

std::string keys_to_string(std::span<const Key> keys) {
  std::string out;
  for (Key k : keys) out += key_name(k);
  return out;
}

// `at` must lie within `keys`. For "<C-w>" at 0 the closing bracket is at 4 and the length is 5.
Seq_Key seq_key(std::string_view keys, size_t at) {
  if (keys[at] == '<' && keys.size() - at >= 2) {
    size_t close = keys.find('>', at + 1);
    if (close != std::string_view::npos)
      if (std::optional<Key> k = key_from_name(keys.substr(at + 1, close - at - 1)))
        return {*k, close + 1 - at};
  }
  return {plain(static_cast<unsigned char>(keys[at])), 1};
}

}
