/*
 * Turns the right-to-left parts of a row into boxes that occupy whole cells of the text grid, and
 * answers where bytes lie in them and which byte lies under a point. rtl_boxes_of drives this:
 * rtl_spans finds the spans with ICU, layout_box shapes each one through shaped_text and rtl_fit,
 * and the result goes into a process-wide map and a cache of the view. Offsets in the shared map
 * are relative to the row, those in the view's cache are absolute. range_x and hit_test read the
 * boxes and place them with box_left. The remaining procedures prepare or draw shaped text outside
 * the boxes.
 */
#include "ui/rtl.h"

#include "base/utf8.h"
#include "editor/clusters.h"
#include "editor/columns.h"
#include "ui/paint.h"
#include "ui/widgets.h"

#include <imgui.h>
#include <unicode/ubidi.h>
#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>

namespace ui {

// Held by Rtl_Cache, which the header names, so not in the file's anonymous namespace.
struct Line_Check {
  // Absolute offset of the line's first byte; subtracting it turns a row's offsets into the
  // line-relative ones of Kept_Key.
  int64_t start = 0;
  int64_t len = 0;  // -1: too long to have boxes
  uint64_t hash = 0;
};

namespace {

// Lines of this many bytes or more are neither read nor hashed, and their rows get an empty box
// list.
constexpr int64_t NO_BOX_LINE = 65536;
// A view's cache is emptied as a whole once it holds this many rows.
constexpr size_t VIEW_ROWS_MAX = 4096;
// Tested before a pass that may add several rows, so the map can briefly grow past it.
constexpr size_t KEPT_ROWS_MAX = 8191;

// The hash and length stand for the whole line, not just the row, because the direction of a row's
// text can depend on text elsewhere in the line. `lo` and `hi` are the row's range in the line.
// Font, size and density belong to the key because the boxes hold pixel positions.
struct Kept_Key {
  uint64_t hash;
  int64_t len, lo, hi;
  ImFont *font;
  float size, density;
  // Each field takes part: leaving one out would let two different layouts share an entry.
  friend bool operator<(const Kept_Key &a, const Kept_Key &b) {
    return std::tie(a.hash, a.len, a.lo, a.hi, a.font, a.size, a.density) <
           std::tie(b.hash, b.len, b.lo, b.hi, b.font, b.size, b.density);
  }
};

// The process-wide cache: identical lines in any view share their boxes.
std::map<Kept_Key, std::vector<Rtl_Box>> kept;

// Without a font or its source the result is an empty fit; layout_box tests the fit's line before
// it reads glyphs.
fonts::Fitted default_fit(const View &view, std::string_view text, int64_t cells, float density) {
  const fonts::Font_Source *source = view.font ? fonts::source_of(view.font) : nullptr;
  if (!source)
    return {};
  return fonts::fitted_line(*source, text, cells, view.size, density);
}

// A cheap range test deciding whether a line needs the bidirectional pass at all. The third range
// ends at U+FEFE, so a byte order mark, U+FEFF, does not count.
bool rtl_code_point(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || c == 0x200F || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

// Code units that would split the paragraph or force a direction: laid out as zero width spaces.
bool neutralised(char16_t u) {
  // Each unit is replaced by exactly one other, so the table from units to bytes stays valid.
  return u == 0x000D || (u >= 0x001C && u <= 0x001E) || u == 0x0085 || u == 0x2029 || (u >= 0x202A && u <= 0x202E) ||
         (u >= 0x2066 && u <= 0x2069);
}

// Lays out bytes s to e of the line as one box. The arguments are relative to the line, the
// offsets in the result to the row. Cluster edges are pixels from the box's left edge.
Rtl_Box layout_box(const View &view, std::string_view line, int64_t s, int64_t e, int64_t row_start, float density) {
  Rtl_Box box;
  std::string_view span = line.substr(size_t(s), size_t(e - s));
  std::vector<std::pair<int64_t, int64_t>> clusters;  // {source offset, display offset}
  box.labels = shaped_text(span, &clusters, box.text);
  // The width in cells comes from the source clusters, not from the glyphs, so the box covers the
  // same columns as the text it stands for. Advancing by at least 1 keeps the loop moving.
  for (size_t at = 0; at < span.size();) {
    editor::Cluster c = editor::cluster_at(span, int64_t(at));
    box.cells += c.width;
    at += size_t(std::max<int64_t>(c.len, 1));
  }
  const fonts::Fitted fit = rtl_fit(view, box.text, box.cells, density);
  const size_t n = clusters.size();
  // Inverted extents, so the first glyph of a cluster sets both edges through min and max.
  std::vector<float> x0(n, 1e30f), x1(n, -1e30f);
  std::vector<bool> has(n, false);
  // Each cluster is laid out in the direction of the run of its first glyph: the shaper splits the
  // box into level runs, so digits and Latin words inside it run left to right.
  std::vector<bool> rtl(n, true);
  if (fit.line) {
    for (const fonts::Shaped_Glyph &glyph : fit.line->glyphs) {
      size_t ci = 0;
      if (n >= 2) {
        // Finds the last cluster that starts at or before the glyph's display offset: with
        // clusters at 0, 2 and 4, a glyph at 3 stops the search at index 2 and belongs to cluster
        // 1.
        auto it = std::upper_bound(clusters.begin(), clusters.end(), int64_t(glyph.cluster),
                                   [](int64_t v, const std::pair<int64_t, int64_t> &c) { return v < c.second; });
        ci = it == clusters.begin() ? 0 : size_t(it - clusters.begin() - 1);
      }
      if (ci >= n)
        continue;
      // Shaper units become box pixels: slack 4 and scale 0.5 put a glyph at 20 with advance 10
      // from 14 to 19.
      const float a = float(fit.slack + fit.scale * glyph.x),
                  b = float(fit.slack + fit.scale * (glyph.x + glyph.advance));
      x0[ci] = std::min(x0[ci], a);
      x1[ci] = std::max(x1[ci], b);
      // Has to be tested before `has` is set, or a later glyph could change the cluster's
      // direction.
      if (!has[ci])
        rtl[ci] = glyph.rtl;
      has[ci] = true;
    }
  }
  // Glyph-less clusters share the extent of the cluster with glyphs before them, in reading order.
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && !has[j]) j++;
    const size_t k = j - i;
    float a = x0[i], b = x1[i];
    // Only a group at the very start can lack glyphs. It gets zero width at the right edge, where
    // right-to-left reading begins, and range_x skips such items.
    if (!has[i]) {
      a = b = float(double(view.cell_width) * box.cells);
    }
    if (k > 1 || !has[i]) {
      const float part = (b - a) / float(k);
      for (size_t m = 0; m < k; m++) {
        const size_t idx = rtl[i] ? i + k - 1 - m : i + m;
        x0[idx] = a + part * float(m);
        x1[idx] = a + part * float(m + 1);
        rtl[idx] = rtl[i];
      }
    }
    i = j;
  }
  // Items tile the span: each one ends where the next cluster starts, the last at the span's end.
  for (size_t i = 0; i < n; i++) {
    Rtl_Item item;
    item.start = clusters[i].first + s - row_start;
    item.end = (i + 1 < n ? clusters[i + 1].first : int64_t(span.size())) + s - row_start;
    item.at = clusters[i].second;
    item.x0 = x0[i];
    item.x1 = x1[i];
    item.rtl = rtl[i];
    box.items.push_back(item);
  }
  box.start = s - row_start;
  box.end = e - row_start;
  return box;
}

// The right-to-left spans of each row of a line in one bidirectional pass: byte ranges relative
// to the line start, widened to whole clusters.
std::vector<std::vector<std::pair<int64_t, int64_t>>> rtl_spans(std::string_view line,
                                                                const std::vector<std::pair<int64_t, int64_t>> &rows) {
  std::vector<std::vector<std::pair<int64_t, int64_t>>> out(rows.size());
  // A line without right-to-left code points returns here with an empty list per row and never
  // reaches ICU.
  bool any = false;
  for (size_t at = 0; at < line.size() && !any;) {
    base::Utf8_Char ch = base::decode_utf8(line, at);
    any = rtl_code_point(ch.well_formed ? ch.c : base::REPLACEMENT_CHARACTER);
    at += size_t(ch.len);
  }
  if (!any)
    return out;
  base::Utf16_Text u16 = base::utf16_of(line);
  std::u16string &units = u16.units;
  const std::vector<int64_t> &unit_byte = u16.byte_of;
  for (char16_t &u : units)
    if (neutralised(u))
      u = 0x200B;
  UErrorCode status = U_ZERO_ERROR;
  UBiDi *para = ubidi_openSized(int32_t(units.size()), 0, &status);
  UBiDi *row_bidi = ubidi_openSized(int32_t(units.size()), 0, &status);
  // Paragraph level 0 makes left to right the base direction, so level 0 means ordinary grid text
  // and any other level belongs in a box.
  if (U_SUCCESS(status))
    ubidi_setPara(para, reinterpret_cast<const UChar *>(units.data()), int32_t(units.size()), 0, nullptr, &status);
  if (U_SUCCESS(status)) {
    for (size_t r = 0; r < rows.size(); r++) {
      // Byte offsets become unit indexes: the first unit whose byte is at or after the row's edge.
      const int64_t u0 = std::lower_bound(unit_byte.begin(), unit_byte.end(), rows[r].first) - unit_byte.begin();
      const int64_t u1 = std::lower_bound(unit_byte.begin(), unit_byte.end(), rows[r].second) - unit_byte.begin();
      if (u0 >= u1)
        continue;
      UErrorCode st = U_ZERO_ERROR;
      // Levels are taken per row because ICU resets the whitespace at a row's end to the paragraph
      // level, which depends on where the row breaks. The level array starts at u0.
      ubidi_setLine(para, int32_t(u0), int32_t(u1), row_bidi, &st);
      const UBiDiLevel *levels = U_SUCCESS(st) ? ubidi_getLevels(row_bidi, &st) : nullptr;
      if (!levels || U_FAILURE(st))
        continue;
      std::vector<std::pair<int64_t, int64_t>> raw;
      for (int64_t u = u0; u < u1;) {
        if (levels[u - u0] == 0) {
          u++;
          continue;
        }
        // Levels above 0 stay together: 0 0 1 1 2 2 0 gives one span over units 2 to 5, so a
        // number inside Hebrew text shares its box.
        int64_t v = u;
        while (v < u1 && levels[v - u0] != 0) v++;
        const int64_t b0 = unit_byte[size_t(u)];
        const int64_t b1 = v < int64_t(unit_byte.size()) ? unit_byte[size_t(v)] : int64_t(line.size());
        raw.push_back({b0, std::min(b1, rows[r].second)});
        u = v;
      }
      // Widen to whole clusters of the row: a span runs from the start of the cluster holding its
      // first byte to the end of the one holding its last; touching spans merge.
      std::string_view row_text = line.substr(0, size_t(rows[r].second));
      std::vector<int64_t> bounds;
      for (int64_t at = rows[r].first; at < rows[r].second;) {
        bounds.push_back(at);
        at += std::max<int64_t>(editor::cluster_at(row_text, at).len, 1);
      }
      bounds.push_back(rows[r].second);
      auto &spans = out[r];
      for (auto [b0, b1] : raw) {
        if (b1 <= b0)
          continue;
        // With cluster bounds 0, 2, 4, 6 a raw range 3 to 5 becomes 2 to 6. Stepping back one is
        // valid because no raw range starts before the row, whose start is the first bound.
        auto lo = std::upper_bound(bounds.begin(), bounds.end(), b0) - 1;
        auto hi = std::lower_bound(bounds.begin(), bounds.end(), b1);
        const int64_t s0 = *lo, s1 = hi == bounds.end() ? rows[r].second : *hi;
        if (!spans.empty() && s0 <= spans.back().second)
          spans.back().second = std::max(spans.back().second, s1);
        else
          spans.push_back({s0, s1});
      }
    }
  }
  // Reached after an ICU failure too; rows not processed by then keep an empty list.
  if (para)
    ubidi_close(para);
  if (row_bidi)
    ubidi_close(row_bidi);
  return out;
}

}

