/*
 * Switches a tab between its Markdown source and a rendered preview, and acts on the links clicked
 * there. Whether the tab owns a preview object is the whole switch: set_markdown_preview makes or
 * drops it together with the editor's read-only flag, and drawing, copying and select-all work on
 * that object. A clicked link goes from draw_markdown_tab to open_markdown_link, which has
 * resolve_markdown_link classify it and then opens it, asks first or reports a refusal.
 */
#include "app/markdown/markdown_view.h"

#include <imgui.h>

#include <memory_resource>

#include "app/commands/commands.h"
#include "app/commands/editor_commands.h"
#include "app/documents/open.h"
#include "app/menus/context_menus.h"
#include "app/shell/input.h"
#include "app/shell/status_bar.h"
#include "app/shell/window.h"
#include "base/paths.h"
#include "base/utf8.h"
#include "lsp/uri.h"
#include "markdown/markdown.h"
#include "platform/dialogs.h"
#include "platform/gui.h"
#include "platform/opener.h"
#include "platform/window.h"
#include "syntax/syntax.h"

namespace app {

bool is_markdown(const Tab *tab) {
  if (!tab || tab->viewer != Viewer::Text || tab->loading || tab->diff || tab->commit || tab->hex || tab->cert ||
      tab->archive || tab->video || tab->search || !tab->document)
    return false;
  const syntax::Language *language = tab->document->language;
  // A document may have no language, so the pointer is tested before its id is read.
  return language && std::string_view(language->id) == "markdown";
}

void set_markdown_preview(Tab *tab, bool on) {
  // Asking for the state the tab is already in does nothing; otherwise a second "on" would replace
  // the preview and lose its selection.
  if (!tab || on == (tab->markdown_preview != nullptr))
    return;
  if (on) {
    tab->markdown_preview.reset(new ui::Markdown_Preview);
    tab->editor.read_only = true;
    return;
  }
  tab->markdown_preview.reset();
  tab->editor.read_only = tab->document && tab->document->read_only;
}

// Runs when the tab's preview is reset. What the preview holds is released first, while the object
// still exists.
void Tab_Free::operator()(ui::Markdown_Preview *preview) const {
  ui::preview_destroy(*preview);
  delete preview;
}

namespace {

// The path, or empty when it leads nowhere: nothing, invalid UTF-8, or a control character, which
// could hide part of the path in the question that shows it.
std::string usable_path(std::string_view path) {
  if (path.empty() || base::well_formed_utf8(path) != path)
    return {};
  // The bytes are read as unsigned: as signed chars, those of "é" would be negative and count as
  // control characters.
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7F)
      return {};
  return std::string(path);
}

// A file link's path with its escapes decoded; empty when it leads nowhere.
std::string decoded_path(std::string_view part) {
  std::pmr::monotonic_buffer_resource memory;
  const std::optional<std::pmr::string> decoded = lsp::percent_decode(part, memory);
  // "a%20b.md" gives "a b.md", while "a%0Ab.md" decodes to a line break and gives an empty path.
  return decoded ? usable_path(*decoded) : std::string();
}

}

// Decides from the text alone and opens nothing. For "notes/a.md#top" in "/p/readme.md" there is
// no scheme, the cut leaves "notes/a.md", and it is joined to the folder "/p".
Markdown_Link resolve_markdown_link(std::string_view link, bool has_file, std::string_view document_path) {
  std::string path;
  const std::string_view scheme = link.substr(0, markdown::scheme_length(link));
  if (!scheme.empty()) {
    // The opener's own test, as written: it takes nothing else.
    if (link.starts_with("http://") || link.starts_with("https://") || link.starts_with("mailto:"))
      return {Markdown_Link::Kind::Url, std::string(link)};
    // A file URL on this machine is a file link; every other address is refused.
    std::pmr::monotonic_buffer_resource memory;
    const std::optional<std::pmr::string> local = lsp::uri_to_path(link, memory);
    if (!local)
      return {Markdown_Link::Kind::Refused, std::string(scheme)};
    // The URL's escapes are already decoded, so only the check is applied. Decoding again would
    // turn "a%2520b" into "a b" instead of "a%20b".
    path = usable_path(*local);
    if (path.empty())
      return {};
  } else {
    // The fragment and query are cut before decoding, so an escaped "#" stays in the name:
    // "c%23.md" leads to "c#.md". A bare "#top" leaves nothing.
    const std::string_view rest = link.substr(0, link.find_first_of("#?"));
    if (rest.empty())
      return {};
    path = decoded_path(rest);
    if (path.empty())
      return {};
  }
  // An absolute path needs no base folder, so it works from an untitled document too; a relative
  // one there leads nowhere.
  if (path.starts_with('/'))
    return {Markdown_Link::Kind::Path, path};
  if (!has_file)
    return {};
  const std::string folder = document_path.empty() ? std::string(".") : base::parent_folder(document_path);
  return {Markdown_Link::Kind::Path, base::path_in(folder, path)};
}

