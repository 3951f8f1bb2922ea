/*
 * Checks the theme library from the outside: colour strings, JSON5 parsing, loading a theme file,
 * syntax style lookup and the registry of built-in and extension themes. Most tests build a whole
 * theme file as text with `theme_text`, alter one part of it and pass it to `theme::load`, which
 * gives back either a theme or an error string. Exact error strings are compared, so a reworded
 * message in the library must be changed here too. The registry is state shared by the whole
 * process, so the test that registers a theme takes it out again before it ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "theme/theme.h"

namespace {

// A minimal valid file; `extra` is spliced in after the palette.
std::string theme_text(std::string_view extra = "", std::string_view name = "Test Theme") {
  // The result is JSON5 rather than strict JSON: keys are unquoted, and the commas after the last
  // slot and after an empty `extra` are trailing ones. `extra` lands at the top level, so it holds
  // whole sections such as `ansi: {...}`.
  std::string s = "{ name: \"" + std::string(name) + "\", kind: \"dark\", palette: {";
  // Slots share one colour, so a default taken from any slot comes out as 0x102030 plus its own
  // alpha. Tests that cut or replace a slot search for this exact spelling and spacing.
  for (auto slot : theme::PALETTE_NAMES) s += std::string(slot) + ": \"#102030\", ";
  s += "}, ";
  s += extra;
  s += "}";
  return s;
}

// The palette for colour parsing without a theme file. Slots are filled through the array view as
// distinct greys (0x010101, 0x020202 and so on), so a lookup that lands on the wrong slot shows up
// as a wrong colour. The two named slots are set after the loop, which would otherwise overwrite
// them.
theme::Palette sample_palette() {
  theme::Palette p{};
  uint32_t *slots = theme::palette_slots(p);
  for (int i = 0; i < theme::PALETTE_COUNT; i++) slots[i] = 0x010101u * uint32_t(i + 1);
  p.red = 0xf38ba8;
  p.surface2 = 0x585b70;
  return p;
}

// Results are 0xRRGGBBAA. A percentage becomes an alpha byte by rounding: 63% of 255 is 160.65,
// giving 161 or 0xa1, and 12% is 30.6, giving 31 or 0x1f. Without a suffix the colour is opaque,
// hex digits may be in either case, and a percentage past 100 is an error rather than clamped.
TEST(ThemeColor, ColourSyntax) {
  theme::Palette p = sample_palette();
  struct Case {
    const char *text;
    bool with_palette;
    bool ok;
    theme::Rgba color;
  } cases[] = {
      {"surface2/63%", true, true, 0x585b70a1},
      {"red/0%", true, true, 0xf38ba800},
      {"red/100%", true, true, 0xf38ba8ff},
      {"red/101%", true, false, 0},
      {"red/5", true, false, 0},
      {"red/", true, false, 0},
      {"red/-1%", true, false, 0},
      {"#000000/12%", false, true, 0x0000001f},
      {"#ABCDEF", false, true, 0xabcdefff},
      {"#abcdef80", false, true, 0xabcdef80},
      {"#abcde", false, false, 0},
      {"#abcdef1", false, false, 0},
      {"#abcdeg", false, false, 0},
      {"red", false, false, 0},  // a slot name needs a palette
      {"Red", true, false, 0},   // slot names are exact
      {"", true, false, 0},
  };
  for (const Case &c : cases) {
    // A null palette leaves hex colours usable but makes slot names fail.
    theme::Color_Result r = theme::parse_color(c.text, c.with_palette ? &p : nullptr);
    EXPECT_EQ(r.ok, c.ok) << c.text;
    // The colour is compared for accepted strings alone; the 0 in the failing rows is not an
    // expectation.
    if (c.ok) {
      EXPECT_EQ(r.color, c.color) << c.text;
    }
  }
}

// Positions count from 1 and point at the start of the offending token: in `{a: 1, a: 2}` the
// second key is the eighth character. An unterminated string is reported at its opening quote, and
// input that ends early at one past its last character.
TEST(ThemeJson5, ErrorsCarryLineColumnAndName) {
  struct Case {
    const char *text;
    const char *error;
  } cases[] = {
      {"{a: 1}\n{b: 2}", "line 2, column 1: Unexpected_Token"},
      {"{a: 1, a: 2}", "line 1, column 8: Duplicate_Object_Key"},
      {"{\n  a: \"x", "line 2, column 6: String_Not_Terminated"},
      {"{a: 1", "line 1, column 6: EOF"},
      {"", "line 1, column 1: EOF"},
      {"{a: 01x}", "line 1, column 5: Invalid_Number"},
      {"{a 1}", "line 1, column 4: Expected_Colon_After_Key"},
      {"{b: 1, // comments count as text before the key\n a: 0x10, a: NaN,}",
       "line 2, column 11: Duplicate_Object_Key"},
  };
  for (const Case &c : cases) EXPECT_EQ(theme::parse_json5(c.text).error, c.error) << c.text;
  // An empty error means success. This one text covers the accepted extensions together: a
  // comment, hex, a single-quoted key and string, `Infinity`, `NaN` and trailing commas.
  EXPECT_EQ(theme::parse_json5("// c\n{a: 0x10, 'b': [Infinity, NaN,], c: 'x',}").error, "");
}

// The file has no `ansi`, `editor` or `syntax` section, so these values are the loader's defaults,
// worked out from the slots the file does give.
TEST(ThemeLoad, DefaultsResolveAgainstTheFilesPalette) {
  theme::Load_Result r = theme::load(theme_text());
  ASSERT_TRUE(r.theme) << r.error;
  EXPECT_FALSE(r.theme->light);
  EXPECT_EQ(r.theme->ansi.black, 0x102030ffu);
  // Alpha 0xa1 is 63%, here laid on the file's own 0x102030.
  EXPECT_EQ(r.theme->editor.selection, 0x102030a1u);
  // Opaque white although no slot is white, so this default does not come from the palette.
  EXPECT_EQ(r.theme->editor.icon_tint, 0xffffffffu);
  EXPECT_EQ(r.theme->editor.shadow, 0x1020308fu);  // crust/56%
  EXPECT_TRUE(r.theme->syntax.empty());
}

// A text may hold several problems, and the one reported is fixed by the loader's order of checks.
// `{name: 'x', colours: {}}` also lacks a kind, yet the unknown key is named; an unknown slot
// likewise comes before the missing ones.
TEST(ThemeLoad, FirstProblemWins) {
  std::string no_slot = theme_text();
  // 18 is the length of the searched text, with its comma and space. Were the slot not found,
  // `replace` would throw, so the case cannot go on with an unaltered file.
  no_slot.replace(no_slot.find("crust: \"#102030\", "), 18, "");
  std::string alpha_slot = theme_text();
  alpha_slot.replace(alpha_slot.find("base: \"#102030\""), 15, "base: \"#10203080\"");
  std::string ff_slot = theme_text();
  // Eight digits are accepted for a slot when the alpha is ff, while the 80 above is refused:
  // palette slots are opaque.
  ff_slot.replace(ff_slot.find("base: \"#102030\""), 15, "base: \"#102030ff\"");
  std::string named_slot = theme_text();
  // A slot must be a literal colour; it cannot refer to another slot, even one that exists.
  named_slot.replace(named_slot.find("base: \"#102030\""), 15, "base: \"rosewater\"");
  struct Case {
    std::string text;
    const char *error;  // empty: loads
  } cases[] = {
      {"[1]", "expected an object"},
      {"{name: 'x', colours: {}}", "colours: unknown key"},
      {"{name: '', kind: 'dark'}", "name: expected a non-empty string"},
      {"{name: 'x', kind: 'dim'}", "kind: expected \"dark\" or \"light\""},
      {"{name: 'x', kind: 'light', palette: 3}", "palette: expected an object of the 26 Catppuccin slots"},
      {"{name: 'x', kind: 'light', palette: {red: '#000000', tan: '#000000'}}", "palette.tan: unknown slot"},
      {"{name: 'x', kind: 'light', palette: {red: '#000000'}}", "palette.rosewater: missing"},
      {no_slot, "palette.crust: missing"},
      {alpha_slot, "palette.base: expected \"#rrggbb\""},
      {named_slot, "palette.base: expected \"#rrggbb\""},
      {ff_slot, ""},
      {theme_text("ansi: 1"), "ansi: expected an object"},
      {theme_text("ansi: {pink: 'red'}"), "ansi.pink: unknown key"},
      {theme_text("ansi: {red: 1}"),
       "ansi.red: expected a colour string (\"#rrggbb\", \"#rrggbbaa\" or a palette slot, with an optional \"/NN%\" "
       "alpha)"},
      {theme_text("editor: {cursor: 'reddish'}"),
       "editor.cursor: \"reddish\" is not a colour (\"#rrggbb\", \"#rrggbbaa\" or a palette slot, with an optional "
       "\"/NN%\" alpha)"},
      {theme_text("syntax: []"), "syntax: expected an object of capture -> style"},
      {theme_text("syntax: {'.keyword': 'red'}"),
       "syntax[\".keyword\"]: expected a capture name such as \"keyword.return\""},
      {theme_text("syntax: {'keyword.': 'red'}"),
       "syntax[\"keyword.\"]: expected a capture name such as \"keyword.return\""},
      {theme_text("syntax: {'': 'red'}"), "syntax[\"\"]: expected a capture name such as \"keyword.return\""},
      {theme_text("syntax: {k: 'bluish'}"),
       "syntax[\"k\"]: \"bluish\" is not a colour (\"#rrggbb\", \"#rrggbbaa\" or a palette slot, with an optional "
       "\"/NN%\" alpha)"},
      {theme_text("syntax: {k: {color: 'red', size: 3}}"), "syntax[\"k\"].size: unknown key"},
      {theme_text("syntax: {k: {font_style: 'italic'}}"),
       "syntax[\"k\"].color: expected a colour string (\"#rrggbb\", \"#rrggbbaa\" or a palette slot, with an optional "
       "\"/NN%\" alpha)"},
      {theme_text("syntax: {k: {color: 'red', font_style: 'oblique'}}"),
       "syntax[\"k\"].font_style: expected \"normal\" or \"italic\""},
      {theme_text("syntax: {k: {color: 'red', font_weight: 'heavy'}}"),
       "syntax[\"k\"].font_weight: expected \"normal\" or \"bold\""},
      {theme_text("syntax: {k: 3}"), "syntax[\"k\"]: expected a colour or {color, font_style, font_weight}"},
      {theme_text("syntax: {k: {color: 'red', font_weight: 700}}"), ""},
      // Colour sections are checked before the syntax section, whatever the order in the file.
      {theme_text("syntax: {k: 3}, ansi: {red: 1}"),
       "ansi.red: expected a colour string (\"#rrggbb\", \"#rrggbbaa\" or a palette slot, with an optional \"/NN%\" "
       "alpha)"},
      {"{name: 'x',\n name: 'y'}", "line 2, column 2: Duplicate_Object_Key"},
  };
  for (const Case &c : cases) {
    theme::Load_Result r = theme::load(c.text);
    if (*c.error == 0) {
      EXPECT_TRUE(r.theme) << c.text << ": " << r.error;
    } else {
      EXPECT_FALSE(r.theme) << c.text;
      EXPECT_EQ(r.error, c.error) << c.text;
    }
  }
}

// Entries are given out of order to show that the loader sorts them. A prefix counts only when it
// ends at a dot: `keyword.controly` passes over `keyword.control` and falls back to `keyword`, and
// `keywords` matches nothing.
TEST(ThemeSyntax, LongestDottedPrefixWins) {
  theme::Load_Result r = theme::load(theme_text(
      "syntax: {'keyword.return': '#000002', keyword: '#000001', 'keyword.control': {color: '#000003', font_style: "
      "'italic', font_weight: 'bold'}, 'keyword.controlx': '#000004'}"));
  ASSERT_TRUE(r.theme) << r.error;
  const auto &s = r.theme->syntax;
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].name, "keyword");  // sorted, a prefix before its extensions
  EXPECT_EQ(s[1].name, "keyword.control");
  struct Case {
    const char *capture;
    theme::Rgba color;  // 0: unstyled
  } cases[] = {
      {"keyword", 0x000001ff},
      {"keyword.return", 0x000002ff},
      {"keyword.return.x", 0x000002ff},
      {"keyword.control.x", 0x000003ff},
      {"keyword.controlx", 0x000004ff},
      {"keyword.controly", 0x000001ff},
      {"keywords", 0},
      {"variable", 0},
      {"", 0},
  };
  for (const Case &c : cases) {
    const theme::Syntax_Style *st = theme::style_for(*r.theme, c.capture);
    // 0 can stand for unstyled because the colours in this file are opaque, so a real one has ff
    // in its low byte.
    if (!c.color)
      EXPECT_EQ(st, nullptr) << c.capture;
    else {
      // An assertion rather than an expectation, since the next line reads through the pointer.
      ASSERT_NE(st, nullptr) << c.capture;
      EXPECT_EQ(st->color, c.color) << c.capture;
    }
  }
  // The extra `.flow` part falls back to `keyword.control`, the entry that sets both flags.
  const theme::Syntax_Style *ctl = theme::style_for(*r.theme, "keyword.control.flow");
  EXPECT_TRUE(ctl->italic && ctl->bold);
}

TEST(ThemeRegistry, BuiltinsInOrderWithTheirPalettes) {
  std::vector<std::string> names = theme::names();
  // At least four, not exactly four: further themes may follow the built-in ones.
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(names[0], "Catppuccin Latte");
  EXPECT_EQ(names[1], "Catppuccin Frappé");
  EXPECT_EQ(names[2], "Catppuccin Macchiato");
  EXPECT_EQ(names[3], "Catppuccin Mocha");

  // Lookup ignores case, while the theme found keeps the spelling of its own name.
  const theme::Theme *mocha = theme::find("catppuccin mocha");
  ASSERT_TRUE(mocha);
  EXPECT_EQ(mocha->name, "Catppuccin Mocha");
  EXPECT_FALSE(mocha->light);
  // Palette slots are 0xRRGGBB without alpha; the `ansi`, `editor` and syntax colours below are
  // 0xRRGGBBAA.
  EXPECT_EQ(mocha->palette.rosewater, 0xf5e0dcu);
  EXPECT_EQ(mocha->palette.base, 0x1e1e2eu);
  EXPECT_EQ(mocha->palette.crust, 0x11111bu);
  EXPECT_EQ(mocha->ansi.black, 0x45475affu);
  EXPECT_EQ(mocha->ansi.bright_red, 0xf37799ffu);
  EXPECT_EQ(mocha->ansi.bright_white, 0xbac2deffu);
  EXPECT_EQ(mocha->editor.selection, 0x585b70a1u);
  EXPECT_EQ(mocha->editor.shadow, 0x11111b8fu);
  EXPECT_EQ(mocha->editor.git_untracked, 0x94e2d5ffu);
  EXPECT_EQ(mocha->syntax.size(), 88u);

  const theme::Theme *latte = theme::find("CATPPUCCIN LATTE");
  ASSERT_TRUE(latte);
  EXPECT_TRUE(latte->light);
  EXPECT_EQ(latte->palette.mauve, 0x8839efu);
  EXPECT_EQ(latte->ansi.black, 0x5c5f77ffu);
  EXPECT_EQ(latte->ansi.white, 0xacb0beffu);
  EXPECT_EQ(latte->ansi.bright_cyan, 0x2d9fa8ffu);
  // Black at 12%, where Mocha's shadow is its crust at 56%: a built-in theme can set its own value
  // in place of the default.
  EXPECT_EQ(latte->editor.shadow, 0x0000001fu);
  EXPECT_EQ(latte->editor.icon_tint, 0xa0a0a0ffu);

  const theme::Theme *frappe = theme::find("catppuccin frappé");
  ASSERT_TRUE(frappe);
  EXPECT_EQ(frappe->palette.surface0, 0x414559u);
  const theme::Theme *macchiato = theme::find("Catppuccin Macchiato");
  ASSERT_TRUE(macchiato);
  EXPECT_EQ(macchiato->palette.sapphire, 0x7dc4e4u);
  EXPECT_EQ(macchiato->ansi.bright_yellow, 0xe1c682ffu);

  const theme::Syntax_Style *cond = theme::style_for(*mocha, "keyword.conditional.x");
  ASSERT_TRUE(cond);
  EXPECT_EQ(cond->color, 0xcba6f7ffu);
  EXPECT_TRUE(cond->italic);
  EXPECT_EQ(theme::style_for(*mocha, "markup.strong")->bold, true);
  EXPECT_EQ(theme::style_for(*mocha, "string.special.symbol")->color, 0xf2cdcdffu);
  // The whole name is needed. Unlike syntax captures, a shared beginning does not match.
  EXPECT_EQ(theme::find("Catppuccin"), nullptr);
}

TEST(ThemeRegistry, ExtensionThemesFollowAndCannotTakeABuiltinName) {
  // Differs from a built-in name in case alone, which is enough for the registration to be
  // refused.
  theme::Load_Result same = theme::load(theme_text("", "catppuccin MOCHA"));
  ASSERT_TRUE(same.theme);
  EXPECT_FALSE(theme::register_theme(std::move(same.theme)));
  // Still the built-in base, not the 0x102030 of the refused theme.
  EXPECT_EQ(theme::find("Catppuccin Mocha")->palette.base, 0x1e1e2eu);

  theme::Load_Result own = theme::load(theme_text("", "Harbour Night"));
  ASSERT_TRUE(own.theme);
  EXPECT_TRUE(theme::register_theme(std::move(own.theme)));
  // Registered themes are listed after the built-in ones, so the newest is last.
  EXPECT_EQ(theme::names().back(), "Harbour Night");
  EXPECT_EQ(theme::find("harbour night")->palette.base, 0x102030u);
  EXPECT_FALSE(theme::unregister_theme("Catppuccin Latte"));
  // Removal ignores case as well, and puts the registry back as it was for tests that run later in
  // this process.
  EXPECT_TRUE(theme::unregister_theme("HARBOUR NIGHT"));
  EXPECT_EQ(theme::find("Harbour Night"), nullptr);
}

TEST(ThemeRegistry, FirstUseFromManyThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  // Each lookup adds 1 when it finds the theme and 0 when not. The threads only count; the check
  // is left to the main thread.
  for (int i = 0; i < 4; i++) threads.emplace_back([&] { found += theme::find("Catppuccin Frappé") != nullptr; });
  // Joining comes first so that the total is complete, and because the threads hold `found` by
  // reference. Destroying a thread that was not joined would end the program.
  for (auto &t : threads) t.join();
  EXPECT_EQ(found.load(), 4);
}

}
