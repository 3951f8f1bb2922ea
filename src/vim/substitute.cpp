// ":s" and its repeats: matches of a vi-style pattern in a range of lines replaced as one edit.
#include "vim/ex.h"

#include "base/utf8.h"
#include "editor/columns.h"
#include "editor/selection.h"
#include "search/find.h"
#include "search/replace.h"
#include "vim/buffer.h"
#include "vim/find.h"
#include "vim/ops.h"
#include "vim/pattern.h"

#include <unicode/uchar.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <span>
#include <string>
#include <vector>

namespace vim {

namespace {

enum class Case_Mode : uint8_t { None, Upper, Lower };

// Appends text through the replacement's case state: the mode first, then a pending one-shot,
// which applies to the next character written (an empty piece keeps it for the next one).
struct Case_Writer {
  std::string out;
  Case_Mode mode = Case_Mode::None;
  Case_Mode once = Case_Mode::None;

  void emit(std::string_view piece) {
    for (size_t i = 0; i < piece.size();) {
      base::Utf8_Char d = base::decode_utf8(piece, i);
      size_t len = size_t(d.len);
      if ((mode == Case_Mode::None && once == Case_Mode::None) || !d.well_formed) {
        out.append(piece.substr(i, len));
        i += len;
        continue;
      }
      char32_t c = d.c;
      if (mode != Case_Mode::None)
        c = char32_t(mode == Case_Mode::Upper ? u_toupper(UChar32(c)) : u_tolower(UChar32(c)));
      if (once != Case_Mode::None) {
        c = char32_t(once == Case_Mode::Upper ? u_toupper(UChar32(c)) : u_tolower(UChar32(c)));
        once = Case_Mode::None;
      }
      base::append_utf8(out, c);
      i += len;
    }
  }
};

// The line feeds of a text, found by a forward scan in blocks.
struct Line_Feeds {
  const text::Node *root;
  int64_t length;
  int64_t block_start = 0;
  std::string block;

  char byte(int64_t at) {
    if (at < block_start || at >= block_start + int64_t(block.size()))
      load(at);
    return block[size_t(at - block_start)];
  }
  void load(int64_t at) {
    constexpr int64_t BLOCK = 1 << 16;
    block_start = at;
    block.resize(size_t(std::min(BLOCK, length - at)));
    text::read(root, at, {block.data(), block.size()});
  }
  // The first line feed at or after `from`; the text's length when none.
  int64_t next(int64_t from) {
    for (int64_t at = from; at < length;) {
      if (at < block_start || at >= block_start + int64_t(block.size()))
        load(at);
      const char *base = block.data(), *p = base + (at - block_start);
      const char *hit = static_cast<const char *>(std::memchr(p, '\n', block.size() - size_t(p - base)));
      if (hit)
        return block_start + (hit - base);
      at = block_start + int64_t(block.size());
    }
    return length;
  }
};

}

std::string expand_vim_replacement(const search::Search_Query *query, const text::Node *root, int64_t start,
                                   int64_t end, std::string_view t, std::string_view line_break) {
  Case_Writer w;
  // A group the pattern does not have is empty (the engine's expansion would copy "${N}" as it is).
  auto group = [&](char digit) {
    int n = digit - '0';
    if (n > 0 && (!query->options.regex || n > query->expression.captures))
      return std::string();
    char tmpl[] = {'$', '{', digit, '}', 0};
    return search::expand_replacement(query, root, start, end, tmpl);
  };
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '&') {
      w.emit(group('0'));
      continue;
    }
    if (c != '\\') {
      w.emit(t.substr(i, 1));
      continue;
    }
    if (i + 1 >= t.size()) {
      w.emit("\\");
      continue;
    }
    char n = t[++i];
    switch (n) {
    case 'n':
    case 'r': w.emit(line_break); break;
    case 't': w.emit("\t"); break;
    case 'U': w.mode = Case_Mode::Upper; break;
    case 'L': w.mode = Case_Mode::Lower; break;
    case 'u': w.once = Case_Mode::Upper; break;
    case 'l': w.once = Case_Mode::Lower; break;
    case 'E':
    case 'e': w.mode = w.once = Case_Mode::None; break;
    default:
      if (n >= '0' && n <= '9')
        w.emit(group(n));
      else
        w.emit(t.substr(i, 1));
    }
  }
  return std::move(w.out);
}

