// Seeded random runs of motions, selection commands, edits and editing commands by two editors
// with many cursors on one buffer: no assertion fires, the selections stay normalised, undo and
// redo give back every earlier text byte for byte, and the line caches agree with measuring afresh.
#include "editor/clipboard.h"
#include "editor/columns.h"
#include "editor/deletion.h"
#include "editor/editor.h"
#include "editor/indent.h"
#include "editor/line_commands.h"
#include "editor/motions.h"
#include "editor/occurrences.h"
#include "editor/selection.h"
#include "editor/typing.h"
#include "editor/wrap.h"
#include "text/buffer.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

using editor::Editor;
using editor::Selection;

namespace {

const char *const PIECES[] = {
    "a",
    "Z",
    "0",
    "_",
    " ",
    "  ",
    "\t",
    "\n",
    "\r\n",
    "\r",
    ".",
    "(",
    "fooBar",
    "HTML",
    "x_y",
    "\xC3\xA9",                          // é
    "e\xCC\x81",                         // e + combining acute
    "\xCC\x81",                          // a lone combining mark
    "\xE4\xB8\x80",                      // a wide ideograph
    "\xF0\x9F\x98\x80",                  // an emoji
    "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA",  // a flag
    "\xF0\x9F\x87\xA9",                  // a lone regional indicator
    "\xE2\x80\x8D",                      // zero-width joiner
    "\xC2\xA0",                          // no-break space
    "\xD8\x80",                          // a Prepend character
    "\xFF",                              // an ill-formed byte
    "\xE4\xB8",                          // a cut sequence
};

// What the editing commands react to: brackets, quotes, comment tokens and indentation.
const char *const CODE_PIECES[] = {"(",   ")",   "[",  "]",   "{",    "}",  "'",  "\"",   "`",   ":", ";", "/*",   "*/",
                                   "/* ", " */", "//", "// ", "    ", "\t", "\n", "\r\n", "foo", "x", " ", " */* "};

struct Harness {
  text::Buffer *buffer;
  Editor a, b;

  // Two editors on one buffer, each attached as a tab's is.
  explicit Harness(const std::string &s) : buffer(text::buffer_from_string(s)) {
    for (Editor *e : {&a, &b}) {
      editor::editor_init(*e, {buffer, {}});
      editor::attach(*e);
    }
  }
  ~Harness() {
    for (Editor *e : {&a, &b}) {
      editor::detach(*e);
      editor::editor_destroy(*e);
    }
    text::buffer_destroy(buffer);
  }
  std::string text() const { return text::to_string(buffer->root); }
};

::testing::AssertionResult normalised(const Editor &ed) {
  int64_t len = text::length(ed.buffer);
  if (ed.selections.empty())
    return ::testing::AssertionFailure() << "no selection";
  if (ed.primary < 0 || ed.primary >= int64_t(ed.selections.size()))
    return ::testing::AssertionFailure() << "primary " << ed.primary << " of " << ed.selections.size();
  for (size_t i = 0; i < ed.selections.size(); i++) {
    const Selection &s = ed.selections[i];
    if (s.start() < 0 || s.end() > len)
      return ::testing::AssertionFailure() << "selection " << i << " outside the text";
    if (i == 0)
      continue;
    const Selection &p = ed.selections[i - 1];
    bool apart = (p.empty() || s.empty()) ? s.start() > p.end() : s.start() >= p.end();
    if (!apart)
      return ::testing::AssertionFailure() << "selections " << i - 1 << " and " << i << " overlap or touch";
  }
  return ::testing::AssertionSuccess();
}

class Fuzz {
 public:
  Fuzz(uint64_t seed, const std::string &start) : rng(seed), h(start) {}

  std::mt19937_64 rng;
  Harness h;
  bool keep_long_lines = false;
  bool commands = false;  // editing commands among the edits
  std::string clipboard;
  int64_t indent_answer = 0;
  // texts[k]: the text with the first k history steps applied.
  std::vector<std::string> texts;

  int64_t pick(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); }
  bool chance(int percent) { return pick(0, 99) < percent; }
  std::string random_text(int pieces) {
    std::string s;
    for (int i = 0; i < pieces; i++) {
      if (commands && chance(50))
        s += CODE_PIECES[pick(0, std::size(CODE_PIECES) - 1)];
      else
        s += PIECES[pick(0, std::size(PIECES) - 1)];
    }
    return s;
  }
  int64_t offset() { return pick(-2, text::length(h.buffer) + 2); }
  int64_t line() { return pick(-1, text::line_of(h.buffer->root, text::length(h.buffer)) + 1); }

