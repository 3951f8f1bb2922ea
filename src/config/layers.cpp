/*
 * Turns settings text into checked layers and merges layers into the settings that apply to one
 * language. load() parses a text and passes each root member through a Loader, which stores
 * passing values in slots numbered like the SCHEMA rows, either the layer's own or those of a
 * language block, and records problems as diagnostics. A rejected value leaves its slot as it was,
 * so a lower layer shows through. resolve() then writes the filled slots over one another, lowest
 * layer first, and needs load_defaults() to have run before it.
 */
#include "config/layers.h"

#include <charconv>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "base/assert.h"
#include "config/color.h"
#include "json5/json5.h"
#include "suggest/suggest.h"

namespace config {

// Filled once by load_defaults(). A non-null arena is the sign that it has been loaded, which both
// load_defaults() and resolve() test.
Settings_Layer default_layer;

namespace {

// Shared by single colour settings and by each element of a colour list.
const std::string_view COLOUR_MESSAGE = "expected a colour: #rgb, #rrggbb, #rrggbbaa, rgb(r,g,b) or rgba(r,g,b,a)";

// A bound as the shortest general notation of a float: 1, 16, 0.5, 100, 1e+06.
std::string format_bound(double v) {
  // The scientific form is made first just to read its exponent, which picks the notation: 100
  // gives 1e+02, exponent 2, and is written again as 100, while 1000000 gives 1e+06, exponent 6,
  // and stays so.
  char buf[64];
  auto sci = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string text(buf, sci.ptr);
  size_t e = text.find('e');
  int exponent = e == std::string::npos ? 0 : std::stoi(text.substr(e + 1));
  if (exponent < -4 || exponent >= 6)
    return text;
  auto fixed = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, fixed.ptr);
}

// Puts only the inner quotes between the values, since the messages supply the outer pair: on and
// off become on", "off, which a message shows as "on", "off".
std::string join_values(std::span<const std::string_view> values) {
  std::string s;
  for (std::string_view v : values) {
    if (!s.empty())
      s += "\", \"";
    s += v;
  }
  return s;
}

// Infinity counts as whole so that the range check rejects it with the message that names the
// bounds; NaN does not count as whole.
bool is_whole(double v) { return std::isfinite(v) ? std::trunc(v) == v : std::isinf(v); }

// The working state of one load() call. It writes into the caller's layer by reference, and what
// it keeps is copied into that layer's arena or points into the SCHEMA tables, because the parsed
// document is gone when load() returns.
struct Loader {
  Settings_Layer &layer;
  // Must be the very text that was parsed, as the values' byte offsets index into it.
  std::string_view text;
  // When empty, language names are not checked at all, as when the defaults are loaded.
  std::span<const Language_Names> languages;
  // Filled at the first unknown name and reused for later ones, so a text without such names never
  // pays for it.
  std::vector<std::string_view> language_candidates;  // display name, then id, of each language

  base::Arena &arena() { return *layer.arena; }

  // The message is copied because callers pass temporary formatted strings and texts owned by the
  // parsed document.
  void report(json5::Severity severity, int64_t start, int64_t end, std::string_view message) {
    layer.diagnostics.push_back({severity, start, end, base::copy_string(arena(), message)});
  }
  // Reports an error over a value; answers false, for the checks that end there.
  bool fail(const json5::Json5_Value &v, std::string_view message) {
    report(json5::Severity::Error, v.start, v.end, message);
    return false;
  }

  // Objects and lists are kept as their JSON5 source, braces or brackets and inner comments
  // included, rather than as parsed values.
  std::string_view source(const json5::Json5_Value &v) {
    return base::copy_string(arena(), text.substr(size_t(v.start), size_t(v.end - v.start)));
  }

  bool known_language(std::string_view name) const {
    for (const Language_Names &l : languages)
      if (language_matches(name, l))
        return true;
    return false;
  }

  void report_unknown_language(std::string_view name, int64_t start, int64_t end) {
    if (language_candidates.empty())
      for (const Language_Names &l : languages) {
        language_candidates.push_back(l.display_name);
        language_candidates.push_back(l.id);
      }
    std::optional<std::string_view> s = suggest::suggest(name, language_candidates);
    report(json5::Severity::Warning, start, end,
           s ? fmt::format("unknown language '{}'; did you mean '{}'?", name, *s)
             : fmt::format("unknown language '{}'", name));
  }

