// The preview's text side without a window: hit testing, the plain text of a range, the
// conversions between positions and plain-text offsets over generated documents, and the find
// highlights as painted into a draw list.
#include "ui/markdown.h"
#include "ui/markdown_preview.h"

#include "../fonts/font_fixture.h"
#include "markdown/generator.h"
#include "search/find.h"
#include "search/query.h"
#include "text/buffer.h"
#include "text/piece_tree.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <random>
#include <string>
#include <vector>

namespace {

using ui::Preview_Item;
using ui::Preview_Pos;

struct Text_Side : ::testing::Test {
  fixture::Fonts &f = fixture::Fonts::get();
  ui::Markdown_Preview p;
  std::string doc;

  void SetUp() override { f.begin(); }
  void TearDown() override {
    f.end();
    ui::preview_destroy(p);
  }
  void lay(std::string text, float width = 600) {
    doc = std::move(text);
    ui::Preview_Style s;
    s.width = width;
    s.code_font = f.mono;
    s.size = 16;
    s.line_height = 1.5f;
    s.fonts[0] = f.ui;
    ui::preview_layout(p, s, nullptr, doc);
  }
  int64_t find(std::string_view s) const {
    for (size_t i = 0; i < p.items.size(); i++)
      if (ui::text_bearing(p.items[i]) && p.items[i].text.find(s) != std::string_view::npos)
        return int64_t(i);
    return -1;
  }
  std::string plain() { return text::to_string(ui::markdown_preview_text(p)->root); }
  std::string copy(Preview_Pos a, Preview_Pos b) {
    return std::string(ui::preview_text(p.items, a, b, std::pmr::new_delete_resource()));
  }
  Preview_Pos end() const { return {int64_t(p.items.size()), 0}; }
};

TEST_F(Text_Side, CopiedTextSeparatesBlocksRowsAndCells) {
  struct Case {
    const char *what, *text, *copied;
  } cases[] = {
      {"a tight list: one line feed", "- one\n- two\n- three", "one\ntwo\nthree"},
      {"paragraphs: a blank line", "first\n\nsecond", "first\n\nsecond"},
      {"a hard break: one line feed", "first\\\nsecond", "first\nsecond"},
      {"soft wrapping adds nothing", "first\nsecond", "first second"},
      {"a table: tabs and line feeds", "| h1 | h2 |\n|---|---|\n| a | b |", "h1\th2\na\tb"},
      {"code: its lines", "```\nint a;\n  b();\n```", "int a;\n  b();"},
      {"a heading then a paragraph", "# Title\n\nbody", "Title\n\nbody"},
      {"a quote", "> quoted\n> still", "quoted still"},
      {"the link icon is never copied", "[docs](https://example.org/x) end", "docs end"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    lay(c.text);
    EXPECT_EQ(copy({0, 0}, end()), c.copied);
    EXPECT_EQ(copy(end(), {0, 0}), c.copied);  // either order
    EXPECT_EQ(plain(), c.copied);
  }
}

TEST_F(Text_Side, PartialRanges) {
  lay("alpha beta\n\ngamma delta");
  const int64_t a = find("alpha"), g = find("gamma");
  ASSERT_GE(a, 0);
  ASSERT_GE(g, 0);
  EXPECT_EQ(copy({a, 6}, {g, 5}), "beta\n\ngamma");
  EXPECT_EQ(copy({g, 2}, {g, 5}), "mma");
  EXPECT_EQ(copy({a, 3}, {a, 3}), "");
  p.anchor = {g, 5};
  p.head = {a, 6};
  EXPECT_EQ(ui::markdown_preview_selection(p, std::pmr::new_delete_resource()), "beta\n\ngamma");
}

TEST_F(Text_Side, HitTesting) {
  lay("- first item\n- second\n\nlast line");
  const int64_t first = find("first"), second = find("second"), last = find("last");
  ASSERT_GE(first, 0);
  const Preview_Item &it = p.items[size_t(first)];
  const float mid_y = (it.y0 + it.y1) / 2;
  struct Case {
    const char *what;
    float x, y;
    Preview_Pos want;
  } cases[] = {
      {"left of the bullet: the start of that row's text", 2, mid_y, {first, 0}},
      {"right of the row: its end", 590, mid_y, {first, int64_t(it.text.size())}},
      {"just right of a character's middle: after it", ui::item_x(it, 1) - 0.5f, mid_y, {first, 1}},
      {"below the last line: the end of the last text",
       10,
       p.height + 50,
       {last, int64_t(p.items[size_t(last)].text.size())}},
      {"above everything: the first item's start", 10, -30, {first, 0}},
      {"between rows: the next row's start",
       100,
       (p.items[size_t(second)].y1 + p.items[size_t(last)].y0) / 2,
       {last, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ui::preview_pos_at(p.items, c.x, c.y), c.want);
  }
  lay("");
  EXPECT_EQ(ui::preview_pos_at(p.items, 10, 10), (Preview_Pos{0, 0}));
}

TEST_F(Text_Side, CodeRowsHitByCell) {
  lay("```\n\tab\n```");
  const int64_t row = find("ab");
  const Preview_Item &it = p.items[size_t(row)];
  const float cell = f.mono->CalcTextSizeA(16, FLT_MAX, 0, "0").x;
  const float y = (it.y0 + it.y1) / 2;
  EXPECT_EQ(ui::preview_pos_at(p.items, it.x0 + 1.9f * cell, y), (Preview_Pos{row, 0}));  // inside the tab
  EXPECT_EQ(ui::preview_pos_at(p.items, it.x0 + 2.1f * cell, y), (Preview_Pos{row, 1}));
  EXPECT_EQ(ui::preview_pos_at(p.items, it.x0 + 4.6f * cell, y), (Preview_Pos{row, 2}));
}

// Over generated documents: every position inside an item's text maps to the plain-text offset of
// the same character and back; offsets between items (line feeds, tabs) map to the next item's
// start; and the text copied between any two positions is the plain text between their
// offsets.
TEST_F(Text_Side, PositionsAndOffsetsConvertBothWays) {
  std::mt19937 pick(20261220);
  for (uint32_t seed = 1; seed <= 60; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    lay(markdown_generator::Generator(seed, true).document(), seed % 3 == 0 ? 180 : 600);
    const std::string text = plain();
    const int64_t n = int64_t(text.size());
    std::vector<Preview_Pos> positions;
    for (size_t i = 0; i < p.items.size(); i++) {
      const Preview_Item &it = p.items[i];
      if (!ui::text_bearing(it))
        continue;
      for (int64_t k = it.prefix; k <= int64_t(it.text.size()); k++) {
        if (k < int64_t(it.text.size()) && (static_cast<unsigned char>(it.text[size_t(k)]) & 0xC0) == 0x80)
          continue;
        const Preview_Pos pos{int64_t(i), k};
        positions.push_back(pos);
        const int64_t o = ui::preview_offset(p, pos);
        ASSERT_LE(o, n);
        ASSERT_EQ(text.substr(size_t(o), it.text.size() - size_t(k)), it.text.substr(size_t(k)))
            << "item " << i << " offset " << k;
        const auto [a, b] = ui::preview_position(p, o, o);
        ASSERT_EQ(ui::preview_offset(p, b), o)
            << "item " << i << " offset " << k << " got " << b.item << "," << b.offset;
        if (k > it.prefix) {
          ASSERT_EQ(b, pos);
        }
        if (k < int64_t(it.text.size())) {
          ASSERT_EQ(a, pos) << "item " << i << " offset " << k << " got " << a.item << "," << a.offset;
          ASSERT_EQ(ui::preview_offset(p, a), o);
        }
      }
    }
    for (int64_t o = 0; o <= n; o++) {
      const auto [a, b] = ui::preview_position(p, o, o);
      // An offset among the line feeds and tabs between two items stands for the next one's start.
      for (const Preview_Pos &q : {a, b}) {
        const int64_t at = ui::preview_offset(p, q);
        ASSERT_GE(at, o);
        ASSERT_EQ(text.substr(size_t(o), size_t(at - o)).find_first_not_of("\n\t"), std::string::npos) << o;
      }
    }
    if (positions.empty())
      continue;
    for (int r = 0; r < 50; r++) {
      Preview_Pos x = positions[pick() % positions.size()], y = positions[pick() % positions.size()];
      if (ui::before(y, x))
        std::swap(x, y);
      const int64_t from = ui::preview_offset(p, x), to = ui::preview_offset(p, y);
      // A range starting at an item's first character leaves out the separators before it, as
      // the plain text's offsets do.
      ASSERT_EQ(copy(x, y), text.substr(size_t(from), size_t(to - from)));
    }
  }
}

// Painting and hit testing look only at the items a band of rows can meet, found through the
// layout's running bottoms and tops: over generated documents with quotes (whose bars come after
// their text) and tables, they find exactly what a visit of every item finds.
TEST_F(Text_Side, TheIndexedVisitFindsWhatAFullVisitFinds) {
  for (uint32_t seed = 100; seed < 130; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    lay(markdown_generator::Generator(seed, true).document(), 300);
    // A draw list of the test's own, emptied before each painting.
    ImDrawList list(ImGui::GetDrawListSharedData());
    ImDrawList *dl = &list;
    for (float top = -40; top < p.height + 40; top += 37) {
      const float bottom = top + 90;
      auto paint = [&] {
        dl->_ResetForNewFrame();
        dl->PushClipRectFullScreen();
        dl->PushTexture(ImGui::GetIO().Fonts->TexRef);
        ui::draw_items(p, nullptr, nullptr, dl, ImVec2(0, 0), top, bottom, false, ImVec2(), {}, {}, 0);
        std::vector<float> out;
        for (const ImDrawVert &v : dl->VtxBuffer) {
          out.push_back(v.pos.x);
          out.push_back(v.pos.y);
        }
        return out;
      };
      const std::vector<float> indexed = paint();
      const std::span<float> reach = p.reach, lowest = p.lowest;
      p.reach = p.lowest = {};
      const std::vector<float> full = paint();
      p.reach = reach;
      p.lowest = lowest;
      ASSERT_EQ(indexed, full) << top;
      for (float x : {-20.0f, 40.0f, 290.0f})
        for (float y = top; y < bottom; y += 7)
          ASSERT_EQ(ui::preview_pos_at(p.items, x, y, p.reach, p.lowest), ui::preview_pos_at(p.items, x, y))
              << x << "," << y;
    }
  }
}

// The rectangles of one colour in the window's draw list (each filled rectangle is four vertices).
std::vector<ImVec4> rects_of(uint32_t colour) {
  const ImDrawList *dl = ImGui::GetCurrentWindow()->DrawList;
  std::vector<ImVec4> out;
  for (int i = 0; i + 3 < dl->VtxBuffer.Size; i++) {
    const ImDrawVert *v = &dl->VtxBuffer[i];
    if (v[0].col == colour && v[1].col == colour && v[2].col == colour && v[3].col == colour) {
      out.push_back(ImVec4(v[0].pos.x, v[0].pos.y, v[2].pos.x, v[2].pos.y));
      i += 3;
    }
  }
  return out;
}

TEST_F(Text_Side, AMatchAcrossTwoItemsIsHighlightedInBoth) {
  lay("plain **bold** rest\n\nplain again");
  const std::string text = plain();
  ASSERT_EQ(text, "plain bold rest\n\nplain again");
  // The real search over the plain text, as the find bar runs it.
  text::Buffer *buffer = text::buffer_from_string(text);
  std::vector<search::Match_Range> found;
  search::Compiled q = search::compile("in bo", {});
  ASSERT_TRUE(q.query);
  search::find_all(q.query.get(), buffer->root, 0, text::length(buffer), &found, 100, nullptr);
  search::Compiled q2 = search::compile("plain", {});
  search::find_all(q2.query.get(), buffer->root, 0, text::length(buffer), &found, 100, nullptr);
  text::buffer_destroy(buffer);
  std::vector<ui::Byte_Range> matches;
  for (const search::Match_Range &m : found) matches.push_back({m.start, m.end});
  std::sort(matches.begin(), matches.end(), [](auto &a, auto &b) { return a.start < b.start; });
  ASSERT_EQ(matches.size(), 3u);  // "plain" twice, and "in bo" across "plain " and "bold"
  p.matches = matches;
  p.current_match = 1;  // "in bo"
  const ImVec2 origin(20, 30);
  ui::draw_items(p, nullptr, nullptr, ImGui::GetWindowDrawList(), origin, 0, 600, false, ImVec2(), {}, {}, 0);
  const ui::Look &l = ui::look();
  const std::vector<ImVec4> current = rects_of(ui::gui_rgba(l.editor.find_match_current));
  const std::vector<ImVec4> other = rects_of(ui::gui_rgba(l.editor.find_match));
  const Preview_Item &plain_item = p.items[size_t(find("plain "))], &bold = p.items[size_t(find("bold"))];
  ASSERT_EQ(current.size(), 2u);
  EXPECT_FLOAT_EQ(current[0].x, origin.x + ui::item_x(plain_item, 3));
  EXPECT_FLOAT_EQ(current[0].z, origin.x + plain_item.x1);
  EXPECT_FLOAT_EQ(current[1].x, origin.x + bold.x0);
  EXPECT_FLOAT_EQ(current[1].z, origin.x + ui::item_x(bold, 2));
  EXPECT_FLOAT_EQ(current[1].y, origin.y + bold.y0);
  EXPECT_FLOAT_EQ(current[1].w, origin.y + bold.y1);
  // The two "plain" matches in the other colour, the first overlapping the current one's item.
  ASSERT_EQ(other.size(), 2u);
  EXPECT_FLOAT_EQ(other[0].x, origin.x + plain_item.x0);
  EXPECT_FLOAT_EQ(other[0].z, origin.x + ui::item_x(plain_item, 5));
}

}
