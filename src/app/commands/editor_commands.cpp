/*
 * Fills the command tables with the text editor's handlers and holds the logic of those that need
 * more than one call into the editor model. Handlers in `editor_commands` receive the window and a
 * tab, those in `commands` the window alone. Clipboard handlers get their access through
 * `clipboard_of`, while the primary selection is handled once a frame and remembers on the window
 * what it last published. Folding, bracket jumps and growing selections read the document's parse
 * and then change the tab's view or selections. Saving under a new name settles the tab again
 * after the panel, before the document is touched.
 */
#include "app/commands/editor_commands.h"

#include <algorithm>
#include <memory_resource>
#include <unordered_set>

#include "app/settings/apply_settings.h"
#include "app/commands/command_groups.h"
#include "app/commands/commands.h"
#include "app/documents/find.h"
#include "app/documents/open.h"
#include "app/markdown/markdown_view.h"
#include "app/shell/input.h"
#include "app/shell/quit.h"
#include "app/viewers/hex_view.h"
#include "app/viewers/image_commands.h"
#include "app/workspace/workspace.h"
#include "config/layers.h"
#include "editor/deletion.h"
#include "editor/indent.h"
#include "editor/line_commands.h"
#include "editor/motions.h"
#include "editor/occurrences.h"
#include "editor/selection.h"
#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "syntax/nodes.h"
#include "syntax/syntax.h"
#include "text/piece_tree.h"

