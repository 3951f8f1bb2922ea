// Leaving the program for another application: a URL handed to the desktop's opener, a file
// handed to a named application. Both run the outside program from an argument vector (never a
// shell, so nothing in a URL or a path is read as a command) and do not wait for it.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Hands "http://", "https://" and "mailto:" URLs (compared as written) to xdg-open; true when it
// was started. Every other text, "file://" included, is refused: the desktop's opener runs
// programs, scripts and launcher entries named by a file URL, and such URLs come from documents.
bool open_url(std::string_view url);
// Opens the file with the application of a desktop-entry id ("org.gnome.gedit" or
// "org.gnome.gedit.desktop"); nothing when no such entry is installed. True when started.
bool open_file_in_app(std::string_view path, std::string_view app_id);
// The desktop entry file of an id in the XDG data folders; empty when none.
std::string desktop_entry(std::string_view app_id);
// Starts a program found on PATH with the arguments and reaps it on a thread of its own.
bool spawn_detached(const std::vector<std::string> &argv);

}
