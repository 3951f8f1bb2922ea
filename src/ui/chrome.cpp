#include "ui/chrome.h"

#include "ui/widgets.h"

namespace ui {

Chrome_Colours chrome_colours(const theme::Palette &p) {
  Chrome_Colours c;
  c.title_bar = p.crust;
  c.title_ink = p.text;
  c.title_disabled = p.surface2;
  c.title_hover = p.surface0;
  // subtext0 and the overlays fall below 4.5:1 on the light flavour's mantle and crust.
  c.status_bar = p.mantle;
  c.status_ink = p.subtext1;
  c.status_strong = p.text;
  c.sidebar = p.mantle;
  c.sidebar_ink = p.subtext1;
  c.controls.ink = gui_color(p.text);
  c.controls.ink_unfocused = gui_color(p.subtext1);
  c.controls.hover = gui_color(p.surface0);
  c.controls.hover_ink = gui_color(p.text);
  // The dark flavours' red is light: the base colour on it stands out where white does not.
  c.controls.close_hover = gui_color(p.red);
  c.controls.close_ink = gui_color(p.base);
  return c;
}

}
