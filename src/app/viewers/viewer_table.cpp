/*
 * Maps a tab's viewer to its table of functions, so callers need not know the kinds. Lookups give
 * null for tabs without an entry.
 */
#include "app/viewers/viewer_table.h"

#include "app/shell/window.h"

namespace app {

namespace {

// In the order a closing tab frees them.
const Viewer_Ops *const every_viewer[] = {&hex_viewer, &cert_viewer, &archive_viewer, &video_viewer, &image_viewer};

}

const Viewer_Ops *viewer_ops(Viewer viewer) {
  switch (viewer) {
  case Viewer::Hex: return &hex_viewer;
  case Viewer::Certificate: return &cert_viewer;
  case Viewer::Archive: return &archive_viewer;
  case Viewer::Video: return &video_viewer;
  case Viewer::Image: return &image_viewer;
  case Viewer::Text:
  case Viewer::Loading:
  case Viewer::Diff:
  case Viewer::Commit:
  case Viewer::Search_Results:
  case Viewer::Sql: break;
  }
  return nullptr;
}

const Viewer_Ops *held_viewer(const Tab *tab) {
  if (!tab)
    return nullptr;
  const Viewer_Ops *ops = viewer_ops(tab->viewer);
  // The kind alone is not enough: the state must be attached as well.
  return ops && ops->held(tab) ? ops : nullptr;
}

void viewers_detach(Tab *tab) {
  // Goes through every kind, not just the one the tab shows now.
  for (const Viewer_Ops *ops : every_viewer) ops->detach(tab);
}

}
