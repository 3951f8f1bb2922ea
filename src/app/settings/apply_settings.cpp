/*
 * Carries a window's resolved settings to what uses them: document languages, tab editors, indent
 * rainbow, fonts, terminals and themes. apply_settings resolves the layers and compares fonts,
 * sizes and themes with the values kept in the window's Window_Config, so these are redone only
 * when they change. The theme tables and the rainbow style in use are shared by all windows, while
 * each window remembers the ones it wants; look_activate puts a window's choice back into the
 * shared tables after another window has used them. Fonts made by family name are also shared,
 * through one map.
 */
#include "app/settings/apply_settings.h"
#include "app/lsp/lsp_state.h"

#include "app/project/explorer_tree.h"
#include "app/shell/window.h"
#include "app/terminal/terminal.h"
#include "app/vim/vim_mode.h"
#include "app/workspace/workspace.h"
#include "config/color.h"
#include "json5/json5.h"
#include "config/layers.h"
#include "fonts/fonts.h"
#include "icons/icons.h"
#include "platform/gui.h"
#include "platform/window.h"
#include "search/regex.h"
#include "syntax/captures.h"
#include "theme/theme.h"
#include "ui/look_tables.h"
#include "ui/view.h"
#include "ui/widgets.h"

#include <imgui.h>

#include <map>
#include <memory_resource>

