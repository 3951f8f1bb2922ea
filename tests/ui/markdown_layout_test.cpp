// The Markdown layout without a window: a GUI context over the font layer's atlas (built on the
// CPU), the interface font at a body size of 16 with rows 1.5 high, and the built-in monospaced
// family for code, so that expected geometry is arithmetic on those sizes.
#include "ui/markdown.h"
#include "ui/markdown_preview.h"

#include "../fonts/font_fixture.h"
#include "editor/editor.h"
#include "text/buffer.h"
#include "text/piece_tree.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using ui::Preview_Color;
using ui::Preview_Item;
using ui::Preview_Item_Kind;
using K = Preview_Item_Kind;

constexpr float S = 16;

struct Layout : ::testing::Test {
  fixture::Fonts &f = fixture::Fonts::get();
  ui::Markdown_Preview p;
  std::string doc;

  void SetUp() override { f.begin(); }
  void TearDown() override {
    f.end();
    ui::preview_destroy(p);
  }

  ui::Preview_Style style(float width = 600, float code_size = 0) const {
    ui::Preview_Style s;
    s.width = width;
    s.code_font = f.mono;
    s.size = S;
    s.line_height = 1.5f;
    s.fonts[0] = f.ui;
    s.code_size = code_size;
    return s;
  }
  void lay(std::string text, const ui::Preview_Style &s) {
    doc = std::move(text);
    ui::preview_layout(p, s, nullptr, doc);
  }
  void lay(std::string text) { lay(std::move(text), style()); }

  std::vector<const Preview_Item *> of(K kind, Preview_Color color) const {
    std::vector<const Preview_Item *> out;
    for (const Preview_Item &it : p.items)
      if (it.kind == kind && it.color == color)
        out.push_back(&it);
    return out;
  }
  std::vector<const Preview_Item *> of(K kind) const {
    std::vector<const Preview_Item *> out;
    for (const Preview_Item &it : p.items)
      if (it.kind == kind)
        out.push_back(&it);
    return out;
  }
  // The first text-bearing item whose text contains `s`.
  const Preview_Item *with(std::string_view s) const {
    for (const Preview_Item &it : p.items)
      if (ui::text_bearing(it) && it.text.find(s) != std::string_view::npos)
        return &it;
    return nullptr;
  }
  std::string plain() { return text::to_string(ui::markdown_preview_text(p)->root); }
  float zero(float size) const { return f.mono->CalcTextSizeA(size, FLT_MAX, 0, "0").x; }
};

TEST_F(Layout, EmptyTextAndEmptyRows) {
  lay("");
  EXPECT_TRUE(p.items.empty());
  EXPECT_EQ(p.height, 0);
  // A heading without text still takes its row: 16 x 1.75 = 28 px type in rows of 1.3.
  lay("#");
  EXPECT_TRUE(p.items.empty());
  EXPECT_EQ(p.height, std::round(28 * 1.3f));
  lay("a");
  EXPECT_EQ(p.height, 24);
}

TEST_F(Layout, DeepQuotesAreIndentedButBarredOnlyEightTimes) {
  struct Case {
    const char *text, *word;
    float x;  // of the text
    size_t bars;
  } cases[] = {
      {">>>>>>>>>> deep", "deep", 160, 8},
      {"> > > three", "three", 48, 3},
      {"- >>>>>>>>>> listed", "listed", 26 + 160, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    lay(c.text);
    const Preview_Item *t = with(c.word);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->x0, c.x);
    EXPECT_EQ(t->color, Preview_Color::Muted);
    EXPECT_EQ(of(K::Fill, Preview_Color::Border).size(), c.bars);
  }
}

TEST_F(Layout, QuotesOfOneDepthShareABar) {
  lay("> a\n\n> b");
  auto bars = of(K::Fill, Preview_Color::Border);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0]->y0, 0);
  EXPECT_EQ(bars[0]->y1, with("b")->y1);
  EXPECT_EQ(bars[0]->x1 - bars[0]->x0, 3);
  // A paragraph between them closes the first bar where its quote ended.
  lay("> a\n\nc\n\n> b");
  bars = of(K::Fill, Preview_Color::Border);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0]->y1, with("a")->y1);
  EXPECT_EQ(bars[1]->y0, with("b")->y0);
}

