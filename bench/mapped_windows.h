// The top-level windows the X server shows: a benchmark that starts a program sees its window
// appear as a new one.
#pragma once
#include <X11/Xlib.h>

#include <set>

namespace bench {

inline std::set<Window> mapped_top_levels(Display *display) {
  std::set<Window> out;
  Window root = DefaultRootWindow(display), parent, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; i++) {
      XWindowAttributes a;
      if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable)
        out.insert(children[i]);
    }
    XFree(children);
  }
  return out;
}

}
