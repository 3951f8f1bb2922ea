/*
 * Turns the key map and the table of command titles into the searchable rows of a shortcut editor,
 * records new chords, and writes changes back to the user's keybindings file. Rows come from a
 * cache tied to the key map's version and are then filtered by the search text; the selection is
 * an index into that filtered list. An edit never touches the key map directly: it changes the
 * file's text, saves it and has the settings reloaded. Rows view the key map's strings and hold
 * indexes into its bindings, so they must not be kept across such a reload.
 */
#include "app/shortcuts/shortcuts.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory_resource>
#include <unordered_set>

#include "app/commands/command_groups.h"
#include "app/commands/command_titles.h"
#include "app/commands/commands.h"
#include "app/commands/default_bindings.h"
#include "app/settings/config_files.h"
#include "app/shell/window.h"
#include "base/read_file.h"
#include "keymap/conflicts.h"
#include "keymap/keybindings_file.h"
#include "platform/dialogs.h"
#include "text/file_info.h"

namespace app {

namespace {

// Command, key and condition must all be equal to count as a default, so a default command moved
// to another key is a user binding.
bool is_user_binding(const keymap::Keymap &defaults, const keymap::Key_Binding &b) {
  for (const keymap::Key_Binding &d : defaults.bindings)
    if (d.command == b.command && d.key == b.key && d.when == b.when)
      return false;
  return true;
}

// Every word of the lower-cased search occurs in the row's lower-cased haystack.
bool row_matches(const std::vector<std::string> &words, const Shortcut_Row &row, std::string_view key_text) {
  if (words.empty())
    return true;
  std::string hay;
  // The space put between fields keeps a word from matching across the end of one field and the
  // start of the next.
  for (std::string_view part : {row.title, row.command, std::string_view(row.label), row.when, key_text}) {
    if (!hay.empty())
      hay += ' ';
    hay += part;
  }
  hay = keymap::lower_case(hay);
  for (const std::string &word : words)
    if (hay.find(word) == std::string::npos)
      return false;
  return true;
}

// Splits on whitespace: "  Ctrl save " gives "ctrl" and "save". A blank filter gives no words,
// which row_matches takes as a match for every row.
std::vector<std::string> search_words(std::string_view filter) {
  std::vector<std::string> words;
  std::string lower = keymap::lower_case(filter);
  size_t i = 0;
  while (i < lower.size()) {
    while (i < lower.size() && std::isspace(static_cast<unsigned char>(lower[i]))) i++;
    size_t start = i;
    while (i < lower.size() && !std::isspace(static_cast<unsigned char>(lower[i]))) i++;
    if (i > start)
      words.push_back(lower.substr(start, i - start));
  }
  return words;
}

void cannot_edit(std::string_view reason) { platform::alert("Could not edit keybindings.json", reason); }

}

void shortcuts_open(App_Window *w) {
  Shortcuts_Editor &e = w->shortcuts;
  e.open = true;
  e.filter[0] = 0;
  e.selected = 0;
  e.focus_filter = true;
  e.recording = false;
}

// What the rows take from the key map alone: worked out again only when the key map changed, since
// with a few thousand bindings the conflicts, titles and sources are most of a frame's work.
struct Shortcut_Cache {
  // Zero means never filled; build_rows then fills the cache whatever the key map holds.
  uint64_t version = 0;
  size_t count = 0;
  std::vector<std::vector<int64_t>> conflicts;
  std::vector<Shortcut_Row> rows;  // sorted by title, then label
};

namespace {

void fill_cache(App_Window *w, Shortcut_Cache &c) {
  Shortcuts_Editor &e = w->shortcuts;
  const keymap::Keymap &map = w->keymap;
  c.version = map.version;
  c.count = map.bindings.size();
  c.conflicts = keymap::all_conflicts(map);
  c.rows.clear();
  c.rows.reserve(map.bindings.size() + COMMAND_TITLES.size());
  std::unordered_set<std::string_view> bound;
  for (size_t i = 0; i < map.bindings.size(); i++) {
    const keymap::Key_Binding &b = map.bindings[i];
    Shortcut_Row row;
    row.command = b.command;
    std::string_view title = command_title(b.command);
    // A command without a title is shown, sorted and searched by its id.
    row.title = title.empty() ? std::string_view(b.command) : title;
    row.binding = int64_t(i);
    row.label = keymap::label(b);
    row.when = b.when;
    row.user = is_user_binding(e.defaults, b);
    row.conflicts = c.conflicts[i];
    bound.insert(b.command);
    c.rows.push_back(std::move(row));
  }
  // Titled commands that no binding names get a row too, so that a chord can be given to them.
  for (const Command_Title &t : COMMAND_TITLES) {
    if (bound.count(t.id))
      continue;
    Shortcut_Row row;
    row.command = t.id;
    row.title = t.title;
    c.rows.push_back(std::move(row));
  }
  // Stable: rows equal in both keep key-map order, so the selection does not move between frames.
  std::stable_sort(c.rows.begin(), c.rows.end(), [](const Shortcut_Row &a, const Shortcut_Row &b) {
    if (int d = a.title.compare(b.title); d != 0)
      return d < 0;
    return a.label < b.label;
  });
}

}

std::vector<Shortcut_Row> build_rows(App_Window *w) {
  Shortcuts_Editor &e = w->shortcuts;
  // The defaults must be there before fill_cache runs, since it marks user rows by comparing with
  // them.
  if (e.defaults.bindings.empty())
    default_bindings(e.defaults);
  if (!e.cache)
    e.cache = new Shortcut_Cache;
  Shortcut_Cache &c = *e.cache;
  // The rows index the key map's bindings, so a stale cache could show or edit the wrong one; the
  // count is checked besides the version.
  if (c.version == 0 || c.version != w->keymap.version || c.count != w->keymap.bindings.size())
    fill_cache(w, c);
  std::vector<std::string> words = search_words(e.filter);
  std::vector<Shortcut_Row> out;
  out.reserve(words.empty() ? c.rows.size() : 64);
  for (const Shortcut_Row &r : c.rows) {
    std::string_view key = r.binding >= 0 ? std::string_view(w->keymap.bindings[size_t(r.binding)].key) : "";
    if (row_matches(words, r, key))
      out.push_back(r);
  }
  return out;
}

// Without a chord the row's binding is removed; with one it is replaced, or added when the row had
// none. Both steps work on the text in memory and the file is written once at the end, so a failed
// step leaves it as it was.
bool edit_keybindings(App_Window *w, const Shortcut_Row &row, std::optional<std::string_view> chord) {
  const std::string path = config_path(w, Config_File::Keybindings);
  std::string text;
  // A missing file reads as the empty text; one that exists and cannot be read is never replaced.
  if (int err = base::read_file(path, text); err != 0 && err != ENOENT) {
    text::File_Error e =
        err == base::NOT_REGULAR_FILE ? text::File_Error::Not_Regular : text::file_error_from_errno(err);
    cannot_edit(text::file_error_sentence(e, path, "opened", err > 0 ? err : 0));
    return false;
  }
  std::pmr::monotonic_buffer_resource mem;
  // Only a view: of the text read, of the removal's result or of what add produced. Those must all
  // live until the write.
  std::string_view current = text;
  std::pmr::string removed(&mem);
  bool failed = false;
  auto add = [&](std::string_view key, std::string_view command, std::string_view when) {
    keymap::Added_Text added = keymap::add_keybinding(current, key, command, when, mem);
    if (added.result != keymap::Add_Result::Added)
      failed = true;
    else
      current = added.text;
  };
  if (row.binding >= 0 && size_t(row.binding) < w->keymap.bindings.size()) {
    const keymap::Key_Binding &b = w->keymap.bindings[size_t(row.binding)];
    if (row.user) {
      keymap::Keybindings file = keymap::load_keybindings(current);
      // Searched from the end, so of several equal entries only the last is removed. The key is
      // lower-cased for the comparison: "Ctrl+S" in the file matches a binding held as "ctrl+s".
      for (size_t i = file.entries.size(); i-- > 0;) {
        const keymap::Keybinding &entry = file.entries[i];
        if (!entry.remove && entry.command == b.command && keymap::lower_case(entry.key) == b.key &&
            entry.when == b.when) {
          removed = keymap::remove_keybinding(current, entry, mem);
          current = removed;
          // The entries were parsed from the text before the removal, so none may be used for a
          // second one.
          break;
        }
      }
      keymap::keybindings_destroy(file);
    } else {
      // A default has no entry of its own to delete; an entry with "-" before the command, under
      // the same key and condition, cancels it.
      add(b.key, "-" + b.command, b.when);
    }
  }
  if (chord && !failed)
    add(*chord, row.command, row.when);
  if (failed) {
    cannot_edit("Fix the errors in the file first, then try again.");
    open_config_file(w, Config_File::Keybindings);
    return false;
  }
  if (text::File_Error e = write_config_text(path, current); e != text::File_Error::None) {
    cannot_edit(text::file_error_sentence(e, path, "saved", errno));
    return false;
  }
  config_reload(w, config_bit(Config_File::Keybindings));
  return true;
}

// Strokes are joined by spaces, with modifiers in a fixed order: Ctrl+K then Ctrl+Shift+S gives
// "ctrl+k ctrl+shift+s".
std::string recorded_keys(const App_Window *w) {
  std::string out;
  for (const keymap::Key_Stroke &s : w->shortcuts.strokes) {
    if (!out.empty())
      out += ' ';
    if (s.mods & keymap::MOD_CTRL)
      out += "ctrl+";
    if (s.mods & keymap::MOD_ALT)
      out += "alt+";
    if (s.mods & keymap::MOD_SHIFT)
      out += "shift+";
    if (s.mods & keymap::MOD_CMD)
      out += "cmd+";
    out += s.key;
  }
  return out;
}

// Returns true when the recording consumed the stroke. Plain Enter applies it and plain Escape
// cancels it, so these two can be recorded only with a modifier.
bool shortcuts_on_key(App_Window *w, const keymap::Key_Stroke &stroke) {
  Shortcuts_Editor &e = w->shortcuts;
  if (!e.recording || stroke.key.empty())
    return false;
  if (stroke.key == "enter" && stroke.mods == 0) {
    e.recording = false;
    if (e.strokes.empty())
      return true;
    // The selection counts filtered rows, so the same list is built again; the bounds check covers
    // a list that has become shorter.
    std::vector<Shortcut_Row> rows = build_rows(w);
    if (e.selected >= 0 && size_t(e.selected) < rows.size())
      edit_keybindings(w, rows[size_t(e.selected)], recorded_keys(w));
    return true;
  }
  if (stroke.key == "escape" && stroke.mods == 0) {
    e.recording = false;
    return true;
  }
  // A chord has at most two strokes; a third starts over, so Ctrl+K, Ctrl+S, Ctrl+T leaves just
  // Ctrl+T.
  if (e.strokes.size() >= 2)
    e.strokes.clear();
  e.strokes.push_back(stroke);
  return true;
}

void shortcuts_remove_selected(App_Window *w) {
  std::vector<Shortcut_Row> rows = build_rows(w);
  int64_t s = w->shortcuts.selected;
  if (s >= 0 && size_t(s) < rows.size() && rows[size_t(s)].binding >= 0)
    edit_keybindings(w, rows[size_t(s)], std::nullopt);
}

// Steps aside while recording, so that Enter and Backspace reach shortcuts_on_key instead.
bool shortcuts_editor_key(App_Window *w, const keymap::Key_Stroke &s) {
  Shortcuts_Editor &e = w->shortcuts;
  if (!e.open || e.recording)
    return false;
  if (s.key == "backspace" && s.mods == (keymap::MOD_CTRL | keymap::MOD_SHIFT)) {
    shortcuts_remove_selected(w);
    return true;
  }
  if (s.key == "enter" && s.mods == 0) {
    if (!build_rows(w).empty()) {
      // A cancelled or applied recording leaves its strokes behind, and they would become part of
      // the new chord.
      e.strokes.clear();
      e.recording = true;
    }
    return true;
  }
  return false;
}

void shortcuts_destroy(App_Window *w) {
  Shortcuts_Editor &e = w->shortcuts;
  e.open = e.recording = false;
  e.strokes.clear();
  keymap::destroy(e.defaults);
  delete e.cache;
  // With the pointer null, a second call does no harm and build_rows would make a new cache.
  e.cache = nullptr;
}

void register_shortcuts_commands() { commands["workbench.action.openGlobalKeybindings"] = shortcuts_open; }

}
