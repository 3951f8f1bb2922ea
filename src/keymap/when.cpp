// "when" clauses: the scanner and recursive-descent reader that compile a clause into a flat node
// list once per binding, and the evaluation of that list against a window's context at each press.
#include "keymap/keymap.h"

#include "search/regex.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace keymap {
namespace {

// The keywords true, false, in and not have no kind of their own: they are scanned as Word and
// told apart by their text, which lets most of them serve as plain values too.
enum class Tok : uint8_t {
  End,
  And,
  Or,
  Not,
  Equal,
  Not_Equal,
  Match,
  Less,
  Less_Equal,
  Greater,
  Greater_Equal,
  Open,
  Close,
  Quoted,
  Regex,
  Word,
};

// `start` and `end` are byte offsets into the clause, used for error ranges. `text` is a view into
// the clause, so tokens must not outlive it; operators leave it empty.
struct Token {
  Tok kind;
  size_t start, end;
  std::string_view text;  // a word, a quoted value without its quotes, or a whole regex literal
};

// Every ordering comparison with this value is false, which is how a missing or unreadable number
// makes a clause fail without a special case.
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// Bytes from 0x80 up pass, so UTF-8 names need no decoding. '<' and '>' are word bytes as well, so
// these operators need white space before them: "count<5" is one word, while "a==b" splits in
// three because '=' is not in the set.
bool word_byte(unsigned char c) {
  if (c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
    return true;
  return std::string_view("_-.:*?+[]^,#\\\"$%;@<>/").find(char(c)) != std::string_view::npos;
}

bool is_keyword(std::string_view w) { return w == "true" || w == "false" || w == "in" || w == "not"; }

// A decimal number at the start of `text`: an optional sign, digits with an optional fraction, an
// optional exponent. `used` gets the bytes read (0 when nothing reads); infinities, NaN and hex
// forms are not numbers here.
double read_number_prefix(std::string_view text, size_t *used) {
  *used = 0;
  size_t i = 0;
  bool negative = false;
  // The sign is read by hand because from_chars does not accept a leading '+'.
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  // from_chars would read "inf" and "nan", so a digit or a point is required first. This also
  // refuses a second sign.
  if (i >= text.size() || !(text[i] == '.' || (text[i] >= '0' && text[i] <= '9')))
    return NOT_A_NUMBER;
  double v = 0;
  auto r = std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
  if (r.ec == std::errc::invalid_argument)
    return NOT_A_NUMBER;
  // Too large or too small for a double: the digits were still read; the value overflows to an
  // infinity or underflows to zero as the C library would have it.
  if (r.ec == std::errc::result_out_of_range)
    v = std::strtod(std::string(text.data() + i, r.ptr).c_str(), nullptr);
  *used = size_t(r.ptr - text.data());
  return negative ? -v : v;
}

size_t skip_white(std::string_view t, size_t i) {
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) i++;
  return i;
}

// The threshold of an ordering comparison and the number of a string value: the longest number
// prefix after leading white space, trailing text ignored.
double leading_number(std::string_view text) {
  size_t used;
  double v = read_number_prefix(text.substr(skip_white(text, 0)), &used);
  return used ? v : NOT_A_NUMBER;
}

// The whole text, trimmed of white space, read as one number.
bool whole_number(std::string_view text, double *out) {
  size_t a = skip_white(text, 0);
  size_t b = text.size();
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\n' || text[b - 1] == '\r')) b--;
  std::string_view t = text.substr(a, b - a);
  size_t used;
  double v = read_number_prefix(t, &used);
  // The number must use up the trimmed text: " 1.5 " passes, "1.5x" stops after 3 of 4 bytes and
  // fails.
  if (used == 0 || used != t.size())
    return false;
  *out = v;
  return true;
}

// Reads one clause in two passes: scan fills `tokens`, then parse_or, parse_and and parse_term go
// down by precedence and append to the caller's `nodes`. Each method returns false as soon as one
// below it fails, so `error` keeps the first problem found. parse_when initializes the fields by
// position, so their order matters.
struct Reader {
  std::string_view text;
  std::vector<Token> tokens;
  size_t at = 0;
  std::vector<When_Node> *nodes;
  std::vector<uint16_t> depth;  // depth of each node's subtree, parallel to `nodes`
  int parens = 0;
  Parse_Error error;

