/*
 * Paints laid-out Markdown items each frame and converts between screen points, item positions and
 * plain-text offsets. For a pane, draw_markdown_preview lays the document out when layout_due asks
 * for it, settles the scroll, hit-tests the mouse against the items and then hands them to
 * draw_items. Information boxes reach the same painter through info_layout, which must come before
 * info_draw, both between info_window_begin and info_window_end. Markdown_Preview carries the
 * shared state: the items, the plain text and per-item offsets that markdown_preview_text builds
 * on demand, and the link hovered in the last pass.
 */
#include "ui/markdown_preview.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/utf8.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "syntax/languages.h"
#include "syntax/captures.h"
#include "text/buffer.h"
#include "ui/look_tables.h"
#include "ui/scrollbar.h"
#include "ui/widgets.h"

namespace ui {

namespace {

constexpr float SCROLLBAR = 14;
constexpr float MARGIN_TOP = 24;
constexpr float MAX_WIDTH = 880;

// Items hold a colour role, and the palette is read while painting, so a new palette shows without
// another layout.
uint32_t item_colour(Preview_Color c) {
  const theme::Palette &p = look().palette;
  switch (c) {
  case Preview_Color::Text: return gui_color(p.text);
  case Preview_Color::Muted: return gui_color(p.subtext0);
  case Preview_Color::Link: return gui_color(p.blue);
  case Preview_Color::Border: return gui_color(p.surface1);
  case Preview_Color::Code_Bg: return gui_color(p.surface0, 192.0f / 255.0f);
  case Preview_Color::Grid: return gui_color(p.surface0);
  case Preview_Color::Marker: return gui_color(p.overlay2);
  }
  return gui_color(p.text);
}

// Rounds to a whole device pixel: at density 2, 10.3 becomes round(20.6) / 2 = 10.5.
float device_snap(float v) {
  const float d = density();
  return std::round(v * d) / d;
}

// The plain-text span of an item: [offsets[i], offsets[i] + length - prefix).
int64_t span_end(const Markdown_Preview &p, int64_t i) {
  const Preview_Item &it = p.items[size_t(i)];
  return p.offsets[size_t(i)] + int64_t(it.text.size()) - it.prefix;
}

// Draws one code item as runs of equal colour and style. Byte offsets in the item are shifted by
// it.source to compare them with the highlight spans, while the horizontal place of a run comes
// from its column.
void draw_code(Markdown_Preview &p, syntax::Syntax *syn, ImFont *const fonts[4], ImDrawList *dl, const Preview_Item &it,
               ImVec2 at) {
  // The spans stay cached in the preview for their range, so consecutive items with the same range
  // query the highlighter once. draw_items resets the range before each pass.
  if (syn && (it.range_start != p.spans_start || it.range_end != p.spans_end)) {
    syntax::highlights(syn, it.range_start, it.range_end, p.spans);
    p.spans_start = it.range_start;
    p.spans_end = it.range_end;
  }
  const std::vector<syntax::Highlight_Span> &spans = p.spans;
  const bool coloured = syn != nullptr;
  // One column is as wide as "0", which presumes a monospaced font. Without an ImGui context or a
  // font the width is estimated, e.g. 8.4 at size 14.
  const float cell = ImGui::GetCurrentContext() && it.font ? it.font->CalcTextSizeA(it.size, FLT_MAX, 0, "0", nullptr).x
                                                           : it.size * 0.6f;
  // Finds the first span that ends after the item's start. From there the index moves forward
  // only, so the spans must be in ascending order.
  size_t si = coloured
                  ? size_t(std::upper_bound(spans.begin(), spans.end(), it.source,
                                            [](int64_t at, const syntax::Highlight_Span &s) { return at < s.end; }) -
                           spans.begin())
                  : 0;
  const uint32_t text = gui_color(look().palette.text);
  const syntax::Capture_Table &names = syntax::table();
  std::string run;
  uint32_t run_colour = text;
  int run_style = 0;
  int64_t run_column = it.column, col = it.column;
  // Draws the pending run at the column where it began. A style without a code font of its own
  // falls back to the item's font.
  auto flush = [&] {
    if (run.empty())
      return;
    ImFont *font = run_style >= 0 && run_style < 4 && fonts && fonts[run_style] ? fonts[run_style] : it.font;
    add_text_px(dl, font, run_colour, run, it.size, at.x + it.x0 + cell * float(run_column - it.column),
                at.y + it.text_top);
    run.clear();
  };
  size_t i = 0;
  while (i < it.text.size()) {
    const base::Utf8_Char ch = base::decode_utf8(it.text, i);
    const int64_t offset = it.source + int64_t(i);
    uint32_t colour = text;
    int style = 0;
    if (coloured) {
      while (si < spans.size() && spans[si].end <= offset) si++;
      if (si < spans.size() && spans[si].start <= offset) {
        const uint16_t id = spans[si].capture;
        // Captures whose name begins with "markup.raw" leave the default text colour and style in
        // place. The id is checked against the table first because it indexes the names.
        const bool raw = id < names.names.size() && std::string_view(names.names[id]).starts_with("markup.raw");
        if (!raw) {
          const syntax::Capture_Style cs = syntax::capture_style(syntax_theme, id);
          // A zero colour means the capture sets none, so the text colour stays, but its font
          // style still applies.
          if (cs.colour)
            colour = cs.colour;
          style = int(cs.font_style);
        }
      }
    }
    // The old run must be drawn before its colour, style and starting column are overwritten.
    if (colour != run_colour || style != run_style) {
      flush();
      run_colour = colour;
      run_style = style;
      run_column = col;
    }
    if (run.empty())
      run_column = col;
    if (ch.well_formed && ch.c == '\t') {
      // A tab runs to the next multiple of 4: from column 5 it adds 3 spaces, from column 4 it
      // adds 4. Since col starts at it.column, an item that begins mid-line keeps the tab stops of
      // its line.
      const int64_t next = (col / 4 + 1) * 4;
      run.append(size_t(next - col), ' ');
      col = next;
    } else {
      run.append(it.text.substr(i, size_t(ch.len)));
      // Malformed bytes are appended unchanged but take the column width of the replacement
      // character.
      col += rune_cells(ch.well_formed ? ch.c : base::REPLACEMENT_CHARACTER);
    }
    i += size_t(ch.len);
  }
  flush();
}

}

// Expects start not to lie after end. With start {2, 5} and end {4, 3}, item 2 is filled from byte
// 5 to its end, item 3 whole and item 4 up to byte 3. Equal positions fill nothing, which is how
// the information boxes draw without a selection.
void draw_item_selection(ImDrawList *dl, const Preview_Item &it, int64_t index, Preview_Pos start, Preview_Pos end,
                         uint32_t colour, ImVec2 origin) {
  if (!text_bearing(it) || index < start.item || index > end.item)
    return;
  const int64_t from = index == start.item ? start.offset : 0;
  const int64_t to = index == end.item ? end.offset : int64_t(it.text.size());
  if (from >= to)
    return;
  dl->AddRectFilled(ImVec2(origin.x + item_x(it, from), origin.y + it.y0),
                    ImVec2(origin.x + item_x(it, to), origin.y + it.y1), colour);
}

// Fills the part of each find match that falls on this item. Matches are plain-text offsets, so
// nothing is drawn until the per-item offsets exist; a match across several items is drawn piece
// by piece, once per item.
void draw_item_highlights(Markdown_Preview &p, ImDrawList *dl, const Preview_Item &it, int64_t index, ImVec2 origin) {
  if (p.matches.empty() || !text_bearing(it) || p.offsets.size() != p.items.size())
    return;
  const int64_t f = p.offsets[size_t(index)];
  const int64_t l = f + int64_t(it.text.size()) - it.prefix;
  // Matches must be sorted: this finds the first one ending after the item's start, and the loop
  // stops at the first one starting at or past its end.
  auto m = std::upper_bound(p.matches.begin(), p.matches.end(), f,
                            [](int64_t at, const Byte_Range &r) { return at < r.end; });
  const Look &look_now = look();
  for (; m != p.matches.end() && m->start < l; ++m) {
    // Plain text leaves out the item's first `prefix` bytes, so they are added back to index
    // it.text. With f = 100 and prefix 2, a match 95..104 covers item bytes 2 to 6.
    const int64_t from = m->start < f ? it.prefix : m->start - f + it.prefix;
    const int64_t to = std::min(m->end, l) - f + it.prefix;
    const bool current = m - p.matches.begin() == p.current_match;
    dl->AddRectFilled(ImVec2(origin.x + item_x(it, from), origin.y + it.y0),
                      ImVec2(origin.x + item_x(it, to), origin.y + it.y1),
                      gui_rgba(current ? look_now.editor.find_match_current : look_now.editor.find_match));
  }
}

std::string_view draw_items(Markdown_Preview &p, syntax::Syntax *syn, ImFont *const fonts[4], ImDrawList *dl,
                            ImVec2 origin, float top, float bottom, bool hovered, ImVec2 mouse, Preview_Pos sel_start,
                            Preview_Pos sel_end, uint32_t sel_colour) {
  // No real range equals -1, so the first code item of the pass fetches fresh spans, and
  // highlights published since the last frame are picked up.
  p.spans_start = p.spans_end = -1;
  // draw_item_highlights needs the offsets, which are filled in together with the plain text.
  if (!p.matches.empty())
    markdown_preview_text(p);
  // The pane lays out with code_size 0 and the information boxes with their editor's code size.
  // This tells the two apart: the text cursor and the inline code background belong to the pane.
  const bool preview = p.key.code_size <= 0;
  const theme::Palette &pal = look().palette;
  const float mx = mouse.x - origin.x, my = mouse.y - origin.y;
  std::string_view result;
  // Items before the first whose running bottom reaches the band, and from the first whose later
  // tops all lie below it, cannot meet it.
  const bool indexed = p.reach.size() == p.items.size() && p.lowest.size() == p.items.size();
  const size_t first = indexed ? size_t(std::lower_bound(p.reach.begin(), p.reach.end(), top) - p.reach.begin()) : 0;
  for (size_t i = first; i < p.items.size(); i++) {
    if (indexed && p.lowest[i] > bottom)
      break;
    const Preview_Item &it = p.items[i];
    // The index narrows the range but does not replace this test. After a tall item ending at 500
    // the running bottom stays at 500, so short items behind it that end at 60 are still visited
    // for a band starting at 300.
    if (it.y1 < top || it.y0 > bottom)
      continue;
    const bool under = hovered && it.x0 <= mx && mx < it.x1 && it.y0 <= my && my < it.y1;
    if (preview && under && text_bearing(it))
      ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    const ImVec2 a(origin.x + it.x0, origin.y + it.y0), b(origin.x + it.x1, origin.y + it.y1);
    const ImVec2 centre((a.x + b.x) / 2, (a.y + b.y) / 2);
    const float w = it.x1 - it.x0;
    const uint32_t colour = item_colour(it.color);
    switch (it.kind) {
    case Preview_Item_Kind::Dot: dl->AddCircleFilled(centre, w / 2, colour); break;
    // The radius shrinks by half the 1.2 line width, so the stroke's outer edge stays inside the
    // item.
    case Preview_Item_Kind::Ring: dl->AddCircle(centre, w / 2 - 0.6f, colour, 0, 1.2f); break;
    case Preview_Item_Kind::Square: dl->AddRectFilled(a, b, colour); break;
    case Preview_Item_Kind::Box: dl->AddRect(a, b, gui_color(pal.overlay1), 3, 0, 1.2f); break;
    case Preview_Item_Kind::Box_Checked: {
      dl->AddRectFilled(a, b, gui_color(pal.mauve), 3);
      // The tick's corners are fractions of the box width in both directions, so the box is taken
      // to be square: at width 10 they are (2.4, 5.2), (4.3, 7) and (7.7, 3).
      const ImVec2 check[3] = {ImVec2(a.x + 0.24f * w, a.y + 0.52f * w), ImVec2(a.x + 0.43f * w, a.y + 0.70f * w),
                               ImVec2(a.x + 0.77f * w, a.y + 0.30f * w)};
      dl->AddPolyline(check, 3, gui_color(pal.base), 0, 1.6f);
      break;
    }
    case Preview_Item_Kind::Frame: dl->AddRect(a, b, colour, 6, 0, 1); break;
    case Preview_Item_Kind::Fill:
    case Preview_Item_Kind::Rule: dl->AddRectFilled(a, b, colour, it.color == Preview_Color::Code_Bg ? 6 : 0); break;
    case Preview_Item_Kind::Code:
      // The fills go first so that the glyphs end up on top of them, with the selection over the
      // find matches.
      draw_item_highlights(p, dl, it, int64_t(i), origin);
      draw_item_selection(dl, it, int64_t(i), sel_start, sel_end, sel_colour, origin);
      draw_code(p, syn, fonts, dl, it, ImVec2(origin.x, origin.y));
      break;
    case Preview_Item_Kind::Text: {
      const float base = origin.y + it.baseline;
      // The background is placed from the baseline, not the item's box: at size 20 it reaches 19
      // above and 7 below. Snapping to device pixels keeps its edges sharp.
      if (preview && (it.style & markdown::Code))
        dl->AddRectFilled(ImVec2(device_snap(a.x + 1), device_snap(base - 0.95f * it.size)),
                          ImVec2(device_snap(b.x - 1), device_snap(base + 0.35f * it.size)), gui_color(pal.surface0),
                          4);
      draw_item_highlights(p, dl, it, int64_t(i), origin);
      draw_item_selection(dl, it, int64_t(i), sel_start, sel_end, sel_colour, origin);
      add_text_px(dl, it.font, colour, it.text, it.size, a.x + it.pad, origin.y + it.text_top);
      if (it.style & markdown::Strike) {
        const float ly = std::round(base - 0.3f * it.size);
        dl->AddLine(ImVec2(a.x, ly), ImVec2(b.x, ly), colour, 1);
      }
      if (!it.link.empty()) {
        if (under)
          result = it.link;
        // hovered_link is still the result of the previous pass, so the underline follows the
        // pointer one frame late. Comparing link text underlines all the pieces of a link split
        // over several items.
        if (it.link == p.hovered_link)
          dl->AddLine(ImVec2(a.x, base + 1.5f), ImVec2(b.x, base + 1.5f), colour, 1);
      }
      break;
    }
    }
  }
  return result;
}

// Takes the item on the row at y that is nearest in x, then the character boundary nearest to x.
// Where no text lies at y, the answer is the start of the next text item below, else the end of
// the last one, or {0, 0} without any text.
Preview_Pos preview_pos_at(std::span<const Preview_Item> items, float x, float y, std::span<const float> reach,
                           std::span<const float> lowest) {
  int64_t best = -1;
  float best_distance = 0;
  // With the layout's running bottoms and tops, only the items from the first that reaches below y
  // to the last that starts above it can hold y, and none before that first lies below y.
  const bool indexed = reach.size() == items.size() && lowest.size() == items.size();
  // An item's bottom edge is exclusive, so upper_bound skips items ending exactly at y; draw_items
  // uses lower_bound because it counts items that touch the band.
  const size_t from = indexed ? size_t(std::upper_bound(reach.begin(), reach.end(), y) - reach.begin()) : 0;
  for (size_t i = from; i < items.size(); i++) {
    if (indexed && lowest[i] > y)
      break;
    const Preview_Item &it = items[i];
    if (!text_bearing(it) || !(it.y0 <= y && y < it.y1))
      continue;
    // The distance is 0 inside the item: for one spanning 100 to 160, x = 90 and x = 170 both give
    // 10. On a tie the earlier item wins.
    const float d = std::max({it.x0 - x, x - it.x1, 0.0f});
    if (best < 0 || d < best_distance) {
      best = int64_t(i);
      best_distance = d;
    }
  }
  if (best >= 0) {
    const Preview_Item &it = items[size_t(best)];
    size_t i = 0;
    while (i < it.text.size()) {
      const size_t len = size_t(std::max(1, base::decode_utf8(it.text, i).len));
      // A point left of a character's middle lands before it: for a character from 100 to 108, x =
      // 103 gives its start and x = 105 the position after it.
      const float mid = (item_x(it, int64_t(i)) + item_x(it, int64_t(i + len))) / 2;
      if (mid > x)
        return {best, int64_t(i)};
      i += len;
    }
    return {best, int64_t(it.text.size())};
  }
  for (size_t i = from; i < items.size(); i++)
    if (text_bearing(items[i]) && y < items[i].y0)
      return {int64_t(i), 0};
  for (size_t i = items.size(); i-- > 0;)
    if (text_bearing(items[i]))
      return {int64_t(i), int64_t(items[i].text.size())};
  return {0, 0};
}

// Joins the items' characters, putting each item's newlines and tabs before it and leaving its
// prefix out. A non-empty `offsets` must have room for an entry per item.
std::pmr::string preview_text(std::span<const Preview_Item> items, Preview_Pos from, Preview_Pos to,
                              std::pmr::memory_resource *allocator, std::span<int64_t> offsets) {
  if (before(to, from))
    std::swap(from, to);
  std::pmr::string out(allocator);
  // to.item may be one past the last item. No item then matches it, so the last one is taken
  // whole.
  const int64_t last = std::min<int64_t>(to.item, int64_t(items.size()) - 1);
  for (int64_t i = std::max<int64_t>(from.item, 0); i <= last; i++) {
    const Preview_Item &it = items[size_t(i)];
    if (!text_bearing(it))
      continue;
    // Separators belong to the item they precede, so the item a selection starts in contributes
    // none.
    if (i != from.item) {
      out.append(size_t(it.newlines), '\n');
      out.append(size_t(it.tabs), '\t');
    }
    if (!offsets.empty())
      offsets[size_t(i)] = int64_t(out.size());
    const int64_t len = int64_t(it.text.size());
    // A start inside the prefix moves to its end: with prefix 2, offset 1 becomes 2 while 5 stays
    // 5. An end inside the prefix leaves a not below b, and no characters are added.
    const int64_t a = i == from.item && from.offset > it.prefix ? std::min(from.offset, len) : it.prefix;
    const int64_t b = i == to.item ? std::min(to.offset, len) : len;
    if (a < b)
      out.append(it.text.substr(size_t(a), size_t(b - a)));
  }
  return out;
}

// Returns the cached buffer while p.plain is set. Otherwise it fills p.offsets and the buffer
// together, so callers that read p.offsets call this first.
const text::Buffer *markdown_preview_text(Markdown_Preview &p) {
  if (p.plain)
    return p.plain;
  if (!p.arena)
    p.arena = std::make_unique<Layout_Arena>();
  int64_t *offsets = static_cast<int64_t *>(
      p.arena->allocate(sizeof(int64_t) * std::max<size_t>(p.items.size(), 1), alignof(int64_t)));
  // preview_text writes entries for text-bearing items alone, and arena memory starts undefined,
  // so the others are set to 0 here.
  std::fill(offsets, offsets + p.items.size(), 0);
  p.offsets = std::span<int64_t>(offsets, p.items.size());
  const std::pmr::string text =
      preview_text(p.items, {0, 0}, {int64_t(p.items.size()), 0}, std::pmr::new_delete_resource(), p.offsets);
  p.plain = text::buffer_from_string(text);
  return p.plain;
}

std::pmr::string markdown_preview_selection(Markdown_Preview &p, std::pmr::memory_resource *allocator) {
  return preview_text(p.items, p.anchor, p.head, allocator);
}

// A position inside the prefix maps to the item's first plain character: with offset 40 and prefix
// 2, byte 7 gives 45 and byte 1 gives 40. An item index outside the list gives the end of the
// text.
int64_t preview_offset(Markdown_Preview &p, Preview_Pos pos) {
  const text::Buffer *plain = markdown_preview_text(p);
  if (pos.item >= 0 && pos.item < int64_t(p.items.size()))
    return p.offsets[size_t(pos.item)] + std::max<int64_t>(pos.offset - p.items[size_t(pos.item)].prefix, 0);
  return text::length(plain);
}

// Where a range touches an item boundary, the start leans to the later item and the end to the
// earlier one. With items covering 0..5 and 6..10, start 5 becomes the beginning of the second
// item and end 5 the end of the first. What is not found stays one past the last item.
std::pair<Preview_Pos, Preview_Pos> preview_position(Markdown_Preview &p, int64_t start, int64_t end) {
  markdown_preview_text(p);
  const int64_t count = int64_t(p.items.size());
  Preview_Pos a{count, 0}, b{count, 0};
  bool found_a = false, found_b = false;
  for (int64_t i = 0; i < count && !(found_a && found_b); i++) {
    const Preview_Item &it = p.items[size_t(i)];
    if (!text_bearing(it))
      continue;
    const int64_t f = p.offsets[size_t(i)], l = span_end(p, i);
    if (!found_a && start < l) {
      a = {i, start < f ? it.prefix : start - f + it.prefix};
      found_a = true;
    }
    if (!found_b && l >= end) {
      b = {i, end < f ? it.prefix : end - f + it.prefix};
      found_b = true;
    }
  }
  return {a, b};
}

// A first layout or a changed look is due at once; the delay applies to a new version of a
// document whose last layout was slow.
bool layout_due(Markdown_Preview &p, const Preview_Style &key, int64_t now) {
  if (key.width <= 0 || (p.has_layout && key == p.key))
    return false;
  if (p.has_layout && key.same_look(p.key) && p.layout_ns > PREVIEW_SLOW_LAYOUT_NS) {
    // Typing into a large document: keep the last layout until the edits pause.
    if (p.seen_version != key.version) {
      p.seen_version = key.version;
      p.seen_at = now;
    }
    if (now - p.seen_at < PREVIEW_EDIT_PAUSE_NS) {
      p.relayout_at = p.seen_at + PREVIEW_EDIT_PAUSE_NS;
      return false;
    }
  }
  return true;
}

// The steps depend on their order: the layout fixes the items and height, the scroll is clamped
// against that height, the origin follows from the scroll, and both hit-testing and painting use
// the origin. The click is reported even when there is nothing to preview.
bool draw_markdown_preview(Markdown_Preview &p, View &view, const Markdown_Settings &settings, bool focused,
                           std::string &out_link, float x, float y, float width, float height) {
  out_link.clear();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const Look &lk = look();
  dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + height), gui_color(lk.palette.base));
  const ImGuiIO &io = ImGui::GetIO();
  const ImVec2 mouse = io.MousePos;
  const bool hovered =
      ImGui::IsWindowHovered() && mouse.x >= x && mouse.x < x + width && mouse.y >= y && mouse.y < y + height;
  const bool click = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  const text::Buffer *buffer = view.editor ? view.editor->buffer : nullptr;
  if (!buffer)
    return click;
  if (text::length(buffer) > PREVIEW_LIMIT) {
    char message[96];
    std::snprintf(message, sizeof message, "This document is larger than %d MiB, too large to preview.",
                  int(PREVIEW_LIMIT >> 20));
    dl->AddText(ImVec2(x + 32, y + 24), gui_color(lk.palette.overlay1), message);
    p.hovered_link.clear();
    return click;
  }

  Preview_Style key;
  // Leaves 32 on each side and room for the scrollbar: a pane 800 wide gives 722, one 1200 wide
  // gives 880. Whole numbers keep fractional resizing from forcing a layout each time.
  key.width = std::floor(std::min(width - 64 - SCROLLBAR, MAX_WIDTH));
  key.version = int64_t(buffer->version);
  key.code_font = view.font;
  key.size = settings.font_size;
  key.line_height = settings.line_height;
  std::copy(std::begin(settings.fonts), std::end(settings.fonts), std::begin(key.fonts));
  key.options = settings.options;
  key.code_size = 0;
  if (layout_due(p, key, platform::now_ns())) {
    const int64_t started = platform::now_ns();
    preview_layout(p, key, buffer, {});
    // layout_due compares this duration with its threshold to decide whether later edits wait for
    // a pause.
    p.layout_ns = platform::now_ns() - started;
    p.seen_version = key.version;
    p.relayout_at = 0;
    // Positions index the items of the replaced layout, so a pending reveal, a drag and the
    // selection are dropped with it.
    p.reveal = false;
    p.hovered_link.clear();
    p.selecting = false;
    p.anchor = p.head = {};
  }

  if (hovered)
    p.scroll -= io.MouseWheel * settings.font_size * 4.5f;
  // Dragging beyond the pane scrolls by half the overshoot per frame: 40 above the top moves 20
  // up.
  if (p.selecting) {
    if (mouse.y < y)
      p.scroll -= (y - mouse.y) / 2;
    else if (mouse.y > y + height)
      p.scroll += (mouse.y - (y + height)) / 2;
  }
  // A one-time request to show the selection's anchor. The scroll moves only if the item is not
  // fully visible, and then centres it: for an item at 1000 to 1020 in a pane 400 high it becomes
  // 834.
  if (p.reveal) {
    p.reveal = false;
    if (p.anchor.item >= 0 && p.anchor.item < int64_t(p.items.size())) {
      const Preview_Item &it = p.items[size_t(p.anchor.item)];
      if (it.y0 + MARGIN_TOP < p.scroll || it.y1 + MARGIN_TOP > p.scroll + height)
        p.scroll = (it.y0 + it.y1 - height) / 2 + MARGIN_TOP;
    }
  }
  // Runs after everything above that moves the scroll, and also catches a layout that became
  // shorter. The extent includes both margins: height 1000 in a pane of 400 allows up to 648, and
  // content that fits allows 0.
  p.scroll = std::clamp(p.scroll, 0.0f, std::max(p.height + 2 * MARGIN_TOP - height, 0.0f));
  // Centres the column left of the scrollbar, at least 32 from the pane's edge. It uses the width
  // of the layout on show, p.key, which can differ from the key just built. Rounding the scroll
  // keeps text from drifting by fractions.
  const ImVec2 origin(std::floor(x + std::max((width - SCROLLBAR - p.key.width) / 2, 32.0f)),
                      y + MARGIN_TOP - std::round(p.scroll));
  const bool over_text = hovered && mouse.x < x + width - SCROLLBAR;
  // hovered_link comes from the last frame, so a press on a link does not start a selection. With
  // Shift held the anchor stays and the selection extends to the pointer.
  if (click && over_text && p.hovered_link.empty()) {
    const Preview_Pos at = preview_pos_at(p.items, mouse.x - origin.x, mouse.y - origin.y, p.reach, p.lowest);
    p.head = at;
    if (!io.KeyShift)
      p.anchor = at;
    p.selecting = true;
  } else if (p.selecting) {
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left))
      p.head = preview_pos_at(p.items, mouse.x - origin.x, mouse.y - origin.y, p.reach, p.lowest);
    else
      p.selecting = false;
  }
  // The ends are ordered in copies, because dragging backwards must leave the anchor where it was
  // pressed.
  Preview_Pos start = p.anchor, end = p.head;
  if (before(end, start))
    std::swap(start, end);
  dl->PushClipRect(ImVec2(x, y), ImVec2(x + width, y + height), true);
  // The visible band is passed in layout coordinates, hence the subtraction of origin.y.
  const std::string_view link =
      draw_items(p, view.syntax, view.fonts, dl, origin, y - origin.y, y + height - origin.y, over_text, mouse, start,
                 end, gui_rgba(focused ? lk.editor.selection : lk.editor.selection_inactive));
  dl->PopClipRect();
  // Copied into the preview for the next frame, which needs it for the underline and to tell a
  // link press from a selection.
  p.hovered_link = std::string(link);
  if (!link.empty()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (click)
      out_link = p.hovered_link;
  }
  const Scrollbar_Result bar = draw_scrollbar(p.scrollbar, dl, nullptr, 0, 0, x + width - SCROLLBAR, y, SCROLLBAR,
                                              height, p.scroll, height, p.height + 2 * MARGIN_TOP);
  // The items are already painted, so a dragged scrollbar moves them in the next frame.
  if (bar.changed)
    p.scroll = bar.position;
  return click;
}

