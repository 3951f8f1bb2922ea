// Extensions: folders of files that add colour themes, file-icon themes and knowledge about the
// built-in languages (more file names and extensions, comment tokens, replacement query texts).
// They cannot add grammars. `load_all` reads every extension folder below one parent folder and
// registers what passed its checks with the theme registry, the icon-theme list and the syntax
// engine's override tables; `unload_all` takes all of it back. An extension is loaded whole or not
// at all. Main thread only; the registries take their own locks.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "syntax/languages.h"

namespace extensions {

struct Extension {
  std::string name;
  std::string version;
  std::string folder;
  std::vector<std::string> themes;       // names registered with the theme registry
  std::vector<std::string> icon_themes;  // names registered with the icon-theme list
  std::vector<std::string> languages;    // ids of the languages it extended
};

// A problem: the file it is in (the manifest, a theme, a query file, the icon manifest, the atlas,
// or the parent folder itself) and what is wrong.
struct Extension_Error {
  std::string path;
  std::string message;
};

struct Extension_Set {
  std::vector<Extension> extensions;  // in load order
  std::vector<Extension_Error> errors;
};

// One validated "languages" entry, before it is applied.
struct Language_Contribution {
  syntax::Language *language = nullptr;
  std::vector<std::string> extensions;  // without the leading full stop
  std::vector<std::string> file_names;
  std::vector<std::string> file_patterns;
  bool comments_given = false;
  std::string line_comment, block_open, block_close;
  bool query_given[syntax::QUERY_KINDS] = {};
  std::string queries[syntax::QUERY_KINDS];
  std::string query_paths[syntax::QUERY_KINDS];
};

// Reads the extension folders below `parent` in byte order of their names, skipping names that
// begin with a full stop. A missing parent gives an empty set; any other listing failure one error
// against the parent.
Extension_Set load_all(std::string_view parent);
// Withdraws every contribution of the set and empties it.
void unload_all(Extension_Set &set);

}
