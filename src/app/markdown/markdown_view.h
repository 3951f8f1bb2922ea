// A Markdown tab's rendered preview: turning it on and off, its two commands, hosting it in the
// pane (focus, links, the context menu, copy and select-all) and following the links clicked in
// it or in an information box.
#pragma once
#include <string>
#include <string_view>

#include "ui/markdown_preview.h"

namespace app {

struct App_Window;
struct Document;
struct Tab;

// The tab shows its document as text (no other view, no load running) and the document is Markdown.
bool is_markdown(const Tab *tab);
// Makes or frees the tab's preview when `on` differs from whether it has one. The editor is
// read-only while the preview exists and then takes the document's own flag back.
void set_markdown_preview(Tab *tab, bool on);

// Where a clicked link leads: a web or mail address for the system opener, a path to open in the
// editor, a link of another scheme that is refused, or nothing.
struct Markdown_Link {
  enum class Kind { None, Url, Path, Refused } kind = Kind::None;
  std::string target;  // Refused: the scheme, as written
};
// `document_path` is the document's file, empty for an untitled one (no base folder). A link that
// starts with a scheme (as an autolink's: markdown::scheme_length) is an address: "http://",
// "https://" and "mailto:" ones (as the opener takes them) go to the opener, "file:" URLs on this
// machine are file links, and every other one ("javascript:", "data:", "ftp:", a file URL of
// another host...) is refused. File links (relative, absolute and "file:" URLs) are
// percent-decoded; one that decodes to a control character or invalid UTF-8 leads nowhere.
Markdown_Link resolve_markdown_link(std::string_view link, bool has_file, std::string_view document_path);
// Follows a link clicked in the tab's preview or in a box: the opener for web and mail, the editor
// for a file inside the window's folder (an open document is focused, not opened twice). A file
// anywhere else opens only after a question that shows where it leads and refuses on Return and
// Escape; a refused scheme is said in the status bar.
void open_markdown_link(App_Window *w, const Tab *tab, std::string_view link);

// The window's preview settings as the painter takes them.
ui::Markdown_Settings markdown_settings(const App_Window *w);

// Draws the tab's preview in the pane's content rectangle; true when the pane was clicked (left or
// right), so that the caller makes its group active.
bool draw_markdown_tab(App_Window *w, Tab *tab, bool focused, float x, float y, float width, float height);

// The preview tab's copy (nothing when the selection is empty) and select-all.
void markdown_copy(App_Window *w, Tab *tab);
void markdown_select_all(Tab *tab);

void register_markdown_view_commands();

}
