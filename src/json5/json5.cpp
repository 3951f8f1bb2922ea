/*
 * Parses JSON5 text into a tree of values, collecting diagnostics with byte offsets instead of
 * stopping at the first error. parse creates an arena and runs a recursive-descent Reader over the
 * text with a single cursor; read_value chooses a method by the first byte, and arrays and objects
 * call back into it. Children gather on two shared stacks and are copied into the arena when their
 * container ends. After an error, recover moves the cursor to a point where reading can go on.
 * Strings, lists and formatted messages live in the document's arena, so results must be used
 * while the document exists.
 */
#include "json5/json5.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string>

#include <fmt/format.h>
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "json5/text_scan.h"
#include "base/utf8.h"

namespace json5 {

// Warnings do not count, so a document whose only complaint is a duplicate key has no errors.
bool Json5_Document::has_errors() const {
  for (const Config_Diagnostic &d : diagnostics)
    if (d.severity == Severity::Error)
      return true;
  return false;
}

namespace {

// Bounds the recursion from read_value through arrays and objects, so that deeply nested text
// cannot use up the call stack.
constexpr int MAX_DEPTH = 256;

// Setting bit 0x20 turns 'A' to 'F' into 'a' to 'f', so one range test covers both cases.
bool is_hex(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// Call only after is_hex has accepted the byte. Digits sort below letters in ASCII, so one
// comparison separates them: 'C' gives 'c' - 'a' + 10 = 12.
int hex_value(unsigned char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Lets read_array decide after a missing comma whether the next token can be taken as another
// element.
bool can_start_value(unsigned char c) {
  return c == '"' || c == '\'' || c == '[' || c == '{' || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' ||
         is_word_start(c);
}

// Reads a decimal float written in the C locale; out-of-range values become infinities or zero as
// strtod makes them, rather than failing.
double read_decimal(const std::string &digits) {
  double d = 0;
  // On an out-of-range number from_chars reports an error and leaves d alone, so strtod has to
  // supply the infinity or the zero.
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), d);
  if (r.ec == std::errc())
    return d;
  // Created once and kept for the life of the program. Without it, a user locale with a decimal
  // comma would make strtod stop at the point.
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return strtod_l(digits.c_str(), nullptr, c_locale);
}

// The state of one parse. A read method expects pos on the first byte of its token, with pos < n,
// and leaves it after what it consumed. Offsets are byte positions in s, which is borrowed and
// must outlive the reader.
struct Reader {
  const char *s;
  int64_t n;
  base::Arena &arena;
  int64_t pos = 0;
  int depth = 0;
  std::vector<Config_Diagnostic> diagnostics;
  std::vector<Json5_Value> value_stack;    // elements of the arrays being read, innermost last
  std::vector<Json5_Member> member_stack;  // members of the objects being read, innermost last
  std::string scratch;

  unsigned char at(int64_t i) const { return static_cast<unsigned char>(s[i]); }
  std::string_view slice(int64_t a, int64_t b) const { return {s + a, size_t(b - a)}; }

  // The message is stored as a view, so it must be a literal or text in the arena. Leaving out the
  // last argument makes it equal to start.
  void add(Severity severity, int64_t start, int64_t end, std::string_view message, Json5_Error error,
           int64_t at = -1) {
    diagnostics.push_back({severity, start, end, message, error, at < 0 ? start : at});
  }
  template <class... Args>
  void addf(Json5_Error error, int64_t start, int64_t end, fmt::format_string<Args...> f, Args &&...args) {
    // The formatted text is a temporary, while the diagnostic keeps only a view, hence the copy
    // into the arena.
    std::string m = fmt::format(f, std::forward<Args>(args)...);
    add(Severity::Error, start, end, base::copy_string(arena, m), error);
  }
  // What a missing token is called: the end of the text, or the token that stands there.
  Json5_Error missing(int64_t p) const { return p >= n ? Json5_Error::EOF_ : Json5_Error::Unexpected_Token; }

