/*
 * Turns JSON5 theme texts into Theme values and keeps the named ones in a process-wide registry. A
 * load parses strictly, then checks the name, the kind and the palette before the terminal, editor
 * and syntax colours, because those may name palette slots and are resolved to plain RGBA on the
 * spot. The first problem ends the load with a message and no theme. The registry loads the
 * built-in texts by the same route on first use, and its look-ups and changes then share one
 * mutex. Finding a capture's style and picking a readable ink work on plain values and take no
 * lock.
 */
#include "theme/theme.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/assert.h"
#include "suggest/suggest.h"

namespace theme {

// Must keep the declaration order of Palette's fields: load and parse_color use an index in this
// table as an offset from `rosewater`. Swapping two names here without swapping the fields would
// exchange their colours with no error.
const std::array<std::string_view, PALETTE_COUNT> PALETTE_NAMES = {
    "rosewater", "flamingo", "pink",     "mauve",    "red",      "maroon", "peach",    "yellow",   "green",
    "teal",      "sky",      "sapphire", "blue",     "lavender", "text",   "subtext1", "subtext0", "overlay2",
    "overlay1",  "overlay0", "surface2", "surface1", "surface0", "base",   "mantle",   "crust"};

// Entry k belongs to the k-th field of Ansi, since read_colors writes through a pointer to
// `black`. Each value must parse against any palette, which read_colors asserts.
const std::array<Color_Default, ANSI_COUNT> ANSI_DEFAULTS = {{
    {"black", "surface1"},
    {"red", "red"},
    {"green", "green"},
    {"yellow", "yellow"},
    {"blue", "blue"},
    {"magenta", "pink"},
    {"cyan", "teal"},
    {"white", "subtext1"},
    {"bright_black", "surface2"},
    {"bright_red", "red"},
    {"bright_green", "green"},
    {"bright_yellow", "yellow"},
    {"bright_blue", "blue"},
    {"bright_magenta", "pink"},
    {"bright_cyan", "teal"},
    {"bright_white", "subtext0"},
}};

// Entry k belongs to the k-th field of Editor_Colors, counted from `cursor`: find_match is entry 7
// in both. A new colour needs its field and its entry at the same position, and EDITOR_COUNT
// raised.
const std::array<Color_Default, EDITOR_COUNT> EDITOR_DEFAULTS = {{
    {"cursor", "rosewater"},
    {"selection", "surface2/63%"},
    {"selection_inactive", "surface2/44%"},
    {"current_line", "surface0/38%"},
    {"line_number", "overlay1"},
    {"active_line_number", "lavender"},
    {"bracket_match", "overlay1"},
    {"find_match", "yellow/22%"},
    {"find_match_current", "peach/44%"},
    {"fold", "overlay2"},
    {"fold_background", "surface1"},
    {"ignored", "overlay0"},
    {"shadow", "crust/56%"},
    {"icon_tint", "#ffffff"},
    {"git_added", "green"},
    {"git_modified", "blue"},
    {"git_deleted", "red"},
    {"git_conflict", "peach"},
    {"git_untracked", "teal"},
}};

namespace {

// The hint of the colour messages, quotes included.
constexpr std::string_view COLOR_HINT = R"(("#rrggbb", "#rrggbbaa" or a palette slot, with an optional "/NN%" alpha))";

}

std::string quote(std::string_view s) {
  std::string out = "\"";
  // Read as unsigned so that bytes from 0x80 up, as in UTF-8 text, are not taken for negative
  // values below 0x20. They pass through unchanged, while a byte such as 0x01 becomes \x01.
  for (unsigned char c : s) {
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\t': out += "\\t"; break;
    case '\r': out += "\\r"; break;
    default:
      if (c < 0x20 || c == 0x7f)
        out += fmt::format("\\x{:02x}", c);
      else
        out += char(c);
    }
  }
  return out + "\"";
}

