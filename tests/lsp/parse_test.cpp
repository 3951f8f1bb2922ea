// The record parsers: completions, markup, diagnostics, locations and signatures, each case of
// what a server may send, and that a parsed record owns its memory.
#include "lsp/parse.h"
#include "lsp_fixture.h"

#include <gtest/gtest.h>

using lsp::Encoding;
using lsp_test::Parsed;

namespace {

// The arena holds the strings and lists of the parsed records. It belongs to the fixture, so
// records stay readable to the end of a test, and each test starts with a new one.
struct Parse : ::testing::Test {
  base::Arena arena;
};

// Start line, start character, end line, end character: the order of the expected values below.
lsp::Range range(int64_t l0, int64_t c0, int64_t l1, int64_t c1) { return {{l0, c0}, {l1, c1}}; }

TEST_F(Parse, PositionsAndRanges) {
  struct Case {
    const char *what, *json;
    lsp::Range want;
  } cases[] = {
      {"plain", R"({"start":{"line":1,"character":2},"end":{"line":3,"character":4}})", range(1, 2, 3, 4)},
      {"floats truncated, negatives 0", R"({"start":{"line":1.9,"character":-2},"end":{"line":"3"}})",
       range(1, 0, 0, 0)},
      {"out-of-range floats are missing", R"({"start":{"line":1e300,"character":9223372036854775808}})",
       range(0, 0, 0, 0)},
      {"an end before its start is kept", R"({"start":{"line":5,"character":0},"end":{"line":1,"character":0}})",
       range(5, 0, 1, 0)},
      {"not an object", "[1,2]", range(0, 0, 0, 0)},
  };
  // The temporary Parsed lives to the end of the full expression, long enough for parse_range to
  // return its range by value.
  for (const Case &c : cases) EXPECT_EQ(lsp::parse_range(Parsed(c.json).value()), c.want) << c.what;
  EXPECT_EQ(lsp::parse_range(nullptr), range(0, 0, 0, 0));
}

TEST_F(Parse, Locations) {
  // A link carries up to two ranges: targetRange becomes full_range, and targetSelectionRange
  // becomes range. Here only the first is sent and fills both.
  Parsed link(
      R"({"targetUri":"file:///a","targetRange":{"start":{"line":1,"character":0},"end":{"line":9,"character":1}}})");
  lsp::Location l = lsp::parse_location(link.value(), arena);
  EXPECT_EQ(l.uri, "file:///a");
  EXPECT_EQ(l.full_range, range(1, 0, 9, 1));
  EXPECT_EQ(l.range, l.full_range) << "a link without a selection range selects the whole target";

  Parsed both(R"({"targetUri":"file:///b","targetRange":{"start":{"line":1}},
                  "targetSelectionRange":{"start":{"line":2},"end":{"line":2,"character":3}}})");
  l = lsp::parse_location(both.value(), arena);
  EXPECT_EQ(l.range, range(2, 0, 2, 3));
  // The targetRange has no end, which reads as 0, 0 and leaves the range reversed. It is not
  // repaired from the selection range.
  EXPECT_EQ(l.full_range, range(1, 0, 0, 0));

  // The other shape a server may send, with uri and range. It has a single range, which fills both
  // fields.
  Parsed plain(R"({"uri":"file:///c%20d","range":{"start":{"line":4,"character":5},"end":{"line":4,"character":6}}})");
  l = lsp::parse_location(plain.value(), arena);
  EXPECT_EQ(l.uri, "file:///c%20d") << "as sent, not decoded";
  EXPECT_EQ(l.range, range(4, 5, 4, 6));
  EXPECT_EQ(l.full_range, l.range);

  // A uri of the wrong kind gives an empty string, so a caller has to expect a location without a
  // target.
  Parsed bad_uri(R"({"targetUri":7})");
  EXPECT_EQ(lsp::parse_location(bad_uri.value(), arena).uri, "");
}

TEST_F(Parse, TextEditsAndCommands) {
  // The 5 is no object and the last element has a mistyped text and no range, yet both take their
  // place in the list, so the index of a record equals the index of its element.
  Parsed edits(R"([{"range":{"start":{"line":1}},"newText":"x"}, 5, {"newText":3}])");
  base::List<lsp::Text_Edit> e = lsp::parse_text_edits(edits.value(), arena);
  ASSERT_EQ(e.size(), 3) << "one record per element, objects or not";
  EXPECT_EQ(e[0].new_text, "x");
  EXPECT_EQ(e[0].range, range(1, 0, 0, 0));
  EXPECT_EQ(e[1].new_text, "");
  EXPECT_EQ(e[2].new_text, "");
  // A single edit outside an array is not taken for a list of one.
  EXPECT_TRUE(lsp::parse_text_edits(Parsed(R"({"newText":"x"})").value(), arena).empty());

  // The arguments are kept as JSON text, not as a parsed value. That keeps two cases apart:
  // arguments sent as null give the text null, and arguments that were not sent give an empty
  // string.
  struct Case {
    const char *what, *json, *title, *command, *arguments;
  } cases[] = {
      {"arguments written back compact", R"({"title":"T","command":"c","arguments":[ 1 , {"a" : null} ]})", "T", "c",
       R"([1,{"a":null}])"},
      {"null arguments give the text null", R"({"title":"T","arguments":null})", "T", "", "null"},
      {"missing arguments give nothing", R"({"command":"c"})", "", "c", ""},
      {"mistyped strings are empty", R"({"title":1,"command":[]})", "", "", ""},
  };
  for (const Case &c : cases) {
    lsp::Command cmd = lsp::parse_command(Parsed(c.json).value(), arena);
    EXPECT_EQ(cmd.title, c.title) << c.what;
    EXPECT_EQ(cmd.command, c.command) << c.what;
    EXPECT_EQ(cmd.arguments, c.arguments) << c.what;
  }
}

// The shape of the value decides. A string is plain text. An object whose kind is a string is
// MarkupContent, and only the exact word markdown makes it Markdown. An object without such a kind
// is a MarkedString and becomes a fenced block, with an empty language if none was sent. The parts
// of an array are joined by a blank line, ---, and another blank line, and the result is Markdown
// even when the array is empty. Everything else is empty plain text.
TEST_F(Parse, Markup) {
  struct Case {
    const char *what, *json;
    lsp::Markup_Kind kind;
    const char *value;
  } cases[] = {
      {"a string is plain", R"("text")", lsp::Markup_Kind::Plain, "text"},
      {"MarkupContent markdown", R"({"kind":"markdown","value":"*x*"})", lsp::Markup_Kind::Markdown, "*x*"},
      {"MarkupContent plaintext", R"({"kind":"plaintext","value":"x"})", lsp::Markup_Kind::Plain, "x"},
      {"kind Markdown in capitals is plain", R"({"kind":"Markdown","value":"x"})", lsp::Markup_Kind::Plain, "x"},
      {"a MarkedString object is a fenced block", R"({"language":"c","value":"int x;"})", lsp::Markup_Kind::Markdown,
       "```c\nint x;\n```"},
      {"a null kind is a MarkedString", R"({"kind":null,"value":"v"})", lsp::Markup_Kind::Markdown, "```\nv\n```"},
      {"two MarkedStrings joined by a rule", R"(["a", {"language":"c","value":"b"}])", lsp::Markup_Kind::Markdown,
       "a\n\n---\n\n```c\nb\n```"},
      {"an empty array", "[]", lsp::Markup_Kind::Markdown, ""},
      {"anything else", "42", lsp::Markup_Kind::Plain, ""},
  };
  for (const Case &c : cases) {
    lsp::Markup m = lsp::parse_markup(Parsed(c.json).value(), arena);
    EXPECT_EQ(m.kind, c.kind) << c.what;
    EXPECT_EQ(m.value, c.value) << c.what;
  }
  // A null pointer, as for a member that was not sent, gives the same empty plain text as a value
  // of an unknown shape.
  lsp::Markup missing = lsp::parse_markup(nullptr, arena);
  EXPECT_EQ(missing.kind, lsp::Markup_Kind::Plain);
  EXPECT_EQ(missing.value, "");
}

// has_range tells a hover without a range from one whose range is all zeros. It stays false when
// the range is missing and when it is null.
TEST_F(Parse, Hover) {
  lsp::Hover h = lsp::parse_hover(
      Parsed(
          R"({"contents":{"kind":"markdown","value":"v"},"range":{"start":{"line":1},"end":{"line":1,"character":2}}})")
          .value(),
      arena);
  EXPECT_EQ(h.contents.value, "v");
  EXPECT_TRUE(h.has_range);
  // The start has no character, which reads as 0, so the range still counts as present.
  EXPECT_EQ(h.range, range(1, 0, 1, 2));
  h = lsp::parse_hover(Parsed("null").value(), arena);
  EXPECT_EQ(h.contents.kind, lsp::Markup_Kind::Plain);
  EXPECT_EQ(h.contents.value, "");
  EXPECT_FALSE(h.has_range) << "a null result is the empty hover";
  h = lsp::parse_hover(Parsed(R"({"contents":"x","range":null})").value(), arena);
  EXPECT_FALSE(h.has_range);
}

TEST_F(Parse, Diagnostics) {
  // Severity is truncated, then clamped: 2.7 gives 2, Warning, while 7 ends at Hint and -2 at
  // None. A numeric code is kept as decimal text with code_is_number set, so 42 and "E42" share
  // one field. A number beyond int64 leaves the code empty and the flag false, as if none had been
  // sent. tags is a set of bits: their order does not matter, and the unknown 5 and the string "1"
  // add nothing.
  struct Case {
    const char *what, *json;
    lsp::Diagnostic_Severity severity;
    const char *code;
    bool code_is_number;
    uint8_t tags;
    const char *data;
  } cases[] = {
      {"severity 7 clamps to hint, code 42", R"({"severity":7,"code":42})", lsp::Diagnostic_Severity::Hint, "42", true,
       0, ""},
      {"severity -2 clamps to none, code E42", R"({"severity":-2,"code":"E42"})", lsp::Diagnostic_Severity::None, "E42",
       false, 0, ""},
      {"float code truncated", R"({"severity":2.7,"code":-3.9})", lsp::Diagnostic_Severity::Warning, "-3", true, 0, ""},
      {"code out of range is missing", R"({"code":1e300})", lsp::Diagnostic_Severity::None, "", false, 0, ""},
      {"code of another kind", R"({"code":[1]})", lsp::Diagnostic_Severity::None, "", false, 0, ""},
      {"tags 2, 1, 5 give both", R"({"tags":[2,1,5,"1"]})", lsp::Diagnostic_Severity::None, "", false,
       lsp::Unnecessary | lsp::Deprecated, ""},
      {"data written back", R"({"data":{ "k" : [ true ] }})", lsp::Diagnostic_Severity::None, "", false, 0,
       R"({"k":[true]})"},
      {"null data is the text null", R"({"data":null})", lsp::Diagnostic_Severity::None, "", false, 0, "null"},
      {"severity missing", R"({})", lsp::Diagnostic_Severity::None, "", false, 0, ""},
  };
  for (const Case &c : cases) {
    // The parser takes the whole array, so each case object is wrapped into an array of one.
    std::string json = std::string("[") + c.json + "]";
    base::List<lsp::Diagnostic> list = lsp::parse_diagnostics(Parsed(json).value(), arena);
    ASSERT_EQ(list.size(), 1) << c.what;
    EXPECT_EQ(list[0].severity, c.severity) << c.what;
    EXPECT_EQ(list[0].code, c.code) << c.what;
    EXPECT_EQ(list[0].code_is_number, c.code_is_number) << c.what;
    EXPECT_EQ(list[0].tags, c.tags) << c.what;
    EXPECT_EQ(list[0].data, c.data) << c.what;
  }

  // A diagnostic with the remaining fields. The href inside codeDescription becomes the plain
  // string code_description, and each relatedInformation element becomes a record with a location
  // and a message.
  Parsed full(R"([{"range":{"start":{"line":2,"character":1},"end":{"line":2,"character":4}},"source":"clang",
     "message":"m","codeDescription":{"href":"https://x"},
     "relatedInformation":[{"location":{"uri":"file:///r","range":{"start":{"line":7}}},"message":"here"}, 3]}])");
  base::List<lsp::Diagnostic> list = lsp::parse_diagnostics(full.value(), arena);
  ASSERT_EQ(list.size(), 1);
  const lsp::Diagnostic &d = list[0];
  EXPECT_EQ(d.range, range(2, 1, 2, 4));
  EXPECT_EQ(d.source, "clang");
  EXPECT_EQ(d.message, "m");
  EXPECT_EQ(d.code_description, "https://x");
  // The 3 among the related entries is no object but still yields a record, with an empty message.
  ASSERT_EQ(d.related.size(), 2);
  EXPECT_EQ(d.related[0].location.uri, "file:///r");
  EXPECT_EQ(d.related[0].location.range, range(7, 0, 0, 0));
  EXPECT_EQ(d.related[0].message, "here");
  EXPECT_EQ(d.related[1].message, "");
  // An object where the array should be gives an empty list.
  EXPECT_TRUE(lsp::parse_diagnostics(Parsed("{}").value(), arena).empty());
}

