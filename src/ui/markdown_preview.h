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

// ---------------------------------------------------------------------------------------------
// Information boxes: Markdown beside an anchor in the editor (hover, completion documentation,
// the documentation under a signature), laid out in box mode: the interface fonts, code at the
// editor's size without backgrounds, no link icons, code wrapped at blanks, rules across the box.
// Fenced code is coloured by a private syntax state of "markdown" over a private copy of the text.

// What a caller passes: the editor's code fonts (regular and the four styles) and size, and the
// wake procedure the private syntax state calls when its worker has published.
struct Info_Context {
  ImFont *code_font = nullptr;
  float code_size = 14;
  ImFont *code_fonts[4] = {};
  void (*wake)(void *) = nullptr;
  void *wake_data = nullptr;
};
// The context of an editor view's fonts.
Info_Context info_context(const View &view, void (*wake)(void *) = nullptr, void *wake_data = nullptr);

// One box, owned by its caller; zero until first shown.
struct Info_Box {
  float size[2] = {};  // the window's width and height when last shown
  Markdown_Preview preview;
  std::string text;  // the private copy of the text shown
  text::Buffer *buffer = nullptr;
  syntax::Syntax *syntax = nullptr;
};

// Buffers and syntax states the boxes have made so far in the process (the same text shown again
// makes none).
int64_t info_box_states_made();

// Shows the text in a box at the anchor (the top of a row at anchor_x, anchor_y, anchor_height
// tall) for this frame: above the row when there is room and `below` is not asked for, else below
// it; kept on the display. Returns a link clicked in the box, or empty; `hovered` tells whether
// the pointer is over it. Window names in use: "##hover", "##completion-docs".
std::string draw_info_box(Info_Box &box, const char *name, std::string_view text, const Info_Context &context,
                          bool below, bool *hovered, float anchor_x, float anchor_y, float anchor_height);
// The content width of a box on a display `display_width` wide.
float info_box_width(float display_width);
// Opens the box window (its top left or bottom left at x, y by the pivot, at most max_width ×
// max_height, fitted to its content); without `mouse` pointer events pass through it. The caller
// ends it with `info_window_end` whether or not it answered true.
bool info_window_begin(const char *name, bool mouse, float x, float y, float pivot_x, float pivot_y, float max_width,
                       float max_height);
// Ends the window begun; with a box, records the window's size in it first.
void info_window_end(Info_Box *box);
// Brings the box's copy, buffer, syntax state and layout up to date for the text at a content width.
void info_layout(Info_Box &box, std::string_view text, const Info_Context &context, float width);
// Paints the laid-out box at the window's cursor and reserves its size; a clicked link or empty.
std::string info_draw(Info_Box &box, const Info_Context &context, float content_width);
// Frees everything the box holds and zeroes it.
void info_box_destroy(Info_Box &box);

}
