/*
 * Parses the text of an ignore file into compact rules and judges one path against them.
 * ignore_list_parse works out offsets, a literal prefix and flags once for each stored line, so
 * that ignore_list_match can use plain comparisons where they suffice and call the wildcard
 * matcher only for the rest. The offsets index the list's own source, which must not change after
 * parsing.
 */
#include "project/ignore_list.h"

#include "project/wildmatch.h"

namespace project {

namespace {

bool is_wild_byte(char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

size_t literal_length(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && !is_wild_byte(s[n])) n++;
  return n;
}

// Where the pattern ends once an unescaped run of trailing spaces is dropped; a backslash as the
// last byte keeps the whole line.
size_t trimmed_end(std::string_view line) {
  size_t last_space = std::string_view::npos;
  for (size_t i = 0; i < line.size(); i++) {
    char c = line[i];
    if (c == ' ') {
      if (last_space == std::string_view::npos)
        last_space = i;
      continue;
    }
    if (c == '\\' && ++i == line.size())
      return line.size();
    last_space = std::string_view::npos;
  }
  return last_space == std::string_view::npos ? line.size() : last_space;
}

bool wild_match(std::string_view pattern, std::string_view text, bool ignore_case, size_t &steps) {
  return dowild_bounded(pattern, 0, text, 0, ignore_case, steps) == Wild_Result::Match;
}

bool basename_matches(const Ignore_List &list, const Ignore_Rule &r, std::string_view name, size_t &steps) {
  std::string_view pattern = list.pattern(r);
  if (r.literal_len == r.length)
    return path_eq(pattern, name, list.ignore_case);
  // "*.o" leaves ".o", compared with the last 2 bytes of "main.o"; a name of just ".o" matches
  // too, as the star may stand for nothing.
  if (r.flags & Suffix) {
    std::string_view tail = pattern.substr(1);
    return tail.size() <= name.size() && path_eq(tail, name.substr(name.size() - tail.size()), list.ignore_case);
  }
  return wild_match(pattern, name, list.ignore_case, steps);
}

bool anchored_matches(const Ignore_List &list, const Ignore_Rule &r, std::string_view path, size_t &steps) {
  std::string_view pattern = list.pattern(r);
  size_t literal = r.literal_len;
  if (!pattern.empty() && pattern[0] == '/') {
    pattern.remove_prefix(1);
    literal--;
  }
  std::string_view base = list.base;
  // Makes path[base.size()] readable below; the slash tested there keeps base "lib" from claiming
  // "libx/a".
  if (path.size() < base.size() + 1)
    return false;
  std::string_view name = path;
  if (!base.empty()) {
    if (path[base.size()] != '/' || !path_eq(path.substr(0, base.size()), base, list.ignore_case))
      return false;
    name = path.substr(base.size() + 1);
  }
  if (literal) {
    if (literal > name.size() || !path_eq(pattern.substr(0, literal), name.substr(0, literal), list.ignore_case))
      return false;
    pattern.remove_prefix(literal);
    name.remove_prefix(literal);
    // A pattern used up by its literal part must use up the name too: "/src" does not match
    // "src/a".
    if (pattern.empty())
      return name.empty();
  }
  return wild_match(pattern, name, list.ignore_case, steps);
}

}

bool path_eq(std::string_view a, std::string_view b, bool ignore_case) {
  if (a.size() != b.size())
    return false;
  if (!ignore_case)
    return a == b;
  for (size_t i = 0; i < a.size(); i++) {
    unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
    if (x >= 'A' && x <= 'Z')
      x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z')
      y += 'a' - 'A';
    if (x != y)
      return false;
  }
  return true;
}

Ignore_List ignore_list_parse(std::string text, std::string_view base, bool ignore_case) {
  Ignore_List list;
  list.base = base;
  list.ignore_case = ignore_case;
  list.source = std::move(text);
  std::string_view all = list.source;
  size_t pos = all.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (pos < all.size()) {
    size_t lf = all.find('\n', pos);
    size_t end = lf == std::string_view::npos ? all.size() : lf;
    std::string_view line = all.substr(pos, end - pos);
    size_t line_start = pos;
    pos = end + 1;
    if (line.empty() || line[0] == '#')
      continue;
    // Removed before the spaces are trimmed, since a carriage return after them would hide the
    // run.
    if (line.back() == '\r')
      line.remove_suffix(1);
    line = line.substr(0, trimmed_end(line));
    if (line.empty())
      continue;
    Ignore_Rule rule;
    size_t start = line_start;
    if (line[0] == '!') {
      rule.flags |= Negated;
      line.remove_prefix(1);
      start++;
    }
    if (!line.empty() && line.back() == '/') {
      rule.flags |= Folders_Only;
      line.remove_suffix(1);
    }
    // The trailing slash is already gone, so "build/" still counts as Basename, while "/build/"
    // does not.
    if (line.find('/') == std::string_view::npos)
      rule.flags |= Basename;
    rule.start = uint32_t(start);
    rule.length = uint32_t(line.size());
    rule.literal_len = uint32_t(literal_length(line));
    // A lone "*" gets the flag with an empty tail and so fits any name; patterns with a slash may
    // get it too, but only basename_matches reads it.
    if (!line.empty() && line[0] == '*' && literal_length(line.substr(1)) == line.size() - 1)
      rule.flags |= Suffix;
    list.rules.push_back(rule);
  }
  return list;
}

Ignore_Verdict ignore_list_match(const Ignore_List &list, std::string_view path, size_t basename_start, bool is_dir) {
  std::string_view name = path.substr(basename_start);
  size_t steps = MAX_MATCH_STEPS;
  // With "*.log" followed by "!keep.log", the name keep.log meets the second rule first and is
  // Included.
  for (size_t i = list.rules.size(); i-- > 0;) {
    const Ignore_Rule &r = list.rules[i];
    if ((r.flags & Folders_Only) && !is_dir)
      continue;
    if (r.length == 0)
      continue;  // a line of only '!' or '/'
    bool hit = (r.flags & Basename) ? basename_matches(list, r, name, steps) : anchored_matches(list, r, path, steps);
    if (hit)
      return (r.flags & Negated) ? Ignore_Verdict::Included : Ignore_Verdict::Ignored;
  }
  return Ignore_Verdict::Undecided;
}

}
