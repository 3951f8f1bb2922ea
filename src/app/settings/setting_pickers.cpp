/*
 * Runs the list popups that choose a colour or icon theme, the editor font, a document's language
 * and the editor a file opens with. A command resets the shared quick open state to one picker
 * kind; setting_picker_frame then builds that kind's rows, draws them and acts on the outcome in
 * each frame until the kind goes back to Quick_Open. The vectors in Picker_Rows run in parallel,
 * so the index of the chosen row also finds its value. Most choices are written to the user
 * settings file, whose reload brings them into force. Theme pickers also apply the selected row
 * before it is chosen, and so have to put the configured theme back on cancel.
 */
#include "app/settings/setting_pickers.h"

#include <algorithm>
#include <cstdio>
#include <memory_resource>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/documents/editor_status.h"
#include "app/quick_open/quick_open.h"
#include "app/settings/apply_settings.h"
#include "app/settings/config_files.h"
#include "app/shell/window.h"
#include "app/viewers/viewer_choice.h"
#include "app/workspace/workspace.h"
#include "base/ascii.h"
#include "config/edit.h"
#include "json5/json5.h"
#include "editor/editor.h"
#include "fuzzy/pattern.h"
#include "fuzzy/rank.h"
#include "fuzzy/score.h"
#include "icons/icons.h"
#include "keymap/keybindings_file.h"
#include "syntax/languages.h"
#include "text/piece_tree.h"
#include <fmt/format.h>
#include "theme/theme.h"

namespace app {

namespace {

// The order of the texts for a query (all of them in order without one) and each one's highlighted
// bytes, appended as rows whose labels are the texts.
void ranked_rows(std::span<const std::string> texts, std::string_view query, Picker_Rows &out,
                 std::vector<size_t> &order) {
  // With a query, only the texts that fuzzy::rank returns get a row, best first as it orders them.
  // The caller receives the order as indexes into its own texts, so it can find data that belongs
  // to a row: order {2, 0} means that row 0 shows texts[2].
  fuzzy::Pattern pattern = fuzzy::pattern_make(query);
  order.clear();
  if (query.empty()) {
    for (size_t i = 0; i < texts.size(); i++) order.push_back(i);
  } else {
    std::vector<std::string_view> views(texts.begin(), texts.end());
    for (const fuzzy::Result &r : fuzzy::rank(pattern, views)) order.push_back(size_t(r.index));
  }
  for (size_t i : order) {
    ui::Quick_Row row;
    // The copy goes into out, and the row refers to that copy, because the caller's list may be
    // gone by the time the rows are drawn.
    row.label = out.shown.texts.emplace_back(texts[i]);
    row.label_positions = out.shown.positions.emplace_back(fuzzy::positions(pattern, texts[i], false));
    out.shown.rows.push_back(row);
    // An empty target still has to be added, so that targets and rows stay the same length.
    out.shown.targets.emplace_back();
    out.values.push_back(texts[i]);
  }
  fuzzy::pattern_destroy(pattern);
}

// Gives the value as a JSON string with quotes and escapes, the form that set_user_setting
// expects: the name Mono becomes "Mono" including its quotes.
std::string json_text(std::string_view text) {
  std::pmr::string out;
  keymap::write_json_string(out, text);
  return std::string(out);
}

// A name that no theme has counts as dark.
bool is_light(std::string_view name) {
  const theme::Theme *t = theme::find(name);
  return t && t->light;
}

// Any kind other than Color_Theme gets the icon theme, so this is meant for the two theme pickers
// only.
const std::string &configured_of(App_Window *w, ui::Picker_Kind kind) {
  return kind == ui::Picker_Kind::Color_Theme ? w->conf.configured_theme : w->conf.configured_icon_theme;
}

// Opens a setting picker: a theme being previewed is put back first, then the popup opens empty
// in the picker's kind, with its current value to be highlighted.
void open_picker(App_Window *w, ui::Picker_Kind kind) {
  end_theme_preview(w);
  ui::quick_open_reset(w->quick, kind, "");
  w->quick.select_current = true;
}

// Draws the popup over the rows; the row of the value in force is highlighted on the first frame.
ui::Quick_Choice draw_picker(App_Window *w, Picker_Rows &rows, float top) {
  ui::Quick_Open_State &s = w->quick;
  // The flag is used up in the first frame, even when no row is current. Were it kept, the
  // selection would jump back to the current value in every frame and the arrow keys could not
  // move it.
  if (s.select_current) {
    if (rows.current >= 0) {
      s.selected = rows.current;
      s.followed = -1;
    }
    s.select_current = false;
  }
  return ui::draw_quick_open(s, rows.shown.rows, rows.placeholder.c_str(), rows.shown.empty_text, top);
}

// The result is a view into the popup's text. It is used for building the rows, before the popup
// is drawn and may change that text.
std::string_view query_of(App_Window *w) { return base::trim_ascii_space(w->quick.text); }

}

// Changes only what the window shows; the settings file and the configured name stay as they are.
// That is what lets a cancelled picker go back.
void preview(App_Window *w, ui::Picker_Kind kind, std::string_view name) {
  if (kind == ui::Picker_Kind::Color_Theme)
    apply_color_theme(w, name);
  else
    apply_icon_theme(w, name);
}

void theme_picker_rows(App_Window *w, ui::Picker_Kind kind, std::string_view query, Picker_Rows &out) {
  const bool colour = kind == ui::Picker_Kind::Color_Theme;
  std::vector<std::string> names = colour ? theme::names() : icons::theme_names();
  // Dark themes come before light ones, and the stable sort keeps the order of theme::names()
  // within each group. This gives the two headings below one unbroken run each.
  if (colour)
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string &a, const std::string &b) { return !is_light(a) && is_light(b); });
  std::vector<size_t> order;
  ranked_rows(names, query, out, order);
  const std::string &configured = configured_of(w, kind);
  for (size_t k = 0; k < out.shown.rows.size(); k++) {
    ui::Quick_Row &row = out.shown.rows[k];
    // Compared without regard to ASCII case, so a name typed by hand in the settings file in other
    // capitals still finds its row.
    if (base::equal_ascii_ignoring_case(out.values[k], configured)) {
      row.detail = "current";
      out.current = int64_t(k);
    }
    // Headings appear only without a query, since ranking mixes dark and light. For two dark
    // themes followed by a light one, row 0 gets "dark themes", row 1 nothing and row 2 "light
    // themes". The test for k == 0 comes first and keeps k - 1 in range.
    if (colour && query.empty()) {
      const bool light = is_light(out.values[k]);
      if (k == 0 || light != is_light(out.values[k - 1]))
        row.note = light ? "light themes" : "dark themes";
    }
  }
  out.placeholder =
      colour ? "Select Color Theme (Up/Down Keys to Preview)" : "Select File Icon Theme (Up/Down Keys to Preview)";
  out.shown.empty_text = "No matching themes";
}

