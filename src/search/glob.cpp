#include "search/glob.h"

#include <bitset>

#include "base/ascii.h"

namespace search {

// States are the positions between pattern elements: bit k is live when elements 0 .. k-1 have
// consumed the path so far. A byte moves a live bit k to k+1 when element k consumes it, and
// keeps bit k when element k is a star that swallows it; a star's bit also lights the bit after it
// (the star matched nothing). '**/' is two elements, '**' then '/', whose first bit may also skip
// both when it is entered (no folders at all), though not after it swallowed a byte. Because this
// dialect has no alternation inside a glob (braces are expanded beforehand), the elements form one
// straight sequence and a step is a few word operations per 64 elements, however many stars the
// glob has.

namespace {

enum class Kind : uint8_t { Bytes, Star, Star2, Star2_Slash };

struct Element {
  Kind kind;
  std::bitset<256> bytes;  // for Bytes: the bytes it consumes
};

// A class '[' ... ']' running to the first ']' after the '['; `content` is what lies between.
std::bitset<256> class_bytes(std::string_view content) {
  std::bitset<256> set;
  bool negated = !content.empty() && (content[0] == '^' || content[0] == '!');
  if (negated)
    content.remove_prefix(1);
  for (size_t x = 0; x < content.size();) {
    if (content.size() - x >= 3 && content[x + 1] == '-') {
      for (unsigned b = uint8_t(content[x]); b <= uint8_t(content[x + 2]); ++b) set.set(b);
      x += 3;
    } else {
      set.set(uint8_t(content[x]));
      x += 1;
    }
  }
  if (negated)
    set.flip();
  set.reset('/');
  return set;
}

bool is_double_star(Kind k) { return k == Kind::Star2 || k == Kind::Star2_Slash; }

std::vector<Element> parse(std::string_view p) {
  std::vector<Element> out;
  auto add_star = [&](Kind kind) {
    // Neighbouring double stars match what one does ('**/' twice is '**/', any other pair is
    // '**'); merging them keeps '**/' skips from chaining.
    if (!out.empty() && is_double_star(out.back().kind)) {
      if (!(out.back().kind == Kind::Star2_Slash && kind == Kind::Star2_Slash))
        out.back().kind = Kind::Star2;
      return;
    }
    out.push_back({kind, {}});
  };
  for (size_t i = 0; i < p.size();) {
    const char c = p[i];
    if (c == '*') {
      if (i + 1 < p.size() && p[i + 1] == '*') {
        const bool slash = i + 2 < p.size() && p[i + 2] == '/';
        add_star(slash ? Kind::Star2_Slash : Kind::Star2);
        i += slash ? 3 : 2;
      } else {
        out.push_back({Kind::Star, {}});
        i += 1;
      }
      continue;
    }
    Element e{Kind::Bytes, {}};
    size_t close = c == '[' ? p.find(']', i + 1) : std::string_view::npos;
    if (c == '?') {
      e.bytes.set();
      e.bytes.reset('/');
      i += 1;
    } else if (close != std::string_view::npos) {
      e.bytes = class_bytes(p.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      e.bytes.set(uint8_t(c));
      i += 1;
    }
    out.push_back(e);
  }
  return out;
}

// Bit sets of `words` 64-bit words, lowest state first.
struct Bits {
  uint64_t *w;
  int n;
  uint64_t &operator[](int i) const { return w[i]; }
};

// dst = src << by (by is 1 or 2), across words.
void shift_left(const Bits &dst, const uint64_t *src, int by) {
  uint64_t carry = 0;
  for (int i = 0; i < dst.n; ++i) {
    const uint64_t v = src[i];
    dst[i] = v << by | carry;
    carry = v >> (64 - by);
  }
}

// x plus every state its stars reach without consuming a byte: for a run of star bits entered at
// bit j, the bits j .. end of the run and the bit after it. Adding the entered bits to the star
// mask carries through each run to the bit after it, and the exclusive or with the mask leaves
// exactly the run from the entry point on plus that bit.
void close_stars(const Bits &x, const uint64_t *star) {
  unsigned carry = 0;
  for (int i = 0; i < x.n; ++i) {
    uint64_t sum;
    const unsigned c1 = __builtin_add_overflow(star[i], x[i] & star[i], &sum);
    const unsigned c2 = __builtin_add_overflow(sum, uint64_t(carry), &sum);
    carry = c1 | c2;
    x[i] |= star[i] ^ sum;
  }
}

// The live set after a step: `moved` entered their bits, `kept` are stars that swallowed the byte.
// Only entered '**/' bits skip; a kept one is entered again only through the star before it.
void settle(const Glob &g, const Bits &moved, const Bits &kept, const Bits &out, const Bits &tmp) {
  for (int i = 0; i < out.n; ++i) out[i] = moved[i] | kept[i];
  close_stars(out, g.star.data());
  if (!g.skips)
    return;
  // entered = live, but not a kept bit that nothing else reached.
  for (int i = 0; i < out.n; ++i) tmp[i] = out[i] & g.star[size_t(i)];
  shift_left(tmp, tmp.w, 1);
  for (int i = 0; i < out.n; ++i) tmp[i] = out[i] & ~(kept[i] & ~moved[i] & ~tmp[i]) & g.skip[size_t(i)];
  for (;;) {
    shift_left(tmp, tmp.w, 2);
    bool fresh = false;
    for (int i = 0; i < out.n; ++i) {
      tmp[i] &= ~out[i];
      fresh |= tmp[i] != 0;
    }
    if (!fresh)
      return;
    // What the skips reached, closed over stars, is all entered; it may reach further skips.
    // `moved` is free now and holds the set before this round.
    for (int i = 0; i < out.n; ++i) moved[i] = out[i];
    for (int i = 0; i < out.n; ++i) out[i] |= tmp[i];
    close_stars(out, g.star.data());
    for (int i = 0; i < out.n; ++i) tmp[i] = out[i] & ~moved[i] & g.skip[size_t(i)];
  }
}

}

Glob glob_compile(std::string_view pattern) {
  const std::vector<Element> elements = parse(pattern);
  Glob g;
  // The literal bytes every match starts and ends with, tested before the automaton runs.
  auto literal = [](const Element &e) { return e.kind == Kind::Bytes && e.bytes.count() == 1; };
  auto byte_of = [](const Element &e) { return char(e.bytes._Find_first()); };
  size_t lead = 0, trail = elements.size();
  while (lead < elements.size() && literal(elements[lead])) g.head += byte_of(elements[lead++]);
  while (trail > lead && literal(elements[trail - 1])) --trail;
  for (size_t k = trail; k < elements.size(); ++k) g.tail += byte_of(elements[k]);
  size_t m = 0;
  for (const Element &e : elements) m += e.kind == Kind::Star2_Slash ? 2 : 1;
  g.words = int(m / 64 + 1);
  g.accept = int(m);
  const size_t words = size_t(g.words);
  g.advance.assign(256 * words, 0);
  g.stay.assign(words, 0);
  g.stay_slash.assign(words, 0);
  g.star.assign(words, 0);
  g.skip.assign(words, 0);
  size_t k = 0;
  auto bit = [&](size_t at) { return uint64_t(1) << (at % 64); };
  for (const Element &e : elements) {
    const size_t w = k / 64;
    switch (e.kind) {
    case Kind::Bytes:
      if (literal(e)) {
        g.advance[size_t(uint8_t(byte_of(e))) * words + w] |= bit(k);
        break;
      }
      for (size_t b = 0; b < 256; ++b)
        if (e.bytes.test(b))
          g.advance[b * words + w] |= bit(k);
      break;
    case Kind::Star: g.stay[w] |= bit(k), g.star[w] |= bit(k); break;
    case Kind::Star2: g.stay[w] |= bit(k), g.stay_slash[w] |= bit(k), g.star[w] |= bit(k); break;
    case Kind::Star2_Slash:
      // Whole leading folders: any run that ends with '/', or nothing at all.
      g.stay[w] |= bit(k), g.stay_slash[w] |= bit(k), g.star[w] |= bit(k), g.skip[w] |= bit(k);
      g.skips = true;
      ++k;
      g.advance['/' * words + k / 64] |= bit(k);
      break;
    }
    ++k;
  }
  return g;
}

namespace {

// One word of states: the same steps as settle with the loops unrolled away.
bool run_one_word(const Glob &g, std::string_view path) {
  const uint64_t star = g.star[0], skip = g.skip[0], stay = g.stay[0], stay_slash = g.stay_slash[0];
  const uint64_t *advance = g.advance.data();
  auto close = [&](uint64_t x) { return x | (star ^ (star + (x & star))); };
  auto settle_one = [&](uint64_t moved, uint64_t kept) {
    uint64_t out = close(moved | kept);
    if (!skip)
      return out;
    uint64_t entered = out & ~(kept & ~moved & ~((out & star) << 1)) & skip;
    for (;;) {
      const uint64_t fresh = entered << 2 & ~out;
      if (!fresh)
        return out;
      const uint64_t before = out;
      out = close(out | fresh);
      entered = out & ~before & skip;
    }
  };
  uint64_t s = settle_one(1, 0);
  for (const char ch : path) {
    const uint8_t c = uint8_t(ch);
    const uint64_t moved = (s & advance[c]) << 1, kept = s & (c == '/' ? stay_slash : stay);
    if (!(moved | kept))
      return false;
    s = settle_one(moved, kept);
  }
  return s >> g.accept & 1;
}

}

bool glob_matches(const Glob &g, std::string_view path) {
  if (path.size() < g.head.size() + g.tail.size() || !path.starts_with(g.head) || !path.ends_with(g.tail))
    return false;
  if (g.words == 1)
    return run_one_word(g, path);
  const int words = g.words;
  uint64_t small[6 * 4];
  std::vector<uint64_t> large;
  uint64_t *base = small;
  if (words > 4) {
    large.assign(size_t(6 * words), 0);
    base = large.data();
  }
  Bits s{base, words}, moved{base + words, words}, kept{base + 2 * words, words}, next{base + 3 * words, words},
      tmp{base + 4 * words, words}, zero{base + 5 * words, words};
  for (int i = 0; i < words; ++i) moved[i] = i == 0, kept[i] = 0, zero[i] = 0;
  settle(g, moved, zero, s, tmp);
  for (const char ch : path) {
    const uint8_t c = uint8_t(ch);
    const uint64_t *advance = &g.advance[size_t(c) * size_t(words)];
    const uint64_t *stay = c == '/' ? g.stay_slash.data() : g.stay.data();
    bool any = false;
    for (int i = 0; i < words; ++i) tmp[i] = s[i] & advance[i];
    shift_left(moved, tmp.w, 1);
    for (int i = 0; i < words; ++i) {
      kept[i] = s[i] & stay[i];
      any |= (moved[i] | kept[i]) != 0;
    }
    if (!any)
      return false;
    settle(g, moved, kept, next, tmp);
    std::swap(s.w, next.w);
  }
  return s[g.accept / 64] >> (g.accept % 64) & 1;
}

bool glob_match(std::string_view pattern, std::string_view path) { return glob_matches(glob_compile(pattern), path); }

void glob_expand_braces(std::string_view pattern, std::vector<std::string> *out) {
  if (!out)
    return;
  // Depth first with an explicit stack (alternatives pushed last to first), so the globs come out
  // in the order a recursive expansion gives and deep nesting cannot exhaust the call stack.
  std::vector<std::string> stack{std::string(pattern)};
  size_t appended = 0;
  while (!stack.empty() && appended < GLOB_EXPANSION_LIMIT) {
    std::string text = std::move(stack.back());
    stack.pop_back();
    const size_t open = text.find('{');
    if (open == std::string::npos) {
      out->push_back(std::move(text));
      ++appended;
      continue;
    }
    std::vector<std::pair<size_t, size_t>> alternatives;
    size_t close = std::string::npos, start = open + 1;
    int depth = 0;
    for (size_t i = open; i < text.size() && close == std::string::npos; ++i) {
      if (text[i] == '{') {
        ++depth;
      } else if (text[i] == '}') {
        if (--depth == 0) {
          alternatives.push_back({start, i});
          close = i;
        }
      } else if (text[i] == ',' && depth == 1) {
        alternatives.push_back({start, i});
        start = i + 1;
      }
    }
    if (close == std::string::npos) {
      out->push_back(std::move(text));
      ++appended;
      continue;
    }
    const std::string_view view(text);
    for (size_t k = alternatives.size(); k-- > 0;) {
      auto [b, e] = alternatives[k];
      std::string next;
      next.reserve(text.size());
      next.append(view.substr(0, open)).append(view.substr(b, e - b)).append(view.substr(close + 1));
      stack.push_back(std::move(next));
    }
  }
}

void glob_field_patterns(std::string_view field, std::vector<std::string> &out) {
  auto piece = [&](std::string_view p) {
    p = base::trim_ascii_space(p);
    while (!p.empty() && p.back() == '/') p.remove_suffix(1);
    if (p.empty())
      return;
    std::string glob;
    if (p.starts_with("./")) {
      glob = p.substr(2);
    } else if (p.starts_with('/')) {
      while (p.starts_with('/')) p.remove_prefix(1);
      glob = p;
    } else if (p.starts_with("**/")) {
      glob = p;
    } else {
      glob = "**/";
      glob += p;
    }
    glob_expand_braces(glob, &out);
  };
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '{') {
      ++depth;
    } else if (field[i] == '}') {
      if (depth > 0)
        --depth;
    } else if (field[i] == ',' && depth == 0) {
      piece(field.substr(start, i - start));
      start = i + 1;
    }
  }
  piece(field.substr(start));
}

}
