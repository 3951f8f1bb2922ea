#include "app/vim/vim_mode.h"

#include "app/commands/command_groups.h"
#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/lsp/completion.h"
#include "app/lsp/lsp_features.h"
#include "app/lsp/lsp_state.h"
#include "app/documents/find.h"
#include "app/project/sidebar_update.h"
#include "app/shell/quit.h"
#include "app/shell/window.h"
#include "app/vim/host_clipboard.h"
#include "app/workspace/workspace.h"
#include "base/paths.h"
#include "base/utf8.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "text/buffer.h"
#include "text/file_save.h"
#include "text/piece_tree.h"
#include "editor/line_commands.h"
#include "editor/editor.h"
#include "vim/buffer.h"
#include "vim/ex.h"
#include "ui/view.h"
#include "vim/normal.h"
#include "vim/ops.h"
#include "vim/parse.h"
#include "vim/register.h"
#include "vim/visual.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <utility>

namespace app {

namespace {

// How long a message stays in the status bar.
constexpr int64_t VIM_MESSAGE_NS = 6000000000;

bool is_prompt(vim::Mode m) { return m == vim::Mode::Command_Line || m == vim::Mode::Search; }
bool typing(vim::Mode m) { return m == vim::Mode::Insert || m == vim::Mode::Replace; }

bool named(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

vim::Host host_for(App_Window *w, Tab *tab) {
  vim::Host h;
  h.window = w;
  h.get_clipboard = vim_clipboard_get;
  h.set_clipboard = vim_clipboard_set;
  const ui::View &v = tab->view;
  h.top_line = v.scroll.line;
  h.visible_rows = v.row_height > 0 ? int64_t(v.text_h / v.row_height) : 0;
  h.text_width = 80;
  h.syntax = tab->document ? tab->document->syntax : nullptr;
  return h;
}

void post_message(App_Window *w, std::string_view text, bool error) {
  w->vim_message = std::string(text);
  w->vim_message_error = error;
  w->vim_message_time = platform::now_ns();
  // The status bar changes again when the message expires.
  if (w->platform)
    platform::set_deadline(w->platform, w->vim_message_time + VIM_MESSAGE_NS);
}

void rebuild_prompt_display(vim::State &st) {
  st.prompt_display.clear();
  st.prompt_display.append(base::utf8_of(char32_t(st.prompt_char)));
  st.prompt_display.append(st.prompt_text);
}

// The modal state ends: the view goes back to the plain caret and drops the modal matches.
void end_state(Tab *tab) {
  if (tab->vim_active)
    vim::destroy(tab->vim);
  tab->vim_active = false;
  tab->view.cursor_shape = ui::Cursor_Shape::Bar;
  tab->view.modal_carets = {};
  if (tab->vim_hits.published) {
    tab->view.find_matches = {};
    tab->view.find_current = -1;
  }
  vim_hits_destroy(tab->vim_hits);
}

// Runs one key through the engine with the tab as the typing target: the outcome and message
// emptied first and the mode brought in line with selections moved outside the engine, the
// prompt's display text rebuilt after it.
void dispatch_key(App_Window *w, Tab *tab, vim::State *st, vim::Key key) {
  vim::Host host = host_for(w, tab);
  vim::Ctx ctx{st, &w->vim, &tab->editor, &host};
  Workspace &ws = w->workspace;
  Tab *outer = ws.target;
  ws.target = tab;
  st->out = vim::Outcome{};
  st->out.handled = true;
  st->message.clear();
  st->mode_before = st->mode;
  if (tab->editor.version != st->selection_version)
    vim::sync_external(ctx);
  vim::dispatch(ctx, key);
  st->selection_version = tab->editor.version;
  if (is_prompt(st->mode))
    rebuild_prompt_display(*st);
  ws.target = outer;
  // What typing opened ends with the typing, however Insert mode is left (Escape, Ctrl+C,
  // Ctrl+O): the next Enter must not accept a suggestion from Normal mode.
  if (typing(st->mode_before) && !typing(st->mode)) {
    if (w->completion_count > 0)
      completion_close(w);
    if (w->signature_help_shown)
      signature_close(w);
  }
}

// A path an ex command names: one not starting with "/" is joined to the window's folder or,
// without one, to the folder of the document's file.
std::string ex_path(App_Window *w, const Tab *tab, std::string path) {
  if (path.empty() || path[0] == '/')
    return path;
  std::string folder = w->folder;
  if (folder.empty() && tab->document && tab->document->has_path)
    folder = base::parent_folder(tab->document->path);
  return folder.empty() ? path : base::path_in(folder, path);
}

// The file name of a write as vim reads it: "%" is the document's file, a backslash takes the
// character after it as it is, and a blank not so escaped would start a second name. Empty with
// a message posted when the name is refused; appending (">>") and writing to a command ("!")
// are not done here, and nothing is written in their place.
std::string write_target(App_Window *w, const Tab *tab, std::string_view arg) {
  const Document *doc = tab->document;
  if (arg.starts_with(">>")) {
    post_message(w, "Appending with :w >> is not supported", true);
    return {};
  }
  if (arg.starts_with("!")) {
    post_message(w, "Writing to a command with :w ! is not supported", true);
    return {};
  }
  std::string name;
  for (size_t i = 0; i < arg.size(); ++i) {
    const char c = arg[i];
    if (c == '\\' && i + 1 < arg.size()) {
      name += arg[++i];
    } else if (c == '%') {
      if (!doc->has_path) {
        post_message(w, "E499: Empty file name for '%' or '#', only works with \":p:h\"", true);
        return {};
      }
      name += doc->path;
    } else if (c == '#') {
      post_message(w, "E194: No alternate file name to substitute for '#'", true);
      return {};
    } else if (c == ' ' || c == '\t') {
      post_message(w, "E172: Only one file name allowed", true);
      return {};
    } else {
      name += c;
    }
  }
  return ex_path(w, tab, name);
}

// vim ends the last line of what it writes with a line break: a document whose file ended with
// one (or was empty), or that has no file yet, gets it back before an ex command writes it, so a
// rewritten last line ("ggdG" and new text, "dd" of the only line, typing into a new file) keeps
// its break. A file that had none keeps its end as it was.
void keep_final_break(Tab *tab) {
  const Document *doc = tab->document;
  const text::Node *saved = doc->saved_root;
  const int64_t n = text::tree_length(saved);
  if (!doc->has_path || !doc->stamp.exists || n == 0 || text::slice_string(saved, n - 1, n) == "\n")
    editor::ensure_final_newline(tab->editor);
}

// Modified and shown by no other tab: closing it would lose the changes.
bool unsaved_here(const Tab *tab) {
  Document *doc = tab->document;
  if (doc)
    save_wait(doc);
  return doc && doc->tab_count == 1 && document_modified(doc);
}

constexpr std::string_view NO_WRITE = "E37: No write since last change (add ! to override)";

// The lines a ranged write names, each ended with the document's line break.
std::string range_text(const Tab *tab, int64_t first, int64_t last) {
  const editor::Editor &ed = tab->editor;
  const int64_t start = editor::line_start(ed, first);
  const int64_t end = last + 1 < editor::line_count(ed) ? editor::line_start(ed, last + 1) : editor::text_length(ed);
  std::string text = editor::read_text(ed, start, end);
  if (!text.empty() && text.back() != '\n')
    text += ed.newline;
  return text;
}

// Writes the document's text (or the range's lines) to another file, which the document does not
// take as its own: vim's ":w NAME". An existing file is replaced only with bang. True when written.
bool write_copy(App_Window *w, Tab *tab, const vim::Ex_Request &r, const std::string &path) {
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  if (std::filesystem::is_directory(path, ec)) {
    post_message(w, "E502: \"" + path + "\" is a directory", true);
    return false;
  }
  if (exists && !r.bang) {
    post_message(w, "E13: File exists (add ! to override)", true);
    return false;
  }
  Document *doc = tab->document;
  std::string text;
  if (r.has_range) {
    text = range_text(tab, r.first_line, r.last_line);
  } else {
    text = text::to_string(doc->buffer->root);
    const bool had_break = !text.empty() && text.back() == '\n';
    if (!text.empty() && !had_break)
      text += tab->editor.newline;
  }
  text::File_Info info{path, doc->encoding, doc->line_ending, {}};
  text::Save_Text source;
  source.length = int64_t(text.size());
  source.each = [&](const std::function<bool(std::string_view)> &emit) { return emit(text); };
  text::Save_Report report;
  const text::File_Error error = text::save_text(source, &info, &report);
  if (error != text::File_Error::None) {
    post_message(w, "E212: Can't open file for writing: " + text::save_error_sentence(error, info, report), true);
    return false;
  }
  const int64_t lines = int64_t(std::count(text.begin(), text.end(), '\n'));
  post_message(w,
               "\"" + std::string(last_element(path)) + "\"" + (exists ? "" : " [New]") + " " + std::to_string(lines) +
                   "L, " + std::to_string(text.size()) + "B written",
               false);
  return true;
}

// The write of ":w", ":wq", ":x" and their names: to the document's own file (after the final
// line break vim keeps), to a file named for an untitled document (which takes it as its name,
// as vim does), or a copy elsewhere. `wait` waits for the document's own save. False when nothing
// was written or the write failed; a message says why.
bool ex_write(App_Window *w, Tab *tab, const vim::Ex_Request &r, bool wait) {
  Document *doc = tab->document;
  std::string path;
  if (!r.argument.empty()) {
    path = write_target(w, tab, r.argument);
    if (path.empty())
      return false;
    if (doc->has_path && clean_path(path) == clean_path(doc->path))
      path.clear();  // ":w %" is the plain write
  }
  if (!path.empty() && doc->has_path)
    return write_copy(w, tab, r, path);
  if (r.has_range && (r.first_line > 0 || r.last_line < vim::last_addressable_line(tab->editor))) {
    post_message(
        w,
        r.bang ? "Writing part of the text over its own file is not supported" : "E140: Use ! to write partial buffer",
        true);
    return false;
  }
  if (!path.empty()) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && !r.bang) {
      post_message(w, "E13: File exists (add ! to override)", true);
      return false;
    }
  } else if (!doc->has_path && wait) {
    // The question for a name would take the keys typed after ":wq".
    post_message(w, "E32: No file name", true);
    return false;
  }
  keep_final_break(tab);
  if (wait || !path.empty()) {
    if (doc->read_only) {
      save_failed(doc, text::File_Error::Permission);
      return false;
    }
    return save(w, tab, path) && save_wait(doc);
  }
  return save_formatted(w, tab);
}

// Closes the tab the ex command came from, refusing while it holds the only copy of changes
// (unless `discard`). False when the tab was closed.
bool ex_close(App_Window *w, Tab *tab, const Tab_Location &at, bool discard) {
  if (!at.found)
    return true;
  if (!discard && unsaved_here(tab)) {
    post_message(w, NO_WRITE, true);
    return true;
  }
  if (discard) {
    close_tab(w->workspace, at.leaf, at.index);
    return false;
  }
  return !close_tab_asking(w, at.leaf, at.index);
}

// Carries out an ex command the engine left to the application. False when the tab was closed.
bool run_request(App_Window *w, Tab *tab, const vim::Ex_Request &r) {
  Workspace &ws = w->workspace;
  const Tab_Location at = tab_location(ws, tab);
  const std::string_view name = r.name;
  if (named(name, {"w", "write"})) {
    ex_write(w, tab, r, false);
  } else if (named(name, {"wa", "wall"})) {
    std::vector<Document *> saved;
    each_tab_and_inner(ws, [&](Tab *t) {
      Document *doc = t->document;
      if (doc && doc->has_path && document_modified(doc) && std::find(saved.begin(), saved.end(), doc) == saved.end()) {
        saved.push_back(doc);
        keep_final_break(t);
        save(w, t);
      }
    });
  } else if (named(name, {"wq", "x", "xit", "exit"})) {
    // ":x" writes only a document with changes; both close only what is then saved (a copy
    // written elsewhere leaves the changes unsaved here).
    save_wait(tab->document);
    if ((name == "wq" || document_modified(tab->document)) && !ex_write(w, tab, r, true))
      return true;
    return ex_close(w, tab, at, false);
  } else if (named(name, {"q", "quit", "clo", "close"})) {
    return ex_close(w, tab, at, r.bang);
  } else if (named(name, {"qa", "qall", "quita", "quitall"})) {
    request_close(w);
  } else if (named(name, {"e", "edit"})) {
    if (!r.argument.empty()) {
      open_path(w, ex_path(w, tab, r.argument), false, {});
    } else if (r.bang && tab->document && tab->document->has_path) {
      reload_document(tab->document);
    }
  } else if (named(name, {"sp", "split"})) {
    run_command(w, "workbench.action.splitEditorDown");
  } else if (named(name, {"vs", "vsplit"})) {
    run_command(w, "workbench.action.splitEditor");
  } else if (named(name, {"bn", "bnext", "tabn", "tabnext"})) {
    run_command(w, "workbench.action.nextEditor");
  } else if (named(name, {"bp", "bprevious", "tabp", "tabprevious"})) {
    run_command(w, "workbench.action.previousEditor");
  } else {
    post_message(w, "Not an editor command: " + r.text, true);
  }
  return true;
}

struct Unmapped_Row {
  std::string_view keys, command;
};
constexpr Unmapped_Row UNMAPPED_COMMANDS[] = {
    {"gd", "editor.action.revealDefinition"},   {"gD", "editor.action.goToTypeDefinition"},
    {"gI", "editor.action.goToImplementation"}, {"gr", "editor.action.goToReferences"},
    {"gh", "editor.action.showHover"},          {"gt", "workbench.action.nextEditor"},
    {"gT", "workbench.action.previousEditor"},
};

// `vim_feed_key`, telling the caller whether the tab is still there afterwards.
vim::Outcome feed_one(App_Window *w, Tab *tab, vim::Key key, bool *alive) {
  *alive = true;
  vim::State *st = vim_of(w, tab);
  if (!st)
    return {};
  Workspace &ws = w->workspace;
  const uint64_t version = tab->editor.buffer->version;
  dispatch_key(w, tab, st, key);
  const std::string prompt = is_prompt(st->mode) ? std::string(st->prompt_display) : st->out.prompt;
  if (tab->editor.buffer->version != version)
    tab->preview = false;
  vim_set_prompt(w, prompt);

  // What is carried out below may close the tab and its state: the outcome is taken first.
  vim::Outcome out = st->out;
  out.mode_changed = st->mode != st->mode_before;
  out.message = std::string(st->message);
  if (!out.message.empty())
    post_message(w, out.message, out.message_error);

  switch (out.scroll) {
  case 1: ui::scroll_by(tab->view, float(out.scroll_lines) * tab->view.row_height); break;
  case 2:
  case 3:
  case 4: ui::view_place_primary(tab->view, out.scroll - 2); break;
  default: break;
  }
  if (out.request_kind == 1)
    *alive = run_request(w, tab, out.request);
  if (*alive && out.unmapped.size() == 2)
    for (const Unmapped_Row &row : UNMAPPED_COMMANDS)
      if (out.unmapped == row.keys) {
        run_command(w, row.command);
        *alive = tab_location(ws, tab).found || editor_tab(w) == tab;
        break;
      }
  return out;
}

// The key names the engine reads as they are.
struct Named_Key {
  std::string_view name, notation;
};
constexpr Named_Key NAMED_KEYS[] = {
    {"escape", "<Esc>"}, {"enter", "<CR>"},      {"backspace", "<BS>"},      {"tab", "<Tab>"},     {"delete", "<Del>"},
    {"up", "<Up>"},      {"down", "<Down>"},     {"left", "<Left>"},         {"right", "<Right>"}, {"home", "<Home>"},
    {"end", "<End>"},    {"pageup", "<PageUp>"}, {"pagedown", "<PageDown>"},
};

// The notation of a stroke, empty when the engine is not fed it. Control with a one-character key
// is "<C-x>"; Control with Shift is left to the key map, where the application's own chords
// (Ctrl+Shift+P, Ctrl+Shift+F) live.
std::string notation_of(const keymap::Key_Stroke &s) {
  const bool ctrl = s.mods & keymap::MOD_CTRL, alt = s.mods & keymap::MOD_ALT, shift = s.mods & keymap::MOD_SHIFT;
  if (ctrl && !alt && !shift && s.key.size() == 1)
    return "<C-" + s.key + ">";
  if (ctrl || alt || shift)
    return {};
  for (const Named_Key &k : NAMED_KEYS)
    if (s.key == k.name)
      return std::string(k.notation);
  return {};
}

// A binding the key map keeps even while the engine has the keyboard: its clause names the modal
// state or a popup that takes keys of its own.
bool kept_by_key_map(const keymap::Keymap &map, const keymap::Key_Stroke &stroke, const keymap::Context &context) {
  for (const keymap::Key_Binding &b : map.bindings) {
    if (!(b.strokes[0] == stroke))
      continue;
    const std::string &when = b.when;
    if (when.find("vim.") == std::string::npos && when.find("suggestWidgetVisible") == std::string::npos &&
        when.find("inSnippetMode") == std::string::npos && when.find("parameterHintsVisible") == std::string::npos)
      continue;
    if (keymap::clause_holds(b.nodes, context))
      return true;
  }
  return false;
}

bool hover_open(const App_Window *w) {
  return w->lsp && (w->lsp->features.hover.offset >= 0 || w->lsp->features.hover.tab);
}

// What takes Escape over a focused editor: the completion list, the parameter hints, the hover
// and the find bar.
bool escape_popup_open(const App_Window *w) {
  return w->completion_count > 0 || w->signature_help_shown || hover_open(w) || w->find_open;
}

// Closes them. True when one was open.
bool close_escape_popups(App_Window *w) {
  const bool open = escape_popup_open(w);
  if (w->completion_count > 0)
    completion_close(w);
  if (w->signature_help_shown)
    signature_close(w);
  if (hover_open(w))
    hover_close(w);
  if (w->find_open)
    find_close(w);
  return open;
}

// Escape for the engine: one press ends the popups over the editor and the mode together. In
// Insert mode with snippet stops and nothing else open it first leaves the snippet (a second
// press then leaves Insert mode); leaving Insert mode ends the snippet too.
void modal_escape(App_Window *w, Tab *tab) {
  vim::State *st = vim_of(w, tab);
  if (!st)
    return;
  const bool popup = close_escape_popups(w);
  if (w->snippet_active && typing(st->mode)) {
    snippet_end(w);
    if (!popup)
      return;
  }
  for (vim::Key k : vim::parse_keys("<Esc>")) {
    bool alive = true;
    feed_one(w, tab, k, &alive);
    if (!alive)
      return;
  }
}

bool visual(vim::Mode m) {
  return m == vim::Mode::Visual || m == vim::Mode::Visual_Line || m == vim::Mode::Visual_Block;
}

bool group_alive(const Workspace &ws, const Editor_Group *group) {
  for (const Split_Node *leaf : leaves(ws))
    if (leaf->group == group)
      return true;
  return false;
}

// The group that takes the place of a closed one, as vim's windows do when new ones open right
// and below (as the groups split): among the groups side by side with it along its split, the
// part before it, else the part after it; there, its first group.
Split_Node *taking_the_place(Split_Node *leaf) {
  Split_Node *parent = leaf->parent;
  if (!parent)
    return nullptr;
  const Axis axis = parent->axis;
  for (Split_Node *node = leaf; node->parent && node->parent->axis == axis; node = node->parent)
    if (node == node->parent->second) {
      Split_Node *before = node->parent->first;
      while (!before->group && before->axis == axis) before = before->second;
      return first_leaf(before);
    }
  Split_Node *after = parent->second;
  while (!after->group && after->axis == axis) after = after->first;
  return first_leaf(after);
}

// Closes the group's tabs, refusing (and closing none) while one of them holds the only copy of
// unsaved changes. When the active group goes, the one taking its place becomes active.
void close_group(App_Window *w, Split_Node *leaf) {
  Workspace &ws = w->workspace;
  for (Tab *t : leaf->group->tabs)
    if (unsaved_here(t)) {
      post_message(w, NO_WRITE, true);
      return;
    }
  const Editor_Group *group = leaf->group;
  Split_Node *next = leaf == ws.active ? taking_the_place(leaf) : nullptr;
  for (int64_t i = int64_t(leaf->group->tabs.size()) - 1; i >= 0; i--) close_tab(ws, leaf, i);
  if (next && !group_alive(ws, group)) {
    const std::vector<Split_Node *> list = leaves(ws);
    focus_group(w, std::find(list.begin(), list.end(), next) - list.begin());
  }
}

// Follows the active group however it changed (these keys, the mouse, a command), so that
// Ctrl+W p goes back to the one used before. A group that went away is never the previous one.
void note_group(App_Window *w) {
  const Workspace &ws = w->workspace;
  const Editor_Group *now = ws.active ? ws.active->group : nullptr;
  if (now == w->vim_group)
    return;
  if (w->vim_group && group_alive(ws, w->vim_group))
    w->vim_previous_group = w->vim_group;
  w->vim_group = now;
}

// The window command that follows Ctrl+W in Normal and Visual mode (the letter of a Ctrl chord
// counts as the letter), with the count typed before or after Ctrl+W (0 for none): w and W go to
// the next and previous group round the layout, or with a count to the group of that number (the
// last one past the end); p to the group used before; h, j, k and l to the group left, below,
// above and right, a count of them as far as there are; s and v split; c closes the group (with
// a count the group of that number) unless it is the only one, q closes it likewise. Visual mode
// ends first; other keys do nothing.
void window_command(App_Window *w, Tab *tab, char32_t c, int64_t count) {
  Workspace &ws = w->workspace;
  note_group(w);
  const Tab *before = active_tab(w);
  const bool keyboard = before && before->view_focused;
  if (vim::State *st = vim_of(w, tab); st && visual(st->mode)) {
    bool alive = true;
    feed_one(w, tab, vim::special(vim::Special::Esc), &alive);
    if (!alive)
      return;
  }
  const std::vector<Split_Node *> list = leaves(ws);
  const int64_t n = int64_t(list.size());
  const int64_t at = std::find(list.begin(), list.end(), ws.active) - list.begin();
  auto go = [&](Split_Node *leaf) {
    if (leaf)
      focus_group(w, std::find(list.begin(), list.end(), leaf) - list.begin());
  };
  Split_Node *numbered = count > 0 ? list[size_t(std::min(count, n) - 1)] : nullptr;
  auto across = [&](Axis axis, bool after) {
    Split_Node *leaf = ws.active;
    for (int64_t i = 0; i < std::max<int64_t>(count, 1); ++i) {
      Split_Node *next = neighbour_leaf(leaf, axis, after);
      if (!next)
        break;
      leaf = next;
    }
    go(leaf);
  };
  switch (c) {
  case 'w': go(numbered ? numbered : list[size_t((at + 1) % n)]); break;
  case 'W': go(numbered ? numbered : list[size_t((at + n - 1) % n)]); break;
  case 'p':
    for (Split_Node *leaf : list)
      if (leaf->group == w->vim_previous_group)
        go(leaf);
    break;
  case 'h': across(Axis::Columns, false); break;
  case 'l': across(Axis::Columns, true); break;
  case 'k': across(Axis::Rows, false); break;
  case 'j': across(Axis::Rows, true); break;
  case 's':
  case 'S': run_command(w, "workbench.action.splitEditorDown"); break;
  case 'v': run_command(w, "workbench.action.splitEditor"); break;
  case 'c':
    if (n == 1)
      post_message(w, "E444: Cannot close last window", true);
    else
      close_group(w, numbered ? numbered : ws.active);
    break;
  case 'q': close_group(w, numbered ? numbered : ws.active); break;
  default: break;
  }
  note_group(w);
  // The view of the group reached takes the keyboard now rather than when its pane next draws,
  // so that keys typed right after the command reach it.
  if (Tab *after = active_tab(w); keyboard && after && after != before)
    after->view_focused = true;
}

// The count typed before Ctrl+W: the pending keys when they are nothing but its digits.
int64_t pending_count(const vim::State &st) {
  int64_t n = 0;
  for (const vim::Key &k : st.pending) {
    if (!vim::is_plain(k) || k.rune < '0' || k.rune > '9' || (n == 0 && k.rune == '0'))
      return -1;
    n = std::min<int64_t>(n * 10 + (k.rune - '0'), 1 << 30);
  }
  return n;
}

bool escape_stroke(const keymap::Key_Stroke &s) {
  return (s.mods == 0 && s.key == "escape") || (s.mods == keymap::MOD_CTRL && s.key == "[");
}

}