  bool fail(size_t start, size_t end, const char *message) {
    error = {1, int64_t(start), int64_t(end), message};
    return false;
  }

  // Cuts the whole clause into tokens before any parsing, so a bad character late in the text is
  // reported ahead of a grammar error earlier in it.
  bool scan() {
    size_t i = 0;
    const size_t n = text.size();
    auto two = [&](char c) { return i + 1 < n && text[i + 1] == c; };
    while (i < n) {
      char c = text[i];
      size_t s = i;
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        i++;
        continue;
      }
      Tok kind;
      size_t len = 1;
      switch (c) {
      case '&':
      case '|':
        if (!two(c))
          return fail(i, i + 1, c == '&' ? "expected '&&'" : "expected '||'");
        kind = c == '&' ? Tok::And : Tok::Or;
        len = 2;
        break;
      case '!':
        if (two('=')) {
          kind = Tok::Not_Equal;
          // "===" and "!==" are accepted as longer spellings of "==" and "!=".
          len = i + 2 < n && text[i + 2] == '=' ? 3 : 2;
        } else {
          kind = Tok::Not;
        }
        break;
      case '=':
        if (two('=')) {
          kind = Tok::Equal;
          len = i + 2 < n && text[i + 2] == '=' ? 3 : 2;
        } else if (two('~')) {
          kind = Tok::Match;
          len = 2;
        } else {
          return fail(i, i + 1, "expected '==' or '=~'");
        }
        break;
      case '<':
      case '>':
        kind = two('=') ? (c == '<' ? Tok::Less_Equal : Tok::Greater_Equal) : (c == '<' ? Tok::Less : Tok::Greater);
        len = two('=') ? 2 : 1;
        break;
      case '(': kind = Tok::Open; break;
      case ')': kind = Tok::Close; break;
      case '\'': {
        // There are no escapes: the next quote ends the value and a backslash is an ordinary byte.
        // The token's range covers the quotes, its text does not.
        size_t close = text.find('\'', i + 1);
        if (close == std::string_view::npos)
          return fail(i, n, "unterminated quoted value");
        tokens.push_back({Tok::Quoted, s, close + 1, text.substr(i + 1, close - i - 1)});
        i = close + 1;
        continue;
      }
      case '/': {
        size_t j = i + 1;
        // A '/' ends the literal only outside a character class and when no backslash precedes it,
        // so "/[/]\/x/" is read whole.
        bool in_class = false;
        for (; j < n; j++) {
          char d = text[j];
          if (d == '\\')
            j++;
          else if (in_class)
            in_class = d != ']';
          else if (d == '[')
            in_class = true;
          else if (d == '/')
            break;
        }
        // A backslash as the last byte carries `j` to n + 1, so the test cannot be for equality
        // with n.
        if (j >= n)
          return fail(i, n, "unterminated regular expression");
        j++;
        while (j < n && std::string_view("gimsuy").find(text[j]) != std::string_view::npos) j++;
        tokens.push_back({Tok::Regex, s, j, text.substr(s, j - s)});
        i = j;
        continue;
      }
      default:
        if (!word_byte(static_cast<unsigned char>(c)))
          return fail(i, i + 1, "unexpected character");
        while (i < n && word_byte(static_cast<unsigned char>(text[i]))) i++;
        tokens.push_back({Tok::Word, s, i, text.substr(s, i - s)});
        continue;
      }
      tokens.push_back({kind, s, s + len, {}});
      i += len;
    }
    // The End token marks where the text stops; since next never moves past it, peek always has a
    // token to return.
    tokens.push_back({Tok::End, n, n, {}});
    return true;
  }