TEST_F(Layout, GapsBetweenBlocks) {
  struct Case {
    const char *text;
    bool box;
    const char *second;  // text of the second block, or "" for a rule
    float gap;
  } cases[] = {
      {"a\n\nb", false, "b", 14},      // 0.9 s
      {"a\n\n# b", false, "b", 29},    // 1.8 s before headings 1 and 2
      {"a\n\n### b", false, "b", 22},  // 1.4 s before headings 3 to 6
      {"# a\n\nb", false, "b", 13},    // 0.8 s after a heading
      {"- a\n- b", false, "b", 5},     // 0.3 s tight
      {"- a\n\n- b", false, "b", 14},  // loose
      {"a\n\nb", true, "b", 10},       // 0.6 s
      {"- a\n- b", true, "b", 3},      // 0.2 s tight
      {"a\n\n---", true, "", 8},       // 0.5 s beside a rule
      {"# a\n\nb", true, "b", 10},     // headings get no extra room in boxes
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.box ? " (box)" : ""));
    lay(c.text, style(600, c.box ? 14 : 0));
    const Preview_Item *a = with("a");
    ASSERT_NE(a, nullptr);
    float top;
    if (*c.second) {
      ASSERT_NE(with(c.second), nullptr);
      top = with(c.second)->y0;
    } else {
      ASSERT_EQ(of(K::Rule).size(), 1u);
      top = of(K::Rule)[0]->y0;
    }
    EXPECT_EQ(top - a->y1, c.gap);
  }
}

TEST_F(Layout, HeadingSizes) {
  lay("# a1\n\n## a2\n\n### a3\n\n#### a4\n\n##### a5\n\n###### a6\n\n####### a7");
  const float want[6] = {28, 24, 20, 16, 14, 14};
  for (int level = 1; level <= 6; level++) {
    const Preview_Item *h = with("a" + std::to_string(level));
    ASSERT_NE(h, nullptr) << level;
    EXPECT_EQ(h->size, want[level - 1]) << level;
    EXPECT_EQ(h->y1 - h->y0, std::round(want[level - 1] * 1.3f)) << level;
    EXPECT_EQ(h->font, f.ui);
  }
  // Seven hashes are no heading: body text.
  EXPECT_EQ(with("a7")->size, S);
}

TEST_F(Layout, BulletsCycleWithDepth) {
  lay("- a\n  - b\n    - c\n      - d");
  std::vector<const Preview_Item *> marks;
  for (const Preview_Item &it : p.items)
    if (it.kind == K::Dot || it.kind == K::Ring || it.kind == K::Square)
      marks.push_back(&it);
  ASSERT_EQ(marks.size(), 4u);
  const K kinds[4] = {K::Dot, K::Ring, K::Square, K::Dot};
  const float radius[4] = {2.5f, 2.5f, 2.25f, 2.5f};
  const char *texts[4] = {"a", "b", "c", "d"};
  for (size_t i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(marks[i]->kind, kinds[i]);
    EXPECT_EQ(marks[i]->color, Preview_Color::Marker);
    const Preview_Item *t = with(texts[i]);
    EXPECT_EQ(t->x0, 26.0f * float(i + 1));
    EXPECT_FLOAT_EQ((marks[i]->x0 + marks[i]->x1) / 2, t->x0 - 15);
    EXPECT_FLOAT_EQ(marks[i]->x1 - marks[i]->x0, 2 * radius[i]);
    EXPECT_FLOAT_EQ((marks[i]->y0 + marks[i]->y1) / 2, (t->y0 + t->y1) / 2);
  }
}

TEST_F(Layout, NumbersAndTaskBoxes) {
  lay("7. seven\n8. eight");
  auto numbers = of(K::Text, Preview_Color::Marker);
  ASSERT_EQ(numbers.size(), 2u);
  EXPECT_EQ(numbers[0]->text, "7.");
  EXPECT_EQ(numbers[1]->text, "8.");
  for (const Preview_Item *n : numbers) EXPECT_EQ(n->x1, with("seven")->x0 - 6);
  EXPECT_FALSE(ui::text_bearing(*numbers[0]));
  EXPECT_EQ(plain(), "seven\neight");

  lay("- [ ] open\n- [x] done");
  auto open = of(K::Box), done = of(K::Box_Checked);
  ASSERT_EQ(open.size(), 1u);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_TRUE(of(K::Dot).empty());
  EXPECT_EQ(open[0]->x0, 26 - 15 - 7);
  EXPECT_EQ(open[0]->x1, 26 - 15 + 7);
  EXPECT_FLOAT_EQ((done[0]->y0 + done[0]->y1) / 2, (with("done")->y0 + with("done")->y1) / 2);
}

