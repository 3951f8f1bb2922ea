// The action lists behind menu rows: choosing a row hands back a tag, and the tag names the
// action stored when the menu was built. Every window owns one state; one more serves the menus
// while no window exists.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace app {

struct Menu_Action {
  const char *command = "";  // a constant id
  std::string folder;        // a folder to open
  std::string file;          // a file to open
  std::string argument;      // what the command reads while it runs
};

// Slots: 0 to 8 the menu-bar menus, 9 the (unused) dock menu, 10 the explorer's menu, 11 the hex
// view's, 12 the text menu, 13 the database views', 14 the archive, image and video menus.
constexpr int MENU_SLOTS = 15;
constexpr int64_t MENU_TAG_STRIDE = 10000;
constexpr int SLOT_TEXT = 12;
constexpr int SLOT_EXPLORER = 10;
constexpr int SLOT_DATABASE = 13;

// The menu bar's own state in a window: Alt pressed alone or F10 opens it; `open` while one of
// its menus is tracked.
struct Menu_Bar {
  bool alt_down = false;     // Alt is held and no other key came since it went down
  uint64_t alt_pointer = 0;  // the window's pointer events when Alt went down
  bool open = false;
  int pending = -1;        // a menu to open at the next frame (Alt released alone, F10: 0)
  float rects[9][4] = {};  // where each title was drawn last
  int count = 0;
};

struct Menu_State {
  std::array<std::vector<Menu_Action>, MENU_SLOTS> slots;
};

// Appends the action to the slot's list; the tag is slot × 10000 + its index.
int64_t add_action(Menu_State &state, int slot, Menu_Action action);
// Empties one slot, letting go of what its actions own.
void menu_actions_clear(Menu_State &state, int slot);
void menu_state_destroy(Menu_State &state);
// The action a tag names, or nothing for a stale or foreign tag.
const Menu_Action *tag_action(const Menu_State &state, int64_t tag);

}
