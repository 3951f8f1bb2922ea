// Showing an item selected in the desktop's file manager: the file manager is asked over the
// session bus (org.freedesktop.FileManager1.ShowItems with the item's file URL); where no file
// manager answers, the folder that holds the item is opened with the desktop's opener instead.
#pragma once
#include <string>
#include <string_view>

namespace platform {

// Returns at once: the request runs on a thread of its own. `done`, when given, is called on that
// thread with true when the file manager took the request and false when the folder was handed to
// the opener instead.
void reveal_item(std::string_view path, void (*done)(bool shown_by_file_manager) = nullptr);

// How many requests are still running; reads it with acquire, so what a finished request did (the
// environment it read to start the opener among it) happens before what the caller does next.
int reveals_running();

// The session bus's address: $DBUS_SESSION_BUS_ADDRESS, else the bus socket in $XDG_RUNTIME_DIR
// when it exists; empty when there is no session bus (nothing is started to make one).
std::string session_bus_address();

}