// A frame ends in one of three ways: a row was chosen and is written to the settings, the popup
// was closed and the configured theme returns, or it is still open and the selected row is
// previewed.
void theme_picker_act(App_Window *w, ui::Picker_Kind kind, const Picker_Rows &rows, const ui::Quick_Choice &choice) {
  ui::Quick_Open_State &s = w->quick;
  // A copy and not a reference, because set_user_setting reloads the settings and the window's
  // configured name may change before it is used.
  const std::string configured = configured_of(w, kind);
  if (choice.chosen >= 0 && size_t(choice.chosen) < rows.values.size()) {
    s.kind = ui::Picker_Kind::Quick_Open;
    const std::string &name = rows.values[size_t(choice.chosen)];
    const char *key = kind == ui::Picker_Kind::Color_Theme ? "workbench.colorTheme" : "workbench.iconTheme";
    // On success the reload applies the theme. On failure the preview is still showing, so the
    // configured theme is put back.
    if (!set_user_setting(w, key, json_text(name)))
      preview(w, kind, configured);
    return;
  }
  // The popup can also be closed without a cancel being reported in this frame, so the open flag
  // is tested as well.
  if (choice.cancelled || !s.open) {
    s.kind = ui::Picker_Kind::Quick_Open;
    preview(w, kind, configured);
    return;
  }
  // While the query matches nothing, the last preview stays and the clamp below is spared an upper
  // bound of -1.
  if (rows.values.empty())
    return;
  // The selection may lie past the end after the list has shrunk: 7 with three rows left becomes
  // 2.
  const std::string &name = rows.values[size_t(std::clamp<int64_t>(s.selected, 0, int64_t(rows.values.size()) - 1))];
  // Themes are rebuilt only when the selected name changes, not in each frame the popup stays
  // open.
  if (name != s.previewed) {
    preview(w, kind, name);
    s.previewed = name;
  }
}

