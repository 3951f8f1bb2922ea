// Start-up phase times on standard error, for finding where the time to the first frame goes.
// Off unless ORVEX_STARTUP_TIMES holds a non-empty value; then each mark prints the milliseconds
// since process start, since the previous mark, and the process's CPU time so far.
#pragma once

namespace base {

// Prints "orvex: start-up PHASE ..." when the times are on; a relaxed load otherwise. Main thread.
void startup_mark(const char *phase);
// The last mark: prints like `startup_mark`, then turns the marks off.
void startup_done(const char *phase);
// True when ORVEX_STARTUP_TIMES is set (read once).
bool startup_times_on();

}
