// The steps of the built-in UI scripts, each (window, frame): the runner (runner.h) calls the one
// its table names for ORVEX_UI_SCRIPT.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace git {
struct Diff_Job;
}

namespace app {

struct App_Window;
struct Tab;

// A diff's hunks in their default value form: "[{old_start old_count new_start new_count} ...]".
std::string hunks_text(const git::Diff_Job *diff);

void appearance_script_step(App_Window *window, int64_t frame);
void workspace_script_step(App_Window *window, int64_t frame);
void quickopen_script_step(App_Window *window, int64_t frame);
void config_script_step(App_Window *window, int64_t frame);
void search_script_step(App_Window *window, int64_t frame);
void session_script_step(App_Window *window, int64_t frame);
void default_script_step(App_Window *window, int64_t frame);
void vim_script_step(App_Window *window, int64_t frame);
void lsp_script_step(App_Window *window, int64_t frame);
void git_script_step(App_Window *window, int64_t frame);
void git_conflict_script_step(App_Window *window, int64_t frame);
void commit_script_step(App_Window *window, int64_t frame);
void diff_script_step(App_Window *window, int64_t frame);
void graph_script_step(App_Window *window, int64_t frame);
void terminal_script_step(App_Window *window, int64_t frame);
void windows_script_step(App_Window *window, int64_t frame);
void menu_script_step(App_Window *window, int64_t frame);
void explorer_script_step(App_Window *window, int64_t frame);
void themes_script_step(App_Window *window, int64_t frame);
void database_script_step(App_Window *window, int64_t frame);
void video_script_step(App_Window *window, int64_t frame);
void image_script_step(App_Window *window, int64_t frame);
void archive_script_step(App_Window *window, int64_t frame);

// A path of the fixture project: `rel` joined onto the window's open folder.
std::string fixture_path(const App_Window *window, std::string_view rel);
// Writes the user settings file whole (created or truncated, mode 0644), as an outside editor
// would; it lies in ORVEX_CONFIG_DIR, which every script runs with.
void write_user_settings(const App_Window *window, std::string_view text);
// The same for any of the window's configuration files (the key bindings).
enum class Config_File : uint8_t;
void write_config(const App_Window *window, Config_File kind, std::string_view text);
// The tab's whole text.
std::string script_tab_text(const Tab *tab);
// The occurrences of `word` in `text` at every byte position, overlapping ones counted.
int script_count(std::string_view text, std::string_view word);
// Opens the find bar of the active tab with `query` as its search text, the query field taking the
// keyboard, and searches.
void script_find(App_Window *window, const char *query);
// A boolean the way the scripts print a value in its default form: "true" or "false".
inline const char *script_bool(bool b) { return b ? "true" : "false"; }
// One line on standard output made from a printf format.
void script_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// "capture: NAME" on standard output; under tools/capture, returns once the picture is saved (at
// most CAPTURE_WAIT_NS later).
void script_capture(std::string_view name);
inline constexpr int64_t CAPTURE_WAIT_NS = 10'000'000'000;
// The time this frame's captures waited for their pictures: not part of the frame's own time.
extern int64_t script_capture_wait_ns;

}
