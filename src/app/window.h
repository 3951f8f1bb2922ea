// The application's record of one window and of the tabs in it, as far as the shell reads them
// today. The features that own most of these fields (the editor model, viewers, terminals,
// language features, quick open, the shortcuts editor) fill them in as they arrive.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "keymap/keymap.h"
#include "vim/vim.h"

struct ImGuiContext;

namespace platform {
struct Platform_Window;
}
namespace vt {
struct Session;
}

namespace app {

enum class Focus : uint8_t { Editor, Sidebar, Terminal };

struct Document {
  std::string path;      // empty for a document without a file
  std::string language;  // language id; empty when the document has none
};

// What a tab shows its document as.
enum class Viewer : uint8_t { Text, Loading, Diff, Commit, Hex, Certificate, Image, Video, Archive, Search_Results, Sql };
enum class Pdf_Text : uint8_t { None, Reading, Ready };

struct Tab {
  Document *document = nullptr;
  Viewer viewer = Viewer::Text;
  bool view_focused = false;       // the editor view has the keyboard (set by the pane each frame)
  bool preview = false;
  bool pinned = false;
  vim::State vim;
  void *editor = nullptr;          // the editor model of a text tab
  // Viewer states read by the "when" context.
  Pdf_Text pdf_text = Pdf_Text::None;
  bool svg_preview = false;
  bool markdown_preview = false;
  bool archive_filter_active = false;
  bool archive_outcome_shown = false;
  bool search_input_focus = false;  // a search-results tab's query input
  bool sql_results_shown = false, sql_results_focused = false, sql_typing = false;
  bool diff_shows_inner = false;    // a diff view in the mode that shows an inner editor
  Tab *inner = nullptr;             // that inner editor, or a commit view's inner tab
};

struct Editor_Group {
  std::vector<Tab *> tabs;
  int active = -1;
};

struct Workspace {
  std::vector<Editor_Group> groups;  // the leaves of the layout, in order
  int active_group = 0;
  Tab *command_target = nullptr;     // the tab the running command edits
};

enum class Sidebar_View : uint8_t { Explorer, Search, Source_Control, Database };

// Key input state owned by the key and character procedures.
struct Key_Input {
  bool hold_next_char = false;     // a plain key started a chord: hold back its character
  bool drop_next_char = false;     // a plain key ran a command: drop its character
  bool replay_held_chars = false;  // a chord begun with plain keys failed: type the held ones
  uint32_t held_chars[4] = {};
  int held_count = 0;
};

struct Shortcuts_Editor {
  bool open = false;
  bool recording = false;
  std::vector<keymap::Key_Stroke> recorded;  // at most two
  int selected_row = -1;
  size_t row_count = 0;                      // rows of the editor's table
  // The last chord handed to the key-bindings file, until its writer exists.
  size_t last_edit_row = 0;
  std::string last_edit_chord;
};

struct App_Window {
  platform::Platform_Window *platform = nullptr;
  ImGuiContext *gui = nullptr;
  float clear[3] = {0.118f, 0.118f, 0.180f};
  Workspace workspace;
  Focus focus = Focus::Editor;
  keymap::Keymap keymap;
  Key_Input input;
  Shortcuts_Editor shortcuts;
  vim::Shared vim;
  bool modal_editing = false;   // vim mode is on for this window
  // Fields and overlays that take the keyboard.
  bool find_open = false;
  bool find_input_focus = false;
  Sidebar_View sidebar_view = Sidebar_View::Explorer;
  bool explorer_input_active = false;
  bool search_view_input_focus = false;
  bool scm_input_focus = false;
  bool rename_active = false;
  bool quick_open = false;
  bool add_database_open = false;
  // Terminals of the bottom panel.
  std::vector<vt::Session *> terminals;
  int active_terminal = 0;
  bool terminal_find_open = false;
  // Language features.
  int completion_count = 0;
  bool signature_help_shown = false;
  bool snippet_active = false;
};

struct Shared {
  std::vector<App_Window *> windows;  // in opening order
  bool quitting = false;
};
extern Shared shared;

// Editor operations the input procedures call, installed by the editor model.
struct Editor_Ops {
  void (*type_text)(Tab *tab, std::string_view text) = nullptr;
  size_t (*selection_count)(const Tab *tab) = nullptr;
};
extern Editor_Ops editor_ops;

// The application window that owns a platform window, or nothing.
App_Window *window_of(platform::Platform_Window *p);

App_Window *window_open();
void window_close(App_Window *window);
// Makes the window's GUI context current and applies its look.
void look_activate(App_Window *window);
// The active tab of the active group, or nothing.
Tab *active_tab(App_Window *window);

}