TEST_F(Layout, CodeRowsAreCutByCellsInThePreviewAndAtBlanksInBoxes) {
  const float z = zero(S);
  std::string hundred;
  for (int i = 0; i < 100; i++) hundred += char('a' + i % 26);
  // A block whose rows hold 40.5 cells: 40 columns.
  lay("```\n" + hundred + "\n```", style(28 + 40.5f * z));
  auto rows = of(K::Code);
  ASSERT_EQ(rows.size(), 3u);
  const int64_t columns[3] = {0, 40, 80};
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(rows[i]->text, std::string_view(hundred).substr(size_t(columns[i]), 40)) << i;
    EXPECT_EQ(rows[i]->column, columns[i]);
    EXPECT_EQ(rows[i]->source, 4 + columns[i]);
    EXPECT_EQ(rows[i]->range_start, 4);
    EXPECT_EQ(rows[i]->range_end, 104);
    EXPECT_EQ(rows[i]->y1 - rows[i]->y0, std::round(S * 1.35f));
  }
  EXPECT_EQ(rows[0]->y0, 10);  // the block's padding
  EXPECT_FLOAT_EQ(ui::item_x(*rows[0], 40) - rows[0]->x0, 40 * z);
  auto backgrounds = of(K::Fill, Preview_Color::Code_Bg);
  ASSERT_EQ(backgrounds.size(), 1u);
  EXPECT_EQ(backgrounds[0]->y1, rows[2]->y1 + 10);
  // The plain text keeps the source line whole.
  EXPECT_EQ(plain(), hundred);

  // In a box (code at 14 px, no padding) the line breaks after the last blank that fits.
  const float z14 = zero(14);
  lay("```\naaaa bbbb cccc dddd eeee\n```", style(12.5f * z14, 14));
  rows = of(K::Code);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]->text, "aaaa bbbb ");
  EXPECT_EQ(rows[1]->text, "cccc dddd ");
  EXPECT_EQ(rows[2]->text, "eeee");
  EXPECT_TRUE(of(K::Fill).empty());
}

TEST_F(Layout, WrapRows) {
  struct Case {
    const char *text;
    int64_t columns;
    bool word_wrap;
    std::vector<std::pair<int64_t, int64_t>> rows;  // start byte, column
  } cases[] = {
      {"abcdefghij", 4, false, {{0, 0}, {4, 4}, {8, 8}}},
      {"ab cd ef", 4, true, {{0, 0}, {3, 3}, {6, 6}}},
      {"abcd ef", 4, true, {{0, 0}, {5, 5}}},    // the blank that overflows ends its row
      {"abc ", 3, true, {{0, 0}}},               // a last blank never starts a row
      {"\tx", 8, false, {{0, 0}}},               // a tab takes four cells
      {"a\tb\tc", 5, false, {{0, 0}, {3, 5}}},   // "a", tab to 4, "b" ends at 5; tab to 8
      {"日本語", 4, false, {{0, 0}, {6, 4}}},    // wide characters take two cells
      {"\xff\xfe", 1, false, {{0, 0}, {1, 1}}},  // each invalid byte is one character
      {"", 4, true, {{0, 0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::pair<int64_t, int64_t>> got;
    for (const ui::Wrap_Row &r : ui::wrap_rows(c.text, c.columns, c.word_wrap)) got.push_back({r.start, r.column});
    EXPECT_EQ(got, c.rows);
  }
}

TEST_F(Layout, TabsInCodeAdvanceToTheNextFourCells) {
  lay("```\n\tx\n```");
  auto rows = of(K::Code);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FLOAT_EQ(ui::item_x(*rows[0], 1) - rows[0]->x0, 4 * zero(S));
  EXPECT_FLOAT_EQ(ui::item_x(*rows[0], 2) - rows[0]->x0, 5 * zero(S));
  // An empty code line makes no row item but a row of height and a line feed.
  lay("```\na\n\nb\n```");
  rows = of(K::Code);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]->y0 - rows[0]->y0, 2 * std::round(S * 1.35f));
  EXPECT_EQ(plain(), "a\n\nb");
}

TEST(Table_Widths, SharesTheContentWidth) {
  struct Case {
    const char *what;
    std::vector<float> natural;
    float width, minimum;
    std::vector<float> want;
  } cases[] = {
      {"all fit: stretched, the leftover shared equally", {40, 60}, 300, 52, {146, 154}},
      {"too wide: the narrow column natural, the rest shared", {40, 500, 600}, 400, 52, {52, 174, 174}},
      {"fixed in two passes", {100, 30, 900}, 600, 52, {100, 52, 448}},
      {"never below the minimum", {10}, 30, 52, {52}},
      {"the last column takes what flooring left", {40, 40, 40}, 100, 10, {33, 33, 34}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ui::table_widths(c.natural, c.width, c.minimum), c.want);
  }
}

TEST_F(Layout, TablesSpanTheContentAndCopyWithTabs) {
  lay("| a | b |\n|---|--:|\n| 1 | 2 |\n| 3 | 4 |");
  auto frames = of(K::Frame);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]->x0, 0);
  EXPECT_EQ(frames[0]->x1, 600);
  EXPECT_EQ(of(K::Fill, Preview_Color::Grid).size(), 3u);  // two between rows, one between columns
  EXPECT_EQ(with("a")->font, f.ui);
  EXPECT_EQ(with("a")->x0, 10);
  // The right-aligned column ends its text 10 px from the frame.
  EXPECT_FLOAT_EQ(with("2")->x1, 590);
  EXPECT_EQ(plain(), "a\tb\n1\t2\n3\t4");
}

