// The viewer tabs (hex, certificate, archive, image and PDF, video and sound) as one table of
// operations keyed by the tab's viewer: opening a tab attaches its state, closing it detaches it,
// a change on disk reloads it, and the pane draws it through its entry. Each kind fills its entry
// in its own file with the functions it has.
#pragma once
#include <cstdint>

namespace app {

struct App_Window;
struct Tab;
enum class Viewer : uint8_t;

// What one frame of a viewer asks of its pane.
struct Viewer_Input {
  bool activate = false;  // a click in the view: its group becomes the active one
  uint8_t menu = 0;       // a context menu to show, in the viewer's own numbering; 0 for none
};

struct Viewer_Ops {
  // The tab holds this viewer's state.
  bool (*held)(const Tab *tab);
  // Makes the state for the tab's `viewer_path` and starts reading it (nothing when it has one).
  void (*attach)(Tab *tab);
  // Frees the state, if any.
  void (*detach)(Tab *tab);
  // Reads the file again (it changed on disk).
  void (*reload)(Tab *tab);
  // The tab is in a pane but not its shown one this frame; null when that changes nothing.
  void (*hidden)(Tab *tab);
  // Draws the view in the rectangle and takes its mouse and, while `focused` (the pane has the
  // keyboard), its keys for one frame.
  Viewer_Input (*draw)(App_Window *window, Tab *tab, bool focused, float x, float y, float width, float height);
  // Shows the context menu a frame asked for; null when the viewer has none.
  void (*menu)(App_Window *window, Tab *tab, uint8_t menu);
  // A right click anywhere in the view asks for menu 1 (the view does not tell it itself).
  bool right_click_menu = false;
};

// The entry of a viewer, or null for the tabs the pane draws itself (text, diff, commit, search
// results, loading).
const Viewer_Ops *viewer_ops(Viewer viewer);
// The entry of the tab's viewer when the tab holds its state, else null.
const Viewer_Ops *held_viewer(const Tab *tab);
// Frees every viewer state of the tab (as it closes).
void viewers_detach(Tab *tab);

// The entries, each defined in its viewer's file.
extern const Viewer_Ops hex_viewer, cert_viewer, archive_viewer, image_viewer, video_viewer;

}
