// The whole life of the application: start-up, the main loop and shutdown.
#pragma once

namespace app {

struct App_Window;

// 0 after a normal quit; 1 when the window system cannot start or no window can be made; 2 when a
// UI script cannot start and 3 after a UI script timed out (app/scripts/runner.h).
int run(int argc, char **argv);
// One turn of the main loop: wait for events (never longer than 0.5 s, cut to the nearest
// deadline and the next due frame), take wake-ups, draw the windows that are due, close the
// windows whose close was confirmed and free the temporary memory.
void loop_turn();
// Called at the end of every frame before rendering (the harness switches live here).
void frame_hook(App_Window *window);

}
