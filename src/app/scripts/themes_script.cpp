// "themes": the fixture's sample extensions loaded, then every colour theme applied in turn over an
// explorer with open folders, a C file and the find bar, each timed and pictured; the sample icon
// theme goes with the sample colour theme. The extensions are unloaded at the end. What it prints
// is checked: the one broken sample extension, the sample themes in the list, each theme and its
// icon theme in force once applied, and the lists as they were before the extensions once unloaded.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/documents/open.h"
#include "app/project/explorer_tree.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/settings/apply_settings.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "editor/editor.h"
#include "extensions/extensions.h"
#include "icons/icons.h"
#include "platform/clock.h"
#include "project/maintenance.h"
#include "project/project.h"
#include "theme/theme.h"

namespace app {

namespace {
namespace themes_parts {

constexpr int64_t FIRST_THEME_FRAME = 60, THEME_FRAMES = 40, CAPTURE_AFTER = 30;
constexpr int64_t CARET_LINE = 394;
constexpr std::string_view SAMPLE_THEME = "Sample Dusk", SAMPLE_ICONS = "Sample Icons",
                           BUILT_IN_ICONS = "Catppuccin Mocha";

struct Themes_Script {
  extensions::Extension_Set sample;                   // what frame 30 loaded, until the end
  std::vector<std::string> names;                     // the theme list, read once the extensions are in
  std::vector<std::string> built_in, built_in_icons;  // the lists before the extensions
  std::string file;                                   // the C file shown under the themes
  bool placed = false;                                // its caret is placed and the find bar open
};
Themes_Script t;

void expand(Sidebar &sidebar, std::string_view rel) {
  project::Project *p = sidebar.project;
  project::Node_Id id = p ? project::find_rel(*p, rel) : -1;
  if (id < 0)
    return;
  sidebar.expanded[id] = true;
  if (!p->nodes[size_t(id)].listed)
    project::load(*p, id);
}

std::string joined(const std::vector<std::string> &names) {
  std::string out;
  for (const std::string &n : names) out += (out.empty() ? "" : ", ") + theme::quote(n);
  return out;
}

void prepare(App_Window *w) {
  if (w->sidebar.project) {
    expand(w->sidebar, "assets");
    expand(w->sidebar, "src");
    rebuild_rows(w->sidebar);
    t.built_in = theme::names();
    t.built_in_icons = icons::theme_names();
    t.sample = extensions::load_all(fixture_path(w, "assets/extensions"));
    for (const extensions::Extension_Error &e : t.sample.errors)
      script_printf("extension: %s: %s", e.path.c_str(), e.message.c_str());
    // The fixture's broken sample, alone; its two others bring the sample themes.
    if (!script_expect("themes", "extensions that did not load", "1", std::to_string(t.sample.errors.size())))
      return;
    t.file = fixture_path(w, "src/ui/editor_view.c");
    open_path(w, t.file, false, {});
  }
  t.names = theme::names();
  const std::vector<std::string> icon_names = icons::theme_names();
  if (!script_expect("themes", "the sample colour theme in the list", "true",
                     script_bool(std::find(t.names.begin(), t.names.end(), SAMPLE_THEME) != t.names.end())) ||
      !script_expect("themes", "the sample icon theme in the list", "true",
                     script_bool(std::find(icon_names.begin(), icon_names.end(), SAMPLE_ICONS) != icon_names.end())))
    t.names.clear();
}

// Once the file's text is in (its tab may still be loading at frame 30): the caret at the start of
// its line and the find bar searching it.
void place_caret(App_Window *w) {
  Tab *tab = active_tab(w);
  if (t.placed || t.file.empty() || !tab || tab->loading || !tab->editor.buffer)
    return;
  const int64_t at = editor::line_start(tab->editor, CARET_LINE);
  editor::set_single(tab->editor, at, at);
  tab->view.reveal = true;
  script_find(w, "color");
  t.placed = true;
}

void apply_theme(App_Window *w, const std::string &name) {
  const int64_t start = platform::monotonic_ns();
  apply_color_theme(w, name);
  const int64_t took = platform::monotonic_ns() - start;
  script_printf("theme %s applied in %.1f \xc2\xb5s", theme::quote(name).c_str(), double(took) / 1e3);
  const std::string_view icons = name == SAMPLE_THEME ? SAMPLE_ICONS : BUILT_IN_ICONS;
  apply_icon_theme(w, icons);
  if (!script_expect("themes", "the themes in force", theme::quote(name) + " " + theme::quote(icons),
                     theme::quote(w->conf.active_theme) + " " + theme::quote(w->conf.active_icon_theme)))
    t.names.clear();
}

void finish(App_Window *w) {
  apply_icon_theme(w, BUILT_IN_ICONS);
  const size_t loaded = t.sample.extensions.size();
  extensions::unload_all(t.sample);
  const std::string seen = "themes " + joined(theme::names()) + "; icon themes " + joined(icons::theme_names());
  script_printf("unloaded %d extensions: %s", int(loaded), seen.c_str());
  if (script_expect("themes", "the lists once the extensions were unloaded",
                    "themes " + joined(t.built_in) + "; icon themes " + joined(t.built_in_icons), seen) &&
      script_expect("themes", "extensions unloaded", "2", std::to_string(loaded)))
    script_quit();
}

// The step, inside the helpers' namespace: their names are found before those of another script
// compiled in the same batch.
void step(App_Window *w, int64_t frame) {
  if (frame == 30)
    prepare(w);
  if (frame >= 30)
    place_caret(w);
  if (frame < FIRST_THEME_FRAME || t.names.empty())
    return;
  const int64_t k = (frame - FIRST_THEME_FRAME) / THEME_FRAMES, at = (frame - FIRST_THEME_FRAME) % THEME_FRAMES;
  if (k == int64_t(t.names.size()) && at == 0)
    finish(w);
  else if (k < int64_t(t.names.size()) && at == 0)
    apply_theme(w, t.names[size_t(k)]);
  else if (k < int64_t(t.names.size()) && at == CAPTURE_AFTER)
    script_capture(t.names[size_t(k)]);
}

}
}

void themes_script_step(App_Window *w, int64_t frame) { themes_parts::step(w, frame); }

}