namespace {

using json5::Json5_Kind;
using json5::Json5_Member;
using json5::Json5_Value;

// Reads one colour section ("ansi" or "editor") into `out`, defaults filling what the file leaves out.
template <size_t N>
std::string read_colors(const Json5_Value *section, std::string_view key, const std::array<Color_Default, N> &defaults,
                        const Palette &palette, Rgba *out) {
  // A missing section is valid and yields the defaults throughout; one that is present but not an
  // object is an error.
  if (section) {
    if (section->kind != Json5_Kind::Object)
      return fmt::format("{}: expected an object", key);
    // Unknown keys are looked for first, so that a misspelled key is reported instead of its
    // colour quietly falling back to the default.
    for (const Json5_Member &m : section->members()) {
      bool known =
          std::any_of(defaults.begin(), defaults.end(), [&](const Color_Default &d) { return d.name == m.key; });
      if (!known)
        return fmt::format("{}.{}: unknown key", key, m.key);
    }
  }
  // Goes through the table rather than the file, so each field gets a value whatever the file
  // holds and in whatever order. Fields written before an error stay written, which does no harm
  // because load then drops the whole theme.
  for (size_t k = 0; k < N; k++) {
    const Json5_Member *m = section ? json5::find_member(*section, defaults[k].name) : nullptr;
    if (!m) {
      // Defaults resolve against the file's own palette: a theme that leaves out `cursor` gets its
      // own rosewater.
      Color_Result c = parse_color(defaults[k].value, &palette);
      ORVEX_ASSERT(c.ok, "colour defaults read against any palette");
      out[k] = c.color;
      continue;
    }
    if (m->value.kind != Json5_Kind::String)
      return fmt::format("{}.{}: expected a colour string {}", key, defaults[k].name, COLOR_HINT);
    Color_Result c = parse_color(m->value.string(), &palette);
    if (!c.ok)
      return fmt::format("{}.{}: {} is not a colour {}", key, defaults[k].name, quote(m->value.string()), COLOR_HINT);
    out[k] = c.color;
  }
  // An empty string means success, here and in read_syntax.
  return {};
}

// Appends one style per entry, with colours already resolved, so that later look-ups need no
// palette. On an error `out` may hold the entries read so far, and load discards them with the
// theme.
std::string read_syntax(const Json5_Value &section, const Palette &palette, std::vector<Syntax_Style> &out) {
  if (section.kind != Json5_Kind::Object)
    return "syntax: expected an object of capture -> style";
  for (const Json5_Member &m : section.members()) {
    std::string label = "syntax[" + quote(m.key) + "]";
    // style_for cuts a capture just before a dot, so an entry called "keyword." would not be found
    // for "keyword.return".
    if (m.key.empty() || m.key.front() == '.' || m.key.back() == '.')
      return label + R"(: expected a capture name such as "keyword.return")";
    Syntax_Style style;
    style.name = std::string(m.key);
    const Json5_Value &v = m.value;
    // The short form sets the colour alone and leaves italic and bold false.
    if (v.kind == Json5_Kind::String) {
      Color_Result c = parse_color(v.string(), &palette);
      if (!c.ok)
        return fmt::format("{}: {} is not a colour {}", label, quote(v.string()), COLOR_HINT);
      style.color = c.color;
    } else if (v.kind == Json5_Kind::Object) {
      for (const Json5_Member &f : v.members())
        if (f.key != "color" && f.key != "font_style" && f.key != "font_weight")
          return fmt::format("{}.{}: unknown key", label, f.key);
      // The object form must name a colour; the font keys may be left out.
      const Json5_Member *color = json5::find_member(v, "color");
      if (!color || color->value.kind != Json5_Kind::String)
        return fmt::format("{}.color: expected a colour string {}", label, COLOR_HINT);
      Color_Result c = parse_color(color->value.string(), &palette);
      if (!c.ok)
        return fmt::format("{}: {} is not a colour {}", label, quote(color->value.string()), COLOR_HINT);
      style.color = c.color;
      if (const Json5_Member *fs = json5::find_member(v, "font_style"); fs && fs->value.kind == Json5_Kind::String) {
        std::string_view s = fs->value.string();
        if (s != "normal" && s != "italic")
          return label + R"(.font_style: expected "normal" or "italic")";
        style.italic = s == "italic";
      }
      if (const Json5_Member *fw = json5::find_member(v, "font_weight"); fw && fw->value.kind == Json5_Kind::String) {
        std::string_view s = fw->value.string();
        if (s != "normal" && s != "bold")
          return label + R"(.font_weight: expected "normal" or "bold")";
        style.bold = s == "bold";
      }
    } else {
      return label + ": expected a colour or {color, font_style, font_weight}";
    }
    out.push_back(std::move(style));
  }
  // style_for does a binary search, which needs this byte order. Sorting comes last because
  // entries arrive in file order.
  std::sort(out.begin(), out.end(), [](const Syntax_Style &a, const Syntax_Style &b) { return a.name < b.name; });
  return {};
}

using suggest::equal_ignoring_case;

// The lock guards the vector, not the themes: find hands out pointers that are read after it is
// released.
struct Registry {
  std::mutex lock;
  // Each theme sits behind its own pointer, so growing the vector does not move it and pointers
  // from find survive a registration. unregister_theme counts on the built-ins filling the first
  // BUILTIN_COUNT places.
  std::vector<std::unique_ptr<Theme>> themes;  // built-ins first
};

// The static is initialised once, even when several threads arrive together, so loading the
// built-ins needs no lock. It is never destroyed, so it can still be used while the program shuts
// down. load must not call back into the registry, because entering this initialisation again from
// within itself is undefined.
Registry &registry() {
  static Registry *r = [] {
    auto *made = new Registry;
    for (int i = 0; i < BUILTIN_COUNT; i++) {
      Load_Result loaded = load(builtin_text(i));
      if (!loaded.theme)
        base::assertion_failed("internal error", ("built-in theme: " + loaded.error).c_str());
      made->themes.push_back(std::move(loaded.theme));
    }
    return made;
  }();
  return *r;
}

}

