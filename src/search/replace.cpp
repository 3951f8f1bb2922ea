/*
 * Works out what a replacement puts in place of a match, in two independent steps.
 * expand_replacement clamps the match to the snapshot, lets find_groups run the expression again
 * on a copied stretch of text, then walks the template once from left to right. Groups are kept as
 * offsets into the snapshot, so their text is read only when a reference needs it. preserve_case
 * works on plain strings: it splits joined words, calls itself for each part and leaves the casing
 * decision to recase_whole.
 */
#include "search/replace.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <vector>

#include "search/scanner.h"
#include "suggest/suggest.h"

namespace search {

namespace {

// The re-match copy reaches this far past the match, and grows by at least this much.
constexpr int64_t MATCH_TAIL = 64;

// Offsets into the whole text, not into the re-match copy; -1 marks a group that took no part.
struct Group {
  int64_t start = -1, end = -1;
};

// PCRE2 objects of one re-match, freed together.
struct Matcher {
  pcre2_match_data *data = nullptr;
  pcre2_match_context *context = nullptr;
  pcre2_jit_stack *stack = nullptr;
  // Either PCRE2 object can come back null when memory runs out, so find_groups tests both before
  // matching.
  explicit Matcher(const Regex &re) {
    data = pcre2_match_data_create_from_pattern(re.code, nullptr);
    context = pcre2_match_context_create(nullptr);
    if (re.jit) {
      stack = regex_jit_stack_new();
      pcre2_jit_stack_assign(context, nullptr, stack);
    }
  }
  ~Matcher() {
    if (stack)
      pcre2_jit_stack_free(stack);
    pcre2_match_context_free(context);
    pcre2_match_data_free(data);
  }
  Matcher(const Matcher &) = delete;
  Matcher &operator=(const Matcher &) = delete;
};

// Fills groups 1 .. captures by matching the expression again so that it must start at s; a
// failed or moved match leaves them unset.
void find_groups(const Regex &re, const text::Node *root, int64_t length, int64_t s, int64_t e,
                 std::vector<Group> &groups) {
  if (!re.code)
    return;
  Matcher m(re);
  if (!m.data || !m.context)
    return;
  // The copy begins `margin` bytes before s so that look-behind sees the text it needs.
  const int64_t bs = std::max<int64_t>(s - re.margin, 0);
  // Without this limit a failed attempt at s would go on to try later starts in the copy.
  pcre2_set_offset_limit(m.context, PCRE2_SIZE(s - bs));
  int64_t h = std::min(length, e + MATCH_TAIL);
  std::string copy;
  for (;;) {
    copy.resize(size_t(h - bs));
    text::read(root, bs, copy);
    int64_t n = h - bs;
    uint32_t options = 0;
    // The copy stops short of the text's end: a character cut in half is dropped so it is not
    // taken for invalid UTF-8, and a match that touches the edge is reported as partial instead of
    // being settled too early.
    if (h != length) {
      n -= incomplete_tail(reinterpret_cast<const uint8_t *>(copy.data()), n);
      options |= PCRE2_PARTIAL_HARD;
    }
    if (s - re.margin > 0)
      options |= PCRE2_NOTBOL;
    // The known match is not empty, so an empty alternative at s cannot be the one that was found.
    if (s < e)
      options |= PCRE2_NOTEMPTY_ATSTART;
    const int r = regex_exec(re, std::string_view(copy.data(), size_t(n)), size_t(s - bs), options, m.data, m.context);
    const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(m.data);
    if (r == PCRE2_ERROR_PARTIAL) {
      if (int64_t(ov[0]) != s - bs || h >= length)
        return;
      // The copy at least doubles, which keeps the number of retries small. With margin 64, s =
      // 1000 and e = 1010 it first covers 936 to 1074 (138 bytes), then 936 to 1212.
      h = std::min(length, h + std::max(h - bs, MATCH_TAIL));
      continue;
    }
    if (r < 1 || int64_t(ov[0]) != s - bs)
      return;
    // PCRE2 returns one more than the highest group that was set, so groups from r upwards keep
    // their -1.
    const int top = std::min(re.captures + 1, r);
    for (int g = 1; g < top; ++g)
      if (ov[2 * g] != PCRE2_UNSET)
        groups[size_t(g)] = {bs + int64_t(ov[2 * g]), bs + int64_t(ov[2 * g + 1])};
    return;
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The group a "${...}" body names, or -1.
int64_t named_group(const Regex &re, std::string_view name) {
  if (std::all_of(name.begin(), name.end(), is_digit)) {
    int64_t number = 0;
    for (char c : name) {
      number = number * 10 + (c - '0');
      // Stopping at the first excess also keeps a long run of digits from overflowing.
      if (number > re.captures)
        return -1;
    }
    return number;
  }
  if (!re.code)
    return -1;
  const std::string zero_ended(name);
  // The result is negative for an unknown name and also for a name shared by groups of different
  // numbers.
  const int number = pcre2_substring_number_from_name(re.code, reinterpret_cast<PCRE2_SPTR>(zero_ended.c_str()));
  return number < 0 ? -1 : number;
}

// `text` with its first character upper- or lower-cased; the rest follows unchanged.
std::string recase_first(std::string_view text, bool upper) {
  int32_t i = 0;
  UChar32 c;
  // Leaves i at the byte length of the first character, so "élan" is cut after 2 bytes. The text
  // must not be empty; recase_whole sees to that.
  U8_NEXT(text.data(), i, int32_t(text.size()), c);
  std::string out;
  if (c < 0)
    out = "\xEF\xBF\xBD";  // U+FFFD
  else
    out = upper ? suggest::upper_case(text.substr(0, size_t(i))) : suggest::lower_case(text.substr(0, size_t(i)));
  out.append(text.substr(size_t(i)));
  return out;
}

// The whole-text tests come before the first-letter tests, so a lone "A" turns "foo" into "FOO",
// not "Foo". `matched` is never empty here, because preserve_case returns early for that.
std::string recase_whole(std::string_view matched, std::string_view replacement) {
  if (suggest::upper_case(matched) == matched)
    return suggest::upper_case(replacement);
  if (suggest::lower_case(matched) == matched)
    return suggest::lower_case(replacement);
  if (replacement.empty())
    return {};
  int32_t i = 0;
  UChar32 first;
  U8_NEXT(matched.data(), i, int32_t(matched.size()), first);
  if (first >= 0 && u_isUUppercase(first))
    return recase_first(replacement, true);
  if (first >= 0 && u_isULowercase(first))
    return recase_first(replacement, false);
  return std::string(replacement);
}

// Gives one part more than there are separators, empty ones included: "a--b" yields "a", "" and
// "b". The parts are views into s and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || s[i] == separator) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

}

std::string expand_replacement(const Search_Query *query, const text::Node *root, int64_t start, int64_t end,
                               std::string_view tpl) {
  if (!query->options.regex)
    return std::string(tpl);
  const Regex &re = query->expression;
  const int64_t length = text::tree_length(root);
  const int64_t s = std::min(std::max<int64_t>(start, 0), length);
  const int64_t e = std::min(std::max(end, s), length);
  const int64_t count = int64_t(re.captures) + 1;
  std::vector<Group> groups(static_cast<size_t>(count));
  // Group 0 comes from the caller's range, so $0 works even when the re-match fails.
  groups[0] = {s, e};
  // Only a '$' takes a group: without one the match is not looked at again.
  if (tpl.find('$') != std::string_view::npos)
    find_groups(re, root, length, s, e, groups);

  std::string out;
  out.reserve(tpl.size());
  auto append_group = [&](int64_t g) {
    const Group &group = groups[size_t(g)];
    if (group.start >= 0 && group.end > group.start)
      out += text::slice_string(root, group.start, group.end);
  };
  const size_t n = tpl.size();
  for (size_t i = 0; i < n;) {
    const char c = tpl[i];
    if (c == '$') {
      if (i + 1 == n) {
        out += '$';
        i += 1;
      } else if (tpl[i + 1] == '$') {
        out += '$';
        i += 2;
      } else if (is_digit(tpl[i + 1])) {
        const int64_t d = tpl[i + 1] - '0';
        // Two digits win only if that group exists. With 3 captures count is 4, so "$12" is group
        // 1 followed by a plain "2"; with 12 captures it is group 12.
        if (i + 2 < n && is_digit(tpl[i + 2]) && 10 * d + (tpl[i + 2] - '0') < count) {
          append_group(10 * d + (tpl[i + 2] - '0'));
          i += 3;
        } else if (d < count) {
          append_group(d);
          i += 2;
        } else {
          out += '$';
          i += 1;
        }
      } else if (tpl[i + 1] == '{') {
        const size_t close = tpl.find('}', i + 2);
        // An empty "${}" is ruled out here, since named_group would read a name without digits as
        // number 0, the whole match.
        const int64_t g =
            close == std::string_view::npos || close == i + 2 ? -1 : named_group(re, tpl.substr(i + 2, close - i - 2));
        if (g >= 0 && g < count) {
          append_group(g);
          i = close + 1;
        } else {
          // Only the '$' is consumed; the loop then handles the rest as ordinary template text, so
          // an unknown "${x}" comes out unchanged.
          out += '$';
          i += 1;
        }
      } else {
        out += '$';
        i += 1;
      }
    } else if (c == '\\' && i + 1 < n && (tpl[i + 1] == '\\' || tpl[i + 1] == 't' || tpl[i + 1] == 'n')) {
      out += tpl[i + 1] == '\\' ? '\\' : tpl[i + 1] == 't' ? '\t' : '\n';
      i += 2;
    } else {
      out += c;
      i += 1;
    }
  }
  return out;
}

std::string preserve_case(std::string_view matched, std::string_view replacement) {
  if (matched.empty())
    return std::string(replacement);
  auto lines_up = [&](char separator) {
    const auto in_matched = std::count(matched.begin(), matched.end(), separator);
    return in_matched > 0 && in_matched == std::count(replacement.begin(), replacement.end(), separator);
  };
  const bool dash = lines_up('-'), under = lines_up('_');
  // Splits only when exactly one separator lines up; with both or neither the text is recased as a
  // whole. "Foo-BAR" with "one-two" gives "One-TWO". Equal counts mean both lists have the same
  // length, so from[k] exists.
  if (dash != under) {
    const char separator = dash ? '-' : '_';
    const std::vector<std::string_view> from = split(matched, separator), to = split(replacement, separator);
    std::string out;
    for (size_t k = 0; k < to.size(); ++k) {
      if (k)
        out += separator;
      // The recursion ends because a part no longer holds this separator, though it may still be
      // split at the other one.
      out += preserve_case(from[k], to[k]);
    }
    return out;
  }
  return recase_whole(matched, replacement);
}

}