// The tab may be null, in which case relative links lead nowhere. A link of kind None is dropped
// without a message.
void open_markdown_link(App_Window *w, const Tab *tab, std::string_view link) {
  const Document *doc = tab ? tab->document : nullptr;
  const Markdown_Link to = resolve_markdown_link(link, doc && doc->has_path, doc ? std::string_view(doc->path) : "");
  if (to.kind == Markdown_Link::Kind::Url) {
    platform::open_url(to.target);
  } else if (to.kind == Markdown_Link::Kind::Refused) {
    status_message(w, "Links to \"" + to.target + ":\" addresses are not followed");
  } else if (to.kind == Markdown_Link::Kind::Path) {
    // Where it really leads, its links resolved: a link inside the folder may point out of it.
    const std::string real = clean_path(to.target);
    // With no folder open nothing counts as inside, so every file link asks first.
    const bool inside = !w->folder.empty() && path_under(real, w->folder);
    if (inside || platform::confirm_destructive("Open a file outside the open folder?", "The link leads to " + real,
                                                "Open", true))
      open_path(w, to.target, false, {});
  }
}

ui::Markdown_Settings markdown_settings(const App_Window *w) {
  ui::Markdown_Settings s;
  s.font_size = w->conf.preview_font_size;
  s.line_height = w->conf.preview_line_height;
  for (int i = 0; i < 4; i++) s.fonts[i] = w->conf.preview_fonts[i];
  s.options.breaks = w->conf.preview_breaks;
  s.options.linkify = w->conf.preview_linkify;
  return s;
}

// The tab must already have a preview, as it is dereferenced without a test.
bool draw_markdown_tab(App_Window *w, Tab *tab, bool focused, float x, float y, float width, float height) {
  ui::Markdown_Preview &p = *tab->markdown_preview;
  ui::View &v = tab->view;
  // The font is chosen only while the view has none: the workspace's, else the shared monospaced
  // one, at 14 when no size is set.
  if (!v.font)
    ui::view_set_font(v, w->workspace.font ? w->workspace.font : platform::gui_shared.mono,
                      w->workspace.font_size > 0 ? w->workspace.font_size : 14);
  v.syntax = tab->document ? tab->document->syntax : nullptr;
  std::string link;
  const bool left = ui::draw_markdown_preview(p, v, markdown_settings(w), focused, link, x, y, width, height);
  const ImVec2 m = ImGui::GetIO().MousePos;
  // The right and bottom edges are excluded, so two adjoining panes never both claim a click on
  // their border.
  const bool inside = m.x >= x && m.x < x + width && m.y >= y && m.y < y + height && ImGui::IsWindowHovered();
  const bool right = inside && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
  if (w->platform) {
    // A held drag scrolls every frame; a slow layout waits for typing to pause.
    if (p.selecting)
      w->platform->wants_frame = true;
    if (p.relayout_at > 0)
      platform::set_deadline(w->platform, p.relayout_at);
  }
  if (!link.empty())
    open_markdown_link(w, tab, link);
  if (right) {
    // Focus moves before the menu is built, because its rows are made from the window's key
    // context.
    w->focus = Focus::Editor;
    std::pmr::monotonic_buffer_resource memory;
    show_text_menu(w, 1, !ui::markdown_preview_selection(p, &memory).empty());
  }
  return left || right;
}

void markdown_copy(App_Window *w, Tab *tab) {
  if (!tab->markdown_preview)
    return;
  std::pmr::monotonic_buffer_resource memory;
  const std::pmr::string text = ui::markdown_preview_selection(*tab->markdown_preview, &memory);
  // Returning here keeps an empty selection from wiping what the clipboard holds.
  if (text.empty())
    return;
  editor::Clipboard c = clipboard_of(w);
  c.set(c.data, text);
}

void markdown_select_all(Tab *tab) {
  if (!tab->markdown_preview)
    return;
  ui::Markdown_Preview &p = *tab->markdown_preview;
  p.anchor = {0, 0};
  // The head sits one past the last item: with 12 items the selection runs from {0, 0} to {12, 0}.
  // Clearing the selecting flag also stops draw_markdown_tab from asking for a frame each time.
  p.head = {int64_t(p.items.size()), 0};
  p.selecting = false;
}

void register_markdown_view_commands() {
  commands["markdown.showPreview"] = [](App_Window *w) {
    Tab *tab = active_tab(w);
    if (is_markdown(tab) && !tab->markdown_preview)
      set_markdown_preview(tab, true);
  };
  // Tests only for a preview, not for Markdown, so the source can be reached even if the tab no
  // longer passes is_markdown.
  commands["markdown.showSource"] = [](App_Window *w) {
    Tab *tab = active_tab(w);
    if (tab && tab->markdown_preview)
      set_markdown_preview(tab, false);
  };
}

}
