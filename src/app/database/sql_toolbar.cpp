// The SQL tab's toolbar at the top right of its editor pane (the connection picker, Run, Run All,
// Cancel and Toggle Results) and the connection menu.
#include <imgui.h>

#include <algorithm>

#include "app/commands/commands.h"
#include "app/database/database_attach.h"
#include "app/database/database_store.h"
#include "app/database/sql_tab.h"
#include "app/menus/context_menus.h"
#include "app/menus/menu_state.h"
#include "app/menus/menus.h"
#include "app/shell/window.h"
#include "base/ascii.h"
#include "db/catalog.h"
#include "db/db.h"
#include "ui/search_widgets.h"
#include "ui/widgets.h"

namespace app {

namespace {

// Icons of the codicon set.
constexpr uint32_t ICON_RUN = 0xEB2C, ICON_RUN_ALL = 0xEB9E, ICON_CANCEL = 0xEAD7, ICON_DATABASE = 0xEACE,
                   ICON_CHEVRON = 0xEAB4, ICON_PANEL = 0xEBF2, ICON_PANEL_OFF = 0xEC01;

// Works for code points from 0x800 to 0xFFFF, the three-byte range in which all the icons above
// lie. 0xEB2C becomes EE AC AC; the fourth byte ends the string.
std::string utf8_of(uint32_t code) {
  char out[4] = {char(0xE0 | (code >> 12)), char(0x80 | ((code >> 6) & 0x3F)), char(0x80 | (code & 0x3F)), 0};
  return out;
}

}  // namespace

// Only names the chosen command and leaves running it to the caller. The result points to a string
// literal, so it stays valid after the call.
const char *draw_sql_toolbar(App_Window *w, Tab *tab, float x, float y, float width) {
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const theme::Palette &p = ui::look().palette;
  const Sql_State *s = tab->sql.get();
  // A parked run counts as running, so Cancel is offered for it and both Run buttons are off.
  const bool running = s && (s->job || s->waiting);
  const bool has_results = running || (s && s->done_job);
  bool redraw = false;
  const char *run = nullptr;
  const float by = y + 4;
  // The layout goes from right to left. With x at 0 and a width of 800, Toggle Results stands at
  // 770, Cancel at 740, Run Script at 716 and Run Statement at 692, which makes the picker end at
  // 684.
  float bx = x + width - 30;
  // All buttons share one redraw flag, which leads to a single frame request at the end.
  auto button = [&](uint32_t icon, const char *command, const char *title, bool enabled, float at) {
    std::string_view tip = command_tip(w, title, command);
    if (ui::glyph_button(dl, icon, tip, enabled, redraw, at, by))
      run = command;
  };
  button(s && s->results_shown ? ICON_PANEL : ICON_PANEL_OFF, "database.toggleResults", "Toggle Results", has_results,
         bx);
  bx -= 30;
  button(ICON_CANCEL, "database.cancel", "Cancel Query", running, bx);
  bx -= 24;
  button(ICON_RUN_ALL, "database.runScript", "Run Script", !running, bx);
  bx -= 24;
  button(ICON_RUN, "database.runStatement", "Run Statement", !running, bx);
  // The picker ends 8 pixels left of Run.
  std::string name = ui::ellipsize(s ? std::string_view(s->connection) : std::string_view("memory"), 160);
  const float name_width = ui::text_width(name);
  // The 40 extra pixels hold the icon, 22 before the name, and the chevron, which starts 2 after
  // it and has 16 left.
  const float pw = name_width + 40, px = bx - 8 - pw;
  ImGui::SetCursorScreenPos(ImVec2(px, by));
  ImGui::PushID("sql-picker");
  const bool clicked = ImGui::InvisibleButton("##picker", ImVec2(pw, 22));
  // Kept for pick_database, which opens its menu below this rectangle. A tab without SQL state has
  // no place to keep it.
  if (tab->sql)
    tab->sql->picker = {px, by, pw, 22};
  // Has to follow the invisible button directly, because ImGui answers for the last item
  // submitted.
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  // The highlight is added to the draw list before the icons and the name, so it lies beneath
  // them.
  if (hovered) {
    dl->AddRectFilled(ImVec2(px, by), ImVec2(px + pw, by + 22), ui::gui_color(p.surface0), 4);
    ImGui::SetTooltip("Select Database");
  }
  // Centres the text in the 22 pixel row: a font size of 14 starts it 4 pixels down.
  const float ty = by + (22 - ImGui::GetFontSize()) * 0.5f;
  dl->AddText(ImVec2(px + 4, ty), ui::gui_color(p.subtext0), utf8_of(ICON_DATABASE).c_str());
  dl->AddText(ImVec2(px + 22, ty), ui::gui_color(p.text), name.c_str());
  dl->AddText(ImVec2(px + 22 + name_width + 2, ty), ui::gui_color(p.overlay2), utf8_of(ICON_CHEVRON).c_str());
  if (clicked)
    run = "database.selectConnection";
  if (redraw)
    w->platform->wants_frame = true;
  return run;
}

// Only builds and opens the menu; the binding changes when a chosen row runs
// database.bindConnection. A tab without SQL state is shown as bound to "memory".
void pick_database(App_Window *w) {
  Tab *tab = active_tab(w);
  if (!is_sql_tab(tab))
    return;
  db_open();
  db_store();
  std::string bound = tab->sql ? tab->sql->connection : "memory";
  Menu_State &state = menu_state_of(w);
  // The actions of the previous opening are cleared before new ones are added, so they do not pile
  // up in the slot.
  menu_actions_clear(state, SLOT_DATABASE);
  std::vector<platform::Menu_Row> rows;
  auto entry = [&](std::string_view name) {
    platform::Menu_Row row;
    row.title = std::string(name);
    row.checked = base::equal_ascii_ignoring_case(name, bound);
    row.tag = add_action(state, SLOT_DATABASE, {"database.bindConnection", "", "", std::string(name)});
    rows.push_back(std::move(row));
  };
  entry("memory");
  const db::Catalog *catalog = db_shared.catalog;
  auto saved_named = [&](std::string_view name) {
    for (const Db_Connection *c : db_shared.connections)
      if (base::equal_ascii_ignoring_case(c->saved.name, name))
        return true;
    return false;
  };
  // Without a catalogue the menu has just "memory" and the row for adding a database.
  if (catalog) {
    // Saved connections the catalogue lists, in the saved order, spelled as the catalogue spells them.
    for (const Db_Connection *c : db_shared.connections)
      for (const auto &d : catalog->databases)
        if (base::equal_ascii_ignoring_case(d.name, c->saved.name)) {
          entry(d.name);
          break;
        }
    // The remaining databases follow: "memory" has its row already, and those with a saved
    // connection were listed above. One further name is left out by its exact spelling.
    for (const auto &d : catalog->databases)
      if (!base::equal_ascii_ignoring_case(d.name, "memory") && d.name != "orvex" && !saved_named(d.name))
        entry(d.name);
  }
  platform::Menu_Row separator;
  separator.kind = platform::Menu_Row_Kind::Separator;
  rows.push_back(separator);
  platform::Menu_Row add;
  add.title = "Add Database\u2026";
  add.enabled = command_enabled(w, "database.addDatabase");
  add.tag = add_action(state, SLOT_DATABASE, {"database.addDatabase"});
  rows.push_back(std::move(add));
  // The menu opens under the picker (chosen in the palette, where the palette was).
  const bool anchored = w->popup_anchored;
  // An anchor that is already set wins. A picker width of zero means the toolbar has not been
  // drawn for this tab yet, so there is no place to open under. A picker at y 104 with height 22
  // puts the menu at 126.
  if (!anchored && tab->sql && tab->sql->picker[2] > 0) {
    w->popup_anchored = true;
    w->popup_anchor[0] = tab->sql->picker[0];
    w->popup_anchor[1] = tab->sql->picker[1] + tab->sql->picker[3];
  }
  popup_menu(w, rows);
  // The window may be gone once the menu returns, so it is looked up among the open windows before
  // its anchor flag is restored.
  if (std::find(shared.windows.begin(), shared.windows.end(), w) != shared.windows.end())
    w->popup_anchored = anchored;
}

}  // namespace app