  // Checks one member against its table row and stores it in `slots` when it passes.
  void validate(const json5::Json5_Member &m, Setting_Slots &slots, bool in_block) {
    // The row's index is also the slot's index, so a value needs no key once it is stored.
    int index = find_setting(m.key);
    // An unknown key is only a warning and the rest of the text still loads. The list of candidate
    // keys is built here, on the rare path.
    if (index < 0) {
      std::vector<std::string_view> keys;
      for (const Setting_Def &d : SCHEMA) keys.push_back(d.key);
      std::optional<std::string_view> s = suggest::suggest(m.key, keys);
      report(json5::Severity::Warning, m.key_start, m.key_end,
             s ? fmt::format("unknown setting '{}'; did you mean '{}'?", m.key, *s)
               : fmt::format("unknown setting '{}'", m.key));
      return;
    }
    const Setting_Def &row = SCHEMA[size_t(index)];
    if (in_block && !row.per_language) {
      report(json5::Severity::Warning, m.key_start, m.key_end, fmt::format("'{}' cannot be set per language", m.key));
      return;
    }
    const json5::Json5_Value &v = m.value;
    // No value was read for this key, so there is nothing to check, and the slot keeps what it
    // had.
    if (v.kind == json5::Json5_Kind::Invalid)
      return;
    // The result is built apart from the slot so that a failed check cannot disturb it: if the
    // members hold a key twice, say a tab size of 2 and then 99, the 99 fails and 2 stays.
    Setting_Value out;
    if (!check(row, v, out))
      return;
    slots[size_t(index)] = out;
  }

  // Tests the value's kind, then its content, and fills `out` only on success. On false a
  // diagnostic has already been reported, so the caller adds none.
  bool check(const Setting_Def &row, const json5::Json5_Value &v, Setting_Value &out) {
    using K = Setting_Kind;
    switch (row.kind) {
    case K::Bool:
      if (v.kind != json5::Json5_Kind::Bool)
        return fail(v, "expected true or false");
      out = {Setting_Value::Kind::Bool, v.boolean()};
      return true;
    case K::Int:
    case K::Number:
      if (v.kind != json5::Json5_Kind::Number)
        return fail(v, row.kind == K::Int ? "expected an integer" : "expected a number");
      // The test is on the value, not its spelling: 4.0 passes as an integer and 4.5 does not.
      if (row.kind == K::Int && !is_whole(v.number()))
        return fail(v, "expected an integer");
      if (!in_bounds(v.number(), row))
        return fail(v, fmt::format("expected a number from {} to {}", format_bound(row.min), format_bound(row.max))),
               false;
      out = {Setting_Value::Kind::Number, false, v.number()};
      return true;
    case K::String:
      if (v.kind != json5::Json5_Kind::String)
        return fail(v, "expected a string");
      // Font and theme names reach C interfaces that would stop at a zero byte.
      if (v.string().find('\0') != std::string_view::npos)
        return fail(v, "expected a string without NUL bytes");
      // A single colour may be empty, which the defaults document as turning it off; list elements
      // get no such exception.
      if (row.colour && !v.string().empty() && !parse_color(v.string()).ok)
        return fail(v, COLOUR_MESSAGE);
      out = {Setting_Value::Kind::String, false, 0, base::copy_string(arena(), v.string())};
      return true;
    case K::Enum: {
      std::string list = join_values(row.values);
      if (v.kind != json5::Json5_Kind::String)
        return fail(v, fmt::format("expected one of \"{}\"", list));
      for (std::string_view accepted : row.values)
        if (v.string() == accepted) {
          // Stores the table's own spelling, which needs no copy and which apply_slots() later
          // looks up in the same row.
          out = {Setting_Value::Kind::String, false, 0, accepted};
          return true;
        }
      // Values listed as unsupported get a warning instead of an error, but they are still not
      // stored, so a lower layer's value applies.
      for (std::string_view unsupported : row.unsupported)
        if (v.string() == unsupported) {
          report(json5::Severity::Warning, v.start, v.end,
                 fmt::format("\"{}\" is not supported by Orvex; expected one of \"{}\"", v.string(), list));
          return false;
        }
      return fail(v, fmt::format("unknown value \"{}\"; expected one of \"{}\"", v.string(), list));
    }
    case K::Object:
      if (v.kind != json5::Json5_Kind::Object)
        return fail(v, "expected an object");
      // A bad entry is reported but does not reject the object: its whole source, that entry
      // included, is stored below. "plaintext" is accepted without being a known language because
      // it stands for none.
      if (row.additive)
        for (const json5::Json5_Member &m : v.members()) {
          if (m.value.kind != json5::Json5_Kind::String) {
            fail(m.value, "expected a language name");
            continue;
          }
          std::string_view name = m.value.string();
          if (!suggest::equal_ignoring_case(name, "plaintext") && !languages.empty() && !known_language(name))
            report_unknown_language(name, m.value.start, m.value.end);
        }
      out = {Setting_Value::Kind::String, false, 0, source(v)};
      return true;
    case K::String_List:
      if (v.kind != json5::Json5_Kind::Array)
        return fail(v, "expected an array of strings");
      // The first bad element rejects the whole list, so ["#fff", 3] leaves a lower layer's list
      // in force instead of a shortened one.
      for (const json5::Json5_Value &e : v.elements()) {
        if (e.kind != json5::Json5_Kind::String)
          return fail(e, "expected a string");
        if (row.colour && !parse_color(e.string()).ok)
          return fail(e, COLOUR_MESSAGE);
      }
      out = {Setting_Value::Kind::String, false, 0, source(v)};
      return true;
    case K::Int_List:
      if (v.kind != json5::Json5_Kind::Array)
        return fail(v, "expected an array of integers");
      for (const json5::Json5_Value &e : v.elements())
        if (e.kind != json5::Json5_Kind::Number || !is_whole(e.number()) || !in_bounds(e.number(), row))
          return fail(e,
                      fmt::format("expected an integer from {} to {}", format_bound(row.min), format_bound(row.max)));
      out = {Setting_Value::Kind::String, false, 0, source(v)};
      return true;
    }
    return false;
  }

