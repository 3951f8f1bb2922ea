/*
 * Turns the constant menu tables into rows for the platform's menus and carries out the row that
 * was chosen. `build_menu` picks the target window, empties the menu's slot and walks its table;
 * each command row stores an action in that window's state, or in the shared one without a window,
 * and carries the tag that finds it again. `menu_choose` resolves a tag and `menu_native` a
 * selector, both asking for the target window anew. A tag therefore holds only while the same
 * window is the target and its slot has not been rebuilt. The remaining entry points dump menus as
 * text, or find or run a row by chord or title.
 */
#include "app/menus/menus.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <memory_resource>

#include "app/settings/apply_settings.h"
#include "app/commands/command_titles.h"
#include "app/commands/commands.h"
#include "app/workspace/history.h"
#include "app/shell/input.h"
#include "app/shell/routing.h"
#include "app/menus/menu_state.h"
#include "app/documents/open.h"
#include "app/shell/window.h"
#include "platform/titlebar.h"
#include "platform/window.h"
#include "session/store.h"

namespace app {

namespace {

using platform::Menu_Row;
using platform::Menu_Row_Kind;

// Rows that still do something while no window exists: they make one, open something or show
// the settings.
constexpr std::string_view IDLE_COMMANDS[] = {
    "workbench.action.newWindow",
    "workbench.action.files.newUntitledFile",
    "workbench.action.files.openFileFolder",
    "workbench.action.files.openFolder",
    "workbench.action.openRecent",
    "workbench.action.openSettings",
    "workbench.action.openGlobalKeybindings",
    "workbench.action.showAboutDialog",
    "update.checkForUpdate",
};

// Native rows whose action the desktop has no counterpart for.
bool checked(App_Window *w, std::string_view id) {
  if (!w)
    return false;
  if (id == "workbench.action.toggleSidebarVisibility")
    return w->sidebar_visible;
  if (id == "workbench.action.togglePanel")
    return w->panel.visible;
  if (id == "workbench.action.toggleFullScreen")
    return w->platform && !w->platform->closed && platform::is_full_screen(w->platform);
  if (id == "editor.action.toggleWordWrap") {
    Tab *tab = active_tab(w);
    return tab && tab->editor.settings.word_wrap;
  }
  // The hex view's rows follow its settings.
  if (id.starts_with("orvex.hexEditor.bytesPerRow") || id == "orvex.hexEditor.toggleDecodedText") {
    // Declared before the settings that are read with it, so that it is destroyed after them.
    std::pmr::monotonic_buffer_resource mem;
    config::Settings s = workspace_settings(w->workspace, mem);
    if (id == "orvex.hexEditor.toggleDecodedText")
      return s.hexeditor_show_decoded_text;
    // The id is rebuilt from the width and compared whole, so one width marks one row: 16 gives
    // "orvex.hexEditor.bytesPerRow16". Zero or a negative width counts as 1.
    return id == fmt::format("orvex.hexEditor.bytesPerRow{}", std::max<int64_t>(s.hexeditor_column_width, 1));
  }
  // The bottom panel is not in the program yet: its row shows no mark.
  return false;
}

// The row's chord in the key column, two-stroke chords ("Ctrl+K Ctrl+S") like the others; none
// while the chord would not reach the key map from where the keyboard is (the modal editor's
// Normal mode takes Ctrl+Q), so that the row never names a chord that does something else.
void show_binding(App_Window *w, Menu_Row &row, const keymap::Key_Binding *b, const keymap::Context &context) {
  // Only the first stroke is tested, since it is the one that has to reach the key map to start
  // the chord. A command without a binding leaves the key column empty.
  if (!b || !chord_reaches_key_map(w, b->strokes[0], context))
    return;
  row.key = std::string(keymap::label(*b));
  row.mods = b->strokes[0].mods;
}

// The command a native row's action runs, where it has one: its chord is the key map's.
const char *native_command(std::string_view selector) {
  // `menu_native` passes this result straight to `run_command` for "terminate:", so that selector
  // must keep a command here.
  return selector == "terminate:" ? "workbench.action.quit" : nullptr;
}

Menu_Row native_row(App_Window *w, const Menu_Item &item, const keymap::Context &context) {
  Menu_Row row;
  row.kind = Menu_Row_Kind::Native;
  row.title = item.title;
  row.selector = item.selector;
  // Linux has no key equivalents: a key runs a row only through the key map, so the row shows
  // the chord of its command there. Without a window there is no key map; the table's chord is
  // the built-in one.
  const char *command = native_command(item.selector);
  // Returns even when no chord was found: the table's chord must not stand in for one the user has
  // removed or changed.
  if (w && command) {
    show_binding(w, row, menu_binding(w, command, context), context);
    return row;
  }
  const char *message = "";
  keymap::Key_Stroke stroke = keymap::stroke_parse(item.key, &message);
  // `stroke_parse` reports failure through the message, so an empty message means the stroke is
  // good. An empty key, as Minimize has, shows nothing.
  if (*item.key && !*message) {
    keymap::Key_Binding b;
    b.strokes[0] = stroke;
    row.key = std::string(keymap::label(b));
    row.mods = stroke.mods;
  }
  return row;
}

// Disables the command rows that need a window, going down into submenus. Native rows are passed
// over, so Quit stays usable. It can only turn rows off: one already disabled stays so.
void idle_rows(const Menu_State &state, std::vector<Menu_Row> &rows) {
  for (Menu_Row &row : rows) {
    if (row.kind == Menu_Row_Kind::Submenu) {
      idle_rows(state, row.children);
      continue;
    }
    if (row.kind != Menu_Row_Kind::Command)
      continue;
    const Menu_Action *a = tag_action(state, row.tag);
    // Recent rows have an empty command and would match no id in the list, so they are kept for
    // the path they open.
    bool keep = a && (!a->folder.empty() || !a->file.empty());
    for (std::string_view id : IDLE_COMMANDS) keep = keep || (a && id == a->command);
    row.enabled = row.enabled && keep;
  }
}

// Searches depth first in display order and returns the first match. A submenu's own title never
// matches, only the rows inside it. The pointer is into `rows` and lasts no longer than they do.
const Menu_Row *find_row(const std::vector<Menu_Row> &rows, std::string_view title) {
  for (const Menu_Row &row : rows) {
    if (row.kind == Menu_Row_Kind::Submenu) {
      if (const Menu_Row *r = find_row(row.children, title))
        return r;
    } else if ((row.kind == Menu_Row_Kind::Command || row.kind == Menu_Row_Kind::Native) && row.title == title) {
      return &row;
    }
  }
  return nullptr;
}

}

App_Window *menu_target() {
  if (App_Window *w = focused_or_last_main())
    return w;
  return shared.windows.empty() ? nullptr : shared.windows.back();
}

// Building and choosing must both go through here with the same window: a tag is just a slot and
// an index, and in another window's state it could name a different action.
Menu_State &menu_state_of(App_Window *w) { return w ? w->menus : shared.menus; }

std::string menu_title(const Menu_Item &item) {
  if (*item.title)
    return item.title;
  std::string_view t = command_title(item.command);
  if (t.empty())
    return item.command;
  // Drops a category of one word: "File: Open Folder..." has its colon at 4, loses 6 characters
  // and ends as "Open Folder…". A prefix with a space in it is taken as part of the title and
  // stays.
  size_t colon = t.find(": ");
  if (colon != std::string_view::npos && colon > 0 && t.substr(0, colon).find(' ') == std::string_view::npos)
    t.remove_prefix(colon + 2);
  if (t.size() >= 3 && t.substr(t.size() - 3) == "...")
    return fmt::format("{}…", t.substr(0, t.size() - 3));
  return std::string(t);
}

Menu_Row command_item(App_Window *w, int slot, const Menu_Item &item, const keymap::Context &context) {
  Menu_Row row;
  row.kind = Menu_Row_Kind::Command;
  row.title = menu_title(item);
  Menu_Action action;
  action.command = item.command;
  row.tag = add_action(menu_state_of(w), slot, std::move(action));
  // Without a window it is enough that the command exists; `idle_rows` then narrows this to the
  // rows that work there.
  row.enabled = w ? command_enabled(w, item.command) : command_exists(item.command);
  row.checked = checked(w, item.command);
  if (w)
    show_binding(w, row, menu_binding(w, item.command, context), context);
  return row;
}

// Lists the first ten paths at most. The row shows the path shortened by the home folder, while
// the action keeps it whole for opening.
void add_recent_items(Menu_State &state, int slot, const std::vector<std::string> &paths, bool files,
                      std::vector<Menu_Row> &rows) {
  const char *home = std::getenv("HOME");
  for (size_t i = 0; i < paths.size() && i < 10; i++) {
    Menu_Action action;
    (files ? action.file : action.folder) = paths[i];
    Menu_Row row;
    row.title = tilde_path(paths[i], home ? home : "");
    row.tag = add_action(state, slot, std::move(action));
    rows.push_back(std::move(row));
  }
}

void add_menu_items(App_Window *w, int slot, std::span<const Menu_Item> items, const keymap::Context &context,
                    std::vector<Menu_Row> &rows) {
  for (const Menu_Item &item : items) {
    switch (item.kind) {
    case Menu_Item_Kind::Command:
      rows.push_back(item.selector ? native_row(w, item, context) : command_item(w, slot, item, context));
      break;
    case Menu_Item_Kind::Separator: {
      Menu_Row row;
      row.kind = Menu_Row_Kind::Separator;
      rows.push_back(std::move(row));
      break;
    }
    case Menu_Item_Kind::Submenu: {
      Menu_Row row{Menu_Row_Kind::Submenu, item.title};
      // The children share the parent's slot, so their tags run on in the same list and one clear
      // empties them together.
      add_menu_items(w, slot, item.items, context, row.children);
      rows.push_back(std::move(row));
      break;
    }
    case Menu_Item_Kind::Open_Recent: {
      Menu_Row row{Menu_Row_Kind::Submenu, item.title};
      std::vector<Menu_Row> &c = row.children;
      c.push_back(command_item(w, slot, {"workbench.action.reopenClosedEditor"}, context));
      c.push_back({Menu_Row_Kind::Separator});
      const std::vector<std::string> *lists[2] = {&shared.recent_folders, &shared.recent_files};
      const char *headers[2] = {"Recently Opened Folders", "Recently Opened Files"};
      for (int i = 0; i < 2; i++) {
        // An empty list gets neither header nor separator. With both empty the submenu is Reopen,
        // one separator and Clear, with no doubled line.
        if (lists[i]->empty())
          continue;
        c.push_back({Menu_Row_Kind::Header, headers[i]});
        add_recent_items(menu_state_of(w), slot, *lists[i], i == 1, c);
        c.push_back({Menu_Row_Kind::Separator});
      }
      c.push_back(command_item(w, slot, {"workbench.action.clearRecentFiles"}, context));
      rows.push_back(std::move(row));
      break;
    }
    case Menu_Item_Kind::Services: break;  // Linux has no Services menu; no table names it
    }
  }
}

void idle_items(Menu_State &state, std::vector<Menu_Row> &rows) { idle_rows(state, rows); }

std::vector<Menu_Row> build_menu(int slot) {
  std::vector<Menu_Row> rows;
  if (slot < 0 || slot >= MENU_COUNT)
    return rows;
  App_Window *w = menu_target();
  Menu_State &state = menu_state_of(w);
  // Must come before any row is added, so that indexes start at 0 and the list does not grow with
  // each opening. Other slots keep their tags.
  menu_actions_clear(state, slot);
  keymap::Context context = w ? key_context(w) : keymap::Context{};
  add_menu_items(w, slot, MENUS[size_t(slot)], context, rows);
  if (!w)
    idle_items(state, rows);
  return rows;
}

void menu_choose(int64_t tag) {
  App_Window *w = menu_target();
  const Menu_Action *found = tag_action(menu_state_of(w), tag);
  if (!found)
    return;
  // Copied because `found` points into the slot's list, which running the action may rebuild or
  // destroy with its window.
  Menu_Action action = *found;
  if (!w) {
    w = window_open();
    // The window just opened is already what New Window asks for; running the command as well
    // would open a second.
    if (!w || std::string_view(action.command) == "workbench.action.newWindow")
      return;
  }
  if (!action.folder.empty()) {
    // As Open Folder does: a window that shows the folder already comes forward instead.
    open_folder(w, action.folder, {});
  } else if (!action.file.empty()) {
    if (open_path(w, action.file, false, {})) {
      std::string base = session::base_folder();
      if (!base.empty())
        recent_add(shared.recent_files, clean_path(action.file), base, "recent-files");
    }
  } else {
    w->menu_argument = action.argument;
    run_command(w, action.command);
    // Cleared so that a later run of a command from elsewhere does not read this row's argument.
    w->menu_argument.clear();
  }
}

void menu_native(const char *selector) {
  if (!selector)
    return;
  std::string_view s = selector;
  App_Window *w = menu_target();
  // A closed window counts as none for minimizing, while Quit below needs only `w`.
  platform::Platform_Window *p = w && w->platform && !w->platform->closed ? w->platform : nullptr;
  if (s == "terminate:") {
    if (w)
      run_command(w, native_command(s));
    else
      platform::quit_requested = true;
  } else if (s == "performMiniaturize:" && p) {
    platform::minimize(p);
  }
}

std::string menu_bar_dump() {
  std::string out;
  for (int i = 0; i < MENU_COUNT; i++) platform::menu_dump(out, MENU_TITLES[size_t(i)], build_menu(i));
  return out;
}

namespace {

const Menu_Row *row_with_key(const std::vector<Menu_Row> &rows, std::string_view key) {
  for (const Menu_Row &row : rows) {
    if (row.kind == Menu_Row_Kind::Submenu) {
      if (const Menu_Row *r = row_with_key(row.children, key))
        return r;
    } else if ((row.kind == Menu_Row_Kind::Command || row.kind == Menu_Row_Kind::Native) && row.key == key) {
      return &row;
    }
  }
  return nullptr;
}

}

// Compares label text, made the same way as the rows' own, so a chord the menu does not show is
// not found. Gives the selector of a native row, the id of a command row, or an empty string.
std::string menu_native_item(int index, const keymap::Key_Stroke &stroke) {
  keymap::Key_Binding binding;
  binding.strokes[0] = stroke;
  const std::string key(keymap::label(binding));
  std::vector<Menu_Row> rows = build_menu(index);
  const Menu_Row *row = row_with_key(rows, key);
  if (!row)
    return {};
  if (row->kind == Menu_Row_Kind::Native)
    return row->selector ? row->selector : "";
  const Menu_Action *action = tag_action(menu_state_of(menu_target()), row->tag);
  return action ? action->command : "";
}

bool menu_perform(int index, std::string_view title) {
  std::vector<Menu_Row> rows = build_menu(index);
  const Menu_Row *row = find_row(rows, title);
  if (!row || !row->enabled)
    return false;
  // Native rows have no stored action, so they must go by selector and not by tag.
  if (row->kind == Menu_Row_Kind::Native)
    menu_native(row->selector);
  else
    menu_choose(row->tag);
  return true;
}

// A slot must stay under 10000 actions: index 10000 in slot 0 would give the tag of slot 1's first
// action.
int64_t add_action(Menu_State &state, int slot, Menu_Action action) {
  std::vector<Menu_Action> &list = state.slots[size_t(slot)];
  list.push_back(std::move(action));
  return int64_t(slot) * MENU_TAG_STRIDE + int64_t(list.size() - 1);
}

void menu_actions_clear(Menu_State &state, int slot) { state.slots[size_t(slot)].clear(); }

void menu_state_destroy(Menu_State &state) {
  for (std::vector<Menu_Action> &list : state.slots) {
    // `clear` alone keeps the list's capacity; `shrink_to_fit` asks for that memory back too.
    list.clear();
    list.shrink_to_fit();
  }
}

// Undoes `add_action`: 120003 is slot 12, index 3, while 150000 is slot 15 and gives null. Only
// the range is checked, and the pointer holds until the slot is next added to or cleared.
const Menu_Action *tag_action(const Menu_State &state, int64_t tag) {
  if (tag < 0)
    return nullptr;
  int64_t slot = tag / MENU_TAG_STRIDE, index = tag % MENU_TAG_STRIDE;
  if (slot >= MENU_SLOTS || index >= int64_t(state.slots[size_t(slot)].size()))
    return nullptr;
  return &state.slots[size_t(slot)][size_t(index)];
}

}
