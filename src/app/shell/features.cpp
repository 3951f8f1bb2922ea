#include "app/shell/features.h"

#include "app/shell/window.h"
#include "platform/clock.h"
#include "vt/session.h"

#include <algorithm>
#include <cctype>

namespace app {
namespace {

bool ends_with_ignoring_case(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size())
    return false;
  s = s.substr(s.size() - suffix.size());
  for (size_t i = 0; i < s.size(); i++)
    if (std::tolower(static_cast<unsigned char>(s[i])) != suffix[i])
      return false;
  return true;
}

vt::Session *focused_terminal(App_Window *w) {
  if (w->terminals.empty())
    return nullptr;
  int i = std::clamp(w->active_terminal, 0, int(w->terminals.size()) - 1);
  return w->terminals[size_t(i)];
}

}

bool terminal_on_key(App_Window *w, const platform::Key_Event &event, const keymap::Context &) {
  vt::Session *t = focused_terminal(w);
  const keymap::Key_Stroke &stroke = event.stroke;
  if (!t || event.action == platform::Key_Action::Release || stroke.key.empty())
    return false;
  bool plain = (stroke.key.size() == 1 || stroke.key == "space") &&
               !(stroke.mods & (keymap::MOD_CMD | keymap::MOD_CTRL | keymap::MOD_ALT));
  if (plain) {
    // Its text follows as a character, which is encoded together with the key.
    t->pending_key = {stroke, event.action == platform::Key_Action::Repeat, true};
    return true;
  }
  char byte = 0;
  if (stroke.key == "enter")
    byte = '\r';
  else if (stroke.key == "tab")
    byte = '\t';
  else if (stroke.key == "backspace")
    byte = 0x7f;
  else if (stroke.key == "escape")
    byte = 0x1b;
  else if (stroke.mods == keymap::MOD_CTRL && stroke.key.size() == 1 && stroke.key[0] >= 'a' && stroke.key[0] <= 'z')
    byte = char(stroke.key[0] - 'a' + 1);
  if (!byte)
    return false;
  vt::Terminal_Lock g(*t);
  t->last_input = platform::now_ns();
  vt::session_write(*t, std::string_view(&byte, 1));
  return true;
}

bool terminal_has_selection(App_Window *w) {
  vt::Session *t = focused_terminal(w);
  return t && t->has_selection;
}

// The modal engine takes nothing until it exists; keys go on to the key map.
bool vim_on_key(App_Window *, Tab *, const keymap::Key_Stroke &, const keymap::Context &) { return false; }

bool vim_on_char(App_Window *, Tab *, uint32_t) { return false; }

void lsp_on_typed(App_Window *, Tab *, uint32_t) {}

bool search_editor_typing(App_Window *w) {
  Tab *t = active_tab(w);
  return t && t->viewer == Viewer::Search_Results && t->search_input_focus;
}

bool sql_typing(App_Window *w) {
  Tab *t = active_tab(w);
  return t && t->viewer == Viewer::Sql && t->sql_typing;
}

bool is_svg_path(std::string_view path) { return ends_with_ignoring_case(path, ".svg"); }

bool is_excalidraw(const Tab *t) {
  return t && t->viewer == Viewer::Text && t->document && ends_with_ignoring_case(t->document->path, ".excalidraw");
}

}
