/*
 * Answers from the active tab's state or from a path's ending; the tests on a tab are false when
 * there is none.
 */
#include "app/shell/features.h"

#include "app/shell/window.h"

#include <algorithm>
#include <cctype>

namespace app {
namespace {

// Only `s` is lowered, so `suffix` must be passed in lower case.
bool ends_with_ignoring_case(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size())
    return false;
  s = s.substr(s.size() - suffix.size());
  // The cast keeps bytes above 127 from reaching tolower as negative values, which would be
  // undefined.
  for (size_t i = 0; i < s.size(); i++)
    if (std::tolower(static_cast<unsigned char>(s[i])) != suffix[i])
      return false;
  return true;
}

}

bool search_editor_typing(App_Window *w) {
  Tab *t = active_tab(w);
  return t && t->viewer == Viewer::Search_Results && t->search_input_focus;
}

bool sql_typing(App_Window *w) {
  Tab *t = active_tab(w);
  return t && t->sql && t->sql_typing;
}

bool is_svg_path(std::string_view path) { return ends_with_ignoring_case(path, ".svg"); }

bool is_excalidraw(const Tab *t) {
  return t && t->viewer == Viewer::Text && t->document && ends_with_ignoring_case(t->document->path, ".excalidraw");
}

}
