// The text editor's own commands and the window commands that go with them (zoom, saving,
// closing): most call one operation of the editor model; the few with logic of their own are here.
#pragma once
#include "editor/clipboard.h"

namespace app {

struct App_Window;
struct Tab;

// The clipboard the copy, cut and paste commands use: the window system's, reached through the
// platform window of the command's window when `data` is null. Tests put a fake here.
extern editor::Clipboard command_clipboard;
// That clipboard as a command of the window reaches it.
editor::Clipboard clipboard_of(App_Window *window);
// The X11 primary selection, as the clipboard interface (a fake in tests; only get and set).
extern editor::Clipboard primary_clipboard;
// Once a frame after the views are drawn: a middle click's paste of the primary selection, and
// the active editor's selected text published as the primary selection once it changed and the
// left button is up (not at every step of a drag).
void primary_selection_frame(App_Window *window, bool left_button_down);

// Grows the primary selection to the next enclosing syntax node, or shrinks it back through the
// ranges the growing went through. Nothing without a parse state.
void smart_select(Tab *tab, bool expand);

// The editor font size the zoom commands keep to.
constexpr float ZOOM_MIN = 8, ZOOM_MAX = 40;

// Saves the tab's document: in the background under its path, through the save panel when it has
// none. A read-only document is not saved.
void save_tab(App_Window *window, Tab *tab);
// Asks for a new path and saves the document there; false when cancelled or the tab went away.
bool save_tab_as(App_Window *window, Tab *tab);

}
