/*
 * Turns a vi-style pattern into a PCRE2 expression and compiles it for searching. A lexer walks
 * the pattern left to right and appends atoms, each pairing expression text with the source it
 * came from; magic switches change how the rest is read. A second pass over the finished atoms
 * settles what depends on neighbours: whether "^" and "$" anchor, and whether a multi may stand
 * where it does. The texts are then joined in order. Lexing errors travel as a final Bad atom, so
 * the second pass reports them too. Case is chosen last, from the flag the lexer kept or from the
 * options.
 */
#include "vim/pattern.h"

#include "base/utf8.h"

#include <unicode/uchar.h>

#include <vector>

namespace vim {

namespace {

// vim's keyword characters in a UTF-8 buffer (its default 'iskeyword', "@,48-57,_,192-255"):
// ASCII letters, digits and "_", the one cased letter below 192 (µ), every character from 192 to
// 255 (× and ÷ too), and above 255 the letters, marks and digits.
#define KEYWORD_LATIN "0-9A-Za-z_\\x{B5}\\x{C0}-\\x{FF}"
// The lookahead keeps the property classes off everything up to 255. Without it "ª" (U+00AA, a
// letter by category) would count as a keyword character although the Latin set leaves it out.
constexpr std::string_view KEYWORD = "(?:[" KEYWORD_LATIN "]|(?![\\x00-\\x{FF}])[\\p{L}\\p{M}\\p{N}])";
// Zero-width: no keyword character behind, one ahead. Each alternative in the lookbehind takes
// exactly one character, so its length is fixed, as PCRE2 needs.
constexpr std::string_view WORD_START =
    "(?<!(?:[" KEYWORD_LATIN "]|(?![\\x00-\\x{FF}])[\\p{L}\\p{M}\\p{N}]))(?=(?:[" KEYWORD_LATIN
    "]|(?![\\x00-\\x{FF}])[\\p{L}\\p{M}\\p{N}]))";
// The mirror of WORD_START: a keyword character behind, none ahead, so it also holds at the end of
// the text.
constexpr std::string_view WORD_END =
    "(?<=(?:[" KEYWORD_LATIN "]|(?![\\x00-\\x{FF}])[\\p{L}\\p{M}\\p{N}]))(?!(?:[" KEYWORD_LATIN
    "]|(?![\\x00-\\x{FF}])[\\p{L}\\p{M}\\p{N}]))";
// Inside a collection, where no group can stand: every character above 255 is taken.
constexpr std::string_view KEYWORD_MEMBERS = "0-9A-Za-z_\\x{B5}\\x{C0}-\\x{10FFFF}";
// vim's identifier characters ('isident', "@,48-57,_,192-255"): none above 255.
constexpr std::string_view IDENT = "[" KEYWORD_LATIN "]";
// Its cased letters: what has another case, ASCII and beyond (ǅ is both).
constexpr std::string_view LOWER_MEMBERS = "\\p{Ll}\\p{Lt}\\x{24D0}-\\x{24E9}";
constexpr std::string_view UPPER_MEMBERS = "\\p{Lu}\\p{Lt}\\x{24B6}-\\x{24CF}";
#undef KEYWORD_LATIN

}

// collection() takes the first row that contains the character, so a character placed in two rows
// would only ever reach the earlier one.
const std::array<std::string_view, 52> equivalence_classes = {
    "AÀÁÂÃÄÅĀĂĄǍǞǠǺȀȂȦȺḀẠẢẤẦẨẪẬẮẰẲẴẶ",
    "BƁƂɃḂḄḆ",
    "CÇĆĈĊČƇȻḈ",
    "DĎĐƊƋḊḌḎḐḒ",
    "EÈÉÊËĒĔĖĘĚȄȆȨɆḔḖḘḚḜẸẺẼẾỀỂỄỆ",
    "FƑḞ",
    "GĜĞĠĢƓǤǦǴḠ",
    "HĤĦȞḢḤḦḨḪⱧ",
    "IÌÍÎÏĨĪĬĮİƗǏȈȊḬḮỈỊ",
    "JĴɈ",
    "KĶƘǨḰḲḴⱩ",
    "LĹĻĽĿŁȽḶḸḺḼⱠⱢ",
    "MḾṀṂⱮ",
    "NÑŃŅŇƝǸȠṄṆṈṊ",
    "OÒÓÔÕÖØŌŎŐƟƠǑǪǬǾȌȎȪȬȮȰṌṎṐṒỌỎỐỒỔỖỘỚỜỞỠỢ",
    "PƤṔṖⱣ",
    "QɊ",
    "RŔŖŘȐȒɌṘṚṜṞⱤ",
    "SŚŜŞŠȘṠṢṤṦṨⱾ",
    "TŢŤŦƬƮȚȾṪṬṮṰ",
    "UÙÚÛÜŨŪŬŮŰŲƯǓǕǗǙǛȔȖɄṲṴṶṸṺỤỦỨỪỬỮỰ",
    "VƲṼṾ",
    "WŴẀẂẄẆẈⱲ",
    "XẊẌ",
    "YÝŶŸƳȲɎẎỲỴỶỸỾ",
    "ZŹŻŽƵȤẐẒẔⱫⱿ",
    "aàáâãäåāăąǎǟǡǻȁȃȧᶏḁẚạảấầẩẫậắằẳẵặⱥ",
    "bƀƃɓᵬᶀḃḅḇ",
    "cçćĉċčƈȼɕḉ",
    "dďđƌȡɖɗᵭᶁᶑḋḍḏḑḓ",
    "eèéêëēĕėęěȅȇȩɇᶒḕḗḙḛḝẹẻẽếềểễệⱸ",
    "fƒᵮᶂḟ",
    "gĝğġģǥǧǵɠᶃḡ",
    "hĥħȟɦḣḥḧḩḫẖⱨ",
    "iìíîïĩīĭįǐȉȋɨᵻᶖḭḯỉị",
    "jĵǰɉʝ",
    "kķƙǩᶄḱḳḵⱪ",
    "lĺļľŀłƚȴɫɬɭᶅḷḹḻḽⱡ",
    "mɱᵯᶆḿṁṃ",
    "nñńņňŉƞǹȵɲɳᵰᶇṅṇṉṋ",
    "oòóôõöøōŏőơǒǫǭǿȍȏȫȭȯȱɵṍṏṑṓọỏốồổỗộớờởỡợⱺ",
    "pƥᵱᵽᶈṕṗ",
    "qɋʠ",
    "rŕŗřȑȓɍɼɽɾᵲᵳᶉṙṛṝṟ",
    "sśŝşšșȿʂᵴᶊṡṣṥṧṩ",
    "tţťŧƫƭțȶʈᵵṫṭṯṱẗⱦ",
    "uùúûüũūŭůűųưǔǖǘǚǜȕȗʉᵾᶙṳṵṷṹṻụủứừửữự",
    "vʋᶌṽṿⱱⱴ",
    "wŵẁẃẅẇẉẘⱳ",
    "xᶍẋẍ",
    "yýÿŷƴȳɏẏẙỳỵỷỹỿ",
    "zźżžƶȥɀʐʑᵶᶎẑẓẕⱬ",
};

namespace {

// What needs a backslash to be literal outside a bracket expression. "-" is absent because it has
// a meaning only inside one, where class_char() does the escaping.
constexpr std::string_view SPECIAL_CHARS = "\\^$.|?*+()[]{}";

// The range test must come before the cast: U+0128 cut down to one byte is 0x28, which would pass
// for "(".
bool is_one_of(char32_t c, std::string_view set) { return c < 128 && set.find(char(c)) != std::string_view::npos; }

std::string utf8(char32_t c) { return base::utf8_of(c); }

// A character written into a bracket expression.
void class_char(std::string &out, char32_t c) {
  // Letters and digits must go in bare, since a backslash would turn them into escapes: "d" would
  // become "\d", a whole class.
  if (c >= 128 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') {
    base::append_utf8(out, c);
  } else if (c < 32 || c == 127) {
    static const char hex[] = "0123456789abcdef";
    std::string digits;
    // Builds the hex digits from the lowest up: 27 gives "b", then "1b". The empty test makes zero
    // yield "0" instead of no digit.
    for (char32_t v = c; v > 0 || digits.empty(); v >>= 4) digits.insert(digits.begin(), hex[v & 15]);
    out += "\\x{" + digits + "}";
  } else {
    // PCRE2 takes a backslash before ASCII punctuation as making it literal, so "]", "^", "-" and
    // "[" lose their meaning here.
    out += '\\';
    out += char(c);
  }
}

// Needs from to be no greater than to; equal ends give a single character. collection() handles
// reversed ranges itself before it gets here.
void class_range(std::string &out, char32_t from, char32_t to) {
  class_char(out, from);
  if (to != from) {
    out += '-';
    class_char(out, to);
  }
}

// Reads the pattern once and splits it into atoms. "^" and "$" outside literals get an empty text,
// and multis a provisional one, because their meaning depends on neighbours that settle_atoms()
// looks at later.
struct Lexer {
  const Shared &shared;
  // A view, so the pattern must outlive the lexer. Atoms hold their own copies of text and source.
  std::string_view p;
  std::pmr::memory_resource *mem;
  std::pmr::vector<Atom> atoms;
  // Byte offset of the next unread character. count() and collection() move it only once they have
  // found their closing bracket.
  size_t i = 0;
  // Holds from the current position on and can change many times in one pattern. The tests use the
  // order of the enum's values, so that order matters.
  Magic level = Magic::Magic;
  int case_flag = -1;