// Elements that are not strings become empty strings and are not left out, so positions still
// match the array received. A lone string is not a list of one and gives nothing.
TEST_F(Parse, Strings) {
  lsp::Strings s = lsp::parse_strings(Parsed(R"(["a", 1, null, "b"])").value(), arena);
  ASSERT_EQ(s.size(), 4);
  EXPECT_EQ(s[0], "a");
  EXPECT_EQ(s[1], "");
  EXPECT_EQ(s[2], "");
  EXPECT_EQ(s[3], "b");
  EXPECT_TRUE(lsp::parse_strings(Parsed(R"("a")").value(), arena).empty());
}

TEST_F(Parse, CompletionLists) {
  // A result that is a bare array has no place for the isIncomplete flag and counts as complete.
  lsp::Completion_List bare = lsp::parse_completion_list(Parsed(R"([{"label":"a"},{"label":"b"}])").value(), arena);
  EXPECT_FALSE(bare.is_incomplete);
  ASSERT_EQ(bare.items.size(), 2);
  EXPECT_EQ(bare.items[1].label, "b") << "in the order received";

  // items is an object here, not an array, so no item is read; the flag beside it is still
  // honoured.
  lsp::Completion_List no_items =
      lsp::parse_completion_list(Parsed(R"({"isIncomplete":true,"items":{"label":"a"}})").value(), arena);
  EXPECT_TRUE(no_items.is_incomplete) << "kept without items";
  EXPECT_TRUE(no_items.items.empty());

  // A null result is a valid empty answer: complete and without items.
  lsp::Completion_List null_result = lsp::parse_completion_list(Parsed("null").value(), arena);
  EXPECT_FALSE(null_result.is_incomplete);
  EXPECT_TRUE(null_result.items.empty());

  lsp::Completion_List odd = lsp::parse_completion_list(Parsed(R"([3, {"label":"x"}])").value(), arena);
  ASSERT_EQ(odd.items.size(), 2) << "a record per element, objects or not";
  EXPECT_EQ(odd.items[0].label, "");
}