  // An unknown language name is only warned about and its block is still stored; it simply has no
  // effect until resolve() is given a language that matches it.
  void make_block(std::string_view name, int64_t key_start, int64_t key_end, const json5::Json5_Value &v) {
    if (!languages.empty() && !known_language(name))
      report_unknown_language(name, key_start, key_end);
    if (v.kind == json5::Json5_Kind::Invalid)
      return;
    if (v.kind != json5::Json5_Kind::Object) {
      fail(v, "expected an object of settings");
      return;
    }
    Language_Block block{base::copy_string(arena(), name), {}};
    // Each block has slots of its own, and the flag makes validate() refuse settings that do not
    // vary by language.
    for (const json5::Json5_Member &m : v.members()) validate(m, block.slots, true);
    layer.blocks.push_back(block);
  }
};

// Overwrites only the fields whose slots are filled. Text values are replaced whole, so an object
// or list from a higher layer hides the lower one; nothing is merged here.
void apply_slots(Settings &s, const Setting_Slots &slots) {
  for (size_t i = 0; i < SETTING_COUNT; i++) {
    const Setting_Value &v = slots[i];
    if (v.kind == Setting_Value::Kind::None)
      continue;
    const Setting_Def &row = SCHEMA[i];
    // The row's field is a pointer to a Settings member, and that member's type picks the
    // conversion. A slot's kind must therefore suit the field type, which check() and the SCHEMA
    // row settle together.
    std::visit(
        [&](auto field) {
          using T = std::remove_reference_t<decltype(s.*field)>;
          if constexpr (std::is_same_v<T, bool>) {
            s.*field = v.boolean;
          } else if constexpr (std::is_same_v<T, int64_t>) {
            s.*field = int64_t(v.number);  // within the row's bounds, so it fits
          } else if constexpr (std::is_same_v<T, float>) {
            s.*field = float(v.number);
          } else if constexpr (std::is_same_v<T, uint8_t>) {
            // An enum field holds the position of the value in the row's list: with "on" and "off"
            // in that order, "off" is stored as 1. Reordering a row's values changes what the
            // stored numbers mean.
            for (size_t k = 0; k < row.values.size(); k++)
              if (row.values[k] == v.string)
                s.*field = uint8_t(k);
          } else {
            s.*field = v.string;
          }
        },
        row.field);
  }
}

// Blocks apply in file order, so when two of them match, such as "Go" under "languages" and
// "[go]", the later one wins for the settings both name.
void apply_blocks(Settings &s, const Settings_Layer &layer, const Language_Names &language) {
  for (const Language_Block &b : layer.blocks)
    if (language_matches(b.name, language))
      apply_slots(s, b.slots);
}

}