// layout_box fits each box through this variable. It is not part of Kept_Key, so boxes already
// kept stay as they are when it changes.
Rtl_Fit rtl_fit = default_fit;

// The first four fields say what both maps were built for; a difference in one of them empties the
// maps. `boxes` is keyed by a row's absolute byte range, `lines` by line number, so neither
// survives an edit.
struct Rtl_Cache {
  uint64_t version = 0;
  ImFont *font = nullptr;
  float size = 0, density = 0;
  std::map<std::pair<int64_t, int64_t>, std::vector<Rtl_Box>> boxes;
  std::unordered_map<int64_t, Line_Check> lines;
};

// Defined after Rtl_Cache because delete needs the complete type to run its destructor.
void Rtl_Cache_Deleter::operator()(Rtl_Cache *cache) const { delete cache; }

int64_t rtl_kept_rows() { return int64_t(kept.size()); }

// Looks in the view's cache, then in the shared map, and lays out only when both miss. The
// reference points into the view's cache: adding rows does not move it, since std::map keeps its
// nodes in place, but a later call that empties the cache ends it.
const std::vector<Rtl_Box> &rtl_boxes_of(View &view, const View_Row &row) {
  const float d = density();
  const uint64_t version = view.editor->buffer->version;
  if (!view.rtl || view.rtl->version != version || view.rtl->font != view.font || view.rtl->size != view.size ||
      view.rtl->density != d || view.rtl->boxes.size() >= VIEW_ROWS_MAX) {
    if (!view.rtl)
      view.rtl.reset(new Rtl_Cache);
    view.rtl->boxes.clear();
    view.rtl->lines.clear();
    view.rtl->version = version;
    view.rtl->font = view.font;
    view.rtl->size = view.size;
    view.rtl->density = d;
  }
  Rtl_Cache &cache = *view.rtl;
  const std::pair<int64_t, int64_t> row_key{row.start, row.end};
  if (auto it = cache.boxes.find(row_key); it != cache.boxes.end())
    return it->second;

  auto line_it = cache.lines.find(row.line);
  std::string text;
  bool text_read = false;
  // Runs once per line and buffer version, so the rows of a wrapped line share one read and one
  // hash.
  if (line_it == cache.lines.end()) {
    Line_Check check;
    check.start = editor::line_start(*view.editor, row.line);
    const int64_t end = editor::content_end(*view.editor, row.line);
    if (end - check.start >= NO_BOX_LINE) {
      check.len = -1;
    } else {
      text = editor::read_text(*view.editor, check.start, end);
      text_read = true;
      check.len = int64_t(text.size());
      check.hash = XXH3_64bits(text.data(), text.size());
    }
    line_it = cache.lines.emplace(row.line, check).first;
  }
  const Line_Check check = line_it->second;
  // A line too long for boxes, or a row that is not inside its line (rows of an earlier text).
  if (check.len < 0 || row.start < check.start || row.end > check.start + check.len || row.end < row.start)
    return cache.boxes[row_key];

  const Kept_Key key{check.hash, check.len, row.start - check.start, row.end - check.start, view.font, view.size, d};
  auto kept_it = kept.find(key);
  if (kept_it == kept.end()) {
    // Has to come before the inserts below, or it could drop the entry about to be returned.
    if (kept.size() > KEPT_ROWS_MAX)
      kept.clear();
    // The line's check may have come from the cache, in which case its text has not been read in
    // this call.
    if (!text_read)
      text = editor::read_text(*view.editor, check.start, check.start + check.len);
    // Every shown row of the line goes through one bidirectional pass.
    std::vector<std::pair<int64_t, int64_t>> pass{{key.lo, key.hi}};
    // The requested row is already first in `pass`; its neighbours on the same line are added so
    // that their own calls find their boxes ready.
    for (const View_Row &r : view.rows) {
      if (r.start != row.start && r.start >= check.start && r.end <= check.start + check.len && r.line == row.line)
        pass.push_back({r.start - check.start, r.end - check.start});
    }
    auto spans = rtl_spans(text, pass);
    for (size_t r = 0; r < pass.size(); r++) {
      Kept_Key k = key;
      k.lo = pass[r].first;
      k.hi = pass[r].second;
      // The requested row, index 0, is known to be missing; the others may have been kept earlier.
      if (r > 0 && kept.count(k))
        continue;
      std::vector<Rtl_Box> boxes;
      for (auto [s, e] : spans[r]) boxes.push_back(layout_box(view, text, s, e, pass[r].first, d));
      kept[k] = std::move(boxes);
    }
    kept_it = kept.find(key);
  }
  std::vector<Rtl_Box> &out = cache.boxes[row_key];
  // Copied before shifting, because the kept entry has to stay row-relative for equal lines
  // elsewhere: in a row starting at 1000, a box start of 12 becomes 1012 here only.
  out = kept_it->second;
  for (Rtl_Box &b : out) {
    b.start += row.start;
    b.end += row.start;
    for (Rtl_Item &item : b.items) {
      item.start += row.start;
      item.end += row.start;
    }
  }
  return out;
}

