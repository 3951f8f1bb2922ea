// Inline runs: code spans, escapes, references, emphasis, strikethrough, autolinks, dropped tags,
// bare addresses and links. Every scan is linear: bracket matches, failed searches for a backtick
// run length and for a closing byte are remembered, and emphasis keeps a delimiter stack with a
// bottom per kind of closer.
#include <algorithm>
#include <array>
#include <cstring>

#include "base/utf8.h"
#include "markdown/markdown.h"
#include "markdown/ticks.h"

namespace markdown {

// The scanner's working record: plain text, a finished construct, or a delimiter run ("*", "_" or
// "~" in `delim`) waiting for emphasis matching.
struct Piece {
  std::string_view text;
  uint8_t style = 0;
  std::string_view target;
  char delim = 0;
  int64_t remaining = 0;
  int64_t run = 0;
  bool can_open = false;
  bool can_close = false;
};
using Pieces = std::pmr::vector<Piece>;

namespace {

constexpr size_t NONE = std::string_view::npos;

bool is_inline_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_punct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

struct Named {
  std::string_view name, text;
};
constexpr std::array<Named, 14> NAMED_REFERENCES{{{"lt", "<"},
                                                  {"gt", ">"},
                                                  {"amp", "&"},
                                                  {"quot", "\""},
                                                  {"apos", "'"},
                                                  {"nbsp", "\u00a0"},
                                                  {"copy", "\u00a9"},
                                                  {"reg", "\u00ae"},
                                                  {"trade", "\u2122"},
                                                  {"hellip", "\u2026"},
                                                  {"mdash", "\u2014"},
                                                  {"ndash", "\u2013"},
                                                  {"larr", "\u2190"},
                                                  {"rarr", "\u2192"}}};

// The bytes searched for with a memory of the last search: the ends of tags, reference labels and
// the three kinds of title.
constexpr std::string_view SEARCHED = ">]\"')";

// A search for a byte, remembered: a later search from a position inside the one already made
// answers at once, so repeated failed constructs do not rescan the text.
struct Byte_Search {
  size_t from = NONE;
  size_t found = NONE;  // NONE: not found up to the end of the text
};

struct Scanner {
  Parser &parser;
  std::string_view text;
  std::pmr::unordered_map<size_t, size_t> bracket;  // "[" position -> its "]"
  std::pmr::vector<bool> unmatched;                 // one bit per byte: a "[" known to have no "]"
  Tick_Runs ticks;
  std::array<Byte_Search, 5> searches;  // one per byte of SEARCHED
  size_t no_comment_end = NONE;         // no "-->" at or after this position

  Scanner(Parser &p, std::string_view t)
      : parser(p), text(t), bracket(p.memory), unmatched(p.memory), ticks(p.memory) {}
};

}

// Temporaries of the inline level live here, not in the arena afresh for every text: the pieces of
// each link nesting level, the bracket stack and the emphasis matcher's arrays.
struct Inline_Scratch {
  std::pmr::vector<Pieces> pieces;  // [d]: the pieces of a text scanned at link depth d
  std::pmr::vector<size_t> brackets, openers;
  std::pmr::vector<int32_t> bold, italic, strike;