// Splits at the first slash, resolves the colour, then puts the alpha in the low byte. With
// surface2 at #585b70, "surface2/63%" goes from 0x585b70ff to 0x585b70a1. Every failure returns
// the default result, whose `ok` is false.
Color_Result parse_color(std::string_view text, const Palette *palette) {
  std::string_view color = text, alpha;
  bool has_alpha = false;
  if (size_t slash = text.find('/'); slash != std::string_view::npos) {
    color = text.substr(0, slash);
    alpha = text.substr(slash + 1);
    has_alpha = true;
    if (alpha.empty())
      return {};
  }
  Rgba rgba = 0;
  if (!color.empty() && color[0] == '#') {
    // The sizes include the '#', so at most eight hex digits follow and `v` cannot overflow 32
    // bits.
    if (color.size() != 7 && color.size() != 9)
      return {};
    uint32_t v = 0;
    for (size_t i = 1; i < color.size(); i++) {
      int d = base::hex_value(color[i]);
      if (d < 0)
        return {};
      v = (v << 4) | uint32_t(d);
    }
    // Six digits are moved up to make room for a full alpha, so "#1e1e2e" gives 0x1e1e2eff. Eight
    // digits already have the layout of Rgba.
    rgba = color.size() == 7 ? (v << 8) | 0xffu : v;
  } else {
    // Without a palette slot names are refused, which is how load keeps one palette entry from
    // naming another.
    if (!palette)
      return {};
    // The match is exact, case included. An empty colour, as in "/50%", matches no slot and fails
    // here.
    auto it = std::find(PALETTE_NAMES.begin(), PALETTE_NAMES.end(), color);
    if (it == PALETTE_NAMES.end())
      return {};
    rgba = opaque(palette_slots(*palette)[it - PALETTE_NAMES.begin()]);
  }
  if (has_alpha) {
    // Leaves one to three digits before the '%', so `n` is at most 999 before the range check.
    if (alpha.size() < 2 || alpha.back() != '%' || alpha.size() > 4)
      return {};
    int n = 0;
    for (size_t i = 0; i + 1 < alpha.size(); i++) {
      if (alpha[i] < '0' || alpha[i] > '9')
        return {};
      n = n * 10 + (alpha[i] - '0');
    }
    if (n > 100)
      return {};
    // The percentage replaces an alpha given in hex instead of scaling it: "#11223344/50%" ends in
    // 128, not in half of 0x44. Adding 50 rounds to the nearest value, and 100% gives exactly 255.
    rgba = (rgba & 0xffffff00u) | uint32_t((n * 255 + 50) / 100);
  }
  return {rgba, true};
}

