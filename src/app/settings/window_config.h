// What a window, a document and the process keep of the configuration files and of the look they
// give: the parsed settings layers and the texts they came from, the key map's source, the theme
// and font names last applied, and the state of the configuration-folder watcher.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/arena.h"
#include "json5/diagnostic.h"
#include "config/layers.h"
#include "extensions/extensions.h"
#include "fonts/fonts.h"
#include "ui/look_tables.h"

struct ImFont;

namespace platform {
struct Dir_Watcher;
}
namespace text {
struct Node;
}

namespace app {

// Which configuration file a path is. Reload requests are bit sets over these (bit n for value n).
enum class Config_File : uint8_t { None = 0, User_Settings = 1, Project_Settings = 2, Keybindings = 3 };
constexpr unsigned config_bit(Config_File kind) { return 1u << unsigned(kind); }

inline constexpr const char *BUILTIN_THEME = "Catppuccin Mocha";
inline constexpr const char *BUILTIN_ICON_THEME = "Catppuccin Mocha";

struct Window_Config {
  std::string config_dir;  // the window's copy of the settings folder
  config::Settings_Layer user_layer;
  config::Settings_Layer project_layer;  // empty while no folder is open
  std::string config_texts[4];           // indexed by Config_File: the text each kind was last loaded from
  std::string project_root;              // the open folder, empty without one
  std::vector<config::Language_Names> config_languages;

  // The look: names shown now (a picker may preview others), names last taken from the settings,
  // and the colour theme last made current for this window's GUI context.
  std::string active_theme = BUILTIN_THEME;
  std::string active_icon_theme = BUILTIN_ICON_THEME;
  std::string configured_theme, configured_icon_theme;
  std::string applied_theme;
  ui::Indent_Rainbow_Style indent_rainbow_style;

  // The Markdown preview's settings; fonts empty for the system font.
  float preview_font_size = 14;
  float preview_line_height = 1.6f;
  bool preview_breaks = false;
  bool preview_linkify = false;
  ImFont *preview_fonts[4] = {};  // regular, italic, bold, bold italic

  std::string font_family = fonts::BUILTIN_FAMILY;  // the editor family in use
  float configured_font_size = 0;                   // 0 until the first settings are applied
  bool mono_families_read = false;
  std::vector<std::string> mono_families;
  int64_t settings_applied = 0;  // counts app::apply_settings runs
};

// A document's standing as a configuration file and the problems shown on it.
struct Document_Config {
  Config_File kind = Config_File::None;
  std::vector<json5::Config_Diagnostic> diagnostics;  // sorted by start offset
  std::unique_ptr<base::Arena> arena;                 // owns the messages
  int64_t diagnostics_version = -1;                   // the buffer version they are for; -1 stale
  std::string kind_path;                              // the path `kind` was decided for
  const text::Node *seen_saved_root = nullptr;        // the saved snapshot last seen (a save reloads)
};

struct Shared_Config {
  std::string config_dir;
  platform::Dir_Watcher *config_watcher = nullptr;
  extensions::Extension_Set extensions;
  std::string extensions_stamp;
  bool extensions_loaded = false;
  uint64_t generation = 0;  // raised on every change of the configuration folder
  // The colour and icon themes whose tables are current for the process.
  std::string current_theme, current_icon_theme;
};

}
