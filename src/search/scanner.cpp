#include "search/scanner.h"

#include "base/utf8.h"

#include <algorithm>
#include <span>

namespace search {

// A literal window and a window of expression start positions are at most this long, so a stop
// flag is seen promptly.
constexpr int64_t SCAN_WINDOW = 4194304;
// Without JIT code the interpreter gets this much subject past the start, doubled when cut short.
constexpr int64_t INTERPRETER_WINDOW = 4096;
// A gathered copy reaches this far past the last start it serves.
constexpr int64_t GATHER_TAIL = 64;
// Prefilter subjects end this far after the literal hit.
constexpr int64_t PREFILTER_REACH = 65536;

namespace {

struct Located {
  const uint8_t *data = nullptr;  // the piece's bytes
  int64_t start = 0;              // text offset of the piece's first byte
  int64_t end = 0;
};

bool is_continuation(uint8_t b) { return base::is_utf8_continuation(b); }

// Sequence length implied by a lead byte.
int lead_length(uint8_t b) { return b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4; }

}

// The piece holding text offset x.
static bool locate(const Scanner &s, int64_t x, Located &out) {
  const text::Piece_At at = text::piece_at(s.root, x);
  if (!at.piece)
    return false;
  out = {reinterpret_cast<const uint8_t *>(text::piece_bytes(*at.piece).data()), at.start,
         at.start + text::piece_len(*at.piece)};
  return true;
}

static int byte_at(const Scanner &s, int64_t x) {
  Located p;
  if (x < 0 || !locate(s, x, p))
    return -1;
  return p.data[x - p.start];
}

// Past up to three continuation bytes: window starts never fall inside a character.
static int64_t skip_continuations(const Scanner &s, int64_t x) {
  for (int i = 0; i < 3 && x < s.length; ++i) {
    const int b = byte_at(s, x);
    if (b < 0 || !is_continuation(uint8_t(b)))
      break;
    ++x;
  }
  return x;
}

int64_t incomplete_tail(const uint8_t *data, int64_t n) {
  for (int64_t i = 1; i <= 3 && i <= n; ++i) {
    const uint8_t b = data[n - i];
    if (is_continuation(b))
      continue;
    return (b >= 0xC0 && lead_length(b) > i) ? i : 0;
  }
  return 0;
}

static bool stopped(const Scanner &s) { return s.stop && s.stop->load(std::memory_order_relaxed); }

Scanner::Scanner(Scanner &&o) noexcept { *this = std::move(o); }

Scanner &Scanner::operator=(Scanner &&o) noexcept {
  if (this != &o) {
    scanner_destroy(*this);
    query = o.query, root = o.root, length = o.length;
    match_data = std::exchange(o.match_data, nullptr);
    match_context = std::exchange(o.match_context, nullptr);
    jit_stack = std::exchange(o.jit_stack, nullptr);
    ovector = std::exchange(o.ovector, nullptr);
    buffer = std::move(o.buffer);
    stop = o.stop, literal_seen = o.literal_seen, literal_none_from = o.literal_none_from, anchor = o.anchor;
  }
  return *this;
}

Scanner::~Scanner() { scanner_destroy(*this); }

Scanner scanner_make(const Search_Query *query, const text::Node *root, const std::atomic<bool> *stop) {
  Scanner s;
  s.query = query;
  s.root = root;
  s.length = text::tree_length(root);
  s.stop = stop;
  const Search_Plan plan = query->plan;
  if (plan == Search_Plan::Bounded_Prefilter || plan == Search_Plan::Unbounded_Prefilter ||
      plan == Search_Plan::Regex_Only) {
    s.match_data = pcre2_match_data_create_from_pattern(query->expression.code, nullptr);
    s.match_context = pcre2_match_context_create(nullptr);
    if (query->expression.jit) {
      s.jit_stack = regex_jit_stack_new();
      pcre2_jit_stack_assign(s.match_context, nullptr, s.jit_stack);
    }
    s.ovector = pcre2_get_ovector_pointer(s.match_data);
  }
  return s;
}

void scanner_destroy(Scanner &s) {
  if (s.jit_stack)
    pcre2_jit_stack_free(s.jit_stack);
  if (s.match_data) {
    pcre2_match_context_free(s.match_context);
    pcre2_match_data_free(s.match_data);
  }
  s.jit_stack = nullptr, s.match_context = nullptr, s.match_data = nullptr, s.ovector = nullptr;
  std::string().swap(s.buffer);
}

// Copies text [from, to) into the scanner's buffer.
static Bytes gather(Scanner &s, int64_t from, int64_t to) {
  s.buffer.resize(size_t(to - from));
  const int64_t n = text::read(s.root, from, s.buffer);
  return {reinterpret_cast<const uint8_t *>(s.buffer.data()), size_t(n)};
}

static Scan_Result found(int64_t start, int64_t end) { return {Scan_Status::Found, start, end}; }

Scan_Result lit_next(Scanner &s, int64_t from, int64_t last) {
  const Search_Query &q = *s.query;
  const int64_t keep = q.max_literal_len - 1;
  from = std::max<int64_t>(from, 0);
  while (from < s.length) {
    if (stopped(s))
      return {Scan_Status::Stopped};
    Located p;
    locate(s, from, p);
    // A literal that starts at or before `last` ends by last + its length: nothing beyond is read.
    const int64_t bound = last < s.length ? std::max(last + 1, from) + keep : s.length;
    const int64_t wend = std::min({p.end, from + SCAN_WINDOW, bound});
    const int64_t seam = wend == s.length ? s.length : std::max(wend - keep, from);
    Finder_Hit h = finder_find(q, Bytes(p.data, size_t(wend - p.start)), from - p.start);
    if (h.start >= 0 && p.start + h.start < seam) {
      const int64_t at = p.start + h.start;
      return at > last ? Scan_Result{} : found(at, at + h.length);
    }
    if (seam < wend) {
      // A literal that crosses the window end: search a copy of the seam.
      const Bytes copy = gather(s, seam, std::min(s.length, wend + keep));
      h = finder_find(q, copy, 0);
      if (h.start >= 0 && seam + h.start < wend) {
        const int64_t at = seam + h.start;
        return at > last ? Scan_Result{} : found(at, at + h.length);
      }
    }
    if (last < wend)
      return {};
    from = wend;
  }
  return {};
}

namespace {

enum class Attempt { Match, Partial, No_Match, Error };

struct Exec {
  Attempt kind;
  int64_t start = 0, end = 0;  // within the subject; start is after \K when the match passed one
  int64_t begin = 0;           // where the match attempt began (before any \K)
};

}

// `at` is the text offset of the start offset: an attempt that does not begin where the search
// began runs the expression whose \G never holds.
static Exec exec(Scanner &s, Bytes subject, int64_t start_offset, int64_t at, uint32_t options, int64_t offset_limit) {
  pcre2_set_offset_limit(s.match_context, PCRE2_SIZE(std::max<int64_t>(offset_limit, 0)));
  const std::string_view text(reinterpret_cast<const char *>(subject.data()), subject.size());
  const Search_Query &q = *s.query;
  const Regex &re = (q.restart_expression.code && at != s.anchor) ? q.restart_expression : q.expression;
  const int rc = regex_exec(re, text, size_t(start_offset), options, s.match_data, s.match_context);
  if (rc >= 0)
    return {Attempt::Match, int64_t(s.ovector[0]), int64_t(s.ovector[1]), int64_t(pcre2_get_startchar(s.match_data))};
  if (rc == PCRE2_ERROR_PARTIAL)
    return {Attempt::Partial, int64_t(s.ovector[0]), int64_t(s.ovector[1])};
  if (rc == PCRE2_ERROR_NOMATCH)
    return {Attempt::No_Match};
  return {Attempt::Error};
}

// regex_first, where `accept_last` bounds the reported start of a match: after \K it may lie
// beyond the last start position an attempt serves (`last` bounds where attempts begin).
static Scan_Result first_match(Scanner &s, int64_t from, int64_t last, int64_t limit, bool notempty,
                               int64_t accept_last) {
  const Regex &re = s.query->expression;
  const int64_t margin = re.margin;
  const int64_t E = std::min(s.length, limit);
  const int64_t origin = from;
  bool direct = true;
  int64_t window = INTERPRETER_WINDOW, wlimit = from + INTERPRETER_WINDOW;
  const auto base_options = [&](int64_t at) { return (notempty && at == origin) ? PCRE2_NOTEMPTY_ATSTART : 0u; };

  while (from <= last) {
    if (stopped(s))
      return {Scan_Status::Stopped};
    Located p{nullptr, s.length, s.length};
    locate(s, from, p);
    const int64_t S = p.start, PE = p.end, t = from - S;

    if (direct && from < s.length && (S == 0 || t >= margin)) {
      // In place on the piece's own bytes.
      int64_t F = std::min(PE, limit);
      if (!re.jit)
        F = std::min(F, wlimit);
      int64_t m = F - S;
      const int64_t dropped = F == s.length ? 0 : incomplete_tail(p.data, m);
      m -= dropped;
      direct = false;
      if (t >= m)
        continue;
      uint32_t options = base_options(from);
      if (S != 0)
        options |= PCRE2_NOTBOL;
      if (S + m < s.length)
        options |= PCRE2_PARTIAL_HARD;
      const Exec r = exec(s, Bytes(p.data, size_t(m)), t, from, options, last - S);
      if (r.kind == Attempt::Error)
        return {Scan_Status::Failed};
      if (r.kind == Attempt::Match && S + r.start <= accept_last)
        return found(S + r.start, S + r.end);
      if (r.kind == Attempt::Match) {  // reported beyond the range after \K: try later beginnings
        from = skip_continuations(s, S + r.begin + 1);
        direct = true;
        wlimit = from + window;
        continue;
      }
      if (r.kind == Attempt::Partial && S + r.start <= last) {
        if (F == limit && limit < s.length)
          return {Scan_Status::Limit_Hit};
        direct = F < PE;
        if (direct)
          window *= 2;
        from = skip_continuations(s, S + r.start);
        wlimit = from + window;
        continue;
      }
      if (F == s.length)
        return {};
      direct = F != PE || dropped == 0;
      from = S + m;
      wlimit = from + window;
      continue;
    }

    // A copy that reaches `margin` bytes back for look-behind and across the piece's end.
    const int64_t base = (direct && t < margin) ? S : PE;
    const int64_t ls = std::min({base + margin, last, s.length});
    const int64_t bs = std::max<int64_t>(from - margin, 0);
    int64_t be = std::min(E, ls + GATHER_TAIL);
    int64_t resume = -1;
    for (;;) {
      const Bytes copy = gather(s, bs, be);
      int64_t n = int64_t(copy.size());
      uint32_t options = base_options(from);
      if (bs > 0)
        options |= PCRE2_NOTBOL;
      if (be != s.length) {
        n = std::max(n - incomplete_tail(copy.data(), n), from - bs);
        options |= PCRE2_PARTIAL_HARD;
      }
      const Exec r = exec(s, copy.first(size_t(n)), from - bs, from, options, ls - bs);
      if (r.kind == Attempt::Error)
        return {Scan_Status::Failed};
      // The offset limit keeps the attempt's beginning at or before ls; after \K the reported
      // start may lie beyond it and still be in the range.
      if (r.kind == Attempt::Match && bs + r.start <= accept_last)
        return found(bs + r.start, bs + r.end);
      if (r.kind == Attempt::Match) {
        resume = skip_continuations(s, bs + r.begin + 1);
        break;
      }
      if (r.kind == Attempt::Partial && bs + r.start <= ls) {
        if (be == limit && limit < s.length)
          return {Scan_Status::Limit_Hit};
        from = std::max(from, skip_continuations(s, bs + r.start));
        be = std::min(E, be + std::max<int64_t>(be - bs, GATHER_TAIL));
        continue;
      }
      break;
    }
    from = resume >= 0 ? resume : skip_continuations(s, ls + 1);
    direct = true;
    wlimit = from + window;
  }
  return {};
}

Scan_Result regex_first(Scanner &s, int64_t from, int64_t last, int64_t limit, bool notempty) {
  s.anchor = from;
  return first_match(s, from, last, limit, notempty, last);
}

// Windows of start positions; a match found in one window may be reported (after \K) in a later
// one, up to `last`.
static Scan_Result stepped(Scanner &s, int64_t from, int64_t last, bool notempty) {
  int64_t window_last = std::min(last, from + SCAN_WINDOW);
  Scan_Result r = first_match(s, from, window_last, s.length, notempty, last);
  while (r.status == Scan_Status::None && window_last < last) {
    from = skip_continuations(s, window_last + 1);
    window_last = std::min(last, from + SCAN_WINDOW);
    r = first_match(s, from, window_last, s.length, false, last);
  }
  return r;
}

Scan_Result regex_stepped(Scanner &s, int64_t from, int64_t last, bool notempty) {
  s.anchor = from;
  return stepped(s, from, last, notempty);
}

static Scan_Result bounded_prefilter(Scanner &s, int64_t from, int64_t last, bool notempty) {
  const int64_t P = s.query->max_prefix;
  const int64_t lit_last = std::min(s.length, last + P);
  Scan_Result hit = lit_next(s, from, lit_last);
  int64_t h = from;
  while (hit.status == Scan_Status::Found) {
    const int64_t c = hit.start;
    const int64_t lo = std::max(skip_continuations(s, std::max<int64_t>(c - P, 0)), h);
    const int64_t hi = std::min(c, last);
    if (lo <= hi) {
      const bool ne = notempty && lo == from;
      const Scan_Result r = first_match(s, lo, hi, std::min(s.length, c + PREFILTER_REACH), ne, hi);
      if (r.status == Scan_Status::Limit_Hit)
        return stepped(s, lo, last, ne);  // a match longer than the prefilter's reach
      if (r.status != Scan_Status::None)
        return r;
    }
    h = skip_continuations(s, c + 1);
    hit = lit_next(s, c + 1, lit_last);
  }
  return {hit.status};
}

Scan_Result next_match(Scanner &s, int64_t from, int64_t last, bool notempty) {
  const Search_Query &q = *s.query;
  s.anchor = from;
  switch (q.plan) {
  case Search_Plan::Empty: return {};
  case Search_Plan::One_Literal:
  case Search_Plan::Literal_Set: {
    Scan_Result r = lit_next(s, from, last);
    if (q.options.whole_word)
      while (r.status == Scan_Status::Found && !(word_bounded(s, r.start) && word_bounded(s, r.end)))
        r = lit_next(s, r.start + 1, last);
    return r;
  }
  case Search_Plan::Bounded_Prefilter: return bounded_prefilter(s, from, last, notempty);
  case Search_Plan::Unbounded_Prefilter:
    if (s.literal_seen < from) {
      if (s.literal_none_from <= from)
        return {};
      const Scan_Result r = lit_next(s, from, s.literal_none_from - 1);
      if (r.status == Scan_Status::Stopped)
        return r;
      if (r.status != Scan_Status::Found) {
        s.literal_none_from = from;
        return {};
      }
      s.literal_seen = r.start;
    }
    return stepped(s, from, last, notempty);
  case Search_Plan::Regex_Only: return stepped(s, from, last, notempty);
  }
  return {};
}

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// The well-formed character that starts at b[0], or REPLACEMENT.
char32_t decode(const uint8_t *b, int n) {
  if (n <= 0)
    return REPLACEMENT;
  return base::decode_utf8(std::string_view(reinterpret_cast<const char *>(b), size_t(n)), 0).c;
}

}

