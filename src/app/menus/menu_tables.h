// The constant tables the menus are made of: the menu bar's eight menus, the explorer's context
// menu and the text context menus. Rows name command ids; titles, enabled states and keys are
// looked up each time a menu opens.
#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace app {

enum class Menu_Item_Kind : uint8_t { Command = 0, Separator = 1, Submenu = 2, Open_Recent = 3, Services = 4 };

struct Menu_Item {
  const char *command = "";          // empty for the other kinds
  const char *title = "";            // explicit title; empty: the command's shortened palette title
  const char *selector = nullptr;    // a native row's platform action
  const char *key = "";              // a native row's fixed chord, in key-map form
  std::span<const Menu_Item> items;  // a submenu's rows
  Menu_Item_Kind kind = Menu_Item_Kind::Command;
};

constexpr int MENU_COUNT = 8;
extern const std::array<const char *, MENU_COUNT> MENU_TITLES;
extern const std::array<char, MENU_COUNT> MENU_MNEMONICS;  // the title's first letter, lower case
extern const std::array<std::span<const Menu_Item>, MENU_COUNT> MENUS;

enum class Explorer_Target : uint8_t { File = 0, Folder = 1, Root = 2 };
struct Explorer_Item {
  Menu_Item item;
  uint8_t targets = 0;  // bits 1 << Explorer_Target
};
extern const std::array<Explorer_Item, 22> EXPLORER_ITEMS;

// The text context menu's rows: 0 editable text, 1 read-only text, 2 terminal.
std::span<const Menu_Item> text_menu_items(int kind);

}