  explicit Inline_Scratch(std::pmr::memory_resource *m)
      : pieces(m), brackets(m), openers(m), bold(m), italic(m), strike(m) {
    pieces.resize(MAX_NESTING + 1);
  }
};

Parser::~Parser() {
  if (!scratch)
    return;
  scratch->~Inline_Scratch();
  memory->deallocate(scratch, sizeof(Inline_Scratch), alignof(Inline_Scratch));
}

namespace {

size_t run_length(std::string_view text, size_t i, size_t end) {
  size_t n = 0;
  while (i + n < end && text[i + n] == text[i]) n++;
  return n;
}

size_t find_byte(Scanner &sc, char c, size_t from) {
  Byte_Search &s = sc.searches[SEARCHED.find(c)];
  if (s.from != NONE && from >= s.from && (s.found == NONE || from <= s.found))
    return s.found;
  size_t at = sc.text.find(c, from);
  s = Byte_Search{from, at};
  return at;
}

// The "]" matching the "[" at `open`, walking with nesting, escapes and code spans. Every bracket met
// on the way is remembered, so each byte is walked about once.
size_t match_bracket(Scanner &sc, size_t open) {
  if (open < sc.unmatched.size() && sc.unmatched[open])
    return NONE;
  if (auto hit = sc.bracket.find(open); hit != sc.bracket.end())
    return hit->second;
  std::pmr::vector<size_t> &stack = sc.parser.scratch->brackets;
  stack.clear();
  std::string_view t = sc.text;
  size_t i = open;
  while (i < t.size()) {
    char c = t[i];
    if (c == '\\') {
      i += 2;
    } else if (c == '`') {
      size_t r = run_length(t, i, t.size());
      size_t close = sc.ticks.closing(t, i + r, t.size(), r);
      i = close == NONE ? i + r : close + r;
    } else if (c == '[') {
      stack.push_back(i++);
    } else if (c == ']') {
      if (!stack.empty()) {
        size_t o = stack.back();
        stack.pop_back();
        sc.bracket[o] = i;
        if (o == open)
          return i;
      }
      i++;
    } else {
      i++;
    }
  }
  if (!stack.empty() && sc.unmatched.empty())
    sc.unmatched.resize(t.size());
  for (size_t o : stack) sc.unmatched[o] = true;
  return NONE;
}

std::string_view allocate(Scanner &sc, size_t size, char *&out) {
  out = static_cast<char *>(sc.parser.memory->allocate(size ? size : 1, 1));
  return std::string_view(out, size);
}

Piece plain(std::string_view s) { return Piece{s}; }

[[gnu::noinline]] bool entity(Scanner &sc, size_t i, size_t end, Piece &piece, size_t &next) {
  std::string_view t = sc.text;
  // Only a ";" within 32 bytes can end a reference, so the search looks no further.
  size_t semi = t.substr(0, std::min(end, i + 33)).find(';', i + 1);
  if (semi == NONE || semi - i < 2)
    return false;
  std::string_view name = t.substr(i + 1, semi - i - 1);
  next = semi + 1;
  if (name[0] == '#') {
    std::string_view digits = name.substr(1);
    int base = 10;
    if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
      base = 16;
      digits.remove_prefix(1);
    }
    bool negative = false;
    if (digits.size() > 1 && (digits[0] == '+' || digits[0] == '-')) {
      negative = digits[0] == '-';
      digits.remove_prefix(1);
    }
    int64_t value = 0;
    bool any = false;
    for (char c : digits) {
      if (c == '_')
        continue;
      int d = is_digit(c) ? c - '0' : base == 16 && lower(c) >= 'a' && lower(c) <= 'f' ? lower(c) - 'a' + 10 : -1;
      if (d < 0)
        return false;
      any = true;
      value = std::min<int64_t>(value * base + d, 0x7fffffff);
    }
    if (!any || negative || value < 1 || value > 0x10FFFF)
      return false;
    char32_t ch = value >= 0xD800 && value <= 0xDFFF ? base::REPLACEMENT_CHARACTER : char32_t(value);
    char *out;
    std::string_view s = allocate(sc, size_t(base::utf8_length(ch)), out);
    base::encode_utf8(out, ch);
    piece = plain(s);
    return true;
  }
  for (const Named &n : NAMED_REFERENCES) {
    if (n.name == name) {
      piece = plain(n.text);
      return true;
    }
  }
  return false;
}

}

size_t scheme_length(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == NONE || colon < 2 || colon > 32 || !is_letter(text[0]))
    return 0;
  for (size_t j = 1; j < colon; j++) {
    char c = text[j];
    if (!is_letter(c) && !is_digit(c) && c != '+' && c != '-' && c != '.')
      return 0;
  }
  return colon;
}