std::string_view json5_error_name(json5::Json5_Error error) {
  using E = json5::Json5_Error;
  // There is no default case, so a compiler can warn when the enum gains a value. The return after
  // the switch covers values outside the enum.
  switch (error) {
  case E::None: return "None";
  case E::EOF_: return "EOF";
  case E::Illegal_Character: return "Illegal_Character";
  case E::Invalid_Number: return "Invalid_Number";
  case E::String_Not_Terminated: return "String_Not_Terminated";
  case E::Invalid_String: return "Invalid_String";
  case E::Invalid_Rune: return "Invalid_Rune";
  case E::Unexpected_Token: return "Unexpected_Token";
  case E::Expected_String_For_Object_Key: return "Expected_String_For_Object_Key";
  case E::Duplicate_Object_Key: return "Duplicate_Object_Key";
  case E::Expected_Colon_After_Key: return "Expected_Colon_After_Key";
  case E::Invalid_Allocator: return "Invalid_Allocator";
  case E::Out_Of_Memory: return "Out_Of_Memory";
  }
  return "None";
}

// Reduces the reader's diagnostics to one message. The document is returned even on failure, so
// callers must test `error` before using it.
Json5_Result parse_json5(std::string_view text) {
  Json5_Result r;
  r.document = json5::parse(text);
  // The reader keeps going after a problem; these files fail at the first one, and a duplicate
  // key (a warning for settings) fails them too.
  const json5::Config_Diagnostic *first = nullptr;
  // Picks the smallest position instead of trusting the order of the list; on a tie the one listed
  // earlier stays.
  for (const json5::Config_Diagnostic &d : r.document.diagnostics)
    if (d.severity == json5::Severity::Error || d.error == json5::Json5_Error::Duplicate_Object_Key)
      if (!first || d.at < first->at)
        first = &d;
  int64_t at = 0;
  json5::Json5_Error error = json5::Json5_Error::None;
  if (first) {
    at = first->at;
    // An error that carries no kind is given one, because None is taken for success just below.
    error = first->error == json5::Json5_Error::None ? json5::Json5_Error::Unexpected_Token : first->error;
  } else if (r.document.root.kind == Json5_Kind::Invalid) {
    at = int64_t(text.size());  // nothing but white space and comments
    error = json5::Json5_Error::EOF_;
  }
  if (error == json5::Json5_Error::None)
    return r;
  // The loop below indexes the text up to `at`, so a position outside it must not get through.
  at = std::clamp<int64_t>(at, 0, int64_t(text.size()));
  int line = 1;
  int64_t line_start = 0;
  for (int64_t i = 0; i < at; i++)
    if (text[size_t(i)] == '\n') {
      line++;
      line_start = i + 1;
    }
  r.error = fmt::format("line {}, column {}: {}", line, at - line_start + 1, json5_error_name(error));
  return r;
}