TEST_F(Layout, ALongPathBreaksAfterItsLastFittingSlash) {
  const std::string path = "/usr/local/share/documents/projects/orvex/README.md";
  lay(path, style(150));
  std::vector<const Preview_Item *> rows = of(K::Text);
  ASSERT_GE(rows.size(), 2u);
  std::string joined;
  for (size_t i = 0; i < rows.size(); i++) {
    joined += rows[i]->text;
    EXPECT_LE(rows[i]->x1, 150) << rows[i]->text;
    if (i + 1 < rows.size()) {
      EXPECT_EQ(rows[i]->text.back(), '/') << rows[i]->text;
      // The next segment up to its "/" would not have fitted.
      const std::string_view next = rows[i + 1]->text;
      const size_t slash = next.find('/');
      const std::string longer =
          std::string(rows[i]->text) + std::string(slash == std::string_view::npos ? next : next.substr(0, slash + 1));
      EXPECT_GT(f.ui->CalcTextSizeA(S, FLT_MAX, 0, longer.c_str()).x, 150) << longer;
    }
  }
  EXPECT_EQ(joined, path);
}

TEST(Link_Icon, ByTargetAndText) {
  struct Case {
    const char *target, *text, *icon;
  } cases[] = {
      {"https://github.com/owner/repo", "docs", "\xef\x82\x9b"},
      {"https://gitlab.com/group/project", "docs", "\xef\x8a\x96"},
      {"http://example.org/page", "docs", "\xee\xac\x81"},
      {"https://example.org", "https://example.org", ""},  // the text is the target
      {"https://example.org", "example.org", ""},          // the same without its scheme
      {"mailto:someone@example.org", "mail", ""},
      {"/relative/path.md", "there", ""},
      {"https://github.com", "host only", "\xee\xac\x81"},  // no page on the host
      {"https://github.community/x", "lookalike", "\xee\xac\x81"},
  };
  for (const Case &c : cases) EXPECT_EQ(ui::link_icon(c.target, c.text), c.icon) << c.target << " " << c.text;
}

TEST_F(Layout, LinkIconsLeadTheTextButNeverItsPlainText) {
  lay("See [docs](https://github.com/o/r) and <https://example.org>.");
  const Preview_Item *docs = with("docs");
  ASSERT_NE(docs, nullptr);
  EXPECT_EQ(docs->text,
            "\xef\x82\x9b\xc2\xa0"
            "docs");
  EXPECT_EQ(docs->prefix, 5);
  EXPECT_EQ(docs->color, Preview_Color::Link);
  EXPECT_EQ(docs->link, "https://github.com/o/r");
  EXPECT_EQ(with("example.org")->prefix, 0);
  EXPECT_EQ(plain(), "See docs and https://example.org.");
  // Boxes show no icons.
  lay("See [docs](https://github.com/o/r).", style(600, 14));
  EXPECT_EQ(with("docs")->text, "docs");
  EXPECT_EQ(with("docs")->prefix, 0);
}

