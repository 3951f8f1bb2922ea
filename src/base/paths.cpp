/*
 * Cleans, joins and splits paths purely as text, returning new strings that do not depend on the
 * views passed in.
 */
#include "base/paths.h"

#include <vector>

namespace base {

std::string lexical_clean(std::string_view path) {
  bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos)
      j = path.size();
    std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".")
      continue;
    if (part == "..") {
      // A kept ".." is never popped, so "../../a" stays whole; "a/../../b" becomes "../b", and
      // "/../b" becomes "/b".
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back(part);
      continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (size_t k = 0; k < parts.size(); k++) {
    if (k)
      out += '/';
    out += parts[k];
  }
  if (out.empty())
    out = ".";
  return out;
}

std::string path_in(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/')
    out += '/';
  out += name;
  return out;
}

// The path is not cleaned first: a trailing slash counts as the last one, so "a/b/" gives "a/b".
std::string parent_folder(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos)
    return ".";
  if (slash == 0)
    return "/";
  return std::string(path.substr(0, slash));
}

}
