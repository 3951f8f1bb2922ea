// The menu bar drawn in each window's title band, after the title bar's own buttons: clicking a
// title opens its menu, Alt with a title's underlined first letter opens that menu, and Alt pressed
// and released alone or F10 opens the first; the keyboard and the pointer then work in the menus
// as `platform::menu_track` says.
#pragma once
#include "app/shell/window.h"
#include "platform/keys.h"

namespace app {

constexpr float MENU_BAR_GAP = 12;       // from the last title-bar button to the first title
constexpr float MENU_TITLE_PADDING = 8;  // each side of a title

// The x of the menu bar's right end: the title bar's folder name keeps clear of it.
float menu_bar_right(float first_x);
// Draws the titles and opens a menu that was clicked or asked for by the keyboard. The menu
// runs in a loop of its own; its choice runs after it has closed.
void draw_menu_bar(App_Window *window, float first_x);
// Opens menu `index` of the bar, moving to its neighbours as the keyboard asks.
void open_menu_bar(App_Window *window, int index);
// The key procedure's first look at a key: Alt pressed and released alone, or F10 when the key
// map does not bind it, opens the first menu, and Alt with a mnemonic the key map does not bind
// opens that menu (at the next frame when the bar has not been drawn yet). The Alt key itself is
// always taken. True when the key was taken.
bool menu_bar_key(App_Window *window, const platform::Key_Event &event);

}
