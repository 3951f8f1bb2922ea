/*
 * Finds merge-conflict blocks in one pass over the lines and builds the text that replaces one.
 * parse_conflicts asks marker_of what each line is and moves a state machine that fills a single
 * open block, stored only once its closing marker arrives. resolve_conflict cuts the sides out by
 * those byte offsets, so it needs the same text that was parsed.
 */
#include "git/conflict.h"

#include <cstring>

namespace git {

namespace {

// The marker character of a marker line ('<', '|', '=' or '>'), or 0 for any other line.
char marker_of(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.size() < 7)
    return 0;
  const char c = line[0];
  if (c != '<' && c != '|' && c != '=' && c != '>')
    return 0;
  for (size_t i = 1; i < 7; i++)
    if (line[i] != c)
      return 0;
  if (line.size() == 7)
    return c;
  // A label needs a blank in front: "<<<<<<< HEAD" counts, while "<<<<<<<<" and "======= x" are
  // plain text.
  return c != '=' && line[7] == ' ' ? c : 0;
}

}

std::vector<Conflict> parse_conflicts(std::string_view text) {
  std::vector<Conflict> found;
  State state = State::Outside;
  Conflict open;
  const char *data = text.data();
  const int64_t size = int64_t(text.size());
  for (int64_t start = 0; start < size;) {
    // glibc's memchr scans in vector-wide blocks.
    const void *lf = std::memchr(data + start, '\n', size_t(size - start));
    const int64_t end = lf ? static_cast<const char *>(lf) - data + 1 : size;
    const Text_Range line{start, end};
    // Only lines that start with a marker character are looked at further.
    switch (data[start] == '<' || data[start] == '|' || data[start] == '=' || data[start] == '>'
                ? marker_of(text.substr(size_t(start), size_t(end - start)))
                : 0) {
    case '<':
      // Starting from absent ranges keeps the base of an unfinished block out of this one.
      open = Conflict{};
      open.whole.start = start;
      open.current_marker = line;
      open.current.start = end;
      state = State::Ours;
      break;
    case '|':
      if (state == State::Ours) {
        open.current.end = start;
        open.base_marker = line;
        open.base.start = end;
        state = State::Base;
      }
      break;
    case '=':
      // The separator ends the base if there was one, else the current side. A second "======="
      // stays part of the incoming side.
      if (state == State::Ours || state == State::Base) {
        (state == State::Ours ? open.current : open.base).end = start;
        open.separator = line;
        open.incoming.start = end;
        state = State::Theirs;
      }
      break;
    case '>':
      if (state == State::Theirs) {
        open.incoming.end = start;
        open.incoming_marker = line;
        open.whole.end = end;
        found.push_back(open);
        state = State::Outside;
      }
      break;
    default: break;
    }
    start = end;
  }
  return found;
}

std::string resolve_conflict(std::string_view text, const Conflict &c, Resolution kind) {
  auto side = [&](Text_Range r) {
    // The test comes before the casts, where an absent range's -1 would turn into a huge offset.
    return r.start < 0 || r.end <= r.start ? std::string_view() : text.substr(size_t(r.start), size_t(r.end - r.start));
  };
  std::string out;
  if (kind != Resolution::Incoming)
    out += side(c.current);
  if (kind != Resolution::Current)
    out += side(c.incoming);
  return out;
}

}
