// Menus as the platform layer shows them: rows handed over by the application, a drop-down or
// popup menu tracked in a loop of its own over the window (like a dialog, so `modal_depth` is
// raised while it is open and the choice runs only after it has closed), and the text form of
// a menu that UI scripts read.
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

// The menu-bar titles under the pointer while a drop-down is open: a click on one of them
// closes the menu and names that title in `Menu_Choice::open`.
struct Menu_Bar_Titles {
  const float (*rects)[4] = nullptr;  // x, y, width, height of each title
  int count = 0;
  int active = -1;                     // the title whose menu is open, drawn highlighted
  const char *const *names = nullptr;  // the titles' texts
  // The rows of another title's menu: Left, Right and clicks on titles move to it in the same
  // loop, over the same picture of the window.
  std::vector<Menu_Row> (*build)(int index) = nullptr;
};

// Shows the rows at (x, y) in window points over the current window and returns when the menu
// has closed: a click or Return on an enabled row chooses it; Escape or a click elsewhere
// closes it with no choice. Up and Down move, Right opens a submenu and Left closes it; at the
// top level Left and Right move to the neighbouring menu of `titles` when given, as does a click
// on another title. A drop-down opens under its title.
Menu_Choice menu_track(const std::vector<Menu_Row> &rows, float x, float y, Menu_Bar_Titles *titles = nullptr);

// For the tests: the rows a running `menu_track` shows, null when none runs.
extern const std::vector<Menu_Row> *tracked_menu;
extern int tracked_title;  // the menu-bar title whose menu it is, -1 for a popup

// Appends the text form of a menu: "# TITLE" then a line per row, two blanks per depth: "----"
// for a separator, else the title, "  [LABEL]" when the row has a key, "  (disabled)",
// "  (checked)"; a submenu's rows follow one level deeper.
void menu_dump(std::string &out, const char *title, const std::vector<Menu_Row> &rows);

}