// Builds the text handed to the shaper and returns the byte ranges of the labels in it. `display`
// is replaced, while `clusters`, when given, is appended to with pairs of source and display
// offset.
std::vector<std::pair<int64_t, int64_t>> shaped_text(std::string_view text,
                                                     std::vector<std::pair<int64_t, int64_t>> *clusters,
                                                     std::string &display) {
  std::vector<std::pair<int64_t, int64_t>> labels;
  std::vector<std::pair<int64_t, int64_t>> starts;  // cluster {start, len}
  bool plain = true;
  for (size_t at = 0; at < text.size();) {
    const int64_t len = std::max<int64_t>(editor::cluster_at(text, int64_t(at)).len, 1);
    std::string_view c = text.substr(at, size_t(len));
    starts.push_back({int64_t(at), len});
    if (plain) {
      if (editor::lone_mark(base::decode_utf8(c, 0).c) || editor::tag_flag(c))
        plain = false;
      for (size_t i = 0; plain && i < c.size();) {
        base::Utf8_Char ch = base::decode_utf8(c, i);
        if (editor::labelled(ch.c))
          plain = false;
        i += size_t(ch.len);
      }
    }
    at += size_t(len);
  }
  // Nothing needs replacing, so both offsets of each cluster are the same.
  if (plain) {
    display.assign(text);
    if (clusters)
      for (auto [s, len] : starts) clusters->push_back({s, s});
    return labels;
  }
  display.clear();
  for (auto [s, len] : starts) {
    std::string_view c = text.substr(size_t(s), size_t(len));
    // Recorded before the dotted circle is added, so the circle's glyph counts as part of its
    // cluster.
    if (clusters)
      clusters->push_back({s, int64_t(display.size())});
    // Gives a mark without a base character something to sit on.
    if (editor::lone_mark(base::decode_utf8(c, 0).c))
      display += "\u25CC";
    // Copied whole, so its code points do not go through the label test below.
    if (editor::tag_flag(c)) {
      display += c;
      continue;
    }
    for (size_t i = 0; i < c.size();) {
      base::Utf8_Char ch = base::decode_utf8(c, i);
      const char32_t cp = ch.well_formed ? ch.c : base::REPLACEMENT_CHARACTER;
      editor::Label label = editor::label_text(cp);
      if (label.ok && !label.text.empty()) {
        // The isolate pair keeps a label left to right inside right-to-left text. The returned
        // range leaves the pair out: at the start of `display`, a label of 3 bytes is reported as
        // 3 to 6, since U+2066 takes 3 bytes.
        display += "\u2066";
        labels.push_back({int64_t(display.size()), int64_t(display.size() + label.text.size())});
        display += label.text;
        display += "\u2069";
      } else if (ch.well_formed) {
        display += c.substr(i, size_t(ch.len));
      } else {
        display += "\uFFFD";
      }
      i += size_t(ch.len);
    }
  }
  return labels;
}

