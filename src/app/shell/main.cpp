// The process entry: the crash handler comes first, so that a fault anywhere in start-up is reported.
#include "app/shell/run.h"
#include "base/assert.h"
#include "base/startup_times.h"
#include "crash/handler.h"
#include "crash/reports.h"
#include "platform/version.h"

int main(int argc, char **argv) {
  base::startup_mark("entry");
  base::set_assertion_failure(crash::assertion_failure);
  crash::install(crash::default_dir(), platform::bundle_version());
  base::startup_mark("crash handler");
  return app::run(argc, argv);
}