  const Token &peek() const { return tokens[at]; }
  // The reference stays valid while reading goes on, because `tokens` no longer grows after scan.
  // The parse methods rely on this when they keep an operator token across further calls.
  const Token &next() {
    const Token &t = tokens[at];
    if (t.kind != Tok::End)
      at++;
    return t;
  }
  bool plain_word(const Token &t) const { return t.kind == Tok::Word && !is_keyword(t.text); }
  bool keyword(const Token &t, std::string_view k) const { return t.kind == Tok::Word && t.text == k; }

  // Appends a node; fails past the limits on the node count and the tree's depth.
  bool add(When_Node n, const Token &at_token, uint16_t *out) {
    // The last index handed out is 65534, so each node can be referred to by the 16-bit `a` and
    // `b`.
    if (nodes->size() >= MAX_WHEN_NODES)
      return fail(at_token.start, at_token.end, "clause too long");
    // A leaf has depth 1. Children are added before their parent, so their depths are already
    // known here.
    uint16_t d = 1;
    if (n.kind == When_Kind::Not)
      d = uint16_t(depth[n.a] + 1);
    if (n.kind == When_Kind::And || n.kind == When_Kind::Or)
      d = uint16_t(std::max(depth[n.a], depth[n.b]) + 1);
    if (d > MAX_WHEN_DEPTH)
      return fail(at_token.start, at_token.end, "clause too long");
    nodes->push_back(std::move(n));
    depth.push_back(d);
    *out = uint16_t(nodes->size() - 1);
    return true;
  }
  bool leaf(When_Kind kind, std::string_view key, const Token &t, uint16_t *out) {
    When_Node n;
    n.kind = kind;
    n.key = key;
    return add(std::move(n), t, out);
  }

  // Folds to the left: "x || y || z" gives nodes x, y, Or(0, 1), z, Or(2, 3), with the root last.
  // Each operator in such a chain deepens the tree by one, so 1023 of them between plain keys
  // reach the depth limit of 1024.
  bool parse_or(uint16_t *out) {
    uint16_t left;
    if (!parse_and(&left))
      return false;
    while (peek().kind == Tok::Or) {
      const Token &op = next();
      uint16_t right;
      if (!parse_and(&right))
        return false;
      When_Node n;
      n.kind = When_Kind::Or;
      n.a = left;
      n.b = right;
      if (!add(std::move(n), op, &left))
        return false;
    }
    *out = left;
    return true;
  }

  // Sits below parse_or, so && binds tighter: "x || y && z" becomes Or(x, And(y, z)).
  bool parse_and(uint16_t *out) {
    uint16_t left;
    if (!parse_term(&left))
      return false;
    while (peek().kind == Tok::And) {
      const Token &op = next();
      uint16_t right;
      if (!parse_term(&right))
        return false;
      When_Node n;
      n.kind = When_Kind::And;
      n.a = left;
      n.b = right;
      if (!add(std::move(n), op, &left))
        return false;
    }
    *out = left;
    return true;
  }

  // After "(": the inner expression and its ")". Nesting is bounded so that hostile input cannot
  // run the reader out of stack.
  bool parse_group(const Token &open, uint16_t *out) {
    if (++parens > MAX_WHEN_PARENS)
      return fail(open.start, open.end, "too many nested parentheses");
    if (!parse_or(out))
      return false;
    // Counted down once the inner expression is read, so the limit is on nesting, not on the
    // number of groups: "(x) && (y)" never goes above 1. A failure skips this, which does no harm
    // as reading stops there.
    parens--;
    const Token &t = peek();
    if (t.kind != Tok::Close)
      return fail(t.start, t.end, "expected ')'");
    next();
    return true;
  }

  // A value after a comparison operator: a plain word, a keyword other than "not" as its text, or
  // a quoted value. Anything else is left for the caller and the value is empty.
  std::string_view parse_value(bool *quoted) {
    // With no value, "x ==" compares with the empty text. In "x == /y/" the regex token is not
    // taken and later ends the reading as an unexpected token.
    const Token &v = peek();
    *quoted = v.kind == Tok::Quoted;
    if (v.kind == Tok::Quoted || plain_word(v) || keyword(v, "true") || keyword(v, "false") || keyword(v, "in")) {
      next();
      return v.text;
    }
    return {};
  }