  static editor::Hidden_Lines fold(void *data, int64_t line) {
    auto *f = static_cast<Fuzz *>(data);
    // Lines 3 to 5 are folded under line 2 while the document has them.
    int64_t lines = text::line_of(f->h.buffer->root, text::length(f->h.buffer)) + 1;
    if (line >= 3 && line <= 5 && line < lines)
      return {true, 2, std::min<int64_t>(5, lines - 1)};
    return {};
  }
  editor::Viewport viewport() {
    editor::Viewport vp;
    vp.page_rows = pick(1, 6);
    vp.wrap_width = base::Visual_Column(std::array<int64_t, 4>{0, 0, 5, 13}[pick(0, 3)]);
    if (chance(30))
      vp.hidden = fold, vp.hidden_data = this;
    return vp;
  }

  // The language's indentation: a width for most lines, none for some.
  static editor::Indent_Answer language(void *data, int64_t line) {
    auto *f = static_cast<Fuzz *>(data);
    if (line % 3 == 2)
      return {};
    return {(f->indent_answer + line) % 9, true};
  }

  // Settings and a language change now and then, as a document's settings do.
  void vary(Editor &ed) {
    editor::Doc_Settings &s = ed.settings;
    s.tab_size = pick(1, 8);
    s.insert_spaces = chance(60);
    s.auto_close = chance(80);
    s.auto_indent = chance(80);
    s.line_comment = chance(80) ? "//" : chance(50) ? "#" : "";
    s.block_comment_start = chance(85) ? "/*" : "";
    s.block_comment_end = chance(85) ? "*/" : "";
    ed.newline = chance(30) ? "\r\n" : "\n";
    indent_answer = pick(0, 8);
    ed.indent_for_line = chance(70) ? language : nullptr;
    ed.indent_data = this;
    ed.read_only = chance(5);
  }

  // Neighbouring short selections and cursors on one line: where block comments reach into each
  // other and a whole-line paste meets a replaced selection on its line.
  void crowd(Editor &ed) {
    int64_t len = text::length(h.buffer);
    int64_t at = pick(0, len);
    std::vector<Selection> list;
    for (int n = int(pick(2, 6)); n > 0 && at <= len; n--) {
      int64_t w = pick(0, 3);
      list.push_back(chance(50) ? Selection{at, std::min(len, at + w)} : Selection{std::min(len, at + w), at});
      at += w + pick(1, 4);
    }
    editor::set_selections(ed, list, pick(0, 5));
  }

  // Two selections on either side of " */* " in "/* x */* y */": the markers just after the first
  // are the markers just before the second.
  void crowd_comments(Editor &ed) {
    std::string t = h.text();
    size_t p = t.find(" */* ", size_t(pick(0, int64_t(t.size()))));
    if (p == std::string::npos)
      p = t.find(" */* ");
    if (p == std::string::npos)
      return;
    int64_t a = int64_t(p), b = a + 5, len = int64_t(t.size());
    int64_t wa = chance(70) ? 1 : pick(0, 2), wb = chance(70) ? 1 : pick(0, 2);
    Selection first =
        chance(50) ? Selection{std::max<int64_t>(0, a - wa), a} : Selection{a, std::max<int64_t>(0, a - wa)};
    std::vector<Selection> list = {first, {b, std::min(len, b + wb)}};
    editor::set_selections(ed, list, pick(0, 1));
  }