  Lexer(const Shared &sh, std::string_view pattern, std::pmr::memory_resource *m)
      : shared(sh), p(pattern), mem(m), atoms(m) {}

  // The reference lasts only until the next add(), which may make the vector reallocate; callers
  // set a flag through it at once.
  Atom &add(Atom_Kind kind, std::string_view text, std::string_view source) {
    Atom &a = atoms.emplace_back();
    a.kind = kind;
    a.text = std::pmr::string(text, mem);
    a.source = std::pmr::string(source, mem);
    return a;
  }

  // Lexing stops right after a Bad atom, so such an atom can only be the last one.
  bool done() const { return !atoms.empty() && atoms.back().kind == Atom_Kind::Bad; }

  base::Utf8_Char peek(size_t at) const { return base::decode_utf8(p, at); }

  // The text may be longer than the source: "." is written as "\.", while "é" passes unchanged.
  void lit(char32_t c, std::string_view source) {
    std::string t;
    if (is_one_of(c, SPECIAL_CHARS))
      t += '\\';
    base::append_utf8(t, c);
    add(Atom_Kind::Text, t, source);
  }

  void run() {
    while (i < p.size() && !done()) {
      size_t start = i;
      base::Utf8_Char ch = peek(i);
      char32_t c = ch.c;
      i += size_t(ch.len);
      std::string_view src = p.substr(start, i - start);
      if (c == '\n') {
        // The text is the raw byte, not "\\n" as for the escape. settle_atoms() tells the two
        // apart by this when it decides on a preceding "$".
        add(Atom_Kind::Break, "\n", src);
      } else if (c == '^' || c == '$') {
        if (level == Magic::Very_Nomagic) {
          lit(c, src);
        } else {
          // In very magic mode the character anchors wherever it stands; in the other modes that
          // reach this line its position decides.
          add(c == '^' ? Atom_Kind::Caret : Atom_Kind::Dollar, "", src).always_anchor = level == Magic::Very_Magic;
        }
      } else if (is_one_of(c, "()+=?{|")) {
        if (level == Magic::Very_Magic)
          special(c, src);
        else
          lit(c, src);
      } else if (is_one_of(c, "*.[~")) {
        if (level >= Magic::Magic)
          special(c, src);
        else
          lit(c, src);
      } else if (c == '<' || c == '>') {
        if (level == Magic::Very_Magic)
          add(Atom_Kind::Text, c == '<' ? WORD_START : WORD_END, src);
        else
          lit(c, src);
      } else if (c == '\\') {
        // A lone backslash at the end has nothing to escape and matches itself.
        if (i >= p.size())
          lit('\\', src);
        else
          escape(start);
      } else {
        lit(c, src);
      }
    }
  }