// Inlays at the box's own start offset come before it, so their cells push the box to the right.
// The loop stops at the first other offset and so needs the inlays in offset order.
float box_left(View &view, const View_Row &row, const Rtl_Box &box) {
  int64_t c = row_col(view, row, box.start);
  for (size_t i = first_inlay_at(view, box.start); i < view.inlays.size() && view.inlays[i].offset == box.start; i++)
    c += inlay_cells(view.inlays[i]);
  return column_x(view, double(c));
}

// Sorts by left edge and compacts in place. The half pixel of tolerance closes rounding gaps
// between neighbours: 0 to 10 and 10.4 to 20 become 0 to 20, while 25 to 30 stays apart.
void merge_spans(std::vector<Span_X> &spans) {
  std::stable_sort(spans.begin(), spans.end(), [](const Span_X &a, const Span_X &b) { return a.x0 < b.x0; });
  size_t n = 0;
  for (const Span_X &s : spans) {
    if (n > 0 && s.x0 <= spans[n - 1].x1 + 0.5f)
      spans[n - 1].x1 = std::max(spans[n - 1].x1, s.x1);
    else
      spans[n++] = s;
  }
  spans.resize(n);
}

// Walks the row in byte order with `cur` as the first byte not yet covered: plain text up to a box
// gives one span, clusters inside a box give one each. A range contiguous in bytes can therefore
// come back as several spans.
std::vector<Span_X> range_x(View &view, const View_Row &row, int64_t start, int64_t end) {
  std::vector<Span_X> spans;
  auto x_of = [&](int64_t offset) { return column_x(view, double(row_col(view, row, offset))); };
  int64_t cur = start;
  for (const Rtl_Box &box : rtl_boxes_of(view, row)) {
    if (!(box.end > cur && box.start < end))
      continue;
    const float left = box_left(view, row, box);
    if (cur < box.start)
      spans.push_back({x_of(cur), left});
    // The leftmost and rightmost visible items are stretched to the box's edges, so the slack
    // beside the glyphs is covered too.
    const Rtl_Item *lm = nullptr, *rm = nullptr;
    for (const Rtl_Item &it : box.items) {
      if (!(it.x0 < it.x1))
        continue;
      if (!lm || it.x0 < lm->x0)
        lm = &it;
      if (!rm || it.x1 > rm->x1)
        rm = &it;
    }
    for (const Rtl_Item &it : box.items) {
      // Only clusters lying wholly inside the range count; a partly covered one adds nothing.
      if (!(it.x0 < it.x1) || !(cur <= it.start && it.end <= end))
        continue;
      float a = left + it.x0, b = left + it.x1;
      if (&it == lm)
        a = left;
      if (&it == rm)
        b = left + std::max(view.cell_width * float(box.cells), it.x1);
      spans.push_back({a, b});
    }
    cur = std::min(box.end, end);
  }
  if (cur < end)
    spans.push_back({x_of(cur), x_of(end)});
  merge_spans(spans);
  return spans;
}

