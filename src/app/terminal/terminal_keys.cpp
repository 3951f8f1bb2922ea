// Keys and typed characters for the focused terminal.
#include "app/shell/window.h"
#include "app/terminal/terminal.h"
#include "base/utf8.h"
#include "platform/clock.h"
#include "ui/terminal_input.h"
#include "vt/keys.h"
#include "vt/selection.h"

#include <imgui.h>

#include <algorithm>
#include <array>

namespace app {
namespace {

// Splits the keyboard between two procedures: terminal_on_key sees a key first and leaves it to
// the key map, sends its encoded bytes, or lets terminal_type_char send the character that
// follows. Two fields of the view link them: suppress_char drops a character whose key was already
// sent, and pending_key keeps a key so that its character can be encoded with it. Both rely on the
// key arriving before its character and are reset at the next key the terminal handles.
struct Key_Entry {
  vt::Key key = vt::Key::UNIDENTIFIED;
  bool text = false;  // the key types text, which the character procedure delivers
};

// The window system's key codes (GLFW's, as numbers: the window library is spoken in src/platform).
Key_Entry key_entry(int code) {
  using vt::Key;
  // The ranges below turn a code into a vt::Key by subtraction alone, so they depend on the
  // numbers of that enum: reordering it would silently map keys wrongly.
  auto k = [](int v, bool text = false) { return Key_Entry{Key(v), text}; };
  // Codes 48 to 57 become 6 to 15; in the same way letters become 20 to 45, F1 to F25 become 121
  // to 145 and keypad digits 80 to 89.
  if (code >= 48 && code <= 57)
    return k(code - 42, true);  // digits
  if (code >= 65 && code <= 90)
    return k(code - 45, true);  // letters
  if (code >= 290 && code <= 314)
    return k(code - 169);  // F1 … F25
  if (code >= 320 && code <= 329)
    return k(code - 240, true);  // keypad digits
  // Keys marked true type text and normally wait for their character; the rest, keypad Enter among
  // them, are encoded at once. An unlisted code gives UNIDENTIFIED, which terminal_on_key
  // declines.
  switch (code) {
  case 32: return {Key::SPACE, true};
  case 39: return {Key::QUOTE, true};
  case 44: return {Key::COMMA, true};
  case 45: return {Key::MINUS, true};
  case 46: return {Key::PERIOD, true};
  case 47: return {Key::SLASH, true};
  case 59: return {Key::SEMICOLON, true};
  case 61: return {Key::EQUAL, true};
  case 91: return {Key::BRACKET_LEFT, true};
  case 92: return {Key::BACKSLASH, true};
  case 93: return {Key::BRACKET_RIGHT, true};
  case 96: return {Key::BACKQUOTE, true};
  case 161: return {Key::INTL_BACKSLASH, true};
  case 256: return {Key::ESCAPE};
  case 257: return {Key::ENTER};
  case 258: return {Key::TAB};
  case 259: return {Key::BACKSPACE};
  case 260: return {Key::INSERT};
  case 261: return {Key::DELETE};
  case 262: return {Key::ARROW_RIGHT};
  case 263: return {Key::ARROW_LEFT};
  case 264: return {Key::ARROW_DOWN};
  case 265: return {Key::ARROW_UP};
  case 266: return {Key::PAGE_UP};
  case 267: return {Key::PAGE_DOWN};
  case 268: return {Key::HOME};
  case 269: return {Key::END};
  case 280: return {Key::CAPS_LOCK};
  case 282: return {Key::NUM_LOCK};
  case 330: return {Key::NUMPAD_DECIMAL, true};
  case 331: return {Key::NUMPAD_DIVIDE, true};
  case 332: return {Key::NUMPAD_MULTIPLY, true};
  case 333: return {Key::NUMPAD_SUBTRACT, true};
  case 334: return {Key::NUMPAD_ADD, true};
  case 335: return {Key::NUMPAD_ENTER};
  case 336: return {Key::NUMPAD_EQUAL, true};
  case 340: return {Key::SHIFT_LEFT};
  case 341: return {Key::CONTROL_LEFT};
  case 342: return {Key::ALT_LEFT};
  case 343: return {Key::META_LEFT};
  case 344: return {Key::SHIFT_RIGHT};
  case 345: return {Key::CONTROL_RIGHT};
  case 346: return {Key::ALT_RIGHT};
  case 347: return {Key::META_RIGHT};
  case 348: return {Key::CONTEXT_MENU};
  default: return {};
  }
}

// These stay with the key map whatever modifiers their binding uses, unlike other terminal
// commands, which need Ctrl+Shift.
constexpr std::array<std::string_view, 5> PANEL_COMMANDS = {
    "workbench.action.terminal.toggleTerminal", "workbench.action.terminal.new", "workbench.action.togglePanel",
    "workbench.action.quickOpen", "workbench.action.showCommands"};

// A one-stroke binding of exactly this stroke, its clause holding, that the key map keeps.
bool left_to_key_map(const App_Window *w, const keymap::Key_Stroke &stroke, const keymap::Context &context) {
  const bool ctrl_shift = (stroke.mods & keymap::MOD_CTRL) && (stroke.mods & keymap::MOD_SHIFT);
  // A matching binding of some other command doesn't end the search; a later one may still keep
  // the stroke.
  for (const keymap::Key_Binding &b : w->keymap.bindings) {
    if (b.stroke_count != 1 || !(b.strokes[0] == stroke) || !keymap::clause_holds(b.nodes, context))
      continue;
    const std::string_view command = b.command;
    if (std::find(PANEL_COMMANDS.begin(), PANEL_COMMANDS.end(), command) != PANEL_COMMANDS.end())
      return true;
    // So Ctrl+Shift+C bound to the copy command runs it, while plain Ctrl+C bound to the same
    // command still goes to the program in the terminal.
    if (ctrl_shift && command.starts_with("workbench.action.terminal."))
      return true;
  }
  return false;
}

// The character a text key types with no modifier: the layout's, else (a window system that does
// not say) the key map's name of the key as a US keyboard has it.
uint32_t layout_char(const platform::Key_Event &event) {
  if (event.layout)
    return base::scalar_value_or_replacement(event.layout);
  if (event.stroke.key.size() == 1)
    return uint8_t(event.stroke.key[0]);
  if (event.stroke.key == "space")
    return ' ';
  if (event.key >= 320 && event.key <= 329)
    return uint32_t('0' + event.key - 320);
  // Indexed from code 330: 331 gives '/', 336 gives '='. The zero byte fills the place of 335,
  // keypad Enter, so that the equal sign keeps its index.
  constexpr char KEYPAD[] = "./*-+\0=";  // keypad decimal … equal (Enter has no character)
  if (event.key >= 330 && event.key <= 336 && event.key != 335)
    return uint8_t(KEYPAD[event.key - 330]);
  return 0;
}

// While the find bar is open and a text field wants input, keys and characters belong to that
// field. The context is checked first because GetIO needs one.
bool find_field_has_keys(const App_Window *w) {
  return w->terminal_find.open && ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput;
}

}

Terminal *active_terminal(App_Window *w) {
  if (w->terminals.empty())
    return nullptr;
  // An index outside the list is brought to the nearest terminal. The empty list has returned
  // already, as the upper bound would be -1.
  return w->terminals[size_t(std::clamp(w->active_terminal, 0, int(w->terminals.size()) - 1))];
}

bool terminal_on_key(App_Window *w, const platform::Key_Event &event, const keymap::Context &context) {
  Terminal *term = active_terminal(w);
  if (!term || !term->session || find_field_has_keys(w))
    return false;
  ui::Terminal_View &view = term->view;
  const keymap::Key_Stroke &stroke = event.stroke;
  const vt::Key_Action action = event.action == platform::Key_Action::Release  ? vt::Key_Action::Release
                                : event.action == platform::Key_Action::Repeat ? vt::Key_Action::Repeat
                                                                               : vt::Key_Action::Press;
  // Releases skip the key map's test, as do keys without a name; bindings are matched on presses
  // and repeats only.
  if (action != vt::Key_Action::Release && !stroke.key.empty()) {
    // With the first stroke of a chord pending, the next one belongs to the key map even if the
    // terminal could use it.
    if ((stroke.mods & keymap::MOD_CMD) || w->keymap.pending)
      return false;
    if (left_to_key_map(w, stroke, context))
      return false;
  }
  // Clears what the previous key left behind. A mark whose character never came would otherwise
  // swallow or wrongly encode the next one.
  view.suppress_char = false;
  view.pending_key.present = false;

  const Key_Entry entry = key_entry(event.key);
  // The modifier bits don't tell left Alt from right, so both sides are tracked here, before any
  // return for keys that send nothing.
  if (event.key == 342)
    view.left_option_down = action != vt::Key_Action::Release;
  if (event.key == 346)
    view.right_option_down = action != vt::Key_Action::Release;
  if (entry.key == vt::Key::UNIDENTIFIED)
    return false;
  uint16_t mods = uint16_t(event.mods & 0x3F);
  // Marked as right Alt only when it alone is down; with both held, the left one counts.
  if ((mods & vt::MOD_ALT) && view.right_option_down && !view.left_option_down)
    mods |= vt::MOD_RIGHT_ALT;
  // Alt is Meta on Linux whatever `option_as_meta` says; AltGr is not reported as Alt and composes.
  const bool alt_as_meta = mods & vt::MOD_ALT;

  vt::Session &s = *term->session;
  // Held from encoding to writing, because the encoding depends on modes of the emulator that the
  // session's threads can change.
  vt::Terminal_Lock lock(s);
  vt::Terminal &t = *s.terminal;
  // Ctrl+C is encoded here with 'c' as its character, whereas plain or shifted C falls through, as
  // only the character event knows what the layout really types.
  if (action == vt::Key_Action::Release || !entry.text || (mods & (vt::MOD_CONTROL | vt::MOD_SUPER)) || alt_as_meta) {
    const uint32_t unshifted = entry.text ? layout_char(event) : 0;
    const std::string text = unshifted ? base::utf8_of(unshifted) : std::string();
    char out[128];
    const std::string_view bytes = vt::encode_key(t, entry.key, mods, text, out, sizeof out, action, unshifted);
    // A key without a sequence in the current mode, such as many releases, sends nothing and is
    // reported as not taken.
    if (bytes.empty())
      return false;
    ui::terminal_input_sent(view, t, platform::now_ns());
    vt::session_write(s, bytes);
    // The window system may still deliver a character for an Alt combination; its bytes have gone
    // out already, so that character is dropped.
    view.suppress_char = alt_as_meta && entry.text;
    return true;
  }
  // In this Kitty mode even plain text goes out as an escape sequence, which needs both key and
  // character, so the key waits for terminal_type_char.
  if (vt::kitty_flags(t) & vt::KITTY_ALL_AS_ESCAPES)
    view.pending_key = ui::Pending_Key{entry.key, mods, action, true};
  // Taken although nothing was sent yet: the character procedure does the sending.
  return true;
}

void terminal_type_char(App_Window *w, uint32_t cp) {
  Terminal *term = active_terminal(w);
  if (!term || !term->session || find_field_has_keys(w))
    return;
  ui::Terminal_View &view = term->view;
  // Good for one character only; the flag is cleared as it is used.
  if (view.suppress_char) {
    view.suppress_char = false;
    return;
  }
  const std::string text = base::utf8_of(base::scalar_value_or_replacement(cp));
  vt::Session &s = *term->session;
  vt::Terminal_Lock lock(s);
  vt::Terminal &t = *s.terminal;
  ui::terminal_input_sent(view, t, platform::now_ns());
  // The key is copied and cleared first, so a second character from the same key goes out as plain
  // text.
  if (view.pending_key.present) {
    const ui::Pending_Key k = view.pending_key;
    view.pending_key.present = false;
    char out[128];
    vt::session_write(s, vt::encode_key(t, k.key, k.mods, text, out, sizeof out, k.action));
  } else {
    vt::session_write(s, text);
  }
}

bool terminal_has_selection(App_Window *w) {
  Terminal *term = active_terminal(w);
  // A selection counts only while the terminal has the keyboard, so one left there has no effect
  // while the editor is in use.
  if (!term || !term->session || w->focus != Focus::Terminal)
    return false;
  vt::Terminal_Lock lock(*term->session);
  return term->session->terminal->selection.has_value();
}

}