  void command(Editor &ed) {
    if (chance(10))
      vary(ed);
    int what = int(pick(0, 31));
    if (what == 26 || what == 27) {
      // Typing the markers is this step when the text has none.
      if (h.text().find(" */* ") == std::string::npos) {
        editor::type_text(ed, "/* x */* y */");
        return;
      }
      crowd_comments(ed);
    } else if (what >= 26 && chance(50)) {
      crowd(ed);
    }
    switch (what) {
    case 0: editor::type_text(ed, std::string(1, "([{\"'`)]}x"[pick(0, 9)])); break;
    case 1: editor::type_text(ed, random_text(int(pick(1, 3)))); break;
    case 2: editor::newline(ed); break;
    case 3: editor::tab(ed); break;
    case 4: editor::delete_each(ed, editor::backspace); break;
    case 5: editor::delete_each(ed, editor::delete_forward); break;
    case 6: editor::delete_each(ed, editor::delete_word_left); break;
    case 7: editor::delete_each(ed, editor::delete_word_right); break;
    case 8: editor::delete_each(ed, editor::delete_to_line_start); break;
    case 9: editor::delete_lines(ed); break;
    case 10: clipboard = editor::cut(ed); break;
    case 11: {
      std::pmr::string c = editor::copy(ed, std::pmr::get_default_resource());
      clipboard.assign(c.begin(), c.end());
      break;
    }
    case 12: editor::paste(ed, chance(80) ? clipboard : random_text(int(pick(1, 4)))); break;
    case 13: editor::insert_line(ed, chance(50)); break;
    case 14: editor::move_lines(ed, chance(50)); break;
    case 15: editor::copy_lines(ed, chance(50)); break;
    case 16: editor::indent_lines(ed); break;
    case 17: editor::outdent_lines(ed); break;
    case 18: editor::toggle_line_comment(ed); break;
    case 19: editor::convert_indentation(ed, chance(50)); break;
    case 20: editor::trim_trailing_whitespace(ed); break;
    case 21: editor::add_next_occurrence(ed); break;
    case 22: editor::skip_occurrence(ed); break;
    case 23: editor::select_all_occurrences(ed); break;
    case 24:
    case 25: {
      // The language answer inside a step of its own.
      std::vector<int64_t> lines;
      for (int64_t l = pick(-1, 3), n = pick(0, 4); n > 0; n--, l += pick(0, 2)) lines.push_back(l);
      std::vector<Selection> before(ed.selections.begin(), ed.selections.end());
      editor::Change_List none;
      if (!ed.read_only)
        text::transaction_begin(h.buffer, text::Edit_Kind::Other, editor::markers(ed));
      editor::reindent_lines(ed, lines, chance(50));
      if (!ed.read_only)
        text::transaction_end(h.buffer, editor::markers(ed));
      editor::normalize(ed);
      break;
    }
    case 26:
    case 27: editor::toggle_block_comment(ed); break;
    case 28:
    case 29: {
      // A whole-line copy, then a paste at cursors and selections on the copied lines.
      std::vector<Selection> cursors;
      for (const Selection &s : ed.selections) cursors.push_back({s.head, s.head});
      editor::set_selections(ed, cursors, ed.primary);
      std::pmr::string c = editor::copy(ed, std::pmr::get_default_resource());
      clipboard.assign(c.begin(), c.end());
      crowd(ed);
      editor::paste(ed, clipboard);
      break;
    }
    default: editor::paste(ed, clipboard); break;
    }
  }

  void edit(Editor &ed) {
    if (commands && chance(75)) {
      if (text::length(h.buffer) >= 200 || chance(50)) {
        command(ed);
        return;
      }
    }
    std::deque<std::string> keep;
    editor::Change_List changes;
    std::vector<editor::Target> targets;
    int what = int(pick(0, 3));
    // Keep the document from dying away, and long lines from being replaced whole.
    if (text::length(h.buffer) < 200)
      what = 3;
    if (keep_long_lines && what < 2)
      for (const Selection &s : ed.selections)
        if (s.end() - s.start() > 32)
          return;
    switch (what) {
    case 0: {  // type over every selection
      const std::string &t = keep.emplace_back(random_text(int(pick(1, 2))));
      for (const Selection &s : ed.selections) {
        int64_t k = editor::add_change(changes, {s.start(), s.end(), t});
        targets.push_back({k, int64_t(t.size()), int64_t(t.size())});
      }
      editor::commit(ed, changes, &targets, changes.size() == 1 ? text::Edit_Kind::Typing : text::Edit_Kind::Other);
      break;
    }
    case 1: {  // delete to the left of every cursor, or the selection
      for (const Selection &s : ed.selections) {
        int64_t from = s.empty() ? editor::left_of(ed, s.head) : s.start();
        int64_t k = editor::add_change(changes, {std::min(from, s.start()), s.end(), ""});
        targets.push_back({k, 0, 0});
      }
      editor::commit(ed, changes, &targets, text::Edit_Kind::Deleting);
      break;
    }
    case 2: {  // replace a few ranges without targets, as the modal engine does
      int64_t at = 0, len = text::length(h.buffer);
      for (int n = int(pick(0, 3)); n > 0 && at <= len; n--) {
        int64_t s = pick(at, len), e = pick(s, std::min(len, s + 6));
        changes.push_back({s, e, keep.emplace_back(random_text(int(pick(0, 2))))});
        at = e + 1;
      }
      std::vector<Selection> after;
      if (chance(50))
        after = {{offset(), offset()}, {offset(), offset()}};
      editor::replace_ranges(ed, changes, after.empty() ? nullptr : &after, pick(-1, 2));
      break;
    }
    default: {  // a change made elsewhere: both editors follow it
      int64_t len = text::length(h.buffer);
      int64_t s = pick(0, len), e = pick(s, std::min(len, s + 10));
      text::replace(h.buffer, s, e, keep.emplace_back(random_text(len < 200 ? 30 : int(pick(0, 3)))));
      break;
    }
    }
  }

