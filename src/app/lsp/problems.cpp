/*
 * Gathers the diagnostics of open documents and closed files into one sorted list grouped by path,
 * and counts errors and warnings. Open documents contribute their marks, closed files the
 * diagnostics as published. The closed paths, the counts and the list are cached in
 * Problems_State, each with the problems_key hash it was built from; the counts and the list both
 * draw on the closed paths. Cached rows and paths are views into the documents and the diagnostics
 * map, so the hash has to change whenever that storage does.
 */
#include "app/lsp/problems.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/lsp/lsp_state.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "base/utf8.h"
#include "lsp/dispatch.h"
#include "text/buffer.h"
#include "text/piece_tree.h"

namespace app {
namespace {

// FNV-1a, 64 bits, over bytes; integers fed as their 8 bytes, least significant first.
struct Key_Hash {
  uint64_t h = 0xcbf29ce484222325ull;
  void bytes(const void *data, size_t n) {
    const auto *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < n; i++) {
      h ^= p[i];
      h *= 0x100000001b3ull;
    }
  }
  void number(uint64_t v) {
    for (int i = 0; i < 8; i++) {
      unsigned char b = static_cast<unsigned char>(v >> (8 * i));
      bytes(&b, 1);
    }
  }
  // The length goes in first so that neighbouring texts can't run together: "ab" then "c" feeds
  // other bytes than "a" then "bc".
  void text(std::string_view s) {
    number(s.size());
    bytes(s.data(), s.size());
  }
};

const Lsp_Diagnostics *diagnostics_of(const App_Window *w, std::string_view path) {
  if (!w->lsp)
    return nullptr;
  auto it = w->lsp->diagnostics.find(std::string(path));
  return it == w->lsp->diagnostics.end() ? nullptr : &it->second;
}

// Characters between the line's start and the offset; each byte of an ill-formed sequence counts
// as one.
int64_t characters(const text::Node *root, int64_t line_start, int64_t offset) {
  std::string bytes = text::slice_string(root, line_start, offset);
  int64_t n = 0;
  // Steps by the decoded length: a two-byte "é" advances `at` by 2 and `n` by 1.
  for (size_t at = 0; at < bytes.size(); n++) at += size_t(base::decode_utf8(bytes, at).len);
  return n;
}

}

// The modes are nested: each one feeds everything the lower ones do, then adds its own.
uint64_t problems_key(App_Window *w, int mode) {
  Key_Hash k;
  k.number(w->lsp ? uint64_t(w->lsp->diagnostics_generation) : 0);
  for (const Document *doc : w->workspace.documents) {
    k.number(uint64_t(doc->number));
    k.number(doc->has_path ? 1 : 0);
    k.text(doc->path);
    k.text(doc->lsp.path);
    if (mode >= 1) {
      k.number(doc->lsp.marks_version);
      k.number(doc->lsp.marks.size());
    }
    if (mode >= 2) {
      // The addresses count as well as the contents, because the rows borrow this storage: a path
      // reallocated with the same text would leave them dangling.
      k.number(reinterpret_cast<uintptr_t>(doc->path.data()));
      k.number(doc->buffer ? doc->buffer->id : 0);
      k.number(doc->buffer ? doc->buffer->version : 0);
      k.number(reinterpret_cast<uintptr_t>(doc->lsp.marks.data()));
    }
  }
  return k.h;
}

// The views point at the map's own keys, so removing an entry has to change diagnostics_generation
// before the cached result is used again.
const std::vector<std::string_view> &closed_problem_paths(App_Window *w) {
  Problems_State &s = w->problems;
  uint64_t key = problems_key(w, 0);
  if (s.closed_built && key == s.closed_key)
    return s.closed;
  s.closed_built = true;
  s.closed_key = key;
  s.closed.clear();
  if (!w->lsp)
    return s.closed;
  for (const auto &[path, d] : w->lsp->diagnostics) {
    // The map is keyed by real path, so lsp.path is compared here and not doc->path, which the
    // rows show.
    bool open = std::any_of(w->workspace.documents.begin(), w->workspace.documents.end(),
                            [&](const Document *doc) { return doc->lsp.path == path; });
    if (!open)
      s.closed.push_back(path);
  }
  return s.closed;
}