// The label stands in for the sort, filter and insert texts when they are not sent. The empty
// braces are the list's item defaults, absent for an item parsed alone. edit.present stays false,
// and that flag is how a caller knows to use insert_text instead of the edit.
TEST_F(Parse, CompletionItemWithOnlyALabel) {
  lsp::Completion_Item item = lsp::parse_completion_item(Parsed(R"({"label":"foo"})").value(), {}, arena);
  EXPECT_EQ(item.sort_text, "foo");
  EXPECT_EQ(item.filter_text, "foo");
  EXPECT_EQ(item.insert_text, "foo");
  EXPECT_EQ(item.kind, lsp::Completion_Item_Kind::None);
  EXPECT_EQ(item.insert_text_format, lsp::Insert_Text_Format::Plain);
  EXPECT_FALSE(item.edit.present);
  EXPECT_EQ(item.edit.new_text, "");
  EXPECT_FALSE(item.has_command);
  EXPECT_EQ(item.data, "");
  EXPECT_EQ(item.documentation.kind, lsp::Markup_Kind::Plain);
  EXPECT_EQ(item.documentation.value, "");
}

TEST_F(Parse, CompletionItemFields) {
  // Each row carries its own check, since the rows look at different fields.
  struct Case {
    const char *what, *json;
    std::function<void(const lsp::Completion_Item &)> check;
  } cases[] = {
      {"kind 26", R"({"kind":26})", [](auto &i) { EXPECT_EQ(i.kind, lsp::Completion_Item_Kind::None); }},
      {"kind 0", R"({"kind":0})", [](auto &i) { EXPECT_EQ(i.kind, lsp::Completion_Item_Kind::None); }},
      {"kind -1", R"({"kind":-1})", [](auto &i) { EXPECT_EQ(i.kind, lsp::Completion_Item_Kind::None); }},
      {"kind 3.9", R"({"kind":3.9})", [](auto &i) { EXPECT_EQ(i.kind, lsp::Completion_Item_Kind::Function); }},
      {"kind 25", R"({"kind":25})", [](auto &i) { EXPECT_EQ(i.kind, lsp::Completion_Item_Kind::Type_Parameter); }},
      {"label details", R"j({"labelDetails":{"detail":"(int)","description":"fn"},"detail":"d"})j",
       [](auto &i) {
         // The detail inside labelDetails and the one of the item itself are separate fields and
         // must not replace each other.
         EXPECT_EQ(i.label_detail, "(int)");
         EXPECT_EQ(i.label_description, "fn");
         EXPECT_EQ(i.detail, "d");
       }},
      {"deprecated by tag", R"({"tags":[1]})", [](auto &i) { EXPECT_TRUE(i.deprecated); }},
      {"deprecated flag", R"({"deprecated":true,"preselect":true})",
       [](auto &i) {
         EXPECT_TRUE(i.deprecated);
         EXPECT_TRUE(i.preselect);
       }},
      {"sort and filter texts", R"({"label":"l","sortText":"s","filterText":null})",
       [](auto &i) {
         // Null and missing both mean the default here, which is the label. The next row shows the
         // contrast: a value that is present but of the wrong kind gives an empty text and no
         // default.
         EXPECT_EQ(i.sort_text, "s");
         EXPECT_EQ(i.filter_text, "l") << "a null value takes the default";
       }},
      {"a mistyped present value is empty", R"({"label":"l","sortText":5,"insertText":[]})",
       [](auto &i) {
         EXPECT_EQ(i.sort_text, "");
         EXPECT_EQ(i.insert_text, "");
       }},
      {"snippet format", R"({"insertTextFormat":2})",
       [](auto &i) { EXPECT_EQ(i.insert_text_format, lsp::Insert_Text_Format::Snippet); }},
      {"textEdit without insertText", R"({"label":"l","textEdit":{"newText":"n","range":{"start":{"line":1}}}})",
       [](auto &i) {
         // A plain edit has one range, so insert and replace are equal, and a caller can use
         // either without asking which form was sent.
         EXPECT_TRUE(i.edit.present);
         EXPECT_EQ(i.edit.new_text, "n");
         EXPECT_EQ(i.edit.insert, range(1, 0, 0, 0));
         EXPECT_EQ(i.edit.replace, i.edit.insert);
         EXPECT_EQ(i.insert_text, "") << "an item with an edit has no implied insert text";
       }},
      {"insert-replace edit",
       R"({"textEdit":{"newText":"n","insert":{"end":{"character":2}},"replace":{"end":{"character":5}}}})",
       [](auto &i) {
         // The insert-replace form has two ranges. Neither sends a start, so both begin at 0, 0
         // and differ only in their end.
         EXPECT_EQ(i.edit.insert, range(0, 0, 0, 2));
         EXPECT_EQ(i.edit.replace, range(0, 0, 0, 5));
       }},
      {"additional edits, commit characters, command and data",
       R"({"additionalTextEdits":[{"newText":"#include <x>\n"}],"commitCharacters":[".","("],
           "command":{"title":"t","command":"c"},"data":{"id": 7}})",
       [](auto &i) {
         // A failed ASSERT leaves only this lambda, so the remaining rows still run.
         ASSERT_EQ(i.additional_text_edits.size(), 1);
         EXPECT_EQ(i.additional_text_edits[0].new_text, "#include <x>\n");
         ASSERT_EQ(i.commit_characters.size(), 2);
         EXPECT_EQ(i.commit_characters[1], "(");
         EXPECT_TRUE(i.has_command);
         EXPECT_EQ(i.command.command, "c");
         // The data is kept as compact JSON text, like the arguments of a command: the blank after
         // the colon is gone.
         EXPECT_EQ(i.data, R"({"id":7})");
       }},
      {"documentation", R"({"documentation":{"kind":"markdown","value":"doc"}})",
       [](auto &i) {
         EXPECT_EQ(i.documentation.kind, lsp::Markup_Kind::Markdown);
         EXPECT_EQ(i.documentation.value, "doc");
       }},
  };
  for (const Case &c : cases) {
    // The checks inside the lambdas do not know the name of their row, so the trace adds it to
    // their failure messages.
    SCOPED_TRACE(c.what);
    c.check(lsp::parse_completion_item(Parsed(c.json).value(), {}, arena));
  }
}

