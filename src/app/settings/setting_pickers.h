// The pickers that change a setting by a choice in the quick-open popup: the colour and icon
// themes (previewed while the highlight moves), the editor font, the active document's language
// (with its file association and its settings block) and the viewer that opens a file. A choice
// is stored in the user's settings file, whose reload applies it. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/quick_open/quick_rows.h"
#include "ui/quick_open.h"

namespace syntax {
struct Language;
}

namespace app {

struct App_Window;

// Shows a theme without storing it: the colour theme for `Color_Theme`, otherwise the icon theme.
void preview(App_Window *window, ui::Picker_Kind kind, std::string_view name);

// The rows of a picker for one frame, with what each row stands for.
struct Picker_Rows {
  Quick_Rows shown;
  std::vector<std::string> values;  // a theme or family name, or an editor's index, per row
  // The language picker's choice per row.
  struct Language_Choice {
    bool auto_detect = false, configure_association = false, configure_language_settings = false;
    syntax::Language *language = nullptr;  // none: plain text
  };
  std::vector<Language_Choice> languages;
  int64_t current = -1;  // the row of the value in force, or -1
  std::string placeholder;
};

// Colour themes: those that are not light first; with a query ranked. Icon themes: the built-in
// one, then the loaded ones. "current" on the configured one.
void theme_picker_rows(App_Window *window, ui::Picker_Kind kind, std::string_view query, Picker_Rows &out);
// What the theme picker does after the popup's frame: previews the highlighted row while open,
// writes the chosen name, restores the configured theme when dismissed or when the write fails.
void theme_picker_act(App_Window *window, ui::Picker_Kind kind, const Picker_Rows &rows,
                      const ui::Quick_Choice &choice);

void font_picker_rows(App_Window *window, std::string_view query, Picker_Rows &out);
void font_picker_act(App_Window *window, const Picker_Rows &rows, const ui::Quick_Choice &choice);

// Opens the language picker (`Language_Mode`) or the association picker (`Associate_Language`)
// for the active tab, only when it shows a writable plain text editor (and, to associate, a file).
void open_language_picker(App_Window *window, ui::Picker_Kind kind);
// "Auto Detect" (language mode only), the two configure rows (language mode, no query), "Plain
// Text (plaintext)" and every visible language as "Name (id)" by name; the current one marked.
void language_picker_rows(App_Window *window, ui::Picker_Kind kind, std::string_view query, Picker_Rows &out);
void language_picker_act(App_Window *window, ui::Picker_Kind kind, const Picker_Rows &rows,
                         const ui::Quick_Choice &choice);

// Opens the viewer picker for a file: the text and hex views always, each other viewer when its
// test takes the file; the one that would open it now (by name, else by content) is the default.
void open_with_picker(App_Window *window, std::string_view path);
// The offered viewers by name ("Default" on the default one) and, choosing the viewer without a
// query, "Configure default editor for '%s'…"; in `Default_Editor` the viewers alone.
void open_with_picker_rows(App_Window *window, ui::Picker_Kind kind, std::string_view query, Picker_Rows &out);
void open_with_picker_act(App_Window *window, ui::Picker_Kind kind, const Picker_Rows &rows,
                          const ui::Quick_Choice &choice);

// Runs the setting picker of the popup's kind for one frame; false when the kind is not one.
bool setting_picker_frame(App_Window *window, float top);

void register_setting_picker_commands();

}
