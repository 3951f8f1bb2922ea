// The application's record of one window and of the tabs in it, as far as the shell reads them
// today. The features that own most of these fields (the editor model, viewers, terminals,
// language features, quick open, the shortcuts editor) fill them in as they arrive.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/documents/find.h"
#include "app/git/doc_git.h"
#include "app/git/git_hunks.h"
#include "app/git/git_state.h"
#include "app/lsp/problems.h"
#include "app/menus/menu_state.h"
#include "app/settings/window_config.h"
#include "app/vim/vim_hits.h"
#include "app/project/sidebar_state.h"
#include "editor/editor.h"
#include "git/repo.h"
#include "keymap/keymap.h"
#include "lsp/edits.h"
#include "session/writer.h"
#include "ui/git_log.h"
#include "text/file_info.h"
#include "ui/find_bar.h"
#include "ui/quick_open.h"
#include "ui/view.h"
#include "vim/vim.h"

struct ImGuiContext;
struct ImFont;

namespace config {
struct Settings_Layer;
}

namespace git {
struct Runner;
}
namespace lsp {
struct Client;
}
namespace platform {
struct Platform_Window;
struct Instance_Listener;
struct Dir_Watcher;
}
namespace syntax {
struct Language;
struct Syntax;
}
namespace text {
struct Node;
struct Storage;
}
namespace vt {
struct Session;
}
namespace ui {
struct Markdown_Preview;
}

namespace app {

enum class Focus : uint8_t { Editor, Sidebar, Terminal };

// The text field that has the keyboard, which it claims when it takes focus and releases when it
// loses it (app/shell/input.h). The first two are modal: no other field takes the keyboard from
// them.
enum class Keyboard_Field : uint8_t {
  None,
  Item_Name,       // the explorer's or the Database view's inline name input
  Rename,          // the rename box of a symbol
  Find,            // a field of the find bar
  Search_View,     // a field of the Search view
  Commit_Message,  // the Source Control view's message box
};

struct Save_Job;
struct Terminal;
struct Reload_Job;
struct Search_View;
struct Scm_View;
struct Search_Tab;
struct Commit_Tab;
struct Diff_Tab;
struct Timeline;
struct Graph_View;
struct Commit_Card;
struct Add_Database_Form;

// A save asked for while another runs: the snapshot to write and its storage, both held.
struct Queued_Save {
  const text::Node *root = nullptr;
  text::Storage *storage = nullptr;
  bool set = false;
};

// A document's link to its language server (app/lsp).
struct Document_Lsp {
  bool tried = false;                          // attaching was tried since the last detach
  bool held = false;                           // waits for the answer to a question about its server
  lsp::Client *client = nullptr;               // null when none
  std::string path;                            // the real path the server knows it by
  std::string attached_path;                   // the document's path when attached: a move detaches it
  const syntax::Language *language = nullptr;  // its language when attached: a change detaches it
  int64_t change_time = 0;                     // raw monotonic ns of the first change not yet sent, 0 when none
  int64_t diagnostics_seen = 0;                // the window's diagnostics generation the marks were built from
  std::vector<std::string> messages;           // the marks' texts
  std::vector<ui::Diagnostic_Mark> marks;      // the server's diagnostics, moved through edits
  uint64_t marks_version = 0;
};

// One open document: owned by the tabs that show it and freed with the last of them.
struct Document {
  text::Buffer *buffer = nullptr;  // owned
  std::string path;                // the file; a read-only document's display name
  text::Encoding encoding = text::Encoding::UTF8;
  text::Line_Ending line_ending = text::Line_Ending::LF;
  text::File_Stamp stamp;
  bool has_path = false;                   // stands for a file path (not untitled, not read-only)
  const text::Node *saved_root = nullptr;  // snapshot of the last load or save, one reference held
  Save_Job *save_job = nullptr;            // the running save, null when none
  Queued_Save queued_save;                 // started when the running save is finished
  syntax::Language *language = nullptr;    // null for plain text
  syntax::Syntax *syntax = nullptr;        // the parse state, null when `language` is null
  bool language_chosen = false;            // picked by the user: automatic detection leaves it alone
  int64_t tab_count = 0;                   // tabs bound to this document
  bool read_only = false;
  int64_t number = 0;  // from documents_made: 1, 2, ... never reused in a run
  // Indentation detection runs at most once in a document's life.
  bool indent_detected_once = false;
  bool indent_detected = false;
  bool detected_spaces = false;
  int64_t detected_size = 0;
  Document_Config conf;  // whether it is a configuration file, and its problems
  Document_Lsp lsp;

