// The update driver: the state an update framework's findings leave for the update toast, and the
// answers the driver gives the framework without asking the user. Linux has no update framework
// and this build names no update feed, so no `Updater` is ever made here and updates stay off:
// `update_state.updater` is empty unless a test installs one. Everything runs on the main thread.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What the driver asks of an update framework.
struct Updater {
  virtual ~Updater() = default;
  // Starts the framework; false with the reason in `error` when it cannot run.
  virtual bool start(std::string &error) = 0;
  // False while a check or an installation is already under way.
  virtual bool can_check_now() = 0;
  virtual void check_in_background() = 0;
  virtual void check_by_user() = 0;
  // The framework's own user agent, and the one its requests are to send.
  virtual std::string user_agent() = 0;
  virtual void set_user_agent(std::string_view agent) = 0;
};

enum class Update_Reply : uint8_t { Install = 1, Dismiss = 2 };
enum class Check_Kind : uint8_t { User = 0, Background = 1 };

struct Update_Error {
  std::string text;      // the error's description
  bool network = false;  // the feed could not be reached: the one failure a background check retries
};

// What the framework may learn of this machine (automatic checks on, no system profile sent).
struct Update_Permission {
  bool automatic_checks = true;
  bool send_profile = false;
};

constexpr int64_t UPDATE_RETRY_NS = 600'000'000'000;        // a background check after a network error
constexpr int64_t UPDATE_INSTALL_RETRY_NS = 1'000'000'000;  // the installing check when none can start

struct Update_State {
  Updater *updater = nullptr;  // none: updates are off
  std::string version;         // the update found and not yet answered; the toast shows while set
  bool install = false;        // the user asked to install it
  bool busy = false;           // a user check started for installing runs
  uint64_t expected = 0;       // download length in bytes, 0 while unknown
  uint64_t received = 0;
  bool user_check = false;  // the running check was asked for by the user
  int64_t retry_at = 0;     // the pending background retry (0: none)
  int64_t install_at = 0;   // the pending re-attempt of the installing check (0: none)
};

extern Update_State update_state;
// Set at start-up: called with every change the toast shows, after the global wake flag is raised.
extern void (*on_update_changed)();

// End of start-up: sets `on_update_changed`; nothing more, since this build names no feed.
void update_start();
// What a build with a feed does once its framework is loaded (and what tests do with a fake):
// user agent, start, and a first background check; a framework that fails to start turns
// updates off with "orvex: updates are off: REASON" on standard error.
void update_start_with(Updater *updater, std::string_view build, std::string_view channel);
// "HEAD (BUILD; CHANNEL) TAIL", the framework's agent split at its first blank.
std::string update_user_agent(std::string_view framework_agent, std::string_view build, std::string_view channel);
// The toast's answer to the update found: later drops the offer, otherwise it is installed.
void update_answer(bool later);
// The user's "Check for Updates…": false when updates are off (nothing was started).
bool update_check_by_user();

// The framework's calls into the driver.
Update_Reply on_found(std::string_view version);
Update_Reply on_ready();
void on_not_found();
void on_error(const Update_Error &error);
void on_installed();
Update_Permission on_permission();
void on_dismiss();
void on_download_length(uint64_t bytes);
void on_download_data(uint64_t bytes);
void on_download_done();
void on_cycle_finished(Check_Kind kind, const Update_Error *error);
void on_retry();
void on_start_install();
// ORVEX_UPDATE_FEED when not empty, else empty (the build's own feed, of which there is none).
std::string on_feed_url();
std::vector<std::string> on_allowed_profile_keys();

// The main loop's part: the earliest pending timer (0: none), and running those that are due.
int64_t update_deadline();
void update_timers(int64_t now);

}
