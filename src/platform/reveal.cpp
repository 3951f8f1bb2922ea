/*
 * Asks the session's file manager over D-Bus to show an item and falls back to opening the item's
 * folder. The caller's thread copies the path and builds the fallback command, then a detached
 * thread makes the blocking bus call, starts the fallback if needed and reports through the
 * callback. An atomic count, raised before the thread starts and lowered as its last step, tells
 * how many requests are unfinished.
 */
#include "platform/reveal.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/clipboard.h"
#include "platform/launch.h"
#include "platform/opener.h"

namespace platform {

namespace {

// Works on the text alone: "/a/b" gives "/a", "/b" gives "/", and "b" gives ".". A trailing slash
// counts as the last separator, so "/a/b/" gives "/a/b".
std::string parent_folder_of(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A file manager of the session took the request within the time allowed.
bool ask_file_manager(const std::string &path) {
  std::string address = session_bus_address();
  if (address.empty())
    return false;
  GError *error = nullptr;
  // A connection of its own, not GLib's shared one, so it can be closed below without disturbing
  // other users. The message bus flag makes GLib register with the bus, without which calls by
  // service name would not work.
  GDBusConnection *bus =
      g_dbus_connection_new_for_address_sync(address.c_str(),
                                             GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  std::string url = file_url(path);
  const gchar *items[] = {url.c_str(), nullptr};
  // The format takes a null-terminated string array and one string. The call blocks this thread
  // for at most 10 seconds; a timeout, a missing service or an error reply all give null.
  GVariant *reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(^ass)", items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  bool ok = reply != nullptr;
  if (reply)
    g_variant_unref(reply);
  g_clear_error(&error);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return ok;
}

}  // namespace

std::string session_bus_address() {
  if (const char *a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a)
    return a;
  if (const char *run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
    std::string socket = std::string(run) + "/bus";
    struct stat st;
    if (stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
      return "unix:path=" + socket;
  }
  return {};
}

static std::atomic<int> running{0};

void reveal_item(std::string_view item, void (*done)(bool)) {
  std::string path(item);
  if (path.empty())
    return;
  // The fallback's command line is made here: the opener program is the main thread's setting.
  const std::string parent = parent_folder_of(path);
  std::vector<std::string> fallback;
  if (!parent.empty())
    fallback = opener_arguments(parent);
  // Counted before the thread exists, so a caller that asks right after this function returns
  // cannot miss the request.
  running.fetch_add(1, std::memory_order_relaxed);
  try {
    std::thread([path, fallback, done] {
      bool shown = ask_file_manager(path);
      if (!shown && !fallback.empty())
        spawn_detached(fallback);
      if (done)
        done(shown);
      // Comes after the callback has returned; the release pairs with the acquire in
      // reveals_running.
      running.fetch_sub(1, std::memory_order_release);
    }).detach();
  } catch (...) {
    // No thread started, so the count is taken back here and there is no work to publish.
    running.fetch_sub(1, std::memory_order_relaxed);
    throw;
  }
}

int reveals_running() { return running.load(std::memory_order_acquire); }

}