  bool parse_regex(const Token &key, uint16_t *out) {
    const Token &lit = peek();
    if (lit.kind != Tok::Regex)
      return fail(lit.start, lit.end, "expected a regular expression after '=~'");
    next();
    std::string_view whole = lit.text;
    // The flag letters contain no slash, so the last one closes the pattern.
    size_t last = whole.rfind('/');
    std::string pattern;
    std::string flags;
    // The flags i, m and s move into an inline group at the front, and g, u and y are dropped:
    // "/ab/gi" compiles as "(?i)ab".
    for (char f : whole.substr(last + 1))
      if (f == 'i' || f == 'm' || f == 's')
        flags += f;
    if (!flags.empty())
      pattern = "(?" + flags + ")";
    pattern += whole.substr(1, last - 1);
    search::Regex *compiled = search::regex_new(pattern);
    if (!compiled)
      return fail(lit.start, lit.end, "invalid regular expression");
    When_Node n;
    n.kind = When_Kind::Match;
    n.key = key.text;
    n.value = whole;
    // From here the node owns the compiled pattern. Copies of the node share it, and the last one
    // to go destroys it.
    n.regex = std::shared_ptr<const search::Regex>(
        compiled, [](const search::Regex *r) { search::regex_destroy(const_cast<search::Regex *>(r)); });
    return add(std::move(n), lit, out);
  }

  bool parse_term(uint16_t *out) {
    const Token &t = next();
    // '!' applies to a single key, true, false or a group, not to a comparison: "!x == y" reads
    // "!x" and then fails on the leftover "==". Negating a comparison takes parentheses, as in
    // "!(x == y)".
    if (t.kind == Tok::Not) {
      const Token &u = next();
      if (keyword(u, "true"))
        return leaf(When_Kind::False, {}, u, out);
      if (keyword(u, "false"))
        return leaf(When_Kind::True, {}, u, out);
      if (plain_word(u))
        return leaf(When_Kind::Not_Key, u.text, u, out);
      if (u.kind == Tok::Open) {
        uint16_t inner;
        if (!parse_group(u, &inner))
          return false;
        When_Node n;
        n.kind = When_Kind::Not;
        n.a = inner;
        return add(std::move(n), t, out);
      }
      return fail(u.start, u.end, "expected a key, true, false or '(' after '!'");
    }
    if (t.kind == Tok::Open)
      return parse_group(t, out);
    if (keyword(t, "true"))
      return leaf(When_Kind::True, {}, t, out);
    if (keyword(t, "false"))
      return leaf(When_Kind::False, {}, t, out);
    if (t.kind == Tok::End)
      return fail(t.start, t.end, "unexpected end of expression");
    if (!plain_word(t))
      return fail(t.start, t.end, "expected a key, true, false or '('");

    // Only peeked at: after a bare key this token may be "&&", ")" or the end, which belongs to
    // the caller.
    const Token &op = peek();
    When_Node n;
    n.key = t.text;
    switch (op.kind) {
    case Tok::Equal:
    case Tok::Not_Equal: {
      next();
      // For an unquoted true or false the leaf is Key when `equal` and value == "true" agree: "x
      // != false" has both false and tests the key, "x == false" has them differ and gives
      // Not_Key. A quoted 'true' skips this and is compared as text.
      bool equal = op.kind == Tok::Equal, quoted;
      std::string_view value = parse_value(&quoted);
      // "== true" and "!= false" test the key itself.
      if (!quoted && (value == "true" || value == "false"))
        return leaf(equal == (value == "true") ? When_Kind::Key : When_Kind::Not_Key, t.text, op, out);
      n.kind = equal ? When_Kind::Equal : When_Kind::Not_Equal;
      n.value = value;
      return add(std::move(n), op, out);
    }
    case Tok::Less:
    case Tok::Less_Equal:
    case Tok::Greater:
    case Tok::Greater_Equal: {
      next();
      bool quoted;
      n.value = parse_value(&quoted);
      // Worked out once here rather than at each evaluation: "x > 10px" gets 10. The text stays in
      // `value`, which `same` compares.
      n.number = leading_number(n.value);
      n.kind = op.kind == Tok::Less         ? When_Kind::Less
               : op.kind == Tok::Less_Equal ? When_Kind::Less_Equal
               : op.kind == Tok::Greater    ? When_Kind::Greater
                                            : When_Kind::Greater_Equal;
      return add(std::move(n), op, out);
    }
    case Tok::Match: next(); return parse_regex(t, out);
    default: break;
    }
    if (keyword(op, "in") || keyword(op, "not")) {
      next();
      if (keyword(op, "not")) {
        if (!keyword(peek(), "in"))
          return fail(op.start, op.end, "expected 'in' after 'not'");
        next();
      }
      bool quoted;
      // `op` still refers to the first word, so "not in" gives Not_In even though reading has
      // moved on to "in".
      n.kind = keyword(op, "in") ? When_Kind::In : When_Kind::Not_In;
      // The value is the name of another context key, the one whose list is searched.
      n.value = parse_value(&quoted);
      return add(std::move(n), op, out);
    }
    n.kind = When_Kind::Key;
    return add(std::move(n), t, out);
  }
};

