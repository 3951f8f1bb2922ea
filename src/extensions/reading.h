// The state of reading one extension and the small checks every member goes through. Each check
// answers false after recording the problem (message and file) as the extension's error; the first
// error ends the extension.
#pragma once
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json5/json5.h"
#include "extensions/extensions.h"
#include "icons/icons.h"
#include "theme/theme.h"

namespace extensions {

struct Reader {
  std::string folder;       // the extension's folder, cleaned
  std::string real_folder;  // the same through the file system's links
  std::string file;         // what the current problem is reported against
  Extension_Error error;
  bool failed = false;
  std::vector<std::unique_ptr<theme::Theme>> themes;
  std::vector<std::unique_ptr<icons::Icon_Theme>> icon_themes;
  std::vector<Language_Contribution> languages;
};

bool fail(Reader &r, std::string message);
// Every key of the object is one of `allowed`; `prefix` is the object's member path with its
// trailing full stop ("" for the root).
bool known(Reader &r, const json5::Json5_Value &object, std::initializer_list<std::string_view> allowed,
           std::string_view prefix);
// A required non-empty string member.
bool str(Reader &r, const json5::Json5_Value &object, std::string_view key, std::string_view prefix, std::string &out);
// An optional array of non-empty strings; absent gives an empty list. `path` is the member's path.
bool strings_of(Reader &r, const json5::Json5_Member *member, std::string_view path, std::vector<std::string> &out);
// A path relative to the extension folder that stays inside it, cleaned and joined to the folder.
// `path` is the member path the message names.
bool resolve(Reader &r, std::string_view relative, std::string_view path, std::string &out);
// The whole file; its problems are reported against it.
bool read(Reader &r, const std::string &file, std::string &out);

}