void font_picker_rows(App_Window *w, std::string_view query, Picker_Rows &out) {
  std::vector<size_t> order;
  ranked_rows(mono_families(w), query, out, order);
  // The family must match exactly here, unlike theme names, which are compared without regard to
  // case.
  for (size_t k = 0; k < out.shown.rows.size(); k++)
    if (out.values[k] == w->conf.font_family) {
      out.shown.rows[k].detail = "current";
      out.current = int64_t(k);
    }
  out.placeholder = "Select Editor Font (monospaced)";
  out.shown.empty_text = "No matching fonts";
}

void font_picker_act(App_Window *w, const Picker_Rows &rows, const ui::Quick_Choice &choice) {
  // Neither chosen nor cancelled means that the popup is still in use. Moving through the fonts
  // has no effect on the editors, so a cancel has nothing to undo.
  if (choice.chosen < 0 && !choice.cancelled)
    return;
  w->quick.kind = ui::Picker_Kind::Quick_Open;
  if (choice.chosen < 0 || size_t(choice.chosen) >= rows.values.size())
    return;
  const std::string &family = rows.values[size_t(choice.chosen)];
  // A family the file did not take is still used in this window.
  if (!set_user_setting(w, "editor.fontFamily", json_text(family)))
    choose_font(w, family);
}

namespace {

// The document the language pickers work on: the active tab's, shown as plain text and writable.
Document *language_target(App_Window *w) {
  Tab *tab = active_tab(w);
  if (!tab || tab->viewer != Viewer::Text || tab->markdown_preview || tab->svg_preview || !tab->document ||
      tab->document->read_only)
    return nullptr;
  return tab->document;
}

// The first file icon the icon set knows for a language: by its extensions, then its file names,
// then its globs without their stars.
uint32_t language_icon(const syntax::Language &lang) {
  // The result packs two things: bit 16 says whether an icon was found, and the low 16 bits are
  // its number. 0x1002A gives 42, while 0x0002A gives 0, which here means none.
  auto known = [](std::string_view name) -> uint32_t {
    const uint32_t icon = icons::for_file(name);
    return (icon >> 16) & 1 ? icon & 0xffff : 0;
  };
  // A made-up file name carries the extension, and both ".rs" and "rs" ask for "file.rs".
  for (std::string_view ext : lang.extensions)
    if (uint32_t icon = known("file." + std::string(ext.starts_with('.') ? ext.substr(1) : ext)))
      return icon;
  for (std::string_view name : lang.file_names)
    if (uint32_t icon = known(name))
      return icon;
  // Only the stars are dropped: "*.conf" asks for ".conf", and other glob characters stay in the
  // name.
  for (std::string_view glob : lang.globs) {
    std::string name;
    for (char c : glob)
      if (c != '*')
        name += c;
    if (uint32_t icon = known(name))
      return icon;
  }
  return 0;
}

// Puts the cursor inside the user's "[id]" block, adding the block when it is missing as one edit
// of the open settings document.
void configure_language_settings(App_Window *w, const syntax::Language &lang) {
  // Opening the file first creates or completes it and gives a tab to work in. The block is then
  // added to the open document and not to the file, so it stays an unsaved edit until the user
  // saves.
  open_config_file(w, Config_File::User_Settings);
  Tab *tab = active_tab(w);
  if (!tab || !tab->document || !tab->document->buffer)
    return;
  const text::Node *root = tab->document->buffer->root;
  // The text comes from the buffer, so the offsets found by the parse are valid in the editor,
  // including changes not yet saved.
  std::string text = text::slice_string(root, 0, text::tree_length(root));
  const std::string key = "[" + std::string(lang.id) + "]";
  json5::Json5_Document doc = json5::parse(text);
  // With syntax errors the file is just shown, and neither an edit nor a jump is made.
  if (doc.has_errors())
    return;
  if (!json5::find_member(doc.root, key)) {
    std::pmr::monotonic_buffer_resource mem;
    const config::Edited_Text edited = config::set_value(text, key, "{}", mem);
    if (edited.result != config::Set_Result::Ok)
      return;
    // Only the bytes between the common prefix and suffix change.
    const std::string_view a = text, b = edited.text;
    size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) prefix++;
    size_t suffix = 0;
    // The bounds keep the suffix from running into the prefix. From "{}" to "{x}" the prefix is 1
    // and the suffix 1, so "x" is inserted at 1. From "aa" to "aaa" the prefix already takes both
    // bytes, the suffix stays 0 and one "a" is inserted at 2.
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
      suffix++;
    editor::Change_List changes;
    // A change holds a view of its text: the text lives here until the commit is made.
    const std::string inserted(b.substr(prefix, b.size() - suffix - prefix));
    editor::add_change(changes, {int64_t(prefix), int64_t(a.size() - suffix), inserted});
    editor::commit(tab->editor, changes, nullptr, text::Edit_Kind::Other);
    // This has to follow the commit, since a is a view of text and stops being valid here. The
    // second parse gives the offsets of the new block.
    text = std::string(b);
    doc = json5::parse(text);
  }
  const json5::Json5_Member *m = json5::find_member(doc.root, key);
  if (!m)
    return;
  // The start is the offset of the opening brace, so one more is inside the block: in {"[c]": {}}
  // the value starts at 8 and the cursor goes to 9.
  jump_to(w, tab, m->value.start + 1, tab->document->has_path, true);
}

}