  // Called with i just past the backslash. For the characters whose meaning depends on the level
  // this is the reverse of run(): where the bare character is special the escaped one is literal,
  // and the other way round. So "\+" is a multi under magic but a plain "+" under very magic.
  void escape(size_t start) {
    base::Utf8_Char ch = peek(i);
    char32_t e = ch.c;
    i += size_t(ch.len);
    std::string_view src = p.substr(start, i - start);
    auto text = [&](std::string_view t) { add(Atom_Kind::Text, t, src); };
    auto flag = [&]() { add(Atom_Kind::Flag, "", src); };
    if (is_one_of(e, "()+=?{|")) {
      if (level != Magic::Very_Magic)
        special(e, src);
      else
        lit(e, src);
      return;
    }
    if (is_one_of(e, "*.[~")) {
      if (level <= Magic::Nomagic)
        special(e, src);
      else
        lit(e, src);
      return;
    }
    if (e == '<' || e == '>') {
      if (level != Magic::Very_Magic)
        text(e == '<' ? WORD_START : WORD_END);
      else
        lit(e, src);
      return;
    }
    if (e == '^' || e == '$') {
      if (level == Magic::Very_Nomagic)
        add(e == '^' ? Atom_Kind::Caret : Atom_Kind::Dollar, "", src).always_anchor = true;
      else
        lit(e, src);
      return;
    }
    if (e >= '1' && e <= '9') {
      // The number can be passed on as it is because each "\(" becomes one capturing group, while
      // the groups this code adds itself do not capture and so never shift the count.
      text(src);
      return;
    }
    switch (e) {
    case '\n': add(Atom_Kind::Break, "\n", src); return;
    case 'n': add(Atom_Kind::Break, "\\n", src); return;
    case '\\': text("\\\\"); return;
    case '/': text("/"); return;
    case 'c':
    case 'C':
      // Assigned anew each time, so the last of several flags wins, wherever it stands in the
      // pattern.
      case_flag = e == 'C' ? 1 : 0;
      flag();
      return;
    case 'v':
      // Changes only what is read from here on; atoms already added keep their meaning.
      level = Magic::Very_Magic;
      flag();
      return;
    case 'm':
      level = Magic::Magic;
      flag();
      return;
    case 'M':
      level = Magic::Nomagic;
      flag();
      return;
    case 'V':
      level = Magic::Very_Nomagic;
      flag();
      return;
    case 'Z': flag(); return;
    case 'z':
      if (i < p.size() && (p[i] == 's' || p[i] == 'e')) {
        bool zs = p[i] == 's';
        ++i;
        // "\K" restarts the reported match at this point. "\ze" opens a lookahead that stays open
        // here; vim_to_pcre() appends its closing parenthesis after the last atom.
        add(zs ? Atom_Kind::Zs : Atom_Kind::Ze, zs ? "\\K" : "(?=", zs ? "\\zs" : "\\ze");
      } else {
        lit('z', src);
      }
      return;
    case 'a': text("[A-Za-z]"); return;
    // The negated classes list the line feed, since a bare "[^A-Za-z]" would match it and let the
    // match run on into the next line.
    case 'A': text("[^A-Za-z\\n]"); return;
    case 'd': text("\\d"); return;
    case 'D': text("[^\\d\\n]"); return;
    case 'h': text("[A-Za-z_]"); return;
    case 'H': text("[^A-Za-z_\\n]"); return;
    case 'l': text("[a-z]"); return;
    case 'L': text("[^a-z\\n]"); return;
    case 's': text("[ \\t]"); return;
    case 'S': text("[^ \\t\\n]"); return;
    case 'u': text("[A-Z]"); return;
    case 'U': text("[^A-Z\\n]"); return;
    case 'w': text("\\w"); return;
    case 'W': text("[^\\w\\n]"); return;
    case 'x': text("[0-9A-Fa-f]"); return;
    case 'X': text("[^0-9A-Fa-f\\n]"); return;
    case 'f':
    case 'p': text("[\\w]"); return;
    case 'i': text(IDENT); return;
    case 'k': text(KEYWORD); return;
    case 'F':
    // Word characters without the digits. "\W" already covers the line feed, so it needs no
    // mention of its own.
    case 'P': text("[^\\W\\d]"); return;
    // The lookahead refuses a digit and the group holds both parts together, so that a following
    // multi repeats the check for each character.
    case 'I': text("(?:(?!\\d)" + std::string(IDENT) + ")"); return;
    case 'K': text("(?:(?!\\d)" + std::string(KEYWORD) + ")"); return;
    case 'e': text("\\x1b"); return;
    case 'r': text("\\r"); return;
    case 't': text("\\t"); return;
    default: lit(e, src); return;
    }
  }