  // Passes white space and comments; true when a token follows.
  bool skip_trivia(bool report) {
    // Plain ASCII white space is by far the most common trivia; the full scan handles the rest.
    while (pos < n) {
      unsigned char c = at(pos);
      // 9 to 13 are tab, line feed, vertical tab, form feed and carriage return. A slash or a byte
      // from 0x80 up may begin a comment or Unicode white space and goes to the full scan.
      if (c == ' ' || (c >= 9 && c <= 13))
        pos++;
      else if (c == '/' || c >= 0x80)
        break;
      else
        return true;
    }
    if (pos >= n)
      return false;
    int64_t open_comment = -1;
    pos = skip_json5_trivia(s, n, pos, report ? &open_comment : nullptr);
    // The span covers the comment from its opening to the end of the text, while the failing
    // offset is n, the place where the closing mark was still missing.
    if (open_comment >= 0)
      add(Severity::Error, open_comment, n, "unterminated comment", Json5_Error::EOF_, n);
    return pos < n;
  }

  // Where a diagnostic about the token at `p` ends; the position does not move.
  int64_t token_end(int64_t p) const {
    // Reads the byte at p unchecked, so p must be below n. A quoted token ends after its closing
    // quote or after the line feed that cuts it short, a word at its last character, and anything
    // else after one byte.
    unsigned char c = at(p);
    if (c == '"' || c == '\'') {
      int64_t i = p + 1;
      while (i < n) {
        unsigned char d = at(i);
        if (d == '\\') {
          // May step past n when a backslash is the last byte; the loop then ends and n is
          // returned.
          i += 2;
          continue;
        }
        if (d == c || d == '\n')
          return i + 1;
        i++;
      }
      return n;
    }
    if (is_word_char(c))
      return scan_word(s, n, p);
    return p + 1;
  }

  // Whether an object member ("key:") starts at the next token, looking ahead without moving.
  bool member_follows(int64_t from) const { return member_at(skip_json5_trivia(s, n, from, nullptr)); }

  // Expects p to be past white space and comments already, and reports nothing. It accepts a
  // quoted string or a bare word followed by a colon, so "a" : 1 passes and "a", 1 does not. A
  // quoted string broken by a line end is no key.
  bool member_at(int64_t p) const {
    if (p >= n)
      return false;
    unsigned char c = at(p);
    int64_t i;
    if (c == '"' || c == '\'') {
      i = p + 1;
      for (;;) {
        if (i >= n)
          return false;
        unsigned char d = at(i);
        if (d == '\\') {
          // Skipping the escaped byte keeps an escaped quote from ending the key.
          i += 2;
          continue;
        }
        if (d == '\n' || d == '\r')
          return false;
        i++;
        if (d == c)
          break;
      }
    } else if (is_word_start(c)) {
      i = scan_word(s, n, p);
    } else {
      return false;
    }
    // Comments and white space may stand between the key and its colon.
    i = skip_json5_trivia(s, n, i, nullptr);
    return i < n && at(i) == ':';
  }

  // After an error: move to the next comma or closing bracket at this level, or to a member that
  // begins a later line, so that one error gives one diagnostic.
  void recover() {
    // Counts the brackets opened since the error, so that separators inside a nested container are
    // passed over: from [1, 2], 3 the stop is at the comma before 3, not the one before 2.
    int64_t level = 0;
    while (pos < n) {
      unsigned char c = at(pos);
      switch (c) {
      case ',':
        if (level == 0)
          return;
        break;
      case ']':
      case '}':
        // A closing bracket at level 0 belongs to a container still being read, so it is left for
        // that container's loop.
        if (level == 0)
          return;
        level--;
        break;
      case '[':
      case '{': level++; break;
      case '"':
      case '\'': {
        // Strings are passed whole, so that brackets and commas inside them do not count. An
        // unclosed one stops at its line feed, which the next round treats as a line end. The
        // escape step can carry i beyond n, hence the min.
        int64_t i = pos + 1;
        while (i < n && at(i) != c && at(i) != '\n') {
          if (at(i) == '\\')
            i++;
          i++;
        }
        pos = i < n && at(i) == c ? i + 1 : std::min(i, n);
        continue;
      }
      case '/':
        if (pos + 1 < n && (at(pos + 1) == '/' || at(pos + 1) == '*')) {
          pos = skip_comment(s, n, pos, nullptr);
          continue;
        }
        break;
      case '\n':
        if (level == 0) {
          int64_t next = skip_json5_trivia(s, n, pos + 1, nullptr);
          if (member_at(next)) {
            pos = next;
            return;
          }
          // Every later line feed up to that token answers the same; jump there.
          pos = next;
          continue;
        }
        break;
      default: break;
      }
      pos++;
    }
  }

