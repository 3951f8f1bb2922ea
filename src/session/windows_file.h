// "windows.json" in the session base folder: the windows open at the last quit, one entry each,
// the main window last so that reopening them in file order leaves it in front.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace session {

struct Window_Entry {
  std::string project;  // the window's root folder; empty for a window without one
  std::string slot;     // the session folder's name of a window without a root, else empty
  friend bool operator==(const Window_Entry &, const Window_Entry &) = default;
};

constexpr std::string_view WINDOWS_FILE = "windows.json";

// Tells two lists apart exactly when they differ: each entry tagged as project or slot and ended
// by a NUL, which no path holds.
std::string windows_key(const std::vector<Window_Entry> &entries);
// A JSON array of {"project", "slot"} records, indented with tabs.
std::string windows_text(const std::vector<Window_Entry> &entries);
// Nothing unless the text is an array of records whose "project" and "slot" are strings.
std::optional<std::vector<Window_Entry>> windows_parse(std::string_view text);
// Writes base/windows.json atomically (base made first); false when it could not be written.
bool windows_write(const std::string &base, const std::vector<Window_Entry> &entries);
// Reads base/windows.json; nothing when missing, unreadable or malformed.
std::optional<std::vector<Window_Entry>> windows_read(const std::string &base);

}