  void special(char32_t c, std::string_view src) {
    switch (c) {
    case '(': add(Atom_Kind::Open, "(", src); return;
    case ')': add(Atom_Kind::Close, ")", src); return;
    case '|': add(Atom_Kind::Alt, "|", src); return;
    case '.': add(Atom_Kind::Text, ".", src); return;
    case '*': add(Atom_Kind::Multi, "*", src); return;
    case '+': add(Atom_Kind::Multi, "+", src); return;
    case '=':
    case '?': add(Atom_Kind::Multi, "?", src); return;
    case '[': collection(src); return;
    case '{': count(src); return;
    case '~': last_sub(src); return;
    default: lit(c, src); return;
    }
  }

  // Reads a count whose "{" has been consumed. A leading "-" makes it lazy: "{-,3}" leaves the
  // content ",3" and becomes "{0,3}?". Empty content means any number, so "{}" gives "*" and "{-}"
  // gives "*?".
  void count(std::string_view token) {
    size_t k = i;
    bool lazy = k < p.size() && p[k] == '-';
    if (lazy)
      ++k;
    size_t close = p.find('}', k);
    bool good = close != std::string_view::npos;
    std::string_view content;
    if (good) {
      content = p.substr(k, close - k);
      // The closing brace may also be written "\}"; the search stops at the brace, so the
      // backslash ends up in the content.
      if (!content.empty() && content.back() == '\\')
        content.remove_suffix(1);
      int commas = 0;
      for (char ch : content) {
        if (ch == ',')
          ++commas;
        else if (ch < '0' || ch > '9')
          good = false;
      }
      good = good && commas <= 1;
    }
    if (!good) {
      // The empty multi goes first so that settle_atoms() can still complain about its place. At
      // the start of a pattern the misplaced error wins; after an ordinary atom this syntax error
      // is the one reported.
      add(Atom_Kind::Multi, "", token);
      add(Atom_Kind::Bad, "E554: Syntax error in " + std::string(token) + "...}", token);
      return;
    }
    std::string t;
    if (content.empty()) {
      t = "*";
    } else {
      t = "{";
      // Writes out the lower bound, so the expression does not depend on the engine accepting a
      // count that starts with a comma.
      if (content.front() == ',')
        t += '0';
      t += content;
      t += '}';
    }
    if (lazy)
      t += '?';
    i = close + 1;
    add(Atom_Kind::Multi, t, token);
  }