  // Reloading and the file on disk.
  Reload_Job *reload_job = nullptr;   // the running reload, null when none
  bool reload_again = false;          // a reload was asked for while one ran
  bool changed_while_saving = false;  // the file changed on disk while a save ran: reload after it
  bool missing = false;               // the file was deleted on disk: saving recreates its folder
  // Another program changed the file while the document held edits of its own (a reload was
  // dropped, or the mapped text was damaged): the next save asks before overwriting.
  bool changed_on_disk = false;
  bool damage_reported = false;  // the damaged mapped text has been dealt with once
  Doc_Git git;                   // its diffs against git and the change marks of its gutter
};

// What a tab shows its document as.
enum class Viewer : uint8_t {
  Text,
  Loading,
  Diff,
  Commit,
  Hex,
  Certificate,
  Image,
  Video,
  Archive,
  Search_Results,
  Sql
};
enum class Pdf_Text : uint8_t { None, Reading, Ready };

struct Workspace;
struct Load_Job;
struct Sql_State;
struct Hex_View;
struct Cert_View;
struct Archive_View;
struct Video_View;
struct Image_View;

// Frees a part of a tab as its room does (each defined in the file that makes that part).
struct Tab_Free {
  void operator()(Hex_View *view) const;
  void operator()(Cert_View *view) const;
  void operator()(Archive_View *view) const;
  void operator()(Video_View *view) const;
  void operator()(Image_View *view) const;
  void operator()(ui::Markdown_Preview *preview) const;
  void operator()(Search_Tab *search) const;
  void operator()(Commit_Tab *commit) const;
  void operator()(Sql_State *sql) const;
  void operator()(Diff_Tab *diff) const;
};
template <class Part> using Owned = std::unique_ptr<Part, Tab_Free>;

// Where to put the cursor when a text tab is shown. Lines are zero-based; a column counts
// characters (code points).
struct Open_Offset {
  int64_t offset;
};
struct Open_Line_Column {
  int64_t line, column;
};
// Selects anchor `start` to head `end`; with a negative `start`, a cursor at the start of `line`.
// `raw`: the offsets count the file's bytes on disk, as a project search read them; they are
// mapped to the text's own where its encoding makes them differ.
struct Open_Select {
  int64_t start, end, line;
  bool raw = false;
};
// An offset reached by going back or forward in the navigation history.
struct Open_History {
  int64_t offset;
};
// A language server's position, in its encoding.
struct Open_Lsp {
  lsp::Position position;
  lsp::Encoding encoding = lsp::Encoding::UTF16;
};
using Open_At = std::variant<std::monostate, Open_Offset, Open_Line_Column, Open_Select, Open_History, Open_Lsp>;

// The pending load of a loading tab: the path, its job (none for a tab that waits for a
// restored session's document) and where to put the cursor once the text is in.
struct Pending_Load {
  std::string path;
  Load_Job *job = nullptr;
  Open_At at;
  int64_t started = 0;  // monotonic ns: the pane shows "Loading…" only for a load that takes a while
  // A restored session's placeholder: the session document it waits for (-1 for none) and the
  // tab it stands for.
  int64_t session_document = -1;
  session::Tab session_tab;
  // A tab opened behind others before the window's first frame: its read starts after that frame
  // (loads_poll), so that the first frame does not share the machine with it.
  bool deferred = false;
  // Opened from the command line: a failure is told with start-up's others (open_failed).
  bool start_up = false;
  // The file changed on disk while it was being read: it is read again once this read ends.
  bool stale = false;
  // The content chooses the viewer (Load_Job::sniff).
  bool sniff = false;
  // A script of the Database view's query folders: the connection its tab binds to once it is in
  // (unless the tab is bound already).
  std::string connection;
};

struct Tab {
  Workspace *workspace = nullptr;
  Document *document = nullptr;  // every bound tab has one; viewer tabs an empty read-only one
  editor::Editor editor;         // selections, settings and caches of this tab's editor
  ui::View view;                 // its `editor` points at `editor` once bound
  struct Range {
    int64_t start, end;
  };
  std::vector<Range> smart_ranges;  // the expand-selection command's ranges
  Viewer viewer = Viewer::Text;
  std::string viewer_path;          // the path a viewer tab (hex, certificate, archive, loading, image, video) shows
  Pending_Load *loading = nullptr;  // set on a loading tab
  bool view_focused = false;        // the editor view has the keyboard (set by the pane each frame)
  bool preview = false;
  bool pinned = false;
  int64_t last_use = 0;  // the workspace's `uses` when last placed or focused
  vim::State vim;
  bool vim_active = false;  // `vim` exists: made on first use while the window's modal flag is on
  Vim_Hits vim_hits;        // the matches of the modal search in the shown text
  // Viewer states read by the "when" context.
  Pdf_Text pdf_text = Pdf_Text::None;
  bool svg_preview = false;
  Owned<ui::Markdown_Preview> markdown_preview;  // the rendered preview (app/markdown/markdown_view.h)
  bool archive_filter_active = false;
  bool archive_outcome_shown = false;
  bool search_input_focus = false;  // a search-results tab's query input
  Owned<Search_Tab> search;         // a search-results tab's search
  Owned<Commit_Tab> commit;         // a commit tab's state
  Owned<Sql_State> sql;             // an SQL tab's state (app/database/sql_tab.h)
  bool sql_results_shown = false, sql_results_focused = false, sql_typing = false;
  bool diff_shows_inner = false;  // a diff view in the mode that shows an inner editor
  Tab *inner = nullptr;           // that inner editor, or a commit view's inner tab
  Owned<Diff_Tab> diff;           // a diff tab's state (app/git/diff_tab.h)
  Owned<Hex_View> hex;            // a hex tab's view (app/viewers/hex_view.h)
  Owned<Cert_View> cert;          // a certificate tab's view (app/viewers/cert_view.h)
  Owned<Archive_View> archive;    // an archive tab's view (app/viewers/archive_view.h)
  Owned<Video_View> video;        // a video tab's view (app/viewers/video_view.h)
  Owned<Image_View> image;        // an image tab's view (app/viewers/image_view.h)
  Owned<Image_View> svg;          // a text tab's rendered preview while `svg_preview`
};

// One row of tabs, pinned ones first; `active_tab` is -1 exactly when there are none.
struct Editor_Group {
  std::vector<Tab *> tabs;
  int64_t active_tab = -1;
  // Kept by the drawing code: the tab bar's scroll, the index it last scrolled into view, and the
  // pane's rectangle of the last frame.
  float tab_scroll = 0;
  int64_t scrolled_to = -1;
  float pane[4] = {};
};

// Columns puts `first` left of `second`, Rows puts it above.
enum class Axis : uint8_t { Columns = 0, Rows = 1 };

struct Divider_Drag {
  bool active = false;
  float grab = 0;
};

// A node of the layout tree: a leaf holds a group; an inner node splits its rectangle in two.
struct Split_Node {
  Split_Node *parent = nullptr;
  Editor_Group *group = nullptr;  // set exactly on leaves
  Axis axis = Axis::Columns;
  float ratio = 0.5f;  // the share of the width (Columns) or height (Rows) given to `first`
  Split_Node *first = nullptr, *second = nullptr;
  Divider_Drag drag;
};

struct Workspace {
  std::vector<Document *> documents;  // documents with a file or untitled; read-only ones are not listed
  Split_Node *root = nullptr;
  Split_Node *active = nullptr;  // always a leaf
  int64_t uses = 0;              // raised each time a tab is placed or focused
  Tab *target = nullptr;         // the tab the running command edits
  void (*wake)(void *data) = nullptr;
  void *wake_data = nullptr;
  ImFont *font = nullptr;  // the editor font new tabs start with
  float font_size = 14.0f;
  const config::Settings_Layer *layers[2] = {};  // the window's user and project settings
  void (*on_document_free)(void *data, Document *document) = nullptr;
  void (*on_tab_free)(void *data, Tab *tab) = nullptr;
  void *hook_data = nullptr;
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

struct Shortcut_Cache;

// The shortcuts editor's state (see app/shortcuts/shortcuts.h).
struct Shortcuts_Editor {
  bool open = false;
  char filter[256] = {};      // the search text
  bool focus_filter = false;  // the search field takes the keyboard on the next frame
  int64_t selected = 0;       // the selected row of the filtered list
  bool recording = false;
  std::vector<keymap::Key_Stroke> strokes;  // recorded so far, at most two
  keymap::Keymap defaults;                  // the built-in bindings alone, filled on first use
  Shortcut_Cache *cache = nullptr;          // the rows of the key map's current version, unfiltered
};

constexpr size_t CLOSED_MAX = 20;  // the recently closed tabs a window remembers

// A place in a file: its path (as the document has it) and a byte offset.
struct Place {
  std::string path;
  int64_t offset = 0;
  friend bool operator==(const Place &, const Place &) = default;
};

constexpr size_t HISTORY_MAX = 50;
// Where the user has been, one entry per visit of a file, oldest first.
struct Nav_History {
  std::vector<Place> entries;
  int64_t index = -1;  // the current entry; -1 while empty
};

struct Session_Restore;
struct Folder_Open;
struct Project_Paths;
struct Lsp_State;
struct Db_Tree;

// The session folder a window writes to, held by its lock for the window's life.
struct Window_Session {
  std::string folder;  // empty when the window has none
  int lock = -1;
  session::Writer writer;
  int64_t last_save = 0;               // monotonic ns of the last switch or background save
  Session_Restore *restore = nullptr;  // documents still being rebuilt, none when done
  // How long a switch waits for the restored documents before its first frame: -1 for the usual
  // short wait; tests set it to wait until every document is in.
  int64_t restore_wait = -1;
};

// The bottom panel's tabs, in the order of their labels.
enum class Panel_Tab : uint8_t { Problems = 0, Output = 1, References = 2, Terminal = 3, Git_Log = 4 };

struct Panel_State {
  bool visible = false;
  float height = 0;  // 0 until first set; becomes 240 when first drawn
  Panel_Tab tab = Panel_Tab::Problems;
  Divider_Drag divider;
};

struct App_Window {
  platform::Platform_Window *platform = nullptr;
  bool forget_session = false;  // closing deletes the session instead of keeping it
  Window_Session session;
  ImGuiContext *gui = nullptr;
  float clear[3] = {0.118f, 0.118f, 0.180f};
  Workspace workspace;
  Focus focus = Focus::Editor;
  Focus focus_drawn = Focus::Editor;  // the focus at the end of the last frame
  keymap::Keymap keymap;
  Key_Input input;
  Shortcuts_Editor shortcuts;
  vim::Shared vim;
  // The modal glue (app/vim/vim_mode.h): the prompt row's text (empty: no row) and the last
  // message with its raw monotonic time.
  std::string vim_prompt;
  std::string vim_message;
  bool vim_message_error = false;
  int64_t vim_message_time = 0;
  bool vim_window_keys = false;  // Ctrl+W was typed in Normal or Visual mode: the next key names a window command
  int64_t vim_window_count = 0;  // the count typed before Ctrl+W or after it; 0 for none
  // The editor group the modal keys last saw active, and the one active before it (Ctrl+W p).
  const Editor_Group *vim_group = nullptr, *vim_previous_group = nullptr;
  bool modal_editing = false;  // vim mode is on for this window
  // "editor.selectionClipboard": selections become the primary selection, a middle click pastes
  // it; the editor state last published there.
  bool selection_clipboard = true;
  ui::Caret_Blinking caret_blinking = ui::Caret_Blinking::Blink;  // "editor.cursorBlinking"
  const Tab *primary_tab = nullptr;
  uint64_t primary_version = 0;
  // Fields and overlays that take the keyboard.
  bool find_open = false;  // the find bar is open (kept by the find bar's code)
  ui::Find_Bar find_bar;
  Find_State find;
  Sidebar_View sidebar_view = Sidebar_View::Explorer;
  Keyboard_Field keyboard_field = Keyboard_Field::None;  // kept by hold_keyboard alone
  ui::Quick_Open_State quick;                            // the quick-open popup and the pickers it hosts
  // A command chosen in the palette: it runs once a frame without the palette is on screen, so
  // that what it opens goes over the window as it is and the choosing key never reaches it.
  std::string picked_command;
  int picked_frames = 0;        // frames presented since it was chosen
  bool popup_anchored = false;  // a pop-up menu opens at `popup_anchor` (window points), not at the pointer
  float popup_anchor[2] = {};
  bool add_database_open = false;             // the Add Database dialog is shown
  Add_Database_Form *add_database = nullptr;  // its form, made when first opened
  Panel_State panel;
  Problems_State problems;            // the Problems list and the status bar's counts
  git::Runner *git_runner = nullptr;  // every git run of the window, and their log
  ui::Git_Log_View git_log;           // the log's entries copied for the Git tab
  Git_State git;                      // the repository of the window's folder and its operation
  Hunk_Popup hunk_popup;              // the gutter's hunk popup
  // Terminals of the bottom panel (app/terminal): the list, the active one (0 … count - 1 while
  // there are terminals), the count of terminals ever made, the font they use and the editor font
  // it was last worked out from, the find bar over the active one and its pending first jump.
  std::vector<Terminal *> terminals;
  int active_terminal = 0;
  int64_t terminal_counter = 0;
  ImFont *terminal_font = nullptr;
  float terminal_font_size = 0;
  const ImFont *terminal_editor_font = nullptr;
  float terminal_editor_font_size = 0;
  ui::Find_Bar terminal_find;
  bool terminal_find_jump = false;
  bool terminal_copy_on_selection = false;  // "terminal.integrated.copyOnSelection"
  // Language features.
  Lsp_State *lsp = nullptr;  // the window's language servers, made on first use
  int completion_count = 0;
  bool signature_help_shown = false;
  bool snippet_active = false;
  std::vector<std::string> closed;  // paths of recently closed tabs, oldest first, at most CLOSED_MAX
  Tab *last_tab = nullptr;          // the active tab the previous frame saw
  Nav_History history;
  Place location;      // where the user is: the active tab's path and cursor
  Window_Config conf;  // settings layers, key-map source and look (app/config_files.h)
  // The window's chrome: its root folder, the sidebar, the status bar's message and the fonts.
  // The root folder is the side bar's root: the project's absolute root path once a folder was
  // adopted (app/project/folder_open.h); empty without a folder.
  std::string folder;
  Sidebar sidebar;                     // the explorer's state and the window's project
  Folder_Open *folder_open = nullptr;  // the folder being opened in the background, none when idle
  // Replaces the default wait of a folder open (ns; -1: the default). Tests set it.
  int64_t open_wait = -1;
  int64_t perf_open_start = 0;  // ORVEX_PERF_OPEN: monotonic raw ns of the adoption, 0 when not measuring
  bool perf_tree_shown = false;
  // The paths of the project's files, rebuilt from its index at most every 250 ms
  // (app/project/project_paths.h); one reference held.
  Project_Paths *paths = nullptr;
  int64_t paths_built = 0;
  Search_View *search_view = nullptr;  // the side bar's Search view, made when first used
  Scm_View *scm_view = nullptr;        // the side bar's Source Control view, made when first used
  Timeline *timeline = nullptr;        // the explorer's timeline section, made when first used
  Graph_View *graph = nullptr;         // the Source Control view's commit graph, made when first used
  Db_Tree *db_tree = nullptr;          // the Database view's trees and panes, made when first used
  Commit_Card *card = nullptr;         // the commit card, made when first asked for
  bool sidebar_visible = true;
  float sidebar_width = 300;  // as dragged or restored: the limits apply where it is drawn
  Divider_Drag sidebar_drag;
  int64_t files_checked = 0;  // when the documents' files were last looked for (documents_check_files)
  // The folders of documents that the window's project does not watch (no folder is open, or
  // the file lies outside it), each watched for the changes of its documents' files.
  struct Document_Folder_Watch {
    std::string folder;
    platform::Dir_Watcher *watcher = nullptr;  // owned; null when inotify could not be had
  };
  std::vector<Document_Folder_Watch> document_watches;
  std::string status_message;  // shown in the status bar for a while after it is set
  int64_t status_message_time = 0;
  float content[4] = {};           // the active group's content rectangle of the last frame
  ImFont *pending_font = nullptr;  // chosen, not yet shown: its glyphs are still being made
  Menu_State menus;                // the actions behind the rows of its menus
  Menu_Bar menu_bar;               // the menu bar's keyboard state
  std::string menu_argument;       // the running menu action's argument
  std::string compare_path;        // the file "selectForCompare" stored, empty for none
};

struct Shared {
  std::vector<App_Window *> windows;  // in opening order
  bool quitting = false;
  // Where sessions, the application lock and the windows list live.
  std::string session_base;
  // Hand-overs from later launches.
  platform::Instance_Listener *instances = nullptr;
  // The application lock's descriptor; -1 when another instance has it.
  int app_lock = -1;
  // The key of the windows list last written.
  std::string windows_key;

  keymap::Keymap keymap;  // the built-in bindings only
  // Most recently used first, at most RECENT_MAX each.
  std::vector<std::string> recent_folders;  // folders opened as a window's root
  std::vector<std::string> recent_files;    // files opened from outside the explorer
  // The files list changed and is written by the main loop's next turn, after the frame that
  // shows the files (a write reaches stable storage, which can take long).
  bool recent_files_unsaved = false;
  Shared_Config conf;  // the settings folder, its watcher and the extensions
  Menu_State menus;    // the menus' actions while no window exists
  // While the command line's paths open, the reasons they could not be are held here instead of
  // alerts before any window shows (open_failed); start-up then shows them in the window, or
  // prints them and exits when nothing opened. The files behind the one in front are read after
  // the first frame: the reasons are held until those loads are over too.
  bool holding_open_failures = false;
  std::vector<std::string> open_failures;
};
extern Shared shared;

// The application window that owns a platform window, or nothing.
App_Window *window_of(platform::Platform_Window *p);

App_Window *window_open();
void window_close(App_Window *window);
// Makes the window's GUI context current and applies its look (app/apply_settings.h).
void look_activate(App_Window *window);
// The active tab of the active group, or nothing.
Tab *active_tab(App_Window *window);

}
