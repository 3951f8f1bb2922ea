#include "app/shell/crash_offer.h"

#include "crash/reports.h"
#include "platform/dialogs.h"
#include "platform/launch.h"

#include <cstdlib>
#include <string>

namespace app {

bool crash_offer_wanted() {
  for (const char *name : {"ORVEX_PERF_REPLAY", "ORVEX_UI_SCRIPT"})
    if (const char *v = std::getenv(name); v && *v)
      return false;
  return true;
}

void offer_crash_report(const std::string &logs_folder) {
  std::string report = crash::unacknowledged(logs_folder);
  if (report.empty())
    return;
  std::string name = report.substr(report.rfind('/') + 1);
  if (platform::confirm("Orvex quit unexpectedly", "Its crash report, " + name + ", is in the logs folder.",
                        "Show in File Manager", "OK", false))
    platform::open_with_system(logs_folder);
}

}  // namespace app