// ---------------------------------------------------------------------------------------------
// Information boxes

namespace {

int64_t states_made = 0;
constexpr float BOX_PAD_X = 10, BOX_PAD_Y = 7;

}

Info_Context info_context(const View &view, void (*wake)(void *), void *wake_data) {
  Info_Context c;
  c.code_font = view.font;
  c.code_size = view.size > 0 ? view.size : 14;
  for (int i = 0; i < 4; i++) c.code_fonts[i] = view.fonts[i];
  c.wake = wake;
  c.wake_data = wake_data;
  return c;
}

int64_t info_box_states_made() { return states_made; }

// A display 1280 wide gives the cap of 600, one 500 wide gives 448.
float info_box_width(float display_width) { return std::floor(std::min(display_width - 32 - 20, 600.0f)); }

// Two colours and three style variables stay pushed until info_window_end pops them, so changing
// their number here means changing it there.
bool info_window_begin(const char *name, bool mouse, float x, float y, float pivot_x, float pivot_y, float max_width,
                       float max_height) {
  const Look &l = look();
  ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always, ImVec2(pivot_x, pivot_y));
  ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(max_width, max_height));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, gui_color(l.palette.mantle));
  ImGui::PushStyleColor(ImGuiCol_Border, gui_color(l.palette.surface2));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 4);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(BOX_PAD_X, BOX_PAD_Y));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                           ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                           ImGuiWindowFlags_AlwaysAutoResize;
  if (!mouse)
    flags |= ImGuiWindowFlags_NoMouseInputs;
  return ImGui::Begin(name, nullptr, flags);
}

