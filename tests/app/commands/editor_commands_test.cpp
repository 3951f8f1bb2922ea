// The editor's own commands run by id on a window without a display: line comments, clipboard
// lines and pieces, the zoom limits, saving, folding, bracket jumps and syntax-aware selection.
#include "app/commands/commands.h"
#include "app/commands/editor_commands.h"
#include "app/documents/find.h"
#include "app/documents/open.h"
#include "app/shell/input.h"
#include "app/workspace/workspace.h"

#include <gtest/gtest.h>

#include "command_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../../syntax/support.h"
#include "editor/selection.h"
#include "editor/typing.h"
#include "platform/window.h"
#include "syntax/languages.h"
#include "text/buffer.h"

namespace {

namespace fs = std::filesystem;

// An anchor and a head.
std::pair<int64_t, int64_t> span(int64_t anchor, int64_t head) { return {anchor, head}; }

struct Commands : Command_Fixture {
  // Puts a document that has no file into a new tab of the active group. Since the tab becomes the
  // active one, the commands run afterwards act on it and not on a tab opened earlier in the same
  // test.
  app::Tab *open(std::string_view text) {
    app::Tab *t = app::tab_new(ws);
    app::tab_bind(t, app::document_new(ws, text));
    app::place_tab(ws, ws.active, t, false);
    return t;
  }
  app::Tab *open_file(const std::string &name, std::string_view text, syntax::Language *lang = nullptr) {
    std::string path = (dir / name).string();
    // The stream is a temporary that closes at the end of this statement, so the text is on the
    // disk before document_open() reads the path. A named stream could still hold it in its
    // buffer.
    std::ofstream(path) << text;
    app::Document *doc = app::document_open(ws, path).document;
    // Without a language given, the document keeps the one it was opened with. The tests that need
    // a parse state name theirs.
    if (lang)
      app::document_set_language(ws, doc, lang);
    app::Tab *t = app::tab_new(ws);
    app::tab_bind(t, doc);
    app::place_tab(ws, ws.active, t, false);
    return t;
  }
  // Reads the buffer in memory, while file() below reads the disk; the saving test compares the
  // two sides.
  static std::string text(const app::Tab *t) { return text::to_string(t->document->buffer->root); }
  static std::string file(const std::string &path) {
    // A file that cannot be opened reads as an empty string and fails at the caller's comparison.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Cursors at offsets (the last is primary).
  static void cursors(app::Tab *t, std::vector<int64_t> at) {
    std::vector<editor::Selection> s;
    for (int64_t o : at) s.push_back({o, o});
    // At least one offset is needed: an empty list would make the primary index -1.
    editor::set_selections(t->editor, s, int64_t(s.size()) - 1);
  }
  // The anchor comes first and the head second, unsorted, so a selection made backwards differs
  // from the same range made forwards.
  static std::pair<int64_t, int64_t> primary(const app::Tab *t) {
    const editor::Selection &s = t->editor.selections[size_t(t->editor.primary)];
    return {s.anchor, s.head};
  }
};

TEST_F(Commands, LineCommentsGoAtTheSmallestIndentationAndComeOffAgain) {
  app::Tab *t = open_file("a.c", "  a\n\n    b", syntax::language_by_id("c"));
  run("editor.action.selectAll");
  // The lines are indented by two and four spaces, so the token goes in at column two on both: "
  // b" becomes two spaces, "// " and the two spaces left over before b. The blank line does not
  // count towards the smallest indentation and gets no token.
  run("editor.action.commentLine");
  EXPECT_EQ(text(t), "  // a\n\n  //   b");
  // Now every line with text is commented, so the same command takes the tokens off again and must
  // give back the exact original, the deeper indentation included.
  run("editor.action.commentLine");
  EXPECT_EQ(text(t), "  a\n\n    b");
  // Without a line-comment token the block comment is used.
  t->editor.settings.line_comment.clear();
  run("editor.action.commentLine");
  EXPECT_NE(text(t).find("/*"), std::string::npos) << text(t);
}

// A language without a line comment takes its block comment; plain text has neither, and the
// command leaves it as it is.
TEST_F(Commands, ToggleLineCommentWithoutALineComment) {
  app::Tab *css = open_file("a.css", "a {}", syntax::language_by_id("css"));
  run("editor.action.selectAll");
  run("editor.action.commentLine");
  EXPECT_EQ(text(css), "/* a {} */");

  app::Tab *plain = open("  a\nb");
  run("editor.action.selectAll");
  run("editor.action.commentLine");
  EXPECT_EQ(text(plain), "  a\nb");
  // An unchanged text is not enough: an empty step in the history would make the next undo appear
  // to do nothing.
  EXPECT_EQ(plain->document->buffer->history.size(), 0u);
  run("editor.action.blockComment");
  EXPECT_EQ(text(plain), "  a\nb");
}

// Selections become the primary selection once the left button is up; a middle click's request
// pastes it at the caret in the document's line ending; the setting turned off does neither.
TEST_F(Commands, ThePrimarySelection) {
  std::string primary;
  // The primary clipboard is a global, replaced here by one that reads and writes a local string.
  // It is put back on the last line, and the test uses EXPECT throughout so that a failed check
  // still gets there; an ASSERT would leave a pointer to a dead string behind.
  editor::Clipboard saved = app::primary_clipboard;
  app::primary_clipboard = {[](void *p) { return *static_cast<std::string *>(p); },
                            [](void *p, std::string_view t) { *static_cast<std::string *>(p) = t; }, &primary};
  app::Tab *t = open("one two\r\nthree");
  // The second argument says whether the left button is held. Each call stands for one frame of
  // the window.
  app::primary_selection_frame(&w, false);
  EXPECT_EQ(primary, "") << "nothing selected, nothing published";
  editor::select_range(t->editor, 0, 3);
  app::primary_selection_frame(&w, true);
  EXPECT_EQ(primary, "") << "not while the button is held";
  app::primary_selection_frame(&w, false);
  EXPECT_EQ(primary, "one");
  // The ranges cover "one" and "two". The text between them is a space, so the line break in the
  // published text comes from joining the pieces and not from the document.
  editor::set_selections(t->editor, std::vector<editor::Selection>{{0, 3}, {4, 7}}, 1);
  app::primary_selection_frame(&w, false);
  EXPECT_EQ(primary, "one\r\ntwo") << "the pieces joined by the document's line break";

  primary = "x\ny";
  // Offset 9 is the start of "three": seven characters of "one two" and two for the line break.
  // The pasted "x\ny" gets the document's CRLF in place of its single LF.
  editor::set_single(t->editor, 9, 9);
  // The view only notes the request; the frame call carries out the paste and clears the flag, so
  // that one click pastes once.
  t->view.primary_paste_request = true;
  app::primary_selection_frame(&w, false);
  EXPECT_FALSE(t->view.primary_paste_request);
  EXPECT_EQ(text(t), "one two\r\nx\r\nythree");

  // The string still holds "x\ny" from the paste, so a selection published in spite of the setting
  // would overwrite it and show up.
  w.selection_clipboard = false;
  editor::select_range(t->editor, 0, 3);
  app::primary_selection_frame(&w, false);
  EXPECT_EQ(primary, "x\ny") << "off: selections are not published";
  EXPECT_FALSE(t->view.middle_click_pastes);
  app::primary_clipboard = saved;
}

TEST_F(Commands, PiecesCopiedFromCursorsGoOnePerCursorOrWholeToEach) {
  app::Tab *t = open("aa\nbb\ncc\n");
  // Three selections, one line each, copied together.
  editor::set_selections(t->editor, std::vector<editor::Selection>{{0, 2}, {3, 5}, {6, 8}}, 2);
  // The clipboard text is the three pieces joined by line breaks, and it stays in place for both
  // pastes below, each made in another document.
  run("editor.action.clipboardCopyAction");
  EXPECT_EQ(board, "aa\nbb\ncc");

  app::Tab *three = open("1\n2\n3");
  // Three cursors meet three pieces, so each takes its own: aa after 1, bb after 2 and cc after 3.
  cursors(three, {1, 3, 5});
  run("editor.action.clipboardPasteAction");
  EXPECT_EQ(text(three), "1aa\n2bb\n3cc");

  app::Tab *two = open("1\n2");
  // Two cursors cannot share out three pieces, so each gets the whole text, line breaks included.
  cursors(two, {1, 3});
  run("editor.action.clipboardPasteAction");
  EXPECT_EQ(text(two), "1aa\nbb\ncc\n2aa\nbb\ncc");
}

TEST_F(Commands, ALineCopiedFromACursorIsPastedAboveTheCursorsLine) {
  app::Tab *t = open("one\ntwo\n");
  cursors(t, {1});
  // With nothing selected, copying takes the cursor's whole line together with its line break.
  run("editor.action.clipboardCopyAction");
  EXPECT_EQ(board, "one\n");
  cursors(t, {6});  // "tw|o"
  run("editor.action.clipboardPasteAction");
  EXPECT_EQ(text(t), "one\none\ntwo\n");
  // The four characters of "one\n" went in at offset 4, in front of the cursor's line, so the
  // cursor moves from 6 to 10 and still stands between w and o.
  EXPECT_EQ(primary(t), span(10, 10)) << "the cursor keeps its place in its line";

  // Cutting with bare cursors takes their whole lines.
  cursors(t, {0, 9});
  // The cursors are in the first and the third line of "one\none\ntwo\n", so the middle line is
  // what remains, and the clipboard gets the two cut lines in document order.
  run("editor.action.clipboardCutAction");
  EXPECT_EQ(text(t), "one\n");
  EXPECT_EQ(board, "one\ntwo\n");
}

TEST_F(Commands, ZoomKeepsWithinItsBoundsAndResetTakesTheSettings) {
  app::Tab *t = open("x");
  // Each row is a starting size, a command and the size expected after it. The steps are one
  // point, 8 and 40 are the limits, and resetting from 33 gives the settings' 14.
  struct {
    float from;
    const char *id;
    float to;
  } rows[] = {
      {14, "editor.action.fontZoomIn", 15},    {40, "editor.action.fontZoomIn", 40},
      {8, "editor.action.fontZoomOut", 8},     {9, "editor.action.fontZoomOut", 8},
      {33, "editor.action.fontZoomReset", 14},
  };
  for (const auto &r : rows) {
    // Sets the workspace's size behind the view's back. In the second row the view still has 15
    // while the workspace is at 40 and cannot grow, so the view must be brought up to date even
    // when the command changes nothing.
    ws.font_size = r.from;
    run(r.id);
    EXPECT_EQ(ws.font_size, r.to) << r.id << " from " << r.from;
    EXPECT_EQ(t->view.size, r.to) << "the tab's view follows";
  }
}

TEST_F(Commands, SaveAllSavesADocumentShownTwiceOnceAndOnlyShownDocuments) {
  app::Tab *t = open_file("a.txt", "one");
  // The split shows the same document in a second group: one document with two tabs, which a loop
  // over tabs could save twice.
  run("workbench.action.splitEditor");
  ASSERT_EQ(app::leaves(ws).size(), 2u);
  app::Document *doc = t->document;
  EXPECT_EQ(doc->tab_count, 2);
  editor::type_text(t->editor, "x");

  std::string hidden_path = (dir / "hidden.txt").string();
  std::ofstream(hidden_path) << "hidden";
  app::Document *hidden = app::document_open(ws, hidden_path).document;
  // The hidden document is changed directly in its buffer. It now has something to save, so its
  // untouched file shows that it was passed over and not merely found unmodified.
  text::replace(hidden->buffer, 0, 0, "changed ");

  run("workbench.action.files.saveAll");
  // Saving runs as a job, and the command returns while it is still attached to the document. The
  // checks on the job and the queue therefore come before save_wait(), and reading the file comes
  // after it.
  EXPECT_NE(doc->save_job, nullptr);
  EXPECT_FALSE(doc->queued_save.set) << "a second save would have queued behind the first";
  EXPECT_EQ(hidden->save_job, nullptr) << "no tab shows it";
  ASSERT_TRUE(app::save_wait(doc));
  EXPECT_EQ(file(doc->path), "xone");
  EXPECT_FALSE(app::document_modified(doc));
  EXPECT_EQ(file(hidden_path), "hidden");
  // No tab was ever bound to this document, so the test gives it back itself.
  app::document_free(ws, hidden);
}

TEST_F(Commands, UndoLeavesTheDocumentAloneWhileTheFindFieldHasTheKeyboard) {
  app::Tab *t = open("");
  editor::type_text(t->editor, "abc");
  // While the find field holds the keyboard, undo belongs to that field. The document must not
  // change until the hold is released, after which the same command takes back the typed text.
  app::hold_keyboard(&w, app::Keyboard_Field::Find, true);
  run("undo");
  EXPECT_EQ(text(t), "abc");
  app::hold_keyboard(&w, app::Keyboard_Field::Find, false);
  run("undo");
  EXPECT_EQ(text(t), "");
  run("redo");
  EXPECT_EQ(text(t), "abc");
}

TEST_F(Commands, TheFindCommandsDriveTheFindBar) {
  app::Tab *t = open("one two one");
  editor::select_range(t->editor, 0, 3);
  EXPECT_TRUE(app::command_enabled(&w, "actions.find"));
  run("actions.find");
  EXPECT_TRUE(w.find_bar.open);
  EXPECT_TRUE(w.find_open);
  EXPECT_STREQ(w.find_bar.query, "one") << "seeded from the selection";
  EXPECT_FALSE(w.find_bar.show_replace);
  // The bar is already open without its replace row; this command adds the row to the open bar.
  run("editor.action.startFindReplaceAction");
  EXPECT_TRUE(w.find_bar.show_replace);
  run("toggleFindRegex");
  run("toggleFindWholeWord");
  run("toggleFindCaseSensitive");
  EXPECT_TRUE(w.find_bar.regex);
  EXPECT_TRUE(w.find_bar.whole_word);
  EXPECT_TRUE(w.find_bar.case_sensitive);
  run("closeFindWidget");
  EXPECT_FALSE(w.find_bar.open);
  EXPECT_FALSE(w.find_open);
  app::find_shutdown(&w);
}

TEST_F(Commands, SelectionCommandsAndCursorUndo) {
  app::Tab *t = open("one\ntwo\nthree\n");
  cursors(t, {1});
  run("expandLineSelection");
  // The caret in "one" grows to its whole line with the line break, offsets 0 to 4. The next run
  // adds "two\n" and ends at 8.
  EXPECT_EQ(primary(t), span(0, 4));
  run("expandLineSelection");
  EXPECT_EQ(primary(t), span(0, 8)) << "whole lines grow by one";
  run("editor.action.selectAll");
  EXPECT_EQ(primary(t), span(0, 14));
  // Undoing the cursor goes back one selection, from the whole text of 14 characters to the two
  // lines before it, and leaves the text alone.
  run("cursorUndo");
  EXPECT_EQ(primary(t), span(0, 8));

  cursors(t, {1, 5});
  run("removeSecondaryCursors");
  EXPECT_EQ(t->editor.selections.size(), 1u);
  EXPECT_EQ(primary(t), span(5, 5)) << "the primary stays";

  // Tab over lines indents them; on one line it types.
  editor::select_range(t->editor, 0, 6);
  // The selection runs from the first line into the second, so both get four spaces. The first
  // twelve characters are the eight of "    one\n" and the indentation of the second line.
  run("tab");
  EXPECT_EQ(text(t).substr(0, 12), "    one\n    ");
}

TEST_F(Commands, FoldingAllTakesTheOutermostRegionsAndUnfoldingAllEmptiesTheFolds) {
  app::Tab *plain = open("a\nb\nc\n");
  plain->view.folds.push_back({0, 3});  // hides line 1
  cursors(plain, {2});
  run("editor.foldAll");
  ASSERT_EQ(plain->view.folds.size(), 1u) << "without a parse state the folds stay";
  // The cursor was at offset 2, the start of the hidden line. It moves to 1, the end of the
  // visible line above, although no new fold was made.
  EXPECT_EQ(primary(plain).second, 1) << "the cursor left the folded line";
  run("editor.unfoldAll");
  EXPECT_TRUE(plain->view.folds.empty());

  const char *source = "int f() {\n  if (x) {\n    y();\n  }\n}\nint g() {\n  z();\n}\n";
  app::Tab *c = open_file("a.c", source, syntax::language_by_id("c"));
  ASSERT_NE(c->document->syntax, nullptr);
  // The parse runs on its own, and regions come from its result, so folding before the tree is
  // adopted would find nothing.
  ASSERT_TRUE(syntax_test::wait_adopted(c->document->syntax));
  run("editor.foldAll");
  // Two functions give two folds. The if block inside the first is a region too, but it lies
  // within an outer one and gets no fold of its own. The first function ends at the brace at 34,
  // so its fold ends at the line break at 35.
  ASSERT_EQ(c->view.folds.size(), 2u);
  EXPECT_EQ(c->view.folds[0].start, 0);
  EXPECT_EQ(c->view.folds[0].end, 35) << "to the line break ending the region's last line";
  EXPECT_EQ(c->view.folds[1].start, 36);

  // At the cursor: the innermost region around its line, the cursor brought out of the hidden
  // lines; unfolding at the cursor and unfolding all take it away again.
  for (const char *undo : {"editor.unfold", "editor.unfoldAll"}) {
    SCOPED_TRACE(undo);
    // Both rounds start without folds; in the first this removes the two that folding all has just
    // made.
    run("editor.unfoldAll");
    cursors(c, {25});  // the "y" of "    y();", line 2
    run("editor.fold");
    ASSERT_EQ(c->view.folds.size(), 1u);
    EXPECT_EQ(c->view.folds[0].start, 10) << "the if block, not the function";
    EXPECT_EQ(app::primary_line(c), 1) << "out of the hidden line";
    // The cursor now stands on the visible first line of the folded block. Folding again must not
    // reach out to the function around it.
    run("editor.fold");
    EXPECT_EQ(c->view.folds.size(), 1u) << "folded already: nothing more";
    run(undo);
    EXPECT_TRUE(c->view.folds.empty());
  }
}

TEST_F(Commands, JumpToBracketGoesToThePartnerAndBack) {
  app::Tab *c = open_file("b.c", "int f() { return (1); }\n", syntax::language_by_id("c"));
  ASSERT_TRUE(syntax_test::wait_adopted(c->document->syntax));
  cursors(c, {9});  // just after "{"
  run("editor.action.jumpToBracket");
  // The brace before the caret counts, so from 9 the jump leads to the closing brace at 22 and
  // stops in front of it. From there the brace after the caret counts, and the way back ends at 8,
  // in front of the opening one and not at 9.
  EXPECT_EQ(primary(c).second, 22);
  run("editor.action.jumpToBracket");
  EXPECT_EQ(primary(c).second, 8);
  app::Tab *plain = open("{ }");
  cursors(plain, {1});
  run("editor.action.jumpToBracket");
  EXPECT_EQ(primary(plain).second, 1) << "no parse state, no jump";
}

TEST_F(Commands, SmartSelectionGrowsThroughNodesAndShrinksBackToWhereItStarted) {
  app::Tab *c = open_file("c.c", "int f() { return g(1, 22); }\n", syntax::language_by_id("c"));
  ASSERT_TRUE(syntax_test::wait_adopted(c->document->syntax));
  cursors(c, {23});  // inside "22"
  run("editor.action.smartSelect.expand");
  EXPECT_EQ(primary(c), span(22, 24)) << "the number";
  run("editor.action.smartSelect.expand");
  auto second = primary(c);
  // The next larger node depends on the grammar, so the test asks for a range that contains the
  // number and is longer than its two characters.
  EXPECT_LE(second.first, 22);
  EXPECT_GE(second.second, 24);
  EXPECT_GT(second.second - second.first, 2);
  run("editor.action.smartSelect.shrink");
  EXPECT_EQ(primary(c), span(22, 24));
  run("editor.action.smartSelect.shrink");
  EXPECT_EQ(primary(c), span(23, 23)) << "back where it started";
  // The stack is used up after returning to the bare caret; shrinking further must leave it there.
  run("editor.action.smartSelect.shrink");
  EXPECT_EQ(primary(c), span(23, 23));

  // A click between expansions starts a new stack.
  run("editor.action.smartSelect.expand");
  cursors(c, {19});  // inside "1"
  // The caret was moved since the last expansion, so the ranges remembered around "22" no longer
  // apply. The new stack has two entries, the caret at 19 and the number from 19 to 20, and
  // shrinking returns to the new caret.
  run("editor.action.smartSelect.expand");
  EXPECT_EQ(primary(c), span(19, 20));
  EXPECT_EQ(c->smart_ranges.size(), 2u);
  run("editor.action.smartSelect.shrink");
  EXPECT_EQ(primary(c), span(19, 19));

  app::Tab *plain = open("abc");
  cursors(plain, {1});
  run("editor.action.smartSelect.expand");
  EXPECT_EQ(primary(plain), span(1, 1)) << "no parse state";
}

}