  Json5_Value read_value() {
    // Needs a token at pos; callers make sure of that with skip_trivia.
    unsigned char c = at(pos);
    if (c == '"' || c == '\'')
      return read_string_value();
    if (c == '[')
      return read_array();
    if (c == '{')
      return read_object();
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')
      return read_number();
    if (is_word_start(c))
      return read_word();
    int64_t start = pos;
    addf(Json5_Error::Illegal_Character, start, start + 1, "unexpected '{}'", slice(start, start + 1));
    // Separators and closing brackets stay unread, because recover and the container loops act on
    // them. Any other byte is stepped over so that the reader makes progress.
    if (c != ',' && c != ']' && c != '}')
      pos++;
    return Json5_Value::invalid(start, start + 1);
  }

  // Reads a quoted string at `pos`; answers whether it was closed and leaves the text in `out`.
  bool read_string(std::string_view &out) {
    int64_t start = pos;
    unsigned char quote = at(pos);
    int64_t i = pos + 1;
    // Fast path: no escape before the closing quote.
    int64_t j = i;
    // Most strings need no decoding, so they are copied straight from the text without going
    // through scratch.
    while (j < n) {
      unsigned char d = at(j);
      if (d == quote || d == '\\' || d == '\n' || d == '\r')
        break;
      j++;
    }
    if (j < n && at(j) == quote) {
      out = base::copy_string(arena, slice(i, j));
      pos = j + 1;
      return true;
    }
    // Starts the slow path with the plain text already scanned; from here on decoded pieces are
    // appended.
    scratch.assign(s + i, size_t(j - i));
    i = j;
    bool closed = false;
    while (i < n) {
      unsigned char d = at(i);
      if (d == quote) {
        closed = true;
        i++;
        break;
      }
      // A raw line break ends the string as unclosed. The cursor stays on the break, so the damage
      // is confined to one line.
      if (d == '\n' || d == '\r')
        break;
      if (d != '\\') {
        int64_t run = i + 1;
        while (run < n && at(run) != quote && at(run) != '\\' && at(run) != '\n' && at(run) != '\r') run++;
        scratch.append(s + i, size_t(run - i));
        i = run;
        continue;
      }
      if (i + 1 >= n) {  // a backslash as the last byte leaves the string open
        i = n;
        break;
      }
      unsigned char e = at(i + 1);
      switch (e) {
      // A backslash before a line break joins the lines and adds nothing to the text; the CR LF
      // pair below counts as one break.
      case '\n': i += 2; break;
      case '\r':
        i += 2;
        if (i < n && at(i) == '\n')
          i++;
        break;
      case 'b':
        scratch.push_back('\b');
        i += 2;
        break;
      case 'f':
        scratch.push_back('\f');
        i += 2;
        break;
      case 'n':
        scratch.push_back('\n');
        i += 2;
        break;
      case 'r':
        scratch.push_back('\r');
        i += 2;
        break;
      case 't':
        scratch.push_back('\t');
        i += 2;
        break;
      case 'v':
        scratch.push_back('\v');
        i += 2;
        break;
      case '0':
        // The text may therefore contain a zero byte, so it has to be handled by length and not as
        // a C string.
        scratch.push_back('\0');
        i += 2;
        break;
      case 'x':
      case 'u': {
        int digits = e == 'x' ? 2 : 4;
        uint32_t cp = 0;
        // After a bad escape only the backslash and its letter are skipped, so the rest is read as
        // text: \x4g reports an error and leaves "4g". The string can still count as closed.
        if (!read_hex(i + 2, digits, cp)) {
          add(Severity::Error, i, i + 2, "invalid escape sequence", Json5_Error::Invalid_String);
          i += 2;
          break;
        }
        i += 2 + digits;
        // Code points above 0xFFFF arrive as two escapes. For D83D and DE00 the sum is 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. A half without its partner becomes U+FFFD, and whatever
        // follows it is read on its own.
        if (e == 'u' && cp >= 0xD800 && cp <= 0xDFFF) {
          uint32_t low = 0;
          if (cp <= 0xDBFF && i + 1 < n && at(i) == '\\' && at(i + 1) == 'u' && read_hex(i + 2, 4, low) &&
              low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            // Passes the second escape, which is six bytes long: the backslash, the u and four
            // digits.
            i += 6;
          } else {
            cp = 0xFFFD;
          }
        }
        base::append_utf8(scratch, cp);
        break;
      }
      default:
        // The digits 1 to 9 are errors. Any other character stands for itself; of a multi-byte one
        // only the first byte is added here, and the next run brings in the rest.
        if (e >= '1' && e <= '9')
          add(Severity::Error, i, i + 2, "invalid escape sequence", Json5_Error::Invalid_String);
        else
          scratch.push_back(char(e));
        i += 2;
        break;
      }
    }
    pos = i;
    if (!closed)
      add(Severity::Error, start, i, "unterminated string", Json5_Error::String_Not_Terminated);
    // The text read so far is handed out even when the quote is missing; the return value tells
    // the caller not to use it.
    out = base::copy_string(arena, scratch);
    return closed;
  }

