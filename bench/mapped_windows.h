// The top-level windows the X server shows: a benchmark that starts a program sees its window
// appear as a new one.
#pragma once
#include <X11/Xlib.h>

#include <set>

namespace bench {

// A window listed by the tree may be gone by the time its attributes are asked for (a program
// that started or ended meanwhile): that BadWindow error only leaves the window out, instead of
// Xlib's default handler ending the benchmark.
inline int ignore_x_error(Display *, XErrorEvent *) { return 0; }

inline std::set<Window> mapped_top_levels(Display *display) {
  std::set<Window> out;
  XSync(display, False);
  int (*previous)(Display *, XErrorEvent *) = XSetErrorHandler(ignore_x_error);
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
  XSync(display, False);
  XSetErrorHandler(previous);
  return out;
}

}