TEST_F(Parse, CompletionItemDefaults) {
  // The list sends defaults for its items, and the five items differ in what they send themselves.
  // a, b and c show where the text of an edit comes from when only its range is a default; d sends
  // its own format, commit characters and data; e has an edit of its own.
  Parsed list(R"({"itemDefaults":{
      "editRange":{"insert":{"start":{"line":3,"character":1},"end":{"line":3,"character":4}},
                   "replace":{"start":{"line":3,"character":1},"end":{"line":3,"character":9}}},
      "commitCharacters":[";"],"insertTextFormat":2,"data":null},
    "items":[{"label":"a","textEditText":"edit-a"},{"label":"b","insertText":"ins-b"},{"label":"c"},
             {"label":"d","insertTextFormat":1,"commitCharacters":[],"data":"own"},
             {"label":"e","textEdit":{"newText":"own","range":{"start":{"line":9}}}}]})");
  lsp::Completion_List l = lsp::parse_completion_list(list.value(), arena);
  ASSERT_EQ(l.items.size(), 5);
  const lsp::Range insert = range(3, 1, 3, 4), replace = range(3, 1, 3, 9);
  // The default range alone is enough to give the item an edit. Its text is the first of
  // textEditText, insertText and label that was sent: edit-a here, ins-b for the next item, c for
  // the third.
  EXPECT_TRUE(l.items[0].edit.present);
  EXPECT_EQ(l.items[0].edit.new_text, "edit-a") << "textEditText first";
  EXPECT_EQ(l.items[0].edit.insert, insert);
  EXPECT_EQ(l.items[0].edit.replace, replace);
  EXPECT_EQ(l.items[1].edit.new_text, "ins-b") << "then insertText";
  EXPECT_EQ(l.items[1].insert_text, "ins-b");
  EXPECT_EQ(l.items[2].edit.new_text, "c") << "then the label";
  // The label went into the edit, so insert_text is not filled from it as it would be for an item
  // without an edit.
  EXPECT_EQ(l.items[2].insert_text, "");
  EXPECT_EQ(l.items[2].insert_text_format, lsp::Insert_Text_Format::Snippet) << "the default format";
  ASSERT_EQ(l.items[2].commit_characters.size(), 1);
  EXPECT_EQ(l.items[2].commit_characters[0], ";");
  // A default sent as null is still a default. The item gets the text null, where an item without
  // any data would have an empty string.
  EXPECT_EQ(l.items[2].data, "null") << "default data, even null";
  EXPECT_EQ(l.items[3].insert_text_format, lsp::Insert_Text_Format::Plain);
  // An empty list that was sent is a choice of the item, so the default ";" must not take its
  // place.
  EXPECT_TRUE(l.items[3].commit_characters.empty()) << "the item's own list";
  // A string is kept as JSON text too, so its quotes are part of the value.
  EXPECT_EQ(l.items[3].data, "\"own\"");
  EXPECT_EQ(l.items[4].edit.new_text, "own") << "the item's own edit wins";
  // The item's own range replaces the default entirely: its missing end reads as 0, 0 and is not
  // taken from editRange.
  EXPECT_EQ(l.items[4].edit.insert, range(9, 0, 0, 0));

  // editRange may also be a single range, which then serves for both insert and replace.
  Parsed plain_range(R"({"itemDefaults":{"editRange":{"start":{"line":1},"end":{"line":1,"character":2}}},
                        "items":[{"label":"x"}]})");
  l = lsp::parse_completion_list(plain_range.value(), arena);
  ASSERT_EQ(l.items.size(), 1);
  EXPECT_EQ(l.items[0].edit.insert, range(1, 0, 1, 2));
  EXPECT_EQ(l.items[0].edit.replace, range(1, 0, 1, 2));
}

