#include "app/shell/panel.h"

namespace app {

Panel_Frame draw_panel(App_Window *, float, float, float, float) {
  return {};
}

}
