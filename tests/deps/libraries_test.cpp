// The libraries the program is built on, each doing one real thing.
#include "fonts/embedded_files.h"
#include "syntax/grammar_table.h"

#include <duckdb.h>
#include <ft2build.h>
#include FT_FREETYPE_H
// Must come before pcre2.h, which uses it to map the plain pcre2_ names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <tree_sitter/api.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// A file that can't be opened gives an empty string, not an error, so the caller has to check for
// that.
static std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Returns nullptr for an unknown name; the match is exact, case included.
static const syntax::Grammar *find_grammar(const char *name) {
  for (size_t i = 0; i < syntax::GRAMMAR_COUNT; i++)
    if (std::strcmp(syntax::GRAMMARS[i].name, name) == 0)
      return &syntax::GRAMMARS[i];
  return nullptr;
}

TEST(Grammars, EveryGrammarLoadsWithASupportedAbi) {
  // A fixed count, so adding or removing a grammar means changing this number too.
  EXPECT_EQ(syntax::GRAMMAR_COUNT, 76u);
  TSParser *parser = ts_parser_new();
  for (size_t i = 0; i < syntax::GRAMMAR_COUNT; i++) {
    const syntax::Grammar &g = syntax::GRAMMARS[i];
    const TSLanguage *lang = g.entry();
    ASSERT_NE(lang, nullptr) << g.name;
    uint32_t abi = ts_language_abi_version(lang);
    EXPECT_GE(abi, 13u) << g.name;
    EXPECT_LE(abi, 15u) << g.name;
    // The table records each grammar's ABI beside its entry function, and the two must agree.
    EXPECT_EQ(int(abi), g.abi) << g.name;
    EXPECT_TRUE(ts_parser_set_language(parser, lang)) << g.name;
  }
  ts_parser_delete(parser);
}

TEST(Grammars, CParsesAndHighlightsQueryCaptures) {
  const syntax::Grammar *c = find_grammar("c");
  ASSERT_NE(c, nullptr);
  TSParser *parser = ts_parser_new();
  ASSERT_TRUE(ts_parser_set_language(parser, c->entry()));
  const std::string source = "#include <stdio.h>\nint main(void) {\n  return printf(\"%d\\n\", 42);\n}\n";
  TSTree *tree = ts_parser_parse_string(parser, nullptr, source.data(), uint32_t(source.size()));
  ASSERT_NE(tree, nullptr);
  TSNode root = ts_tree_root_node(tree);
  EXPECT_STREQ(ts_node_type(root), "translation_unit");
  // True if a syntax error lies anywhere below the root, so this covers the whole source.
  EXPECT_FALSE(ts_node_has_error(root));

  std::string query_text =
      read_file(std::string(ORVEX_SOURCE_DIR) + "/node_modules/tree-sitter-c/queries/highlights.scm");
  ASSERT_FALSE(query_text.empty());
  uint32_t error_offset = 0;
  TSQueryError error = TSQueryErrorNone;
  // On failure the query is null and error_offset is the byte position in the query text, which
  // the message below prints.
  TSQuery *query = ts_query_new(c->entry(), query_text.data(), uint32_t(query_text.size()), &error_offset, &error);
  ASSERT_NE(query, nullptr) << "query error " << int(error) << " at " << error_offset;
  TSQueryCursor *cursor = ts_query_cursor_new();
  ts_query_cursor_exec(cursor, query, root);
  TSQueryMatch match;
  uint32_t capture_index = 0;
  std::set<std::string> names;
  int captures = 0;
  // Captures come one at a time in source order; capture_index says which capture of the match is
  // the current one.
  while (ts_query_cursor_next_capture(cursor, &match, &capture_index)) {
    uint32_t len = 0;
    const char *name = ts_query_capture_name_for_id(query, match.captures[capture_index].index, &len);
    // The name is built from its reported length. The set keeps distinct names, while the counter
    // also counts repeats.
    names.insert(std::string(name, len));
    captures++;
  }
  EXPECT_GT(captures, 5);
  EXPECT_TRUE(names.count("keyword")) << "no keyword capture";
  EXPECT_TRUE(names.count("string")) << "no string capture";
  // Released in reverse order of creation, as the cursor works on both the query and the tree.
  ts_query_cursor_delete(cursor);
  ts_query_delete(query);
  ts_tree_delete(tree);
  ts_parser_delete(parser);
}

