// Syntax state, edits and the parse worker: adoption, edit logs, fold shifts, injections as layers,
// the size limit, and incremental trees that equal fresh parses.
#include "support.h"

#include "base/utf8.h"
#include "support/eventually.h"
#include "syntax/captures.h"
#include "syntax/indent.h"
#include "syntax/nodes.h"

#include <map>
#include <random>
#include <cstring>
#include <set>
#include <sstream>
#include <thread>
#include <atomic>
#include <cstdlib>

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

// While first parses are held (a program's start-up) a new state's worker waits: nothing is parsed
// until they are let go, and a state destroyed meanwhile ends at once.
TEST(Syntax_State, HeldFirstParsesWaitUntilLetGo) {
  syntax::hold_first_parses(true);
  { Doc gone("c", "int gone;\n"); }
  Doc d("c", "int main(void) { return 0; }\n");
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until) {
    syntax::update(d.syntax);
    ASSERT_FALSE(d.syntax->layers_ready) << "parsed while held";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  syntax::hold_first_parses(false);
  ASSERT_TRUE(wait_adopted(d.syntax));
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

// Adoption drops the logged edits the new layers were parsed from and keeps the others, which lead
// from the layers' own text to the buffer's: the adopted tree is not edited on the main thread.
TEST(Syntax_State, AdoptionKeepsTheParsedTreeAndTheNewerEdits) {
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
  text::retain(b->root);
  text::storage_retain(b->storage);
  s.new_layers_root = b->root;
  s.new_layers_storage = b->storage;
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
  EXPECT_EQ(s.layers_root, b->root);
  // The tree is as parsed; the two newer one-byte insertions at 0 move its text's offsets by two.
  EXPECT_EQ(ts_node_start_byte(ts_tree_root_node(s.layers[0].tree)), 0u);
  EXPECT_EQ(syntax::buffer_offset(&s, 4, text::Bias::Before).offset, 6);
  EXPECT_EQ(syntax::adopted_offset(&s, 6, text::Bias::Before).offset, 4);
  syntax::layers_destroy(s.layers);
  text::release(s.layers_root);
  text::storage_release(s.layers_storage);
  ts_parser_delete(p);
  text::buffer_destroy(b);
}

// A named list of replacements, each in the text the ones before it left.
struct Edit_Step {
  int64_t start, end;
  const char *with;
};
struct Edit_Case {
  const char *name;
  std::vector<Edit_Step> steps;
};

// Offsets through the edits since the adoption, both ways, for edits in any order: what a fresh
// replay of the same edits on a string says.
TEST(Syntax_State, OffsetsMapThroughTheEditsSinceTheAdoption) {
  const std::string source = "int alpha = 1;\nint beta = 2;\nint gamma = 3;\n";
  for (const Edit_Case &c : {Edit_Case{"typing a word", {{14, 14, "x"}, {15, 15, "y"}, {16, 16, "z"}}},
                             Edit_Case{"typing, then a line above", {{29, 29, "q"}, {30, 30, "r"}, {0, 0, "int n;\n"}}},
                             Edit_Case{"a deletion and an insertion after it", {{4, 9, ""}, {20, 20, "long "}}},
                             Edit_Case{"a replacement, then typing into it", {{15, 18, "long"}, {17, 17, "--"}}},
                             Edit_Case{"backspaces", {{13, 14, ""}, {12, 13, ""}, {11, 12, ""}}}}) {
    Parsed_Doc d("c", source);
    // Each original byte that no edit touched: where a fresh replay of the edits puts it.
    std::vector<int64_t> where(source.size() + 1);
    for (size_t i = 0; i <= source.size(); i++) where[i] = int64_t(i);
    std::vector<bool> touched(source.size() + 1, false);
    for (const Edit_Step &st : c.steps) {
      edit(d.buffer, st.start, st.end, st.with);
      const int64_t added = int64_t(std::string_view(st.with).size()) - (st.end - st.start);
      for (size_t i = 0; i <= source.size(); i++) {
        if (touched[i])
          continue;
        if (where[i] > st.start && where[i] < st.end)
          touched[i] = true;
        else if (where[i] >= st.end && !(where[i] == st.start && st.start == st.end))
          where[i] += added;
      }
    }
    std::map<int64_t, int> landed;  // how many untouched offsets land on each
    for (size_t i = 0; i <= source.size(); i++)
      if (!touched[i])
        landed[where[i]]++;
    for (size_t i = 0; i <= source.size(); i++) {
      if (touched[i])
        continue;
      EXPECT_EQ(syntax::buffer_offset(d.syntax, int64_t(i), text::Bias::Before).offset, where[i])
          << c.name << " at " << i;
      if (landed[where[i]] == 1) {
        EXPECT_EQ(syntax::adopted_offset(d.syntax, where[i], text::Bias::Before).offset, int64_t(i))
            << c.name << " back from " << where[i];
      }
    }
  }
}

// The captures of every byte of `text` from a syntax state (-1 where none), through highlights().
std::vector<int> captures_of(syntax::Syntax *s, int64_t length) {
  std::vector<syntax::Highlight_Span> spans;
  syntax::highlights(s, 0, length, spans);
  std::vector<int> at(size_t(length), -1);
  for (const syntax::Highlight_Span &sp : spans)
    for (int64_t i = sp.start; i < sp.end; i++) at[size_t(i)] = sp.capture;
  return at;
}

// Before the worker's parse of an edit is adopted, the colours are the adopted ones moved through
// the edits, and those of the top-level nodes around the edits come from a parse of them as they
// are now: every byte, typed or not, has the colour a fresh parse of the whole new text gives it.
TEST(Syntax_State, ColoursAfterAnEditEqualAFreshParsesBeforeTheParseIsAdopted) {
  std::string source;
  for (int i = 0; i < 40; i++)
    source += "/* block " + std::to_string(i) + " */\nstatic int f" + std::to_string(i) + "(int x) {\n  return x * " +
              std::to_string(i) + ";\n}\n\n";
  const int64_t second = int64_t(source.find("/* block 1 */"));
  const int64_t comment_inside = int64_t(source.find("block 7")) + 6;
  const int64_t line_end = int64_t(source.find(";\n}", source.find("f20"))) + 1;
  for (const Edit_Case &c :
       {Edit_Case{"a declaration above", {{second, second, "int added = 7;\n"}}},
        Edit_Case{"a blank line typed after a statement, twice",
                  {{line_end, line_end, "\n"}, {line_end + 1, line_end + 1, "\n"}}},
        Edit_Case{"a function removed", {{second, int64_t(source.find("/* block 2 */")), ""}}},
        Edit_Case{"words typed into a comment",
                  {{comment_inside, comment_inside, "n"}, {comment_inside + 1, comment_inside + 1, "ew "}}},
        Edit_Case{
            "a statement typed letter by letter",
            {{line_end, line_end, "\n  x"}, {line_end + 4, line_end + 4, "++"}, {line_end + 6, line_end + 6, ";"}}}}) {
    Parsed_Doc d("c", source);
    std::string now = source;
    std::vector<std::pair<int64_t, int64_t>> typed;  // new text, in the coordinates of `now`
    for (const Edit_Step &st : c.steps) {
      edit(d.buffer, st.start, st.end, st.with);
      now.replace(size_t(st.start), size_t(st.end - st.start), st.with);
      const int64_t n = int64_t(std::string_view(st.with).size()), added = n - (st.end - st.start);
      for (auto &[a, b] : typed)
        if (a >= st.end)
          a += added, b += added;
      if (n > 0)
        typed.push_back({st.start, st.start + n});
    }
    ASSERT_FALSE(d.syntax->edits.empty()) << c.name;
    const std::vector<int> moved = captures_of(d.syntax, int64_t(now.size()));
    Parsed_Doc fresh("c", now);
    const std::vector<int> want = captures_of(fresh.syntax, int64_t(now.size()));
    ASSERT_EQ(moved.size(), want.size());
    for (size_t i = 0; i < now.size(); i++) {
      bool in_typed = false;
      for (auto [a, b] : typed) in_typed |= int64_t(i) >= a && int64_t(i) < b;
      EXPECT_EQ(moved[i], want[i]) << c.name << ": " << (in_typed ? "typed " : "") << "byte " << i << " '" << now[i]
                                   << "'";
    }
    // Once the worker's parse is adopted, every byte is as a fresh parse has it.
    ASSERT_TRUE(wait_adopted(d.syntax));
    EXPECT_TRUE(d.syntax->edits.empty());
    EXPECT_EQ(captures_of(d.syntax, int64_t(now.size())), want) << c.name;
  }
}

// In Markdown the code of a fenced block and the words of a paragraph are coloured by languages
// injected into the document's. An edit beside them keeps their colours until the worker's parse
// is adopted: the parse of the text around the edit, in the document's own language, colours only
// what that language colours.
TEST(Syntax_State, InjectedColoursBesideAnEditStayUntilTheParseIsAdopted) {
  std::string source;
  for (int i = 0; i < 12; i++)
    source += "## Part " + std::to_string(i) + "\n\nSome *words* and `code` here.\n\n```c\nint x" + std::to_string(i) +
              " = " + std::to_string(i) + ";\n```\n\n";
  const int64_t at = int64_t(source.find("here.", source.find("Part 5"))) + 4;
  Parsed_Doc d("markdown", source);
  ASSERT_GT(d.syntax->layers.size(), 1u) << "the injected languages are parsed";
  edit(d.buffer, at, at, " too");
  std::string now = source;
  now.insert(size_t(at), " too");
  ASSERT_FALSE(d.syntax->edits.empty());
  const std::vector<int> moved = captures_of(d.syntax, int64_t(now.size()));
  Parsed_Doc fresh("markdown", now);
  const std::vector<int> want = captures_of(fresh.syntax, int64_t(now.size()));
  ASSERT_EQ(moved.size(), want.size());
  for (size_t i = 0; i < now.size(); i++)
    if (int64_t(i) < at || int64_t(i) >= at + 4) {
      EXPECT_EQ(moved[i], want[i]) << "byte " << i << " '" << now[i] << "'";
    }
}

// The adopted tree stays as parsed after an edit (the main thread edits no tree); a consumer that
// needs the text as it is now gets a tree that equals a fresh parse of it.
TEST(Syntax_State, AnEditLeavesTheAdoptedTreeAndCurrentTreeIsAFreshParsesTree) {
  const std::string source = "int f(int a) {\n  return a;\n}\n";
  Parsed_Doc d("c", source);
  const std::string before = sexp(d.syntax->layers[0].tree);
  edit(d.buffer, 15, 15, "  a++;\n");
  edit(d.buffer, 0, 0, "static ");
  const std::string now = text::to_string(d.buffer->root);
  EXPECT_EQ(sexp(d.syntax->layers[0].tree), before);
  EXPECT_EQ(ts_node_end_byte(ts_tree_root_node(d.syntax->layers[0].tree)), uint32_t(source.size()));
  TSTree *current = syntax::current_tree(d.syntax, 0);
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(sexp(current), fresh_sexp(lang("c"), now));
  EXPECT_EQ(ts_node_end_byte(ts_tree_root_node(current)), uint32_t(now.size()));
  // One more edit: the kept current tree takes only it.
  edit(d.buffer, int64_t(now.size()), int64_t(now.size()), "int g;\n");
  current = syntax::current_tree(d.syntax, 0);
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(sexp(current), fresh_sexp(lang("c"), text::to_string(d.buffer->root)));
}

// Brackets pair up through the edits since the adoption; a bracket that was edited pairs with
// nothing until its parse is adopted.
TEST(Syntax_State, BracketsPairThroughTheEditsSinceTheAdoption) {
  const std::string source = "int f(int a) {\n  return (a + 1);\n}\n";
  Parsed_Doc d("c", source);
  edit(d.buffer, 0, 0, "/* c */ ");
  const int64_t open_paren = int64_t(source.find("(a")) + 8, close_paren = int64_t(source.find("1)")) + 1 + 8;
  syntax::Byte_Range open, close;
  ASSERT_TRUE(syntax::matching_bracket(d.syntax, open_paren + 1, open, close));
  EXPECT_EQ(open.start, open_paren);
  EXPECT_EQ(close.start, close_paren);
  EXPECT_EQ(close.end, close_paren + 1);
  // The closing brace replaced by another: no pair for the opening one.
  const int64_t brace_open = int64_t(source.find('{')) + 8, brace_close = int64_t(source.rfind('}')) + 8;
  ASSERT_TRUE(syntax::matching_bracket(d.syntax, brace_open + 1, open, close));
  EXPECT_EQ(close.start, brace_close);
  edit(d.buffer, brace_close, brace_close + 1, "}");
  EXPECT_FALSE(syntax::matching_bracket(d.syntax, brace_open + 1, open, close));
  ASSERT_TRUE(wait_adopted(d.syntax));
  ASSERT_TRUE(syntax::matching_bracket(d.syntax, brace_open + 1, open, close));
  EXPECT_EQ(close.start, brace_close);
}

// In a long text with edits not parsed yet, a line's indentation comes from a parse of the
// top-level nodes around it, not of the whole text: the same as a fresh parse of the whole
// text gives.
TEST(Syntax_State, ALongTextsLineIsIndentedFromAWindowAsFromAWholeParse) {
  std::string source;
  for (int i = 0; i < 4000; i++)
    source += "static int f" + std::to_string(i) + "(int x) {\n    if (x) {\n        return " + std::to_string(i) +
              ";\n    }\n    return 0;\n}\n";
  ASSERT_GT(int64_t(source.size()), syntax::WINDOW_PARSE_MAX);
  Parsed_Doc d("c", source);
  // A line broken after "if (x) {" in the middle of the text, and one after the function.
  const int64_t brace = int64_t(source.find("{\n", source.find("f2000(") + 12)) + 1;
  edit(d.buffer, brace, brace, "\n");
  const int64_t after = int64_t(source.find("static int f2001(")) + 1;  // past the first line break
  edit(d.buffer, after, after, "\n");
  const std::string now = text::to_string(d.buffer->root);
  const int64_t broken = std::count(now.begin(), now.begin() + brace + 1, '\n');
  const int64_t blank = std::count(now.begin(), now.begin() + after, '\n');
  TSTree *window =
      syntax::window_tree(d.syntax, text::line_start(d.buffer->root, broken), text::line_start(d.buffer->root, broken));
  ASSERT_NE(window, nullptr);
  const TSNode w = ts_tree_root_node(window);
  EXPECT_LT(ts_node_end_byte(w) - ts_node_start_byte(w), 4096u) << "a window, not the whole text";
  Parsed_Doc fresh("c", now);
  // The window's function is the whole parse's, at the same place.
  const TSNode whole = ts_tree_root_node(fresh.syntax->layers[0].tree);
  const TSNode in_window = ts_node_named_child(w, 0);
  const TSNode in_whole = ts_node_first_child_for_byte(whole, ts_node_start_byte(in_window));
  char *a = ts_node_string(in_window), *b = ts_node_string(in_whole);
  EXPECT_STREQ(a, b);
  free(a);
  free(b);
  EXPECT_EQ(ts_node_start_byte(in_window), ts_node_start_byte(in_whole));
  for (int64_t line : {broken, blank, broken + 1, int64_t(2)}) {
    const syntax::Indent_Result got = syntax::indent_for_line(d.syntax, line, 4);
    const syntax::Indent_Result want = syntax::indent_for_line(fresh.syntax, line, 4);
    EXPECT_EQ(got.columns, want.columns) << "line " << line;
    EXPECT_EQ(got.answered, want.answered) << "line " << line;
  }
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

namespace {

// What each wake of a Markdown state's worker found published, read before the main thread
// adopts anything: the count of layers in a set not yet adopted, and whether folds were ready.
struct Published {
  syntax::Syntax *syntax = nullptr;
  std::mutex lock;
  std::vector<size_t> layer_sets;
  const void *last_set = nullptr;  // the set seen last, counted once
  bool folds = false;
};

void record_published(void *data) {
  auto *p = static_cast<Published *>(data);
  std::lock_guard l(p->lock);
  std::lock_guard s(p->syntax->lock);
  if (p->syntax->new_layers_ready && p->syntax->new_layers.data() != p->last_set) {
    p->layer_sets.push_back(p->syntax->new_layers.size());
    p->last_set = p->syntax->new_layers.data();
  }
  p->folds = p->folds || p->syntax->new_folds_ready;
}

}

// A first parse publishes its root layer before it parses the injected ones, so that a large
// document is coloured by its own grammar meanwhile; then the whole set follows.
TEST(Syntax_Worker, FirstParsePublishesRootBeforeInjectedLayers) {
  struct Case {
    const char *lang, *text;
    std::vector<size_t> sets;
  } cases[] = {
      {"markdown", "# Title\n\nSome *emphasis*.\n\n```c\nint x = 1;\n```\n", {1, 4}},
      {"c", "int main(void) { return 0; }\n", {1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lang);
    Published published;
    syntax::hold_first_parses(true);
    text::Buffer *b = text::buffer_from_string(c.text);
    published.syntax = syntax::create(lang(c.lang), b, record_published, &published);
    syntax::hold_first_parses(false);
    test_support::eventually([&] {
      std::lock_guard l(published.lock);
      return published.folds;
    });
    {
      std::lock_guard l(published.lock);
      EXPECT_TRUE(published.folds);
      EXPECT_EQ(published.layer_sets, c.sets);
    }
    ASSERT_TRUE(wait_adopted(published.syntax));
    EXPECT_EQ(published.syntax->layers.size(), c.sets.back());
    syntax::destroy(published.syntax);
    text::buffer_destroy(b);
  }
}

namespace {

std::string markdown_sections(int count) {
  std::string text;
  for (int i = 0; i < count; i++) {
    const std::string n = std::to_string(i);
    text += "## Part " + n + "\n\nSome *emphasis* and a `span`.\n\n- one\n- two\n\n```c\nint x" + n + ";\n```\n\n";
  }
  return text;
}

// Tree-sitter's frees, counted by the thread that makes them.
std::thread::id counted_thread;
std::atomic<uint64_t> frees_on_counted_thread{0};
void counting_free(void *p) {
  if (std::this_thread::get_id() == counted_thread)
    frees_on_counted_thread.fetch_add(1, std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

// The adoption of a new layer set leaves the freeing of the one it replaces to the worker: freeing
// the trees and ranges of a long Markdown text's layers took the frame that adopted its next set.
TEST(Syntax_Worker, ReplacedLayerSetIsFreedOffTheMainThread) {
  counted_thread = std::this_thread::get_id();
  ts_set_allocator(std::malloc, std::calloc, std::realloc, counting_free);
  {
    Parsed_Doc d("markdown", markdown_sections(40));
    syntax::Syntax *s = d.syntax;
    const size_t before = s->layers.size();
    ASSERT_GT(before, 100u);
    edit(d.buffer, 0, 0, "x");
    ASSERT_TRUE(test_support::eventually([&] {
      std::lock_guard lock(s->lock);
      return s->new_layers_ready && s->new_layers_version == d.buffer->version && s->new_folds_ready;
    }));
    frees_on_counted_thread = 0;
    syntax::update(s);
    EXPECT_EQ(s->layers_version, d.buffer->version);
    EXPECT_EQ(frees_on_counted_thread.load(), 0u);
    // The worker takes the replaced set.
    EXPECT_TRUE(test_support::eventually([&] {
      std::lock_guard lock(s->lock);
      return s->retired.empty();
    }));
  }
  ts_set_allocator(std::malloc, std::calloc, std::realloc, std::free);
}

// A worker told to quit while it applies a long batch of edits to many layers stops there: the
// window closing a long Markdown text it was typed into waited seconds for it.
TEST(Syntax_Worker, QuitStopsTheEditsOfALongBatch) {
  Parsed_Doc d("markdown", markdown_sections(400));
  syntax::Syntax *s = d.syntax;
  ASSERT_GT(s->layers.size(), 1000u);
  const uint64_t edits = 2000;
  text::transaction_begin(d.buffer, text::Edit_Kind::Other);
  // From the end backwards, each before the ones made already.
  const int64_t step = text::length(d.buffer) / int64_t(edits);
  for (uint64_t i = edits; i-- > 0;) text::replace(d.buffer, int64_t(i) * step, int64_t(i) * step, "x");
  text::transaction_end(d.buffer);
  ASSERT_TRUE(wait_adopted(s));
  const uint64_t layers = s->layers.size();  // the worker's too
  // Undone, they come to the worker in one batch.
  const uint64_t before = s->layer_edits.load();
  ASSERT_EQ(text::undo_with_markers(d.buffer).edits.size(), edits);
  ASSERT_TRUE(test_support::eventually([&] { return s->layer_edits.load() > before; }));
  {
    std::lock_guard lock(s->lock);
    s->quit.store(true);
  }
  s->signal.notify_all();
  s->worker.join();
  EXPECT_LT(s->layer_edits.load() - before, edits * layers / 2);
}

namespace {

std::string layer_shape(const syntax::Syntax *s) {
  std::ostringstream out;
  for (const syntax::Layer &l : s->layers) {
    out << l.lang->id << " " << l.start << "-" << (l.end == syntax::LAYER_END ? -1 : l.end);
    for (const TSRange &r : l.ranges)
      out << " [" << r.start_byte << "," << r.end_byte << " " << r.start_point.row << ":" << r.start_point.column << "-"
          << r.end_point.row << ":" << r.end_point.column << "]";
    const TSNode root = ts_tree_root_node(l.tree);
    const TSPoint a = ts_node_start_point(root), b = ts_node_end_point(root);
    out << " root " << a.row << ":" << a.column << "-" << b.row << ":" << b.column << " " << sexp(l.tree) << "\n";
  }
  return out.str();
}

}  // namespace

// Batches of edits typed into paragraphs (each batch reaching the worker at once, as undo and redo
// hand it over) leave the layers, their trees, folds and colours as a fresh parse of the text has
// them, and a layer past all of a batch's edits takes them as one.
TEST(Syntax_Worker, ABatchOfEditsMovesTheLayersPastItAsEachEditWould) {
  std::string source;
  for (int i = 0; i < 60; i++) {
    const std::string n = std::to_string(i);
    source += "## Part " + n + "\n\nSome *text* " + n + " here.\n\n```c\nint f" + n + "(void) {\n  return " + n +
              ";\n}\n```\n\n";
  }
  Parsed_Doc d("markdown", source);
  syntax::Syntax *s = d.syntax;
  std::mt19937_64 rng(20261228);
  const char *typed[] = {"x", "yz", " ", "\n", "ab\ncd", "\n\nnew paragraph\n\n"};
  for (int round = 0; round < 12; round++) {
    std::string text = text::to_string(d.buffer->root);
    // The paragraphs' words: typing goes there, a few keys apart.
    std::vector<int64_t> spots;
    for (size_t at = text.find("here"); at != std::string::npos; at = text.find("here", at + 1))
      spots.push_back(int64_t(at) + 2);
    int64_t at = spots[rng() % spots.size()];
    const int keys = 2 + int(rng() % 12);
    text::transaction_begin(d.buffer, text::Edit_Kind::Other);
    for (int k = 0; k < keys; k++) {
      const char *t = typed[rng() % std::size(typed)];
      text::replace(d.buffer, at, at, t);
      at += int64_t(std::strlen(t)) - int64_t(rng() % 2);
    }
    text::transaction_end(d.buffer);
    ASSERT_TRUE(wait_adopted(s));
    for (int step = 0; step < 2; step++) {
      const uint64_t layers = s->layers.size(), before = s->layer_edits.load();
      const size_t edits =
          (step == 0 ? text::undo_with_markers(d.buffer) : text::redo_with_markers(d.buffer)).edits.size();
      ASSERT_TRUE(wait_adopted(s));
      if (edits > 1) {
        EXPECT_LT(s->layer_edits.load() - before, layers * edits) << round;
      }
      const std::string now = text::to_string(d.buffer->root);
      Parsed_Doc fresh("markdown", now);
      ASSERT_EQ(layer_shape(s), layer_shape(fresh.syntax)) << "round " << round << " step " << step;
      EXPECT_EQ(s->folds, fresh.syntax->folds) << "round " << round;
      std::vector<syntax::Highlight_Span> got, want;
      syntax::highlights(s, 0, int64_t(now.size()), got);
      syntax::highlights(fresh.syntax, 0, int64_t(now.size()), want);
      EXPECT_EQ(got, want) << "round " << round;
    }
  }
}

// A batch's edits joined into one move text past them as the edits one after another do: random
// insertions, deletions and replacements over several lines, in any order, checked at every
// position past the batch against the text the edits make.
TEST(Syntax_State, JoinedEditsMoveTheTextPastThemAsEachEditDoes) {
  auto point_in = [](const std::string &s, size_t at) {
    TSPoint p{0, 0};
    for (size_t i = 0; i < at; i++) {
      if (s[i] == '\n') {
        p.row++;
        p.column = 0;
      } else {
        p.column++;
      }
    }
    return p;
  };
  std::mt19937_64 rng(1228);
  const char *pieces[] = {"", "a", "bc", "\n", "d\ne", "\n\n", "fgh\n"};
  for (int round = 0; round < 300; round++) {
    std::string text;
    for (int i = 0; i < 12; i++) text += std::string(size_t(rng() % 6), 'w') + "\n";
    const std::string original = text;
    std::vector<TSInputEdit> edits;
    const int count = 1 + int(rng() % 6);
    for (int k = 0; k < count; k++) {
      const size_t start = rng() % (text.size() + 1);
      const size_t old_end = std::min(text.size(), start + size_t(rng() % 4));
      const std::string with = pieces[rng() % std::size(pieces)];
      TSInputEdit e{uint32_t(start),       uint32_t(old_end),       uint32_t(start + with.size()),
                    point_in(text, start), point_in(text, old_end), {}};
      text.replace(start, old_end - start, with);
      e.new_end_point = point_in(text, start + with.size());
      edits.push_back(e);
    }
    const TSInputEdit joined = syntax::joined_edit(edits);
    ASSERT_EQ(int64_t(text.size()) - int64_t(joined.new_end_byte),
              int64_t(original.size()) - int64_t(joined.old_end_byte));
    EXPECT_EQ(original.substr(0, joined.start_byte), text.substr(0, joined.start_byte));
    for (size_t at = joined.old_end_byte + 1; at <= original.size(); at++) {
      const TSPoint p = point_in(original, at);
      TSRange r{p, p, uint32_t(at), uint32_t(at)};
      syntax::range_edit(r, joined);
      const size_t moved = at + text.size() - original.size();
      const TSPoint q = point_in(text, moved);
      ASSERT_EQ(r.start_byte, moved) << round;
      ASSERT_EQ(r.start_point.row, q.row) << round << " at " << at;
      ASSERT_EQ(r.start_point.column, q.column) << round << " at " << at;
    }
  }
}
