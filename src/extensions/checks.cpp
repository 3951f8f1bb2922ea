/*
 * Checks that the extension loader runs on manifest values and on the paths it takes from them.
 * They share a Reader: a failed check stores one message together with the Reader's current file
 * and answers false, which callers pass straight up. A path goes through resolve before read,
 * which loads the file and makes it the one later problems are blamed on.
 */
#include "extensions/reading.h"

#include "base/paths.h"
#include "base/read_file.h"

#include <fmt/format.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace extensions {

// The result is false in every case, so a check can end with "return fail(...)". The error copies
// r.file, so the right file must be set before the call.
bool fail(Reader &r, std::string message) {
  r.failed = true;
  r.error = {r.file, std::move(message)};
  return false;
}

bool known(Reader &r, const json5::Json5_Value &object, std::initializer_list<std::string_view> allowed,
           std::string_view prefix) {
  for (const json5::Json5_Member &m : object.members()) {
    bool ok = false;
    for (std::string_view a : allowed) ok = ok || a == m.key;
    if (!ok)
      return fail(r, fmt::format("{}{}: unknown key", prefix, m.key));
  }
  return true;
}

bool str(Reader &r, const json5::Json5_Value &object, std::string_view key, std::string_view prefix, std::string &out) {
  const json5::Json5_Member *m = json5::find_member(object, key);
  if (!m || m->value.kind != json5::Json5_Kind::String || m->value.string().empty())
    return fail(r, fmt::format("{}{}: expected a non-empty string", prefix, key));
  out = std::string(m->value.string());
  return true;
}

bool strings_of(Reader &r, const json5::Json5_Member *member, std::string_view path, std::vector<std::string> &out) {
  out.clear();
  if (!member)
    return true;
  if (member->value.kind != json5::Json5_Kind::Array)
    return fail(r, fmt::format("{}: expected an array of strings", path));
  int index = 0;
  for (const json5::Json5_Value &e : member->value.elements()) {
    if (e.kind != json5::Json5_Kind::String || e.string().empty())
      return fail(r, fmt::format("{}[{}]: expected a non-empty string", path, index));
    out.emplace_back(e.string());
    index++;
  }
  return true;
}

static bool inside(std::string_view path, std::string_view folder) {
  // With folder "/x/ext", "/x/ext/a" passes, but "/x/ext2/a" fails because the character after the
  // prefix is "2", not a slash. The folder itself fails too, being no longer than the prefix.
  return path.size() > folder.size() && path.starts_with(folder) && (folder == "/" || path[folder.size()] == '/');
}

bool resolve(Reader &r, std::string_view relative, std::string_view path, std::string &out) {
  auto refuse = [&] {
    return fail(r, fmt::format("{}: {} must be a path inside the extension folder", path, theme::quote(relative)));
  };
  if (relative.empty() || relative[0] == '/')
    return refuse();
  std::string joined = base::lexical_clean(r.folder + "/" + std::string(relative));
  if (!inside(joined, r.folder))
    return refuse();
  // A link inside the folder must not lead out of it either; a file that does not exist is left
  // for the read to report.
  char real[PATH_MAX];
  if (realpath(joined.c_str(), real) && !inside(real, r.real_folder))
    return refuse();
  out = std::move(joined);
  return true;
}

bool read(Reader &r, const std::string &file, std::string &out) {
  // This stays set after a successful read, so a caller that returns to manifest checks must
  // restore the manifest path.
  r.file = file;
  if (int e = base::read_file(file, out))
    return fail(r, fmt::format("cannot read: {}", base::read_error_text(e)));
  return true;
}

}
