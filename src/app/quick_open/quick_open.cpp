/*
 * Runs the window's popup frame by frame: quick_open_frame hands the frame to the picker of the
 * current kind, and the two pickers here build their rows anew, draw them and act on the choice
 * that comes back. In quick open itself the first byte of the text picks the row builder, and the
 * chosen row's index also finds its target. A chosen command is only noted in picked_command;
 * quick_open_after_frame, called after each shown frame, runs it later. Openings here go through a
 * reset of the state, and a theme preview is ended before it.
 */
#include "app/quick_open/quick_open.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/git/branch_picker.h"
#include "app/git/git_clone.h"
#include "app/commands/command_groups.h"
#include "app/commands/commands.h"
#include "app/documents/editor_status.h"
#include "app/documents/open.h"
#include "app/lsp/lsp_code.h"
#include "app/lsp/lsp_features.h"
#include "app/lsp/lsp_state.h"
#include "app/quick_open/quick_files.h"
#include "app/quick_open/quick_rows.h"
#include "app/settings/apply_settings.h"
#include "app/settings/setting_pickers.h"
#include "app/workspace/history.h"
#include "app/shell/title_bar.h"
#include "app/shell/window.h"
#include "base/assert.h"
#include "fuzzy/pattern.h"
#include "fuzzy/rank.h"
#include "fuzzy/score.h"
#include "imgui.h"
#include "platform/titlebar.h"
#include "platform/window.h"

namespace app {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

float popup_top(App_Window *w) {
  return quick_top(w->platform && !w->platform->closed && platform::is_full_screen(w->platform));
}

// The open windows by title (their folder beside it), in opening order, or best match first for a
// typed query.
void switch_window_frame(App_Window *w) {
  struct Entry {
    App_Window *window;
    std::string title, folder;
    std::vector<int64_t> positions;
  };
  std::vector<Entry> entries;
  const char *home = std::getenv("HOME");
  for (App_Window *other : shared.windows) {
    // The choice activates the platform window, so a window without a live one gets no row.
    if (!other->platform || other->platform->closed)
      continue;
    entries.push_back({other, window_title(other), tilde_path(other->folder, home ? home : ""), {}});
  }
  fuzzy::Pattern pattern = fuzzy::pattern_make(trimmed(w->quick.text));
  std::vector<size_t> order;
  // A blank text has no terms and nothing to rank by, so the opening order stands.
  if (pattern.terms.empty()) {
    for (size_t i = 0; i < entries.size(); i++) order.push_back(i);
  } else {
    std::vector<std::string_view> titles;
    for (const Entry &e : entries) titles.push_back(e.title);
    for (const fuzzy::Result &r : fuzzy::rank(pattern, titles)) order.push_back(size_t(r.index));
  }
  // The rows view titles, folders and positions inside entries, so no entry may be added or moved
  // until the popup is drawn. targets grows in step with rows, so the chosen index fits both.
  std::vector<ui::Quick_Row> rows;
  std::vector<App_Window *> targets;
  for (size_t i : order) {
    Entry &e = entries[i];
    e.positions = fuzzy::positions(pattern, e.title, false);
    rows.push_back({e.title, e.positions, e.folder});
    targets.push_back(e.window);
  }
  fuzzy::pattern_destroy(pattern);
  ui::Quick_Choice choice =
      ui::draw_quick_open(w->quick, rows, "Select a window to switch to", "No matching windows", popup_top(w));
  if (choice.chosen >= 0 || choice.cancelled)
    w->quick.kind = ui::Picker_Kind::Quick_Open;
  if (choice.chosen >= 0 && size_t(choice.chosen) < targets.size())
    platform::activate_window(targets[size_t(choice.chosen)]->platform);
}

// Quick open itself: the first byte of the text picks the rows; a choice acts once the popup has
// closed.
void quick_open_modes_frame(App_Window *w) {
  Quick_Rows rows;
  quick_open_rows(w, rows);
  const char *placeholder = quick_query(w->quick.text).mode == Quick_Mode::Files
                                ? "Search files by name (append : to go to line or @ to go to symbol)"
                                : nullptr;
  ui::Quick_Choice choice = ui::draw_quick_open(w->quick, rows.rows, placeholder, rows.empty_text, popup_top(w));
  if (choice.chosen < 0)
    return;
  ORVEX_ASSERT(size_t(choice.chosen) < rows.targets.size(), "every row has its target");
  const Quick_Target &t = rows.targets[size_t(choice.chosen)];
  switch (t.kind) {
  case Quick_Target::Kind::Command:
    remember_command(w->quick, t.command.id);
    w->picked_command = t.command.id;
    // Counts the frames shown since the choice. The request below makes sure a frame without the
    // palette comes even if no input does.
    w->picked_frames = 0;
    w->platform->wants_frame = true;
    break;
  case Quick_Target::Kind::Offset:
    if (Tab *tab = active_tab(w))
      jump_to(w, tab, t.offset, true, true);
    break;
  case Quick_Target::Kind::Path:
    // A file deleted meanwhile is offered to be made again.
    if (offer_to_create(w, t.path)) {
      if (choice.to_side)
        open_path_to_side(w, t.path);
      else
        open_path(w, t.path, false, {});
    }
    break;
  case Quick_Target::Kind::Location:
    goto_location_path(w, t.path, t.position, t.encoding, w->lsp ? w->lsp->features.workspace_symbols.client : nullptr);
    break;
  case Quick_Target::Kind::None: break;
  }
}

void open_quick(App_Window *w, std::string_view text) {
  // Before the reset, which overwrites the kind that end_theme_preview reads.
  end_theme_preview(w);
  ui::quick_open_reset(w->quick, ui::Picker_Kind::Quick_Open, text);
}

}