  bool read_hex(int64_t at_pos, int digits, uint32_t &cp) const {
    // Makes sure the digits lie within the text before they are read. The output is written only
    // when the whole run is valid.
    if (n - at_pos < digits)
      return false;
    uint32_t v = 0;
    for (int k = 0; k < digits; k++) {
      unsigned char h = at(at_pos + k);
      if (!is_hex(h))
        return false;
      v = v * 16 + uint32_t(hex_value(h));
    }
    cp = v;
    return true;
  }

  Json5_Value read_string_value() {
    int64_t start = pos;
    std::string_view text;
    if (read_string(text))
      return Json5_Value::of_string(start, pos, text);
    return Json5_Value::invalid(start, pos);
  }

  Json5_Value read_number() {
    int64_t start = pos;
    bool negative = false;
    if (at(pos) == '+' || at(pos) == '-') {
      // The sign is kept apart because number_body takes none.
      negative = at(pos) == '-';
      pos++;
    }
    int64_t body = pos;
    // Decided up front, because in a hex number e is a digit and not the start of an exponent.
    bool hex = n - body >= 2 && at(body) == '0' && (at(body + 1) | 0x20) == 'x';
    int64_t i = body;
    while (i < n) {
      unsigned char c = at(i);
      // Takes the longest run that looks like a number before judging it, so 12abc gives one
      // diagnostic and not two tokens. A sign belongs to the token only after an exponent's e:
      // 1e-5 is read whole, but 0xe-5 stops before the minus.
      if ((c < 0x80 ? is_word_char(c) : continues_word(s, n, i)) || c == '.' ||
          (!hex && (c == '+' || c == '-') && i > body && (at(i - 1) | 0x20) == 'e')) {
        i++;
        continue;
      }
      break;
    }
    pos = i;
    double value = 0;
    // Negating the double, not an integer, preserves the sign of zero: -0 becomes negative zero.
    // NaN is left without a sign.
    if (number_body(slice(body, i), hex, value))
      return Json5_Value::of_number(start, i, negative && !std::isnan(value) ? -value : value);
    addf(Json5_Error::Invalid_Number, start, i, "invalid number '{}'", slice(start, i));
    return Json5_Value::invalid(start, i);
  }

