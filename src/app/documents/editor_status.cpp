#include "app/documents/editor_status.h"

#include "app/settings/apply_settings.h"
#include "app/workspace/workspace.h"

#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "editor/selection.h"
#include "fonts/fonts.h"
#include "fonts/glyphs.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/temp.h"
#include "platform/window.h"
#include "syntax/languages.h"
#include "text/piece_tree.h"
#include "vim/visual.h"

namespace app {

namespace {

int64_t bytes_counted = 0;

// Code points of the bytes in [start, end); an invalid byte counts as one.
int64_t code_points(const text::Node *root, int64_t start, int64_t end) {
  int64_t n = 0;
  bytes_counted += std::max<int64_t>(0, end - start);
  text::each_span(root, start, end, [&](const text::Span &span, int64_t) {
    for (char c : text::span_bytes(span)) n += base::is_utf8_continuation(static_cast<unsigned char>(c)) ? 0 : 1;
    return true;
  });
  return n;
}

// The end of the run from `from` (at most `to`) over which trees `a` and `b` hold the same bytes
// of the same sources: sources never change the bytes a piece covers, so that run's text is equal.
// Costs a descent of `b` for each piece of `a` walked, not a read of the bytes.
int64_t same_text_until(const text::Node *a, const text::Node *b, int64_t from, int64_t to) {
  if (a == b)
    return to;
  int64_t same = from;
  text::each_span(a, from, to, [&](const text::Span &span, int64_t at) {
    for (int64_t pos = at; pos < at + span.len;) {
      const text::Piece_At p = text::piece_at(b, pos);
      if (!p.piece || p.piece->src != span.src || p.piece->start + (pos - p.start) != span.start + (pos - at))
        return false;
      pos = std::min(at + span.len, p.start + text::piece_len(*p.piece));
      same = pos;
    }
    return true;
  });
  return same;
}

// The last column the status bar counted on a long line, with the text it was counted in (the
// tree and its sources held), so that the next frame counts only the bytes between the two heads
// and from the first byte an edit changed: a caret far into a line of megabytes would otherwise
// cost a read of the whole line every frame.
struct Counted_Column {
  const text::Node *root = nullptr;
  text::Storage *storage = nullptr;
  int64_t line_start = 0, head = 0, column = 0;  // column: code points of [line_start, head)
};
Counted_Column counted;

void let_go(Counted_Column &c) {
  if (c.root) {
    text::release(c.root);
    text::storage_release(c.storage);
  }
  c = {};
}

int64_t line_code_points(const text::Buffer *buffer, int64_t line_start, int64_t head) {
  const text::Node *root = buffer->root;
  if (head - line_start < COUNTED_LINE_MIN || !root) {
    let_go(counted);
    return code_points(root, line_start, head);
  }
  int64_t n = -1;
  Counted_Column &c = counted;
  if (c.root && c.line_start == line_start) {
    const int64_t same = same_text_until(c.root, root, line_start, std::min(c.head, head));
    if ((c.head - same) + (head - same) < head - line_start)
      n = c.column - code_points(c.root, same, c.head) + code_points(root, same, head);
  }
  if (n < 0)
    n = code_points(root, line_start, head);
  if (c.root != root) {
    text::retain(root);
    text::storage_retain(buffer->storage);
    let_go(c);
    c.root = root;
    c.storage = buffer->storage;
  }
  c.line_start = line_start, c.head = head, c.column = n;
  return n;
}

std::string_view temp_format(const char *format, int64_t value) {
  char buf[48];
  int len = std::snprintf(buf, sizeof buf, format, static_cast<long long>(value));
  return {platform::temp_string(std::string_view(buf, size_t(std::max(len, 0)))), size_t(std::max(len, 0))};
}

float window_density(const App_Window *w) {
  if (!w->platform || !w->platform->handle)
    return 1;
  return std::max(platform::content_scale(w->platform), 1.0f);
}

}

std::string_view encoding_label(text::Encoding encoding) {
  switch (encoding) {
  case text::Encoding::UTF8: return "UTF-8";
  case text::Encoding::UTF8_BOM: return "UTF-8 with BOM";
  case text::Encoding::UTF16_LE: return "UTF-16 LE";
  case text::Encoding::UTF16_BE: return "UTF-16 BE";
  case text::Encoding::Latin1: return "Latin-1";
  }
  return "UTF-8";
}

std::string_view line_ending_label(text::Line_Ending line_ending) {
  switch (line_ending) {
  case text::Line_Ending::LF: return "LF";
  case text::Line_Ending::CRLF: return "CRLF";
  case text::Line_Ending::Mixed: return "Mixed";
  }
  return "LF";
}

Status_Info status(const Tab *tab) {
  Status_Info s;
  const editor::Editor &e = tab->editor;
  const Document *doc = tab->document;
  if (!e.buffer || e.selections.empty() || !doc)
    return s;
  const text::Node *root = e.buffer->root;
  const editor::Selection &sel = e.selections[size_t(e.primary)];
  int64_t head = std::clamp<int64_t>(sel.head, 0, text::tree_length(root));
  // In the modal Visual modes the cursor is the Visual selection's head (the editor's selection
  // ends after it, and a block holds one selection per line).
  const bool visual = tab->vim_active && vim::is_visual(tab->vim.mode) && !tab->vim.visual_selections.empty();
  if (visual)
    head = std::clamp<int64_t>(tab->vim.visual_selections.back().head, 0, text::tree_length(root));
  int64_t line = text::line_of(root, head);
  s.line = line + 1;
  s.column = 1 + line_code_points(e.buffer, text::line_start(root, line), head);
  if (sel.anchor != sel.head) {
    int64_t from = std::clamp<int64_t>(std::min(sel.anchor, sel.head), 0, text::tree_length(root));
    int64_t to = std::clamp<int64_t>(std::max(sel.anchor, sel.head), 0, text::tree_length(root));
    s.selected = code_points(root, from, std::min(to, from + SELECTION_COUNT_MAX));
  }
  s.selections = visual ? int64_t(tab->vim.visual_selections.size()) : int64_t(e.selections.size());
  s.indentation = temp_format(e.settings.insert_spaces ? "Spaces: %lld" : "Tab Size: %lld", e.settings.tab_size);
  s.encoding = encoding_label(doc->encoding);
  s.line_ending = line_ending_label(doc->line_ending);
  s.language = doc->language ? doc->language->name : "Plain Text";
  s.wrap = e.settings.word_wrap;
  return s;
}

int64_t status_bytes_counted() { return bytes_counted; }

void status_let_go() { let_go(counted); }

void choose_font(App_Window *w, std::string_view family) {
  family = fonts::canonical_family(family);
  w->conf.font_family = std::string(family);
  ImFont *font = family_font(family, 14);
  if (!font)
    return;
  fonts::prewarm(font, w->workspace.font_size, window_density(w));
  w->pending_font = font;
}

bool font_ready(ImFont *font, float size, float density) {
  ImFont *faces[4] = {};
  int count = fonts::faces_of(font, faces);
  for (int i = 0; i < count; i++) {
    const fonts::Font_Source *source = fonts::source_of(faces[i]);
    if (!source)
      continue;
    for (char32_t c = 0x21; c <= 0x7E; c++)
      if (!fonts::cache_has({source->id, size, density, c}))
        return false;
  }
  return true;
}

void pending_font_step(App_Window *w) {
  if (!w->pending_font)
    return;
  if (!font_ready(w->pending_font, w->workspace.font_size, window_density(w))) {
    w->platform->wants_frame = true;
    return;
  }
  ImFont *font = w->pending_font;
  w->pending_font = nullptr;
  set_editor_font(w, font, w->workspace.font_size);
}

void wake_for_caret(App_Window *w, float seconds) {
  if (seconds <= 0 || !w->platform)
    return;
  int64_t wanted = platform::now_ns() + int64_t((seconds + 0.01f) * 1e9f);
  platform::set_deadline(w->platform, wanted);
}

}
