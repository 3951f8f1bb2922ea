/*
 * Carries an update from discovery to installation through one shared update_state. A check that
 * finds a version only records it and is dismissed; once update_answer accepts the offer, a second
 * check runs with install set, and on_found then replies Install. Two timers, reported by
 * update_deadline and run by update_timers, repeat background checks that met a network error and
 * installing checks that could not start. Nothing here locks, so the calls belong on one thread.
 */
#include "platform/updates.h"

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/version.h"
#include "platform/window.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace platform {

Update_State update_state;
void (*on_update_changed)() = nullptr;

namespace {

void announce() {
  // Raised before the callback, which may wake the main loop at once; the loop then finds the flag
  // already set.
  wake_everything.store(true, std::memory_order_release);
  if (on_update_changed)
    on_update_changed();
}

// Both the toast's "Install Now" and the framework's own start-install call end here.
void installing_check() {
  Update_State &s = update_state;
  s.install_at = 0;
  if (s.updater && s.updater->can_check_now()) {
    // Both flags are set before the call, since the updater may report back before check_by_user
    // returns.
    s.user_check = true;
    s.busy = true;
    s.updater->check_by_user();
  } else {
    // Tried again one second later through update_timers, as long as install stays set.
    s.install_at = now_ns() + UPDATE_INSTALL_RETRY_NS;
  }
}

}

void update_start() { on_update_changed = post_empty_event; }

std::string update_user_agent(std::string_view agent, std::string_view build, std::string_view channel) {
  // With build 40 and channel beta, "App/2 Lib/1" becomes "App/2 (40; beta) Lib/1". An agent
  // without a blank is all head and leaves the tail empty.
  size_t blank = agent.find(' ');
  std::string_view head = agent.substr(0, blank);
  std::string_view tail = blank == std::string_view::npos ? std::string_view() : agent.substr(blank + 1);
  return fmt::format("{} ({}; {}) {}", head, build, channel, tail);
}

void update_start_with(Updater *updater, std::string_view build, std::string_view channel) {
  Update_State &s = update_state;
  s.updater = updater;
  // Done before start, so that the first requests already carry it. The updater is held as a plain
  // pointer, not owned, and has to outlive its use here.
  updater->set_user_agent(update_user_agent(updater->user_agent(), build, channel));
  std::string error;
  if (!updater->start(error)) {
    fmt::print(stderr, "orvex: updates are off: {}\n", error.empty() ? "unknown error" : error);
    s.updater = nullptr;
    return;
  }
  updater->check_in_background();
}

bool update_check_by_user() {
  Update_State &s = update_state;
  if (!s.updater)
    return false;
  s.user_check = true;
  s.updater->check_by_user();
  return true;
}

void update_answer(bool later) {
  Update_State &s = update_state;
  // No offer is open, so a second answer to the same one does nothing.
  if (s.version.empty())
    return;
  s.version.clear();
  if (!later) {
    s.install = true;
    s.expected = 0;
    s.received = 0;
    installing_check();
  }
  announce();
}

Update_Reply on_found(std::string_view version) {
  Update_State &s = update_state;
  if (s.install) {
    s.busy = true;
    return Update_Reply::Install;
  }
  if (version != s.version) {
    s.version = std::string(version);
    announce();
  }
  return Update_Reply::Dismiss;
}

Update_Reply on_ready() { return update_state.install ? Update_Reply::Install : Update_Reply::Dismiss; }

void on_not_found() {
  Update_State &s = update_state;
  // Asked before the flag is cleared below: a background check that finds nothing stays silent.
  if (s.user_check)
    alert("Orvex is up to date", fmt::format("You have {}, the newest version.", bundle_version()));
  s.version.clear();
  s.user_check = false;
  s.install = false;
  s.busy = false;
  announce();
}

void on_error(const Update_Error &error) {
  Update_State &s = update_state;
  std::string_view text = error.text.empty() ? std::string_view("unknown error") : std::string_view(error.text);
  if (s.user_check)
    alert("Orvex couldn't update", text);
  else
    fmt::print(stderr, "orvex: update check failed: {}\n", text);
  s.user_check = false;
  s.install = false;
  s.busy = false;
  announce();
}

void on_installed() {}

Update_Permission on_permission() { return {}; }

void on_dismiss() {
  Update_State &s = update_state;
  s.user_check = false;
  // Only an installing check that has begun gives up the install. If the user accepts while an
  // earlier check is still closing, busy is false, and that check's dismissal must leave install
  // set for the pending retry.
  if (s.busy) {
    s.install = false;
    s.busy = false;
  }
  announce();
}

void on_download_length(uint64_t bytes) {
  update_state.expected = bytes;
  announce();
}

void on_download_data(uint64_t bytes) {
  update_state.received += bytes;
  announce();
}

void on_download_done() {
  Update_State &s = update_state;
  // Makes the two equal and never zero, so progress reads as complete: an unknown length with 500
  // bytes received gives 500 of 500, and no figures at all give 1 of 1.
  s.expected = s.received = std::max({s.expected, s.received, uint64_t(1)});
  announce();
}

void on_cycle_finished(Check_Kind kind, const Update_Error *error) {
  if (kind != Check_Kind::Background || !error || !error->network)
    return;
  fmt::print(stderr, "orvex: update check failed, trying again in {} minutes: {}\n", UPDATE_RETRY_NS / 60'000'000'000,
             error->text);
  // One pending retry: a later failure moves it instead of adding another.
  update_state.retry_at = now_ns() + UPDATE_RETRY_NS;
}

void on_retry() {
  Update_State &s = update_state;
  // If a check is already running this retry is simply dropped; its own failure can arm the next
  // one.
  if (s.updater && s.updater->can_check_now())
    s.updater->check_in_background();
}

void on_start_install() {
  if (update_state.install)
    installing_check();
}

std::string on_feed_url() {
  const char *feed = std::getenv("ORVEX_UPDATE_FEED");
  return feed && *feed ? std::string(feed) : std::string();
}

std::vector<std::string> on_allowed_profile_keys() { return {"appVersion", "osVersion", "cputype", "lang"}; }

int64_t update_deadline() {
  const Update_State &s = update_state;
  // With at least one timer unset, the larger value is the pending one, or 0 for none: 0 and 50
  // give 50. With both set the earlier wins: 80 and 50 give 50.
  if (s.retry_at == 0 || s.install_at == 0)
    return std::max(s.retry_at, s.install_at);
  return std::min(s.retry_at, s.install_at);
}

void update_timers(int64_t now) {
  Update_State &s = update_state;
  if (s.retry_at != 0 && now >= s.retry_at) {
    // Cleared before the handler runs, because the handler may arm the timer again and a later
    // clearing would lose the new time. The same holds for install_at below.
    s.retry_at = 0;
    on_retry();
  }
  if (s.install_at != 0 && now >= s.install_at) {
    s.install_at = 0;
    on_start_install();
  }
}

}