// An association is made from the path, so a document without one can change its language but
// cannot open the association picker.
void open_language_picker(App_Window *w, ui::Picker_Kind kind) {
  Document *doc = language_target(w);
  if (!doc || (kind == ui::Picker_Kind::Associate_Language && !doc->has_path))
    return;
  end_theme_preview(w);
  ui::quick_open_reset(w->quick, kind, "");
}

// Builds texts and choices in parallel, ranks the texts, and adds rows in that order. A choice
// without a language and without a flag stands for plain text.
void language_picker_rows(App_Window *w, ui::Picker_Kind kind, std::string_view query, Picker_Rows &out) {
  out.shown.empty_text = "No matching languages";
  Document *doc = language_target(w);
  if (!doc)
    return;
  const bool mode = kind == ui::Picker_Kind::Language_Mode;
  const std::string pattern = doc->has_path ? association_pattern(doc->path) : std::string();
  out.placeholder =
      mode ? std::string("Select Language Mode") : fmt::format("Select Language Mode to Associate with '{}'", pattern);

  std::vector<syntax::Language *> languages;
  for (syntax::Language *l : syntax::all_languages())
    if (!l->hidden)
      languages.push_back(l);
  // Sorted by lower-case name, so capitals do not split the list.
  std::stable_sort(languages.begin(), languages.end(), [](const syntax::Language *a, const syntax::Language *b) {
    return base::ascii_lower(a->name) < base::ascii_lower(b->name);
  });
  std::vector<std::string> texts;
  std::vector<Picker_Rows::Language_Choice> choices;
  if (mode) {
    texts.emplace_back("Auto Detect");
    choices.push_back({.auto_detect = true});
  }
  texts.emplace_back("Plain Text (plaintext)");
  choices.push_back({});
  for (syntax::Language *l : languages) {
    texts.push_back(fmt::format("{} ({})", l->name, l->id));
    choices.push_back({.language = l});
  }

  fuzzy::Pattern fp = fuzzy::pattern_make(query);
  std::vector<size_t> order;
  if (query.empty()) {
    for (size_t i = 0; i < texts.size(); i++) order.push_back(i);
  } else {
    std::vector<std::string_view> views(texts.begin(), texts.end());
    for (const fuzzy::Result &r : fuzzy::rank(fp, views)) order.push_back(size_t(r.index));
  }
  // Adds a row that has a label only. It fills languages and values as well, because
  // language_picker_act looks up the choice by row index.
  auto add = [&](std::string label, Picker_Rows::Language_Choice choice) {
    ui::Quick_Row row;
    row.label = out.shown.texts.emplace_back(std::move(label));
    out.shown.rows.push_back(row);
    out.shown.targets.emplace_back();
    out.languages.push_back(choice);
    out.values.emplace_back();
  };
  for (size_t i : order) {
    const std::string &t = texts[i];
    const Picker_Rows::Language_Choice &c = choices[i];
    // The query is matched against the whole text, but label and detail are drawn apart, so the
    // positions are divided. In "C++ (cpp)" the gap is at 3: position 1 stays in the label,
    // position 5 becomes 5 - 3 - 1 = 1, the first "c" in "(cpp)", and the blank at 3 belongs to
    // neither.
    const size_t paren = t.find(" (");
    // These references are used after further elements were added, so positions must be a
    // container whose elements stay in place as it grows.
    const std::vector<int64_t> &all = out.shown.positions.emplace_back(fuzzy::positions(fp, t, false));
    std::vector<int64_t> &label_at = out.shown.positions.emplace_back();
    std::vector<int64_t> &detail_at = out.shown.positions.emplace_back();
    for (int64_t p : all) {
      if (paren == std::string::npos || p < int64_t(paren))
        label_at.push_back(p);
      else if (p > int64_t(paren))
        detail_at.push_back(p - int64_t(paren) - 1);
    }
    ui::Quick_Row row;
    row.label = std::string_view(t).substr(0, paren);
    row.label = out.shown.texts.emplace_back(row.label);
    row.label_positions = label_at;
    std::string detail = paren == std::string::npos ? std::string() : t.substr(paren + 1);
    // Auto Detect also has a null language, so it is ruled out first; otherwise a plain text
    // document would mark both rows as configured.
    if (!c.auto_detect && c.language == doc->language) {
      detail = fmt::format("{} - Configured Language", detail);
      // The row number is taken from the rows added so far and not from i, because the configure
      // rows shift the list. For a file with a language, Plain Text is at 1 in texts but is row 3.
      out.current = int64_t(out.shown.rows.size());
    }
    row.detail = out.shown.texts.emplace_back(std::move(detail));
    row.detail_positions = detail_at;
    if (c.language) {
      if (uint32_t icon = language_icon(*c.language)) {
        row.icon = uint16_t(icon);
        row.has_icon = 1;
      }
    }
    if (mode && query.empty() && !c.auto_detect && !c.language)
      row.note = "languages (identifier)";
    out.shown.rows.push_back(row);
    out.shown.targets.emplace_back();
    out.languages.push_back(c);
    out.values.emplace_back();
    // The configure rows follow Auto Detect directly and appear only without a query, as they are
    // never part of the ranking.
    if (mode && query.empty() && c.auto_detect) {
      if (doc->has_path)
        add(fmt::format("Configure File Association for '{}'\u2026", pattern), {.configure_association = true});
      if (doc->language)
        add(fmt::format("Configure '{}' language based settings\u2026", doc->language->name),
            {.configure_language_settings = true});
    }
  }
  fuzzy::pattern_destroy(fp);
}

