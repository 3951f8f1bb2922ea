// "when" clauses: a reader for keys, negation, equality, "&&", "||" and parentheses, and the
// evaluation of the compiled nodes against a context map.
#include "keymap/keymap.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace keymap {
namespace {

enum class Tok : uint8_t { End, And, Or, Not, Equal, Not_Equal, Open, Close, Quoted, Word };

struct Token {
  Tok kind;
  size_t start, end;
  std::string_view text;  // a word, or a quoted value without its quotes
};

bool word_byte(unsigned char c) {
  if (c >= 0x80 || std::isalnum(c)) return true;
  return std::string_view("_-.:*?+[]^,#\\\"$%;@<>/").find(char(c)) != std::string_view::npos;
}

struct Reader {
  std::string_view text;
  std::vector<Token> tokens;
  size_t at = 0;
  std::vector<When_Node> *nodes;
  Parse_Error error;

  bool fail(size_t start, size_t end, const char *message) {
    error = {1, int64_t(start), int64_t(end), message};
    return false;
  }

  bool scan() {
    size_t i = 0;
    while (i < text.size()) {
      char c = text[i];
      size_t s = i;
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        i++;
      } else if (c == '&' || c == '|') {
        if (i + 1 >= text.size() || text[i + 1] != c) return fail(i, i + 1, c == '&' ? "expected '&&'" : "expected '||'");
        tokens.push_back({c == '&' ? Tok::And : Tok::Or, s, i + 2, {}});
        i += 2;
      } else if (c == '!') {
        if (text.substr(i, 3) == "!==") {
          tokens.push_back({Tok::Not_Equal, s, i + 3, {}});
          i += 3;
        } else if (text.substr(i, 2) == "!=") {
          tokens.push_back({Tok::Not_Equal, s, i + 2, {}});
          i += 2;
        } else {
          tokens.push_back({Tok::Not, s, i + 1, {}});
          i++;
        }
      } else if (c == '=') {
        size_t n = text.substr(i, 3) == "===" ? 3 : text.substr(i, 2) == "==" ? 2 : 0;
        if (n == 0) return fail(i, i + 1, "expected '==' or '=~'");
        tokens.push_back({Tok::Equal, s, i + n, {}});
        i += n;
      } else if (c == '(' || c == ')') {
        tokens.push_back({c == '(' ? Tok::Open : Tok::Close, s, i + 1, {}});
        i++;
      } else if (c == '\'') {
        size_t close = text.find('\'', i + 1);
        if (close == std::string_view::npos) return fail(i, text.size(), "unterminated quoted value");
        tokens.push_back({Tok::Quoted, s, close + 1, text.substr(i + 1, close - i - 1)});
        i = close + 1;
      } else if (word_byte(static_cast<unsigned char>(c)) && c != '<' && c != '>' && c != '/') {
        while (i < text.size() && word_byte(static_cast<unsigned char>(text[i]))) i++;
        tokens.push_back({Tok::Word, s, i, text.substr(s, i - s)});
      } else {
        return fail(i, i + 1, "unexpected character");
      }
    }
    tokens.push_back({Tok::End, text.size(), text.size(), {}});
    return true;
  }

  const Token &peek() const { return tokens[at]; }
  const Token &next() {
    const Token &t = tokens[at];
    if (t.kind != Tok::End) at++;
    return t;
  }
  uint16_t add(When_Node n) {
    nodes->push_back(std::move(n));
    return uint16_t(nodes->size() - 1);
  }
  bool keyword(const Token &t, std::string_view k) const { return t.kind == Tok::Word && t.text == k; }

  bool parse_or(uint16_t *out) {
    uint16_t left;
    if (!parse_and(&left)) return false;
    while (peek().kind == Tok::Or) {
      next();
      uint16_t right;
      if (!parse_and(&right)) return false;
      left = add({When_Kind::Or, left, right, {}, {}});
    }
    *out = left;
    return true;
  }

  bool parse_and(uint16_t *out) {
    uint16_t left;
    if (!parse_term(&left)) return false;
    while (peek().kind == Tok::And) {
      next();
      uint16_t right;
      if (!parse_term(&right)) return false;
      left = add({When_Kind::And, left, right, {}, {}});
    }
    *out = left;
    return true;
  }

  bool parse_group(uint16_t *out) {
    if (!parse_or(out)) return false;
    const Token &t = peek();
    if (t.kind != Tok::Close) return fail(t.start, t.end, "expected ')'");
    next();
    return true;
  }

