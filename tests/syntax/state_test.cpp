// Syntax state, edits and the parse worker: adoption, edit logs, fold shifts, injections as layers,
// the size limit, and incremental trees that equal fresh parses.
#include "support.h"

#include "base/utf8.h"
#include "support/eventually.h"
#include "syntax/captures.h"

#include <random>
#include <set>

namespace {

using namespace syntax_test;
using syntax::Fold;
using syntax::Language;

Language *lang(const char *id) { return syntax::language_by_id(id); }

struct Doc {
  text::Buffer *buffer;
  syntax::Syntax *syntax;
  Doc(const char *id, std::string_view text) {
    buffer = text::buffer_from_string(text);
    syntax = syntax::create(lang(id), buffer, nullptr, nullptr);
  }
  ~Doc() {
    syntax::destroy(syntax);
    text::buffer_destroy(buffer);
  }
};

TEST(Syntax_State, NewStateHasNothingUntilAdoption) {
  Doc d("c", "int main(void) { return 0; }\n");
  EXPECT_FALSE(d.syntax->layers_ready);
  std::vector<syntax::Highlight_Span> spans;
  syntax::highlights(d.syntax, 0, 100, spans);
  EXPECT_TRUE(spans.empty());
  ASSERT_TRUE(wait_adopted(d.syntax));
  ASSERT_EQ(d.syntax->layers.size(), 1u);
  EXPECT_EQ(d.syntax->generation, 1u);
  EXPECT_EQ(sexp(d.syntax->layers[0].tree), fresh_sexp(lang("c"), text::to_string(d.buffer->root)));
}

// The parser reads pieces in place; it decodes a character from one chunk, so no chunk may end
// inside a character, wherever the pieces are cut.
TEST(Syntax_Input, ChunksHoldTheTextAndEndOnCharacterBoundaries) {
  text::Buffer *b = text::buffer_from_string("");
  // Inserted back to front, so the three pieces are cut inside "\u00e9" and "\u20ac".
  edit(b, 0, 0, "\x82\xACz");
  edit(b, 0, 0, "\xA9\xE2");
  edit(b, 0, 0, "a\xC3");
  const std::string whole = text::to_string(b->root);
  ASSERT_EQ(whole, "a\xC3\xA9\xE2\x82\xACz");
  ASSERT_EQ(text::node_count(b->root), 3);
  syntax::Snapshot_Input in{b->root, 0, {}};
  TSInput input = syntax::snapshot_input(in);
  for (uint32_t at = 0; at <= whole.size(); at++) {
    uint32_t n = 0;
    const char *chunk = input.read(input.payload, at, TSPoint{}, &n);
    EXPECT_EQ(std::string_view(chunk, n), std::string_view(whole).substr(at, n)) << "at " << at;
    if (at < whole.size()) {
      EXPECT_GT(n, 0u) << "at " << at;
    }
    if (at + n < whole.size()) {
      EXPECT_FALSE(base::is_utf8_continuation(whole[at + n])) << "at " << at;
    }
  }
  text::buffer_destroy(b);
}

TEST(Syntax_State, BlankEdits) {
  struct Case {
    int64_t start, end;
    std::string text;
    bool blank;
  };
  const Case cases[] = {
      {4, 4, "\n    ", true},
      {4, 4, std::string(5000, ' '), false},
      {4, 4, std::string(4096, '\t'), true},
      {4, 5, "", false},
      {2, 6, " ", false},
      {4, 4, " x", false},
  };
  for (const Case &c : cases) {
    Doc d("c", "int a = 1;\n");
    edit(d.buffer, c.start, c.end, c.text);
    ASSERT_EQ(d.syntax->edits.size(), 1u);
    EXPECT_EQ(d.syntax->edits[0].blank, c.blank) << c.text.size();
    EXPECT_EQ(d.syntax->edits[0].version, d.buffer->version);
  }
}

TSInputEdit line_edit(uint32_t s, uint32_t column, uint32_t o, uint32_t n) {
  return TSInputEdit{0, 0, 0, {s, column}, {o, 0}, {n, 0}};
}

TEST(Syntax_State, FoldShift) {
  struct Case {
    TSInputEdit edit;
    std::vector<Fold> before, after;
  };
  const Case cases[] = {
      // Lines 3 to 5 deleted.
      {line_edit(3, 0, 5, 3), {{1, 2}, {1, 4}, {4, 9}, {6, 9}}, {{1, 2}, {1, 3}, {4, 7}, {4, 7}}},
      // A line inserted at column 0 of a fold's first line moves the fold.
      {line_edit(4, 0, 4, 5), {{4, 9}, {2, 6}}, {{5, 10}, {2, 7}}},
      // Inserted after the start of the first line: the fold grows.
      {line_edit(4, 3, 4, 5), {{4, 9}}, {{4, 10}}},
      // Within one line nothing moves.
      {line_edit(4, 0, 4, 4), {{4, 9}}, {{4, 9}}},
      // A fold left with one line is dropped.
      {line_edit(1, 0, 3, 1), {{2, 3}, {0, 1}}, {{0, 1}}},
  };
  for (const Case &c : cases) {
    std::vector<Fold> folds = c.before;
    syntax::shift_folds(folds, c.edit);
    EXPECT_EQ(folds, c.after);
  }
}

// Adoption drops the logged edits the new layers were parsed from and re-applies the others.
TEST(Syntax_State, AdoptionReappliesNewerEdits) {
  text::Buffer *b = text::buffer_from_string("int a;\n");
  syntax::Syntax s{.lang = lang("c"),
                   .buffer = b,
                   .wake = nullptr,
                   .wake_data = nullptr,
                   .allocator = std::pmr::new_delete_resource()};
  TSParser *p = ts_parser_new();
  ts_parser_set_language(p, lang("c")->grammar());
  TSTree *t = ts_parser_parse_string(p, nullptr, "int a;\n", 7);
  TSInputEdit e{0, 0, 1, {0, 0}, {0, 0}, {0, 1}};
  for (uint64_t v : {7, 8, 9}) s.edits.push_back({e, v, true});
  s.new_layers.push_back({lang("c"), t, {}, 0, syntax::LAYER_END, 0, false, {}, false});
  s.new_layers_ready = true;
  s.new_layers_version = 7;
  s.new_folds = {{1, 3}};
  s.new_folds_ready = true;
  s.new_folds_version = 8;
  syntax::update(&s);
  ASSERT_EQ(s.edits.size(), 2u);
  EXPECT_EQ(s.edits[0].version, 8u);
  EXPECT_EQ(s.edits[1].version, 9u);
  EXPECT_EQ(s.layers_version, 7u);
  EXPECT_EQ(s.generation, 1u);
  EXPECT_TRUE(s.layers_ready && s.folds_ready);
  EXPECT_EQ(s.folds_version, 8u);
  // Two one-byte insertions re-applied to the tree: the root now starts two bytes later.
  EXPECT_EQ(ts_node_start_byte(ts_tree_root_node(s.layers[0].tree)), 2u);
  syntax::layers_destroy(s.layers);
  ts_parser_delete(p);
  text::buffer_destroy(b);
}

// Random edits of a C file: after each adoption the incremental tree equals a fresh parse of the
// same text, and the incrementally kept folds equal those of a fresh syntax state. The edits keep
// the program well formed (after broken text the runtime's error recovery may legitimately build
// another tree incrementally than from scratch), but a batch may break it in one edit and mend it
// in the next.
TEST(Syntax_State, RandomEditsMatchFreshParses) {
  std::string source;
  for (int i = 0; i < 60; i++)
    source += "/* block " + std::to_string(i) + " */\nstatic int f" + std::to_string(i) +
              "(int x) {\n  if (x > 1) {\n    return x * 2;\n  }\n  return \"s\"[0];\n}\n\n";
  Doc d("c", source);
  ASSERT_TRUE(wait_adopted(d.syntax));
  std::mt19937_64 rng(20261217);
  const char *statements[] = {
      "  int y = 3;\n", "  if (a) {\n    b();\n  }\n", "  /* note */\n", "\n", "  while (y) {\n    y--;\n  }\n",
      "  {\n  }\n"};
  for (int round = 0; round < 60; round++) {
    int batch = 1 + int(rng() % 5);
    for (int k = 0; k < batch; k++) {
      std::string text = text::to_string(d.buffer->root);
      // Line starts inside function bodies: lines that begin with two spaces.
      std::vector<int64_t> body_lines;
      for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        if (text.compare(at, 2, "  ") == 0)
          body_lines.push_back(int64_t(at));
        if (text.find('\n', at) == std::string::npos)
          break;
      }
      int64_t at = body_lines[rng() % body_lines.size()];
      switch (rng() % 4) {
      case 0:
      case 1: edit(d.buffer, at, at, statements[rng() % (sizeof(statements) / sizeof(statements[0]))]); break;
      case 2: {
        // Delete a whole one-line statement when the line is one.
        int64_t end = int64_t(text.find('\n', size_t(at))) + 1;
        std::string line = text.substr(size_t(at), size_t(end - at));
        if (line.find('{') == std::string::npos && line.find('}') == std::string::npos)
          edit(d.buffer, at, end, "");
        break;
      }
      case 3: {
        // Break the text for one edit, then mend it.
        edit(d.buffer, at, at, "  { (\"");
        edit(d.buffer, at, at + 5, "");
        break;
      }
      }
    }
    ASSERT_TRUE(wait_adopted(d.syntax)) << round;
    std::string now = text::to_string(d.buffer->root);
    ASSERT_EQ(sexp(d.syntax->layers[0].tree), fresh_sexp(lang("c"), now)) << "round " << round;
    Doc fresh("c", now);
    ASSERT_TRUE(wait_adopted(fresh.syntax));
    ASSERT_EQ(d.syntax->folds, fresh.syntax->folds) << "round " << round;
  }
}

