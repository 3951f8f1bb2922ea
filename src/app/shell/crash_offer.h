// The start after a crash: the newest report is offered once, in an alert whose reveal button
// opens the logs folder.
#pragma once
#include <string>

namespace app {

// Whether start-up makes the offer: not while a replay or a UI script drives the program.
bool crash_offer_wanted();
// Shows the alert when the logs folder holds a report not offered yet ("acknowledged" names it
// before the alert shows). Main thread, once the first window is up.
void offer_crash_report(const std::string &logs_folder);

}  // namespace app
