// The user's say over a file's language ("files.associations") and over the viewer it opens in
// ("workbench.editorAssociations"), and the pattern proposed when the user associates a file.
#include "app/settings/apply_settings.h"
#include "app/shell/features.h"
#include "app/documents/open.h"
#include "app/viewers/viewer_choice.h"

#include <fnmatch.h>

#include <memory_resource>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "json5/json5.h"
#include "config/layers.h"
#include "search/glob.h"
#include "syntax/languages.h"
#include "syntax/syntax.h"
#include "text/piece_tree.h"

namespace app {

namespace {

// The language a value names: an id or alias first, then a display name, all without regard to
// case; null when it names none.
const syntax::Language *language_named(std::string_view value, bool &found) {
  found = true;
  // Two passes are needed: in a single one, the display name of an early language could win over
  // the id or alias of a later one.
  for (syntax::Language *row : syntax::all_languages()) {
    if (base::equal_ascii_ignoring_case(row->id, value))
      return row;
    for (std::string_view alias : row->aliases)
      if (base::equal_ascii_ignoring_case(alias, value))
        return row;
  }
  for (syntax::Language *row : syntax::all_languages())
    if (base::equal_ascii_ignoring_case(row->name, value))
      return row;
  found = false;
  return nullptr;
}

}

Associated associated_language(const Workspace &ws, std::string_view path) {
  Associated out;
  if (path.empty())
    return out;
  std::string_view name = last_element(path);
  int s = config::find_setting("files.associations");
  size_t longest = 0;
  std::vector<std::string> alternatives;
  for (const config::Settings_Layer *layer : ws.layers) {
    if (!layer || s < 0)
      continue;
    const config::Setting_Value &slot = layer->slots[size_t(s)];
    if (slot.kind == config::Setting_Value::Kind::None)
      continue;
    // Each layer is parsed on its own, so its members add to those of the other layers instead of
    // replacing the whole set.
    json5::Json5_Document doc = json5::parse(slot.string);
    for (const json5::Json5_Member &m : doc.root.members()) {
      if (m.value.kind != json5::Json5_Kind::String || m.key.size() < longest)
        continue;
      alternatives.clear();
      // "*.{h,hpp}" is tried as "*.h" and "*.hpp", but its length for the comparison is that of
      // the key as written, here 9.
      search::glob_expand_braces(m.key, &alternatives);
      // A pattern with a slash is held against the whole path, any other against the last element
      // only.
      bool whole = m.key.find('/') != std::string_view::npos;
      bool matched = false;
      for (const std::string &glob : alternatives)
        if (search::glob_match(glob, whole ? path : name)) {
          matched = true;
          break;
        }
      if (!matched)
        continue;
      std::string_view value = m.value.string();
      const syntax::Language *lang = nullptr;
      // "plaintext" is no language to look up: the pointer stays null and the member still counts
      // as a match.
      if (!base::equal_ascii_ignoring_case(value, "plaintext")) {
        bool known;
        lang = language_named(value, known);
        if (!known)
          continue;  // names no language: the member does not count
      }
      out.matched = true;
      out.language = const_cast<syntax::Language *>(lang);
      longest = m.key.size();
    }
  }
  return out;
}

// An association settles the matter even when its language is null, so a file associated with
// plain text is never passed to detection.
syntax::Language *language_for(const Workspace &ws, std::string_view path, std::string_view first_line) {
  Associated a = associated_language(ws, path);
  if (a.matched)
    return a.language;
  return syntax::detect_language(path, first_line);
}

// Without a newline, find returns npos and the whole text is taken. A carriage return before the
// newline stays in the result.
std::string_view first_line_of(std::string_view text) { return text.substr(0, text.find('\n')); }

// Reads just the first line out of the tree. For "ab\ncd" the second line starts at 3, so the end
// is 2 and the newline is left out.
std::string first_line_of(const text::Node *root) {
  int64_t length = text::tree_length(root);
  int64_t end = text::tree_metrics(root).newlines > 0 ? text::line_start(root, 1) - 1 : length;
  std::string line(size_t(end), '\0');
  text::read(root, 0, {line.data(), line.size()});
  return line;
}

// The last dot counts: "a.tar.gz" gives "*.gz". A name without a dot, or with its only dot in
// front as in ".profile", is its own pattern.
std::string association_pattern(std::string_view path) {
  std::string name = element_or_dot(path);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0)
    return "*" + name.substr(dot);
  return name;
}

