/*
 * Reports a failed assertion through a replaceable handler, then aborts, so the process ends even
 * when the handler returns.
 */
#include "base/assert.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace base {

static void default_failure(const char *prefix, const char *message, const std::source_location &where) {
  std::fprintf(stderr, "orvex: %s%s%s\nLocation: %s(%u:%u) %s\n", prefix, message[0] ? ": " : "", message,
               where.file_name(), unsigned(where.line()), unsigned(where.column()), where.function_name());
  std::fflush(stderr);
}

static std::atomic<Assertion_Failure_Proc> failure_proc{default_failure};

// Null brings the default handler back, so the stored pointer can always be called.
void set_assertion_failure(Assertion_Failure_Proc proc) { failure_proc.store(proc ? proc : default_failure); }

void assertion_failed(const char *prefix, const char *message, const std::source_location &where) {
  // Handlers get an empty string in place of a null message.
  failure_proc.load()(prefix, message ? message : "", where);
  std::abort();
}

}