  // The value of a number token without its sign; false when it is not a number.
  bool number_body(std::string_view b, bool hex, double &value) {
    // Reached for signed forms such as -Infinity; without a sign the word goes through read_word.
    if (b == "NaN") {
      value = std::numeric_limits<double>::quiet_NaN();
      return true;
    }
    if (b == "Infinity") {
      value = std::numeric_limits<double>::infinity();
      return true;
    }
    if (hex) {
      // The prefix alone has two characters, so 0x without digits is refused.
      if (b.size() < 3)
        return false;
      uint64_t v = 0;
      for (size_t k = 2; k < b.size(); k++) {
        unsigned char c = static_cast<unsigned char>(b[k]);
        // A value above max >> 4 would overflow when multiplied by 16, so sixteen significant hex
        // digits are accepted and a seventeenth is not. Leading zeros cost nothing.
        if (!is_hex(c) || v > (std::numeric_limits<uint64_t>::max() >> 4))
          return false;
        v = v * 16 + uint64_t(hex_value(c));
      }
      value = double(v);
      return true;
    }
    size_t k = 0, m = b.size();
    size_t int_start = k;
    while (k < m && b[k] >= '0' && b[k] <= '9') k++;
    // The fraction's bounds start out equal, so a number without a point counts as having no
    // fraction digits.
    size_t int_end = k, frac_start = k, frac_end = k;
    if (k < m && b[k] == '.') {
      frac_start = ++k;
      while (k < m && b[k] >= '0' && b[k] <= '9') k++;
      frac_end = k;
    }
    // Digits may be missing on one side of the point but not on both: 5. and .5 pass, a lone point
    // does not.
    if (int_end == int_start && frac_end == frac_start)
      return false;
    size_t exp_start = k;
    if (k < m && (b[k] | 0x20) == 'e') {
      k++;
      if (k < m && (b[k] == '+' || b[k] == '-'))
        k++;
      size_t digits = k;
      while (k < m && b[k] >= '0' && b[k] <= '9') k++;
      // An exponent needs at least one digit, so 1e and 1e+ are refused.
      if (k == digits)
        return false;
    }
    // Text left over, as in 1.2.3 or 12abc, means the token is not a number.
    if (k != m)
      return false;
    if (frac_end == frac_start && exp_start == m && int_end - int_start <= 15) {
      // A plain integer below 10^15 is exact as a double; no conversion needed.
      int64_t v = 0;
      for (size_t d = int_start; d < int_end; d++) v = v * 10 + (b[d] - '0');
      value = double(v);
      return true;
    }
    // Succeeds for numbers in range. The code below takes over on an error: 1e999 is rewritten as
    // 1.0e999, and read_decimal turns it into infinity.
    auto direct = std::from_chars(b.data(), b.data() + b.size(), value);
    if (direct.ec == std::errc() && direct.ptr == b.data() + b.size())
      return true;
    scratch.clear();
    // Supplies a zero for whichever side of the point is empty, so .5e3 is spelled 0.5e3.
    if (int_end > int_start)
      scratch.append(b.substr(int_start, int_end - int_start));
    else
      scratch.push_back('0');
    scratch.push_back('.');
    if (frac_end > frac_start)
      scratch.append(b.substr(frac_start, frac_end - frac_start));
    else
      scratch.push_back('0');
    scratch.append(b.substr(exp_start));
    value = read_decimal(scratch);
    return true;
  }

  // The literals are matched exactly and in this case only; True, for example, is reported as an
  // unquoted string.
  Json5_Value read_word() {
    int64_t start = pos;
    int64_t end = scan_word(s, n, pos);
    pos = end;
    std::string_view w = slice(start, end);
    if (w == "true")
      return Json5_Value::of_bool(start, end, true);
    if (w == "false")
      return Json5_Value::of_bool(start, end, false);
    if (w == "null")
      return Json5_Value::null(start, end);
    if (w == "Infinity")
      return Json5_Value::of_number(start, end, std::numeric_limits<double>::infinity());
    if (w == "NaN")
      return Json5_Value::of_number(start, end, std::numeric_limits<double>::quiet_NaN());
    addf(Json5_Error::Unexpected_Token, start, end, "unexpected '{}'; strings need quotes", w);
    return Json5_Value::invalid(start, end);
  }

  // The depth rule shared by arrays and objects; false when the bracket nests too deep.
  bool enter(int64_t open) {
    if (depth >= MAX_DEPTH) {
      add(Severity::Error, open, open + 1, "nesting is too deep", Json5_Error::Unexpected_Token);
      // Gives up on the rest of the text, so the enclosing containers find nothing more to read
      // and unwind.
      pos = n;
      return false;
    }
    // Raised only on success, so a caller lowers the depth again only after a true answer.
    depth++;
    pos = open + 1;
    return true;
  }

