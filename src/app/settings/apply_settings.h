// Pushing a window's resolved settings into everything that keeps its own copy (documents'
// languages, editors' per-document settings, modal editing, the indentation rainbow, the Markdown
// preview, the editor font, the colour and icon themes), and making a window's look current at the
// start of each of its frames. Main thread only.
#pragma once
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "config/schema.h"

struct ImFont;

namespace ui {
struct Indent_Rainbow_Style;
}

namespace app {

struct App_Window;
struct Workspace;

// The workspace's settings layers resolved over the built-in defaults (read on first use), for
// no language; the texts live in `mem`.
config::Settings workspace_settings(const Workspace &ws, std::pmr::memory_resource &mem);
// After a reload of the window's settings (false) or of the extensions (true: themes are rebuilt
// even when their names did not change).
void apply_settings(App_Window *w, bool extensions_changed);
// Makes the window's GUI context current with its colour theme, syntax styles, icon theme and
// rainbow style; the process-wide tables are rebuilt only when the window's names differ from
// the current ones.
void look_activate(App_Window *w);
void apply_color_theme(App_Window *w, std::string_view name);
void apply_icon_theme(App_Window *w, std::string_view name);
// The atlas font of a family, added once per process and shared by every window; null when the
// atlas refuses it.
ImFont *family_font(std::string_view family, float size);
// Uses a font and size in every editor view of the window.
void set_editor_font(App_Window *w, ImFont *font, float size);
// The installed monospaced families, "SF Mono (System)" first, read once per window.
const std::vector<std::string> &mono_families(App_Window *w);
bool is_monospaced_family(App_Window *w, std::string_view name);

// The rainbow style of the "indentRainbow.*" settings: colours that are not colours become 0,
// line patterns are written like script regular expressions (/body/flags; "i" ignores case) and
// one that does not compile is left out.
struct Rainbow_Settings {
  std::vector<std::string_view> colors;
  std::string_view error_color, tabmix_color;
  std::vector<std::string_view> excluded, included, ignore_errors, line_patterns;
  bool light = false;
  float light_width = 1;
  bool white_space_only = false;
};
void build_rainbow_style(ui::Indent_Rainbow_Style &style, const Rainbow_Settings &settings);
// The expression a line pattern stands for ("/[ \t]+[/]{2}/gi" gives "(?i)[ \t]+[/]{2}").
std::string rainbow_pattern_expression(std::string_view pattern);

}
