/*
 * Turns the folders below a parent into registered extensions in two phases. For each folder
 * load_all makes a fresh Reader, in which read_extension gathers parsed themes, language entries
 * and icon themes without changing a registry. When all of it passed, register_extension hands the
 * gathered parts over and appends the extension to the set; otherwise the Reader's error goes into
 * the set and its contents are dropped. Reader::file is shared by these steps and names the file a
 * failure is blamed on, so it has to be put back to the manifest after another file was read.
 */
#include "base/paths.h"
#include "extensions/reading.h"
#include "suggest/suggest.h"
#include "syntax/extend.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace extensions {
namespace {

using json5::Json5_Kind;
using json5::Json5_Member;
using json5::Json5_Value;

using suggest::equal_ignoring_case;

// Parsed themes wait in r.themes, which owns them until registration. A theme's own problems are
// reported against the theme file, since read leaves r.file there; read_extension restores the
// manifest path afterwards.
bool read_themes(Reader &r, const Json5_Member *member) {
  std::vector<std::string> paths;
  if (!strings_of(r, member, "contributes.themes", paths))
    return false;
  for (size_t i = 0; i < paths.size(); i++) {
    std::string file, text;
    if (!resolve(r, paths[i], fmt::format("contributes.themes[{}]", i), file) || !read(r, file, text))
      return false;
    theme::Load_Result loaded = theme::load(text);
    if (!loaded.theme)
      return fail(r, loaded.error);
    const std::string &name = loaded.theme->name;
    // The registry holds only what was registered earlier, so it cannot show a clash between two
    // themes of this same extension. The loop below covers that case by comparing with the themes
    // already gathered, ignoring case.
    if (theme::find(name))
      return fail(r, fmt::format("name: theme {} already exists", theme::quote(name)));
    for (const auto &t : r.themes)
      if (equal_ignoring_case(t->name, name))
        return fail(r, fmt::format("name: theme {} is contributed twice", theme::quote(name)));
    r.themes.push_back(std::move(loaded.theme));
  }
  return true;
}

bool read_comments(Reader &r, const Json5_Member &m, const std::string &prefix, Language_Contribution &c) {
  std::string path = prefix + "comments";
  if (m.value.kind != Json5_Kind::Object)
    return fail(r, fmt::format("{}: expected an object", path));
  if (!known(r, m.value, {"lineComment", "blockComment"}, path + "."))
    return false;
  // Set even when the object is empty. Registration then still calls set_comment_tokens, with
  // empty strings for whatever the manifest left out.
  c.comments_given = true;
  // A line comment of another type counts as absent.
  if (const Json5_Member *line = json5::find_member(m.value, "lineComment"))
    c.line_comment = std::string(line->value.string());
  if (const Json5_Member *block = json5::find_member(m.value, "blockComment")) {
    // The tests below run left to right, so pair[0] and pair[1] are touched only after the value
    // is known to be an array of exactly two elements.
    base::List<Json5_Value> pair = block->value.elements();
    if (block->value.kind != Json5_Kind::Array || pair.size() != 2 || pair[0].kind != Json5_Kind::String ||
        pair[1].kind != Json5_Kind::String || pair[0].string().empty() || pair[1].string().empty())
      return fail(r, fmt::format("{}.blockComment: expected [open, close]", path));
    c.block_open = std::string(pair[0].string());
    c.block_close = std::string(pair[1].string());
  }
  return true;
}

// The position in this table is the query kind: register_extension casts the same index to
// syntax::Query_Kind. The order must therefore follow that enum, and a new kind needs an entry
// here and in the allowed keys in read_queries.
constexpr std::string_view QUERY_KEYS[syntax::QUERY_KINDS] = {"highlights", "injections", "folds", "indents", "locals"};

bool read_queries(Reader &r, const Json5_Member &m, const std::string &prefix, Language_Contribution &c) {
  std::string path = prefix + "queries";
  if (m.value.kind != Json5_Kind::Object)
    return fail(r, fmt::format("{}: expected an object of query files", path));
  if (!known(r, m.value, {QUERY_KEYS[0], QUERY_KEYS[1], QUERY_KEYS[2], QUERY_KEYS[3], QUERY_KEYS[4]}, path + "."))
    return false;
  for (int k = 0; k < syntax::QUERY_KINDS; k++) {
    const Json5_Member *q = json5::find_member(m.value, QUERY_KEYS[k]);
    if (!q)
      continue;
    if (q->value.kind != Json5_Kind::String)
      return fail(r, fmt::format("{}.{}: expected a path", path, QUERY_KEYS[k]));
    std::string file, text;
    if (!resolve(r, q->value.string(), fmt::format("{}.{}", path, QUERY_KEYS[k]), file) || !read(r, file, text))
      return false;
    // read moved r.file to the query file; the next key and the entries after it are manifest
    // matters again.
    r.file = r.folder + "/extension.json";
    // The flag keeps an empty query file apart from a query that was not given, as the text is
    // empty in both cases.
    c.query_given[k] = true;
    c.queries[k] = std::move(text);
    c.query_paths[k] = std::move(file);
  }
  return true;
}

bool read_languages(Reader &r, const Json5_Member *member) {
  if (!member)
    return true;
  if (member->value.kind != Json5_Kind::Array)
    return fail(r, "contributes.languages: expected an array");
  int index = 0;
  for (const Json5_Value &e : member->value.elements()) {
    std::string prefix = fmt::format("contributes.languages[{}].", index);
    // For index 2 the prefix is "contributes.languages[2]." for naming members, and this is the
    // same path without its last full stop, for messages about the entry itself.
    std::string at = prefix.substr(0, prefix.size() - 1);
    if (e.kind != Json5_Kind::Object)
      return fail(r, fmt::format("{}: expected an object", at));
    if (!known(r, e, {"id", "extensions", "filenames", "filenamePatterns", "comments", "queries"}, prefix))
      return false;
    Language_Contribution c;
    std::string id;
    if (!str(r, e, "id", prefix, id))
      return false;
    c.language = syntax::language_by_id(id);
    if (!c.language)
      return fail(r, fmt::format("{}id: {} is not a bundled language (new grammars need a Orvex build)", prefix,
                                 theme::quote(id)));
    if (!strings_of(r, json5::find_member(e, "extensions"), prefix + "extensions", c.extensions))
      return false;
    for (size_t i = 0; i < c.extensions.size(); i++) {
      std::string &x = c.extensions[i];
      // The size test refuses a lone full stop, which would leave an empty extension after the
      // erase. ".d.ts" passes and is kept as "d.ts".
      if (x.size() < 2 || x[0] != '.')
        return fail(r, fmt::format("{}extensions[{}]: expected \".ext\", got {}", prefix, i, theme::quote(x)));
      x.erase(0, 1);
    }
    if (!strings_of(r, json5::find_member(e, "filenames"), prefix + "filenames", c.file_names) ||
        !strings_of(r, json5::find_member(e, "filenamePatterns"), prefix + "filenamePatterns", c.file_patterns))
      return false;
    for (size_t i = 0; i < c.file_patterns.size(); i++)
      if (c.file_patterns[i].find('/') != std::string::npos)
        return fail(r, fmt::format("{}filenamePatterns[{}]: {} must match a file name, without '/'", prefix, i,
                                   theme::quote(c.file_patterns[i])));
    if (const Json5_Member *m = json5::find_member(e, "comments"); m && !read_comments(r, *m, prefix, c))
      return false;
    if (const Json5_Member *m = json5::find_member(e, "queries"); m && !read_queries(r, *m, prefix, c))
      return false;
    // Nothing is applied yet: a later entry or an icon theme may still fail, and then this one
    // must leave no trace. Two entries for the same language are allowed and are applied in
    // manifest order.
    r.languages.push_back(std::move(c));
    index++;
  }
  return true;
}

bool read_icon_themes(Reader &r, const Json5_Member *member) {
  if (!member)
    return true;
  if (member->value.kind != Json5_Kind::Array)
    return fail(r, "contributes.iconThemes: expected an array");
  // Must be taken on entry, while r.file is still the extension manifest. Reading an icon manifest
  // changes r.file, and each round of the loop starts by putting this path back.
  std::string manifest_path = r.file;
  int index = 0;
  for (const Json5_Value &e : member->value.elements()) {
    r.file = manifest_path;
    std::string prefix = fmt::format("contributes.iconThemes[{}].", index);
    if (e.kind != Json5_Kind::Object)
      return fail(r, fmt::format("{}: expected an object", prefix.substr(0, prefix.size() - 1)));
    std::string name, atlas, icon_manifest;
    if (!known(r, e, {"name", "atlas", "manifest"}, prefix) || !str(r, e, "name", prefix, name) ||
        !str(r, e, "atlas", prefix, atlas) || !str(r, e, "manifest", prefix, icon_manifest))
      return false;
    std::string atlas_file, icon_manifest_file;
    if (!resolve(r, atlas, prefix + "atlas", atlas_file) ||
        !resolve(r, icon_manifest, prefix + "manifest", icon_manifest_file))
      return false;
    // As with colour themes, the list knows what is already registered and the loop below compares
    // with the icon themes gathered from this extension.
    if (icons::has_theme(name))
      return fail(r, fmt::format("{}name: icon theme {} already exists", prefix, theme::quote(name)));
    for (const auto &t : r.icon_themes)
      if (equal_ignoring_case(t->name, name))
        return fail(r, fmt::format("{}name: {} is contributed twice", prefix, theme::quote(name)));
    std::string manifest_text, atlas_bytes;
    if (!read(r, icon_manifest_file, manifest_text))
      return false;
    // The atlas is read with a Reader of its own, so that a failure neither marks r as failed nor
    // changes r.file before the icon manifest has been checked. The message is kept and used below
    // if the manifest turns out to be fine.
    Reader atlas_reading;
    atlas_reading.file = r.file;
    bool atlas_read = read(atlas_reading, atlas_file, atlas_bytes);
    auto bytes = std::span(reinterpret_cast<const uint8_t *>(atlas_bytes.data()), atlas_bytes.size());
    // Called even when the atlas could not be read. Of the failures below, one that came before
    // the atlas was reached is blamed on the icon manifest, where r.file still points; the other
    // two switch r.file to the atlas first.
    icons::Read_Result built = icons::read_tables(name, manifest_text, bytes);
    // The manifest is checked whole before the atlas counts, so its own problems come first.
    if (!built.theme && !built.atlas_reached)
      return fail(r, built.error);
    if (!atlas_read) {
      r.file = atlas_file;
      return fail(r, atlas_reading.error.message);
    }
    if (!built.theme) {
      r.file = atlas_file;
      return fail(r, built.error);
    }
    r.icon_themes.push_back(std::move(built.theme));
    index++;
  }
  return true;
}

// Reads one extension folder; true when everything passed.
bool read_extension(Reader &r, const Extension_Set &set, Extension &out) {
  std::string manifest_path = r.folder + "/extension.json";
  std::string text;
  if (!read(r, manifest_path, text))
    return false;
  theme::Json5_Result parsed = theme::parse_json5(text);
  if (!parsed.error.empty())
    return fail(r, parsed.error);
  const Json5_Value &root = parsed.document.root;
  if (root.kind != Json5_Kind::Object)
    return fail(r, "expected an object");
  if (!known(r, root, {"name", "version", "contributes"}, "") || !str(r, root, "name", "", out.name) ||
      !str(r, root, "version", "", out.version))
    return false;
  // The set holds the extensions loaded so far, so of two folders with the same name in their
  // manifests the one that sorts first wins and the later one is refused. The comparison is exact,
  // case included.
  for (const Extension &e : set.extensions)
    if (e.name == out.name)
      return fail(r, fmt::format("name: {} is already loaded from {}", theme::quote(out.name), e.folder));
  const Json5_Member *contributes = json5::find_member(root, "contributes");
  // An extension without contributions is valid and loads with just its name and version.
  if (!contributes)
    return true;
  if (contributes->value.kind != Json5_Kind::Object)
    return fail(r, "contributes: expected an object");
  const Json5_Value &c = contributes->value;
  if (!known(r, c, {"themes", "languages", "iconThemes"}, "contributes."))
    return false;
  if (!read_themes(r, json5::find_member(c, "themes")))
    return false;
  // read_themes may have left r.file at a theme file, while problems in the languages belong to
  // the manifest.
  r.file = manifest_path;
  if (!read_languages(r, json5::find_member(c, "languages")))
    return false;
  r.file = manifest_path;
  return read_icon_themes(r, json5::find_member(c, "iconThemes"));
}

// Call this only after read_extension answered true, because it has no way to back out. The names
// and ids it records in the extension are what unload_all later works from.
void register_extension(Reader &r, Extension_Set &set, Extension &e) {
  e.folder = r.folder;
  for (auto &t : r.themes) {
    // The name is copied first, because the move on the next line leaves t empty.
    e.themes.push_back(t->name);
    theme::register_theme(std::move(t));
  }
  for (auto &t : r.icon_themes) {
    e.icon_themes.push_back(t->name);
    icons::register_theme(std::move(t));
  }
  for (Language_Contribution &c : r.languages) {
    // These views borrow the strings held by c, so c must not be changed or moved before associate
    // returns.
    std::vector<std::string_view> names(c.file_names.begin(), c.file_names.end());
    std::vector<std::string_view> patterns(c.file_patterns.begin(), c.file_patterns.end());
    std::vector<std::string_view> exts(c.extensions.begin(), c.extensions.end());
    syntax::associate(c.language, names, patterns, exts);
    if (c.comments_given)
      syntax::set_comment_tokens(c.language, c.line_comment, c.block_open, c.block_close);
    for (int k = 0; k < syntax::QUERY_KINDS; k++) {
      if (!c.query_given[k])
        continue;
      // Too late for a language already parsed: the extension stays, the query waits for a restart.
      if (std::optional<std::string> late = syntax::override_query(c.language, syntax::Query_Kind(k), c.queries[k]))
        set.errors.push_back({c.query_paths[k], *late});
    }
    // Several entries may extend one language; its id is listed once.
    std::string id(c.language->id);
    if (std::find(e.languages.begin(), e.languages.end(), id) == e.languages.end())
      e.languages.push_back(std::move(id));
  }
  set.extensions.push_back(std::move(e));
}

}  // namespace

