// The frame of a window: one call draws one complete frame on the main thread. It adopts the
// finished background work of the window in a fixed order, draws the title bar, the regions, the
// status bar and the overlays, renders, presents and sets the native title.
#pragma once
#include "app/shell/window.h"

namespace app {

// The steps of a frame, in the order they run. Steps whose feature is not in the program yet
// still have their place here, so the order stays the one features join.
enum class Frame_Step : uint8_t {
  Look,
  Replay,
  Ui_Script,
  Gui_Frame,
  Shaped_Text,
  Documents,  // parse results and configuration-file problems, per document
  Sidebar,
  Clone,
  Folder_Open,
  Session_Restore,
  Saves,
  Loads,
  Reloads,
  Git,
  Sql,
  Autosave,
  Lsp,
  Terminals,
  Media,
  Search,
  History,
  Regions,  // title bar, sidebar, bottom panel, editor layout and dividers
  Status_Bar,
  Hunk_Popup,
  Commit_Card,
  Find_Bar,
  Pending_Font,
  Quick_Open,
  Shortcuts,
  Add_Database,
  Update_Toast,
  Render,
  Title,
};

// Called at every step when set: tests see the order a frame runs in.
extern void (*frame_trace)(App_Window *window, Frame_Step step);

void on_frame(platform::Platform_Window *window);

}
