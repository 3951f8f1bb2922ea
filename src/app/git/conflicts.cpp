/*
 * Finds the merge conflict blocks in a document's text, turns them into tinted line bands and a
 * row of actions above each block, and replaces a block by the chosen resolution. A scan is kept
 * with the buffer version it was made from: the update scans again once the two differ, and a
 * resolution is refused until they match. Both rules exist because a block is stored as byte
 * offsets, which an edit can shift.
 */
#include "app/git/conflicts.h"

#include <cmath>

#include "app/shell/window.h"
#include "platform/temp.h"
#include "text/buffer.h"
#include "ui/widgets.h"

namespace app {

namespace {

// A theme colour with its alpha multiplied by `factor`, rounded.
uint32_t band_colour(theme::Rgba c, float factor) { return ui::scale_alpha(ui::gui_rgba(c), factor); }

void add_band(Document *doc, git::Text_Range r, uint32_t colour) {
  Line_Span s = conflict_lines(doc, r.start, r.end);
  if (s.ok)
    doc->git.bands.push_back({s.first, s.last, colour});
}

void build_bands(Document *doc) {
  Doc_Git &g = doc->git;
  const ui::Look &look = ui::look();
  const uint32_t marker_current = band_colour(look.editor.git_added, 0.38f);
  const uint32_t current = band_colour(look.editor.git_added, 0.19f);
  const uint32_t base = ui::gui_color(look.palette.overlay0, 48 / 255.0f);
  const uint32_t incoming = band_colour(look.editor.git_modified, 0.19f);
  const uint32_t marker_incoming = band_colour(look.editor.git_modified, 0.38f);
  for (const git::Conflict &c : g.conflicts) {
    add_band(doc, c.current_marker, marker_current);
    add_band(doc, c.current, current);
    // A negative start means the block has no base section, so neither its marker nor its text
    // gets a band.
    if (c.base_marker.start >= 0) {
      add_band(doc, c.base_marker, base);
      add_band(doc, c.base, base);
    }
    add_band(doc, c.incoming, incoming);
    add_band(doc, c.incoming_marker, marker_incoming);
    // The lens borrows the static label array, so no labels are copied for a block.
    if (Line_Span s = conflict_lines(doc, c.current_marker.start, c.current_marker.end); s.ok)
      g.lenses.push_back({s.first, std::span<const std::string>(CONFLICT_LENS_LABELS)});
  }
}

}

std::string_view buffer_temp_text(const text::Buffer *b) {
  const int64_t size = int64_t(text::tree_metrics(b->root).bytes);
  char *bytes = static_cast<char *>(platform::temp_alloc(size_t(size) + 1, 1));
  text::read(b->root, 0, std::span<char>(bytes, size_t(size)));
  return std::string_view(bytes, size_t(size));
}

Line_Span conflict_lines(const Document *doc, int64_t start, int64_t end) {
  if (start < 0 || start >= end)
    return {};
  const text::Node *root = doc->buffer->root;
  return {true, text::line_of(root, start), text::line_of(root, end - 1)};
}

void clear_conflicts(Document *doc) {
  Doc_Git &g = doc->git;
  g.conflicts_scanned = false;
  g.conflicts.clear();
  g.bands.clear();
  g.lenses.clear();
}

void update_conflicts(App_Window *w, Document *doc) {
  Doc_Git &g = doc->git;
  const Git_Marks &marks = w->git.marks;
  if (!marks.empty() && !g.path.empty() && mark_of(marks, git::repo_path(*w->git.repo, g.path)) == Git_Mark::Conflict) {
    if (g.conflicts_scanned && g.conflicts_version == doc->buffer->version)
      return;
    // Clearing first keeps bands and lenses from piling up, since build_bands only appends.
    clear_conflicts(doc);
    g.conflicts_scanned = true;
    g.conflicts_version = doc->buffer->version;
    platform::Temp_Region region;
    g.conflicts = git::parse_conflicts(buffer_temp_text(doc->buffer));
    build_bands(doc);
  } else if (g.conflicts_scanned || !g.bands.empty()) {
    clear_conflicts(doc);
  }
}

void resolve(App_Window *w, Tab *tab, const git::Conflict &c, git::Resolution kind) {
  if (!tab || !tab->document)
    return;
  Document *doc = tab->document;
  if (!doc->git.conflicts_scanned || doc->git.conflicts_version != doc->buffer->version)
    return;
  // Declared outside the region, because the string has to outlive the temporary copy it is made
  // from.
  std::string replacement;
  {
    platform::Temp_Region region;
    replacement = git::resolve_conflict(buffer_temp_text(doc->buffer), c, kind);
  }
  replace_as_one_step(w, tab, c.whole.start, c.whole.end, std::move(replacement));
}

}