// Tries the boxes first, then the inlays belonging to boxes, then the plain column grid.
// `trailing_hit` is cleared up front, so only a hit inside a box can set it.
Hit hit_test(View &view, float x, float y) {
  if (view.rows.empty())
    return {};
  const View_Row row = row_at_y(view, y);
  view.trailing_hit = false;
  editor::Editor &ed = *view.editor;
  const std::vector<Rtl_Box> &boxes = rtl_boxes_of(view, row);
  for (const Rtl_Box &box : boxes) {
    const float left = box_left(view, row, box);
    if (!(left <= x && x <= left + view.cell_width * float(box.cells)))
      continue;
    const float dx = x - left;
    int64_t best = box.start;
    float dist = std::fabs(dx);
    bool flag = false;
    for (const Rtl_Item &it : box.items) {
      // A right-to-left cluster starts at its right edge. For one from 10 to 20, dx 18 is nearest
      // to the start and sets the flag; dx 11 is nearest to the end and clears it. On equal
      // distances the earlier candidate stays.
      const float start_edge = it.rtl ? it.x1 : it.x0, end_edge = it.rtl ? it.x0 : it.x1;
      if (std::fabs(dx - start_edge) < dist) {
        dist = std::fabs(dx - start_edge);
        best = it.start;
        flag = true;
      }
      if (std::fabs(dx - end_edge) < dist) {
        dist = std::fabs(dx - end_edge);
        best = it.end;
        flag = false;
      }
    }
    view.trailing_hit = flag;
    return {best, row.line, editor::visual_column(ed, best).value};
  }
  // Inlays strictly inside a box take their cells after its right edge, one behind the other; a
  // point on one gives that inlay's offset.
  if (!view.inlays.empty()) {
    for (const Rtl_Box &box : boxes) {
      float hx = box_left(view, row, box) + view.cell_width * float(box.cells);
      for (size_t i = first_inlay_at(view, box.start + 1); i < view.inlays.size() && view.inlays[i].offset < box.end;
           i++) {
        const float w = view.cell_width * float(inlay_cells(view.inlays[i]));
        if (x >= hx && x < hx + w) {
          const int64_t o = view.inlays[i].offset;
          return {o, row.line, editor::visual_column(ed, o).value};
        }
        hx += w;
      }
    }
  }
  // Rounds to the nearest cell boundary: with cells 10 wide, 25 pixels into the text is 2.5, so
  // column 3.
  double c = std::round((double(x) - (double(view.text_x) + 8 - view.scroll_x)) / view.cell_width);
  int64_t col = std::max<int64_t>(0, int64_t(c));
  const int64_t row_start_col = editor::visual_column(ed, row.start).value;
  if (!view.inlays.empty()) {
    const int64_t line_end = line_end_offset(view, row.line);
    // An inlay exactly at a wrap point belongs to the next row; only the line's last row keeps one
    // at its end.
    const bool last_row = row.end >= editor::content_end(ed, row.line);
    int64_t passed = 0;
    for (size_t i = first_inlay_at(view, row.start); i < view.inlays.size(); i++) {
      const Inlay_Item &h = view.inlays[i];
      if (h.offset > row.end || (!last_row && h.offset >= row.end) || h.offset > line_end)
        break;
      const int64_t hc = editor::visual_column(ed, h.offset).value - row_start_col + passed;
      const int64_t cells = inlay_cells(h);
      if (col < hc)
        break;
      if (col < hc + cells) {
        col = hc - passed;
        break;
      }
      col -= cells;
      passed += cells;
    }
  }
  const int64_t column = row_start_col + col;
  int64_t offset = editor::offset_at_visual_column(ed, base::Line(row.line), base::Visual_Column(column));
  // Keeps a point beyond a wrapped row's end from landing in the next row; the returned column is
  // computed from the clamped offset.
  offset = std::clamp(offset, row.start, row.end);
  return {offset, row.line, editor::visual_column(ed, offset).value};
}