namespace app {
namespace {

// Packs red into the lowest byte and alpha into the highest: red ff, green 80, blue 00, alpha ff
// gives 0xff0080ff. Text that is no color gives 0, which is fully transparent.
uint32_t gui_color(std::string_view text) {
  config::Color c = config::parse_color(text);
  if (!c.ok)
    return 0;
  return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(c.a) << 24;
}

// Only the views are copied, so `json` and `mem` must outlive the list.
std::vector<std::string_view> list_of(std::string_view json, std::pmr::memory_resource &mem) {
  std::pmr::vector<std::string_view> l = json5::string_list(json, mem);
  return {l.begin(), l.end()};
}

// The built-in editor font of the window, present once the shared atlas holds it.
bool has_builtin_font() { return platform::gui_shared.mono != nullptr; }

}  // namespace

// Atlas fonts made for a family by name, shared by every window (the atlas is shared).
static std::map<std::string, ImFont *, std::less<>> &family_fonts() {
  static std::map<std::string, ImFont *, std::less<>> map;
  return map;
}

// The map is keyed by the canonical family alone: `size` counts for the call that makes the font,
// and later calls get that same font whatever size they pass.
ImFont *family_font(std::string_view family, float size) {
  family = fonts::canonical_family(family);
  auto &map = family_fonts();
  if (auto it = map.find(family); it != map.end())
    return it->second;
  ImFont *font = family == fonts::BUILTIN_FAMILY ? platform::gui_shared.mono
                 : family == fonts::SYSTEM_MONO_NAME
                     ? fonts::add_font(fonts::Font_Kind::System_Mono, "", fonts::Font_Style::Regular, size)
                     : fonts::add_font(fonts::Font_Kind::Named, family, fonts::Font_Style::Regular, size);
  // A failure is not remembered, so the next call tries again.
  if (font)
    map.emplace(std::string(family), font);
  return font;
}

std::string rainbow_pattern_expression(std::string_view p) {
  size_t last = p.rfind('/');
  if (p.size() >= 2 && p[0] == '/' && last > 0) {
    std::string_view body = p.substr(1, last - 1), flags = p.substr(last + 1);
    return (flags.find('i') != std::string_view::npos ? "(?i)" : "") + std::string(body);
  }
  return std::string(p);
}

void build_rainbow_style(ui::Indent_Rainbow_Style &style, const Rainbow_Settings &s) {
  ui::indent_rainbow_style_clear(style);
  for (std::string_view c : s.colors) style.colors.push_back(gui_color(c));
  style.error_color = gui_color(s.error_color);
  style.tabmix_color = gui_color(s.tabmix_color);
  style.excluded_languages.assign(s.excluded.begin(), s.excluded.end());
  style.included_languages.assign(s.included.begin(), s.included.end());
  style.ignore_error_languages.assign(s.ignore_errors.begin(), s.ignore_errors.end());
  // A pattern that does not compile is skipped. The others are stored together with the function
  // that frees them.
  for (std::string_view p : s.line_patterns)
    if (search::Regex *r = search::regex_new(rainbow_pattern_expression(p)))
      style.ignore_line_patterns.emplace_back(r, search::regex_destroy);
  style.light = s.light;
  style.light_width = s.light_width;
  style.color_on_white_space_only = s.white_space_only;
}

// The defaults are loaded on first use. The result may refer to memory in `mem`, which has to live
// as long as the settings are read.
config::Settings workspace_settings(const Workspace &ws, std::pmr::memory_resource &mem) {
  if (!config::default_layer.arena)
    config::load_defaults();
  const config::Settings_Layer *layers[2] = {ws.layers[0], ws.layers[1]};
  return config::resolve(layers, {}, mem);
}

void apply_settings(App_Window *w, bool extensions_changed) {
  Workspace &ws = w->workspace;
  Window_Config &c = w->conf;
  c.settings_applied++;
  // Declared before the settings so that it outlives them; whatever the window keeps beyond this
  // call is copied into strings of its own.
  std::pmr::monotonic_buffer_resource mem;
  config::Settings s = workspace_settings(ws, mem);

  // New "files.associations" patterns take effect at once.
  for (Document *doc : std::vector<Document *>(ws.documents))
    if (doc->has_path && !doc->language_chosen)
      document_set_language(ws, doc, language_for(ws, doc->path, first_line_of(doc->buffer->root)));

  each_tab_and_inner(ws, [&](Tab *tab) {
    if (!tab->document)
      return;
    editor::Doc_Settings settings = document_settings(ws, tab->document);
    // Guards the editors against a tab size of zero or less.
    if (settings.tab_size <= 0)
      settings.tab_size = 4;
    tab->editor.settings = settings;
    tab->view.middle_click_pastes = s.editor_selection_clipboard;
  });
  w->selection_clipboard = s.editor_selection_clipboard;
  // A change may come after this frame drew the tree: the next frame draws it again.
  if (set_tree_exclusions(w->sidebar, s.files_exclude, s.explorer_exclude_git_ignore) && w->platform)
    platform::stamp_activity(w->platform);
  // A plain cast: the setting's numbers must stay in step with the order of ui::Caret_Blinking.
  w->caret_blinking = ui::Caret_Blinking(s.editor_cursor_blinking);
  // The language servers start again only when an "lsp" text changed; a window that has not had
  // its first language-server frame builds its table then.
  if (w->lsp)
    lsp_settings_changed(w);

  // Turning modal editing off ends it in every tab; turning it on waits for a key.
  vim_set_enabled(w, s.vim_enabled);

  Rainbow_Settings r;
  r.colors = list_of(s.indent_rainbow_colors, mem);
  r.error_color = s.indent_rainbow_error_color;
  r.tabmix_color = s.indent_rainbow_tabmix_color;
  r.excluded = list_of(s.indent_rainbow_excluded_languages, mem);
  r.included = list_of(s.indent_rainbow_included_languages, mem);
  r.ignore_errors = list_of(s.indent_rainbow_ignore_error_languages, mem);
  r.line_patterns = list_of(s.indent_rainbow_ignore_line_patterns, mem);
  r.light = s.indent_rainbow_indicator_style == 1;
  r.light_width = s.indent_rainbow_light_indicator_style_line_width;
  r.white_space_only = s.indent_rainbow_color_on_white_space_only;
  build_rainbow_style(c.indent_rainbow_style, r);
  // Sets the shared style directly, since look_activate may not run in this call when no theme has
  // changed.
  ui::indent_rainbow_style = c.indent_rainbow_style;

  c.preview_font_size = s.markdown_preview_font_size;
  c.preview_line_height = s.markdown_preview_line_height;
  // The previews' plain text may change with these: an open find bar searches again.
  if ((c.preview_breaks != s.markdown_preview_breaks || c.preview_linkify != s.markdown_preview_linkify) &&
      w->find_bar.open)
    w->find_bar.refresh = true;
  // Stored only after the comparison above, which needs the previous values.
  c.preview_breaks = s.markdown_preview_breaks;
  c.preview_linkify = s.markdown_preview_linkify;
  // Cleared first, so a family that is no longer found does not leave its old faces behind.
  for (ImFont *&f : c.preview_fonts) f = nullptr;
  if (has_builtin_font()) {
    std::string_view family = fonts::first_installed_family(s.markdown_preview_font_family);
    if (!family.empty())
      if (ImFont *regular = family_font(family, 13)) {
        ImFont *faces[4] = {};
        fonts::faces_of(regular, faces);
        // A face the family lacks falls back to the regular one, so all four are set.
        for (int i = 0; i < 4; i++) c.preview_fonts[i] = faces[i] ? faces[i] : regular;
      }

    // A settings file may still name the built-in family by its former name: it means that family.
    std::string_view configured = fonts::canonical_family(s.editor_font_family);
    std::string_view family_wanted = is_monospaced_family(w, configured) ? configured : fonts::BUILTIN_FAMILY;
    // The name is recorded only when a font was made; after a failure the next call finds the
    // difference again and retries.
    if (family_wanted != c.font_family)
      if (ImFont *font = family_font(family_wanted, 14)) {
        c.font_family = std::string(family_wanted);
        set_editor_font(w, font, ws.font_size);
      }
  }
  // Compared with the last configured size, not the one in use. If the setting is 14 and the
  // window has since been set to 18, applying 14 again keeps 18, while a new setting of 16
  // replaces it.
  if (s.editor_font_size != c.configured_font_size) {
    c.configured_font_size = s.editor_font_size;
    set_editor_font(w, ws.font, s.editor_font_size);
  }

  terminals_apply_settings(w);

  // After an extension reload the tables are rebuilt from the themes as they are now.
  if (extensions_changed) {
    // The theme names may be the same as before; clearing the shared ones makes look_activate see
    // a difference and rebuild.
    shared.conf.current_theme.clear();
    shared.conf.current_icon_theme.clear();
  }
  // The comparison is with the last configured name, so a theme applied in another way stays until
  // the setting itself changes.
  if (extensions_changed || s.workbench_color_theme != c.configured_theme) {
    apply_color_theme(w, s.workbench_color_theme);
    c.configured_theme = std::string(s.workbench_color_theme);
  }
  if (extensions_changed || s.workbench_icon_theme != c.configured_icon_theme) {
    apply_icon_theme(w, s.workbench_icon_theme);
    c.configured_icon_theme = std::string(s.workbench_icon_theme);
  }
}

// Without a GUI context only the wanted names stay recorded, and a later call applies them.
void look_activate(App_Window *w) {
  if (!w->gui)
    return;
  // The style belongs to the current ImGui context, so this window's has to be current before it
  // is changed.
  ImGui::SetCurrentContext(w->gui);
  Window_Config &c = w->conf;
  Shared_Config &s = shared.conf;
  // Two things can be out of date: the shared tables, when another window used a different theme,
  // and this window's own style. If another window already loaded the same theme, only the style
  // is applied.
  if (c.active_theme != s.current_theme || c.active_theme != c.applied_theme) {
    const theme::Theme *t = theme::find(c.active_theme);
    if (!t)
      t = theme::find(BUILTIN_THEME);
    if (c.active_theme != s.current_theme) {
      ui::set_look(*t);
      syntax::set_syntax_styles(ui::syntax_theme, t->syntax);
      // The wanted name is recorded even when the built-in theme stood in for it, so a missing
      // theme is not looked up on every activation.
      s.current_theme = c.active_theme;
    }
    ui::apply_style(t->light);
    c.applied_theme = c.active_theme;
  }
  if (c.active_icon_theme != s.current_icon_theme) {
    if (!icons::set_theme(c.active_icon_theme))
      icons::set_theme(BUILTIN_ICON_THEME);
    s.current_icon_theme = c.active_icon_theme;
  }
  ui::indent_rainbow_style = c.indent_rainbow_style;
  // The palette keeps red in the high byte, unlike gui_color: 0x336699 clears to 0.2, 0.4, 0.6.
  uint32_t base = ui::look().palette.base;
  w->clear[0] = float((base >> 16) & 0xff) / 255;
  w->clear[1] = float((base >> 8) & 0xff) / 255;
  w->clear[2] = float(base & 0xff) / 255;
}

void apply_color_theme(App_Window *w, std::string_view name) {
  w->conf.active_theme = std::string(name);
  look_activate(w);
}

void apply_icon_theme(App_Window *w, std::string_view name) {
  w->conf.active_icon_theme = std::string(name);
  look_activate(w);
}

// Sets font and size for the workspace and every tab, inner ones included. Prewarming needs a font
// and a current ImGui context; without them just the values are stored.
void set_editor_font(App_Window *w, ImFont *font, float size) {
  Workspace &ws = w->workspace;
  ws.font = font;
  ws.font_size = size;
  if (font && ImGui::GetCurrentContext())
    fonts::prewarm(font, size, ui::density());
  each_tab_and_inner(ws, [&](Tab *tab) { ui::view_set_font(tab->view, font, size); });
}

// Listed once per window and then kept, so fonts installed later do not appear. The reference
// points into the window's configuration and lasts no longer than that.
const std::vector<std::string> &mono_families(App_Window *w) {
  Window_Config &c = w->conf;
  if (!c.mono_families_read) {
    c.mono_families = fonts::monospaced_families();
    c.mono_families.insert(c.mono_families.begin(), fonts::SYSTEM_MONO_NAME);
    c.mono_families_read = true;
  }
  return c.mono_families;
}

bool is_monospaced_family(App_Window *w, std::string_view name) {
  // Both are always in the list; answering them without it keeps fontconfig's listing of every
  // installed font off the way to a window's first frame.
  name = fonts::canonical_family(name);
  if (name == fonts::BUILTIN_FAMILY || name == fonts::SYSTEM_MONO_NAME)
    return true;
  // Any other name needs the full list, which the first such question reads.
  for (const std::string &f : mono_families(w))
    if (f == name)
      return true;
  return false;
}

}
