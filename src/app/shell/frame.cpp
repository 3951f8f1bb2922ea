#include "app/shell/frame.h"

#include <imgui.h>

#include "app/database/add_database.h"
#include "app/database/sql_tab.h"
#include "app/git/commit_card.h"
#include "app/git/git_clone.h"
#include "app/session/app_session.h"
#include "app/settings/config_files.h"
#include "app/documents/editor_status.h"
#include "app/workspace/history.h"
#include "app/commands/editor_commands.h"
#include "app/git/git_hunks.h"
#include "app/git/git_log.h"
#include "app/git/git_state.h"
#include "app/lsp/lsp_state.h"
#include "app/menus/context_menus.h"
#include "app/menus/menu_bar.h"
#include "app/project/folder_open.h"
#include "app/project/sidebar_update.h"
#include "app/quick_open/quick_open.h"
#include "app/scripts/replay.h"
#include "app/scripts/runner.h"
#include "app/search/search_commands.h"
#include "app/shell/input.h"
#include "app/shell/run.h"
#include "app/shell/status_bar.h"
#include "app/shell/title_bar.h"
#include "app/shortcuts/shortcuts.h"
#include "app/terminal/terminal.h"
#include "app/updates/update_toast.h"
#include "app/workspace/workspace.h"
#include "base/startup_times.h"
#include "icons/icons.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/temp.h"
#include "platform/window.h"
#include "syntax/syntax.h"
#include "ui/shaped.h"

namespace app {

void (*frame_trace)(App_Window *window, Frame_Step step) = nullptr;

namespace {

void trace(App_Window *w, Frame_Step step) {
  if (frame_trace)
    frame_trace(w, step);
}

// Finished background work, adopted in this order. A job is looked at only once its done state
// is set; one still running is looked at again next frame.
void adopt_background_work(App_Window *w) {
  trace(w, Frame_Step::Shaped_Text);
  // Shaped text finished by the worker is collected, and entries not drawn lately let go.
  ui::shaped_begin_frame();

  trace(w, Frame_Step::Documents);
  for (Document *doc : w->workspace.documents)
    if (doc->syntax)
      syntax::update(doc->syntax);
  update_config_diagnostics(w);

  trace(w, Frame_Step::Sidebar);
  sidebar_update(w);
  trace(w, Frame_Step::Clone);
  clone_update(w);
  trace(w, Frame_Step::Folder_Open);
  folder_open_poll(w);
  trace(w, Frame_Step::Session_Restore);
  session_frame(w);

  trace(w, Frame_Step::Saves);
  // Copied first: a failed save's alert runs a nested loop that may change the list.
  std::vector<Document *> docs = w->workspace.documents;
  for (Document *doc : docs)
    if (doc->save_job && save_done(doc))
      save_finish(doc);

  trace(w, Frame_Step::Loads);
  loads_poll(w);
  trace(w, Frame_Step::Reloads);
  reloads_poll(w);
  documents_check_files(w, platform::now_ns());
  documents_watch(w);
  trace(w, Frame_Step::Git);
  git_log_update(w);
  git_frame(w);
  trace(w, Frame_Step::Sql);
  sql_frame(w);
  // Autosave and media arrive with their features, each at its place in this order.
  trace(w, Frame_Step::Autosave);
  trace(w, Frame_Step::Lsp);
  lsp_frame(w);
  trace(w, Frame_Step::Terminals);
  terminals_frame(w, drawn_terminal(w));
  trace(w, Frame_Step::Media);
  trace(w, Frame_Step::Search);
  int64_t search_start = platform::monotonic_ns();
  search_frame(w);
  script_search_time(w, platform::monotonic_ns() - search_start);

  trace(w, Frame_Step::History);
  history_frame(w);
}

}

namespace {

// The parses held while the program starts (run.cpp) go once a first frame is presented, or at
// the latest with any window's second frame (a first frame that ended early presents nothing).
bool first_parses_released = false;

void release_first_parses() {
  if (first_parses_released)
    return;
  first_parses_released = true;
  syntax::hold_first_parses(false);
}

}

void on_frame(platform::Platform_Window *p) {
  App_Window *w = window_of(p);
  if (!w)
    return;
  if (p->frames > 0)
    release_first_parses();
  const int64_t start = platform::monotonic_ns();
  trace(w, Frame_Step::Look);
  look_activate(w);
  ui::caret_blinking = w->caret_blinking;
  trace(w, Frame_Step::Replay);
  if (replay.on && !shared.windows.empty() && shared.windows.front() == w)
    replay_step(w, start);
  trace(w, Frame_Step::Ui_Script);
  ui_script_step(w);

  trace(w, Frame_Step::Gui_Frame);
  platform::gui_new_frame(p);
  keyboard_frame_begin(w);

  adopt_background_work(w);

  bool focused = platform::is_focused(p);
  ImGuiIO &io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  // No background of its own: the frame is cleared with the same colour, and with the software
  // rasteriser a second layer over the whole window costs a third of the frame.
  bool visible =
      ImGui::Begin("workspace", nullptr,
                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                       ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                       ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus);
  if (visible) {
    trace(w, Frame_Step::Regions);
    // The Source Control view's message box and the Search view's fields have the keyboard only
    // in frames that draw them.
    hold_keyboard(w, Keyboard_Field::Commit_Message, false);
    hold_keyboard(w, Keyboard_Field::Search_View, false);
    draw_title_bar(w);
    draw_menu_bar(w, TITLE_MENU_BAR_X);
    draw_regions(w, focused);
    editor_text_menu(w);
    explorer_menu(w);
    primary_selection_frame(w, ImGui::IsMouseDown(ImGuiMouseButton_Left));
    trace(w, Frame_Step::Status_Bar);
    draw_status_bar(w, status_record(w, platform::now_ns()));
    trace(w, Frame_Step::Hunk_Popup);
    hunk_popup_frame(w);
    trace(w, Frame_Step::Commit_Card);
    commit_card_frame(w);
    trace(w, Frame_Step::Find_Bar);
    find_frame(w);
    trace(w, Frame_Step::Pending_Font);
    pending_font_step(w);
    trace(w, Frame_Step::Quick_Open);
    quick_open_frame(w);
    trace(w, Frame_Step::Shortcuts);
    shortcuts_frame(w);
    trace(w, Frame_Step::Add_Database);
    add_database_frame(w);
    trace(w, Frame_Step::Update_Toast);
    update_toast_frame(w);
  }
  ImGui::End();
  ImGui::PopStyleVar(2);
  keyboard_frame_end(w);

  trace(w, Frame_Step::Render);
  frame_hook(w);
  bool first = p->frames == 0;
  if (first)
    base::startup_mark("first frame built");
  platform::gui_render(p, w->clear);
  platform::present(p);
  if (first) {
    base::startup_mark("first frame presented");
    icons::release_uploads();
    release_first_parses();
  }
  trace(w, Frame_Step::Title);
  platform::set_title(p, platform::temp_string(window_title(w)));
  script_frame_end(w, start);
  quick_open_after_frame(w);
}

}