  Json5_Value read_array() {
    int64_t open = pos;
    if (!enter(open))
      return Json5_Value::invalid(open, open + 1);
    // Elements from this index up belong to this array. Nested arrays push above them and cut the
    // stack back to their own mark before returning.
    size_t mark = value_stack.size();
    bool closed = false;
    while (skip_trivia(true)) {
      unsigned char c = at(pos);
      // The brace probably closes an enclosing object, so it is left unread and the array is
      // reported as not closed.
      if (c == '}')
        break;
      if (c == ']') {
        pos++;
        closed = true;
        break;
      }
      // A key with a colon cannot be an element, so the closing bracket was most likely forgotten:
      // in [1, b: 2 the array ends before b, and an enclosing object can read b as its member.
      if (member_follows(pos))
        break;
      // Catches a comma with no value before it, as in [1,,2]. A single trailing comma is
      // accepted, since the closing bracket is tested first.
      if (c == ',') {
        add(Severity::Error, pos, pos + 1, "expected a value", Json5_Error::Unexpected_Token);
        pos++;
        continue;
      }
      Json5_Value v = read_value();
      // Invalid elements are kept too, so the elements after them do not change their index.
      value_stack.push_back(v);
      if (v.kind == Json5_Kind::Invalid)
        recover();
      if (!skip_trivia(true))
        break;
      c = at(pos);
      if (c == ',') {
        pos++;
        continue;
      }
      // The top of the loop deals with the bracket, or with the place where recover stopped,
      // without a second diagnostic.
      if (c == ']' || v.kind == Json5_Kind::Invalid)
        continue;
      add(Severity::Error, pos, token_end(pos), "expected ',' or ']'", Json5_Error::Unexpected_Token);
      if (can_start_value(c))
        continue;  // read as the next element, as if the comma were there
      // No value can start here, so skip ahead, and take the comma as well so that it is not
      // reported as stray.
      recover();
      if (pos < n && at(pos) == ',')
        pos++;
    }
    depth--;
    if (!closed)
      add(Severity::Error, open, open + 1, "'[' is not closed", missing(pos), pos);
    // Copied before the stack is cut back, because the resize ends the life of these elements.
    base::List<Json5_Value> elements =
        base::copy_list(arena, value_stack.data() + mark, int64_t(value_stack.size() - mark));
    value_stack.resize(mark);
    return Json5_Value::of_array(open, pos, elements);
  }

  // Members of the object being read: earlier duplicates are marked removed (key_end -1) and
  // dropped when the object is finished, so the later member wins at its own place. Small objects
  // are searched in order; past a handful of members an open-addressing index of the live keys
  // (member index + 1 per slot) keeps a large object linear.
  struct Object_Frame {
    // The object's first entry on member_stack; the entries from here up are its own.
    size_t mark;
    // Empty until the object has outgrown the in-order search. Its size is a power of two, and a
    // slot of 0 is free.
    std::vector<size_t> index;
    size_t indexed = 0;  // keys in the index
  };

  static size_t key_hash(std::string_view k) { return size_t(XXH3_64bits(k.data(), k.size())); }

  // Returns the slot that holds the key, or the free slot where it belongs. The mask needs a
  // power-of-two size, and the probe ends only because add_member keeps at least half of the slots
  // free.
  size_t *index_slot(Object_Frame &f, std::string_view key) {
    size_t mask = f.index.size() - 1;
    for (size_t h = key_hash(key) & mask;; h = (h + 1) & mask) {
      size_t &slot = f.index[h];
      if (slot == 0 || member_stack[slot - 1].key == key)
        return &slot;
    }
  }

  void index_grow(Object_Frame &f) {
    // Rebuilds into 64 slots at first and twice as many afterwards. Slots hold member numbers, so
    // the keys are hashed again from member_stack. On the first call there is nothing to carry
    // over, and add_member fills the index.
    std::vector<size_t> old = std::move(f.index);
    f.index.assign(std::max<size_t>(64, old.size() * 2), 0);
    f.indexed = 0;
    for (size_t slot : old)
      if (slot != 0) {
        *index_slot(f, member_stack[slot - 1].key) = slot;
        f.indexed++;
      }
  }