TEST(DuckDb, InMemoryDatabaseAnswersSelect42) {
  duckdb_database db = nullptr;
  duckdb_connection con = nullptr;
  // A null path opens a database in memory, so no file is left behind.
  ASSERT_EQ(duckdb_open(nullptr, &db), DuckDBSuccess);
  ASSERT_EQ(duckdb_connect(db, &con), DuckDBSuccess);
  duckdb_result result;
  ASSERT_EQ(duckdb_query(con, "SELECT 42", &result), DuckDBSuccess) << duckdb_result_error(&result);
  ASSERT_EQ(duckdb_row_count(&result), 1u);
  EXPECT_EQ(duckdb_value_int64(&result, 0, 0), 42);
  duckdb_destroy_result(&result);

  // The result is reused, so the earlier one had to be destroyed first. A failed query fills it
  // too: it holds the error message, which must be read before the destroy below.
  ASSERT_EQ(duckdb_query(con, "SELEC 1", &result), DuckDBError);
  EXPECT_NE(std::strstr(duckdb_result_error(&result), "syntax error"), nullptr);
  duckdb_destroy_result(&result);
  duckdb_disconnect(&con);
  duckdb_close(&db);
}

TEST(Vterm, SgrRedColoursTheCell) {
  VTerm *vt = vterm_new(5, 20);
  vterm_set_utf8(vt, 1);
  VTermScreen *screen = vterm_obtain_screen(vt);
  // The screen layer has to be reset before its first use.
  vterm_screen_reset(screen, 1);
  // SGR 31 selects foreground colour 1 (31 - 30), then X lands in the top left cell.
  const char bytes[] = "\033[31mX";
  vterm_input_write(vt, bytes, sizeof bytes - 1);
  VTermScreenCell cell;
  ASSERT_TRUE(vterm_screen_get_cell(screen, VTermPos{0, 0}, &cell));
  EXPECT_EQ(cell.chars[0], uint32_t('X'));
  ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.fg));
  EXPECT_EQ(cell.fg.indexed.idx, 1);
  // Converts the colour in place, so the index has to be checked before this. The bounds below
  // accept any clear red, not one exact palette value.
  vterm_screen_convert_color_to_rgb(screen, &cell.fg);
  EXPECT_GT(cell.fg.rgb.red, 0x80);
  EXPECT_LT(cell.fg.rgb.green, 0x40);
  // Frees the screen as well, which belongs to the terminal.
  vterm_free(vt);
}

TEST(Pcre2, JitCompilesAndMatches) {
  int err = 0;
  PCRE2_SIZE err_offset = 0;
  const char *pattern = "(?<word>\\p{L}+)\\s+\\d+";
  pcre2_code *re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP,
                                 &err, &err_offset, nullptr);
  ASSERT_NE(re, nullptr);
  ASSERT_EQ(pcre2_jit_compile(re, PCRE2_JIT_COMPLETE), 0);
  pcre2_match_data *md = pcre2_match_data_create_from_pattern(re, nullptr);
  const std::string subject = "== grüß 42 ==";
  int rc = pcre2_jit_match(re, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, md, nullptr);
  // The highest matched group plus one: the whole match and group 1.
  ASSERT_EQ(rc, 2);
  PCRE2_SIZE *ov = pcre2_get_ovector_pointer(md);
  // Pair 1 of the offsets is the named group. They count bytes: "grüß" runs from 3 to 9, six bytes
  // for four letters.
  EXPECT_EQ(subject.substr(ov[2], ov[3] - ov[2]), "grüß");
  pcre2_match_data_free(md);
  pcre2_code_free(re);
}