// Ignores case and accepts the id, the display name or an alias. An empty name matches nothing,
// even if the language's own id or display name is empty.
bool language_matches(std::string_view name, const Language_Names &language) {
  if (name.empty())
    return false;
  if (suggest::equal_ignoring_case(name, language.id) || suggest::equal_ignoring_case(name, language.display_name))
    return true;
  for (std::string_view alias : language.aliases)
    if (suggest::equal_ignoring_case(name, alias))
      return true;
  return false;
}

Settings_Layer load(std::string_view text, std::span<const Language_Names> languages) {
  Settings_Layer layer;
  layer.arena = base::make_arena();
  Loader l{layer, text, languages, {}};

  json5::Json5_Document doc = json5::parse(text);
  // Syntax problems go in ahead of the settings checks. They do not stop the load: whatever
  // members the parser recovered are still checked and stored.
  for (const json5::Config_Diagnostic &d : doc.diagnostics) l.report(d.severity, d.start, d.end, d.message);
  const json5::Json5_Value &root = doc.root;
  // Nothing was read, as with an empty text, so the layer has no values but still owns an arena.
  if (root.kind == json5::Json5_Kind::Invalid)
    return layer;
  if (root.kind != json5::Json5_Kind::Object) {
    l.fail(root, "settings must be an object");
    return layer;
  }
  for (const json5::Json5_Member &m : root.members()) {
    if (m.key == "languages") {
      if (m.value.kind == json5::Json5_Kind::Invalid)
        continue;
      if (m.value.kind != json5::Json5_Kind::Object) {
        l.fail(m.value, "expected an object of language names");
        continue;
      }
      for (const json5::Json5_Member &b : m.value.members()) l.make_block(b.key, b.key_start, b.key_end, b.value);
    } else if (m.key.size() >= 3 && m.key.front() == '[' && m.key.back() == ']') {
      l.make_block(m.key.substr(1, m.key.size() - 2), m.key_start, m.key_end, m.value);
    } else {
      l.validate(m, layer.slots, false);
    }
  }
  return layer;
}

void load_defaults() {
  // Later calls do nothing, so views into the defaults layer's arena stay valid.
  if (default_layer.arena)
    return;
  default_layer = load(DEFAULT_SETTINGS_TEXT);
}

// `layers` runs from lowest to highest priority, and null entries are skipped, so a caller can
// pass a fixed list with some layers absent.
Settings resolve(std::span<const Settings_Layer *const> layers, const Language_Names &language,
                 std::pmr::memory_resource &mem) {
  ORVEX_ASSERT(default_layer.arena != nullptr, "the defaults layer is loaded before settings are resolved");
  Settings s{};
  apply_slots(s, default_layer.slots);
  for (const Settings_Layer *layer : layers)
    if (layer)
      apply_slots(s, layer->slots);
  // Blocks come after the plain settings of every layer, so a language block beats a plain value
  // even from a higher layer: with tab size 2 in the user's "[go]" block and a plain 8 in the
  // project, Go files get 2.
  if (!language.empty()) {
    apply_blocks(s, default_layer, language);
    for (const Settings_Layer *layer : layers)
      if (layer)
        apply_blocks(s, *layer, language);
  }
  // Up to here the text fields point into the layers' arenas or the SCHEMA tables. Copying them
  // last, once the winners are known, lets the result outlive a layer that is replaced; it then
  // depends on `mem` instead.
  for (const Setting_Def &row : SCHEMA)
    if (auto *field = std::get_if<std::string_view Settings::*>(&row.field))
      s.**field = base::copy_string(mem, s.**field);
  return s;
}

}