bool word_bounded(const Scanner &s, int64_t position) {
  if (position <= 0 || position >= s.length)
    return true;
  uint8_t bytes[8];
  const int64_t from = std::max<int64_t>(position - 4, 0);
  const int64_t to = std::min(s.length, position + 4);
  const int64_t n = text::read(s.root, from, std::span(reinterpret_cast<char *>(bytes), size_t(to - from)));
  const int before_len = int(position - from), after_len = int(n) - before_len;
  // The character that ends exactly at the position.
  char32_t before = REPLACEMENT;
  for (int i = before_len - 1; i >= 0 && i >= before_len - 4; --i) {
    if (is_continuation(bytes[i]))
      continue;
    if (lead_length(bytes[i]) == before_len - i)
      before = decode(bytes + i, before_len - i);
    break;
  }
  const char32_t after = decode(bytes + before_len, after_len);
  return !(is_word_character(before) && is_word_character(after));
}

int64_t advance_past(const Scanner &s, int64_t e) {
  if (e >= s.length)
    return e + 1;
  uint8_t bytes[4];
  const int64_t n = text::read(s.root, e, std::span(reinterpret_cast<char *>(bytes), 4));
  int64_t k = 1;
  if (bytes[0] >= 0xC0)
    while (k < n && k < 4 && is_continuation(bytes[k])) ++k;
  return e + k;
}

}