std::multiset<std::string> layer_ids(const syntax::Syntax *s) {
  std::multiset<std::string> ids;
  for (size_t i = 1; i < s->layers.size(); i++) ids.insert(std::string(s->layers[i].lang->id));
  return ids;
}

TEST(Syntax_Worker, MarkdownFencesBecomeLayers) {
  Doc d("markdown", "# Title\n\n```py\nx = 1\n```\n\n```js\nlet y;\n```\n\n```c++\nint z;\n```\n\n```nosuch\n?\n```\n");
  ASSERT_TRUE(wait_adopted(d.syntax));
  std::multiset<std::string> ids = layer_ids(d.syntax);
  EXPECT_EQ(ids.count("python"), 1u);
  EXPECT_EQ(ids.count("javascript"), 1u);
  EXPECT_EQ(ids.count("cpp"), 1u);
  EXPECT_EQ(ids.count("markdown_inline"), 1u);  // the heading's inline text
  EXPECT_EQ(ids.size(), 4u);
  for (size_t i = 1; i < d.syntax->layers.size(); i++) {
    const syntax::Layer &l = d.syntax->layers[i];
    EXPECT_EQ(l.depth, 1);
    EXPECT_EQ(l.start, int64_t(l.ranges.front().start_byte));
    EXPECT_EQ(l.end, int64_t(l.ranges.back().end_byte));
    EXPECT_TRUE(l.fold_lines.empty());
  }
  // The python layer covers exactly the fence's content.
  for (size_t i = 1; i < d.syntax->layers.size(); i++)
    if (d.syntax->layers[i].lang->id == "python") {
      std::string text = text::to_string(d.buffer->root);
      const TSRange &r = d.syntax->layers[i].ranges[0];
      EXPECT_EQ(text.substr(r.start_byte, r.end_byte - r.start_byte), "x = 1\n");
    }
  // Editing inside one fence keeps the layer set in step.
  std::string text = text::to_string(d.buffer->root);
  edit(d.buffer, int64_t(text.find("x = 1")), int64_t(text.find("x = 1")), "def f():\n  pass\n");
  ASSERT_TRUE(wait_adopted(d.syntax));
  EXPECT_EQ(layer_ids(d.syntax), ids);
}