Load_Result load(std::string_view text) {
  Load_Result result;
  // Moves the shared result out, so each call has to be returned at once and `result` left alone
  // afterwards.
  auto fail = [&](std::string message) {
    result.theme.reset();
    result.error = std::move(message);
    return std::move(result);
  };
  // Must live until the end of the function, because the member pointers used below refer into its
  // document.
  Json5_Result parsed = parse_json5(text);
  if (!parsed.error.empty())
    return fail(parsed.error);
  const Json5_Value &root = parsed.document.root;
  if (root.kind != Json5_Kind::Object)
    return fail("expected an object");
  // Any other key fails the load, so a misspelled section is reported rather than ignored. Of
  // these six, syntax, editor and ansi may be absent.
  static constexpr std::string_view KEYS[] = {"name", "kind", "palette", "syntax", "editor", "ansi"};
  for (const Json5_Member &m : root.members())
    if (std::find(std::begin(KEYS), std::end(KEYS), m.key) == std::end(KEYS))
      return fail(fmt::format("{}: unknown key", m.key));

  auto t = std::make_unique<Theme>();
  const Json5_Member *name = json5::find_member(root, "name");
  if (!name || name->value.kind != Json5_Kind::String || name->value.string().empty())
    return fail("name: expected a non-empty string");
  t->name = std::string(name->value.string());

  const Json5_Member *kind = json5::find_member(root, "kind");
  // A missing kind and one that is not a string both become an empty view, so a single test and
  // message cover them along with wrong words.
  std::string_view k = kind && kind->value.kind == Json5_Kind::String ? kind->value.string() : std::string_view();
  if (k != "dark" && k != "light")
    return fail(R"(kind: expected "dark" or "light")");
  t->light = k == "light";

  const Json5_Member *palette = json5::find_member(root, "palette");
  if (!palette || palette->value.kind != Json5_Kind::Object)
    return fail("palette: expected an object of the 26 Catppuccin slots");
  // This refuses names outside the table and the loop below refuses gaps, so a palette that passes
  // has exactly the 26 slots.
  for (const Json5_Member &m : palette->value.members())
    if (std::find(PALETTE_NAMES.begin(), PALETTE_NAMES.end(), m.key) == PALETTE_NAMES.end())
      return fail(fmt::format("palette.{}: unknown slot", m.key));
  uint32_t *slots = palette_slots(t->palette);
  for (int i = 0; i < PALETTE_COUNT; i++) {
    std::string_view slot = PALETTE_NAMES[size_t(i)];
    const Json5_Member *m = json5::find_member(palette->value, slot);
    if (!m)
      return fail(fmt::format("palette.{}: missing", slot));
    Color_Result c = m->value.kind == Json5_Kind::String ? parse_color(m->value.string(), nullptr) : Color_Result{};
    // The alpha must be full, and the search for a slash also refuses "#rrggbb/100%", which parses
    // as opaque. `ok` is tested first, so string() is reached only for a value that is a string.
    if (!c.ok || (c.color & 0xffu) != 0xffu || m->value.string().find('/') != std::string_view::npos)
      return fail(fmt::format(R"(palette.{}: expected "#rrggbb")", slot));
    // Drops the alpha byte to get the 0x00RRGGBB form of Palette: 0x1e1e2eff becomes 0x1e1e2e.
    slots[i] = c.color >> 8;
  }

  // From here on colours may name slots, so the palette has to be complete by now. read_colors
  // fills the struct through the address of its first field.
  const Json5_Member *ansi = json5::find_member(root, "ansi");
  if (std::string e = read_colors(ansi ? &ansi->value : nullptr, "ansi", ANSI_DEFAULTS, t->palette, &t->ansi.black);
      !e.empty())
    return fail(std::move(e));
  const Json5_Member *editor = json5::find_member(root, "editor");
  if (std::string e =
          read_colors(editor ? &editor->value : nullptr, "editor", EDITOR_DEFAULTS, t->palette, &t->editor.cursor);
      !e.empty())
    return fail(std::move(e));
  // Without a syntax section the list stays empty and style_for finds no style for any capture.
  if (const Json5_Member *syntax = json5::find_member(root, "syntax"))
    if (std::string e = read_syntax(syntax->value, t->palette, t->syntax); !e.empty())
      return fail(std::move(e));
  result.theme = std::move(t);
  return result;
}

// The result points into `sorted` and lives only as long as those styles. With a lone "keyword"
// entry, the capture "keyword.return" misses on its full name, is cut to "keyword" and matches.
const Syntax_Style *style_for(std::span<const Syntax_Style> sorted, std::string_view capture) {
  // Try the whole name, then each dotted prefix, longest first; the styles are sorted, so each try
  // is a binary search.
  std::string_view name = capture;
  while (!name.empty()) {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), name,
                               [](const Syntax_Style &s, std::string_view n) { return std::string_view(s.name) < n; });
    // lower_bound gives the first entry not less than the name, which may be a different one, so
    // equality still has to be tested.
    if (it != sorted.end() && it->name == name)
      return &*it;
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
      break;
    name = name.substr(0, dot);
  }
  return nullptr;
}