namespace app {

// The callbacks cast their pointer to a platform window, and `data` starts out null, so callers
// take the copy `clipboard_of` fills in instead of using this object directly.
editor::Clipboard command_clipboard = {
    [](void *p) { return platform::clipboard_get(static_cast<platform::Platform_Window *>(p)); },
    [](void *p, std::string_view text) { platform::clipboard_set(static_cast<platform::Platform_Window *>(p), text); },
    nullptr,
};

// Both callbacks ignore their pointer, so unlike `command_clipboard` this one is used as it
// stands, without a window being filled in.
editor::Clipboard primary_clipboard = {
    [](void *) { return platform::primary_selection_get(); },
    [](void *, std::string_view text) { platform::primary_selection_set(text); },
    nullptr,
};

namespace {

// Selected texts larger than this are not offered as the primary selection.
constexpr int64_t PRIMARY_TEXT_MAX = 16 << 20;

// The texts of the non-empty selections joined by the document's line break; empty when nothing
// is selected or the texts are too large.
std::string selected_text(const editor::Editor &ed) {
  // The lengths are added up before any text is copied, so an oversized selection costs no
  // allocation. The limit is 16 << 20 = 16777216 bytes; exactly that many still pass, and the
  // joining line breaks are not counted.
  int64_t total = 0;
  for (const editor::Selection &s : ed.selections) total += s.end() - s.start();
  if (total == 0 || total > PRIMARY_TEXT_MAX)
    return {};
  std::string out;
  bool any = false;
  for (const editor::Selection &s : ed.selections) {
    if (s.empty())
      continue;
    // The break goes before every text but the first, so empty selections leave no blank lines:
    // "ab", an empty one and "cd" give "ab", one break, "cd".
    if (any)
      out += ed.newline;
    out += text::slice_string(ed.buffer->root, s.start(), s.end());
    any = true;
  }
  return out;
}

}

// Pasting comes first and does not depend on the mouse button; publishing comes second and waits
// for the button. A paste that changes the editor's version can therefore be followed by a publish
// in the same call.
void primary_selection_frame(App_Window *w, bool left_button_down) {
  Tab *tab = active_tab(w);
  if (!tab || tab->viewer != Viewer::Text || !tab->document)
    return;
  tab->view.middle_click_pastes = w->selection_clipboard;
  // The request is cleared before the clipboard is read, so one click pastes at most once, even
  // when the primary selection turns out to be empty.
  if (tab->view.primary_paste_request) {
    tab->view.primary_paste_request = false;
    std::string text = primary_clipboard.get(primary_clipboard.data);
    if (!text.empty()) {
      // A paste need not change the text. Comparing the buffer's version before and after keeps
      // the tab a preview unless something was really inserted.
      uint64_t version = tab->document->buffer->version;
      editor::paste(tab->editor, text);
      if (tab->document->buffer->version != version)
        tab->preview = false;
    }
  }
  if (!w->selection_clipboard || left_button_down)
    return;
  // Both parts are needed: another tab can carry the same version number, and the same tab gets a
  // new one when its editor changes. The remembered tab is only compared here, not followed.
  if (tab == w->primary_tab && tab->editor.version == w->primary_version)
    return;
  // Recorded before the text is looked at, so an empty or oversized selection is not collected
  // again each frame. An empty result is not published, which leaves the previous primary
  // selection in place when the user merely clicks elsewhere.
  w->primary_tab = tab;
  w->primary_version = tab->editor.version;
  std::string text = selected_text(tab->editor);
  if (!text.empty())
    primary_clipboard.set(primary_clipboard.data, text);
}

// Works on a copy, so the window's pointer never ends up in the shared object, where it would then
// serve other windows too. A `data` that is already set is kept.
editor::Clipboard clipboard_of(App_Window *w) {
  editor::Clipboard c = command_clipboard;
  if (!c.data)
    c.data = w->platform;
  return c;
}

namespace {

editor::Viewport viewport(Tab *tab) { return ui::view_viewport(tab->view); }

// The cursor motions, plain and extending.
struct Motion_Command {
  const char *id;
  const char *select_id;
  editor::Motion motion;
};
// Each row makes two commands, and registration takes its length from the table, so a new motion
// needs only a new row. It must stay constexpr because `register_motions` derives its index
// sequence from the size.
constexpr Motion_Command MOTIONS[] = {
    {"cursorLeft", "cursorLeftSelect", editor::Motion::Left},
    {"cursorRight", "cursorRightSelect", editor::Motion::Right},
    {"cursorUp", "cursorUpSelect", editor::Motion::Up},
    {"cursorDown", "cursorDownSelect", editor::Motion::Down},
    {"cursorWordLeft", "cursorWordLeftSelect", editor::Motion::Word_Left},
    {"cursorWordEndRight", "cursorWordEndRightSelect", editor::Motion::Word_Right},
    {"cursorWordPartLeft", "cursorWordPartLeftSelect", editor::Motion::Subword_Left},
    {"cursorWordPartRight", "cursorWordPartRightSelect", editor::Motion::Subword_Right},
    {"cursorHome", "cursorHomeSelect", editor::Motion::Line_Start},
    {"cursorEnd", "cursorEndSelect", editor::Motion::Line_End},
    {"cursorTop", "cursorTopSelect", editor::Motion::Document_Start},
    {"cursorBottom", "cursorBottomSelect", editor::Motion::Document_End},
    {"cursorPageUp", "cursorPageUpSelect", editor::Motion::Page_Up},
    {"cursorPageDown", "cursorPageDownSelect", editor::Motion::Page_Down},
};

// A handler is passed only the window and the tab, so the row and the extend flag are template
// arguments. `motion<2, true>`, for instance, is the handler of "cursorUpSelect": row 2 is Up,
// extending.
template <size_t I, bool Extend> void motion(App_Window *, Tab *tab) {
  editor::move(tab->editor, MOTIONS[I].motion, Extend, viewport(tab));
}

// The fold expression runs the pair of assignments once per index; the 14 rows give 28 entries.
template <size_t... I> void register_motions(std::index_sequence<I...>) {
  ((editor_commands[MOTIONS[I].id] = motion<I, false>, editor_commands[MOTIONS[I].select_id] = motion<I, true>), ...);
}

// Taking the range function as a template argument gives each deletion its own plain handler with
// nothing captured. `delete_each` calls on that function to learn what to remove.
template <editor::Delete_Range (*Range)(const editor::Editor &, int64_t)> void delete_with(App_Window *, Tab *tab) {
  editor::delete_each(tab->editor, Range);
}

// A viewer tab copies from its own view; the empty text behind it has nothing worth copying.
bool copies_from_viewer(const Tab *tab) {
  return tab->viewer == Viewer::Hex || tab->viewer == Viewer::Image || tab->svg_preview || tab->markdown_preview;
}

// The order matters: each view that can copy returns before the editor is reached. The last check
// catches viewers that none of the earlier branches took, so their command does not put the hidden
// editor's text on the clipboard.
void copy(App_Window *w, Tab *tab) {
  if (tab->hex) {
    // Nothing selected leaves the clipboard alone.
    if (hex_has_selection(*tab->hex)) {
      editor::Clipboard c = clipboard_of(w);
      c.set(c.data, hex_selection_text(*tab->hex));
    }
    return;
  }
  if (tab->markdown_preview) {
    markdown_copy(w, tab);
    return;
  }
  if (const Image_View *image = image_view_of(tab)) {
    image_copy(*image);
    return;
  }
  if (copies_from_viewer(tab))
    return;
  editor::clipboard_copy(tab->editor, clipboard_of(w));
}

// All three zoom commands pass through this clamp: zooming in at 40 asks for 41 and stays at 40,
// and a reset to a configured 50 also gives 40.
void set_font_size(App_Window *w, float size) {
  set_editor_font(w, w->workspace.font, std::clamp(size, ZOOM_MIN, ZOOM_MAX));
}

// The size the window's settings give, also before they were first applied to the window.
float settings_font_size(App_Window *w) {
  if (w->conf.configured_font_size > 0)
    return w->conf.configured_font_size;
  // The settings are built in this local arena, which is gone on return; only the font size
  // leaves, as a plain number.
  std::pmr::monotonic_buffer_resource mem;
  return workspace_settings(w->workspace, mem).editor_font_size;
}

// The outermost foldable regions: nested and overlapping ones are skipped.
void fold_all(App_Window *, Tab *tab) {
  syntax::Syntax *syn = tab->document->syntax;
  editor::Editor &ed = tab->editor;
  if (syn) {
    // The new set replaces whatever was folded by hand. Without a parse the existing folds are
    // kept.
    tab->view.folds.clear();
    int64_t last_taken = -1;
    int64_t lines = editor::line_count(ed);
    for (const syntax::Fold &f : syn->folds) {
      if (f.start_line <= last_taken || f.end_line >= lines)
        continue;
      int64_t end = f.end_line + 1 < lines ? editor::line_start(ed, f.end_line + 1) - 1 : editor::text_length(ed);
      tab->view.folds.push_back({editor::line_start(ed, f.start_line), end});
      last_taken = f.end_line;
    }
  }
  // Has to follow the change of folds, since it is the new folds that decide which positions are
  // hidden.
  editor::move_out_of_hidden(ed, viewport(tab));
}

void fold_here(App_Window *, Tab *tab) {
  // The view is given its document's parse when it is drawn; a command may come first.
  tab->view.syntax = tab->document ? tab->document->syntax : nullptr;
  ui::fold_at(tab->view, primary_line(tab));
  editor::move_out_of_hidden(tab->editor, viewport(tab));
}

void jump_to_bracket(App_Window *, Tab *tab) {
  syntax::Syntax *syn = tab->document->syntax;
  if (!syn)
    return;
  editor::Editor &ed = tab->editor;
  int64_t head = ed.selections[size_t(ed.primary)].head;
  syntax::Byte_Range open, close;
  if (!syntax::matching_bracket(syn, head, open, close))
    return;
  // Anywhere before the closing bracket goes to it; on it or after it goes back to the opening
  // one. With brackets at 5 and 20, a head at 5 or 12 moves to 20, and a head at 20 moves to 5.
  int64_t to = head < close.start ? close.start : open.start;
  editor::select_range(ed, to, to);
}

// Strictly longer is required, or growing would find the range already selected and stall: for 4
// to 8, a node of 4 to 8 fails and 4 to 9 passes. For a bare caret, a node that ends exactly there
// counts as well.
bool encloses(TSNode n, int64_t lo, int64_t hi) {
  int64_t start = ts_node_start_byte(n), end = ts_node_end_byte(n);
  return start <= lo && end >= hi && end - start > hi - lo;
}

// The smallest node of one tree that is longer than [lo, hi) and covers it, preferring named nodes
// among siblings that qualify alike; null when the root does not qualify.
TSNode enclosing_node(TSTree *tree, int64_t lo, int64_t hi) {
  TSNode node = ts_tree_root_node(tree);
  if (!encloses(node, lo, hi))
    return TSNode{};
  // Each round moves from a node to one qualifying child, so the walk ends at the deepest node on
  // that path, the first with no such child.
  for (;;) {
    TSTreeCursor c = ts_tree_cursor_new(node);
    TSNode candidate{};
    bool found = false;
    // The search starts one byte early so that a child ending exactly at `lo` is seen: with a
    // caret at 6, the word from 3 to 6 is found by asking for byte 5. The maximum keeps offset 0
    // from wrapping round in the unsigned conversion.
    if (ts_tree_cursor_goto_first_child_for_byte(&c, uint32_t(std::max<int64_t>(lo - 1, 0))) >= 0) {
      do {
        TSNode child = ts_tree_cursor_current_node(&c);
        // Children come in text order, so once one starts after `lo` none of the rest can cover
        // it.
        if (int64_t(ts_node_start_byte(child)) > lo)
          break;
        if (!encloses(child, lo, hi))
          continue;
        // Two siblings can both qualify when a caret sits between them. In "(foo" with the caret
        // before the "f", the bracket comes first but is unnamed, so the identifier replaces it;
        // otherwise the first one found stays.
        if (!found || (ts_node_is_named(child) && !ts_node_is_named(candidate))) {
          candidate = child;
          found = true;
        }
      } while (ts_tree_cursor_goto_next_sibling(&c));
    }
    // The cursor owns memory and is released on every round, before either way out. The candidate
    // stays usable because a node refers to the tree, not to the cursor.
    ts_tree_cursor_delete(&c);
    if (!found)
      return node;
    node = candidate;
  }
}

void not_in_find_field(App_Window *w, Tab *tab, bool (*step)(editor::Editor &)) {
  // The find field keeps its own undo.
  if (!holds_keyboard(w, Keyboard_Field::Find))
    step(tab->editor);
}

}

// The tab's `smart_ranges` is a stack whose top should equal the current primary selection. If it
// does not, the selection was changed by other means and the recorded steps no longer apply.
void smart_select(Tab *tab, bool expand) {
  editor::Editor &ed = tab->editor;
  const editor::Selection &p = ed.selections[size_t(ed.primary)];
  int64_t lo = p.start(), hi = p.end();
  std::vector<Tab::Range> &stack = tab->smart_ranges;
  auto is_last = [&](int64_t a, int64_t b) {
    return !stack.empty() && stack.back().start == a && stack.back().end == b;
  };
  if (!expand) {
    // The bottom entry is the selection growing started from, so at least two are needed to step
    // back. With 5 to 5, 3 to 8 and 0 to 20 stacked, shrinking drops the last and selects 3 to 8.
    if (stack.size() >= 2 && is_last(lo, hi)) {
      stack.pop_back();
      editor::select_range(ed, stack.back().start, stack.back().end);
    }
    return;
  }
  syntax::Syntax *syn = tab->document ? tab->document->syntax : nullptr;
  if (!syn)
    return;
  // Growing from a selection that is not on top starts a new history, with that selection as the
  // range shrinking finally returns to.
  if (!is_last(lo, hi)) {
    stack.clear();
    stack.push_back({lo, hi});
  }
  bool found = false;
  Tab::Range best{};
  // The layers' bounds are in the adopted text's coordinates, the trees of current_tree in the
  // buffer's.
  const int64_t adopted_lo = syntax::adopted_offset(syn, lo, text::Bias::After).offset;
  const int64_t adopted_hi = syntax::adopted_offset(syn, hi, text::Bias::Before).offset;
  for (size_t i = 0; i < syn->layers.size(); i++) {
    const syntax::Layer &layer = syn->layers[i];
    if (!layer.tree || layer.start > adopted_lo || layer.end < adopted_hi)
      continue;
    TSTree *tree = syntax::current_tree(syn, i);
    if (!tree)
      continue;
    TSNode n = enclosing_node(tree, lo, hi);
    if (ts_node_is_null(n))
      continue;
    Tab::Range r{int64_t(ts_node_start_byte(n)), int64_t(ts_node_end_byte(n))};
    // Several layers can cover the selection, and the tightest node among them wins: 12 to 20
    // beats 10 to 30. On equal lengths the earlier layer's node is kept.
    if (!found || r.end - r.start < best.end - best.start) {
      best = r;
      found = true;
    }
  }
  if (!found)
    return;
  stack.push_back(best);
  editor::select_range(ed, best.start, best.end);
}

bool save_tab_as(App_Window *w, Tab *tab) {
  tab = tab_settle(w, tab);
  if (!tab || tab->document->read_only)
    return false;
  Document *doc = tab->document;
  std::string name = doc->has_path ? element_or_dot(doc->path) : std::string("Untitled");
  platform::Save_Panel_Options options;
  options.directory = panel_folder(w, tab);
  platform::Panel_Result chosen = platform::save_panel(name, options);
  if (!chosen.ok)
    return false;
  // The panel stayed open for as long as the user took, so the tab is settled again, the read-only
  // test repeated and the document fetched anew; the values from before the panel must not be
  // relied on.
  tab = tab_settle(w, tab);
  if (!tab || tab->document->read_only)
    return false;
  doc = tab->document;
  // Asked before any field changes, so a refusal leaves the document with its old path and stamp.
  if (!replace_other_copy(w, doc, chosen.path))
    return false;
  // Must come before the path and stamp are replaced below, so that a save still in progress is
  // not overtaken by the new name.
  save_wait(doc);
  const bool had_path = doc->has_path;
  const std::string old_path = doc->path;
  const text::File_Stamp old_stamp = doc->stamp;
  doc->path = chosen.path;
  doc->has_path = true;
  doc->stamp = {};  // the stamp was the old file's
  // Follows the assignment of the path, so the language is chosen with the new name in place, and
  // precedes the save.
  attach_language(w->workspace, doc);
  save(w, tab);
  // A failed write leaves the tab on the name it had.
  if (doc->save_job && !doc->save_job->renames)
    save_renames(doc->save_job, had_path, old_path, old_stamp);
  // True means the save was requested under the new path, not that the write has succeeded.
  return true;
}

void save_tab(App_Window *w, Tab *tab) {
  Document *doc = tab->document;
  if (!doc || doc->read_only)
    return;
  save_formatted(w, tab);
}

// Handlers are stored under their id, so assigning the same id again replaces the earlier one.
void register_editor_commands_first() {
  register_motions(std::make_index_sequence<std::size(MOTIONS)>());
  editor_commands["editor.action.selectAll"] = [](App_Window *, Tab *t) {
    if (t->markdown_preview)
      markdown_select_all(t);
    else
      editor::select_all(t->editor);
  };
  editor_commands["expandLineSelection"] = [](App_Window *, Tab *t) { editor::select_line(t->editor); };
  editor_commands["removeSecondaryCursors"] = [](App_Window *, Tab *t) { editor::keep_primary(t->editor); };
  editor_commands["editor.action.insertCursorAbove"] = [](App_Window *, Tab *t) {
    editor::add_cursor_vertical(t->editor, -1, viewport(t));
  };
  editor_commands["editor.action.insertCursorBelow"] = [](App_Window *, Tab *t) {
    editor::add_cursor_vertical(t->editor, 1, viewport(t));
  };
  editor_commands["editor.action.insertCursorAtEndOfEachLineSelected"] = [](App_Window *, Tab *t) {
    editor::cursors_at_line_ends(t->editor);
  };
  editor_commands["editor.action.addSelectionToNextFindMatch"] = [](App_Window *, Tab *t) {
    editor::add_next_occurrence(t->editor);
  };
  editor_commands["editor.action.moveSelectionToNextFindMatch"] = [](App_Window *, Tab *t) {
    editor::skip_occurrence(t->editor);
  };
  editor_commands["editor.action.selectHighlights"] = [](App_Window *, Tab *t) {
    editor::select_all_occurrences(t->editor);
  };
  // Copies the handler registered at this moment, so this line has to stay below the one that sets
  // "editor.action.selectHighlights". The outdent alias further down depends on order in the same
  // way.
  editor_commands["editor.action.changeAll"] = editor_commands["editor.action.selectHighlights"];
  editor_commands["cursorUndo"] = [](App_Window *, Tab *t) { editor::undo_cursor(t->editor); };
  editor_commands["editor.action.newline"] = [](App_Window *, Tab *t) { editor::newline(t->editor); };
  editor_commands["deleteLeft"] = delete_with<editor::backspace>;
  editor_commands["deleteRight"] = delete_with<editor::delete_forward>;
  editor_commands["deleteWordLeft"] = delete_with<editor::delete_word_left>;
  editor_commands["deleteWordRight"] = delete_with<editor::delete_word_right>;
  editor_commands["deleteAllLeft"] = delete_with<editor::delete_to_line_start>;
  editor_commands["tab"] = [](App_Window *, Tab *t) { editor::tab(t->editor); };
  editor_commands["outdent"] = [](App_Window *, Tab *t) { editor::outdent_lines(t->editor); };
  editor_commands["editor.action.indentLines"] = [](App_Window *, Tab *t) { editor::indent_lines(t->editor); };
  editor_commands["editor.action.outdentLines"] = editor_commands["outdent"];
  editor_commands["editor.action.moveLinesUpAction"] = [](App_Window *, Tab *t) {
    editor::move_lines(t->editor, true);
  };
  editor_commands["editor.action.moveLinesDownAction"] = [](App_Window *, Tab *t) {
    editor::move_lines(t->editor, false);
  };
  editor_commands["editor.action.copyLinesUpAction"] = [](App_Window *, Tab *t) {
    editor::copy_lines(t->editor, true);
  };
  editor_commands["editor.action.copyLinesDownAction"] = [](App_Window *, Tab *t) {
    editor::copy_lines(t->editor, false);
  };
  editor_commands["editor.action.deleteLines"] = [](App_Window *, Tab *t) { editor::delete_lines(t->editor); };
  editor_commands["editor.action.insertLineAfter"] = [](App_Window *, Tab *t) {
    editor::insert_line(t->editor, false);
  };
  editor_commands["editor.action.insertLineBefore"] = [](App_Window *, Tab *t) {
    editor::insert_line(t->editor, true);
  };
  editor_commands["editor.action.commentLine"] = [](App_Window *, Tab *t) { editor::toggle_line_comment(t->editor); };
  editor_commands["editor.action.blockComment"] = [](App_Window *, Tab *t) { editor::toggle_block_comment(t->editor); };
  editor_commands["undo"] = [](App_Window *w, Tab *t) { not_in_find_field(w, t, editor::undo); };
  editor_commands["redo"] = [](App_Window *w, Tab *t) { not_in_find_field(w, t, editor::redo); };
  editor_commands["editor.action.clipboardCopyAction"] = copy;
  editor_commands["editor.action.clipboardCutAction"] = [](App_Window *w, Tab *t) {
    editor::clipboard_cut(t->editor, clipboard_of(w));
  };
  editor_commands["editor.action.clipboardPasteAction"] = [](App_Window *w, Tab *t) {
    editor::clipboard_paste(t->editor, clipboard_of(w));
  };
  commands["actions.find"] = [](App_Window *w) { find_show(w, false); };
  commands["editor.action.startFindReplaceAction"] = [](App_Window *w) { find_show(w, true); };
  commands["editor.action.nextMatchFindAction"] = [](App_Window *w) { find_step(w, true); };
  commands["editor.action.previousMatchFindAction"] = [](App_Window *w) { find_step(w, false); };
  commands["closeFindWidget"] = find_close;
  commands["toggleFindCaseSensitive"] = [](App_Window *w) { find_toggle(w, Find_Option::Case_Sensitive); };
  commands["toggleFindWholeWord"] = [](App_Window *w) { find_toggle(w, Find_Option::Whole_Word); };
  commands["toggleFindRegex"] = [](App_Window *w) { find_toggle(w, Find_Option::Regex); };
  commands["toggleFindInSelection"] = [](App_Window *w) { find_toggle(w, Find_Option::In_Selection); };
  commands["editor.action.replaceOne"] = find_replace_one;
  commands["editor.action.replaceAll"] = find_replace_all;
  // Flips the setting held by this tab's editor only; other tabs and the stored settings are not
  // written.
  editor_commands["editor.action.toggleWordWrap"] = [](App_Window *, Tab *t) {
    t->editor.settings.word_wrap = !t->editor.settings.word_wrap;
  };
  commands["editor.action.fontZoomIn"] = [](App_Window *w) { set_font_size(w, w->workspace.font_size + 1); };
  commands["editor.action.fontZoomOut"] = [](App_Window *w) { set_font_size(w, w->workspace.font_size - 1); };
  commands["editor.action.fontZoomReset"] = [](App_Window *w) { set_font_size(w, settings_font_size(w)); };
  editor_commands["workbench.action.files.save"] = save_tab;
  editor_commands["workbench.action.files.saveAs"] = [](App_Window *w, Tab *t) { save_tab_as(w, t); };
  commands["workbench.action.files.saveAll"] = [](App_Window *w) {
    // A document can be open in several groups. Remembering the ones handled keeps it from being
    // saved, or asked about, once per tab.
    std::unordered_set<Document *> handled;
    for (Split_Node *leaf : leaves(w->workspace)) {
      // A save panel may run inside the walk: the group's list is copied first.
      std::vector<Tab *> tabs = leaf->group->tabs;
      for (Tab *tab : tabs) {
        Document *doc = tab->document;
        // The order of the tests counts: the null check comes first, and a document enters the set
        // only when it is modified. The insertion reports true just the first time.
        if (doc && document_modified(doc) && handled.insert(doc).second)
          save_tab(w, tab);
      }
    }
  };
  commands["workbench.action.closeWindow"] = request_close;
}

void register_editor_commands_closing() {
  editor_commands["editor.fold"] = fold_here;
  // No caret needs moving afterwards, as it does after folding, because unfolding only reveals
  // text.
  editor_commands["editor.unfold"] = [](App_Window *, Tab *t) { ui::unfold_at(t->view, primary_line(t)); };
  editor_commands["editor.foldAll"] = fold_all;
  editor_commands["editor.unfoldAll"] = [](App_Window *, Tab *t) { t->view.folds.clear(); };
  editor_commands["editor.action.smartSelect.expand"] = [](App_Window *, Tab *t) { smart_select(t, true); };
  editor_commands["editor.action.smartSelect.shrink"] = [](App_Window *, Tab *t) { smart_select(t, false); };
  editor_commands["editor.action.jumpToBracket"] = jump_to_bracket;
  editor_commands["editor.action.indentationToSpaces"] = [](App_Window *, Tab *t) {
    editor::convert_indentation(t->editor, true);
  };
  editor_commands["editor.action.indentationToTabs"] = [](App_Window *, Tab *t) {
    editor::convert_indentation(t->editor, false);
  };
  editor_commands["editor.action.trimTrailingWhitespace"] = [](App_Window *, Tab *t) {
    editor::trim_trailing_whitespace(t->editor);
  };
}

}
