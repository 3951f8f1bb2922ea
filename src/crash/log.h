// Standard error in a log file when it has nowhere useful to go (a start from a launcher, where it
// is /dev/null): "orvex.log" in the logs folder, appended to, each capture opening with
// "---- Orvex started YYYYMMDD-HHMMSS UTC, pid N ----", and moved aside to "orvex.1.log" once it
// reached 2 MiB, looked at every 30 s by the main loop.
#pragma once
#include <cstdint>
#include <string>

namespace crash {

constexpr int64_t ROTATE_AT = 2 * 1024 * 1024;
constexpr int64_t ROTATION_CHECK_NS = 30'000'000'000;

// Moves "orvex.log" of the folder to "orvex.1.log" (replacing it) when it holds ROTATE_AT bytes or
// more; true when it was moved.
bool rotate(const std::string &logs_folder);

// Sends standard error to "orvex.log" of the handler's logs folder (after `rotate`) and writes the
// start line; standard error stays as it was when the log cannot be opened. Main thread.
void capture_stderr();

// Whether standard error goes to the log.
bool capturing();

// The main loop's look at the log: while capturing, at most every ROTATION_CHECK_NS of `now_ns`
// (the raw monotonic clock), rotate and capture again into a fresh log; true when it did.
bool check_rotation(int64_t now_ns);

// The raw monotonic clock the checks are counted on.
int64_t monotonic_ns();

}  // namespace crash
