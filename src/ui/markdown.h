// Markdown laid out into a flat list of positioned drawing items: text runs, code rows, filled
// bars and frames, list markers and task boxes. One layout serves the rendered preview of a tab
// (code size 0, "preview mode") and the floating information boxes (code size = the editor's
// font size, "box mode"). Geometry is in pixels from the content's top-left corner, y downwards.
// Everything one layout makes lives in the preview's arena and goes in one reset.
#pragma once
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/markdown.h"
#include "syntax/syntax.h"
#include "ui/view.h"

struct ImFont;

namespace text {
struct Buffer;
}

namespace ui {

enum class Preview_Item_Kind : uint8_t {
  Text = 0,   // a styled run of one row
  Code = 1,   // one row of a code block
  Fill = 2,   // quote bar, code background, grid line, preview rule
  Rule = 3,   // horizontal rule in box mode
  Frame = 4,  // outline of a table
  Dot = 5,
  Ring = 6,
  Square = 7,  // bullet markers
  Box = 8,     // open task
  Box_Checked = 9,
};

enum class Preview_Color : uint8_t { Text = 0, Muted = 1, Link = 2, Border = 3, Code_Bg = 4, Grid = 5, Marker = 6 };

// Body size factors of headings by level 1 to 6.
inline constexpr float HEADING_SCALE[6] = {1.75f, 1.5f, 1.25f, 1.0f, 0.875f, 0.85f};

struct Preview_Item {
  Preview_Item_Kind kind = Preview_Item_Kind::Text;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // for text and code: the row's box and the run's extent
  Preview_Color color = Preview_Color::Text;
  std::string_view text;  // into the layout's text or arena
  ImFont *font = nullptr;
  float size = 0;
  float text_top = 0;  // where the text is drawn
  float baseline = 0;  // text_top + the font's ascent
  uint8_t style = 0;   // markdown::Style_Flag bits
  std::string_view link;
  float pad = 0;  // horizontal inset of the text (inline code in preview mode)
  // Code rows: the document offset of the row's first byte, the byte range of the whole block and
  // the column (in cells) at which the row starts within its source line.
  int64_t source = 0, range_start = 0, range_end = 0, column = 0;
  // What precedes the item in the plain text, and the link-icon bytes leading `text` that are not
  // part of it. Wide counters: a block of thousands of empty lines or a row of thousands of empty
  // cells must still copy whole.
  int64_t newlines = 0, tabs = 0, prefix = 0;
};

// Whether an item takes part in selection, plain text and find.
inline bool text_bearing(const Preview_Item &item) {
  return item.kind == Preview_Item_Kind::Code ||
         (item.kind == Preview_Item_Kind::Text && item.color != Preview_Color::Marker);
}

// The layout key: a host lays out again when any field differs.
struct Preview_Style {
  int64_t version = 0;  // the document's version (0 for boxes)
  float width = 0;      // content width
  ImFont *code_font = nullptr;
  float size = 0;         // body text size
  float line_height = 0;  // row height per font size
  ImFont *fonts[4] = {};  // regular, italic, bold, bold italic; null regular: the interface fonts
  markdown::Options options;
  float code_size = 0;  // 0 in preview mode

  // Whether the two keys differ in anything but the version.
  bool same_look(const Preview_Style &o) const;
  bool operator==(const Preview_Style &o) const { return version == o.version && same_look(o); }
};

// A position in the laid-out text: an item and a byte offset in its text. (item count, 0) is the end.
struct Preview_Pos {
  int64_t item = 0;
  int64_t offset = 0;
  friend bool operator==(const Preview_Pos &, const Preview_Pos &) = default;
};
inline bool before(Preview_Pos a, Preview_Pos b) {
  return a.item < b.item || (a.item == b.item && a.offset < b.offset);
}

// A bump allocator over blocks of 1 MiB that a reset empties without giving the blocks back;
// larger requests get a block of their own, freed at the reset.
class Layout_Arena final : public std::pmr::memory_resource {
 public:
  static constexpr size_t BLOCK = 1 << 20;
  Layout_Arena() = default;
  Layout_Arena(const Layout_Arena &) = delete;
  Layout_Arena &operator=(const Layout_Arena &) = delete;
  ~Layout_Arena() override;
  void reset();
  size_t reserved() const;  // bytes held from the system