  // Mostly commands that keep or make many cursors; those that leave one selection are rarer.
  void select(Editor &ed) {
    editor::Viewport vp = viewport();
    int what = int(pick(0, 29));
    if (what == 0)
      editor::select_range(ed, offset(), offset());
    else if (what == 1)
      editor::extend_to(ed, offset());
    else if (what == 2)
      editor::select_words_between(ed, offset(), offset());
    else if (what == 3)
      editor::select_lines_between(ed, offset(), offset());
    else if (what == 4)
      editor::keep_primary(ed);
    else if (what == 5)
      editor::select_all(ed);
    else if (what < 8)
      editor::select_line(ed);
    else if (what < 10)
      editor::cursors_at_line_ends(ed);
    else if (what < 14)
      editor::add_cursor_vertical(ed, chance(50) ? 1 : -1, vp);
    else if (what < 17)
      editor::column_select(ed, base::Line(line()), base::Visual_Column(pick(-1, 12)), base::Line(line()),
                            base::Visual_Column(pick(-1, 12)));
    else if (what < 19)
      editor::undo_cursor(ed);
    else if (what < 20)
      editor::move_out_of_hidden(ed, vp);
    else if (what < 23) {
      std::vector<Selection> list;
      for (int n = int(pick(0, 20)); n > 0; n--) list.push_back({offset(), offset(), base::Visual_Column(pick(-1, 4))});
      editor::set_selections(ed, list, pick(-1, 12));
    } else {
      for (int n = int(pick(2, 8)); n > 0; n--) editor::add_cursor(ed, offset());
    }
  }

  void history(Editor &ed) {
    ed.read_only = false;  // a read-only editor refuses undo and redo
    int64_t applied = h.buffer->applied;
    if (chance(60)) {
      bool did = editor::undo(ed);
      ASSERT_EQ(did, applied > 0);
      if (did) {
        ASSERT_EQ(h.text(), texts[h.buffer->applied]) << "undo to step " << h.buffer->applied;
      }
    } else {
      bool did = editor::redo(ed);
      ASSERT_EQ(did, applied < int64_t(h.buffer->history.size()));
      if (did) {
        ASSERT_EQ(h.text(), texts[h.buffer->applied]) << "redo to step " << h.buffer->applied;
      }
    }
  }

  // Long-line caches against measuring from nothing in an editor without caches.
  void check_caches(Editor &ed) {
    Editor fresh;
    editor::editor_init(fresh, {h.buffer, ed.settings});
    int64_t lines = text::line_of(h.buffer->root, text::length(h.buffer)) + 1;
    for (int64_t line = 0; line < lines; line++) {
      if (editor::content_end(ed, line) - text::line_start(h.buffer->root, line) < editor::LONG_LINE)
        continue;
      // Marks brought through an edit sit elsewhere than those of a fresh build; each must give
      // the column a fresh measure gives, in order, none far from the one before.
      auto marks = editor::line_marks(ed, line);
      fresh.marks.lines.clear();
      ASSERT_EQ(marks.front().offset, text::line_start(h.buffer->root, line)) << "marks of line " << line;
      for (size_t i = 0; i < marks.size(); i++) {
        ASSERT_EQ(marks[i].column, editor::visual_column(fresh, marks[i].offset))
            << "mark " << i << " of line " << line;
        if (i > 0) {
          ASSERT_GT(marks[i].offset, marks[i - 1].offset) << "mark " << i << " of line " << line;
          ASSERT_LE(marks[i].offset - marks[i - 1].offset, 2 * editor::MARK_STEP)
              << "mark " << i << " of line " << line;
        }
      }
      editor::Row_Starts rows = editor::wrap_line(ed, base::Line(line), base::Visual_Column(13));
      std::vector<int64_t> got;
      for (size_t i = 0; i < rows.size(); i++) got.push_back(rows[i]);
      std::vector<int64_t> built;
      editor::wrap_into(fresh, base::Line(line), base::Visual_Column(13), built);
      ASSERT_EQ(got, built) << "rows of line " << line;
    }
    editor::editor_destroy(fresh);
  }

