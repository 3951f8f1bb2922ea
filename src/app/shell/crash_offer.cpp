/*
 * Looks for a crash report not yet offered and, finding one, acts on the button picked in an
 * alert; with none it returns without showing anything.
 */
#include "app/shell/crash_offer.h"

#include "crash/reports.h"
#include "platform/dialogs.h"
#include "platform/launch.h"

#include <cstdlib>
#include <string>

namespace app {

bool crash_offer_wanted() {
  // A variable set to an empty string counts as unset.
  for (const char *name : {"ORVEX_PERF_REPLAY", "ORVEX_UI_SCRIPT"})
    if (const char *v = std::getenv(name); v && *v)
      return false;
  return true;
}

void offer_crash_report(const std::string &logs_folder, const std::function<void(const std::string &)> &open_report) {
  std::string report = crash::unacknowledged(logs_folder);
  if (report.empty())
    return;
  // Without a '/', rfind gives npos and adding 1 wraps to 0, so the whole string is the name.
  std::string name = report.substr(report.rfind('/') + 1);
  platform::Alert alert;
  alert.message = "Orvex quit unexpectedly";
  alert.informative = "Its crash report, " + name + ", is in the logs folder.";
  alert.buttons = {"Open Report", "Show in File Manager", "OK"};
  alert.escape_button = 2;
  switch (platform::run_alert(alert)) {
  case platform::FIRST_BUTTON:
    if (open_report)
      open_report(report);
    break;
  case platform::SECOND_BUTTON: platform::open_with_system(logs_folder); break;
  default: break;
  }
}

}  // namespace app