// Counters that precede an item in the plain text: thousands of empty code lines, hard breaks or
// empty cells copy whole.
TEST_F(Layout, LongRunsOfSeparatorsCopyWhole) {
  std::string code = "```\na\n" + std::string(300, '\n') + "b\n```";
  std::string breaks = "a\\\n";
  for (int i = 0; i < 299; i++) breaks += "\\\n";
  breaks += "b";
  std::string table = "|a|" + std::string(300, '|') + "b|\n|";
  for (int i = 0; i < 302; i++) table += "-|";
  struct Case {
    const char *what;
    std::string text, plain;
  } cases[] = {
      {"300 empty code lines", code, "a" + std::string(301, '\n') + "b"},
      {"300 hard breaks", breaks, "a" + std::string(300, '\n') + "b"},
      {"300 empty cells", table, "a" + std::string(301, '\t') + "b"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    lay(c.text);
    EXPECT_EQ(plain(), c.plain);
  }
}

TEST_F(Layout, BoxContentWidthLeavesRulesOut) {
  lay("ab\n\n---\n\n```\nxyz\n```", style(600, 14));
  ASSERT_EQ(of(K::Rule).size(), 1u);
  EXPECT_EQ(of(K::Rule)[0]->x1, 600);
  const float code_end = ui::item_x(*with("xyz"), 3);
  EXPECT_FLOAT_EQ(p.content_width, std::max(with("ab")->x1, code_end));
  EXPECT_LT(p.content_width, 100);
}

TEST_F(Layout, TextSitsOnItsRow) {
  lay("plain **bold** `code`");
  for (const Preview_Item &it : p.items) {
    ASSERT_EQ(it.kind, K::Text);
    EXPECT_EQ(it.y0, 0);
    EXPECT_EQ(it.y1, 24);
    EXPECT_EQ(it.text_top, ui::run_top(it.font, it.size, 0, 24));
    EXPECT_FLOAT_EQ(it.baseline - it.text_top, it.font->GetFontBaked(it.size)->Ascent);
  }
  const Preview_Item *code = with("code");
  EXPECT_EQ(code->font, f.mono);
  EXPECT_EQ(code->size, std::round(S * 0.85f));
  EXPECT_EQ(code->pad, 5);
  // Pieces of one run on one row merge: "plain " is one item.
  EXPECT_EQ(p.items[0].text, "plain ");
}

// The pane's rules, drawn in frames of a window 800 x 600 over a view of the document.
struct Host : Layout {
  text::Buffer *buffer = nullptr;
  editor::Editor ed;
  ui::View view;
  ui::Markdown_Settings settings;
  std::string link;

  void open(const std::string &text) {
    buffer = text::buffer_from_string(text);
    editor::editor_init(ed, {buffer, {}});
    view.editor = &ed;
    view.font = f.mono;
    view.size = 14;
    settings.font_size = S;
    settings.line_height = 1.5f;
    settings.fonts[0] = f.ui;
  }
  void close() {
    if (buffer) {
      editor::editor_destroy(ed);
      text::buffer_destroy(buffer);
      buffer = nullptr;
    }
    ui::preview_destroy(p);
  }
  void TearDown() override {
    Layout::TearDown();
    close();
  }
  // Ends the frame begun and draws one more with the pane at (0, 0, width, height).
  void frame(float width = 800, float height = 600) {
    f.end();
    f.begin();
    ui::draw_markdown_preview(p, view, settings, true, link, 0, 0, width, height);
  }
};

TEST_F(Host, EightMiBIsTheLimit) {
  std::string text;
  while (text.size() < size_t(ui::PREVIEW_LIMIT)) text += "word word word\n\n";
  text.resize(size_t(ui::PREVIEW_LIMIT));
  struct Case {
    int64_t extra;
    bool rendered;
  } cases[] = {{0, true}, {1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.extra);
    open(text + std::string(size_t(c.extra), 'x'));
    frame();
    EXPECT_EQ(p.has_layout, c.rendered);
    EXPECT_EQ(p.items.empty(), !c.rendered);
    close();
  }
}

TEST_F(Host, LayoutWidthAndNarrowPanes) {
  open("some words in a paragraph");
  struct Step {
    float pane;
    float width;  // of the layout afterwards
  } steps[] = {{500, 422}, {2000, 880}, {70, 880}, {78, 880}, {79, 1}};
  for (const Step &s : steps) {
    frame(s.pane);
    EXPECT_EQ(p.key.width, s.width) << s.pane;
  }
}

TEST_F(Host, ScrollIsClampedAndRevealCentres) {
  std::string text;
  for (int i = 0; i < 200; i++) text += "line " + std::to_string(i) + "\n\n";
  open(text);
  frame(800, 600);
  p.scroll = 1e6f;
  frame(800, 600);
  EXPECT_EQ(p.scroll, p.height + 48 - 600);
  p.scroll = -5;
  frame(800, 600);
  EXPECT_EQ(p.scroll, 0);
  const Preview_Item *far = with("line 150");
  p.anchor = p.head = {far - p.items.data(), 0};
  p.reveal = true;
  frame(800, 600);
  EXPECT_FALSE(p.reveal);
  EXPECT_EQ(p.scroll, (far->y0 + far->y1 - 600) / 2 + 24);
  // A row in view stays where it is.
  const float was = p.scroll;
  p.reveal = true;
  frame(800, 600);
  EXPECT_EQ(p.scroll, was);
}

TEST_F(Host, WheelAndHeldDragScroll) {
  std::string text;
  for (int i = 0; i < 200; i++) text += "line " + std::to_string(i) + "\n\n";
  open(text);
  frame();
  ImGuiIO &io = ImGui::GetIO();
  io.ConfigInputTrickleEventQueue = false;
  f.end();
  io.AddMousePosEvent(400, 300);
  io.AddMouseWheelEvent(0, -1);
  f.begin();
  ui::draw_markdown_preview(p, view, settings, true, link, 0, 0, 800, 600);
  EXPECT_EQ(p.scroll, S * 4.5f);
  // A drag held 100 px below the pane scrolls 50 px a frame.
  p.selecting = true;
  f.end();
  io.AddMouseButtonEvent(0, true);
  io.AddMousePosEvent(400, 700);
  f.begin();
  ui::draw_markdown_preview(p, view, settings, true, link, 0, 0, 800, 600);
  EXPECT_EQ(p.scroll, S * 4.5f + 50);
  frame();
  EXPECT_EQ(p.scroll, S * 4.5f + 100);
  frame();
  EXPECT_EQ(p.scroll, S * 4.5f + 150);
  f.end();
  io.AddMouseButtonEvent(0, false);
  io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
  f.begin();
  io.ConfigInputTrickleEventQueue = true;
}

// A layout slower than a frame waits for a pause in the edits before it runs again.
TEST(Preview_Layout_Due, SlowLayoutsWaitForAPauseInTyping) {
  const int64_t ms = 1'000'000;
  struct Step {
    int64_t version, at_ms;
    bool due;
  };
  struct Case {
    const char *what;
    int64_t layout_ms;
    bool look_changes;
    std::vector<Step> steps;
  } cases[] = {
      {"fast layouts follow every version", 2, false, {{2, 0, true}, {3, 5, true}}},
      {"a slow one waits 150 ms after the last change",
       40,
       false,
       {{2, 0, false}, {2, 100, false}, {3, 120, false}, {3, 260, false}, {3, 271, true}}},
      {"a change of look lays out at once", 40, true, {{2, 0, true}}},
      {"nothing changed", 40, false, {{1, 0, false}, {1, 500, false}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ui::Markdown_Preview p;
    ui::Preview_Style key;
    key.width = 500;
    key.version = 1;
    p.key = key;
    p.has_layout = true;
    p.layout_ns = c.layout_ms * ms;
    p.seen_version = 1;
    for (const Step &s : c.steps) {
      ui::Preview_Style k = key;
      k.version = s.version;
      if (c.look_changes)
        k.width = 400;
      EXPECT_EQ(ui::layout_due(p, k, s.at_ms * ms), s.due) << s.version << " at " << s.at_ms;
    }
  }
}

}