  bool parse_term(uint16_t *out) {
    const Token &t = next();
    if (t.kind == Tok::Not) {
      const Token &u = next();
      if (keyword(u, "true")) *out = add({When_Kind::False, 0, 0, {}, {}});
      else if (keyword(u, "false")) *out = add({When_Kind::True, 0, 0, {}, {}});
      else if (u.kind == Tok::Word) *out = add({When_Kind::Not_Key, 0, 0, std::string(u.text), {}});
      else if (u.kind == Tok::Open) {
        uint16_t inner;
        if (!parse_group(&inner)) return false;
        *out = add({When_Kind::Not, inner, 0, {}, {}});
      } else {
        return fail(u.start, u.end, "expected a key, true, false or '(' after '!'");
      }
      return true;
    }
    if (t.kind == Tok::Open) return parse_group(out);
    if (keyword(t, "true")) {
      *out = add({When_Kind::True, 0, 0, {}, {}});
      return true;
    }
    if (keyword(t, "false")) {
      *out = add({When_Kind::False, 0, 0, {}, {}});
      return true;
    }
    if (t.kind == Tok::End) return fail(t.start, t.end, "unexpected end of expression");
    if (t.kind != Tok::Word) return fail(t.start, t.end, "expected a key, true, false or '('");
    std::string key(t.text);
    const Token &op = peek();
    if (op.kind != Tok::Equal && op.kind != Tok::Not_Equal) {
      *out = add({When_Kind::Key, 0, 0, key, {}});
      return true;
    }
    next();
    bool equal = op.kind == Tok::Equal;
    std::string value;
    bool quoted = false;
    const Token &v = peek();
    if (v.kind == Tok::Word || v.kind == Tok::Quoted) {
      value = v.text;
      quoted = v.kind == Tok::Quoted;
      next();
    }
    // "== true" and "!= false" test the key itself.
    if (!quoted && (value == "true" || value == "false")) {
      bool positive = equal == (value == "true");
      *out = add({positive ? When_Kind::Key : When_Kind::Not_Key, 0, 0, key, {}});
      return true;
    }
    *out = add({equal ? When_Kind::Equal : When_Kind::Not_Equal, 0, 0, key, value});
    return true;
  }
};

// The whole trimmed text read as a number.
bool read_number(std::string_view text, double *out) {
  size_t a = text.find_first_not_of(" \t\r\n"), b = text.find_last_not_of(" \t\r\n");
  if (a == std::string_view::npos) return false;
  std::string s(text.substr(a, b - a + 1));
  char *end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return false;
  *out = v;
  return true;
}

bool loose_equals(const Context_Value &v, std::string_view text) {
  if (auto *s = std::get_if<std::string>(&v)) return *s == text;
  if (auto *b = std::get_if<bool>(&v)) {
    size_t a = text.find_first_not_of(" \t\r\n");
    if (a == std::string_view::npos) return !*b;
    double n;
    return read_number(text, &n) && ((*b && n == 1) || (!*b && n == 0));
  }
  if (auto *d = std::get_if<double>(&v)) {
    size_t a = text.find_first_not_of(" \t\r\n");
    if (a == std::string_view::npos) return *d == 0;
    double n;
    return read_number(text, &n) && n == *d;
  }
  return false;
}

bool truthy(const Context_Value &v) {
  if (auto *b = std::get_if<bool>(&v)) return *b;
  if (auto *s = std::get_if<std::string>(&v)) return !s->empty();
  if (auto *d = std::get_if<double>(&v)) return *d != 0 && !std::isnan(*d);
  return true;  // a list, even an empty one
}

}

bool parse_when(std::string_view text, std::vector<When_Node> *nodes, Parse_Error *error) {
  nodes->clear();
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return true;
  Reader r{text, {}, 0, nodes, {}};
  uint16_t root;
  bool ok = r.scan() && r.parse_or(&root);
  if (ok && r.peek().kind != Tok::End) ok = r.fail(r.peek().start, r.peek().end, "unexpected token");
  if (!ok) {
    nodes->clear();
    if (error) *error = r.error;
  }
  return ok;
}

bool eval_node(const std::vector<When_Node> &nodes, size_t index, const Context &context) {
  const When_Node &n = nodes[index];
  auto value = [&]() -> const Context_Value * {
    auto it = context.find(n.key);
    return it == context.end() ? nullptr : &it->second;
  };
  switch (n.kind) {
  case When_Kind::True: return true;
  case When_Kind::False: return false;
  case When_Kind::Key: {
    const Context_Value *v = value();
    return v && truthy(*v);
  }
  case When_Kind::Not_Key: {
    const Context_Value *v = value();
    return !(v && truthy(*v));
  }
  case When_Kind::Equal: {
    const Context_Value *v = value();
    return v && loose_equals(*v, n.value);
  }
  case When_Kind::Not_Equal: {
    const Context_Value *v = value();
    return !(v && loose_equals(*v, n.value));
  }
  case When_Kind::Not: return !eval_node(nodes, n.a, context);
  case When_Kind::And: return eval_node(nodes, n.a, context) && eval_node(nodes, n.b, context);
  case When_Kind::Or: return eval_node(nodes, n.a, context) || eval_node(nodes, n.b, context);
  }
  return false;
}

}