void sub_run(Ctx &ctx, std::string_view pattern, std::string_view replacement, std::string_view flags, int64_t first,
             int64_t last) {
  Shared &sh = *ctx.shared;
  editor::Editor &ed = *ctx.editor;
  if (pattern.empty()) {
    set_message(ctx, "E35: No previous regular expression", true);
    return;
  }
  bool every = flags.find('g') != std::string_view::npos, count_only = flags.find('n') != std::string_view::npos;
  bool quiet = flags.find('e') != std::string_view::npos;
  std::string compiled_text(pattern);
  if (flags.find('I') != std::string_view::npos)
    compiled_text = "\\C" + compiled_text;
  else if (flags.find('i') != std::string_view::npos)
    compiled_text = "\\c" + compiled_text;
  Compiled_Pattern c = compile_pattern(sh, compiled_text, sh.allocator);
  if (!c.query) {
    set_message(ctx, c.error, true);
    return;
  }
  // Copies first: the texts may be the fields they replace.
  std::string pat(pattern), rep(replacement), fl(flags);
  set_search(ctx, pat, sh.search_forward);
  if (std::string_view(sh.last_sub_pattern) != pat)
    sh.last_sub_pattern.assign(pat);
  if (std::string_view(sh.last_replacement) != rep)
    sh.last_replacement.assign(rep);
  if (std::string_view(sh.last_sub_flags) != fl)
    sh.last_sub_flags.assign(fl);

  const search::Search_Query *q = c.query.get();
  const text::Node *root = ed.buffer->root;
  editor::Change_List changes;
  std::deque<std::string> texts;  // the replacements' texts, which the changes view
  int64_t matches = 0, lines = 0, prev_end = -1;
  std::vector<search::Match_Range> found;
  // Accepts the matches of one line in order; false when the line took none.
  auto take = [&](int64_t line_end, std::span<const search::Match_Range> ms) {
    bool took = false;
    for (const search::Match_Range &m : ms) {
      if (m.start > line_end || m.start < prev_end || (m.start == m.end && m.start == prev_end))
        continue;
      took = true;
      ++matches;
      prev_end = m.end;
      if (!count_only) {
        texts.push_back(expand_vim_replacement(q, root, m.start, m.end, rep, ed.newline));
        changes.push_back({m.start, m.end, texts.back()});
      }
      if (!every)
        break;
    }
    lines += took;
  };
  if (every) {
    // With "g" every match counts: one search over the whole range, each match taken by the line
    // it starts in, whose end a forward scan for line feeds finds (no line lookups per line).
    search::find_all(q, root, editor::line_start(ed, first), editor::content_end(ed, last) + 1, &found, 0, nullptr);
    Line_Feeds feeds{root, editor::text_length(ed)};
    int64_t range_end = editor::content_end(ed, last);
    size_t i = 0;
    while (i < found.size() && found[i].start <= range_end) {
      int64_t lf = feeds.next(found[i].start);
      size_t j = i;
      while (j < found.size() && found[j].start <= lf) ++j;
      int64_t content_end = lf > 0 && lf < feeds.length && feeds.byte(lf - 1) == '\r' ? lf - 1 : lf;
      take(content_end, {found.data() + i, j - i});
      i = j;
    }
  } else {
    for (int64_t line = first; line <= last; ++line) {
      found.clear();
      int64_t line_end = editor::content_end(ed, line);
      search::find_all(q, root, editor::line_start(ed, line), line_end + 1, &found, 0, nullptr);
      take(line_end, found);
    }
  }
  if (matches == 0) {
    if (!quiet)
      set_message(ctx, "E486: Pattern not found: " + pat, true);
    return;
  }
  if (count_only) {
    set_message(ctx,
                fmt::format("{} {} on {} {}", matches, matches == 1 ? "match" : "matches", lines,
                            lines == 1 ? "line" : "lines"),
                false);
    return;
  }
  // Where the end of the last replacement lands once every one is made.
  int64_t shift = 0;
  for (size_t i = 0; i + 1 < changes.size(); ++i)
    shift += int64_t(changes[i].text.size()) - (changes[i].end - changes[i].start);
  const text::Replacement &tail = changes.back();
  int64_t at = tail.start + shift + int64_t(tail.text.size());
  std::vector<editor::Selection> cursor = {{at, at, editor::NO_GOAL}};
  editor::replace_ranges(ed, changes, &cursor, 0);
  int64_t head = ed.selections[size_t(ed.primary)].head;
  int64_t target = first_nonblank(ed, vim::line_of(ed, head));
  editor::set_single(ed, target, target);
  clamp_cursors(ed);
  if (matches >= 3)
    set_message(ctx, fmt::format("{} substitutions on {} {}", matches, lines, lines == 1 ? "line" : "lines"), false);
}

void repeat_substitute(Ctx &ctx) {
  Shared &sh = *ctx.shared;
  if (sh.last_sub_pattern.empty()) {
    set_message(ctx, "E35: No previous regular expression", true);
    return;
  }
  const editor::Editor &ed = *ctx.editor;
  int64_t line = vim::line_of(ed, ed.selections[size_t(ed.primary)].head);
  std::string pattern(sh.last_sub_pattern), replacement(sh.last_replacement);
  sub_run(ctx, pattern, replacement, "", line, line);
}

}