vim::State *vim_of(App_Window *w, Tab *tab) {
  if (!w->modal_editing || !tab || !tab->document || !tab->editor.buffer)
    return nullptr;
  if (!tab->vim_active) {
    vim::State &st = tab->vim;
    st.buffer = tab->editor.buffer;
    text::add_listener(st.buffer, vim::on_buffer_change, &st);
    vim::clamp_cursors(tab->editor);
    st.selection_version = tab->editor.version;
    tab->vim_active = true;
  }
  return &tab->vim;
}

bool vim_on_key(App_Window *w, Tab *tab, const keymap::Key_Stroke &stroke, const keymap::Context &context) {
  vim::State *st = vim_of(w, tab);
  if (!st)
    return false;
  if ((stroke.mods & keymap::MOD_CMD) || w->keymap.pending.has_value())
    return false;
  // Ctrl+W and the key after it: vim's window commands in Normal and Visual mode (in Insert mode
  // it deletes a word, and the key map's Ctrl+W closes no tab here).
  note_group(w);
  if (w->vim_window_keys) {
    if (stroke.mods == keymap::MOD_CTRL && stroke.key.size() == 1) {
      w->vim_window_keys = false;
      window_command(w, tab, char32_t(stroke.key[0]), std::exchange(w->vim_window_count, 0));
      return true;
    }
    // A character key's character follows (vim_on_char); any other key ends the prefix.
    if (!(stroke.mods & (keymap::MOD_CTRL | keymap::MOD_ALT)) && stroke.key.size() == 1)
      return true;
    w->vim_window_keys = false;
    w->vim_window_count = 0;
    return true;
  }
  if (stroke.mods == keymap::MOD_CTRL && stroke.key == "w" && (st->mode == vim::Mode::Normal || visual(st->mode)) &&
      pending_count(*st) >= 0) {
    w->vim_window_keys = true;
    w->vim_window_count = pending_count(*st);
    st->pending.clear();
    return true;
  }
  // Escape is decided here rather than by whichever popup's binding comes last in the key map:
  // outside Normal mode, with Ctrl+[, or with a popup open it ends the popups and the mode at
  // once. Escape in Normal mode with nothing open keeps its bindings (leaving a snippet,
  // removing the other cursors).
  if (escape_stroke(stroke) && (st->mode != vim::Mode::Normal || stroke.key == "[" || escape_popup_open(w))) {
    modal_escape(w, tab);
    return true;
  }
  if (kept_by_key_map(w->keymap, stroke, context))
    return false;
  const std::string notation = notation_of(stroke);
  if (notation.empty()) {
    // A character key (Shift included) is held back from the key map outside Insert and Replace
    // mode: its character arrives next. Chords with Ctrl or Alt the engine does not read stay
    // with the key map (Ctrl+Shift+P, Alt+Z).
    const bool character =
        !(stroke.mods & (keymap::MOD_CTRL | keymap::MOD_ALT)) && (stroke.key.size() == 1 || stroke.key == "space");
    return character && st->mode != vim::Mode::Insert && st->mode != vim::Mode::Replace;
  }
  const vim::Keys keys = vim::parse_keys(notation);
  bool handled = false;
  for (vim::Key k : keys) {
    bool alive = true;
    handled = feed_one(w, tab, k, &alive).handled;
    if (!alive)
      return true;
  }
  return handled;
}

