// Menus as the platform layer shows them: rows handed over by the application, a drop-down or
// popup menu tracked in a loop of its own over the window (like a dialog, so `modal_depth` is
// raised while it is open and the choice runs only after it has closed), the text form of a
// menu that UI scripts read, and the keys they post.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class Menu_Row_Kind : uint8_t {
  Command = 0,  // hands back its tag
  Separator = 1,
  Submenu = 2,   // a submenu made of `children`
  Native = 3,    // the platform action named by `selector`
  Services = 4,  // kept for the tables; Linux has no Services menu, so it is never shown
  Header = 5,    // a section header, not selectable
};

struct Menu_Row {
  Menu_Row_Kind kind = Menu_Row_Kind::Command;
  std::string title;
  int64_t tag = 0;
  std::string key;   // the label of the chord that runs the row ("Ctrl+S"), empty for none
  uint8_t mods = 0;  // the chord's modifier bits, as the key map has them
  bool enabled = true;
  bool checked = false;
  const char *selector = nullptr;
  std::vector<Menu_Row> children;
};

// How a tracked menu ended.
struct Menu_Choice {
  int64_t tag = -1;                // the chosen command row's tag, -1 for none
  const char *selector = nullptr;  // a chosen native row's action
  int index = -1;                  // the menu-bar title whose menu was open last
};

// The menu-bar titles while one of their menus is open: moving onto another title or clicking
// it, and Left and Right, move to that title's menu in the same loop, over the same picture of
// the window.
struct Menu_Bar_Titles {
  const float (*rects)[4] = nullptr;  // x, y, width, height of each title
  int count = 0;
  int active = -1;                                      // the title whose menu is open, drawn highlighted
  const char *const *names = nullptr;                   // the titles' texts
  std::vector<Menu_Row> (*build)(int index) = nullptr;  // the rows of a title's menu, built afresh
};

// Shows the rows at (x, y) in window points over the current window and returns when the menu
// has closed. The keyboard works as on Linux desktops: Down and Up move between the rows that can
// be chosen (separators, headers and disabled rows are skipped, the ends wrap), Home and End go
// to the first and last; Right, Return or Space on a submenu's row open it on its first row;
// Left and Escape close the innermost submenu; Return or Space runs the row; Escape (or F10) on
// the menu itself closes it with no choice. At the top level Left and Right move to the
// neighbouring menu of `titles` when given (Right only where it opens no submenu). The pointer
// highlights the row it moves onto and opens a submenu under it; a click runs a row; a click
// elsewhere closes the menu, or, on another title, moves to its menu, as does moving onto one.
// A drop-down opens under its title, a popup at the point (both kept inside the window); the
// rows are drawn in the look of the window's GUI.
Menu_Choice menu_track(const std::vector<Menu_Row> &rows, float x, float y, Menu_Bar_Titles *titles = nullptr);

// For the tests: what a running `menu_track` shows.
struct Menu_Tracking {
  const std::vector<Menu_Row> *rows = nullptr;  // the menu's own rows; null when none runs
  int title = -1;                               // the menu-bar title whose menu it is, -1 for a popup
  int levels = 0;                               // the menu and its open submenus
  int depth = 0;                                // the level the keyboard is in: 0 the menu itself
  std::string row;                              // the row the keyboard is on there, empty for none
  struct Place {
    std::string title;
    int level = 0;
    float rect[4] = {};  // x, y, width, height in window points
  };
  std::vector<Place> places;  // every row drawn by the last frame
};
extern Menu_Tracking tracked;

// Appends the text form of a menu: "# TITLE" then a line per row, two blanks per depth: "----"
// for a separator, else the title, "  [LABEL]" when the row has a key, "  (disabled)",
// "  (checked)"; a submenu's rows follow one level deeper.
void menu_dump(std::string &out, const char *title, const std::vector<Menu_Row> &rows);

// For UI scripts, from any thread: after the delay, each of at most 32 keys (GLFW key codes) is
// pressed and released, 150 ms apart, with no modifiers, as if typed into the window that has
// the keyboard (a running dialog or menu takes it). The keys are delivered by the main loop and
// by every dialog's loop.
void post_keys_after(int64_t delay_ns, const std::vector<int> &keys);
// The codes of the keys scripts post, as the window library numbers them.
inline constexpr int POSTED_KEY_ESCAPE = 256, POSTED_KEY_RETURN = 257, POSTED_KEY_UP = 265;
// The main thread's part: delivers the posted keys that are due.
void deliver_posted_keys();

}
