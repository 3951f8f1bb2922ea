// The start after a crash: the newest report is offered once, in an alert whose default button
// opens the report in Orvex (a text file needs no desktop handler; the file manager, reached
// through xdg-open, fails without a word where no handler is set up), and whose next one shows
// the logs folder in the file manager.
#pragma once
#include <functional>
#include <string>

namespace app {

// Whether start-up makes the offer: not while a replay or a UI script drives the program.
bool crash_offer_wanted();
// Shows the alert when the logs folder holds a report not offered yet ("acknowledged" names it
// before the alert shows). Main thread, once the first window is up.
// `open_report` opens the report's path in a window.
void offer_crash_report(const std::string &logs_folder, const std::function<void(const std::string &)> &open_report);

}  // namespace app