namespace {

[[gnu::noinline]] bool autolink(Scanner &sc, size_t i, size_t end, Piece &piece, size_t &next) {
  std::string_view t = sc.text;
  size_t k = i + 1;
  while (k < end && t[k] != '>') {
    char c = t[k];
    if (c == ' ' || c == '\t' || c == '\n' || c == '<')
      return false;
    k++;
  }
  if (k >= end || k == i + 1)
    return false;
  std::string_view body = t.substr(i + 1, k - i - 1);
  size_t colon = body.find(':');
  std::string_view dest = body;
  if (colon != NONE) {
    if (scheme_length(body) != colon)
      return false;
  } else {
    size_t at = body.find('@', 1);
    if (at == NONE || at + 1 >= body.size() || body.find('/') != NONE)
      return false;
    char *out;
    dest = allocate(sc, 7 + body.size(), out);
    std::memcpy(out, "mailto:", 7);
    std::memcpy(out + 7, body.data(), body.size());
  }
  piece = Piece{body, Link, dest};
  next = k + 1;
  return true;
}

// A dropped tag or comment: where the scan goes on, or NONE. `br` tells a line-break tag.
[[gnu::noinline]] size_t html(Scanner &sc, size_t i, size_t end, bool &br) {
  std::string_view t = sc.text;
  br = false;
  if (t.substr(i, 4) == "<!--") {
    if (sc.no_comment_end != NONE && i + 4 >= sc.no_comment_end)
      return NONE;
    size_t close = t.find("-->", i + 4);
    if (close == NONE) {
      sc.no_comment_end = std::min(sc.no_comment_end, i + 4);
      return NONE;
    }
    return close + 3 <= end ? close + 3 : NONE;
  }
  size_t k = i + 1;
  if (k < end && t[k] == '/')
    k++;
  if (k >= end || !is_letter(t[k]))
    return NONE;
  size_t name = k;
  while (k < end && (is_letter(t[k]) || is_digit(t[k]) || t[k] == '-')) k++;
  if (k >= end)
    return NONE;
  char c = t[k];
  if (c != ' ' && c != '\t' && c != '\n' && c != '>' && c != '/')
    return NONE;
  br = k - name == 2 && lower(t[name]) == 'b' && lower(t[name + 1]) == 'r';
  size_t close = find_byte(sc, '>', k);
  if (close == NONE || close >= end)
    return NONE;
  return close + 1;
}

[[gnu::noinline]] bool bare_url(Scanner &sc, size_t i, size_t begin, size_t end, Piece &piece, size_t &next) {
  std::string_view t = sc.text;
  if (i > begin) {
    char b = t[i - 1];
    if (!is_inline_white(b) && b != '*' && b != '_' && b != '~' && b != '(')
      return false;
  }
  std::string_view rest = t.substr(i, end - i);
  size_t prefix = 0;
  bool www = false;
  if (rest.starts_with("https://"))
    prefix = 8;
  else if (rest.starts_with("http://"))
    prefix = 7;
  else if (rest.size() >= 4 && lower(rest[0]) == 'w' && lower(rest[1]) == 'w' && lower(rest[2]) == 'w' &&
           rest[3] == '.') {
    prefix = 4;
    www = true;
  } else
    return false;
  size_t len = rest.find_first_of(" \t\n\r<");
  if (len == NONE)
    len = rest.size();
  std::string_view address = rest.substr(0, len);
  int64_t opens = std::count(address.begin(), address.end(), '(');
  int64_t closes = std::count(address.begin(), address.end(), ')');
  while (!address.empty()) {
    char c = address.back();
    if (std::strchr("?!.,:*_~'\";", c) != nullptr) {
      address.remove_suffix(1);
    } else if (c == ')' && closes > opens) {
      address.remove_suffix(1);
      closes--;
    } else {
      break;
    }
  }
  if (address.size() <= prefix)
    return false;
  std::string_view dest = address;
  if (www) {
    char *out;
    dest = allocate(sc, 7 + address.size(), out);
    std::memcpy(out, "http://", 7);
    std::memcpy(out + 7, address.data(), address.size());
  }
  piece = Piece{address, Link, dest};
  next = i + address.size();
  return true;
}

size_t skip_white(std::string_view t, size_t i, size_t end) {
  while (i < end && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n')) i++;
  return i;
}

// The inline form "(destination title)" starting at the "(" at i: the destination and the position
// after ")", or false. Parentheses nest at most MAX_NESTING deep in a destination, so that the runs
// of failed attempts that overlap ("[a](" repeated) stay few, and the closing bytes are searched
// with a memory.
bool inline_destination(Scanner &sc, size_t i, size_t end, std::string_view &dest, size_t &next) {
  std::string_view t = sc.text;
  size_t k = skip_white(t, i + 1, end);
  if (k < end && t[k] == '<') {
    size_t close = find_byte(sc, '>', k + 1);
    if (close == NONE || close >= end)
      return false;
    dest = t.substr(k + 1, close - k - 1);
    k = close + 1;
  } else {
    size_t start = k;
    int depth = 0;
    while (k < end) {
      char c = t[k];
      if (c == ' ' || c == '\t' || c == '\n')
        break;
      if (c == '\\' && k + 1 < end) {
        k += 2;
        continue;
      }
      if (c == '(' && ++depth > MAX_NESTING)
        return false;
      if (c == ')') {
        if (depth == 0)
          break;
        depth--;
      }
      k++;
    }
    dest = t.substr(start, k - start);
  }
  k = skip_white(t, k, end);
  if (k < end && (t[k] == '"' || t[k] == '\'' || t[k] == '(')) {
    char close = t[k] == '(' ? ')' : t[k];
    size_t c = find_byte(sc, close, k + 1);
    if (c == NONE || c >= end)
      return false;
    k = skip_white(t, c + 1, end);
  }
  if (k >= end || t[k] != ')')
    return false;
  next = k + 1;
  return true;
}

// Whether a label may name a definition: it holds at most MAX_LABEL characters, as in CommonMark.
// Without the limit, every "[" of a deep nest of brackets would fold the whole text inside it.
bool reference_label(std::string_view label) {
  if (label.size() > MAX_LABEL * 4)
    return false;
  size_t characters = 0;
  for (size_t i = 0; i < label.size(); i += size_t(base::decode_utf8(label, i).len)) characters++;
  return characters <= MAX_LABEL;
}

void scan(Scanner &sc, size_t begin, size_t end, Pieces &pieces, int depth);
void match_emphasis(Inline_Scratch &scratch, Pieces &pieces);

// Appends nothing unless the link completes. Kept out of line: scan recurses through it once per
// nested link text, and its frame should stay small.
[[gnu::noinline]] bool link(Scanner &sc, size_t i, size_t end, bool image, Pieces &pieces, size_t &next, int depth) {
  std::string_view t = sc.text;
  size_t open = image ? i + 1 : i;
  if (depth + 1 >= MAX_NESTING)
    return false;
  size_t close = match_bracket(sc, open);
  if (close == NONE || close >= end)
    return false;
  size_t after = close + 1;
  std::string_view dest;
  bool found = false;
  if (after < end && t[after] == '(')
    found = inline_destination(sc, after, end, dest, next);
  if (!found) {
    if (sc.parser.definitions.empty())
      return false;
    std::string_view label = t.substr(open + 1, close - open - 1);
    next = after;
    if (after < end && t[after] == '[') {
      size_t k = find_byte(sc, ']', after + 1);
      if (k == NONE || k >= end)
        return false;
      if (k > after + 1)
        label = t.substr(after + 1, k - after - 1);
      next = k + 1;
    }
    if (!reference_label(label))
      return false;
    auto hit = sc.parser.definitions.find(normalise_label(sc.parser.memory, label));
    if (hit == sc.parser.definitions.end())
      return false;
    dest = hit->second;
  }
  Pieces &inner = sc.parser.scratch->pieces[size_t(depth) + 1];
  inner.clear();
  scan(sc, open + 1, close, inner, depth + 1);
  match_emphasis(*sc.parser.scratch, inner);
  size_t before = pieces.size();
  for (const Piece &p : inner) {
    std::string_view text = p.delim ? p.text.substr(0, size_t(p.remaining)) : p.text;
    if (text.empty())
      continue;
    pieces.push_back(Piece{text, uint8_t(p.style | Link), dest});
  }
  if (image && pieces.size() == before)
    pieces.push_back(Piece{"image", Link, dest});
  return true;
}

void scan(Scanner &sc, size_t begin, size_t end, Pieces &pieces, int depth) {
  std::string_view t = sc.text;
  size_t pending = begin;
  size_t i = begin;
  auto add = [&](size_t from, size_t to) {
    if (to > from)
      pieces.push_back(plain(t.substr(from, to - from)));
  };
  while (i < end) {
    char c = t[i];
    Piece piece;
    size_t next = 0;
    if (c == '\n') {
      size_t k = i;
      while (k > pending && t[k - 1] == ' ') k--;
      add(pending, k);
      pieces.push_back(plain(i - k >= 2 || sc.parser.breaks ? "\n" : " "));
      i++;
      while (i < end && (t[i] == ' ' || t[i] == '\t')) i++;
      pending = i;
      continue;
    }
    if (c == '\\' && i + 1 < end && (is_punct(t[i + 1]) || t[i + 1] == '\n')) {
      add(pending, i);
      if (t[i + 1] == '\n') {
        pieces.push_back(plain("\n"));
        i += 2;
        while (i < end && (t[i] == ' ' || t[i] == '\t')) i++;
      } else {
        pieces.push_back(plain(t.substr(i + 1, 1)));
        i += 2;
      }
      pending = i;
      continue;
    }
    if (c == '`') {
      size_t n = run_length(t, i, end);
      size_t close = sc.ticks.closing(t, i + n, end, n);
      if (close == NONE) {
        i += n;
        continue;
      }
      std::string_view content = t.substr(i + n, close - i - n);
      if (content.find('\n') != NONE) {
        char *out;
        std::string_view copy = allocate(sc, content.size(), out);
        for (size_t k = 0; k < content.size(); k++) out[k] = content[k] == '\n' ? ' ' : content[k];
        content = copy;
      }
      if (content.size() >= 2 && content.front() == ' ' && content.back() == ' ' &&
          content.find_first_not_of(' ') != NONE)
        content = content.substr(1, content.size() - 2);
      add(pending, i);
      if (!content.empty())
        pieces.push_back(Piece{content, Code});
      pending = i = close + n;
      continue;
    }
    if (c == '*' || c == '_' || c == '~') {
      size_t n = run_length(t, i, end);
      char before = i > begin ? t[i - 1] : ' ';
      char after = i + n < end ? t[i + n] : ' ';
      bool left = !is_inline_white(after) && (!is_punct(after) || is_inline_white(before) || is_punct(before));
      bool right = !is_inline_white(before) && (!is_punct(before) || is_inline_white(after) || is_punct(after));
      Piece d{t.substr(i, n)};
      d.delim = c;
      d.remaining = d.run = int64_t(n);
      d.can_open = left;
      d.can_close = right;
      if (c == '_' && left && right) {
        d.can_open = is_punct(before);
        d.can_close = is_punct(after);
      }
      add(pending, i);
      pieces.push_back(d);
      pending = i = i + n;
      continue;
    }
    if (c == '&' && entity(sc, i, end, piece, next)) {
      add(pending, i);
      pieces.push_back(piece);
      pending = i = next;
      continue;
    }
    if (c == '<') {
      if (autolink(sc, i, end, piece, next)) {
        add(pending, i);
        pieces.push_back(piece);
        pending = i = next;
        continue;
      }
      bool br = false;
      size_t resume = html(sc, i, end, br);
      if (resume != NONE) {
        add(pending, i);
        if (br)
          pieces.push_back(plain("\n"));
        pending = i = resume;
        continue;
      }
      i++;
      continue;
    }
    if (sc.parser.linkify && (c == 'h' || c == 'w' || c == 'H' || c == 'W') &&
        bare_url(sc, i, begin, end, piece, next)) {
      add(pending, i);
      pieces.push_back(piece);
      pending = i = next;
      continue;
    }
    if (c == '[' || (c == '!' && i + 1 < end && t[i + 1] == '[')) {
      size_t before = pieces.size();
      add(pending, i);
      if (link(sc, i, end, c == '!', pieces, next, depth)) {
        pending = i = next;
        continue;
      }
      pieces.resize(before);
    }
    i++;
  }
  add(pending, end);
}

// Pairs delimiter runs. The stack holds the pieces that may still open; a closer that finds no
// opener raises the bottom for closers of its kind, since the openers below cannot start to qualify.
void match_emphasis(Inline_Scratch &scratch, Pieces &pieces) {
  std::pmr::vector<size_t> &stack = scratch.openers;
  stack.clear();
  // Style ranges as differences, so that nesting costs nothing per piece in between.
  std::pmr::vector<int32_t> &bold = scratch.bold, &italic = scratch.italic, &strike = scratch.strike;
  bold.assign(pieces.size() + 1, 0);
  italic.assign(pieces.size() + 1, 0);
  strike.assign(pieces.size() + 1, 0);
  std::array<size_t, 24> bottom{};
  auto key = [](const Piece &c) -> size_t {
    if (c.delim == '~')
      return 18 + size_t(std::min<int64_t>(c.remaining, 3));
    return (c.delim == '*' ? 0 : 9) + (c.can_open ? 3 : 0) + size_t(c.run % 3);
  };
  for (size_t k = 0; k < pieces.size(); k++) {
    Piece &closer = pieces[k];
    if (!closer.delim)
      continue;
    if (closer.can_close) {
      while (closer.remaining > 0) {
        if (closer.delim == '~' && closer.remaining > 2)
          break;
        size_t slot = key(closer);
        size_t found = NONE;
        size_t s = stack.size();
        while (s > bottom[slot]) {
          s--;
          const Piece &o = pieces[stack[s]];
          if (o.delim != closer.delim || !o.can_open || o.remaining <= 0)
            continue;
          if (closer.delim == '~') {
            if (o.remaining != closer.remaining)
              continue;
          } else if ((o.can_close || closer.can_open) && (o.run + closer.run) % 3 == 0 &&
                     !(o.run % 3 == 0 && closer.run % 3 == 0)) {
            continue;
          }
          found = s;
          break;
        }
        if (found == NONE) {
          bottom[slot] = stack.size();
          break;
        }
        size_t j = stack[found];
        Piece &opener = pieces[j];
        int64_t used;
        std::pmr::vector<int32_t> *style;
        if (closer.delim == '~') {
          used = closer.remaining;
          style = &strike;
        } else if (opener.remaining >= 2 && closer.remaining >= 2) {
          used = 2;
          style = &bold;
        } else {
          used = 1;
          style = &italic;
        }
        (*style)[j + 1]++;
        (*style)[k]--;
        opener.remaining -= used;
        closer.remaining -= used;
        size_t keep = opener.remaining > 0 ? found + 1 : found;
        for (size_t e = found + 1; e < stack.size(); e++) {
          pieces[stack[e]].can_open = false;
          pieces[stack[e]].can_close = false;
        }
        stack.resize(keep);
        for (size_t &b : bottom) b = std::min(b, stack.size());
      }
    }
    if (closer.can_open && closer.remaining > 0)
      stack.push_back(k);
  }
  int32_t b = 0, it = 0, st = 0;
  for (size_t k = 0; k < pieces.size(); k++) {
    b += bold[k];
    it += italic[k];
    st += strike[k];
    if (b > 0)
      pieces[k].style |= Bold;
    if (it > 0)
      pieces[k].style |= Italic;
    if (st > 0)
      pieces[k].style |= Strike;
  }
}

}

Inlines parse_inlines(Parser &parser, std::string_view text) {
  if (!parser.scratch)
    parser.scratch =
        new (parser.memory->allocate(sizeof(Inline_Scratch), alignof(Inline_Scratch))) Inline_Scratch(parser.memory);
  Scanner sc(parser, text);
  Pieces &pieces = parser.scratch->pieces[0];
  pieces.clear();
  scan(sc, 0, text.size(), pieces, 0);
  match_emphasis(*parser.scratch, pieces);
  auto visible = [&](size_t at) {
    const Piece &p = pieces[at];
    return p.delim ? p.text.substr(0, size_t(p.remaining)) : p.text;
  };
  // The runs are counted first, so that their list takes its memory once.
  size_t count = 0;
  const Piece *last = nullptr;
  for (size_t k = 0; k < pieces.size(); k++) {
    if (visible(k).empty())
      continue;
    if (!last || last->style != pieces[k].style || last->target != pieces[k].target)
      count++;
    last = &pieces[k];
  }
  Inlines runs(parser.memory);
  runs.reserve(count);
  size_t k = 0;
  while (k < pieces.size()) {
    if (visible(k).empty()) {
      k++;
      continue;
    }
    // A group of neighbours with one style and target becomes one run: a slice when the pieces
    // lie side by side in one buffer, else one new string.
    size_t end = k + 1;
    size_t size = visible(k).size();
    bool adjacent = true;
    const char *at = visible(k).data() + visible(k).size();
    for (; end < pieces.size(); end++) {
      std::string_view v = visible(end);
      if (v.empty())
        continue;
      if (pieces[end].style != pieces[k].style || pieces[end].target != pieces[k].target)
        break;
      adjacent = adjacent && v.data() == at;
      at = v.data() + v.size();
      size += v.size();
    }
    std::string_view merged = visible(k);
    if (adjacent) {
      merged = std::string_view(visible(k).data(), size);
    } else {
      char *out = static_cast<char *>(parser.memory->allocate(size, 1));
      size_t n = 0;
      for (size_t g = k; g < end; g++) {
        std::string_view v = visible(g);
        std::memcpy(out + n, v.data(), v.size());
        n += v.size();
      }
      merged = std::string_view(out, size);
    }
    runs.push_back(Inline{merged, pieces[k].style, pieces[k].target});
    k = end;
  }
  return runs;
}

}
