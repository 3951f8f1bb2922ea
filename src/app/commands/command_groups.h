// The registration procedures that `register_commands` calls, in its order: the editor's own
// commands in two blocks around the commands of every feature. Each inserts its ids into the
// command maps and does nothing else.
#pragma once

namespace app {

void register_editor_commands_first();
void register_workspace_commands();
void register_explorer_commands();
void register_hex_commands();
void register_image_commands();
void register_archive_commands();
void register_svg_commands();
void register_video_commands();
void register_markdown_commands();
void register_quick_open_commands();
void register_about_commands();
void register_update_commands();
void register_recent_commands();
void register_window_commands();
void register_search_commands();
void register_config_commands();
void register_shortcuts_commands();
void register_theme_commands();
void register_language_commands();
void register_panel_commands();
void register_git_commands();
void register_hunk_commands();
void register_completion_commands();
void register_navigation_commands();
void register_code_commands();
void register_terminal_commands();
void register_vim_commands();
void register_shell_commands();
void register_log_commands();
void register_database_commands();
void register_sql_commands();
void register_editor_commands_closing();

}