Extension_Set load_all(std::string_view parent_view) {
  Extension_Set set;
  std::string parent(parent_view);
  DIR *d = opendir(parent.c_str());
  if (!d) {
    // A parent folder that does not exist simply means no extensions, so only other failures are
    // recorded.
    if (errno != ENOENT)
      set.errors.push_back({parent, std::strerror(errno)});
    return set;
  }
  std::vector<std::string> names;
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.')
      names.emplace_back(e->d_name);
  closedir(d);
  // readdir promises no order. Sorting makes the load order repeatable, and with it the choice of
  // which extension wins a clash of names.
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    std::string folder = base::lexical_clean(parent + "/" + name);
    struct stat st;
    // stat follows links, so a link to a folder counts as an extension folder. Plain files and
    // dangling links are passed over without an error.
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      continue;
    Reader r;
    r.folder = folder;
    char real[PATH_MAX];
    // resolve compares the real paths of existing files with this one. Without it, an extension
    // folder reached through a link would have its own files refused as lying outside.
    r.real_folder = realpath(folder.c_str(), real) ? std::string(real) : folder;
    Extension e;
    // Each extension is registered before the next folder is read, so the name checks there
    // already see its themes.
    if (read_extension(r, set, e))
      register_extension(r, set, e);
    else
      set.errors.push_back(std::move(r.error));  // the themes read for it go with the reader
  }
  return set;
}

}