// Joins neighbouring items of equal colour into one span of display offsets: items at 0, 2 and 4
// in a text of 6 bytes with colours A, A, B give 0 to 4 in A and 4 to 6 in B.
std::vector<Style_Span> box_styles(const Rtl_Box &box, std::span<const uint32_t> colours) {
  std::vector<Style_Span> out;
  for (size_t i = 0; i < box.items.size() && i < colours.size(); i++) {
    const int64_t hi = i + 1 < box.items.size() ? box.items[i + 1].at : int64_t(box.text.size());
    if (!out.empty() && out.back().colour == colours[i])
      out.back().hi = hi;
    else
      out.push_back({box.items[i].at, hi, colours[i]});
  }
  return out;
}

// Makes the same test as rtl_spans; malformed bytes count as U+FFFD, which lies outside the
// ranges.
bool has_rtl(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    base::Utf8_Char ch = base::decode_utf8(text, at);
    if (rtl_code_point(ch.well_formed ? ch.c : base::REPLACEMENT_CHARACTER))
      return true;
    at += size_t(ch.len);
  }
  return false;
}

// The left-to-right mark comes first as a strong character, so direction detection settles on left
// to right. It adds 3 bytes in front of the text.
std::string ltr_paragraph(std::string_view text) { return "\u200E" + std::string(text); }