// Works on the merged settings rather than layer by layer. The longest matching pattern wins, and
// between equal lengths the earlier one stays, unlike in associated_language.
std::optional<Editor_Kind> associated_editor(const Workspace &ws, std::string_view path) {
  std::string name = element_or_dot(path);
  // Declared before the settings that are built with it, so it outlives them.
  std::pmr::monotonic_buffer_resource mem;
  config::Settings settings = workspace_settings(ws, mem);
  json5::Json5_Document doc = json5::parse(settings.workbench_editor_associations);
  std::optional<Editor_Kind> kind;
  size_t longest = 0;
  for (const json5::Json5_Member &m : doc.root.members()) {
    if (m.value.kind != json5::Json5_Kind::String || m.key.size() <= longest)
      continue;
    std::string key(m.key);
    std::string subject(key.find('/') != std::string::npos ? path : name);
    if (fnmatch(key.c_str(), subject.c_str(), FNM_PATHNAME) != 0)
      continue;
    // The index in EDITOR_IDS becomes the enum value, so both must keep the same order. A value
    // that names no editor leaves `longest` alone and so cannot hide a shorter pattern.
    for (size_t k = 0; k < EDITOR_IDS.size(); k++)
      if (m.value.string() == EDITOR_IDS[k]) {
        kind = Editor_Kind(k);
        longest = m.key.size();
        break;
      }
  }
  return kind;
}

std::optional<Editor_Kind> editor_by_name(const Workspace &ws, std::string_view path) {
  // An association holds when the file can be shown that way: text and hex always, the other
  // viewers only when their own test takes the file.
  if (std::optional<Editor_Kind> kind = associated_editor(ws, path)) {
    // A viewer whose test refuses the file breaks out of the switch, and the choice goes on by
    // path as if there were no association.
    switch (*kind) {
    case Editor_Kind::Text:
    case Editor_Kind::Hex: return kind;
    case Editor_Kind::Image:
      if (!image_format(path).empty())
        return kind;
      break;
    case Editor_Kind::Video:
      if (is_video_path(path))
        return kind;
      break;
    case Editor_Kind::Certificate:
      if (is_certificate_file(path))
        return kind;
      break;
    case Editor_Kind::Archive:
      if (is_archive_path(path))
        return kind;
      break;
    }
  }
  // Tested before the image formats, so an SVG opens as text unless an accepted association says
  // otherwise.
  if (is_svg_path(path))
    return Editor_Kind::Text;
  if (!image_format(path).empty())
    return Editor_Kind::Image;
  if (is_video_path(path))
    return Editor_Kind::Video;
  if (is_archive_path(path))
    return Editor_Kind::Archive;
  // No viewer claims the path; the decision is left to the caller.
  return std::nullopt;
}

namespace {

// Every tab of the workspace on the document takes the document's settings and parse state anew.
void refresh_tabs(Workspace &ws, Document *doc) {
  // A document may be open in several tabs, each with its own copy of the editor settings.
  for (Split_Node *leaf : leaves(ws))
    for (Tab *tab : leaf->group->tabs) {
      if (tab->document != doc)
        continue;
      editor::Doc_Settings settings = document_settings(ws, doc);
      if (settings.tab_size <= 0)
        settings.tab_size = 4;
      tab->editor.settings = settings;
      tab_attach_syntax(tab);
    }
}

}

void attach_language(Workspace &ws, Document *doc) {
  // A null language alone does not show that none was chosen, since document_set_language accepts
  // null too; hence the second flag.
  if (doc->language || doc->language_chosen)
    return;
  syntax::Language *lang = language_for(ws, doc->path, first_line_of(doc->buffer->root));
  if (!lang)
    return;
  doc->language = lang;
  doc->syntax = syntax::create(lang, doc->buffer, ws.wake, ws.wake_data);
  refresh_tabs(ws, doc);
}

void document_set_language(Workspace &ws, Document *doc, syntax::Language *language) {
  // Choosing the current language again keeps the existing parse state.
  if (language == doc->language)
    return;
  // The indent hooks are dropped before the old syntax state is destroyed, so no tab keeps one
  // made for it. refresh_tabs attaches the tabs anew at the end.
  for (Split_Node *leaf : leaves(ws))
    for (Tab *tab : leaf->group->tabs)
      if (tab->document == doc)
        tab->editor.indent_for_line = nullptr;
  if (doc->syntax)
    syntax::destroy(doc->syntax);
  // Cleared at once, because with a null language nothing below sets it again and the document
  // would keep a pointer to destroyed state.
  doc->syntax = nullptr;
  doc->language = language;
  if (language)
    doc->syntax = syntax::create(language, doc->buffer, ws.wake, ws.wake_data);
  refresh_tabs(ws, doc);
}

}