// The pointer is used after the lock is released. It stays valid until unregister_theme removes
// that theme, so callers must not hold it across a removal; built-ins are never removed.
const Theme *find(std::string_view name) {
  Registry &r = registry();
  std::lock_guard guard(r.lock);
  for (const auto &t : r.themes)
    if (equal_ignoring_case(t->name, name))
      return t.get();
  return nullptr;
}

// Returns copies, so the list stays usable whatever is registered or removed afterwards.
std::vector<std::string> names() {
  Registry &r = registry();
  std::lock_guard guard(r.lock);
  std::vector<std::string> out;
  for (const auto &t : r.themes) out.push_back(t->name);
  return out;
}

// The check and the insertion happen under one lock, so two threads cannot both add the same name.
// `theme` must not be null. When the name is taken, the passed theme is destroyed along with the
// parameter.
bool register_theme(std::unique_ptr<Theme> theme) {
  Registry &r = registry();
  std::lock_guard guard(r.lock);
  for (const auto &t : r.themes)
    if (equal_ignoring_case(t->name, theme->name))
      return false;
  r.themes.push_back(std::move(theme));
  return true;
}

bool unregister_theme(std::string_view name) {
  Registry &r = registry();
  std::lock_guard guard(r.lock);
  // Starting past the built-ins is what protects them: asking to remove one by name finds nothing
  // and returns false.
  for (size_t i = BUILTIN_COUNT; i < r.themes.size(); i++)
    if (equal_ignoring_case(r.themes[i]->name, name)) {
      // Destroys the theme, leaving earlier pointers from find to it dangling. Names are unique,
      // so the search can stop here.
      r.themes.erase(r.themes.begin() + ptrdiff_t(i));
      return true;
    }
  return false;
}

double contrast(uint32_t a, uint32_t b) {
  auto luminance = [](uint32_t rgb) {
    auto channel = [](uint32_t v) {
      const double c = v / 255.0;
      return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(rgb >> 16 & 0xFF) + 0.7152 * channel(rgb >> 8 & 0xFF) + 0.0722 * channel(rgb & 0xFF);
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The order of `inks` is a preference: the first that is good enough wins even if a later one
// contrasts more. On white, #777777 reaches only about 4.48, so a following black is taken. An
// empty list gives 0, which is black.
uint32_t readable_ink(uint32_t background, std::initializer_list<uint32_t> inks) {
  uint32_t best = 0;
  double most = 0;
  for (uint32_t ink : inks) {
    const double c = contrast(ink, background);
    if (c >= TEXT_CONTRAST)
      return ink;
    // Strictly greater, so among equally weak inks the earlier one is kept.
    if (c > most)
      most = c, best = ink;
  }
  return best;
}

}