// The in-tree build: its version, a working JIT, and non-ASCII character types matched by the JIT
// in invalid-UTF-8 mode (10.42's JIT let \S+ match only the ASCII letters of "ς Ωmega").
TEST(Pcre2, InTreeBuildHasAJitThatMatchesNonAsciiTypes) {
  char version[64] = {};
  ASSERT_GT(pcre2_config(PCRE2_CONFIG_VERSION, version), 0);
  EXPECT_EQ(std::string(version).substr(0, 5), "10.46");
  uint32_t jit = 0;
  ASSERT_EQ(pcre2_config(PCRE2_CONFIG_JIT, &jit), 0);
  ASSERT_EQ(jit, 1u);
  struct Case {
    const char *pattern, *subject;
    std::vector<std::string> matches;
  };
  // Literals are split where a b or a digit follows a hex escape, which would otherwise swallow
  // it.
  const Case cases[] = {
      {"\\S+", "\xCF\x82 \xCE\xA9mega", {"\xCF\x82", "\xCE\xA9mega"}},
      {"\\W+",
       "a\xE2\x80\x94\xF0\x9F\x98\x80"
       "b",
       {"\xE2\x80\x94\xF0\x9F\x98\x80"}},
      {"\\D+",
       "1\xE4\xB8\xAD\xE6\x96\x87"
       "2",
       {"\xE4\xB8\xAD\xE6\x96\x87"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pattern);
    int err = 0;
    PCRE2_SIZE err_offset = 0;
    pcre2_code *re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(c.pattern), PCRE2_ZERO_TERMINATED,
                                   PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &err, &err_offset, nullptr);
    ASSERT_NE(re, nullptr);
    ASSERT_EQ(pcre2_jit_compile(re, PCRE2_JIT_COMPLETE), 0);
    pcre2_match_data *md = pcre2_match_data_create_from_pattern(re, nullptr);
    const std::string subject = c.subject;
    std::vector<std::string> found;
    // Collects every match from left to right. For \S+ on "ς Ωmega" the matches are bytes 0 to 2
    // and 3 to 9; the try at 9, the end of the subject, finds nothing and ends the loop.
    for (size_t at = 0; at <= subject.size();) {
      const int rc =
          pcre2_jit_match(re, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), at, 0, md, nullptr);
      if (rc < 0)
        break;
      const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(md);
      found.push_back(subject.substr(ov[0], ov[1] - ov[0]));
      // An empty match would leave the position unchanged and loop forever, so it moves on by one
      // byte.
      at = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
    }
    EXPECT_EQ(found, c.matches);
    pcre2_match_data_free(md);
    pcre2_code_free(re);
  }
}

TEST(Fonts, EveryEmbeddedFileLoadsWithFreeType) {
  FT_Library ft = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&ft), 0);
  // The monospaced family's four faces, the symbols and icon fonts, and 22 files of drawing fonts.
  EXPECT_EQ(fonts::EMBEDDED_FILE_COUNT, 28u);
  for (size_t i = 0; i < fonts::EMBEDDED_FILE_COUNT; i++) {
    const fonts::Embedded_File &f = fonts::EMBEDDED_FILES[i];
    // The order of the table matters: the six interface fonts come first, at 0 to 5, and the 22
    // drawing files follow.
    EXPECT_EQ(f.drawing, i >= 6) << f.name;
    FT_Face face = nullptr;
    // FreeType reads the font from this memory without copying it, so the data must stay in place
    // until the face is done.
    ASSERT_EQ(FT_New_Memory_Face(ft, f.data, FT_Long(f.size), 0, &face), 0) << f.name;
    // A drawing family in character subsets lists its Basic Latin one first; the later ones hold
    // a few characters each.
    const bool later_subset = i > 0 && std::strcmp(fonts::EMBEDDED_FILES[i - 1].name, f.name) == 0;
    if (later_subset) {
      EXPECT_GT(face->num_glyphs, 1) << f.name << " " << i;
      // This path skips the release at the end of the loop, so it frees the face itself.
      FT_Done_Face(face);
      continue;
    }
    EXPECT_GT(face->num_glyphs, 100) << f.name;
    // The symbols font holds icons only, in the private-use planes; the icon font in the
    // private-use area of the first plane.
    FT_ULong probe = std::strstr(f.name, "Symbols") ? 0xF0001 : std::strcmp(f.name, "codicon") == 0 ? 0xEA60 : 'a';
    // Glyph index 0 means that the font has no glyph for the character.
    EXPECT_NE(FT_Get_Char_Index(face, probe), 0u) << f.name;
    FT_Done_Face(face);
  }
  FT_Done_FreeType(ft);
}