void draw_ltr_paragraph(ImDrawList *dl, ImFont *font, float size, uint32_t colour, std::string_view text, float x,
                        float y, float width, float clip_x0, float clip_x1) {
  const fonts::Font_Source *source = font ? fonts::source_of(font) : nullptr;
  if (!source || !dl)
    return;
  const float d = ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1;
  const float cell = fonts::cell_width(*source, size, d);
  // Keeps the division by the cell width below from dividing by zero.
  if (cell <= 0)
    return;
  // The shaper centres the line in whole cells: as many as its width takes, centred on it.
  const int64_t cells = std::max<int64_t>(1, int64_t(std::lround(width / cell)));
  const std::string display = ltr_paragraph(text);
  Shaped_Request r;
  r.text = display;
  r.cells = cells;
  r.styles = {{0, int64_t(display.size()), colour}};
  const Shaped_Place place{font, size, cell, clip_x0, clip_x1 - clip_x0};
  // The start moves by half the difference between the given width and the whole cells: width 100
  // with cells of 8 rounds to 13 cells, 104 pixels, so drawing starts 2 pixels left of x.
  draw_shaped(place, dl, r, colour, fonts::Font_Style::Regular, x + (width - float(cells) * cell) / 2, y);
}

// The order of the tests decides the kind: a tab or labelled character is recognised before the
// width is looked at, so it is never dropped as zero width. More than one code point means
// shaping: "e" with a combining acute is 3 bytes while its first code point is 1.
Cluster_Paint cluster_paint(std::string_view line, int64_t offset) {
  editor::Cluster c = editor::cluster_at(line, offset);
  Cluster_Paint p{std::max<int64_t>(c.len, 1), c.width, Cluster_Kind::Text};
  base::Utf8_Char first = base::decode_utf8(line, size_t(offset));
  if (first.c == '\t') {
    p.kind = Cluster_Kind::Tab;
  } else if (editor::labelled(first.c)) {
    p.kind = Cluster_Kind::Label;
  } else if (c.width == 0) {
    p.kind = Cluster_Kind::None;
    p.cells = 0;
  } else if (first.len < p.size || editor::lone_mark(first.c)) {
    p.kind = Cluster_Kind::Shaped;
  }
  return p;
}

// A Label cluster is drawn as the joined labels of its code points in the regular font. Any other
// kind goes to the shaper, where `label_colour` serves the label ranges shaped_text found.
void draw_cluster(View &view, ImDrawList *dl, std::string_view bytes, const Cluster_Paint &paint, uint32_t colour,
                  uint32_t label_colour, fonts::Font_Style style, float x, float y) {
  if (paint.kind == Cluster_Kind::Label) {
    std::string text;
    for (size_t i = 0; i < bytes.size();) {
      base::Utf8_Char ch = base::decode_utf8(bytes, i);
      text += editor::label_text(ch.c).text;
      i += size_t(ch.len);
    }
    draw_mono(view, dl, label_colour, text, 0, x, y);
    return;
  }
  std::string display;
  Shaped_Request r;
  r.labels = shaped_text(bytes, nullptr, display);
  r.text = display;
  r.cells = paint.cells;
  r.styles = {{0, int64_t(display.size()), colour}};
  Shaped_Place place{view.font, view.size, view.cell_width, view.text_x, view.text_w};
  draw_shaped(place, dl, r, label_colour, style, x, y);
}

}