  void add_member(Object_Frame &f, const Json5_Member &m) {
    constexpr int64_t LINEAR = 16;
    size_t here = member_stack.size();
    // Pushed before the search, so the pointer taken into the stack below is not invalidated by a
    // reallocation.
    member_stack.push_back(m);
    Json5_Member *found = nullptr;
    // The in-order search passes removed members too, so it is bounded by every member read, not
    // by the live ones: a run of one key repeated would otherwise be searched in full each time.
    if (f.index.empty() && int64_t(here - f.mark) < LINEAR) {
      for (size_t k = f.mark; k < here; k++)
        if (member_stack[k].key_end >= 0 && member_stack[k].key == m.key) {
          found = &member_stack[k];
          break;
        }
    } else {
      // Happens at the seventeenth member read; the live ones among the first sixteen are entered
      // now.
      if (f.index.empty()) {
        index_grow(f);
        for (size_t k = f.mark; k < here; k++)
          if (member_stack[k].key_end >= 0) {
            *index_slot(f, member_stack[k].key) = k + 1;
            f.indexed++;
          }
      }
      // Keeps the table at most half full: with 32 keys in 64 slots, another insertion first grows
      // it to 128. This must come before the slot lookup, since growing replaces the storage.
      if (2 * (f.indexed + 1) > f.index.size())
        index_grow(f);
      // The slot is then pointed at the new member, so a third use of a key marks the second as
      // removed, not the first again.
      size_t *slot = index_slot(f, m.key);
      if (*slot != 0)
        found = &member_stack[*slot - 1];
      else
        f.indexed++;
      *slot = here + 1;
    }
    if (found) {
      std::string text = fmt::format("duplicate key '{}'; the later value wins", found->key);
      // The span marks the earlier key, the one that loses, and the offset names the later one.
      // Both are read before key_end is overwritten below.
      add(Severity::Warning, found->key_start, found->key_end, base::copy_string(arena, text),
          Json5_Error::Duplicate_Object_Key, m.key_start);
      found->key_end = -1;
    }
  }

  // Reads a key at `pos`; false (after reporting and recovering) when there is none.
  bool read_key(std::string_view &key, int64_t &key_start, int64_t &key_end) {
    key_start = pos;
    unsigned char c = at(pos);
    if (c == '"' || c == '\'') {
      if (!read_string(key)) {
        // Skips the whole broken member. The comma after it is taken as well, or the object's loop
        // would report it as a missing key.
        recover();
        if (pos < n && at(pos) == ',')
          pos++;
        return false;
      }
      key_end = pos;
      return true;
    }
    if (is_word_start(c)) {
      key_end = scan_word(s, n, pos);
      key = base::copy_string(arena, slice(pos, key_end));
      pos = key_end;
      return true;
    }
    // Reached when the token is neither a quoted string nor a word.
    add(Severity::Error, pos, pos + 1, "expected a key", Json5_Error::Expected_String_For_Object_Key);
    recover();
    if (pos < n && at(pos) == ',')
      pos++;
    return false;
  }