void language_picker_act(App_Window *w, ui::Picker_Kind kind, const Picker_Rows &rows, const ui::Quick_Choice &choice) {
  if (choice.chosen < 0 && !choice.cancelled)
    return;
  // The popup's kind is given back before the choice is carried out, because the association row
  // opens a new picker and sets its own kind.
  w->quick.kind = ui::Picker_Kind::Quick_Open;
  if (choice.chosen < 0 || size_t(choice.chosen) >= rows.languages.size())
    return;
  Document *doc = language_target(w);
  if (!doc)
    return;
  const Picker_Rows::Language_Choice &c = rows.languages[size_t(choice.chosen)];
  Workspace &ws = w->workspace;
  if (c.configure_association) {
    open_language_picker(w, ui::Picker_Kind::Associate_Language);
    return;
  }
  if (c.configure_language_settings) {
    if (doc->language)
      configure_language_settings(w, *doc->language);
    return;
  }
  if (kind == ui::Picker_Kind::Associate_Language) {
    // The manual choice is dropped before the setting is written, so that it does not stand in the
    // way when the reload applies the new association to this document.
    doc->language_chosen = false;
    set_user_setting_member(w, "files.associations", association_pattern(doc->path),
                            json_text(c.language ? c.language->id : "plaintext"));
    return;
  }
  syntax::Language *language = c.language;
  // Detection starts over from the path and the first line; a document without a path has only its
  // first line to go by. Any other choice is marked as made by hand.
  if (c.auto_detect) {
    doc->language_chosen = false;
    language = language_for(ws, doc->has_path ? std::string_view(doc->path) : std::string_view(),
                            first_line_of(doc->buffer->root));
  } else {
    doc->language_chosen = true;
  }
  document_set_language(ws, doc, language);
}