 private:
  std::vector<void *> blocks_, big_;
  size_t used_blocks_ = 0;
  char *cursor_ = nullptr, *limit_ = nullptr;
  size_t big_bytes_ = 0;

  void *do_allocate(size_t bytes, size_t alignment) override;
  void do_deallocate(void *, size_t, size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource &other) const noexcept override { return this == &other; }
};

struct Markdown_Preview {
  float scroll = 0;
  Scrollbar_State scrollbar;
  std::unique_ptr<Layout_Arena> arena;
  Preview_Style key;
  std::span<Preview_Item> items;  // in the arena, in creation order
  // Per item, the largest bottom among it and the items before it, and the smallest top among it
  // and the items after it: both never decrease, so the items a band of rows can meet are found
  // by two searches instead of a visit of every item.
  std::span<float> reach, lowest;
  float height = 0;          // of the content
  float content_width = 0;   // box mode: the right-most x of the content
  std::string hovered_link;  // under the mouse in the last frame
  std::vector<syntax::Highlight_Span> spans;
  int64_t spans_start = -1, spans_end = -1;
  Preview_Pos anchor, head;
  bool selecting = false;
  text::Buffer *plain = nullptr;        // the plain text, made on first use per layout
  std::span<int64_t> offsets;           // per item, its plain-text offset (in the arena)
  std::span<const Byte_Range> matches;  // find matches in the plain text, sorted; the find bar owns them
  int64_t current_match = -1;
  bool reveal = false;  // bring the anchor's row into view on the next frame
  bool has_layout = false;
  int64_t generation = 0;  // layouts made so far: what the find bar's matches belong to
  // Slow layouts wait for a pause in typing: how long the last one took, the version and time of
  // the last change seen, and the time a deferred layout falls due (0 when none waits).
  int64_t layout_ns = 0;
  int64_t seen_version = 0, seen_at = 0;
  int64_t relayout_at = 0;
};

// Frees the layout, the plain text and the caches; the preview is as new afterwards.
void preview_destroy(Markdown_Preview &preview);

// Lays out the whole text into the preview: the buffer's text (copied into the arena) when one is
// given, else `text`, which must then outlive the items.
void preview_layout(Markdown_Preview &preview, const Preview_Style &style, const text::Buffer *buffer,
                    std::string_view text);

struct Inline_Context;
struct Flow_Result {
  float y = 0;          // after the last row
  float first_top = 0;  // of the first row
  float first_height = 0;
};
// Flows inline runs into rows between x and x + width from y; `line_height` 0 is the style's.
Flow_Result layout_inlines(Inline_Context &ctx, std::span<const markdown::Inline> inlines, bool bold,
                           Preview_Color color, markdown::Align align, float x, float width, float y, float size,
                           float line_height);

// Columns a code point takes: 0 for marks and format characters, 2 for wide ones, else 1. Tabs
// are the callers' (the next multiple of 4).
int rune_cells(char32_t c);

struct Wrap_Row {
  int64_t start = 0;   // byte
  int64_t column = 0;  // of its first character, counted from the text's start
};
// Display rows of at most `columns` cells (at least one character each) of one source line; with
// `word_wrap` a row breaks after the last blank that fits. The first row is always {0, 0}.
std::vector<Wrap_Row> wrap_rows(std::string_view text, int64_t columns, bool word_wrap);

// The pixel top of text of `font` at `size` whose capitals are centred in a row from `row_top`,
// `row_height` tall.
float run_top(ImFont *font, float size, float row_top, float row_height);

// The x (layout coordinates) of a byte offset inside an item's text.
float item_x(const Preview_Item &item, int64_t offset);

// The icon leading a link's text (an icon-font code point), or empty.
std::string_view link_icon(std::string_view target, std::string_view text);

// Column widths of a table: natural widths, content width and minimum.
std::vector<float> table_widths(std::span<const float> natural, float content_width, float minimum);

}