// The type of the context value decides the comparison. Strings must match exactly; a bool counts
// as 1 or 0 and a double as itself, against the literal read as a whole number, so 5 equals "5.0".
// A blank literal equals false and 0, and a list equals nothing.
bool loose_equals(const Context_Value &v, std::string_view text) {
  if (auto *s = std::get_if<std::string>(&v))
    return *s == text;
  double n;
  if (auto *b = std::get_if<bool>(&v)) {
    if (skip_white(text, 0) == text.size())
      return !*b;
    return whole_number(text, &n) && n == (*b ? 1 : 0);
  }
  if (auto *d = std::get_if<double>(&v)) {
    if (skip_white(text, 0) == text.size())
      return *d == 0;
    return whole_number(text, &n) && n == *d;
  }
  return false;
}

// Any non-empty string counts as true, even "false" or "0".
bool truthy(const Context_Value &v) {
  if (auto *b = std::get_if<bool>(&v))
    return *b;
  if (auto *s = std::get_if<std::string>(&v))
    return !s->empty();
  if (auto *d = std::get_if<double>(&v))
    return *d != 0 && !std::isnan(*d);
  return true;  // a list, even an empty one
}

// A missing key, a bool or a list gives not-a-number, so both "x < 5" and "x >= 5" are false for
// them: the ordering operators are not each other's negation here.
double as_number(const Context_Value *v) {
  if (!v)
    return NOT_A_NUMBER;
  if (auto *d = std::get_if<double>(v))
    return *d;
  if (auto *s = std::get_if<std::string>(v))
    return leading_number(*s);
  return NOT_A_NUMBER;
}

bool matches(const When_Node &n, const Context_Value *v) {
  if (!v || !n.regex)
    return false;
  char buffer[32];
  std::string_view subject;
  if (auto *s = std::get_if<std::string>(v)) {
    subject = *s;
  } else if (auto *b = std::get_if<bool>(v)) {
    subject = *b ? "true" : "false";
  } else if (auto *d = std::get_if<double>(v)) {
    // to_chars writes the shortest text that reads back to the same double, so 5.0 is matched as
    // "5". That form takes at most 24 characters and fits the buffer.
    auto r = std::to_chars(buffer, buffer + sizeof buffer, *d);
    subject = std::string_view(buffer, size_t(r.ptr - buffer));
  } else {
    return false;
  }
  // Match data is made for this one call and freed below before returning, so nothing from a match
  // is kept in the shared pattern.
  pcre2_match_data *data = pcre2_match_data_create_from_pattern(n.regex->code, nullptr);
  if (!data)
    return false;
  int rc = search::regex_exec(*n.regex, subject, 0, 0, data, nullptr);
  pcre2_match_data_free(data);
  return rc >= 0;
}

