// Ending: the user's quit (Ctrl+Q, the menu, closing the last window), which asks about unsaved
// work and can be cancelled; the quit asked for by a signal (log-out or `kill`, a closed terminal,
// Ctrl+C in it: platform/signals.h), which cannot ask and so keeps every window's unsaved text in
// its session; and the close of one window on request.
#pragma once

namespace app {

struct App_Window;

// Asks about the window's unsaved documents. With `keep_in_session` the window's session is
// written first and, when it was written whole, holds them, so nothing is asked; otherwise every
// modified document is asked about (save, don't save, cancel). False when the user cancelled.
bool ask_close(App_Window *window, bool keep_in_session);
// The quit hook: asks every window in order; a cancel answers false at once and changes nothing.
// Otherwise the windows list and every session are saved and the loop is told to end.
bool quit_requested();
// Quit from a command or the last window's close: deferred to the loop when a frame runs.
void request_quit();
// Asks to close one window; the next loop turn closes it. The last window's close is a quit.
void request_close(App_Window *window);

// The quit that cannot ask: the windows list and every window's session saved, then the loop ends.
void quit_without_asking();
// The windows list and every window's session saved, for a process about to end without its
// loop (the display connection broke: platform::on_display_lost).
void keep_everything();

}
