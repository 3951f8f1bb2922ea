/*
 * Turns chord texts into strokes and pressed strokes into command ids. bind trims and lower-cases
 * a chord, splits it at spaces into one or two strokes and at '+' into modifiers and a key, has
 * parse_when compile the clause, and appends the result. press searches the list from its end so
 * that later bindings win, and keeps the first stroke of a chord in map.pending between two calls.
 * binding_for and label go the other way, from a command to the text of its shortcut. bind and
 * destroy both finish with changed, which renews the map's version.
 */
#include "keymap/keymap.h"

#include <atomic>

#include <algorithm>
#include <cctype>
#include <memory_resource>

namespace keymap {
namespace {

constexpr std::string_view NAMED_KEYS[] = {"tab",
                                           "enter",
                                           "space",
                                           "escape",
                                           "backspace",
                                           "delete",
                                           "insert",
                                           "up",
                                           "down",
                                           "left",
                                           "right",
                                           "home",
                                           "end",
                                           "pageup",
                                           "pagedown",
                                           "capslock",
                                           "numlock",
                                           "scrolllock",
                                           "pausebreak",
                                           "contextmenu",
                                           "numpad_multiply",
                                           "numpad_add",
                                           "numpad_separator",
                                           "numpad_subtract",
                                           "numpad_decimal",
                                           "numpad_divide"};

// Expects lower-cased text: "k" passes and "K" does not. Function keys run from f1 to f19 and
// numpad digits from 0 to 9, so "f20" reads as 20 and fails the range.
bool known_key(std::string_view k) {
  if (k.size() == 1) {
    char c = k[0];
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("-=[];',./+\\`").find(c) != std::string_view::npos;
  }
  if (std::find(std::begin(NAMED_KEYS), std::end(NAMED_KEYS), k) != std::end(NAMED_KEYS))
    return true;
  int v = 0;
  if (number_suffix(k, "f", &v))
    return v >= 1 && v <= 19;
  if (number_suffix(k, "numpad", &v))
    return v >= 0 && v <= 9;
  return false;
}

// Only a space separates strokes. A tab between "ctrl+k" and "ctrl+s" leaves one stroke, whose
// middle part is then an unknown modifier.
bool is_blank(char c) { return c == ' '; }

bool holds(const Key_Binding &b, const Context &context) { return clause_holds(b.nodes, context); }

void append_key_label(std::pmr::string &out, std::string_view key) {
  static constexpr std::string_view WORDS[][2] = {
      {"up", "Up"},         {"down", "Down"},        {"left", "Left"},           {"right", "Right"},
      {"enter", "Enter"},   {"tab", "Tab"},          {"backspace", "Backspace"}, {"escape", "Escape"},
      {"delete", "Delete"}, {"space", "Space"},      {"home", "Home"},           {"end", "End"},
      {"pageup", "PageUp"}, {"pagedown", "PageDown"}};
  for (const auto &w : WORDS)
    if (key == w[0]) {
      out += w[1];
      return;
    }
  // A key without a word above is upper-cased byte by byte: "f12" becomes "F12" and "[" stays as
  // it is.
  for (char c : key) out += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

}

std::string lower_case(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
  return out;
}

bool number_suffix(std::string_view text, std::string_view prefix, int *value) {
  if (text.substr(0, prefix.size()) != prefix)
    return false;
  std::string_view digits = text.substr(prefix.size());
  // Two digits at most also keep the sum below 100, so it cannot overflow. `value` is written only
  // on success.
  if (digits.empty() || digits.size() > 2)
    return false;
  int v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9')
      return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

// Splits the text at each '+': the last part is the key, those before it are modifiers. These may
// come in any order or repeat, since each just sets a bit.
Key_Stroke stroke_parse(std::string_view text, const char **message) {
  *message = "";
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t plus = text.find('+', start);
    parts.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos)
      break;
    start = plus + 1;
  }
  std::string_view key;
  size_t modifier_parts;
  if (parts.back().empty() && parts.size() >= 2) {
    // "ctrl++" is ctrl with the plus key and "+" alone the plus key; "ctrl+" names no key at all
    // rather than silently dropping its modifier.
    if (!parts[parts.size() - 2].empty()) {
      *message = "unknown key name";
      return {};
    }
    // "ctrl++" splits into "ctrl", "" and "": the two empty parts stand for the plus key, leaving
    // 3 - 2 = 1 modifier. "+" alone splits into two empty parts and leaves none.
    key = "+";
    modifier_parts = parts.size() - 2;
  } else {
    key = parts.back();
    modifier_parts = parts.size() - 1;
  }
  Key_Stroke stroke;
  for (size_t i = 0; i < modifier_parts; i++) {
    std::string_view m = parts[i];
    if (m == "cmd" || m == "meta")
      stroke.mods |= MOD_CMD;
    else if (m == "ctrl")
      stroke.mods |= MOD_CTRL;
    else if (m == "alt" || m == "option")
      stroke.mods |= MOD_ALT;
    else if (m == "shift")
      stroke.mods |= MOD_SHIFT;
    else {
      *message = "unknown modifier";
      return {};
    }
  }
  // An empty text ends here too, as a single empty part that names no key.
  if (!known_key(key)) {
    *message = "unknown key name";
    return {};
  }
  stroke.key = key;
  return stroke;
}

// On failure `count` keeps its old value, but `out` may already hold the first stroke, so callers
// must go by the result.
bool parse_keys(std::string_view text, Key_Stroke out[2], int64_t *count, Parse_Error *error) {
  size_t i = 0;
  auto skip = [&] {
    while (i < text.size() && is_blank(text[i])) i++;
  };
  auto fail = [&](int64_t start, int64_t end, const char *message) {
    if (error)
      *error = {0, start, end, message};
    return false;
  };
  skip();
  if (i == text.size())
    return fail(0, int64_t(text.size()), "empty key");
  int64_t n = 0;
  while (i < text.size()) {
    size_t start = i;
    while (i < text.size() && !is_blank(text[i])) i++;
    if (n == 2)
      return fail(int64_t(start), int64_t(text.size()), "a binding has at most two strokes");
    const char *message;
    out[n] = stroke_parse(text.substr(start, i - start), &message);
    if (*message)
      return fail(int64_t(start), int64_t(i), message);
    n++;
    skip();
  }
  if (n == 1)
    out[1] = {};
  *count = n;
  return true;
}

// Works on a local binding and appends it only when both chord and clause have passed. The chord
// is read first, so its error is the one reported when both are bad. Chord error offsets count
// from the trimmed text, not from `key_text`.
bool bind(Keymap &map, std::string_view key_text, std::string_view command, std::string_view when, Parse_Error *error) {
  Key_Binding b;
  size_t first = key_text.find_first_not_of(" \t\r\n");
  size_t last = key_text.find_last_not_of(" \t\r\n");
  std::string_view trimmed =
      first == std::string_view::npos ? std::string_view() : key_text.substr(first, last - first + 1);
  b.key = lower_case(trimmed);
  b.command = command;
  b.when = when;
  Parse_Error e;
  if (!parse_keys(b.key, b.strokes, &b.stroke_count, &e) || !parse_when(b.when, &b.nodes, &e)) {
    if (error)
      *error = e;
    return false;
  }
  map.bindings.push_back(std::move(b));
  changed(map);
  return true;
}

// `command` is written only when the result is Matched.
Press_Result press(Keymap &map, const Key_Stroke &stroke, const Context &context, std::string *command) {
  if (map.pending) {
    Key_Stroke first = std::move(*map.pending);
    // Cleared before the search, so the second press ends the chord whether or not it matches. An
    // unmatched stroke is swallowed: after a pending "ctrl+k", an "a" that is also bound on its
    // own still gives None.
    map.pending.reset();
    for (auto it = map.bindings.rbegin(); it != map.bindings.rend(); ++it) {
      if (it->stroke_count == 2 && it->strokes[0] == first && it->strokes[1] == stroke && holds(*it, context)) {
        *command = it->command;
        return Press_Result::Matched;
      }
    }
    return Press_Result::None;
  }
  // A chord prefix shadows a one-stroke binding of the same stroke, whatever their order.
  for (const Key_Binding &b : map.bindings) {
    // Any chord that starts this way will do, so the direction of the search does not matter. The
    // clause is tested again at the second press, against the context of that moment.
    if (b.stroke_count == 2 && b.strokes[0] == stroke && holds(b, context)) {
      map.pending = stroke;
      return Press_Result::Pending;
    }
  }
  for (auto it = map.bindings.rbegin(); it != map.bindings.rend(); ++it) {
    if (it->stroke_count == 1 && it->strokes[0] == stroke && holds(*it, context)) {
      *command = it->command;
      return Press_Result::Matched;
    }
  }
  return Press_Result::None;
}

// The result points into map.bindings, so a later bind or destroy can leave it dangling.
const Key_Binding *binding_for(const Keymap &map, std::string_view command, const Context &context) {
  for (auto it = map.bindings.rbegin(); it != map.bindings.rend(); ++it)
    if (it->command == command && holds(*it, context))
      return &*it;
  return nullptr;
}

std::pmr::string label(const Key_Binding &b, std::pmr::memory_resource *mem) {
  std::pmr::string out(mem);
  // Modifiers come out in a fixed order, whatever order the chord was written in: "shift+ctrl+p"
  // shows as "Ctrl+Shift+P".
  for (int64_t i = 0; i < b.stroke_count && i < 2; i++) {
    const Key_Stroke &s = b.strokes[i];
    if (i > 0)
      out += ' ';
    if (s.mods & MOD_CTRL)
      out += "Ctrl+";
    if (s.mods & MOD_ALT)
      out += "Alt+";
    if (s.mods & MOD_SHIFT)
      out += "Shift+";
    if (s.mods & MOD_CMD)
      out += "Super+";
    append_key_label(out, s.key);
  }
  return out;
}

void destroy(Keymap &map) {
  map.bindings.clear();
  map.pending.reset();
  changed(map);
}

void changed(Keymap &map) {
  // One counter serves every key map, so two maps never share a version. Adding 1 to the old count
  // makes the first version 1 and leaves 0 for a map never changed. Relaxed order is enough
  // because only the number's uniqueness matters.
  static std::atomic<uint64_t> versions{0};
  map.version = versions.fetch_add(1, std::memory_order_relaxed) + 1;
}

}