void open_with_picker(App_Window *w, std::string_view path) {
  end_theme_preview(w);
  ui::quick_open_reset(w->quick, ui::Picker_Kind::Open_With, "");
  ui::Quick_Open_State &s = w->quick;
  // Set after the reset, which starts the popup's state afresh. The popup keeps its own copy, as
  // it outlives the caller's string.
  s.open_with_path = std::string(path);
  // Each test reads only regular files, without blocking: a FIFO under the name cannot hold the
  // window.
  auto offer = [&](Editor_Kind kind) { s.offered_editors |= 1u << unsigned(kind); };
  s.offered_editors = 0;
  offer(Editor_Kind::Text);
  offer(Editor_Kind::Hex);
  if (!image_format(path).empty())
    offer(Editor_Kind::Image);
  if (is_video_path(path))
    offer(Editor_Kind::Video);
  if (is_certificate_file(path))
    offer(Editor_Kind::Certificate);
  if (is_archive_path(path))
    offer(Editor_Kind::Archive);
  // A decision by name comes first; the content is looked at only when the name gives none.
  const std::optional<Editor_Kind> by_name = editor_by_name(w->workspace, path);
  s.default_editor = uint8_t(by_name ? *by_name : content_editor(path));
}

void open_with_picker_rows(App_Window *w, ui::Picker_Kind kind, std::string_view query, Picker_Rows &out) {
  const ui::Quick_Open_State &s = w->quick;
  std::vector<std::string> names, ids;
  // The number of the kind is kept as text beside its name, so a row can be traced back to its
  // kind after the ranking.
  for (size_t k = 0; k < EDITOR_NAMES.size(); k++)
    if (s.offered_editors >> k & 1) {
      names.emplace_back(EDITOR_NAMES[k]);
      ids.push_back(std::to_string(k));
    }
  std::vector<size_t> order;
  ranked_rows(names, query, out, order);
  for (size_t r = 0; r < order.size(); r++) {
    // ranked_rows has put the names into values; they are replaced by the kind numbers that
    // open_with_picker_act expects.
    out.values[r] = ids[order[r]];
    if (std::stoul(out.values[r]) == s.default_editor) {
      out.shown.rows[r].detail = "Default";
      out.current = int64_t(r);
    }
  }
  const std::string pattern = association_pattern(s.open_with_path);
  // Added after the loop above because its value is empty, which std::stoul would reject with an
  // exception. The Default_Editor popup leaves the row out, since it is already the one this row
  // leads to.
  if (kind == ui::Picker_Kind::Open_With && query.empty()) {
    ui::Quick_Row row;
    row.label = out.shown.texts.emplace_back(fmt::format("Configure default editor for '{}'\u2026", pattern));
    out.shown.rows.push_back(row);
    out.shown.targets.emplace_back();
    out.values.emplace_back();  // no viewer: the configure row
  }
  out.placeholder = kind == ui::Picker_Kind::Open_With
                        ? fmt::format("Select editor for '{}'", element_or_dot(s.open_with_path))
                        : fmt::format("Select new default editor for '{}'", pattern);
  out.shown.empty_text = "No matching editors";
}

