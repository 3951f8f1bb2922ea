// A floating box of Markdown text beside the caret (completion documentation; hover and signature
// help later): its blocks laid out for a width and drawn in an undecorated window sized to them.
// Until the Markdown renderer exists the text is read as paragraphs and fenced code blocks: a
// paragraph is wrapped in the interface font, a code block drawn line by line in the editor's font.
#pragma once
#include <string>
#include <string_view>
#include <vector>

struct ImFont;

namespace ui {

struct Info_Block {
  bool code = false;
  std::string text;  // a paragraph's lines joined by spaces; a code block's lines
};

struct Info_Box {
  float width = 0, height = 0;  // the box's size in the last frame that drew it
  std::string text;             // the text `blocks` were made from
  std::vector<Info_Block> blocks;
};

// The blocks of a Markdown text (kept while the text stays the same).
void info_layout(Info_Box &box, std::string_view markdown);
// The blocks in the current window, wrapped at `width`; code in `code_font` at `code_size` (the
// current font when nil).
void info_draw(const Info_Box &box, float width, ImFont *code_font, float code_size);
// Begins the floating window at (x, y) placed by its pivot (0 or 1 on each axis), `width` wide and
// at most `max_height` tall, in the look's colours. True when its contents are to be drawn. The
// caller ends it with `info_window_end` whatever the answer.
bool info_window_begin(const char *id, float x, float y, float pivot_x, float pivot_y, float width, float max_height);
void info_window_end(Info_Box &box);
// A Markdown box for an anchor (the top of a row at anchor x, anchor y): above the row when there
// is room, else below it, kept on the display, as wide as its text up to 500 pixels. Whether the
// pointer is over it.
bool draw_info_box(Info_Box &box, const char *id, std::string_view markdown, float anchor_x, float anchor_y,
                   float row_height, ImFont *code_font, float code_size);
void info_box_destroy(Info_Box &box);

}