void info_window_end(Info_Box *box) {
  if (box) {
    // The size belongs to the current window, so it is read before End.
    const ImVec2 size = ImGui::GetWindowSize();
    box->size[0] = size.x;
    box->size[1] = size.y;
  }
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
}

// Works in two stages: a changed text replaces the copy, buffer and syntax state, and a changed
// style alone only lays the same copy out again.
void info_layout(Info_Box &box, std::string_view text, const Info_Context &context, float width) {
  if (!box.buffer || text != box.text) {
    // The syntax state was created over the buffer, so it goes first.
    if (box.syntax)
      syntax::destroy(box.syntax);
    if (box.buffer)
      text::buffer_destroy(box.buffer);
    box.syntax = nullptr;
    box.text = std::string(text);
    box.buffer = text::buffer_from_string(box.text);
    if (syntax::Language *markdown = syntax::language_by_id("markdown"))
      box.syntax = syntax::create(markdown, box.buffer, context.wake, context.wake_data);
    states_made++;
    box.preview.key = {};
    // The style's version is always 0 for a box, so new text would not show in the key comparison;
    // clearing the flag forces the layout.
    box.preview.has_layout = false;
  }
  // Runs even when the text is unchanged, since highlighting can arrive after the box first
  // appears.
  if (box.syntax)
    syntax::update(box.syntax);
  Preview_Style style;
  style.version = 0;
  style.width = width;
  style.code_font = context.code_font;
  const platform::Gui_Shared &g = platform::gui_shared;
  style.size = g.font ? g.font->LegacySize : ImGui::GetFontSize();
  style.line_height = 1.45f;
  style.code_size = context.code_size;
  if (box.preview.has_layout && box.preview.key == style)
    return;
  // The private copy is laid out, not the caller's text (which may not outlive the frame).
  preview_layout(box.preview, style, nullptr, box.text);
}