void open_with_picker_act(App_Window *w, ui::Picker_Kind kind, const Picker_Rows &rows,
                          const ui::Quick_Choice &choice) {
  ui::Quick_Open_State &s = w->quick;
  // Nothing to do while the popup is still in use; unlike the theme pickers, there is no preview
  // to follow.
  if (choice.chosen < 0 && !choice.cancelled)
    return;
  s.kind = ui::Picker_Kind::Quick_Open;
  if (choice.chosen < 0 || size_t(choice.chosen) >= rows.values.size())
    return;
  const std::string &value = rows.values[size_t(choice.chosen)];
  // Copied because the reset below works on the state that holds the string.
  const std::string path = s.open_with_path;
  if (value.empty()) {
    // The configure row: the same popup, now choosing the pattern's default.
    const uint32_t offered = s.offered_editors;
    const uint8_t default_editor = s.default_editor;
    // The reset comes first and the three saved values are put back after it, so the second popup
    // offers the same editors for the same file without testing the file again.
    ui::quick_open_reset(s, ui::Picker_Kind::Default_Editor, "");
    s.open_with_path = path;
    s.offered_editors = offered;
    s.default_editor = default_editor;
    return;
  }
  const Editor_Kind editor = Editor_Kind(std::stoul(value));
  // The default is stored before the file is opened. When that fails the user has been told, and
  // the file is not opened as if the default had been set.
  if (kind == ui::Picker_Kind::Default_Editor &&
      !set_user_setting_member(w, "workbench.editorAssociations", association_pattern(path),
                               json_text(EDITOR_IDS[size_t(editor)])))
    return;
  // Text files go through open_text; the other kinds open as a viewer in the active part of the
  // workspace.
  if (editor == Editor_Kind::Text) {
    open_text(w, path, false, {});
    return;
  }
  open_viewer_in(w->workspace, w->workspace.active, viewer_of(editor), path, false);
  w->focus = Focus::Editor;
}

// Returns false for a kind that is not handled here, so the caller knows that nothing was drawn.
// The kind is read once, as acting on a choice changes it. Rows are built anew in each frame, and
// a choice is applied to the very rows it was made from.
bool setting_picker_frame(App_Window *w, float top) {
  const ui::Picker_Kind kind = w->quick.kind;
  Picker_Rows rows;
  switch (kind) {
  case ui::Picker_Kind::Color_Theme:
  case ui::Picker_Kind::Icon_Theme: {
    theme_picker_rows(w, kind, query_of(w), rows);
    const ui::Quick_Choice choice = draw_picker(w, rows, top);
    theme_picker_act(w, kind, rows, choice);
    return true;
  }
  case ui::Picker_Kind::Font: {
    font_picker_rows(w, query_of(w), rows);
    const ui::Quick_Choice choice = draw_picker(w, rows, top);
    font_picker_act(w, rows, choice);
    return true;
  }
  case ui::Picker_Kind::Language_Mode:
  case ui::Picker_Kind::Associate_Language: {
    language_picker_rows(w, kind, query_of(w), rows);
    const ui::Quick_Choice choice = draw_picker(w, rows, top);
    language_picker_act(w, kind, rows, choice);
    return true;
  }
  case ui::Picker_Kind::Open_With:
  case ui::Picker_Kind::Default_Editor: {
    open_with_picker_rows(w, kind, query_of(w), rows);
    const ui::Quick_Choice choice = draw_picker(w, rows, top);
    open_with_picker_act(w, kind, rows, choice);
    return true;
  }
  default: return false;
  }
}

void register_setting_picker_commands() {
  commands["workbench.action.selectTheme"] = [](App_Window *w) {
    open_picker(w, ui::Picker_Kind::Color_Theme);
    // Set after open_picker has reset the state. The configured theme already shows, so the first
    // frame, which selects its row, does not apply it again.
    w->quick.previewed = w->conf.configured_theme;
  };
  commands["workbench.action.selectIconTheme"] = [](App_Window *w) {
    open_picker(w, ui::Picker_Kind::Icon_Theme);
    w->quick.previewed = w->conf.configured_icon_theme;
  };
  commands["orvex.selectEditorFont"] = [](App_Window *w) { open_picker(w, ui::Picker_Kind::Font); };
  commands["workbench.action.reopenWithEditor"] = [](App_Window *w) {
    if (Tab *tab = active_tab(w)) {
      const std::string path = tab_path(tab);
      // A tab without a path has no file to reopen, so no popup appears.
      if (!path.empty())
        open_with_picker(w, path);
    }
  };
  commands["workbench.action.editor.changeLanguageMode"] = [](App_Window *w) {
    open_language_picker(w, ui::Picker_Kind::Language_Mode);
  };
  commands["orvex.configureFileAssociation"] = [](App_Window *w) {
    open_language_picker(w, ui::Picker_Kind::Associate_Language);
  };
}

}