  Json5_Value read_object() {
    int64_t open = pos;
    if (!enter(open))
      return Json5_Value::invalid(open, open + 1);
    // The nested read_object calls share the stack, so the frame remembers where this object's
    // members begin.
    Object_Frame frame{member_stack.size()};
    bool closed = false;
    while (skip_trivia(true)) {
      unsigned char c = at(pos);
      // A comma here has no member before it, as in {,} or {a: 1,,}. One trailing comma passes,
      // because the loop below has already consumed it.
      if (c == ',') {
        add(Severity::Error, pos, pos + 1, "expected a key", Json5_Error::Expected_String_For_Object_Key);
        pos++;
        continue;
      }
      // Left unread for an enclosing array; this object is then reported as not closed.
      if (c == ']')
        break;
      if (c == '}') {
        pos++;
        closed = true;
        break;
      }
      Json5_Member m;
      if (!read_key(m.key, m.key_start, m.key_end))
        continue;
      // The colon is looked at only when skip_trivia has found a token, which keeps the read
      // inside the text.
      if (!skip_trivia(true) || at(pos) != ':') {
        add(Severity::Error, m.key_start, m.key_end, "expected ':' after the key",
            Json5_Error::Expected_Colon_After_Key, pos);
        recover();
        if (pos < n && at(pos) == ',')
          pos++;
        continue;
      }
      pos++;
      // The text ends after the colon: the key is dropped and the object is reported as not
      // closed.
      if (!skip_trivia(true)) {
        add(Severity::Error, n, n, "expected a value", Json5_Error::EOF_);
        break;
      }
      // The value is read before the member is pushed. Objects inside it use the same stack and
      // trim it again, so this object's members stay next to each other.
      m.value = read_value();
      // A member whose value is invalid is kept too, so it still takes part in the duplicate
      // check.
      add_member(frame, m);
      bool invalid = m.value.kind == Json5_Kind::Invalid;
      if (invalid)
        recover();
      if (!skip_trivia(true))
        break;
      c = at(pos);
      if (c == ',') {
        pos++;
        continue;
      }
      if (c == '}' || invalid)
        continue;
      add(Severity::Error, pos, token_end(pos), "expected ',' or '}'", Json5_Error::Unexpected_Token);
      // With {a: 1 b: 2} the missing comma is reported at b, and b is still read as a member.
      if (member_follows(pos))
        continue;  // read next, as if the comma were there
      recover();
      if (pos < n && at(pos) == ',')
        pos++;
    }
    depth--;
    if (!closed)
      add(Severity::Error, open, open + 1, "'{' is not closed", missing(pos), pos);
    // Keep the live members in text order.
    size_t out = frame.mark;
    // Compacts in place. The write position never passes the read position, so no live member is
    // overwritten before it has been moved.
    for (size_t k = frame.mark; k < member_stack.size(); k++)
      if (member_stack[k].key_end >= 0)
        member_stack[out++] = member_stack[k];
    base::List<Json5_Member> members =
        base::copy_list(arena, member_stack.data() + frame.mark, int64_t(out - frame.mark));
    member_stack.resize(frame.mark);
    return Json5_Value::of_object(open, pos, members);
  }
};

}

// The document owns its arena, and keys, strings and formatted messages are copied into it, so the
// result does not refer to the input text afterwards.
Json5_Document parse(std::string_view text) {
  Json5_Document doc;
  doc.arena = base::make_arena();
  Reader r{text.data(), int64_t(text.size()), *doc.arena};
  // Text with nothing but white space and comments gives an Invalid root without an error of its
  // own, so callers need to check the root's kind besides has_errors.
  if (!r.skip_trivia(true)) {
    doc.root = Json5_Value::invalid(0, 0);
  } else {
    doc.root = r.read_value();
    // One value makes a document. Leftover text is reported once, at its first token, and not at
    // all after an invalid root, where it would only repeat the same trouble.
    if (r.skip_trivia(true) && doc.root.kind != Json5_Kind::Invalid)
      r.add(Severity::Error, r.pos, r.token_end(r.pos), "unexpected content after the value",
            Json5_Error::Unexpected_Token);
  }
  doc.diagnostics = std::move(r.diagnostics);
  return doc;
}

std::pmr::vector<std::string_view> string_list(std::string_view text, std::pmr::memory_resource &mem) {
  std::pmr::vector<std::string_view> out(&mem);
  Json5_Document doc = parse(text);
  // The strings are copied into mem because doc, and its arena with it, ends on return. Elements
  // of other kinds are skipped and the diagnostics are discarded, so damaged text yields the
  // strings that could be read.
  for (const Json5_Value &e : doc.root.elements())
    if (e.kind == Json5_Kind::String)
      out.push_back(base::copy_string(mem, e.string()));
  return out;
}

// Searches in order and compares exactly, including case. Duplicates were dropped when the object
// was read, so there is at most one match. The pointer leads into the object's own member list and
// is valid as long as that is.
const Json5_Member *find_member(const Json5_Value &object, std::string_view key) {
  for (const Json5_Member &m : object.members())
    if (m.key == key)
      return &m;
  return nullptr;
}

}