std::string info_draw(Info_Box &box, const Info_Context &context, float content_width) {
  Markdown_Preview &p = box.preview;
  for (Preview_Item &it : p.items)
    if (it.kind == Preview_Item_Kind::Rule) {
      // Stretches rules across the window's padding to its edges: for content 300 wide they run
      // from -10 to 310. Setting fixed values makes repeating this every frame harmless.
      it.x0 = -BOX_PAD_X;
      it.x1 = content_width + BOX_PAD_X;
    }
  ImGuiWindow *window = ImGui::GetCurrentWindow();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 wmin = window->Pos, wmax(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y);
  // The inset of 1 keeps the items off the window's border.
  dl->PushClipRect(ImVec2(wmin.x + 1, wmin.y + 1), ImVec2(wmax.x - 1, wmax.y - 1), true);
  const bool hovered = ImGui::IsWindowHovered();
  const std::string_view link = draw_items(p, box.syntax, context.code_fonts, dl, origin, wmin.y - origin.y,
                                           wmax.y - origin.y, hovered, ImGui::GetIO().MousePos, {}, {}, 0);
  dl->PopClipRect();
  p.hovered_link = std::string(link);
  std::string clicked;
  if (!link.empty()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left))
      clicked = p.hovered_link;
  }
  // Drawing through the draw list does not count towards the window's content, so this reserves
  // the area that auto-resize fits to.
  ImGui::Dummy(ImVec2(content_width, p.height));
  return clicked;
}