  void last_sub(std::string_view token) {
    const std::pmr::string &r = shared.last_replacement;
    // Both are needed: an empty replacement is refused just like a missing earlier substitution.
    if (shared.last_sub_pattern.empty() || r.empty()) {
      add(Atom_Kind::Bad, "E33: No previous substitute regular expression", token);
      return;
    }
    std::string t;
    size_t chars = 0;
    for (size_t k = 0; k < r.size(); ++k) {
      // Counts characters by skipping UTF-8 continuation bytes. More than one needs a group, so
      // that with "ab" as the replacement "~*" repeats "(?:ab)" and not just the "b"; a single "é"
      // is two bytes but needs none.
      if ((static_cast<unsigned char>(r[k]) & 0xC0) != 0x80)
        ++chars;
      if (is_one_of(static_cast<unsigned char>(r[k]), SPECIAL_CHARS))
        t += '\\';
      t += r[k];
    }
    if (chars > 1)
      t = "(?:" + t + ")";
    add(Atom_Kind::Text, t, token).matches_newline = r.find('\n') != std::string::npos;
  }

  // One member character at k of a collection; k moves past it. `line_break` tells a line
  // break given as a member.
  char32_t collection_char(size_t &k) {
    // The second test keeps a backslash at the very end of the pattern from reading past it; it is
    // then taken as an ordinary character.
    if (p[k] == '\\' && k + 1 < p.size()) {
      char e = p[k + 1];
      switch (e) {
      case 'e': k += 2; return 27;
      case 't': k += 2; return 9;
      case 'r': k += 2; return 13;
      case 'b': k += 2; return 8;
      case 'n': k += 2; return 10;
      case '-':
      case '\\':
      case ']':
      case '^': k += 2; return char32_t(e);
      default: break;
      }
      int base = 0, max_digits = 0;
      switch (e) {
      case 'd': base = 10, max_digits = 10; break;
      case 'o': base = 8, max_digits = 3; break;
      case 'x': base = 16, max_digits = 2; break;
      case 'u': base = 16, max_digits = 4; break;
      case 'U': base = 16, max_digits = 8; break;
      default: break;
      }
      // Reads as many digits as the base allows, up to the limit: "\x41" gives 4 * 16 + 1 = 65, an
      // "A". In "\o78" the 8 is no octal digit, so the value is 7 and the 8 becomes the next
      // member.
      if (base) {
        uint64_t value = 0;
        int digits = 0;
        size_t at = k + 2;
        for (; digits < max_digits && at < p.size(); ++digits, ++at) {
          char d = p[at];
          int v = d >= '0' && d <= '9'   ? d - '0'
                  : d >= 'a' && d <= 'f' ? d - 'a' + 10
                  : d >= 'A' && d <= 'F' ? d - 'A' + 10
                                         : 99;
          if (v >= base)
            break;
          value = value * uint64_t(base) + uint64_t(v);
        }
        // Without a digit, or beyond the last Unicode code point, nothing is consumed here and the
        // backslash counts as a member.
        if (digits > 0 && value < 0x110000) {
          k = at;
          return char32_t(value);
        }
      }
      // Moves past the backslash alone, so in an unknown escape such as "\q" the backslash and the
      // "q" are both members.
      k += 1;
      return '\\';
    }
    base::Utf8_Char ch = peek(k);
    k += size_t(ch.len);
    return ch.c;
  }

