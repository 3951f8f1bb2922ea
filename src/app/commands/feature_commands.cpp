// The commands of features that are not in the program yet are registered all the same, so that
// key bindings, menus and the palette can name them; their handler is `not_built` until the
// feature brings its own. The few that need only what exists here are built: opening an image or
// a clip with the desktop's program, clearing the recent lists, a new window, the logs folder.
#include "app/commands/command_groups.h"
#include "app/markdown/markdown_view.h"
#include "app/settings/setting_pickers.h"

#include <filesystem>

#include "app/commands/commands.h"
#include "app/lsp/lsp_state.h"
#include "app/shell/features.h"
#include "app/shell/panel.h"
#include "app/workspace/history.h"
#include "app/quick_open/quick_open.h"
#include "app/shell/routing.h"
#include "app/updates/update_toast.h"
#include "app/viewers/archive_commands.h"
#include "app/viewers/hex_view.h"
#include "app/viewers/video_commands.h"
#include "app/viewers/image_commands.h"
#include "app/workspace/workspace.h"
#include "crash/handler.h"
#include "crash/reports.h"
#include "platform/dialogs.h"
#include "platform/launch.h"
#include "platform/window.h"
#include "session/store.h"

namespace app {

namespace {

// The picture behind an image view or the rendered preview of an SVG document; a drawing's preview
// has no file of its own to open.
std::string picture_path(App_Window *w) {
  Tab *tab = active_tab(w);
  if (!tab)
    return {};
  if (tab->viewer == Viewer::Image)
    return tab_path(tab);
  if (tab->svg_preview && tab->document && is_svg_path(tab->document->path))
    return tab_path(tab);
  return {};
}

void open_in_image_viewer(App_Window *w) {
  std::string path = picture_path(w);
  if (!path.empty())
    platform::open_with_system(path);
}

// Works while the clip is still loading or has failed: only its file is needed.
void open_in_media_player(App_Window *w) {
  Tab *tab = active_tab(w);
  if (tab && tab->viewer == Viewer::Video && !tab_path(tab).empty())
    platform::open_with_system(tab_path(tab));
}

void clear_recent(App_Window *) {
  if (!platform::confirm_destructive("Do you want to clear all recently opened files and folders?",
                                     "This action is irreversible!", "Clear", false))
    return;
  shared.recent_folders.clear();
  shared.recent_files.clear();
  std::string base = session::base_folder();
  if (base.empty())
    return;
  recent_save(shared.recent_folders, base, "recent");
  recent_save(shared.recent_files, base, "recent-files");
}

// The logs live in the state folder ($XDG_STATE_HOME/orvex/logs); the folder is made when missing
// so that the file manager has something to show.
void open_logs(App_Window *) {
  std::string logs = crash::logs_folder().empty() ? crash::default_dir() : crash::logs_folder();
  if (logs.empty())
    return;
  std::error_code ec;
  std::filesystem::create_directories(logs, ec);
  platform::open_with_system(logs);
}

void open_new_window(App_Window *w) {
  new_window();
  // Opening made the new window's GUI context current; the command's window goes on with its own.
  look_activate(w);
}

}

void register_hex_commands() {
  commands["orvex.hexEditor.bytesPerRow8"] = [](App_Window *w) { hex_set_bytes_per_row(w, 8); };
  commands["orvex.hexEditor.bytesPerRow16"] = [](App_Window *w) { hex_set_bytes_per_row(w, 16); };
  commands["orvex.hexEditor.bytesPerRow32"] = [](App_Window *w) { hex_set_bytes_per_row(w, 32); };
  commands["orvex.hexEditor.toggleDecodedText"] = hex_toggle_decoded_text;
}

void register_image_commands() {
  commands["imagePreview.zoomIn"] = image_zoom_in;
  commands["imagePreview.zoomOut"] = image_zoom_out;
  commands["orvex.imagePreview.zoomToFit"] = image_zoom_to_fit;
  commands["orvex.imagePreview.actualSize"] = image_actual_size;
  commands["orvex.imagePreview.togglePlayback"] = image_toggle_playback;
  commands["orvex.imagePreview.nextFrame"] = image_next_frame;
  commands["orvex.imagePreview.previousFrame"] = image_previous_frame;
  commands["orvex.imagePreview.copyImage"] = image_copy_command;
  commands["orvex.imagePreview.openInPreview"] = open_in_image_viewer;
}

void register_archive_commands() { register_archive_procedures(); }

void register_svg_commands() {
  commands["orvex.svg.showPreview"] = svg_show_preview;
  commands["orvex.svg.showSource"] = svg_show_source;
  commands["orvex.excalidraw.showPreview"] = excalidraw_show_preview;
  commands["orvex.excalidraw.showSource"] = svg_show_source;
}

void register_video_commands() {
  commands["orvex.videoPreview.togglePlayback"] = video_toggle_playback;
  commands["orvex.videoPreview.seekForward"] = video_seek_forward;
  commands["orvex.videoPreview.seekBackward"] = video_seek_backward;
  commands["orvex.videoPreview.nextFrame"] = video_next_frame;
  commands["orvex.videoPreview.previousFrame"] = video_previous_frame;
  commands["orvex.videoPreview.toggleMute"] = video_toggle_mute;
  commands["orvex.videoPreview.toggleLoop"] = video_toggle_loop;
  commands["orvex.videoPreview.changeSpeed"] = video_change_speed;
  commands["orvex.videoPreview.zoomIn"] = video_zoom_in;
  commands["orvex.videoPreview.zoomOut"] = video_zoom_out;
  commands["orvex.videoPreview.zoomToFit"] = video_zoom_to_fit;
  commands["orvex.videoPreview.actualSize"] = video_actual_size;
  commands["orvex.videoPreview.openInQuickTime"] = open_in_media_player;
}

void register_markdown_commands() { register_markdown_view_commands(); }

void register_update_commands() { commands["update.checkForUpdate"] = check_for_updates; }

void register_recent_commands() {
  register_not_built({"workbench.action.openRecent"});
  commands["workbench.action.clearRecentFiles"] = clear_recent;
}

void register_window_commands() {
  commands["workbench.action.newWindow"] = open_new_window;
  commands["workbench.action.switchWindow"] = switch_window;
}

void register_theme_commands() { register_setting_picker_commands(); }

void register_language_commands() {}

void register_panel_commands() {
  commands["workbench.action.togglePanel"] = toggle_panel;
  commands["workbench.actions.view.problems"] = show_problems;
}

void register_navigation_commands() {
  commands["workbench.action.output.toggleOutput"] = show_output;
  register_navigation_feature_commands();
  register_feature_commands();
}

void register_code_commands() {
  commands["orvex.toggleInlayHints"] = toggle_inlay_hints;
  commands["orvex.restartLanguageServer"] = restart_language_server;
  editor_commands["editor.action.quickFix"] = [](App_Window *w, Tab *tab) { actions_ask(w, tab, true); };
}

void register_log_commands() { commands["orvex.openLogs"] = open_logs; }

}