void quick_open_rows(App_Window *w, Quick_Rows &out) {
  // The query comes without its prefix and outer blanks: "> save" reaches command_rows as "save".
  const Quick_Query q = quick_query(w->quick.text);
  switch (q.mode) {
  case Quick_Mode::Files: file_rows(w, q.query, out); break;
  case Quick_Mode::Commands: command_rows(w, q.query, out); break;
  case Quick_Mode::Line: line_rows(w, q.query, out); break;
  case Quick_Mode::Symbols: symbol_rows(w, q.query, out); break;
  case Quick_Mode::Workspace_Symbols: workspace_symbol_rows(w, q.query, out); break;
  }
}

float quick_top(bool full_screen) { return (full_screen ? 0 : TITLE_BAR_HEIGHT) + 4; }

void end_theme_preview(App_Window *w) {
  // Goes by the kind alone, whether or not the popup is open; kinds other than the two theme
  // pickers change nothing.
  if (w->quick.kind == ui::Picker_Kind::Color_Theme)
    apply_color_theme(w, w->conf.configured_theme);
  else if (w->quick.kind == ui::Picker_Kind::Icon_Theme)
    apply_icon_theme(w, w->conf.configured_icon_theme);
}

void quick_open_frame(App_Window *w) {
  if (!w->quick.open) {
    // Runs on each frame while closed, so the next opening starts its own symbols job.
    end_symbols_job(w->quick);
    return;
  }
  switch (w->quick.kind) {
  case ui::Picker_Kind::Switch_Window: switch_window_frame(w); break;
  case ui::Picker_Kind::Quick_Open: quick_open_modes_frame(w); break;
  case ui::Picker_Kind::Clone: clone_picker_frame(w, popup_top(w)); break;
  case ui::Picker_Kind::Checkout:
  case ui::Picker_Kind::Create_Branch:
  case ui::Picker_Kind::Delete_Branch: branch_picker_frame(w, popup_top(w)); break;
  case ui::Picker_Kind::Code_Action: code_action_picker_frame(w, popup_top(w)); break;
  default:
    // A kind without a picker in the program: nothing opens it.
    if (!setting_picker_frame(w, popup_top(w)))
      w->quick.open = false;
    break;
  }
  wake_for_caret(w, w->quick.caret_wake);
}

void show_quick(App_Window *w, std::string_view text) { open_quick(w, text); }

void quick_open_after_frame(App_Window *w) {
  if (w->picked_command.empty())
    return;
  // The frame that chose it still showed the palette; the next one is the window without it.
  if (++w->picked_frames < 2) {
    // The call after the choosing frame counts 1 and waits here; the call after the next frame
    // counts 2 and goes on.
    w->platform->wants_frame = true;
    return;
  }
  // Taken out and cleared first: the command may close the window or choose another command, and a
  // leftover name would run again on the next call.
  const std::string command = std::move(w->picked_command);
  w->picked_command.clear();
  // A pop-up menu it opens comes where the palette was.
  ImGuiContext *kept = ImGui::GetCurrentContext();
  // The display size belongs to the current ImGui context, so this window's is made current just
  // for the read and the previous one put back.
  ImGui::SetCurrentContext(w->gui);
  const float width = ImGui::GetIO().DisplaySize.x;
  ImGui::SetCurrentContext(kept);
  w->popup_anchored = true;
  // Centred and rounded to a whole unit: a palette 600 wide in a window of 1000 starts at 200.
  w->popup_anchor[0] = std::round((width - ui::quick_width(width)) / 2);
  w->popup_anchor[1] = popup_top(w);
  run_command(w, command);
  // The command may have destroyed the window, so its address is only compared with the open ones
  // before w is touched again.
  if (std::find(shared.windows.begin(), shared.windows.end(), w) != shared.windows.end())
    w->popup_anchored = false;
}

void quick_open_destroy(App_Window *w) {
  w->quick.open = false;
  end_symbols_job(w->quick);
  quick_files_destroy(w->quick);
  w->quick.recent_commands.clear();
}

void register_quick_open_commands() {
  commands["workbench.action.quickOpen"] = [](App_Window *w) { open_quick(w, ""); };
  commands["workbench.action.showCommands"] = [](App_Window *w) { open_quick(w, ">"); };
  commands["workbench.action.gotoLine"] = [](App_Window *w) {
    // Lines and symbols need a tab; without one the command does nothing and the popup stays as it
    // was.
    if (active_tab(w))
      open_quick(w, ":");
  };
  commands["workbench.action.gotoSymbol"] = [](App_Window *w) {
    if (active_tab(w))
      open_quick(w, "@");
  };
  commands["workbench.action.showAllSymbols"] = [](App_Window *w) { open_quick(w, "#"); };
}

void switch_window(App_Window *w) {
  // Same order as in open_quick: the reset would lose the kind of the theme picker being left.
  end_theme_preview(w);
  ui::quick_open_reset(w->quick, ui::Picker_Kind::Switch_Window, "");
}

}
