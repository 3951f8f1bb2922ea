// Where the logs and the reports live, their names' time stamps, and the one-time offer of the
// newest report at the next start.
#pragma once
#include <cstdint>
#include <string>

namespace crash {

// The logs folder: "logs" in Orvex's state folder ($XDG_STATE_HOME/orvex, ~/.local/state/orvex, or
// ORVEX_CONFIG_DIR when set); empty when there is no home folder.
std::string default_dir();

// Seconds since 1970 UTC as YYYYMMDD-HHMMSS in the proleptic Gregorian calendar: 15 bytes written
// to `out`, no NUL. Safe in a signal handler.
void format_time(int64_t seconds, char *out);

// The newest crash report of the folder ("crash-....log", the greatest name) not yet offered,
// recorded as offered in "acknowledged" before it is answered; empty when there is none. The names
// begin with the UTC time, so the greatest is the newest.
std::string unacknowledged(const std::string &logs_folder);

}  // namespace crash