TEST(Syntax_Worker, HtmlScriptAndStyleBecomeLayers) {
  Doc d("html",
        "<html><head><style>p { color: red; }</style>\n<script>let a = 1;</script>\n"
        "<script>function f() {}</script></head></html>\n");
  ASSERT_TRUE(wait_adopted(d.syntax));
  std::multiset<std::string> ids = layer_ids(d.syntax);
  EXPECT_EQ(ids.count("javascript"), 2u);  // one layer per element, not combined
  EXPECT_EQ(ids.count("css"), 1u);
}

TEST(Syntax_Worker, FoldLines) {
  Doc c("c", "void f() {\n  g();\n}\nvoid h() { }\n/* one\n   two */\n");
  ASSERT_TRUE(wait_adopted(c.syntax));
  EXPECT_EQ(c.syntax->folds, (std::vector<Fold>{{0, 2}, {4, 5}}));
  // A markdown section ends at column 0 of the next heading (one line less), and "#trim!" leaves
  // its trailing blank lines out.
  Doc md("markdown", "# A\n\ntext\n\n\n# B\nmore\n");
  ASSERT_TRUE(wait_adopted(md.syntax));
  EXPECT_EQ(md.syntax->folds, (std::vector<Fold>{{0, 2}, {5, 6}}));
  // Folds follow edits at once, before the worker's next result.
  edit(c.buffer, 0, 0, "\n\n");
  EXPECT_EQ(c.syntax->folds, (std::vector<Fold>{{2, 4}, {6, 7}}));
  ASSERT_TRUE(wait_adopted(c.syntax));
  EXPECT_EQ(c.syntax->folds, (std::vector<Fold>{{2, 4}, {6, 7}}));
}