bool problem_before(const Problem &a, const Problem &b) {
  if (int c = a.path.compare(b.path); c != 0)
    return c < 0;
  if (a.line != b.line)
    return a.line < b.line;
  return a.column < b.column;
}

// Rows of open documents get a byte offset and a column in characters; rows of closed files keep
// offset -1 and the server's own line and column, since there is no buffer to measure in.
void collect_problems(App_Window *w) {
  Problems_State &s = w->problems;
  uint64_t key = problems_key(w, 2);
  if (s.built && key == s.key)
    return;
  s.built = true;
  s.key = key;
  s.rebuilds++;
  s.problems.clear();
  s.groups.clear();
  for (const Document *doc : w->workspace.documents) {
    if (!doc->has_path || !doc->buffer)
      continue;
    const text::Node *root = doc->buffer->root;
    for (const ui::Diagnostic_Mark &m : doc->lsp.marks) {
      Problem p;
      p.path = doc->path;
      p.line = text::line_of(root, m.start);
      p.column = characters(root, text::line_start(root, p.line), m.start);
      p.offset = m.start;
      p.severity = m.severity;
      p.message = m.message;
      s.problems.push_back(p);
    }
  }
  for (std::string_view path : closed_problem_paths(w)) {
    const Lsp_Diagnostics *d = diagnostics_of(w, path);
    if (!d || !d->published)
      continue;
    for (const lsp::Diagnostic &g : d->published->diagnostics) {
      Problem p;
      p.path = path;
      p.line = g.range.start.line;
      p.column = g.range.start.character;
      p.severity = mark_severity(g.severity);
      p.message = g.message;
      s.problems.push_back(p);
    }
  }
  if (s.problems.size() >= 2)
    std::sort(s.problems.begin(), s.problems.end(), problem_before);
  // Needs the sort above, which puts the rows of one path side by side. Paths a, a, b give the
  // groups 0 and 2.
  for (size_t i = 0; i < s.problems.size(); i++)
    if (i == 0 || s.problems[i].path != s.problems[i - 1].path)
      s.groups.push_back(int64_t(i));
}

std::string problem_label(const Problem &p) {
  std::string_view first = first_line_of(p.message);
  return fmt::format("{}  [Ln {}, Col {}]", first, p.line + 1, p.column + 1);
}

// Adds to the caller's values instead of setting them, so they must be initialized. Information
// and hints are not counted.
void problem_counts(App_Window *w, int64_t &errors, int64_t &warnings) {
  Problems_State &s = w->problems;
  uint64_t key = problems_key(w, 1);
  if (!s.counted || key != s.counts_key) {
    s.counted = true;
    s.counts_key = key;
    s.errors = s.warnings = 0;
    for (const Document *doc : w->workspace.documents) {
      if (!doc->has_path)
        continue;
      for (const ui::Diagnostic_Mark &m : doc->lsp.marks) {
        s.errors += m.severity == ui::Severity::Error;
        s.warnings += m.severity == ui::Severity::Warning;
      }
    }
    for (std::string_view path : closed_problem_paths(w)) {
      const Lsp_Diagnostics *d = diagnostics_of(w, path);
      if (!d || !d->published)
        continue;
      for (const lsp::Diagnostic &g : d->published->diagnostics) {
        // A diagnostic without a severity counts as an error, the same choice mark_severity makes
        // for the list.
        s.errors += g.severity == lsp::Diagnostic_Severity::Error || g.severity == lsp::Diagnostic_Severity::None;
        s.warnings += g.severity == lsp::Diagnostic_Severity::Warning;
      }
    }
  }
  errors += s.errors;
  warnings += s.warnings;
}

}
