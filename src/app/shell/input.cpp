/*
 * Routes platform key events and typed characters to a terminal, Vim, an editor or the key map.
 * The key route, type_char and the binding context all ask keyboard_owner, so the bindings in
 * force agree with where the keys go. on_key leaves flags in w->input that tell on_char to hold,
 * drop or replay the characters that follow, which keeps the text of a shortcut out of the
 * document. keyboard_frame_begin and keyboard_frame_end enclose a frame's widgets and compare
 * w->focus with w->focus_drawn to notice a focus moved between frames.
 */
#include "app/shell/input.h"

#include "app/commands/commands.h"
#include "app/lsp/completion.h"
#include "app/shell/features.h"
#include "app/shortcuts/shortcuts.h"
#include "app/menus/menu_bar.h"
#include "app/quick_open/quick_open.h"
#include "app/shell/window.h"
#include "base/utf8.h"
#include "editor/typing.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "syntax/languages.h"
#include "vim/parse.h"
#include "app/terminal/terminal.h"
#include "app/vim/vim_mode.h"

#include <imgui.h>
#include <imgui_internal.h>  // ClearActiveID and the active text field's identifier

#include <algorithm>
#include <string>

namespace app {
namespace {

// Whether the stroke also types a character, which on_key then has to hold or drop. Shift is not
// tested, so Shift+a counts, while Ctrl+a and "escape" do not: flagging those would swallow a
// later, unrelated character.
bool plain_key(const keymap::Key_Stroke &s) {
  return (s.key.size() == 1 || s.key == "space") && !(s.mods & (keymap::MOD_CMD | keymap::MOD_CTRL | keymap::MOD_ALT));
}

// The tab that editor keys and the context refer to; `exists` is false for a diff view that
// should show an inner editor and has none.
Tab *context_target(App_Window *w, bool *exists) {
  Tab *tab = active_tab(w);
  *exists = tab != nullptr;
  if (!tab)
    return nullptr;
  if (tab->viewer == Viewer::Diff && tab->diff_shows_inner) {
    *exists = tab->inner != nullptr;
    return tab->inner;
  }
  // A commit tab without an inner editor is its own target and still counts as existing, unlike a
  // diff view in the same state.
  if (tab->viewer == Viewer::Commit && tab->inner)
    return tab->inner;
  return tab;
}

const char *mode_name(vim::Mode m) {
  switch (m) {
  case vim::Mode::Normal: return "normal";
  case vim::Mode::Insert: return "insert";
  case vim::Mode::Replace: return "replace";
  case vim::Mode::Visual: return "visual";
  case vim::Mode::Visual_Line: return "visual_line";
  case vim::Mode::Visual_Block: return "visual_block";
  case vim::Mode::Command_Line: return "command_line";
  case vim::Mode::Search: return "search";
  }
  return "normal";
}

}

namespace {

bool modal(Keyboard_Field f) { return f == Keyboard_Field::Item_Name || f == Keyboard_Field::Rename; }

// The owner below the menu bar's menus.
Keyboard_Owner owner_under_menus(App_Window *w) {
  // A command chosen in the palette is about to open what it opens: keys typed meanwhile reach no
  // document behind it.
  if (w->add_database_open || !w->picked_command.empty())
    return Keyboard_Owner::Dialog;
  // The tests run from the strongest claim to the weakest and the first match wins. Quick open
  // comes before the focus, so it takes the keys even while w->focus still says Terminal.
  if (w->quick.open || w->shortcuts.open || modal(w->keyboard_field))
    return Keyboard_Owner::Modal_Field;
  // With the focus on the terminal area but no active terminal, the tests below decide.
  if (w->focus == Focus::Terminal && active_terminal(w))
    return Keyboard_Owner::Terminal;
  if (w->keyboard_field != Keyboard_Field::None || search_editor_typing(w) || sql_typing(w))
    return Keyboard_Owner::Field;
  bool exists;
  Tab *tab = context_target(w, &exists);
  // view_focused is set while the pane is drawn, so a tab that was not drawn as focused gets no
  // keys here.
  if (w->focus == Focus::Editor && exists && tab && tab->view_focused)
    return Keyboard_Owner::Editor;
  return Keyboard_Owner::None;
}

}

void hold_keyboard(App_Window *w, Keyboard_Field field, bool holds) {
  if (holds) {
    // While a rename field holds the keyboard, a find field that claims it again in each frame is
    // turned away here; another modal field may still take over.
    if (w->keyboard_field == field || (modal(w->keyboard_field) && !modal(field)))
      return;
    w->keyboard_field = field;
  } else if (w->keyboard_field == field) {
    w->keyboard_field = Keyboard_Field::None;
  }
}

bool holds_keyboard(const App_Window *w, Keyboard_Field field) { return w->keyboard_field == field; }

Keyboard_Owner keyboard_owner(App_Window *w) {
  // An open menu runs a loop of its own that takes every key; the window under it keeps its
  // owner, so the menu's rows show the bindings in force there.
  if (w->menu_bar.pending >= 0)
    return Keyboard_Owner::Menu_Bar;
  return owner_under_menus(w);
}

bool chord_reaches_key_map(App_Window *w, const keymap::Key_Stroke &stroke, const keymap::Context &context) {
  Tab *target = editor_tab(w);
  // Asks for the owner under the menus, because keyboard_owner would answer Menu_Bar while a menu
  // is pending and Vim's claim on the chord would be missed.
  return !(w->modal_editing && target && owner_under_menus(w) == Keyboard_Owner::Editor &&
           vim_takes_chord(w, target, stroke, context));
}

void keyboard_moves(App_Window *w) {
  if (!w->quick.open)
    return;
  // The theme preview ends before the kind is reset, so closing a theme picker this way leaves
  // neither its preview nor its kind behind.
  end_theme_preview(w);
  w->quick.kind = ui::Picker_Kind::Quick_Open;
  w->quick.open = false;
}

void keyboard_frame_begin(App_Window *w) {
  if (w->focus == w->focus_drawn)
    return;
  // Recorded before the early return below, so one move of the focus is acted on once even when a
  // dialog or modal field keeps the keys.
  w->focus_drawn = w->focus;
  // A field the user is typing into in a dialog-like input (quick open, a rename) keeps the keys.
  const Keyboard_Owner owner = keyboard_owner(w);
  if (owner == Keyboard_Owner::Modal_Field || owner == Keyboard_Owner::Dialog || owner == Keyboard_Owner::Menu_Bar)
    return;
  ImGuiContext *g = ImGui::GetCurrentContext();
  // Only an active text field is cleared: its identifier has to match InputTextState. Another
  // active item, such as a divider being dragged, keeps the mouse.
  if (g && g->ActiveId != 0 && g->InputTextState.ID == g->ActiveId)
    ImGui::ClearActiveID();
}

// Without this, a click that moves the focus into a field would look like a command's move in the
// next frame, and the field would lose the keyboard at once.
void keyboard_frame_end(App_Window *w) { w->focus_drawn = w->focus; }

bool on_key(platform::Platform_Window *p, const platform::Key_Event &event) {
  App_Window *w = window_of(p);
  if (!w)
    return false;
  if (shared.quitting)
    return true;
  look_activate(w);
  if (menu_bar_key(w, event))
    return true;
  const Keyboard_Owner owner = keyboard_owner(w);
  if (owner == Keyboard_Owner::Dialog)
    return false;

  const keymap::Key_Stroke &stroke = event.stroke;
  // The terminal is asked before releases are filtered out below, so it sees key releases too. A
  // key it declines goes on to the key map.
  if (owner == Keyboard_Owner::Terminal) {
    keymap::Context context = key_context(w);
    if (terminal_on_key(w, event, context))
      return true;
  }
  if (event.action == platform::Key_Action::Release || stroke.key.empty())
    return false;

  // While a shortcut is being recorded, the stroke goes to the recorder ahead of Vim and the key
  // map, so a chord that is already bound can be recorded without running its command.
  if (w->shortcuts.open && w->shortcuts.recording)
    return shortcuts_on_key(w, stroke);
  if (w->shortcuts.open && shortcuts_editor_key(w, stroke))
    return true;

  if (owner == Keyboard_Owner::Modal_Field || owner == Keyboard_Owner::Field) {
    bool command_mods = stroke.mods & (keymap::MOD_CMD | keymap::MOD_CTRL | keymap::MOD_ALT);
    // Unmodified and Shift-only keys are left to the text field, while Cmd, Ctrl and Alt chords go
    // on to the key map. Escape goes on as well from a plain field, but a modal field keeps it.
    if (!command_mods && stroke.key != "escape")
      return false;
    if (owner == Keyboard_Owner::Modal_Field && stroke.key == "escape")
      return false;
  }

  keymap::Context context = key_context(w);
  Tab *target = editor_tab(w);
  if (w->modal_editing && target && owner == Keyboard_Owner::Editor && vim_on_key(w, target, stroke, context))
    return true;

  // Read before the press, which can end the pending chord.
  bool had_pending = w->keymap.pending.has_value();
  std::string command;
  switch (keymap::press(w->keymap, stroke, context, &command)) {
  case keymap::Press_Result::None:
    // The chord came to nothing. With "j k" bound and "j x" typed, the j was held; x matches
    // nothing, so on_char types j and then x.
    if (had_pending && w->input.held_count > 0)
      w->input.replay_held_chars = true;
    return false;
  case keymap::Press_Result::Pending:
    if (plain_key(stroke))
      w->input.hold_next_char = true;
    return true;
  case keymap::Press_Result::Matched:
    // Commands on the editor_commands list do not run behind an open quick open or shortcuts
    // editor; the key is reported as not handled.
    if ((w->quick.open || w->shortcuts.open) && editor_commands.count(command))
      return false;
    // The held characters were the first strokes of this chord, so they are discarded, and the
    // character of the last stroke is dropped below.
    w->input.held_count = 0;
    if (plain_key(stroke))
      w->input.drop_next_char = true;
    run_command(w, command);
    return true;
  }
  return false;
}

void on_char(platform::Platform_Window *p, uint32_t cp) {
  App_Window *w = window_of(p);
  if (!w)
    return;
  look_activate(w);
  Key_Input &in = w->input;
  // Each flag is used up by one character. Hold is tested first, so a stroke that continues a
  // chord is stored and not typed.
  if (in.hold_next_char) {
    in.hold_next_char = false;
    // At most four characters are kept; a further one is consumed without being stored.
    if (in.held_count < 4)
      in.held_chars[in.held_count++] = cp;
    return;
  }
  if (in.drop_next_char) {
    in.drop_next_char = false;
    return;
  }
  if (in.replay_held_chars) {
    in.replay_held_chars = false;
    int n = in.held_count;
    // The held characters go in before the current one, which keeps the order in which they were
    // typed.
    in.held_count = 0;
    for (int i = 0; i < n; i++) type_char(w, in.held_chars[i]);
  }
  type_char(w, cp);
}

void type_char(App_Window *w, uint32_t cp) {
  const Keyboard_Owner owner = keyboard_owner(w);
  if (owner == Keyboard_Owner::Terminal) {
    terminal_type_char(w, cp);
    return;
  }

  // Control codes below 32 and 127 (delete) are not text for an editor. The Editor owner also
  // implies that context_target finds a tab, which the lines below rely on.
  if (owner != Keyboard_Owner::Editor || cp < 32 || cp == 127)
    return;
  bool exists;
  Tab *tab = context_target(w, &exists);
  if (vim_on_char(w, tab, cp))
    return;
  if (tab->editor.buffer)
    editor::type_text(tab->editor, base::utf8_of(cp));
  // Typing turns a preview tab into a kept one. The language server is told afterwards, when the
  // character is already in the buffer.
  tab->preview = false;
  lsp_on_typed(w, tab, cp);
}

keymap::Context key_context(App_Window *w) {
  keymap::Context c;
  Tab *active = active_tab(w);
  bool exists;
  Tab *target = context_target(w, &exists);
  const Keyboard_Owner owner = keyboard_owner(w);
  bool editor_area = w->focus == Focus::Editor;
  bool sidebar_free = w->focus == Focus::Sidebar && owner != Keyboard_Owner::Modal_Field;
  Terminal *terminal = active_terminal(w);

  c["editorTextFocus"] = owner == Keyboard_Owner::Editor;
  c["editorFocus"] = exists && editor_area;
  // An image viewer counts as showing the find widget only when it has PDF text, and other viewers
  // only while no SVG preview is up. A video never does.
  bool find_visible = false;
  if (w->find_open && active && active->viewer != Viewer::Video) {
    if (active->viewer == Viewer::Image)
      find_visible = active->pdf_text != Pdf_Text::None;
    else
      find_visible = !active->svg_preview;
  }
  c["findWidgetVisible"] = find_visible;
  c["findInputFocus"] = holds_keyboard(w, Keyboard_Field::Find);
  c["editorHasMultipleSelections"] = exists && target && target->editor.selections.size() > 1;
  c["filesExplorerFocus"] = sidebar_free && w->sidebar_view == Sidebar_View::Explorer;
  c["databaseViewFocus"] = sidebar_free && w->sidebar_view == Sidebar_View::Database;
  c["sqlResultsFocus"] = editor_area && active && active->sql && active->sql_results_shown &&
                         active->sql_results_focused && !active->sql_typing;
  c["activeEditorIsPinned"] = active && active->pinned;
  c["textCompareEditorVisible"] = active && active->viewer == Viewer::Diff;
  // Set only for a document with a known language; otherwise the key is missing from the context.
  if (active && active->document && active->document->language)
    c["editorLangId"] = std::string(active->document->language->id);
  c["markdownPreviewFocus"] = active && active->markdown_preview;
  c["imagePreviewFocus"] = editor_area && active && (active->viewer == Viewer::Image || active->svg_preview);
  c["videoPreviewFocus"] = editor_area && active && active->viewer == Viewer::Video;
  c["archiveFocus"] = editor_area && active && active->viewer == Viewer::Archive && !active->archive_filter_active &&
                      !active->archive_outcome_shown && !w->quick.open;
  bool as_text = active && (active->viewer == Viewer::Text || active->viewer == Viewer::Sql);
  c["svgFile"] = as_text && active->document && is_svg_path(active->document->path);
  c["excalidrawFile"] = is_excalidraw(active);
  c["svgPreviewFocus"] = active && active->svg_preview;
  c["inQuickOpen"] = w->quick.open;
  c["scmInputFocus"] = holds_keyboard(w, Keyboard_Field::Commit_Message);
  c["suggestWidgetVisible"] = w->completion_count > 0;
  c["parameterHintsVisible"] = w->signature_help_shown;
  c["inSnippetMode"] = w->snippet_active;
  c["terminalFocus"] = w->focus == Focus::Terminal && terminal != nullptr;
  c["terminalTextSelected"] = terminal_has_selection(w);
  c["terminalFindVisible"] = w->terminal_find.open;
  bool vim_active = exists && target && w->modal_editing;
  c["vim.active"] = vim_active;
  if (vim_active && target->vim_active) {
    const vim::State &v = target->vim;
    std::string mode = mode_name(v.mode);
    // Unfinished keys in normal mode count as operator_pending only once they contain an operator;
    // a count alone leaves the mode "normal".
    if (v.mode == vim::Mode::Normal && !v.pending.empty()) {
      vim::Command parsed;
      if (vim::parse(v.pending, false, parsed) == vim::Needs_More && parsed.op != vim::Operator::None)
        mode = "operator_pending";
    }
    c["vim.mode"] = mode;
  }
  return c;
}

}