TEST(Syntax_Worker, TextsOverTheLimitAreNotParsed) {
  std::string big(syntax::PARSE_SIZE_LIMIT + 1, 'x');
  Doc d("c", big);
  ASSERT_TRUE(wait_adopted(d.syntax));
  EXPECT_TRUE(d.syntax->layers.empty());
  EXPECT_TRUE(d.syntax->folds.empty());
  std::vector<syntax::Highlight_Span> spans;
  syntax::highlights(d.syntax, 0, 1000, spans);
  EXPECT_TRUE(spans.empty());
  // Exactly at the limit the text is parsed.
  edit(d.buffer, 0, 1, "");
  ASSERT_TRUE(wait_adopted(d.syntax));
  EXPECT_EQ(d.syntax->layers.size(), 1u);
}

// Minified code (megabytes on a line) is parsed up to a bound: highlighted there, plain after it,
// its tree as small as that of the bound's bytes; text of ordinary lines is parsed whole.
TEST(Syntax_Worker, DenseTextIsParsedUpToTheBound) {
  std::string line;
  for (int i = 0; int64_t(line.size()) < 4 * syntax::DENSE_PARSE_BYTES; i++)
    line += "function f" + std::to_string(i) + "(a,b){return a+b*" + std::to_string(i % 7) + "};";
  Doc d("javascript", line);
  ASSERT_TRUE(wait_adopted(d.syntax));
  ASSERT_FALSE(d.syntax->layers.empty());
  EXPECT_LE(ts_node_end_byte(ts_tree_root_node(d.syntax->layers[0].tree)), uint32_t(syntax::DENSE_PARSE_BYTES));
  std::vector<syntax::Highlight_Span> spans;
  syntax::highlights(d.syntax, 0, 1000, spans);
  EXPECT_FALSE(spans.empty()) << "highlighted within the bound";
  syntax::highlights(d.syntax, 2 * syntax::DENSE_PARSE_BYTES, 2 * syntax::DENSE_PARSE_BYTES + 1000, spans);
  EXPECT_TRUE(spans.empty()) << "plain past it";
  // Typing within the bound parses again, still bounded.
  edit(d.buffer, 100, 100, " ");
  ASSERT_TRUE(wait_adopted(d.syntax));
  EXPECT_LE(ts_node_end_byte(ts_tree_root_node(d.syntax->layers[0].tree)), uint32_t(syntax::DENSE_PARSE_BYTES));

  std::string lines;
  for (int i = 0; int64_t(lines.size()) < 2 * syntax::DENSE_PARSE_BYTES; i++)
    lines += "function f" + std::to_string(i) + "(a, b) {\n  return a + b;\n}\n";
  Doc whole("javascript", lines);
  ASSERT_TRUE(wait_adopted(whole.syntax));
  EXPECT_EQ(ts_node_end_byte(ts_tree_root_node(whole.syntax->layers[0].tree)), uint32_t(lines.size()));
}

TEST(Syntax_Worker, DestroyCancelsARunningParse) {
  std::string source;
  for (int i = 0; i < 40000; i++)
    source += "int f" + std::to_string(i) + "(int a) { return a + " + std::to_string(i) + "; }\n";
  for (int round = 0; round < 3; round++) {
    Doc d("c", source);
    edit(d.buffer, 0, 0, "int x;\n");
    // Destroyed by the fixture while the first parse runs.
  }
  SUCCEED();
}

TEST(Syntax_Worker, TypingDuringAParseCancelsIt) {
  std::string source;
  for (int i = 0; i < 20000; i++) source += "int f" + std::to_string(i) + "(int a) { return a; }\n";
  Doc d("c", source);
  ASSERT_TRUE(wait_adopted(d.syntax));
  for (int i = 0; i < 50; i++) edit(d.buffer, 0, 0, "x");
  ASSERT_TRUE(wait_adopted(d.syntax));
  EXPECT_EQ(sexp(d.syntax->layers[0].tree), fresh_sexp(lang("c"), text::to_string(d.buffer->root)));
}

int wakes = 0;
std::mutex wakes_lock;
void count_wake(void *) {
  std::lock_guard l(wakes_lock);
  wakes++;
}

TEST(Syntax_Worker, WakeIsCalledAfterPublishing) {
  text::Buffer *b = text::buffer_from_string("{\"a\": [1, 2]}\n");
  syntax::Syntax *s = syntax::create(lang("json"), b, count_wake, nullptr);
  ASSERT_TRUE(wait_adopted(s));
  // The worker wakes the main thread after it publishes, so the folds can be adopted before
  // their wake has run.
  auto woken = [] {
    std::lock_guard l(wakes_lock);
    return wakes;
  };
  test_support::eventually([&] { return woken() >= 2; });
  EXPECT_GE(woken(), 2);  // layers, then folds
  syntax::destroy(s);
  text::buffer_destroy(b);
}

}