std::string draw_info_box(Info_Box &box, const char *name, std::string_view text, const Info_Context &context,
                          bool below, bool *hovered, float anchor_x, float anchor_y, float anchor_height) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float W = info_box_width(display.x);
  // Placement relies on the size recorded when the box was last shown, zero at first, so it can
  // shift on the second frame. For a row at 300, a box 200 high goes above since 96 > 40, while
  // one 260 high leaves 36 and goes below.
  const bool above = !below && anchor_y - box.size[1] - 4 > 40;
  const float y = above ? anchor_y - 4 : anchor_y + anchor_height + 4;
  // Keeps 8 from both edges: on a display 1000 wide, a box of 300 anchored at 900 moves to 692. If
  // the box is too wide for that, the left edge wins.
  const float x = std::min(std::max(anchor_x, 8.0f), std::max(display.x - box.size[0] - 8, 8.0f));
  std::string link;
  bool over = false;
  if (info_window_begin(name, true, x, y, 0, above ? 1 : 0, W + 2 * BOX_PAD_X + ImGui::GetStyle().ScrollbarSize,
                        std::min(display.y / 2, 360.0f))) {
    info_layout(box, text, context, W);
    link = info_draw(box, context, box.preview.content_width);
    over = ImGui::IsWindowHovered();
    info_window_end(&box);
  } else {
    // Without content to measure, the last recorded size is kept for placing the box next time.
    info_window_end(nullptr);
  }
  if (hovered)
    *hovered = over;
  return link;
}

void info_box_destroy(Info_Box &box) {
  if (box.syntax)
    syntax::destroy(box.syntax);
  if (box.buffer)
    text::buffer_destroy(box.buffer);
  preview_destroy(box.preview);
  // Back to the initial state, the box can be shown again: info_layout rebuilds it when it finds
  // no buffer.
  box = Info_Box{};
}

}
