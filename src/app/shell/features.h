// What the key and character procedures ask of features that live elsewhere: language features, search, the SQL view and the viewers.
// Each answers from the window's and the tab's state; the features fill in the work itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "keymap/keymap.h"
#include "platform/keys.h"

namespace app {

struct App_Window;
struct Tab;

// Language features (app/lsp/completion.h): `lsp_on_typed` after a typed character.
// Search: the active tab is a search-results tab whose query input has the keyboard.
bool search_editor_typing(App_Window *window);
// SQL: the active SQL tab's grid editor takes the keys.
bool sql_typing(App_Window *window);
// Viewers.
bool is_svg_path(std::string_view path);
bool is_excalidraw(const Tab *tab);

}