bool vim_takes_chord(App_Window *w, Tab *tab, const keymap::Key_Stroke &stroke, const keymap::Context &context) {
  if (!stroke.mods || (stroke.mods & keymap::MOD_CMD) || w->keymap.pending.has_value())
    return false;
  // A tab whose state has not started yet starts in Normal mode.
  const vim::Mode mode = tab->vim_active ? tab->vim.mode : vim::Mode::Normal;
  if (mode != vim::Mode::Normal && !visual(mode))
    return false;
  if (w->vim_window_keys || (stroke.mods == keymap::MOD_CTRL && stroke.key == "w"))
    return true;
  if (escape_stroke(stroke) || kept_by_key_map(w->keymap, stroke, context))
    return false;
  const std::string notation = notation_of(stroke);
  if (notation.empty())
    return false;
  vim::Keys keys(tab->vim_active ? tab->vim.pending : vim::Keys());
  const vim::Keys stroke_keys = vim::parse_keys(notation);
  keys.insert(keys.end(), stroke_keys.begin(), stroke_keys.end());
  vim::Command command;
  return vim::parse(keys, visual(mode), command) != vim::Invalid;
}

bool vim_on_char(App_Window *w, Tab *tab, uint32_t cp) {
  vim::State *st = vim_of(w, tab);
  if (!st)
    return false;
  note_group(w);
  if (w->vim_window_keys) {
    // Digits after Ctrl+W add to its count (a first 0 is no count).
    if (cp >= '0' && cp <= '9' && !(cp == '0' && w->vim_window_count == 0)) {
      w->vim_window_count = std::min<int64_t>(w->vim_window_count * 10 + int64_t(cp - '0'), 1 << 30);
      return true;
    }
    w->vim_window_keys = false;
    window_command(w, tab, char32_t(cp), std::exchange(w->vim_window_count, 0));
    return true;
  }
  if (st->mode != vim::Mode::Insert && st->mode != vim::Mode::Replace) {
    vim_feed_key(w, tab, vim::plain(char32_t(cp)));
    return true;
  }
  // Typing in Insert or Replace mode: the engine edits, and nothing of the outcome is carried out.
  // A value that is no Unicode scalar is typed as the replacement character.
  const bool scalar = cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
  dispatch_key(w, tab, st, vim::plain(scalar ? char32_t(cp) : U'\uFFFD'));
  tab->preview = false;
  lsp_on_typed(w, tab, cp);
  return true;
}

vim::Outcome vim_feed_key(App_Window *w, Tab *tab, vim::Key key) {
  bool alive = true;
  return feed_one(w, tab, key, &alive);
}

void vim_set_prompt(App_Window *w, std::string_view text) {
  if (w->vim_prompt != text)
    w->vim_prompt = std::string(text);
}

void vim_set_enabled(App_Window *w, bool enabled) {
  if (enabled == w->modal_editing)
    return;
  w->modal_editing = enabled;
  if (enabled)
    return;
  each_tab_and_inner(w->workspace, end_state);
  vim_set_prompt(w, {});
}

void vim_tab_freed(Tab *tab) { end_state(tab); }

void register_vim_commands() { editor_commands["vim.escape"] = modal_escape; }

}
