// The project's assertion: a failed check is a programming error. The message states the
// invariant that was broken, in the words the rest of the code uses ("transactions do not nest").
#pragma once
#include <source_location>

namespace base {

// Called with the prefix ("assertion failed"), the message and where the check stood. The default
// writes one line to standard error and aborts; the crash handler installs its own at start-up.
using Assertion_Failure_Proc = void (*)(const char *prefix, const char *message, const std::source_location &where);

void set_assertion_failure(Assertion_Failure_Proc proc);
[[noreturn]] void assertion_failed(const char *prefix, const char *message,
                                   const std::source_location &where = std::source_location::current());

}

#define ORVEX_ASSERT(cond, message)                            \
  do {                                                         \
    if (!(cond)) [[unlikely]]                                  \
      ::base::assertion_failed("assertion failed", (message)); \
  } while (0)

// Index and slice bounds are checked in every build.
#define ORVEX_BOUNDS(cond) ORVEX_ASSERT((cond), "index out of bounds: " #cond)