  void run(int steps, bool long_lines) {
    texts = {h.text()};
    for (int i = 0; i < steps; i++) {
      Editor &ed = chance(75) ? h.a : h.b;
      int what = int(pick(0, 99));
      if (what < 88) {
        if (what < 30) {
          // The document's ends gather every cursor into one: rarely.
          auto m = editor::Motion(pick(0, 13));
          if ((m == editor::Motion::Document_Start || m == editor::Motion::Document_End) && chance(80))
            m = editor::Motion::Right;
          editor::move(ed, m, chance(30), viewport());
        } else if (what < 65)
          select(ed);
        else
          edit(ed);
        // A step that changed the text made (or merged into) the last history step and dropped
        // what could be redone; one that did not leaves the redo steps and the text alone.
        if (int64_t(h.buffer->history.size()) == h.buffer->applied) {
          texts.resize(h.buffer->applied + 1);
          texts[h.buffer->applied] = h.text();
        } else {
          ASSERT_EQ(h.text(), texts[h.buffer->applied]) << "step " << i;
        }
      } else {
        history(ed);
        if (::testing::Test::HasFatalFailure())
          return;
      }
      ASSERT_TRUE(normalised(h.a)) << "step " << i;
      ASSERT_TRUE(normalised(h.b)) << "step " << i;
      ASSERT_LE(h.a.cursor_history.size(), editor::CURSOR_HISTORY_MAX);
      if (long_lines && i % 25 == 0) {
        check_caches(h.a);
        if (::testing::Test::HasFatalFailure())
          return;
      }
    }
    // Undoing everything gives back the first text, redoing everything the text of the last step.
    while (editor::undo(h.a)) {}
    EXPECT_EQ(h.text(), texts[0]);
    while (editor::redo(h.a)) {}
    EXPECT_EQ(h.text(), texts[h.buffer->history.size()]);
  }
};

TEST(EditorFuzz, ManyCursorsKeepTheirInvariants) {
  for (uint64_t seed : {1, 2, 3, 4, 5, 6}) {
    SCOPED_TRACE(seed);
    Fuzz f(seed, "fooBar baz\n\tindented line\r\nx\xE4\xB8\x80y e\xCC\x81 end\n\nlast");
    f.run(2000, false);
    if (HasFatalFailure())
      return;
  }
}

TEST(EditorFuzz, EditingCommandsKeepTheirInvariants) {
  for (uint64_t seed : {21, 22, 23, 24, 25, 26}) {
    SCOPED_TRACE(seed);
    Fuzz f(seed, "int f(x) {\n    if (x) { return 'a'; }\r\n\t// note\n/* block */ foo foo\n\nfoo(bar)");
    f.commands = true;
    f.run(3000, false);
    if (HasFatalFailure())
      return;
  }
}

TEST(EditorFuzz, LongLineCachesFollowEdits) {
  std::string a(70000, 'q'), b;
  while (b.size() < 70000) b += "word \xE4\xB8\x80 ";
  for (uint64_t seed : {11, 12}) {
    SCOPED_TRACE(seed);
    Fuzz f(seed, "top\n" + a + "\nmiddle\n" + b + "\nend");
    // Build both caches of the first editor so that edits have something to follow.
    editor::line_marks(f.h.a, 1);
    editor::line_marks(f.h.a, 3);
    editor::wrap_line(f.h.a, base::Line(1), base::Visual_Column(13));
    f.keep_long_lines = true;
    f.run(200, true);
    if (HasFatalFailure())
      return;
  }
}

}