TEST_F(Parse, SignatureHelp) {
  // The emoji takes bytes 2 to 5 and two UTF-16 units; x is byte 7.
  Parsed help(R"j({"activeSignature":1,"signatures":[
      {"label":"f(\ud83d\ude00 x, y)","parameters":[{"label":[5,6]},{"label":"y"},{"label":"zz"},{"label":""},
                                                {"label":[6,5]},{"label":[1]},{"label":7}]},
      {"label":"g(a, a)","activeParameter":1,"documentation":"doc","parameters":[{"label":"a","documentation":"p"}]}]})j");
  // Label pairs are counted in units of the encoding passed in, but start and end come back as
  // byte offsets into the decoded label. In UTF-16 the emoji fills units 2 and 3, so unit 5 is x
  // at byte 7, and the pair [5,6] becomes 7 to 8.
  lsp::Signature_Help h = lsp::parse_signature_help(help.value(), Encoding::UTF16, arena);
  EXPECT_EQ(h.active_signature, 1);
  // The reply sends no activeParameter of its own, which gives 0.
  EXPECT_EQ(h.active_parameter, 0);
  ASSERT_EQ(h.signatures.size(), 2);
  const lsp::Signature &f = h.signatures[0];
  // A signature without activeParameter has -1, so that a caller can tell it from one that names
  // parameter 0.
  EXPECT_EQ(f.active_parameter, -1);
  struct Want {
    const char *what, *label;
    int64_t start, end;
  } want[] = {
      {"UTF-16 pair [5, 6]", "x", 7, 8},
      {"a string label", "y", 10, 11},
      {"a string label not in the signature", "zz", -1, -1},
      {"an empty string label", "", -1, -1},
      {"a pair whose end lies before its start is empty at the start", "", 8, 8},
      {"one number", "", -1, -1},
      {"another kind", "", -1, -1},
  };
  // Stops the test before the loop would index past the end; no parameter is dropped, however odd
  // its label.
  ASSERT_EQ(f.parameters.size(), int64_t(std::size(want)));
  for (size_t i = 0; i < std::size(want); i++) {
    EXPECT_EQ(f.parameters[int64_t(i)].label, want[i].label) << want[i].what;
    EXPECT_EQ(f.parameters[int64_t(i)].start, want[i].start) << want[i].what;
    EXPECT_EQ(f.parameters[int64_t(i)].end, want[i].end) << want[i].what;
  }
  const lsp::Signature &g = h.signatures[1];
  EXPECT_EQ(g.active_parameter, 1);
  EXPECT_EQ(g.documentation.value, "doc");
  ASSERT_EQ(g.parameters.size(), 1);
  // A string label is searched for in the signature. In g(a, a) the a stands at bytes 2 and 5, and
  // the first is taken.
  EXPECT_EQ(g.parameters[0].start, 2) << "the first occurrence";
  EXPECT_EQ(g.parameters[0].documentation.value, "p");

  // The same label with a pair counted in bytes, so 7 and 8 need no conversion. Taken as UTF-16
  // units they would mean the blank before y, at byte 9.
  Parsed utf8(R"j({"signatures":[{"label":"f(\ud83d\ude00 x, y)","parameters":[{"label":[7,8]}]}]})j");
  h = lsp::parse_signature_help(utf8.value(), Encoding::UTF8, arena);
  EXPECT_EQ(h.signatures[0].parameters[0].label, "x") << "UTF-8 pair [7, 8]";

  // A null result gives no signatures, so a caller must look at the list before using
  // active_signature as an index.
  h = lsp::parse_signature_help(Parsed("null").value(), Encoding::UTF16, arena);
  EXPECT_TRUE(h.signatures.empty());
}

// A parsed reply owns its memory: the JSON value can go first.
TEST_F(Parse, RecordsOutliveTheirJson) {
  lsp::Completion_List l;
  {
    // The document is on the heap and is freed at the end of this block. A record still pointing
    // into it would then refer to freed memory, so label, documentation and data must all have
    // been copied into the arena.
    auto p = std::make_unique<Parsed>(R"([{"label":"long label text","documentation":["a","b"],"data":[1,2]}])");
    l = lsp::parse_completion_list(p->value(), arena);
  }
  ASSERT_EQ(l.items.size(), 1);
  EXPECT_EQ(l.items[0].label, "long label text");
  EXPECT_EQ(l.items[0].documentation.value, "a\n\n---\n\nb");
  EXPECT_EQ(l.items[0].data, "[1,2]");
}

}
