// Revealing an item in the file manager: the request on a session bus of the test's own (a
// dbus-daemon it starts), answered by a stand-in file manager that owns
// org.freedesktop.FileManager1 and records the URLs it is asked to show; without an owner of that
// name the item's folder goes to the opener (a fake one that writes what it got).
#include "platform/launch.h"
#include "platform/reveal.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

// A private session bus, ended with the test.
struct Private_Bus {
  std::string address;
  pid_t pid = -1;
  // The address that was set before, put back by the destructor; empty means there was none, and
  // then the destructor unsets the variable.
  std::string kept;
  Private_Bus() {
    // With --fork the started process exits once the daemon runs in the background, so pclose
    // returns while the bus lives on. The daemon's pid has to be printed because popen does not
    // give it.
    FILE *f = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (!f)
      return;
    char line[512];
    if (fgets(line, sizeof line, f))
      address = std::string(line, strcspn(line, "\n"));
    if (fgets(line, sizeof line, f))
      pid = pid_t(atoi(line));
    pclose(f);
    if (const char *a = getenv("DBUS_SESSION_BUS_ADDRESS"))
      kept = a;
    // From here on, whatever in this process looks up the session bus through the environment
    // finds this one, so the bus has to be built before the code under test runs.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  ~Private_Bus() {
    // The check matters: kill with -1 would signal every process the user may signal, and with 0
    // the test's own process group.
    if (pid > 0)
      kill(pid, SIGTERM);
    if (kept.empty())
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
      setenv("DBUS_SESSION_BUS_ADDRESS", kept.c_str(), 1);
  }
};

const char FILE_MANAGER_XML[] =
    "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
    "<arg type='as' name='uris' direction='in'/><arg type='s' name='startup_id' direction='in'/>"
    "</method></interface></node>";

// Owns the file manager's name on the bus and records every ShowItems call, on a thread running
// its own main loop.
struct Stand_In {
  // Guards shown, which the bus thread fills and the test thread reads.
  std::mutex lock;
  std::vector<std::string> shown;
  std::atomic<bool> ready{false};
  // Declared before loop because members are initialized in order of declaration and loop is made
  // from this context.
  GMainContext *context = g_main_context_new();
  GMainLoop *loop = g_main_loop_new(context, FALSE);
  std::thread thread;

  static void call(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *method,
                   GVariant *parameters, GDBusMethodInvocation *invocation, gpointer data) {
    auto *self = static_cast<Stand_In *>(data);
    if (std::string(method) == "ShowItems") {
      const gchar **uris = nullptr;
      const gchar *startup = nullptr;
      // The format allocates only the array; its strings still belong to parameters. So they are
      // copied into shown, and g_free takes the array alone.
      g_variant_get(parameters, "(^a&s&s)", &uris, &startup);
      std::lock_guard<std::mutex> g(self->lock);
      for (const gchar **u = uris; u && *u; u++) self->shown.push_back(*u);
      g_free(uris);
    }
    // ShowItems has no out arguments, so the reply is empty, but it must be sent or the caller
    // would wait until its timeout.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  explicit Stand_In(const std::string &address) {
    thread = std::thread([this, address] {
      // Has to come before the connection and the registration: GLib delivers an object's calls to
      // the context that was the thread's default when it was registered, here the one loop runs.
      g_main_context_push_thread_default(context);
      GDBusConnection *bus =
          g_dbus_connection_new_for_address_sync(address.c_str(),
                                                 GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                 nullptr, nullptr, nullptr);
      GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(FILE_MANAGER_XML, nullptr);
      static const GDBusInterfaceVTable vtable = {call, nullptr, nullptr, {}};
      // The object is registered before the name is requested, so a caller that finds the name
      // owned also finds the object.
      guint object = g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0],
                                                       &vtable, this, nullptr, nullptr);
      GVariant *r =
          g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (r)
        g_variant_unref(r);
      // Set only after the bus has answered the name request; a test that waits for it does not
      // race the start-up.
      ready = true;
      g_main_loop_run(loop);
      g_dbus_connection_unregister_object(bus, object);
      g_dbus_node_info_unref(info);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
      g_main_context_pop_thread_default(context);
    });
  }
  ~Stand_In() {
    while (!ready) std::this_thread::yield();
    g_main_loop_quit(loop);
    // The thread uses both loop and context until its end, so they are released only after the
    // join.
    thread.join();
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> g(lock);
    return shown;
  }
};

// -1 while no answer has come, 1 when the file manager took the request, 0 when the opener did.
// The tests share it, so each resets it first.
std::atomic<int> outcome{-1};
void record_outcome(bool by_file_manager) { outcome = by_file_manager ? 1 : 0; }

TEST(Reveal, TheFileManagerIsAskedToShowTheItemsUrl) {
  Private_Bus bus;
  ASSERT_FALSE(bus.address.empty());
  Stand_In file_manager(bus.address);
  ASSERT_TRUE(test_support::eventually([&] { return file_manager.ready.load(); }));
  outcome = -1;
  platform::reveal_item("/tmp/a dir/b#1.txt", record_outcome);
  ASSERT_TRUE(test_support::eventually([&] { return outcome.load() >= 0; }));
  EXPECT_EQ(outcome.load(), 1);
  // The space becomes %20 and the # becomes %23; a bare # would start a URL fragment and cut the
  // file name.
  EXPECT_EQ(file_manager.calls(), (std::vector<std::string>{"file:///tmp/a%20dir/b%231.txt"}));
}

TEST(Reveal, WithoutAFileManagerTheFolderGoesToTheOpener) {
  test_support::Temp_Dir tmp;
  std::string log = tmp / "opened";
  // The script writes to a .part file and renames it, so once the log exists its content is
  // complete.
  std::string fake = tmp.write(
      "opener", "#!/bin/sh\nprintf '%s' \"$1\" > '" + log + ".part' && mv '" + log + ".part' '" + log + "'\n");
  chmod(fake.c_str(), 0755);
  Private_Bus bus;
  ASSERT_FALSE(bus.address.empty());
  platform::opener_program = fake;
  outcome = -1;
  platform::reveal_item("/srv/data/report.txt", record_outcome);
  ASSERT_TRUE(test_support::eventually([&] { return outcome.load() >= 0; }));
  EXPECT_EQ(outcome.load(), 0);
  // The outcome may be reported before the opener has finished, so the file is waited for
  // separately.
  ASSERT_TRUE(test_support::eventually([&] { return std::ifstream(log).good(); }));
  std::stringstream got;
  got << std::ifstream(log).rdbuf();
  EXPECT_EQ(got.str(), "/srv/data");
  platform::opener_program = "xdg-open";
}

}