// False unless the list key exists and holds a list and the tested value is a string. Not_In
// negates this, so it holds when the list or the key is missing.
bool contains(const Context &context, const When_Node &n, const Context_Value *v) {
  auto list = context.find(n.value);
  if (list == context.end() || !v)
    return false;
  auto *items = std::get_if<std::vector<std::string>>(&list->second);
  auto *s = std::get_if<std::string>(v);
  if (!items || !s)
    return false;
  for (const std::string &item : *items)
    if (item == *s)
      return true;
  return false;
}

}

bool parse_when(std::string_view text, std::vector<When_Node> *nodes, Parse_Error *error) {
  nodes->clear();
  if (skip_white(text, 0) == text.size())
    return true;
  Reader r{text, {}, 0, nodes, {}, 0, {}};
  uint16_t root;
  bool ok = r.scan() && r.parse_or(&root);
  // parse_or stops at the first token it cannot use, so anything but End here is a leftover: "x y"
  // fails at "y".
  if (ok && r.peek().kind != Tok::End)
    ok = r.fail(r.peek().start, r.peek().end, "unexpected token");
  if (!ok) {
    // Drops the half-built list. An empty list is also what a blank clause gives, and that one
    // always holds, so callers must go by the result and not by the list.
    nodes->clear();
    if (error)
      *error = r.error;
  }
  return ok;
}

// Recursion goes no deeper than the tree, which `add` keeps within MAX_WHEN_DEPTH. `index` must be
// a valid node, so the empty list is for clause_holds to handle.
bool eval_node(const std::vector<When_Node> &nodes, size_t index, const Context &context) {
  const When_Node &n = nodes[index];
  switch (n.kind) {
  case When_Kind::True: return true;
  case When_Kind::False: return false;
  case When_Kind::Not: return !eval_node(nodes, n.a, context);
  case When_Kind::And: return eval_node(nodes, n.a, context) && eval_node(nodes, n.b, context);
  case When_Kind::Or: return eval_node(nodes, n.a, context) || eval_node(nodes, n.b, context);
  default: break;
  }
  // Only leaves get here. A missing key gives a null `v`, for which Not_Key, Not_Equal and Not_In
  // hold and the other tests fail.
  auto it = context.find(n.key);
  const Context_Value *v = it == context.end() ? nullptr : &it->second;
  switch (n.kind) {
  case When_Kind::Key: return v && truthy(*v);
  case When_Kind::Not_Key: return !(v && truthy(*v));
  case When_Kind::Equal: return v && loose_equals(*v, n.value);
  case When_Kind::Not_Equal: return !(v && loose_equals(*v, n.value));
  case When_Kind::Less: return as_number(v) < n.number;
  case When_Kind::Less_Equal: return as_number(v) <= n.number;
  case When_Kind::Greater: return as_number(v) > n.number;
  case When_Kind::Greater_Equal: return as_number(v) >= n.number;
  case When_Kind::Match: return matches(n, v);
  case When_Kind::In: return contains(context, n, v);
  case When_Kind::Not_In: return !contains(context, n, v);
  default: return false;
  }
}

bool clause_holds(const std::vector<When_Node> &nodes, const Context &context) {
  return nodes.empty() || eval_node(nodes, nodes.size() - 1, context);
}

// `number` and `regex` are left out because both are derived from `value`. Operand order counts,
// so "x && y" differs from "y && x", while spacing does not, and "x == true" equals "x" since both
// compile to the same leaf.
bool same(const std::vector<When_Node> &a, size_t ia, const std::vector<When_Node> &b, size_t ib) {
  const When_Node &x = a[ia], &y = b[ib];
  if (x.kind != y.kind || x.key != y.key || x.value != y.value)
    return false;
  if (x.kind == When_Kind::Not)
    return same(a, x.a, b, y.a);
  if (x.kind == When_Kind::And || x.kind == When_Kind::Or)
    return same(a, x.a, b, y.a) && same(a, x.b, b, y.b);
  return true;
}

bool same_clause(const std::vector<When_Node> &a, const std::vector<When_Node> &b) {
  // Must come first: size() - 1 of an empty list would wrap around to a huge index.
  if (a.empty() || b.empty())
    return a.empty() && b.empty();
  return same(a, a.size() - 1, b, b.size() - 1);
}

}
