// Crash reports: for every fatal signal and every failed assertion a report file in the logs folder
// with the version, the system, the binary's load address, a backtrace from the faulting
// instruction and the end of the captured log. The reporting path runs inside a signal handler,
// on any thread, possibly with the allocator's lock held: everything it needs is prepared at
// install time in fixed buffers, and it calls only functions that are safe in a signal handler.
//
// Report layout:
//   "Orvex crashed: SIGSEGV (invalid memory access)\nFault address: 0x%016x\n" (after a signal), or
//   "Orvex crashed: PREFIX: MESSAGE\nLocation: FILE(LINE:COLUMN) FUNCTION\n" (after an assertion);
//   "\nVersion: Orvex V, TOOLCHAIN\nOS: Linux DISTRIBUTION (KERNEL)\nBinary: PATH\n"
//   "Load address: 0x...\nSymbolicate: addr2line -f -C -e <binary> <frame address - load address>\n";
//   "\nBacktrace:\n" and at most 64 frames;
//   "\nEnd of orvex.log:\n" and the log's last 4096 bytes, only while standard error is captured.
#pragma once
#include <signal.h>

#include <cstdint>
#include <source_location>
#include <string>

namespace crash {

constexpr size_t ALT_STACK_SIZE = 128 * 1024;
constexpr int MAX_FRAMES = 64;
constexpr size_t LOG_TAIL = 4096;

// Creates the logs folder, keeps a descriptor of it (reports are created in it whatever the length
// of its path), prepares the details block, warms the unwinder, captures standard error when it is
// /dev/null or closed, and installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and
// SIGTRAP on an alternate stack. A SIGBUS handler installed before (the text package's guard of
// mapped files) keeps the first look at every SIGBUS. Main thread, first thing in `main`.
void install(const std::string &logs_folder, const std::string &version);

// The logs folder of the installed handler; empty before `install`.
const std::string &logs_folder();

// The assertion-failure procedure given to base::set_assertion_failure: one report with the
// assertion's text and location, the line on standard error, then the process ends by the abort
// that follows (which writes no second report).
void assertion_failure(const char *prefix, const char *message, const std::source_location &where);

// The signal handler: the first crashing thread writes the report; one crashing meanwhile waits a
// few seconds at most for it to be closed. Then the signal's default action ends the process.
void on_signal(int sig, siginfo_t *info, void *context);

// The report's cause text for a signal ("SIGSEGV (invalid memory access)", else "fatal signal").
const char *signal_text(int sig);

}  // namespace crash
