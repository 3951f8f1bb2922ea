// The rendered Markdown of a tab, drawn in its pane every frame: laid out again when the document
// or the look changes, scrolled, selected with the mouse, links reported, items painted in theme
// and syntax colours; and the preview's plain text for copying and for the find bar. The item
// painter also serves the information boxes.
#pragma once
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <utility>

#include "ui/markdown.h"

struct ImDrawList;
struct ImFont;
struct ImVec2;

namespace ui {

// The window's resolved preview settings.
struct Markdown_Settings {
  float font_size = 14;
  float line_height = 1.6f;
  ImFont *fonts[4] = {};  // regular, italic, bold, bold italic; all null: the interface fonts
  markdown::Options options;
};

// Documents larger than this are not previewed.
inline constexpr int64_t PREVIEW_LIMIT = 8 << 20;
// A layout slower than a frame waits this long after the last edit before it runs again.
inline constexpr int64_t PREVIEW_EDIT_PAUSE_NS = 150'000'000;
inline constexpr int64_t PREVIEW_SLOW_LAYOUT_NS = 16'000'000;

// Whether the preview must be laid out again for `key` at time `now` (ns): the key differs and the
// width is positive, unless only the version moved, the last layout took longer than a frame and
// the last change is younger than the pause (then `relayout_at` says when to look again).
bool layout_due(Markdown_Preview &preview, const Preview_Style &key, int64_t now);

// Draws the preview of the view's document (its buffer, code fonts and syntax state) in the pane.
// Whether the left button was clicked inside the pane; `out_link` receives a link clicked this
// frame, else empty.
bool draw_markdown_preview(Markdown_Preview &preview, View &view, const Markdown_Settings &settings, bool focused,
                           std::string &out_link, float x, float y, float width, float height);

// Paints the items that meet [visible_top, visible_bottom] with layout (0, 0) at `origin`; the link
// under the mouse, or empty. `syntax` may be null; `fonts` are the code fonts by style (null
// entries: the item's font).
std::string_view draw_items(Markdown_Preview &preview, syntax::Syntax *syntax, ImFont *const fonts[4],
                            ImDrawList *draw_list, ImVec2 origin, float visible_top, float visible_bottom, bool hovered,
                            ImVec2 mouse, Preview_Pos selection_start, Preview_Pos selection_end,
                            uint32_t selection_colour);
void draw_item_selection(ImDrawList *draw_list, const Preview_Item &item, int64_t index, Preview_Pos start,
                         Preview_Pos end, uint32_t colour, ImVec2 origin);
void draw_item_highlights(Markdown_Preview &preview, ImDrawList *draw_list, const Preview_Item &item, int64_t index,
                          ImVec2 origin);

// The text position nearest to a point (layout coordinates); with the layout's `reach` and
// `lowest` only the items that can hold the point are looked at.
Preview_Pos preview_pos_at(std::span<const Preview_Item> items, float x, float y, std::span<const float> reach = {},
                           std::span<const float> lowest = {});
// The plain text between two positions in either order; `offsets` (one per item) receives, for
// each text-bearing item in the range, the length of the text made before its own characters.
std::pmr::string preview_text(std::span<const Preview_Item> items, Preview_Pos from, Preview_Pos to,
                              std::pmr::memory_resource *allocator, std::span<int64_t> offsets = {});
// The whole plain text, made once per layout (with the per-item offsets).
const text::Buffer *markdown_preview_text(Markdown_Preview &preview);
std::pmr::string markdown_preview_selection(Markdown_Preview &preview, std::pmr::memory_resource *allocator);
// Conversions between positions and plain-text offsets (the find bar reads and sets the
// selection through them).
int64_t preview_offset(Markdown_Preview &preview, Preview_Pos position);
std::pair<Preview_Pos, Preview_Pos> preview_position(Markdown_Preview &preview, int64_t start, int64_t end);

}
