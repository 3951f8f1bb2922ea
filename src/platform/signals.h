// The signals with which a program is asked to end on Linux: SIGTERM (log-out, `kill`), SIGHUP
// (the terminal it started from was closed) and SIGINT (Ctrl+C in that terminal). None of them can
// be answered with a question, so the application ends as its quit does with every window's
// session kept.
//
// The handlers only record the signal and write a byte into a pipe; a thread of ours waits on the
// pipe and wakes the main loop with an empty event, since the window system's wait would not end
// for a signal. Loops of their own (dialogs, menus) see the signal pending and end, so that the
// main loop can take it.
#pragma once

namespace platform {

// Installs the handlers of the three signals, except those ignored since the program started,
// and (once) starts the waking thread.
void install_quit_signals();
// The signal that asked to end since the last take, 0 for none.
int take_quit_signal();
// Whether a signal waits to be taken, without taking it.
bool quit_signal_pending();

}
