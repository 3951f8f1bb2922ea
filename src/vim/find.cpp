/*
 * Searches for the shared query from an offset and wraps around the end of the document.
 * set_search installs a compiled query, and search_from then steps from match to match, leaving
 * the backward steps to match_before. Both directions look through nearby lines first and fall
 * back on a query over the rest of the document. A search without a query fails with a message.
 */
#include "vim/find.h"

#include "editor/columns.h"
#include "search/find.h"
#include "vim/buffer.h"
#include "vim/pattern.h"

#include <algorithm>
#include <vector>

namespace vim {

namespace {

constexpr int64_t LINES_BEFORE_QUERY = 51;

const text::Node *root_of(const Ctx &ctx) { return ctx.editor->buffer->root; }

}

// The pattern is compiled before anything is stored, so a bad one leaves the previous query,
// pattern and direction in use. Success also turns highlighting on again after ":nohlsearch".
bool set_search(Ctx &ctx, std::string_view pattern, bool forward) {
  Shared &sh = *ctx.shared;
  Compiled_Pattern c = compile_pattern(sh, pattern, sh.allocator);
  if (!c.query) {
    set_message(ctx, c.error, true);
    return false;
  }
  sh.search_query.reset(c.query.release());
  sh.search_multiline = c.multiline;
  ++sh.search_generation;
  if (sh.last_pattern != pattern)
    sh.last_pattern.assign(pattern);
  sh.search_forward = forward;
  sh.hlsearch = true;
  return true;
}

// Finds the nearest match before `limit` by walking up line by line and taking the last match in
// each window. `limit` may be one past the text's length, which search_from uses to start over
// from the end.
Match_Before match_before(Ctx &ctx, int64_t limit) {
  const editor::Editor &ed = *ctx.editor;
  const search::Search_Query *q = ctx.shared->search_query.get();
  int64_t length = editor::text_length(ed);
  limit = std::min(limit, length + 1);
  if (!q || limit <= 0)
    return {};
  const text::Node *root = root_of(ctx);
  std::vector<search::Match_Range> found;
  int64_t tried = 0;
  for (int64_t line = vim::line_of(ed, std::min(limit, length)); line >= 0; --line) {
    int64_t start = editor::line_start(ed, line);
    // A limit that is exactly a line's start leaves nothing to look at in that line, and it does
    // not count as tried.
    if (start >= limit)
      continue;
    ++tried;
    found.clear();
    search::find_all(q, root, start, limit, &found, 0, nullptr);
    if (!found.empty())
      return {true, found.back().start, found.back().end};
    if (tried > LINES_BEFORE_QUERY) {
      // Far away: one backward query from this line's start decides.
      search::Find_Result r = search::find_prev(q, root, start, false);
      if (r.found)
        return {true, r.start, r.end};
      return {};
    }
  }
  return {};
}

// Takes `count` steps, each from the start of the match before. On failure `pos` is still `from`
// and `ok` is false, so the caller has no partial result to undo.
Motion_Result search_from(Ctx &ctx, int64_t from, int64_t count, bool forward) {
  Motion_Result res{from, false, Motion_Type::Exclusive, -1, true};
  Shared &sh = *ctx.shared;
  const search::Search_Query *q = sh.search_query.get();
  if (!q) {
    set_message(ctx, "E35: No previous regular expression", true);
    return res;
  }
  const editor::Editor &ed = *ctx.editor;
  int64_t length = editor::text_length(ed);
  if (count < 1) {
    res.pos = std::clamp<int64_t>(from, 0, length);
    res.ok = true;
    return res;
  }
  const text::Node *root = root_of(ctx);
  bool wrapped = false;
  int64_t pos = from;
  std::vector<search::Match_Range> found;
  for (int64_t step = 0; step < count; ++step) {
    bool got = false;
    int64_t next = 0;
    if (forward) {
      int64_t line = vim::line_of(ed, std::clamp<int64_t>(pos, 0, length));
      int64_t start = editor::line_start(ed, line);
      found.clear();
      search::find_all(q, root, start, editor::content_end(ed, line) + 1, &found, 0, nullptr);
      // The line is searched from its start, and the strict comparison skips a match at the
      // position itself, so repeating a search moves on.
      for (const search::Match_Range &m : found)
        if (m.start > pos) {
          got = true, next = m.start;
          break;
        }
      if (!got && line + 1 < editor::line_count(ed)) {
        search::Find_Result r = search::find_next(q, root, editor::line_start(ed, line + 1), false);
        if (r.found)
          got = true, next = r.start;
      }
      if (!got) {
        // Starting again at 0 can lead back to the match the search began on, if it is the only
        // one; that counts as wrapped.
        search::Find_Result r = search::find_next(q, root, 0, false);
        if (r.found)
          got = true, next = r.start, wrapped = true;
      }
    } else {
      Match_Before m = match_before(ctx, pos);
      if (!m.found) {
        m = match_before(ctx, length + 1);
        wrapped = wrapped || m.found;
      }
      if (m.found)
        got = true, next = m.start;
    }
    if (!got) {
      set_message(ctx, "E486: Pattern not found: " + std::string(sh.last_pattern), true);
      return res;
    }
    pos = next;
  }
  if (wrapped)
    set_message(ctx, forward ? "search hit BOTTOM, continuing at TOP" : "search hit TOP, continuing at BOTTOM", false);
  res.pos = std::clamp<int64_t>(pos, 0, length);
  res.ok = true;
  return res;
}

// Keeps the newest entry last and each text once: a repeated line moves to the end. A full history
// drops its oldest entry, and empty text is not stored.
void add_history(Shared &shared, std::pmr::vector<std::pmr::string> &history, std::string_view text) {
  if (text.empty())
    return;
  auto same = std::find(history.begin(), history.end(), text);
  if (same != history.end())
    history.erase(same);
  if (history.size() >= HISTORY_MAX)
    history.erase(history.begin());
  (void)shared;  // the history's allocator is the window's
  history.emplace_back(text);
}

}