  // Called with i just past the bracket. It scans with its own k and gathers members in PCRE2
  // form. Line feeds are kept out of the members and tracked apart, because whether the collection
  // may match one decides if the whole pattern is multiline.
  void collection(std::string_view token) {
    size_t k = i;
    bool negated = k < p.size() && p[k] == '^';
    if (negated)
      ++k;
    std::string members;
    bool newline = false;
    bool first = true;
    static constexpr std::string_view NAMES[] = {"tab",     "space", "cntrl", "return", "escape", "backspace", "ident",
                                                 "keyword", "fname", "alnum", "alpha",  "blank",  "digit",     "graph",
                                                 "lower",   "print", "punct", "upper",  "xdigit"};
    while (k < p.size()) {
      if (p[k] == ']' && !first)
        break;
      // Also applies after "^", since first is still set there: "[^]a]" excludes "]" and "a".
      if (p[k] == ']') {  // first member: literal
        ++k;
        first = false;
        class_char(members, ']');
        continue;
      }
      first = false;
      if (p.substr(k, 2) == "[:") {
        size_t end = p.find(":]", k + 2);
        if (end != std::string_view::npos) {
          std::string_view name = p.substr(k + 2, end - k - 2);
          bool known = false;
          for (std::string_view n : NAMES) known = known || n == name;
          // An unknown name falls through, and its characters are read one by one as members.
          if (known) {
            // The sets for "space" and "cntrl" are spelled out to leave out the line feed, which a
            // PCRE2 class of the same name would include. "ident" strips the brackets from IDENT,
            // as it goes inside this collection's own. The names left over are passed on as
            // PCRE2's POSIX classes.
            if (name == "tab")
              members += "\\t";
            else if (name == "space")
              members += "\\t\\x0b\\f\\r ";
            else if (name == "cntrl")
              members += "\\x00-\\x09\\x0b-\\x1f\\x7f";
            else if (name == "return")
              members += "\\r";
            else if (name == "escape")
              members += "\\x1b";
            else if (name == "backspace")
              members += "\\x08";
            else if (name == "keyword")
              members += KEYWORD_MEMBERS;
            else if (name == "ident")
              members += IDENT.substr(1, IDENT.size() - 2);
            else if (name == "fname")
              members += "\\w";
            else if (name == "lower")
              members += "a-z" + std::string(LOWER_MEMBERS);
            else if (name == "upper")
              members += "A-Z" + std::string(UPPER_MEMBERS);
            else
              members += "[:" + std::string(name) + ":]";
            k = end + 2;
            continue;
          }
        }
      }
      if ((p.substr(k, 2) == "[=" || p.substr(k, 2) == "[.") && k + 2 < p.size()) {
        char kind = p[k + 1];
        base::Utf8_Char x = peek(k + 2);
        size_t after = k + 2 + size_t(x.len);
        // Exactly one character may stand between the marks; otherwise the "[" is read as a plain
        // member.
        if (p.substr(after, 2) == std::string_view(kind == '=' ? "=]" : ".]")) {
          k = after + 2;
          if (kind == '.') {
            class_char(members, x.c);
            continue;
          }
          std::string xs = utf8(x.c);
          std::string_view row;
          // A byte search is enough: a complete UTF-8 sequence cannot match starting in the middle
          // of another character.
          for (std::string_view r : equivalence_classes)
            if (r.find(xs) != std::string_view::npos) {
              row = r;
              break;
            }
          if (row.empty()) {
            class_char(members, x.c);
          } else {
            for (size_t at = 0; at < row.size();) {
              base::Utf8_Char m = base::decode_utf8(row, at);
              class_char(members, m.c);
              at += size_t(m.len);
            }
          }
          continue;
        }
      }
      char32_t c = p[k] == '\n' ? (++k, char32_t('\n')) : collection_char(k);
      // A "-" right before the closing bracket makes no range, so "[a-]" holds "a" and "-".
      if (k + 1 < p.size() && p[k] == '-' && p[k + 1] != ']') {
        ++k;
        char32_t to = p[k] == '\n' ? (++k, char32_t('\n')) : collection_char(k);
        // A reversed range is written out as it stands for the engine to refuse, and
        // compile_pattern() then reports the error.
        if (to < c) {
          class_char(members, c);
          members += '-';
          class_char(members, to);
        } else {
          // Cuts the line feed (10) out of a range: 1 to 32 becomes 1 to 9 and 11 to 32. A range
          // lying wholly on one side stays in one piece.
          if (c < 10)
            class_range(members, c, to < 10 ? to : 9);
          if (to > 10)
            class_range(members, c > 11 ? c : 11, to);
        }
        continue;
      }
      if (c == '\n')
        newline = true;
      else
        class_char(members, c);
    }
    // No closing bracket: the members are dropped and only the bracket becomes a literal. i has
    // not moved, so run() reads what follows as ordinary pattern text.
    if (k >= p.size()) {
      add(Atom_Kind::Text, "\\[", token);
      return;
    }
    std::string t = "[";
    if (negated)
      t += '^';
    t += members;
    // A negated collection excludes the line feed, so "[^a]" becomes "[^a\n]" and stays within its
    // line. With no members at all the result is a class that matches nothing, as PCRE2 would read
    // "[]" as an unclosed one.
    if (negated)
      t += "\\n";
    else if (newline)
      t += "\\n";
    else if (members.empty())
      t += "^\\s\\S";
    t += ']';
    // i still stands just past the opening token, so stepping back by its length finds where the
    // collection starts.
    std::string_view src = p.substr(i - token.size(), k + 1 - (i - token.size()));
    i = k + 1;
    add(Atom_Kind::Text, t, src).matches_newline = !negated && newline;
  }
};

std::string misplaced(const Atom &multi) {
  // Names only the last character of the source, so both "+" and "\+" are reported as "+".
  std::string_view s = multi.source;
  return "E866: (NFA regexp) Misplaced " + std::string(s.empty() ? std::string_view() : s.substr(s.size() - 1));
}

// Decides which "^" and "$" anchor and checks where multis stand; the error, empty when none.
std::string settle_atoms(std::pmr::vector<Atom> &atoms) {
  Place place = Place::Boundary;
  // Set when a flag stands between the last atom and a possible multi.
  bool flagged = false;
  int64_t last_caret = -1;
  for (size_t n = 0; n < atoms.size(); ++n) {
    Atom &a = atoms[n];
    switch (a.kind) {
    case Atom_Kind::Text: place = Place::Atom, flagged = false; break;
    case Atom_Kind::Break: place = Place::Newline, flagged = false; break;
    case Atom_Kind::Open:
    case Atom_Kind::Alt: place = Place::Boundary, flagged = false; break;
    case Atom_Kind::Close: place = Place::Atom, flagged = false; break;
    case Atom_Kind::Zs:
    case Atom_Kind::Ze: place = Place::Zero_Width, flagged = false; break;
    case Atom_Kind::Flag:
      // At a boundary flags are transparent, so "\c*" still begins with a literal star. Elsewhere
      // they cut a multi off from its atom: "a\c*" is an error.
      if (place != Place::Boundary)
        flagged = true;
      break;
    case Atom_Kind::Caret:
      // Anchors at the start, after "(" or "|" and after a line break; in "a^b" it is a literal.
      if (a.always_anchor || place == Place::Boundary || place == Place::Newline) {
        a.text = "^";
        place = Place::Caret;
        last_caret = int64_t(n);
      } else {
        a.text = "\\^";
        place = Place::Atom;
      }
      flagged = false;
      break;
    case Atom_Kind::Dollar: {
      bool anchor = a.always_anchor;
      if (!anchor) {
        // Flags add nothing to the expression, so the search for what follows skips them.
        size_t m = n + 1;
        while (m < atoms.size() && atoms[m].kind == Atom_Kind::Flag) ++m;
        // Only the "\n" escape counts as a line end here; a raw line feed has a different text and
        // leaves the "$" literal.
        anchor = m == atoms.size() || atoms[m].kind == Atom_Kind::Close || atoms[m].kind == Atom_Kind::Alt ||
                 (atoms[m].kind == Atom_Kind::Break && atoms[m].text == "\\n");
      }
      a.text = anchor ? "$" : "\\$";
      place = Place::Atom;
      flagged = false;
      break;
    }
    case Atom_Kind::Multi: {
      bool star = !a.source.empty() && a.source.back() == '*';
      if (flagged)
        return misplaced(a);
      switch (place) {
      case Place::Multi: return "E871: (NFA regexp) Can't have a multi follow a multi";
      // The previous atom is sure to be the "\zs" or "\ze": a flag in between would have been
      // refused above.
      case Place::Zero_Width: return "E888: (NFA regexp) cannot repeat " + std::string(atoms[n - 1].source);
      case Place::Newline:
      case Place::Atom: place = Place::Multi; break;
      case Place::Boundary:
      case Place::Caret:
        // With nothing to repeat a star matches itself: "*a" gives "\*a" and "^*" gives "^\*".
        // Other multis are refused at a boundary.
        if (star) {
          a.text = "\\*";
          place = Place::Atom;
        } else if (place == Place::Boundary) {
          return misplaced(a);
        } else {
          // Wraps the caret so that the multi has a group to repeat: "^\+" becomes "(?:^)+".
          // Place::Caret is set only together with last_caret, so the index is valid.
          atoms[size_t(last_caret)].text = "(?:^)";
          place = Place::Multi;
        }
        break;
      }
      break;
    }
    // Reached only when nothing before it was misplaced, so the earliest problem in the pattern is
    // the one reported.
    case Atom_Kind::Bad: return std::string(a.text);
    }
  }
  return {};
}

}

// Runs the lexer, then the check, then joins the texts. On an error the text stays empty and ok
// false, but case_flag is already set.
Translation vim_to_pcre(const Shared &shared, std::string_view pattern, std::pmr::memory_resource *mem) {
  Translation out{std::pmr::string(mem), std::pmr::string(mem)};
  Lexer lx(shared, pattern, mem);
  lx.run();
  out.case_flag = lx.case_flag;
  std::string error = settle_atoms(lx.atoms);
  if (!error.empty()) {
    out.error = error;
    return out;
  }
  // Closes the lookahead that "\ze" opened, after everything that follows it: "a\zeb" becomes
  // "a(?=b)".
  bool ze = false;
  for (const Atom &a : lx.atoms) {
    out.text += a.text;
    ze = ze || a.kind == Atom_Kind::Ze;
    out.multiline = out.multiline || a.kind == Atom_Kind::Break || a.matches_newline;
  }
  if (ze)
    out.text += ')';
  out.ok = true;
  return out;
}

bool has_upper(std::string_view pattern) {
  for (size_t at = 0; at < pattern.size();) {
    base::Utf8_Char ch = base::decode_utf8(pattern, at);
    at += size_t(ch.len);
    if (ch.c >= 'A' && ch.c <= 'Z')
      return true;
    // Bytes that do not decode are skipped and never count as upper case.
    if (ch.c >= 128 && ch.well_formed && u_hasBinaryProperty(UChar32(ch.c), UCHAR_UPPERCASE))  // Lu and Other_Uppercase
      return true;
  }
  return false;
}

// A null query marks failure, whether the translation or the engine refused the pattern; error
// then holds the message.
Compiled_Pattern compile_pattern(const Shared &shared, std::string_view pattern, std::pmr::memory_resource *mem) {
  Compiled_Pattern out{false, nullptr, std::pmr::string(mem)};
  Translation t = vim_to_pcre(shared, pattern, mem);
  if (!t.ok) {
    out.error = t.error;
    return out;
  }
  // A flag in the pattern overrides both options. With ignorecase and smartcase on, "foo" ignores
  // case, "Foo" does not, and "\cFoo" does again.
  bool ignore = t.case_flag >= 0 ? t.case_flag == 0 : shared.ignorecase && !(shared.smartcase && has_upper(pattern));
  search::Compiled c = search::compile(t.text, {.regex = true, .case_sensitive = !ignore, .whole_word = false});
  if (!c.query) {
    out.error = "E486: " + c.error.message;
    return out;
  }
  out.query = std::move(c.query);
  out.multiline = t.multiline;
  return out;
}

}
