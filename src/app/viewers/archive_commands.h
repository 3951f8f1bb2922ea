// The archive tab's commands: cursor and selection moves, expanding and collapsing, opening,
// copying paths, the filter, the list's mode and the two extractions with their folder questions.
// Each acts on the active tab of the window and does nothing when that is no archive tab.
#pragma once
#include <string>
#include <string_view>

namespace app {

struct App_Window;
struct Tab;

void register_archive_procedures();
// Whether a command of the family can run on the tab now (menus, palette, explorer).
bool archive_command_enabled(const Tab *tab, std::string_view id);
// The folder name Extract All suggests for an archive's file name: data.tar.gz gives data,
// photos.zip photos, x.tgz x.
std::string arc_suggested_folder(std::string_view name);

}
